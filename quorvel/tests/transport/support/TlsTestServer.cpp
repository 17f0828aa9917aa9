/*
 * Plays a scripted TLS server to the client under test. The constructor sets up the context and
 * starts Run, which accepts connections until the destructor sets stop_ and gives each one a
 * worker thread. A worker runs Serve and adds the Exchange it returns to exchanges_ under mutex_,
 * where WaitForExchanges picks it up. The Listener is held by reference and must outlive the
 * server.
 */
#include "tests/transport/support/TlsTestServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace quorvel::testing {

namespace {

constexpr std::size_t kNoLength = static_cast<std::size_t>(-1);

// The Content-Length of a complete header, or kNoLength.
std::size_t ContentLength(const std::string& header)
{
    std::string lower(header);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The leading CRLF ties the match to the start of a header line, so X-Content-Length does not
    // count.
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return kNoLength;
    // 17 is the length of the searched text, CRLF included; stoul skips the space and stops at the
    // line end, so "Content-Length: 42" gives 42.
    return std::stoul(lower.substr(at + 17));
}

}  // namespace

TlsTestServer::TlsTestServer(Listener& listener, const Identity& identity, ServerScript script)
    : listener_(listener)
    , context_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free)
    , script_(std::move(script))
{
    if (!context_ || SSL_CTX_use_certificate(context_.get(), identity.cert.get()) != 1
        || SSL_CTX_use_PrivateKey(context_.get(), identity.key.get()) != 1)
        throw std::runtime_error("test server: TLS context");
    // Fewer system calls per record; SSL_read still hands out one record at a time.
    SSL_CTX_set_read_ahead(context_.get(), 1);
    thread_ = std::thread(&TlsTestServer::Run, this);
}

TlsTestServer::~TlsTestServer()
{
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // Joined with the mutex released, because workers need it to store their exchanges. Run sees
    // stop_ once its current 50 ms accept wait is over, then waits for its workers.
    thread_.join();
}

std::vector<Exchange> TlsTestServer::WaitForExchanges(std::size_t count)
{
    std::unique_lock lock(mutex_);
    // After a timeout fewer than count may be returned, so callers have to check the size.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return exchanges_.size() >= count; });
    return exchanges_;
}

std::string TlsTestServer::HttpReply(int status, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Internal Server Error")
           + "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

void TlsTestServer::Run()
{
    BlockSigPipeInThisThread();
    std::vector<std::thread> workers;
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (stop_)
                break;
        }
        Socket connection = listener_.Accept(50);
        if (!connection.Valid())
            continue;
        // A client that goes quiet must not hold the test up for ever.
        connection.SetReceiveTimeout(10000);
        // One thread per connection: a request may start another one before it ends.
        workers.emplace_back([this, connection = std::move(connection)]() mutable {
            BlockSigPipeInThisThread();
            Exchange done = Serve(connection);
            ERR_clear_error();
            const std::lock_guard lock(mutex_);
            exchanges_.push_back(std::move(done));
            changed_.notify_all();
        });
    }
    // Workers use this object's members, so Run must not end before them.
    for (auto& worker : workers)
        worker.join();
}

Exchange TlsTestServer::Serve(Socket& connection)
{
    Exchange exchange;
    const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context_.get()), SSL_free);
    // The SSL object does not own the socket, so each path below closes connection itself.
    SSL_set_fd(ssl.get(), connection.TlsHandle());
    exchange.handshakeDone = SSL_accept(ssl.get()) == 1;
    if (exchange.handshakeDone) {
        if (const char* name = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name))
            exchange.serverName = name;
    }
    if (exchange.handshakeDone && script_.stall == ServerScript::Stall::AfterHandshake) {
        std::this_thread::sleep_for(std::chrono::milliseconds(script_.stallMs));
        connection.Close();
        return exchange;
    }
    // No SSL_shutdown here: the client sees the connection end without close_notify, whatever
    // closeNotify says.
    if (!exchange.handshakeDone || !script_.readRequest) {
        connection.Close();
        return exchange;
    }

    // 16384 bytes is the largest plaintext of a TLS record, so one SSL_read can take a whole
    // record and recordSizes shows how the client split its data.
    std::array<char, 16384> buffer{};
    std::size_t headerEnd = std::string::npos;
    std::size_t wanted = kNoLength;
    for (;;) {
        const int got = SSL_read(ssl.get(), buffer.data(), static_cast<int>(buffer.size()));
        if (got <= 0)
            break;
        exchange.recordSizes.push_back(got);
        if (headerEnd == std::string::npos || script_.keepBody)
            exchange.request.append(buffer.data(), static_cast<std::size_t>(got));
        else
            exchange.bodyBytes += static_cast<std::size_t>(got);
        if (headerEnd == std::string::npos) {
            // Searches everything received so far, since the blank line may be split between
            // records.
            headerEnd = exchange.request.find("\r\n\r\n");
            if (headerEnd == std::string::npos)
                continue;
            headerEnd += 4;
            wanted = ContentLength(exchange.request.substr(0, headerEnd));
            // With a 120-byte header in a first record of 150 bytes, 30 bytes already belong to
            // the body; without keepBody the request is then cut back to 120.
            exchange.bodyBytes = exchange.request.size() - headerEnd;
            if (!script_.keepBody)
                exchange.request.resize(headerEnd);
        } else if (script_.keepBody) {
            exchange.bodyBytes = exchange.request.size() - headerEnd;
        }
        // Without a Content-Length the request ends at its header. Reading on would block until
        // the client closes or the receive timeout strikes.
        if (wanted == kNoLength || exchange.bodyBytes >= wanted)
            break;
    }

    if (script_.stall == ServerScript::Stall::BeforeReply)
        std::this_thread::sleep_for(std::chrono::milliseconds(script_.stallMs));
    if (!script_.reply.empty())
        SSL_write(ssl.get(), script_.reply.data(), static_cast<int>(script_.reply.size()));
    if (!script_.endless.empty()) {
        // A client that stops reading without hanging up must not hold the test up for ever either.
        connection.SetSendTimeout(10000);
        while (SSL_write(ssl.get(), script_.endless.data(), static_cast<int>(script_.endless.size())) > 0) {
            // Partial writes are not enabled, so a successful SSL_write has taken the whole piece.
            exchange.endlessBytes += script_.endless.size();
            if (script_.trickleMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(script_.trickleMs));
        }
    }
    for (const std::string& piece : script_.pieces) {
        std::this_thread::sleep_for(std::chrono::milliseconds(script_.pieceMs));
        SSL_write(ssl.get(), piece.data(), static_cast<int>(piece.size()));
    }
    if (script_.holdOpen) {
        // Reads until the client closes; the socket's ten-second limit ends a client that never does (OpenSSL
        // takes the timeout for a read to retry on POSIX systems, for a failure on Windows).
        ClearSocketError();
        int got = 0;
        while ((got = SSL_read(ssl.get(), buffer.data(), static_cast<int>(buffer.size()))) > 0) {
        }
        const int error = SSL_get_error(ssl.get(), got);
        const bool timedOut = (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_SYSCALL) && LastSocketCallTimedOut();
        // Any end but a timeout counts as hanging up, a connection reset included.
        exchange.clientHungUp = !timedOut;
    }
    // Sends close_notify without waiting for the client's own; it has to go out before the socket
    // is closed.
    if (script_.closeNotify)
        SSL_shutdown(ssl.get());
    connection.Close();
    return exchange;
}

}  // namespace quorvel::testing
