#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <openssl/types.h>

// The operating system's side of a request: the socket library, name resolution, one TCP socket and the
// trusted certificate authorities. One implementation file per system, chosen by the build.
namespace quorvel::net {

// Keeps the socket library usable for the lifetime of one request (Winsock started with version 1.1 on
// Windows; on POSIX systems a write to a closed connection must not raise SIGPIPE meanwhile).
class NetworkSession {
public:
    NetworkSession();
    ~NetworkSession();
    NetworkSession(const NetworkSession&) = delete;
    NetworkSession& operator=(const NetworkSession&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The first IPv4 address the system resolver gives for a name, in network byte order. Empty when the name
// cannot be resolved. (Dotted addresses are read before, the same way on every system: DottedAddress.h.)
std::optional<std::uint32_t> ResolveIPv4(const std::string& name);

// One non-blocking IPv4 stream socket, closed by the destructor. Nothing waits inside its calls: the request
// waits with WaitReady, so that it can serve the window and give up on a silent peer.
class TcpSocket {
public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Send and Receive return this when nothing can move yet.
    static constexpr long kWouldBlock = -2;

    bool Open();
    // Starts connecting; false when the attempt failed at once.
    bool StartConnect(std::uint32_t address, std::uint16_t port);
    // Once the socket is writable after StartConnect: whether the connection was made.
    bool Connected() const;
    // One send or receive call: the number of bytes moved, 0 when the peer closed (receive), kWouldBlock, or -1
    // on failure.
    long Send(const char* data, std::size_t size);
    long Receive(char* buffer, std::size_t size);
    // Waits at most timeoutMs until the socket can be written (forWriting) or read, or has failed (which the next
    // call reports). False when the time ran out.
    bool WaitReady(bool forWriting, int timeoutMs) const;
    // The descriptor as the TLS library takes it.
    int TlsHandle() const;

private:
    std::intptr_t handle_ = -1;
};

// Makes the context trust the system's certificate authorities and those named by the SSL_CERT_FILE and
// SSL_CERT_DIR environment variables. False when the store could not be set up.
bool LoadTrustedAuthorities(SSL_CTX* context);

}  // namespace quorvel::net
