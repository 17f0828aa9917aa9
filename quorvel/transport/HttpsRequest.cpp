#include "HttpsRequest.h"

#include "Config.h"
#include "DottedAddress.h"
#include "HttpText.h"
#include "Net.h"
#include "ProxyTunnel.h"
#include "RequestHooks.h"
#include "Tls.h"

#include <openssl/err.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace quorvel {

namespace {

// Both directions move in pieces of this size, with the window served in between.
constexpr std::int32_t kPiece = 4096;

// OpenSSL judges each call by the thread's error queue: start clean and leave nothing behind.
struct ErrorQueueGuard {
    ErrorQueueGuard() { ERR_clear_error(); }
    ~ErrorQueueGuard() { ERR_clear_error(); }
    ErrorQueueGuard(const ErrorQueueGuard&) = delete;
    ErrorQueueGuard& operator=(const ErrorQueueGuard&) = delete;
};

// Sends close_notify without waiting for the answer. OpenSSL forbids it after a fatal error.
void ShutDown(SSL* connection, int lastError)
{
    if (lastError != SSL_ERROR_SSL && lastError != SSL_ERROR_SYSCALL)
        SSL_shutdown(connection);
}

// Writes the body piece by piece. Returns SSL_ERROR_NONE, or the error that ended the writing.
int WriteBody(SSL* connection, const char* body, std::int32_t bodyLength)
{
    std::int32_t position = 0;
    while (position < bodyLength) {
        const int piece = std::min(bodyLength - position, kPiece);
        const int written = SSL_write(connection, body + position, piece);
        const int error = SSL_get_error(connection, written);
        if (error == SSL_ERROR_NONE)
            position += written;
        else if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return error;
        CurrentRequestHooks().ProcessPendingMessages();
    }
    return SSL_ERROR_NONE;
}

// Gathers everything the server sends until it closes. Returns how the reading ended: SSL_ERROR_ZERO_RETURN
// for a close, with or without close_notify, anything else for a failure.
int ReadResponse(SSL* connection, std::string& text)
{
    std::array<char, kPiece + 1> buffer{};
    for (;;) {
        const int got = SSL_read(connection, buffer.data(), kPiece);
        if (got <= 0)
            return SSL_get_error(connection, got);
        // A zero byte cuts the rest of its piece.
        text.append(buffer.data(), strnlen(buffer.data(), static_cast<std::size_t>(got)));
        CurrentRequestHooks().ProcessPendingMessages();
    }
}

}  // namespace

UrlParts SplitUrl(const std::string& url)
{
    const std::size_t slash = url.find('/');
    if (slash == std::string::npos)
        return {url, {}};
    return {url.substr(0, slash), url.substr(slash)};
}

std::int32_t HttpsRequest(const char* body, std::int32_t bodyLength, const std::string& method,
                          const std::string& url, QString& response, const QString& contentType,
                          const QString& soapAction)
{
    const UrlParts parts = SplitUrl(url);
    // A host that is empty or longer than a name may be cannot be resolved.
    if (parts.host.empty() || parts.host.size() > kMaxHostLength)
        return -1;

    const net::NetworkSession session;
    const TPrgConfig& config = PRG_Config;
    const std::string& name = config.UseProxy ? config.ProxyServer : parts.host;
    const std::optional<IPv4Bytes> dotted = ParseDottedIPv4(name);
    const std::optional<std::uint32_t> address = dotted ? NetworkOrder(*dotted) : net::ResolveIPv4(name);
    if (!address)
        return -1;
    net::TcpSocket socket;
    if (!socket.Open())
        return -2;
    const auto port = config.UseProxy ? static_cast<std::uint16_t>(config.ProxyPort & 0xFFFF) : std::uint16_t{443};
    if (!socket.Connect(*address, port))
        return -3;
    if (config.UseProxy) {
        if (const std::int32_t code = OpenProxyTunnel(socket, parts.host, config); code != 0)
            return code;
    }

    const ErrorQueueGuard errors;
    const tls::ContextPtr context = tls::MakeClientContext();
    if (!context)
        return -7;
    const tls::ConnectionPtr connection = tls::MakeConnection(context.get(), parts.host);
    if (!connection || SSL_set_fd(connection.get(), socket.TlsHandle()) != 1)
        return -8;
    // Only 1 is a finished handshake; 0 is a handshake the peer broke off.
    if (const int rc = SSL_connect(connection.get()); rc != 1) {
        ShutDown(connection.get(), SSL_get_error(connection.get(), rc));
        return -9;
    }

    const std::string header = http::RequestHeader(method, parts.path, parts.host, contentType, soapAction, bodyLength);
    SSL_write(connection.get(), header.data(), static_cast<int>(header.size()));
    if (const int error = WriteBody(connection.get(), body, bodyLength); error != SSL_ERROR_NONE) {
        ShutDown(connection.get(), error);
        return -10;
    }

    std::string text;
    const int endOfReading = ReadResponse(connection.get(), text);
    ShutDown(connection.get(), endOfReading);
    if (text.empty() || endOfReading != SSL_ERROR_ZERO_RETURN)
        return -11;
    const std::optional<http::Response> parsed = http::ParseResponse(text);
    if (!parsed)
        return -11;
    response = QString::fromUtf8(parsed->body.data(), static_cast<qsizetype>(parsed->body.size()));
    return parsed->status;
}

}  // namespace quorvel
