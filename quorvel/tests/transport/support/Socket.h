#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// The few socket calls the test servers and peers make, the same on every system: one implementation file per
// system, chosen by the build (a descriptor on POSIX systems, a Winsock SOCKET on Windows).
namespace quorvel::testing {

// One IPv4 stream socket, closed by the destructor. On Windows the first socket starts Winsock for the rest
// of the process; on either system it is not handed to child processes.
class Socket {
public:
    using Handle = std::intptr_t;

    // No socket: -1 on POSIX systems, and INVALID_SOCKET's bits on Windows.
    static constexpr Handle kNoSocket = -1;

    Socket() = default;
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept
        : handle_(std::exchange(other.handle_, kNoSocket))
    {
    }
    Socket& operator=(Socket&& other) noexcept
    {
        if (this != &other) {
            Close();
            handle_ = std::exchange(other.handle_, kNoSocket);
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // A new socket; not Valid() when the system refused one.
    static Socket Open();

    bool Valid() const;
    // The handle as OpenSSL's SSL_set_fd takes it.
    int TlsHandle() const;

    // Binds address:port (0: a free port) and listens with room for backlog waiting connections. 0 or the
    // failure (LastSocketError). No other socket may take the port meanwhile: POSIX systems bind with
    // SO_REUSEADDR (old connections lingering in TIME_WAIT do not hold the port, a listening socket does),
    // Windows with SO_EXCLUSIVEADDRUSE (its SO_REUSEADDR would let a second socket take a port in use).
    int Listen(const std::string& address, std::uint16_t port, int backlog);
    std::uint16_t LocalPort() const;
    // Waits up to timeoutMs for a connection; an invalid socket when none came.
    Socket Accept(int timeoutMs) const;

    // Connects, waiting for the answer; false when it failed.
    bool Connect(const std::string& address, std::uint16_t port);
    // Starts connecting without waiting for the answer (the socket is left non-blocking).
    void StartConnect(const std::string& address, std::uint16_t port);

    // Waits up to timeoutMs until the socket can be read (data, an end or an error).
    bool WaitReadable(int timeoutMs) const;
    // Waits up to timeoutMs until a or b can be read: 0 for a, 1 for b, -1 when neither could.
    static int FirstReadable(const Socket& a, const Socket& b, int timeoutMs);
    // One receive: the bytes received, 0 at the peer's end, negative on failure.
    long Receive(char* buffer, std::size_t size);
    // Sends all of data, stopping at the first failure. A peer that has gone makes a failed send, never a
    // signal.
    void SendAll(std::string_view data);

    // Each segment leaves at once (no Nagle delay).
    void SetNoDelay();
    // A receive or send that moves nothing for ms fails (LastSocketCallTimedOut tells it apart).
    void SetReceiveTimeout(int ms);
    void SetSendTimeout(int ms);

    void Close();
    // Closes so that the peer sees a reset instead of an orderly end.
    void ResetAndClose();

private:
    explicit Socket(Handle handle);

    Handle handle_ = kNoSocket;
};

// Why the calling thread's last socket call failed, as the errno value of the same meaning where there is one
// (EADDRINUSE, EACCES; other Winsock codes are kept as they are).
int LastSocketError();
// Forgets the calling thread's last failure, so that a later one can be told from it.
void ClearSocketError();
// Whether the calling thread's last failed receive or send ran out of the time set for it.
bool LastSocketCallTimedOut();
// A failure from Listen or LastSocketError as text.
std::string SocketErrorText(int error);

// A write to a closed connection raises SIGPIPE on POSIX systems, which would end the test program: holds it
// back in the calling thread, so that the write fails instead. Windows has no such signal.
void BlockSigPipeInThisThread();

// Uses up the descriptors the process may open, so that the next socket cannot be made, until destroyed.
// Available() is false where the system has no per-process limit a test can lower (Windows).
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp();
    ~DescriptorsUsedUp();
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

    static bool Available();
    // Whether the limit was lowered and filled.
    bool Done() const { return done_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    bool done_ = false;
};

}  // namespace quorvel::testing
