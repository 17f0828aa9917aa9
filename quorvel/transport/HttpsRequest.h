#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace quorvel {

class RequestHooks;
struct TPrgConfig;

struct UrlParts {
    std::string host;  // up to the first slash
    std::string path;  // from the first slash on; empty without one
};

// Splits "host/path" (no scheme, no port) at its first slash.
UrlParts SplitUrl(const std::string& url);

// Longest host part a url may carry.
constexpr std::size_t kMaxHostLength = 255;

// One HTTPS exchange with port 443 of the url's host, directly or through the proxy of the given settings (as
// the caller took them when the request was asked for; the transport reads no settings of its own), with its
// limits. The hooks are this request's own: its cancel flag and what it tells as it goes. Sends bodyLength bytes of body and reads the response until it is whole: its Content-Length read, its last
// chunk decoded, or, when the header frames no body, the server's close. Returns the status code
// (0 or more) and puts the body, decoded from UTF-8, into response; returns a negative code
// (see RequestErrorText) and leaves response alone on failure.
std::int32_t HttpsRequest(const char* body, std::int32_t bodyLength, const std::string& method,
                          const std::string& url, QString& response, const QString& contentType,
                          const QString& soapAction, const TPrgConfig& settings, RequestHooks& hooks);

// What a request knows of its end beyond its code.
struct RequestTrace {
    // The body was written whole before the request ended: a request that fails after that may still have
    // been acted on.
    bool bodyWritten = false;
    // OpenSSL's verdict on the server's certificate (X509_V_OK, or an X509_V_ERR_* code) when the handshake
    // failed; X509_V_OK also when it failed before or apart from the check.
    long certificateCheck = 0;
};

// The same request with the response body kept as the bytes that came (no decoding, no second copy).
// Besides the codes of the connection steps it ends with those of RequestErrors.h: a header or body over its
// bound, the overall time limit, or the user's cancel. trace (when given) tells more of how it ended.
std::int32_t HttpsRequestBytes(const char* body, std::int32_t bodyLength, const std::string& method,
                               const std::string& url, std::string& responseBody, const QString& contentType,
                               const QString& soapAction, const TPrgConfig& settings, RequestHooks& hooks,
                               RequestTrace* trace = nullptr);

// The user's message for a negative code of HttpsRequest; empty for any other value.
QString RequestErrorText(std::int32_t code);

// What the user needs beside that message: where the request went (the server and port, the proxy) and what to
// change, the reason a certificate was refused; empty for a code that needs nothing more. One line.
QString RequestErrorAdvice(std::int32_t code, const RequestTrace& trace, const std::string& url,
                           const TPrgConfig& settings);

}  // namespace quorvel
