/*
 * Builds the text of a proxy CONNECT and of an HTTP request, and takes status and body out of a
 * reply. No state is kept between calls. Parsing runs from ParseResponse through
 * NumberAfterFirstBlank to LeadingNumber, which reports missing digits as 0 rather than as a
 * failure.
 */
#include "transport/HttpText.h"

#include <limits>

namespace quorvel::http {

namespace {

bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

}  // namespace

std::int32_t LeadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsWhiteSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding at 2147483648 lets the remaining digits pass without overflow. Negated, it is
        // exactly the 32-bit minimum; unsigned or with a plus, the return below lowers it to
        // 2147483647.
        if (value > limit + 1)
            value = limit + 1;
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(value > limit ? limit : value);
}

std::optional<std::int32_t> NumberAfterFirstBlank(std::string_view text)
{
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    // "HTTP/1.1 200 OK" gives 200; further blanks before the number are skipped as white space.
    return LeadingNumber(text.substr(blank + 1));
}

std::string ConnectRequest(const std::string& host, const std::string& credentials)
{
    std::string request = "CONNECT " + host + ":443 HTTP/1.1\r\nUser-agent: Nuvrik\r\n";
    if (!credentials.empty())
        request += "Proxy-Authorization: Basic " + credentials + "\r\n";
    request += "\r\n";
    return request;
}

std::string RequestHeader(const std::string& method, const std::string& path, const std::string& host,
                          const QString& contentType, const QString& soapAction, std::int32_t bodyLength)
{
    // The Host line is left open: each optional header begins with its own line break, and the
    // final "\r\n\r\n" ends the last line and adds the empty one.
    std::string header = method + " " + path
                         + " HTTP/1.1\r\nAccept-Encoding: \r\nConnection: close\r\nUser-Agent: Mozilla/1.1N\r\nHost: " + host;
    if (!soapAction.isEmpty())
        header += "\r\nSOAPAction: \"" + Utf8(soapAction) + "\"";
    if (method == "POST")
        header += "\r\nContent-Type: " + Utf8(contentType) + "\r\nContent-Length: " + std::to_string(bodyLength);
    header += "\r\n\r\n";
    return header;
}

std::optional<Response> ParseResponse(std::string_view text)
{
    const auto status = NumberAfterFirstBlank(text);
    const std::size_t headerEnd = text.find("\r\n\r\n");
    // A negative status would read as one of the request's own error codes.
    if (!status || *status < 0 || headerEnd == std::string_view::npos)
        return std::nullopt;
    // The 4 steps over "\r\n\r\n". The body is a view, so the caller's text must outlive the
    // Response.
    return Response{*status, text.substr(headerEnd + 4)};
}

}  // namespace quorvel::http
