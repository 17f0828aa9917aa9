/*
 * Reads the XML settings into a TPrgConfig and turns bad integers into errors the user can act on.
 * ReadConfigFile starts from the defaults and overwrites just the settings it finds; the integer
 * ones go through SettingInt, which calls StrToInt and adds setting, value and file to a failure.
 * Such an exception abandons the half-filled result, so PRG_Config keeps its earlier contents.
 * ConversionAdvice then words the added fields for the user.
 */
#include "config/Config.h"

#include "config/XmlHelpers.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace quorvel {

TPrgConfig PRG_Config;

QString ConfigFilePath()
{
    // Only the last suffix is replaced: "sender.v2.exe" leads to "sender.v2.ini" in the same
    // folder.
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    return exe.path() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".ini");
}

std::string ToAnsi(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

// Accepts leading blanks, one sign, then decimal digits or hexadecimal ones after "$" or "0x".
// Trailing blanks and any other character are refused.
std::int32_t StrToInt(const QString& text)
{
    const auto fail = [&text] {
        return ConfigConversionError("'" + text.toStdString() + "' is not a valid integer value");
    };
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    int base = 10;
    if (i < text.size() && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == QLatin1Char('0')
               && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Catches empty text as well as a sign or prefix with no digits after it, such as "-" or "0x".
    if (i >= text.size())
        throw fail();
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int v = -1;
        if (c >= u'0' && c <= u'9')
            v = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            v = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            v = c - u'A' + 10;
        if (v < 0)
            throw fail();
        value = value * base + v;
        // Checked after each digit, so value stays small enough that the next multiplication
        // cannot overflow 64 bits, however long the text is.
        if (value > std::int64_t{0xFFFFFFFF})
            throw fail();
    }
    if (negative)
        value = -value;
    // Decimal must fit the signed range, but hexadecimal may use all 32 bits: "$FFFFFFFF" passes
    // and the cast below makes it -1, while "4294967295" is refused.
    if (base == 10 && (value > INT32_MAX || value < INT32_MIN))
        throw fail();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

namespace {

// A value is shown within a line of the message; the whole of it stands in the line above.
constexpr qsizetype kShownValueLength = 100;

// The integer of a setting; a text that is not one is reported with the setting and the file.
std::int32_t SettingInt(const xmlNode* node, const char* setting, const QString& file)
{
    const QString text = ElementText(node);
    try {
        return StrToInt(text);
    } catch (ConfigConversionError& error) {
        // The exception is caught by reference, so these fields are still set when the bare throw
        // passes the same object on.
        error.Setting = QString::fromLatin1(setting);
        error.Value = text;
        error.File = file;
        throw;
    }
}

}  // namespace

QString ConversionAdvice(const ConfigConversionError& error)
{
    QString value = error.Value;
    if (value.size() > kShownValueLength)
        value = value.left(kShownValueLength) + QStringLiteral("…");
    // Every setting other than these two is described as a number of seconds, so a new integer
    // setting with another unit needs its own branch here.
    const QString wanted = error.Setting == QStringLiteral("ProxyPort") ? QStringLiteral("нужен номер порта, целое число")
                           : error.Setting == QStringLiteral("MaxReply")
                               ? QStringLiteral("нужно целое число байтов")
                               : QStringLiteral("нужно целое число секунд");
    // One call with all four arguments substitutes them in a single pass, so a "%1" inside the
    // value or the path is left as it is.
    return QStringLiteral("Неверное значение параметра %1 в файле %2: \"%3\" (%4).")
        .arg(error.Setting, error.File, value, wanted);
}

TPrgConfig ReadConfigFile(const QString& path)
{
    TPrgConfig config;
    const XmlDocPtr doc = ParseXmlFile(path);
    // Without a parsed document the defaults are returned with no error, and SourcePath is not
    // filled in.
    if (!doc)
        return config;
    config.SourcePath = QFileInfo(path).absoluteFilePath();
    const QString& file = config.SourcePath;
    const xmlNode* root = xmlDocGetRootElement(doc.get());

    if (const xmlNode* n = FindChildByName(root, "Server"); IsPresent(n))
        config.Server = ElementText(n);
    if (const xmlNode* n = FindChildByName(root, "LastDir"); IsPresent(n))
        config.LastDir = ElementText(n);
    if (const xmlNode* n = FindChildByName(root, "Journal"); IsPresent(n))
        config.Journal = ElementText(n);
    if (const xmlNode* n = FindChildByName(root, "IdleLimit"); IsPresent(n))
        config.IdleLimitSeconds = SettingInt(n, "IdleLimit", file);
    if (const xmlNode* n = FindChildByName(root, "MaxReply"); IsPresent(n)) {
        const std::int32_t bytes = SettingInt(n, "MaxReply", file);
        // Zero or a negative size falls back to the default limit instead of being kept.
        config.MaxReplyBytes = bytes > 0 ? bytes : TPrgConfig::kDefaultMaxReplyBytes;
    }
    if (const xmlNode* n = FindChildByName(root, "RequestLimit"); IsPresent(n))
        config.RequestLimitSeconds = SettingInt(n, "RequestLimit", file);

    const xmlNode* proxy = FindChildByName(root, "Proxy");
    if (!IsPresent(proxy))
        return config;
    // The comparison is exact: "True" or "1" turns the proxy off.
    if (const xmlNode* n = FindChildByName(proxy, "UseProxy"); IsPresent(n))
        config.UseProxy = ElementText(n) == QStringLiteral("true");
    if (const xmlNode* n = FindChildByName(proxy, "ProxyServer"); IsPresent(n))
        config.ProxyServer = ToAnsi(ElementText(n));
    if (const xmlNode* n = FindChildByName(proxy, "ProxyPort"); IsPresent(n))
        config.ProxyPort = SettingInt(n, "ProxyPort", file);
    if (const xmlNode* n = FindChildByName(proxy, "ProxyUser"); IsPresent(n))
        config.ProxyUser = ToAnsi(ElementText(n));
    if (const xmlNode* n = FindChildByName(proxy, "ProxyPass"); IsPresent(n))
        config.ProxyPass = ToAnsi(ElementText(n));
    return config;
}

void ReadConfig()
{
    PRG_Config = ReadConfigFile(ConfigFilePath());
}

}  // namespace quorvel
