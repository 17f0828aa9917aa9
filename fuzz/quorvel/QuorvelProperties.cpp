#include "QuorvelProperties.h"

#include "../FuzzCheck.h"

#include "transport/Base64.h"
#include "config/Config.h"
#include "documents/DocumentKinds.h"
#include "documents/DocumentSummary.h"
#include "transport/HttpText.h"
#include "transport/ReplyReader.h"
#include "transport/RequestErrors.h"
#include "tests/documents/SummaryProbe.h"
#include "exchange/ServerExchange.h"
#include "documents/SummaryTree.h"
#include "config/XmlHelpers.h"

#include <QDir>
#include <QTemporaryDir>
#include <QFile>
#include <QString>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <openssl/evp.h>


#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorvel::fuzz {

using fuzzcheck::Expect;
using fuzzcheck::Fail;

namespace {

// Failure messages show the start of long texts.
std::string Shown(std::string_view text)
{
    return std::string(text.substr(0, 1000)) + (text.size() > 1000 ? "..." : "");
}

std::string Describe(const DocumentSummary& s)
{
    return "outcome " + std::to_string(static_cast<int>(s.Outcome)) + ", kind [" + s.Kind + "], send "
           + std::to_string(s.SendEnabled) + ", check " + std::to_string(s.CheckEnabled) + ", text ["
           + s.Text.toStdString() + "]";
}

// Whether libxml2 reported an error (not a warning) since it was last cleared.
bool errorSeen = false;

const QString& DocumentPath()
{
    static const QString path = [] {
        xmlSetStructuredErrorFunc(nullptr, [](void*, xmlErrorPtr error) {
            if (error != nullptr && error->level >= XML_ERR_ERROR)
                errorSeen = true;
        });
        // In a folder of the process's own, removed when it ends, whatever a property left there.
        static const QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("quorvel-fuzz-XXXXXX")));
        return folder.path() + QStringLiteral("/document.xml");
    }();
    return path;
}

// strtol's reading of the text, as C reads it from a zero-ended copy, clamped to 32 bits.
std::int64_t StrtolNumber(std::string_view text)
{
    const std::string copy(text);
    const long value = std::strtol(copy.c_str(), nullptr, 10);
    return std::clamp<long>(value, INT32_MIN, INT32_MAX);
}

// The largest body the reply property allows, small enough that runs pass it.
constexpr std::size_t kFuzzMaxBody = 100'000;

struct ReadOutcome {
    http::ReplyReader::Progress progress = http::ReplyReader::Progress::More;
    std::int32_t status = 0;
    std::int32_t error = 0;
    std::string body;
    std::size_t mostHeld = 0;
};

// The reply fed to a reader in pieces of the given sizes in turn (repeated), then the close.
ReadOutcome ReadInPieces(std::string_view text, const std::vector<std::size_t>& sizes)
{
    http::ReplyReader reader(kFuzzMaxBody);
    ReadOutcome outcome;
    std::size_t turn = 0;
    for (std::size_t at = 0; at < text.size() && outcome.progress == http::ReplyReader::Progress::More;) {
        const std::size_t size = std::min(sizes[turn++ % sizes.size()], text.size() - at);
        outcome.progress = reader.Take(text.substr(at, size));
        outcome.mostHeld = std::max(outcome.mostHeld, reader.Held());
        at += size;
    }
    if (outcome.progress == http::ReplyReader::Progress::More)
        outcome.progress = reader.Closed();
    outcome.status = reader.Status();
    outcome.error = reader.ErrorCode();
    if (outcome.progress == http::ReplyReader::Progress::Complete)
        outcome.body = reader.TakeBody();
    return outcome;
}

std::string Describe(const ReadOutcome& o)
{
    return "progress " + std::to_string(static_cast<int>(o.progress)) + ", status " + std::to_string(o.status)
           + ", error " + std::to_string(o.error) + ", body " + Shown(o.body);
}

// A plain reading of a chunked body, written apart from the reader: the body, or nothing when the chunks are
// not well-formed or do not end. Sizes are strict hexadecimal, lines end with CR LF or LF.
std::optional<std::string> ReferenceDechunk(std::string_view chunks)
{
    std::string body;
    for (;;) {
        const std::size_t lineEnd = chunks.find('\n');
        if (lineEnd == std::string_view::npos)
            return std::nullopt;
        std::string line(chunks.substr(0, lineEnd));
        chunks.remove_prefix(lineEnd + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 4096)
            return std::nullopt;
        line = line.substr(0, line.find(';'));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty() || line.size() > 16 || line.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return std::nullopt;
        const unsigned long long size = std::stoull(line, nullptr, 16);
        if (size == 0) {
            // Trailer lines up to an empty one, 64 kB in all.
            std::size_t trailers = 0;
            for (;;) {
                const std::size_t end = chunks.find('\n');
                if (end == std::string_view::npos)
                    return std::nullopt;
                const std::size_t length = end > 0 && chunks[end - 1] == '\r' ? end - 1 : end;
                trailers += length + 2;
                if (trailers > 64 * 1024)
                    return std::nullopt;
                if (length == 0)
                    return body;
                chunks.remove_prefix(end + 1);
            }
        }
        if (size > chunks.size())
            return std::nullopt;
        body.append(chunks.substr(0, size));
        chunks.remove_prefix(size);
        if (chunks.substr(0, 1) == "\n")
            chunks.remove_prefix(1);
        else if (chunks.substr(0, 2) == "\r\n")
            chunks.remove_prefix(2);
        else
            return std::nullopt;
    }
}

// Whether a header names chunked as its only transfer coding, in the one plain form the reference reads.
bool PlainChunkedHeader(std::string_view header)
{
    std::string lower(header);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t at = lower.find("\r\ntransfer-encoding: chunked\r\n");
    if (at == std::string::npos || lower.find("transfer-encoding", at + 20) != std::string::npos
        || lower.find("content-encoding") != std::string::npos || lower.find('\0') != std::string::npos)
        return false;
    // Every field line a name and a colon (folded lines aside).
    for (std::size_t line = lower.find("\r\n") + 2; line < lower.size();) {
        const std::size_t end = lower.find("\r\n", line);
        const std::string field = lower.substr(line, end - line);
        const std::size_t colon = field.find(':');
        if (!field.empty() && field[0] != ' ' && field[0] != '\t'
            && (colon == std::string::npos || colon == 0 || field[colon - 1] == ' ' || field[colon - 1] == '\t'))
            return false;
        line = end == std::string::npos ? lower.size() : end + 2;
    }
    return true;
}

}  // namespace

void CheckSummary(std::string_view input)
{
    // Up to two and a half times libxml2's limit on one text node, so that runs can pass it.
    const std::string xml = fuzzcheck::ExpandRuns(input, 25'000'000);
    const QString& path = DocumentPath();
    {
        QFile file(path);
        Expect(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the document");
        Expect(file.write(xml.data(), static_cast<qint64>(xml.size())) == static_cast<qint64>(xml.size()),
               "cannot write the document");
    }
    errorSeen = false;
    const XmlDocPtr full = ParseXmlFile(path);
    const bool fullStoppedByAnError = errorSeen;
    const XmlDocPtr pruned = ParseSummaryTree(path);
    QFile::remove(path);
    // libxml2 keeps the document it stopped reading at a text node over its limit when an entity
    // joined that text (the "huge text node" error leaves it marked well-formed): a truncated tree.
    // The summary refuses such a document, as the error says, and that is not a disagreement.
    const bool truncatedByTheFullParse = full != nullptr && pruned == nullptr && fullStoppedByAnError;
    if ((full == nullptr) != (pruned == nullptr) && !truncatedByTheFullParse) {
        Fail(std::string("the full parse ") + (full ? "accepts" : "refuses") + " the document, the summary tree "
             + (pruned ? "accepts" : "refuses") + " it: " + Shown(xml));
    }
    if (!full || !pruned)
        return;
    const std::string fullProbe = ProbeSummaryPaths(full.get());
    const std::string prunedProbe = ProbeSummaryPaths(pruned.get());
    if (fullProbe != prunedProbe)
        Fail("the paths read differently.\nfull:\n" + Shown(fullProbe) + "\npruned:\n" + Shown(prunedProbe));
    for (const QString& regNumber : {QString(), QStringLiteral("10005020/151226/0001234")}) {
        const DocumentSummary a = SummarizeRoot(xmlDocGetRootElement(full.get()), regNumber);
        const DocumentSummary b = SummarizeRoot(xmlDocGetRootElement(pruned.get()), regNumber);
        if (a != b)
            Fail("the summaries differ.\nfull: " + Shown(Describe(a)) + "\npruned: " + Shown(Describe(b)));
    }
}

void CheckReplyReader(std::string_view text);

void CheckHttpReply(std::string_view input)
{
    // Long lines and long headers without the shorthand's help would need megabytes of input.
    const std::string expanded = fuzzcheck::ExpandRuns(input, 200'000);
    const std::string_view text = expanded;

    Expect(http::LeadingNumber(text) == StrtolNumber(text), "LeadingNumber differs from strtol: " + Shown(text));

    const std::size_t blank = text.find(' ');
    const std::optional<std::int32_t> afterBlank = http::NumberAfterFirstBlank(text);
    Expect(afterBlank.has_value() == (blank != std::string_view::npos), "a blank is missed or invented");
    if (afterBlank)
        Expect(*afterBlank == StrtolNumber(text.substr(blank + 1)), "the status differs from strtol: " + Shown(text));

    CheckReplyReader(text);

    const std::optional<http::Response> response = http::ParseResponse(text);
    const std::size_t headerEnd = text.find("\r\n\r\n");
    const bool isResponse = afterBlank && *afterBlank >= 0 && headerEnd != std::string_view::npos;
    Expect(response.has_value() == isResponse, "a reply is taken or refused wrongly: " + Shown(text));
    if (!response)
        return;
    Expect(response->status == *afterBlank, "wrong status");
    // The body is a view into the reply, right after the first empty line, to its end.
    Expect(response->body.data() == text.data() + headerEnd + 4 && response->body.size() == text.size() - headerEnd - 4,
           "the body is not what follows the header: " + Shown(text));
}

void CheckReplyReader(std::string_view text)
{
    using Progress = http::ReplyReader::Progress;
    // However the pieces fall, the same outcome.
    const ReadOutcome whole = ReadInPieces(text, {std::max<std::size_t>(text.size(), 1)});
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < std::min<std::size_t>(text.size(), 8); ++i)
        sizes.push_back(1 + static_cast<unsigned char>(text[i]) % 17);
    for (const auto& pieces : {std::vector<std::size_t>{1}, sizes.empty() ? std::vector<std::size_t>{3} : sizes,
                               std::vector<std::size_t>{4096}}) {
        const ReadOutcome split = ReadInPieces(text, pieces);
        Expect(split.progress == whole.progress && split.status == whole.status && split.error == whole.error
                   && split.body == whole.body,
               "pieces read differently.\nwhole: " + Describe(whole) + "\nsplit: " + Describe(split) + "\nreply: "
                   + Shown(text));
        // The body so far and one piece, besides a header within its bound.
        Expect(split.mostHeld <= kMaxReplyHeaderBytes + kFuzzMaxBody + 4096 + pieces.front(),
               "the reader held " + std::to_string(split.mostHeld) + " bytes");
    }
    Expect(whole.progress != Progress::More, "a closed reply is still waited for");
    if (whole.progress == Progress::Complete) {
        Expect(whole.body.size() <= kFuzzMaxBody, "a body over the limit is taken");
        Expect(whole.body.find('\0') == std::string::npos, "a zero byte is handed out");
        Expect(whole.status >= 200 || whole.status < 100, "an interim status is taken as the answer");
    }
    // A plainly chunked reply reads as the reference reads it.
    const std::size_t headerEnd = text.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos || !PlainChunkedHeader(text.substr(0, headerEnd + 2)))
        return;
    const std::optional<std::int32_t> status = http::NumberAfterFirstBlank(text.substr(0, text.find("\r\n")));
    if (!status || *status < 200 || *status == 204 || *status == 304)
        return;
    const std::optional<std::string> reference = ReferenceDechunk(text.substr(headerEnd + 4));
    if (reference && reference->size() <= kFuzzMaxBody) {
        Expect(whole.progress == Progress::Complete
                   && whole.body == reference->substr(0, reference->find('\0')),
               "chunks the reference reads are not read alike: " + Describe(whole) + "\nreply: " + Shown(text));
    } else if (!reference && whole.progress == Progress::Complete) {
        Fail("chunks the reference refuses are taken: " + Describe(whole) + "\nreply: " + Shown(text));
    }
}

void CheckBase64(std::string_view input)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    const int count = static_cast<int>(input.size());
    const std::string encoded = Base64Encode(bytes, count);

    std::vector<unsigned char> expected(4 * ((input.size() + 2) / 3) + 1);
    const int expectedLength = EVP_EncodeBlock(expected.data(), bytes, count);
    Expect(encoded == std::string(reinterpret_cast<const char*>(expected.data()), static_cast<std::size_t>(expectedLength)),
           "the encoding differs from OpenSSL's: " + encoded);

    // OpenSSL decodes the padding as zero bytes: the input is the start of what comes back.
    std::vector<unsigned char> decoded(encoded.size() / 4 * 3 + 1);
    const int decodedLength = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(encoded.data()),
                                              static_cast<int>(encoded.size()));
    Expect(decodedLength == static_cast<int>(encoded.size() / 4 * 3) && decodedLength >= count
               && std::equal(bytes, bytes + count, decoded.data()),
           "OpenSSL does not decode it to the input: " + encoded);
    for (int i = count; i < decodedLength; ++i)
        Expect(decoded[static_cast<std::size_t>(i)] == 0, "the padding does not decode to zero bytes: " + encoded);
    Expect(Base64Encode(bytes, -count - 1).empty(), "a negative count gives text");
}

void CheckSettings(std::string_view input)
{
    const QString& path = DocumentPath();
    {
        QFile file(path);
        Expect(file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                   && file.write(input.data(), static_cast<qint64>(input.size())) == static_cast<qint64>(input.size()),
               "cannot write the settings");
    }
    try {
        (void)ReadConfigFile(path);
    } catch (const ConfigConversionError&) {
        // a ProxyPort that is not an integer: reported so at start-up
    }
    QFile::remove(path);

    // Any text: a number or the conversion error.
    const QString text = QString::fromUtf8(input.data(), static_cast<qsizetype>(input.size()));
    try {
        (void)StrToInt(text);
    } catch (const ConfigConversionError&) {
    }

    // A number taken from the first four bytes, written the three ways the settings allow.
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(4, input.size()); ++i)
        bits = bits << 8 | static_cast<unsigned char>(input[i]);
    const auto value = static_cast<std::int32_t>(bits);
    const QString hex = QString::number(bits, 16);
    for (const QString& written : {QString::number(value), QStringLiteral("  +") + QString::number(value).remove(QLatin1Char('-')),
                                   QLatin1Char('$') + hex, QStringLiteral("0X") + hex.toUpper()}) {
        const bool positiveForm = written.startsWith(QStringLiteral("  +"));
        const std::int32_t expected = positiveForm && value < 0 && value != INT32_MIN ? -value : value;
        if (positiveForm && value == INT32_MIN)
            continue;  // 2147483648 is beyond 32 bits in decimal
        std::int32_t read = 0;
        try {
            read = StrToInt(written);
        } catch (const ConfigConversionError& e) {
            Fail("StrToInt refuses " + written.toStdString() + ": " + e.what());
        }
        Expect(read == expected, "StrToInt reads " + written.toStdString() + " as " + std::to_string(read));
    }
}

namespace {

// What the four walks answer for one document, in one text.
std::string ResponseAnswers(const xmlDoc* doc)
{
    const xmlNode* root = doc == nullptr ? nullptr : xmlDocGetRootElement(doc);
    std::string answers = "send:";
    for (const QString& number : SendResponseNumbers(root))
        answers += "[" + number.toStdString() + "]";
    answers += "\ncheck:" + CheckResponseText(root).toStdString();
    const std::optional<QString> stored = StoreResponseNumber(root);
    answers += "\nstore:" + (stored ? "[" + stored->toStdString() + "]" : std::string("none"));
    answers += "\nstatus:" + StatusResponseText(root).toStdString();
    return answers;
}

// The document written out again (UTF-8), with every element in a namespace of prefix "qz" when
// prefixed; attributes and other nodes stay as they are.
QString Rewritten(xmlDoc* doc, bool prefixed)
{
    xmlNode* root = xmlDocGetRootElement(doc);
    if (prefixed && root != nullptr) {
        xmlNs* ns = xmlNewNs(root, reinterpret_cast<const xmlChar*>("urn:quorvel-fuzz"),
                             reinterpret_cast<const xmlChar*>("qz"));
        if (ns == nullptr)
            return {};
        std::vector<xmlNode*> pending{root};
        while (!pending.empty()) {
            xmlNode* node = pending.back();
            pending.pop_back();
            if (node->type != XML_ELEMENT_NODE)
                continue;
            xmlSetNs(node, ns);
            for (xmlNode* child = node->children; child != nullptr; child = child->next)
                pending.push_back(child);
        }
    }
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc, &bytes, &size, "UTF-8");
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes), size);
    xmlFree(bytes);
    return text;
}

}  // namespace

void CheckServerResponse(std::string_view input)
{
    (void)DocumentPath();  // libxml2's error printer off
    // The reply's text as the transport gives it.
    const QString text = QString::fromUtf8(input.data(), static_cast<qsizetype>(input.size()));
    XmlDocPtr doc = ParseServerResponse(text);
    const std::string answers = ResponseAnswers(doc.get());
    // The program parses the bytes as they came, without the text's round trip: the same answers.
    XmlDocPtr bytesDoc = ParseServerResponse(std::string(input));
    Expect((bytesDoc != nullptr) == (doc != nullptr) && ResponseAnswers(bytesDoc.get()) == answers,
           "the bytes and the text of a reply read differently: " + Shown(std::string(input)));
    if (!doc)
        return;

    // Written out plain and written out with prefixes: the one document both ways. (Written out
    // plain rather than the input itself, so that only the prefixes differ.)
    const QString plain = Rewritten(doc.get(), false);
    const QString prefixed = Rewritten(doc.get(), true);
    XmlDocPtr plainDoc = ParseServerResponse(plain);
    XmlDocPtr prefixedDoc = ParseServerResponse(prefixed);
    if (!plainDoc || !prefixedDoc)
        return;  // what libxml2 writes it need not read back (e.g. a name it took in recovery)
    const std::string expected = ResponseAnswers(plainDoc.get());
    const std::string found = ResponseAnswers(prefixedDoc.get());
    Expect(expected == found, "a namespace prefix changes the answers of " + Shown(plain.toStdString()) + "\nwithout:\n"
                                  + Shown(expected) + "\nwith:\n" + Shown(found));
}

}  // namespace quorvel::fuzz
