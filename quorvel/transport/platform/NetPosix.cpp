/*
 * Implements the network layer on POSIX sockets, with poll for waiting and getaddrinfo for names.
 * A socket is opened first, then StartConnect begins the connection, WaitReady for writing tells
 * when the attempt has ended, and Connected reads its result before data moves. The calls share
 * just the descriptor in handle_, and errno is turned into the return values of Net.h at once, so
 * callers need not look at it. Calls broken off by a signal are repeated here, except a wait,
 * which simply ends early.
 */
#include "transport/platform/Net.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace quorvel::net {

// SIGPIPE is held back in the calling thread while a request runs: a server that drops the connection must
// end in an error code, not in the process being killed. A SIGPIPE raised by the request is taken away
// before the old mask comes back.
struct NetworkSession::State {
    sigset_t previousMask{};
    // True when a SIGPIPE was already waiting before the request; that one belongs to the
    // surrounding program and must survive it.
    bool wasPending = false;
    bool blocked = false;
};

// The signal mask belongs to the thread, so the session must be created and destroyed on the
// thread that runs the request.
NetworkSession::NetworkSession()
    : state_(std::make_unique<State>())
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // Noted before the mask changes, so a SIGPIPE raised later by the request cannot be mistaken
    // for an older one.
    state_->wasPending = sigismember(&pending, SIGPIPE) == 1;
    state_->blocked = pthread_sigmask(SIG_BLOCK, &pipeOnly, &state_->previousMask) == 0;
}

NetworkSession::~NetworkSession()
{
    // If the mask was never changed, previousMask holds nothing worth restoring.
    if (!state_->blocked)
        return;
    sigset_t pending;
    sigpending(&pending);
    if (!state_->wasPending && sigismember(&pending, SIGPIPE) == 1) {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        // A zero timeout makes sigtimedwait take the pending signal or return at once; the loop
        // repeats only when another signal interrupts it.
        const timespec noWait{};
        while (sigtimedwait(&pipeOnly, nullptr, &noWait) == -1 && errno == EINTR) {
        }
    }
    // Must come last: unblocking while the request's SIGPIPE is still pending would deliver it.
    pthread_sigmask(SIG_SETMASK, &state_->previousMask, nullptr);
}

std::optional<std::uint32_t> ResolveIPv4(const std::string& name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    std::optional<std::uint32_t> address;
    for (const addrinfo* a = found; a != nullptr && !address; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in ipv4{};
            // Copied out by bytes, so the address outlives freeaddrinfo and the generic sockaddr
            // is never read through another type.
            std::memcpy(&ipv4, a->ai_addr, sizeof ipv4);
            address = ipv4.sin_addr.s_addr;
        }
    }
    freeaddrinfo(found);
    return address;
}

TcpSocket::~TcpSocket()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

bool TcpSocket::Open()
{
    // Both flags are set at creation: no call can block on the socket, and a program started by
    // exec does not inherit it.
    handle_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    return handle_ >= 0;
}

bool TcpSocket::StartConnect(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    sockaddr peerAny{};
    static_assert(sizeof peerAny == sizeof peer);
    std::memcpy(&peerAny, &peer, sizeof peer);
    int rc;
    do {
        rc = ::connect(static_cast<int>(handle_), &peerAny, sizeof peer);
    } while (rc != 0 && errno == EINTR);
    // EINPROGRESS is the usual outcome for a non-blocking socket: the attempt goes on, and
    // Connected gives its result later.
    return rc == 0 || errno == EINPROGRESS;
}

bool TcpSocket::Connected() const
{
    // SO_ERROR holds the outcome of the background connect. Reading it also clears it, so the
    // answer should be taken once.
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

long TcpSocket::Send(const char* data, std::size_t size)
{
    ssize_t sent;
    do {
        sent = ::send(static_cast<int>(handle_), data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
    return static_cast<long>(sent);
}

long TcpSocket::Receive(char* buffer, std::size_t size)
{
    ssize_t got;
    do {
        got = ::recv(static_cast<int>(handle_), buffer, size, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
    return static_cast<long>(got);
}

bool TcpSocket::WaitReady(bool forWriting, int timeoutMs) const
{
    // poll reports errors and hang-ups without being asked for them, so a failed socket also ends
    // the wait with true.
    pollfd wait{static_cast<int>(handle_), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    const int rc = ::poll(&wait, 1, timeoutMs);
    // An interrupted wait counts as a short one; the caller asks again.
    return rc > 0;
}

int TcpSocket::TlsHandle() const
{
    return static_cast<int>(handle_);
}

bool LoadTrustedAuthorities(SSL_CTX* context)
{
    // The system bundle and directory, or the file and directory named by SSL_CERT_FILE and SSL_CERT_DIR.
    return SSL_CTX_set_default_verify_paths(context) == 1;
}

}  // namespace quorvel::net
