/*
 * Builds the replies of a customs-data test server and takes apart the header of the requests it
 * receives. The reply functions nest small helpers: text is escaped into elements, and most
 * replies wrap those in a SOAP envelope. The result then serves as the body for HttpResponse,
 * GzipResponse, or ChunkedHeader followed by Chunks. On the way in, HeaderEnd tells when a header
 * is complete, ParseRequestHeader splits it, and OperationOfPath maps its path to an operation.
 * Nothing here keeps state between calls, so connection threads need no lock for it.
 */
#include "CustomsReplies.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace customs_test {

namespace {

constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// The body goes in as it stands, so callers must pass finished XML whose texts are already
// escaped.
std::string Envelope(const std::string& body)
{
    return std::string(kXmlDeclaration)
           + "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + body
           + "</s:Body></s:Envelope>";
}

// Only the text is escaped; the name must already be a valid element name, with its prefix if it
// has one.
std::string Element(const std::string& name, const std::string& text)
{
    return "<" + name + ">" + XmlEscape(text) + "</" + name + ">";
}

const char* ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Unknown";
    }
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has. The casts matter too: std::tolower is undefined for negative values, which a plain
    // char above 0x7F can be.
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                  return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
              });
}

std::string_view TrimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // For " 42 " the first non-blank is at 1 and the last at 2, so 2 - 1 + 1 = 2 characters are
    // kept.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

struct PathOfOperation {
    Operation operation;
    const char* suffix;
    const char* name;
};

// No suffix here is the end of another one, so at most one row matches a path and the order of the
// rows does not matter.
constexpr PathOfOperation kPaths[] = {
    {Operation::Check, "/quorvel/FlcCheck.php", "check"},
    {Operation::Store, "/quorvel/storetocou.php", "store"},
    {Operation::Status, "/quorvel/status.php", "status"},
    {Operation::Send, "/quorvel/", "send"},
};

}  // namespace

std::optional<Operation> OperationOfPath(std::string_view path)
{
    for (const auto& p : kPaths) {
        const std::string_view suffix(p.suffix);
        // The size test keeps the subtraction from wrapping on a path shorter than the suffix. The
        // comparison is exact, so a different letter case or a query string after ".php" gives no
        // match.
        if (path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix)
            return p.operation;
    }
    return std::nullopt;
}

std::optional<Operation> OperationFromName(std::string_view name)
{
    for (const auto& p : kPaths) {
        if (name == p.name)
            return p.operation;
    }
    return std::nullopt;
}

std::string XmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Each byte is looked at once, so text that is already escaped gets escaped again: "&lt;"
        // becomes "&amp;lt;". The bytes of multi-byte UTF-8 characters take the default branch and
        // stay as they are.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string SendReply(const std::string& rid)
{
    return Envelope("<saveDeclarationResponse xmlns=\"http://customs.example/declarations\">" + Element("rid", rid)
                    + "</saveDeclarationResponse>");
}

std::string CheckReply(const std::string& code, const std::vector<CheckError>& errors)
{
    // The code and the list are independent: an empty list still yields the enclosing list
    // element, just with nothing in it.
    std::string list;
    for (const auto& e : errors) {
        list += "<a:Error>";
        if (!e.level.empty())
            list += Element("a:_x003C_FlcErrorLevelDescription_x003E_k__BackingField", e.level);
        list += Element("a:_x003C_ErrorDescription_x003E_k__BackingField", e.description) + "</a:Error>";
    }
    return Envelope("<CheckFlcResponse xmlns=\"http://customs.example/flc\"><CheckFlcResult "
                    "xmlns:a=\"http://schemas.datacontract.org/2004/07/Flc\">"
                    + Element("a:_x003C_ErrorCode_x003E_k__BackingField", code)
                    + "<a:_x003C_Errors_x003E_k__BackingField>" + list
                    + "</a:_x003C_Errors_x003E_k__BackingField></CheckFlcResult></CheckFlcResponse>");
}

std::string StoreReply(const std::string& recId)
{
    // Unlike the other XML replies, this one has no SOAP envelope.
    return std::string(kXmlDeclaration) + "<StoreResult>" + Element("RecID", recId) + "</StoreResult>";
}

std::string StatusReply(const std::optional<std::string>& status, const std::optional<std::string>& date,
                        const std::optional<std::string>& message)
{
    // Absent and empty differ: nullopt leaves the element out, while an empty string writes an
    // element without text.
    std::string inner;
    if (status)
        inner += Element("status", *status);
    if (date)
        inner += Element("statusDate", *date);
    if (message)
        inner += Element("statusMessage", *message);
    return Envelope("<getStatusResponse xmlns=\"http://customs.example/declarations\">" + inner
                    + "</getStatusResponse>");
}

std::string SoapFault(const std::string& faultString)
{
    return Envelope("<s:Fault><faultcode>s:Server</faultcode>" + Element("faultstring", faultString)
                    + "</s:Fault>");
}

std::string HtmlErrorPage(int status, const std::string& text)
{
    // The title needs no escaping, being a number and a fixed phrase; the caller's text does.
    const std::string title = std::to_string(status) + " " + ReasonPhrase(status);
    return "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1><p>" + XmlEscape(text)
           + "</p><hr></body></html>\r\n";
}

std::string HttpResponse(int status, const std::string& contentType, const std::string& body, bool keepAlive)
{
    // Content-Length counts bytes, not characters, so Cyrillic text in UTF-8 is measured correctly
    // by size().
    return "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\nContent-Type: " + contentType
           + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: "
           + (keepAlive ? "keep-alive" : "close") + "\r\n\r\n" + body;
}

std::string ChunkedHeader(int status, const std::string& contentType)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\nContent-Type: " + contentType
           + "\r\nTransfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n";
}

std::vector<std::string> Chunks(const std::string& body, std::size_t chunkSize)
{
    std::vector<std::string> chunks;
    // chunkSize must be greater than zero, or the loop would not advance. A body of 150 bytes with
    // chunkSize 64 gives pieces of 64, 64 and 22 bytes, with the hexadecimal sizes "40", "40" and
    // "16". An empty body gives only the closing chunk.
    for (std::size_t at = 0; at < body.size(); at += chunkSize) {
        const std::string piece = body.substr(at, chunkSize);
        char size[32];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        chunks.push_back(size + std::string("\r\n") + piece + "\r\n");
    }
    chunks.emplace_back("0\r\n\r\n");
    return chunks;
}

namespace {

// Bitwise CRC-32 as gzip requires it, lowest bit first. Subtracting the low bit from zero gives a
// mask of all ones or all zeros, so the polynomial is applied only when the bit shifted out was 1.
std::uint32_t Crc32(const std::string& data)
{
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
    return ~crc;
}

void AppendLittleEndian(std::string& out, std::uint32_t value, int bytes)
{
    // Lowest byte first: 0x1234 in 2 bytes is written as 0x34, 0x12.
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. That text must not be empty, since an empty one is found
    // everywhere.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

std::string GzipResponse(int status, const std::string& contentType, const std::string& body)
{
    // Header: magic, deflate, no flags, no time, no extra flags, unknown system.
    std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    std::size_t at = 0;
    // The loop runs at least once, because an empty body still needs one final block. The length
    // field has 16 bits, hence the limit of 65535: a body of 70000 bytes becomes blocks of 65535
    // and 4465, and only the second is marked as last.
    do {
        const std::size_t length = std::min<std::size_t>(body.size() - at, 65535);
        const bool last = at + length == body.size();
        gzip += static_cast<char>(last ? 1 : 0);  // a stored block
        AppendLittleEndian(gzip, static_cast<std::uint32_t>(length), 2);
        // A stored block repeats its length with all bits inverted, and a decoder rejects the
        // block if the two disagree.
        AppendLittleEndian(gzip, static_cast<std::uint32_t>(~length & 0xFFFF), 2);
        gzip += body.substr(at, length);
        at += length;
    } while (at < body.size());
    AppendLittleEndian(gzip, Crc32(body), 4);
    // The trailer holds the checksum and size of the uncompressed body, the size modulo 2^32.
    AppendLittleEndian(gzip, static_cast<std::uint32_t>(body.size()), 4);
    return "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\nContent-Type: " + contentType
           + "\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip.size())
           + "\r\nConnection: close\r\n\r\n" + gzip;
}

std::string WithTagCharacters(const std::string& number)
{
    return number + "\xF3\xA0\x80\x81\xF3\xA0\x80\xB1";
}

std::string WithHomoglyphs(const std::string& number)
{
    // Only the part after the last slash changes; without a slash that is the whole number. In
    // "10005000/010224/0000012" the five zeros of "0000012" are replaced, while the earlier ones
    // stay.
    const std::size_t lastPart = number.rfind('/') == std::string::npos ? 0 : number.rfind('/') + 1;
    return number.substr(0, lastPart) + ReplaceAll(number.substr(lastPart), "0", "\xD0\x9E");
}

std::optional<std::size_t> HeaderEnd(std::string_view received, std::size_t from)
{
    // The end mark is four bytes long, so up to three of them may have arrived earlier. With from
    // at 100 and "\r\n\r" already received, the mark starts at 97 and the result is 101.
    const std::size_t end = received.find("\r\n\r\n", from >= 3 ? from - 3 : 0);
    if (end == std::string_view::npos)
        return std::nullopt;
    return end + 4;
}

std::optional<Request> ParseRequestHeader(std::string_view received)
{
    const std::size_t end = received.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return std::nullopt;
    Request request;
    request.headerLength = end + 4;
    const std::string_view head = received.substr(0, end);
    // find gives npos when there is no field after the request line; min turns that into the end
    // of the header.
    const std::size_t lineEnd = std::min(head.find("\r\n"), head.size());
    const std::string_view line = head.substr(0, lineEnd);
    const std::size_t firstBlank = line.find(' ');
    // Without a first blank the search starts at the end of the line and finds nothing, and method
    // and path stay empty. Without a second blank the path runs to the end of the line.
    const std::size_t secondBlank = line.find(' ', firstBlank == std::string_view::npos ? line.size() : firstBlank + 1);
    if (firstBlank != std::string_view::npos) {
        request.method = std::string(line.substr(0, firstBlank));
        request.path = std::string(line.substr(firstBlank + 1, (secondBlank == std::string_view::npos
                                                                    ? line.size()
                                                                    : secondBlank)
                                                                   - firstBlank - 1));
    }
    bool seenLength = false;
    std::size_t at = lineEnd;
    // At the top of each round, at stands on the "\r\n" before the next field, so at + 2 is where
    // that field begins. Lines without a colon are skipped.
    while (at < head.size()) {
        const std::size_t next = std::min(head.find("\r\n", at + 2), head.size());
        const std::string_view field = head.substr(at + 2, next - at - 2);
        at = next;
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = field.substr(0, colon);
        const std::string_view value = field.substr(colon + 1);
        if (EqualsIgnoringCase(name, "Content-Length")) {
            // Digits only, and few enough of them that the number cannot wrap.
            const std::string_view digits = TrimBlanks(value);
            std::size_t length = 0;
            bool valid = !digits.empty() && digits.size() <= 15;
            for (const char c : digits) {
                if (c < '0' || c > '9')
                    valid = false;
                else
                    length = length * 10 + static_cast<std::size_t>(c - '0');
            }
            // Repeated fields are accepted if they give the same number. Once lengthValid is false
            // it stays false, and contentLength must then not be relied on.
            if (!valid || (seenLength && length != request.contentLength))
                request.lengthValid = false;
            request.contentLength = length;
            seenLength = true;
        } else if (EqualsIgnoringCase(name, "Content-Type")) {
            request.contentType = std::string(TrimBlanks(value));
        }
    }
    return request;
}

std::string RegistrationNumber(int day, int month, int year, std::uint32_t serial)
{
    char text[40];
    // The widths are minimums: 1 February 2024 with serial 12 gives "10005000/010224/0000012",
    // while a serial above 9999999 makes the last part longer.
    std::snprintf(text, sizeof text, "10005000/%02d%02d%02d/%07u", day, month, year % 100, serial);
    return text;
}

}  // namespace customs_test
