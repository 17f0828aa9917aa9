#include "exchange/ServerExchange.h"

#include "config/Config.h"
#include "config/XmlEncodings.h"
#include "transport/HttpsRequest.h"

#include <QFile>
#include <QFileInfo>

#include <libxml/parser.h>

namespace quorvel {

namespace {

// Every child node with that name, in document order.
std::vector<const xmlNode*> EveryChild(const xmlNode* element, const char* name)
{
    std::vector<const xmlNode*> found;
    if (element == nullptr)
        return found;
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (child->name != nullptr && xmlStrcmp(child->name, reinterpret_cast<const xmlChar*>(name)) == 0)
            found.push_back(child);
    }
    return found;
}

}  // namespace

QString OperationPath(ServerOperation operation)
{
    switch (operation) {
    case ServerOperation::Send:
        return QStringLiteral("/quorvel/");
    case ServerOperation::Check:
        return QStringLiteral("/quorvel/FlcCheck.php");
    case ServerOperation::Store:
        return QStringLiteral("/quorvel/storetocou.php");
    case ServerOperation::Status:
        return QStringLiteral("/quorvel/status.php");
    }
    return {};
}

std::string OperationUrl(const QString& server, ServerOperation operation)
{
    return ToAnsi(server + OperationPath(operation));
}

QByteArray DocumentBody(const QString& path)
{
    // Anything but a regular file (a folder, a pipe, a device) could not be sent, or would block the window.
    // The message travels as an exception's text, which is in the system code page.
    const auto unreadable = [&path] {
        return DocumentReadError(ToAnsi(QStringLiteral("Не удалось прочитать файл документа \"%1\".").arg(path)));
    };
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw unreadable();
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw unreadable();
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0)
        bytes.truncate(zero);
    return bytes;
}

QByteArray StatusBody(const QString& number)
{
    return number.toUtf8();
}

ServerReply PostToServer(ServerOperation operation, const QByteArray& body, const TPrgConfig& settings,
                         RequestHooks& hooks)
{
    ServerReply reply;
    const std::string url = OperationUrl(settings.Server, operation);
    RequestTrace trace;
    reply.code = HttpsRequestBytes(body.constData(), static_cast<std::int32_t>(body.size()), "POST", url, reply.body,
                                   QStringLiteral("application/x-www-form-urlencoded"), QString(), settings, hooks,
                                   &trace);
    reply.bodyWritten = trace.bodyWritten;
    if (reply.code < 0)
        reply.advice = RequestErrorAdvice(reply.code, trace, url, settings);
    return reply;
}

XmlDocPtr ParseServerResponse(const QString& text)
{
    PrepareXmlEncodings();
    const QByteArray utf8 = text.toUtf8();
    return XmlDocPtr(xmlReadMemory(utf8.constData(), static_cast<int>(utf8.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

XmlDocPtr ParseServerResponse(const std::string& body)
{
    // Valid UTF-8 reads the same either way; anything else goes the text's way, where it becomes U+FFFD.
    if (!QUtf8StringView(body).isValidUtf8())
        return ParseServerResponse(QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())));
    PrepareXmlEncodings();
    return XmlDocPtr(xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

bool IsAcceptableNumber(const QString& number)
{
    // Characters, not UTF-16 units: a character beyond the BMP is one, and is judged as itself.
    const QList<uint> characters = number.toUcs4();
    if (characters.size() > kMaxRegNumberLength)
        return false;
    for (qsizetype i = 0; i < number.size(); ++i) {
        // A surrogate without its partner is no character at all.
        const QChar unit = number.at(i);
        if (unit.isHighSurrogate() && i + 1 < number.size() && number.at(i + 1).isLowSurrogate())
            ++i;
        else if (unit.isSurrogate())
            return false;
    }
    for (const uint c : characters) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            return false;
        // Tag characters (the whole block, its unassigned first place too) and variation selectors: invisible,
        // they change nothing a reader sees.
        if ((c >= 0xE0000 && c <= 0xE007F) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
            return false;
        // Format characters: bidirectional embeddings, overrides, isolates and marks, zero-width ones, and
        // those beyond the BMP.
        if (QChar::category(c) == QChar::Other_Format)
            return false;
    }
    return true;
}

QString NumberText(const xmlNode* element)
{
    // The element's own text and CDATA pieces, joined; a comment or processing instruction is no part of it.
    QByteArray utf8;
    if (element != nullptr) {
        for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
            if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content != nullptr)
                utf8 += reinterpret_cast<const char*>(child->content);
        }
    }
    // White space around the number (the no-break space too) comes from the answer's layout, not the number.
    return QString::fromUtf8(utf8).trimmed();
}

QString UnacceptableNumberText()
{
    return QStringLiteral("Сервер вернул недопустимый номер документа. Ответ не принят.");
}

QString NumbersLeftOutText(std::size_t numbers)
{
    return QStringLiteral("Ответ сервера содержит номеров: %1. Показаны первые %2, остальные (%3) пропущены.")
        .arg(numbers)
        .arg(kMaxNumbersShown)
        .arg(numbers - kMaxNumbersShown);
}

std::vector<QString> SendResponseNumbers(const xmlNode* root)
{
    std::vector<QString> numbers;
    for (const xmlNode* body : EveryChild(root, "Body")) {
        if (const xmlNode* rid = PresentAt(body, {"saveDeclarationResponse", "rid"})) {
            // An empty or blank number is no number.
            if (QString number = NumberText(rid); !number.isEmpty())
                numbers.push_back(std::move(number));
        }
    }
    return numbers;
}

QString CheckResponseText(const xmlNode* root)
{
    QString text;
    if (const xmlNode* result = PresentAt(root, {"Body", "CheckFlcResponse", "CheckFlcResult"})) {
        const xmlNode* code = PresentAt(result, {"_x003C_ErrorCode_x003E_k__BackingField"});
        if (code != nullptr && ElementText(code) == QStringLiteral("GeneralError"))
            text = QStringLiteral("Ошибка обработки документа.");
        const xmlNode* errors = PresentAt(result, {"_x003C_Errors_x003E_k__BackingField"});
        for (const xmlNode* error : EveryChild(errors, "Error")) {
            if (const xmlNode* level = PresentAt(error, {"_x003C_FlcErrorLevelDescription_x003E_k__BackingField"}))
                text += QLatin1Char('[') + ElementText(level) + QStringLiteral("] ");
            if (const xmlNode* description = PresentAt(error, {"_x003C_ErrorDescription_x003E_k__BackingField"}))
                text += ElementText(description) + QLatin1Char('\n');
        }
    }
    return text.isEmpty() ? QStringLiteral("Ошибок не обнаружено.") : text;
}

int CheckResponseErrorCount(const xmlNode* root)
{
    const xmlNode* result = PresentAt(root, {"Body", "CheckFlcResponse", "CheckFlcResult"});
    if (result == nullptr)
        return 0;
    return static_cast<int>(EveryChild(PresentAt(result, {"_x003C_Errors_x003E_k__BackingField"}), "Error").size());
}

std::optional<QString> StoreResponseNumber(const xmlNode* root)
{
    if (const xmlNode* recId = PresentAt(root, {"RecID"})) {
        if (QString number = NumberText(recId); !number.isEmpty())
            return number;
    }
    return std::nullopt;
}

QString StatusResponseText(const xmlNode* root)
{
    QString text;
    if (const xmlNode* response = PresentAt(root, {"Body", "getStatusResponse"})) {
        for (const char* name : {"status", "statusDate", "statusMessage"}) {
            if (const xmlNode* value = PresentAt(response, {name}))
                text += ElementText(value) + QLatin1Char('\n');
        }
    }
    return text;
}

}  // namespace quorvel
