#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quorvel {

// The program's settings, read once at start-up from the XML file beside the executable.
// Narrow texts are in the system's 8-bit code page (UTF-8 on Linux).
struct TPrgConfig {
    std::int32_t ProxyPort = 0;
    bool UseProxy = false;
    QString Server;
    QString LastDir;
    // The journal of sent documents: a file or a folder; empty for the user's data folder. Setting "Journal".
    QString Journal;
    std::string ProxyServer;
    std::string ProxyUser;
    std::string ProxyPass;  // goes into the proxy authorisation header only; never shown or logged
    // A request whose peer moves no byte for this many seconds ends with the error of the step it was in;
    // 0 or less waits for ever. Setting "IdleLimit".
    std::int32_t IdleLimitSeconds = 120;
    // The largest response body taken, in bytes; a larger one ends the request with its own error. 0 or less
    // gives the default. Setting "MaxReply".
    std::int32_t MaxReplyBytes = kDefaultMaxReplyBytes;
    // The longest a whole request may take, in seconds, however the peer trickles; 0 or less: no limit.
    // Setting "RequestLimit".
    std::int32_t RequestLimitSeconds = 600;
    // The full path of the file these settings were read from (for the user's messages); empty when none was.
    QString SourcePath;

    static constexpr std::int32_t kDefaultMaxReplyBytes = 64 * 1024 * 1024;
};

// The one configuration record of the process.
extern TPrgConfig PRG_Config;

// Raised when a setting that must be an integer holds other text; start-up ends with its message. Raised by the
// reader of a file, it also knows which setting of which file it was.
class ConfigConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    QString Setting;  // e.g. "IdleLimit"; empty when not raised for a setting
    QString Value;    // the text that is not an integer
    QString File;     // the settings file's full path
};

// The user's line on a setting that is not an integer: the setting, the file, the value and what it must be.
QString ConversionAdvice(const ConfigConversionError& error);

// The executable's path with its extension replaced by ".ini".
QString ConfigFilePath();

// Reads the settings from an XML file; a file that is missing or not well-formed gives the defaults.
// Throws ConfigConversionError when "ProxyPort", "IdleLimit", "MaxReply" or "RequestLimit" is not an integer.
TPrgConfig ReadConfigFile(const QString& path);

// Fills PRG_Config from ConfigFilePath().
void ReadConfig();

// Parses an integer the way the settings expect it: optional leading blanks, an optional sign,
// decimal digits or hexadecimal after "$" or "0x", within 32 bits. Throws ConfigConversionError.
std::int32_t StrToInt(const QString& text);

// Converts a Unicode text to the system's 8-bit code page.
std::string ToAnsi(const QString& text);

}  // namespace quorvel
