#pragma once

#include "config/XmlHelpers.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The four requests to the customs-data server and the reading of their answers, apart from the window
// that shows them.
namespace quorvel {

class RequestHooks;
struct TPrgConfig;

enum class ServerOperation {
    Send,
    Check,
    Store,
    Status
};

// The path appended to the configured server for the operation.
QString OperationPath(ServerOperation operation);

// The request address: the server followed by the operation's path, in the system code page.
std::string OperationUrl(const QString& server, ServerOperation operation);

// Raised when the document to send cannot be read; its message is the user's.
class DocumentReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of the document file up to its first zero byte. Throws DocumentReadError when the path is not
// a regular file or cannot be read.
QByteArray DocumentBody(const QString& path);

// The body of a status request: the number in UTF-8.
QByteArray StatusBody(const QString& number);

struct ServerReply {
    std::int32_t code = 0;     // the HTTP status, or a negative transport error code
    std::string body;          // the response body as it came (UTF-8); empty on a transport error
    bool bodyWritten = false;  // the request's body reached the server whole (a later failure may hide a result)
    QString advice;            // on a transport error: the line after its message (where, why, what to change)

    // The body decoded from UTF-8, as a box shows it.
    QString Text() const { return QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())); }
};

// POSTs body to the operation's address on the server of the given settings, as the server expects it.
ServerReply PostToServer(ServerOperation operation, const QByteArray& body, const TPrgConfig& settings,
                         RequestHooks& hooks);

// The response text, encoded in UTF-8, parsed as XML; null when it is not well-formed.
XmlDocPtr ParseServerResponse(const QString& text);
// The same for the bytes as they came, without a copy. An invalid UTF-8 sequence is taken as the text form
// would take it (replaced), so both forms read the same answer alike.
XmlDocPtr ParseServerResponse(const std::string& body);

// A registration number longer than this is no real one (they are some twenty characters).
constexpr qsizetype kMaxRegNumberLength = 100;
// A send answer opens the status window for at most this many numbers.
constexpr std::size_t kMaxNumbersShown = 3;

// Whether a number from the server may be shown, printed and sent back: at most kMaxRegNumberLength
// characters (code points) and none that controls, hides or reshapes the text around it (C0 and C1 controls,
// line and paragraph separators, format characters such as bidirectional overrides, zero-width marks and tag
// characters, variation selectors, a lone surrogate).
bool IsAcceptableNumber(const QString& number);

// The text of a number element: its text and CDATA children joined (comments and processing instructions are
// left out), without the white space around it (Unicode's, the no-break space included). Empty for an empty or
// blank element, which carries no number.
QString NumberText(const xmlNode* element);

// The message for an answer refused for its number, and for an answer with more numbers than are shown.
QString UnacceptableNumberText();
QString NumbersLeftOutText(std::size_t numbers);

// The registration numbers of a send response, one for each "Body" that carries one (not blank), in order.
std::vector<QString> SendResponseNumbers(const xmlNode* root);

// The check result as the status window shows it; "Ошибок не обнаружено." when nothing was reported.
QString CheckResponseText(const xmlNode* root);

// How many errors the check reported (each "Error" element of the result).
int CheckResponseErrorCount(const xmlNode* root);

// The record number of a store response, when it has one that is not blank.
std::optional<QString> StoreResponseNumber(const xmlNode* root);

// Status, date and message of a status response, each followed by "\n"; empty when none is there.
QString StatusResponseText(const xmlNode* root);

}  // namespace quorvel
