#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The texts a request sends and the reading of what comes back, kept apart from the sockets so that the
// exact bytes can be checked on their own.
namespace quorvel::http {

// The number at the start of text the way C's strtol reads it: leading white space, an optional sign, then
// decimal digits up to the first other character; no digits give 0, a value beyond 32 bits is clamped.
std::int32_t LeadingNumber(std::string_view text);

// The number after the first blank of text; empty when text holds no blank.
std::optional<std::int32_t> NumberAfterFirstBlank(std::string_view text);

// The tunnel request to the proxy. credentials is the Base64 of "user:password", or empty for none.
std::string ConnectRequest(const std::string& host, const std::string& credentials);

// The request line and headers, up to and including the empty line.
std::string RequestHeader(const std::string& method, const std::string& path, const std::string& host,
                          const QString& contentType, const QString& soapAction, std::int32_t bodyLength);

struct Response {
    std::int32_t status = 0;
    std::string_view body;  // points into the text handed to ParseResponse
};

// The status and the body of a complete response text. Empty when the text has no status line (no blank),
// its status is negative, or the header never ends (no empty line): such a reply is not an HTTP response.
std::optional<Response> ParseResponse(std::string_view text);

}  // namespace quorvel::http
