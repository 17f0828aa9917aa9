#include "transport/HttpsRequest.h"

#include "config/Config.h"
#include "transport/DottedAddress.h"
#include "transport/HttpText.h"
#include "transport/IdleWait.h"
#include "transport/platform/Net.h"
#include "transport/ProxyTunnel.h"
#include "transport/ReplyReader.h"
#include "transport/RequestErrors.h"
#include "transport/RequestHooks.h"
#include "transport/Tls.h"

#include <openssl/err.h>

#include <algorithm>
#include <array>

namespace quorvel {

namespace {

// Both directions move in pieces of this size, the cancel flag looked at in between.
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

// Waits for what the TLS library asked for; false when the peer stayed silent past the idle limit.
bool WaitFor(int error, const net::TcpSocket& socket, const IdleWait& idle)
{
    return idle.Until(socket, error == SSL_ERROR_WANT_WRITE);
}

bool IsWant(int error)
{
    return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
}

// The client handshake. SSL_ERROR_NONE when it finished, otherwise the error that ended it (a silent peer ends
// it with SSL_ERROR_WANT_READ or SSL_ERROR_WANT_WRITE).
int Handshake(SSL* connection, const net::TcpSocket& socket, const IdleWait& idle)
{
    for (;;) {
        const int rc = SSL_connect(connection);
        // Only 1 is a finished handshake; 0 is a handshake the peer broke off.
        if (rc == 1)
            return SSL_ERROR_NONE;
        const int error = SSL_get_error(connection, rc);
        if (!IsWant(error) || !WaitFor(error, socket, idle))
            return error;
    }
}

// Writes the header whole. Its result is not examined: a broken connection shows in the body or the reading.
// False only when the peer stayed silent past the idle limit.
bool WriteHeader(SSL* connection, const std::string& header, const net::TcpSocket& socket, const IdleWait& idle)
{
    for (;;) {
        const int written = SSL_write(connection, header.data(), static_cast<int>(header.size()));
        const int error = SSL_get_error(connection, written);
        if (!IsWant(error))
            return true;
        if (!WaitFor(error, socket, idle))
            return false;
    }
}

// Writes the body piece by piece. Returns SSL_ERROR_NONE, or the error that ended the writing.
int WriteBody(SSL* connection, const char* body, std::int32_t bodyLength, const net::TcpSocket& socket,
              const IdleWait& idle, RequestHooks& hooks)
{
    std::int32_t position = 0;
    while (position < bodyLength) {
        const int piece = std::min(bodyLength - position, kPiece);
        const int written = SSL_write(connection, body + position, piece);
        const int error = SSL_get_error(connection, written);
        if (error == SSL_ERROR_NONE)
            position += written;
        else if (!IsWant(error))
            return error;
        hooks.BodyWritten(position, bodyLength);
        hooks.PieceMoved();
        // Stopped: ends like a broken connection, without close_notify (the send buffer may be full). A stop
        // after the last piece is the reading's to see: the server has the whole body by then.
        if (position < bodyLength && idle.StopCode() != 0)
            return SSL_ERROR_SSL;
        if (IsWant(error) && !WaitFor(error, socket, idle))
            return error;
    }
    return SSL_ERROR_NONE;
}

// How the reading of a response ended.
struct ReadEnd {
    std::int32_t code = 0;  // 0 when the response is whole, otherwise the request's error code
    int tlsError = SSL_ERROR_NONE;
};

// Reads the response until it is whole (its length read, its last chunk, or the server's close when the
// header frames no body), within the reader's bounds. A server that keeps the connection open after a
// whole response is not waited for.
ReadEnd ReadResponse(SSL* connection, http::ReplyReader& reader, const net::TcpSocket& socket, const IdleWait& idle,
                     RequestHooks& hooks)
{
    std::array<char, kPiece> buffer{};
    for (;;) {
        const int got = SSL_read(connection, buffer.data(), kPiece);
        http::ReplyReader::Progress progress = http::ReplyReader::Progress::More;
        int error = SSL_ERROR_NONE;
        if (got <= 0) {
            error = SSL_get_error(connection, got);
            if (IsWant(error) && WaitFor(error, socket, idle))
                continue;
            // A close, with or without close_notify, ends a response that runs to the close.
            if (error != SSL_ERROR_ZERO_RETURN)
                return {-11, error};
            progress = reader.Closed();
        } else {
            progress = reader.Take(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            hooks.ReplyBuffered(reader.Held());
        }
        if (progress == http::ReplyReader::Progress::Complete)
            return {0, error};
        if (progress == http::ReplyReader::Progress::Failed)
            return {reader.ErrorCode(), error};
        hooks.PieceMoved();
        if (const std::int32_t stop = idle.StopCode(); stop != 0)
            return {stop, SSL_ERROR_NONE};
    }
}

// The request after the address was checked: connection, proxy tunnel, handshake, upload and the response.
std::int32_t RunRequest(const char* body, std::int32_t bodyLength, const std::string& method, const UrlParts& parts,
                        std::string& responseBody, const QString& contentType, const QString& soapAction,
                        const TPrgConfig& config, const IdleWait& idle, RequestHooks& hooks, RequestTrace& trace)
{
    const net::NetworkSession session;
    const std::string& name = config.UseProxy ? config.ProxyServer : parts.host;
    const std::optional<IPv4Bytes> dotted = ParseDottedIPv4(name);
    const std::optional<std::uint32_t> address = dotted ? NetworkOrder(*dotted) : net::ResolveIPv4(name);
    if (!address)
        return -1;
    net::TcpSocket socket;
    if (!socket.Open())
        return -2;
    const auto port = config.UseProxy ? static_cast<std::uint16_t>(config.ProxyPort & 0xFFFF) : std::uint16_t{443};
    if (!socket.StartConnect(*address, port) || !idle.Until(socket, true) || !socket.Connected())
        return -3;
    if (config.UseProxy) {
        if (const std::int32_t code = OpenProxyTunnel(socket, parts.host, config, idle, hooks); code != 0)
            return code;
    }

    const ErrorQueueGuard errors;
    const tls::ContextPtr context = tls::MakeClientContext();
    if (!context)
        return -7;
    const tls::ConnectionPtr connection = tls::MakeConnection(context.get(), parts.host);
    if (!connection || SSL_set_fd(connection.get(), socket.TlsHandle()) != 1)
        return -8;
    if (const int error = Handshake(connection.get(), socket, idle); error != SSL_ERROR_NONE) {
        trace.certificateCheck = SSL_get_verify_result(connection.get());
        ShutDown(connection.get(), error);
        return -9;
    }

    const std::string header = http::RequestHeader(method, parts.path, parts.host, contentType, soapAction, bodyLength);
    if (!WriteHeader(connection.get(), header, socket, idle)) {
        ShutDown(connection.get(), SSL_ERROR_WANT_WRITE);
        return -10;
    }
    if (const int error = WriteBody(connection.get(), body, bodyLength, socket, idle, hooks); error != SSL_ERROR_NONE) {
        ShutDown(connection.get(), error);
        return -10;
    }
    // From here on the server holds the whole request: whatever ends the reading, it may have acted on it.
    trace.bodyWritten = true;

    const auto maxBody = static_cast<std::size_t>(config.MaxReplyBytes > 0 ? config.MaxReplyBytes
                                                                           : TPrgConfig::kDefaultMaxReplyBytes);
    http::ReplyReader reader(maxBody);
    const ReadEnd end = ReadResponse(connection.get(), reader, socket, idle, hooks);
    ShutDown(connection.get(), end.tlsError);
    if (end.code != 0)
        return end.code;
    responseBody = reader.TakeBody();
    return reader.Status();
}

}  // namespace

UrlParts SplitUrl(const std::string& url)
{
    const std::size_t slash = url.find('/');
    if (slash == std::string::npos)
        return {url, {}};
    return {url.substr(0, slash), url.substr(slash)};
}

std::int32_t HttpsRequestBytes(const char* body, std::int32_t bodyLength, const std::string& method,
                               const std::string& url, std::string& responseBody, const QString& contentType,
                               const QString& soapAction, const TPrgConfig& settings, RequestHooks& hooks,
                               RequestTrace* trace)
{
    RequestTrace own;
    RequestTrace& traced = trace != nullptr ? *trace : own;
    traced = {};
    const UrlParts parts = SplitUrl(url);
    // A host that is empty or longer than a name may be cannot be resolved.
    if (parts.host.empty() || parts.host.size() > kMaxHostLength)
        return -1;
    const IdleWait idle(hooks, settings.IdleLimitSeconds, settings.RequestLimitSeconds);
    const std::int32_t result = RunRequest(body, bodyLength, method, parts, responseBody, contentType, soapAction,
                                           settings, idle, hooks, traced);
    // A step that gave up because the user cancelled or the time ran out says so, not what it was doing.
    if (result < 0) {
        if (const std::int32_t stop = idle.StopCode(); stop != 0)
            return stop;
    }
    return result;
}

std::int32_t HttpsRequest(const char* body, std::int32_t bodyLength, const std::string& method,
                          const std::string& url, QString& response, const QString& contentType,
                          const QString& soapAction, const TPrgConfig& settings, RequestHooks& hooks)
{
    std::string bytes;
    const std::int32_t result
        = HttpsRequestBytes(body, bodyLength, method, url, bytes, contentType, soapAction, settings, hooks);
    if (result >= 0)
        response = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return result;
}

}  // namespace quorvel
