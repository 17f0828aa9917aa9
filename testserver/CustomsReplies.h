#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The texts the customs-data server answers with, kept apart from the sockets.
namespace customs_test {

enum class Operation {
    Send,
    Check,
    Store,
    Status
};

// The operation a request path asks for ("/quorvel/", "/quorvel/FlcCheck.php", ...), after any prefix.
std::optional<Operation> OperationOfPath(std::string_view path);
std::optional<Operation> OperationFromName(std::string_view name);

// One finding of the format-and-logic check.
struct CheckError {
    std::string level;  // empty: the error carries no level element
    std::string description;
};

// "&", "<", ">" and quotes escaped for element text.
std::string XmlEscape(std::string_view text);

std::string SendReply(const std::string& rid);
// code "GeneralError" for a processing error; anything else for a document that could be read.
std::string CheckReply(const std::string& code, const std::vector<CheckError>& errors);
std::string StoreReply(const std::string& recId);
// Elements that are absent are left out.
std::string StatusReply(const std::optional<std::string>& status, const std::optional<std::string>& date,
                        const std::optional<std::string>& message);
std::string SoapFault(const std::string& faultString);
// An error page as a web server shows it, not XML.
std::string HtmlErrorPage(int status, const std::string& text);

// A complete HTTP/1.1 response with its header. keepAlive: the header says the connection stays open.
std::string HttpResponse(int status, const std::string& contentType, const std::string& body, bool keepAlive = false);

// The header of a chunked response, and the body as chunks of at most chunkSize bytes with the last chunk after
// them, each chunk a piece of its own (so that they can be sent apart).
std::string ChunkedHeader(int status, const std::string& contentType);
std::vector<std::string> Chunks(const std::string& body, std::size_t chunkSize);

// A response whose body is the given one compressed as gzip (stored deflate blocks: a real gzip stream that any
// client must inflate), with "Content-Encoding: gzip".
std::string GzipResponse(int status, const std::string& contentType, const std::string& body);

// A number the way a hostile server gives it: with invisible tag characters (U+E0001 LANGUAGE TAG, U+E0031 TAG
// DIGIT ONE) after it, or with the zeros of its last part written as the Cyrillic letter "О".
std::string WithTagCharacters(const std::string& number);
std::string WithHomoglyphs(const std::string& number);

// The parts of a request the server looks at. Empty while the header has not ended.
struct Request {
    std::string method;
    std::string path;
    std::string contentType;  // empty without the field
    std::size_t contentLength = 0;
    bool lengthValid = true;       // false for a Content-Length that is not one decimal number within bounds
                                   // (or two that differ)
    std::size_t headerLength = 0;  // bytes up to and including the empty line
};
std::optional<Request> ParseRequestHeader(std::string_view received);

// Where the header of received ends (the position after its empty line), looking only from `from` on: the
// reader passes the size it had before its last piece, so the search stays linear. Empty while not ended.
std::optional<std::size_t> HeaderEnd(std::string_view received, std::size_t from);

// The registration number the server issues for serial on the given day: "10005000/DDMMYY/NNNNNNN".
std::string RegistrationNumber(int day, int month, int year, std::uint32_t serial);

}  // namespace customs_test
