/*
 * Implements the test sockets on POSIX descriptors, with most methods a thin layer over one system
 * call. Failures stay in errno, which LastSocketError and LastSocketCallTimedOut read later, so
 * they have to be asked before another call overwrites it. Separate helpers block SIGPIPE for a
 * thread and fill the process's descriptor table so that opening a socket fails.
 */
#include "tests/transport/support/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace quorvel::testing {

namespace {

int Fd(Socket::Handle handle)
{
    return static_cast<int>(handle);
}

sockaddr_in Ipv4(const std::string& address, std::uint16_t port)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    return peer;
}

// The sockaddr view of an IPv4 address, without a cast between unrelated pointer types.
struct AnyAddress {
    // The copy needs sockaddr to be at least as large as sockaddr_in; both take 16 bytes on Linux.
    // The member is zeroed before this body runs.
    explicit AnyAddress(const sockaddr_in& ipv4) { std::memcpy(&any, &ipv4, sizeof ipv4); }
    sockaddr any{};
    static constexpr socklen_t kSize = sizeof(sockaddr_in);
};

void SetTimeout(int fd, int option, int ms)
{
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. For these
    // options zero means no time limit.
    const timeval limit{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit);
}

}  // namespace

Socket::Socket(Handle handle)
    : handle_(handle)
{
}

Socket Socket::Open()
{
    return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

bool Socket::Valid() const
{
    return handle_ >= 0;
}

int Socket::TlsHandle() const
{
    return Fd(handle_);
}

int Socket::Listen(const std::string& address, std::uint16_t port, int backlog)
{
    const int on = 1;
    ::setsockopt(Fd(handle_), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const AnyAddress local(Ipv4(address, port));
    if (::bind(Fd(handle_), &local.any, AnyAddress::kSize) != 0 || ::listen(Fd(handle_), backlog) != 0)
        return errno;
    return 0;
}

std::uint16_t Socket::LocalPort() const
{
    sockaddr any{};
    socklen_t size = sizeof any;
    if (::getsockname(Fd(handle_), &any, &size) != 0)
        return 0;
    sockaddr_in local{};
    std::memcpy(&local, &any, sizeof local);
    return ntohs(local.sin_port);
}

Socket Socket::Accept(int timeoutMs) const
{
    if (!WaitReadable(timeoutMs))
        return Socket();
    // accept4 sets close-on-exec in the same step, as the flag is not inherited from the listening
    // socket. A failure gives -1, which makes the returned socket invalid.
    return Socket(::accept4(Fd(handle_), nullptr, nullptr, SOCK_CLOEXEC));
}

bool Socket::Connect(const std::string& address, std::uint16_t port)
{
    const AnyAddress peer(Ipv4(address, port));
    return ::connect(Fd(handle_), &peer.any, AnyAddress::kSize) == 0;
}

void Socket::StartConnect(const std::string& address, std::uint16_t port)
{
    ::fcntl(Fd(handle_), F_SETFL, ::fcntl(Fd(handle_), F_GETFL) | O_NONBLOCK);
    // On a non-blocking socket connect normally returns at once with EINPROGRESS, so its result
    // says nothing about the outcome and is dropped.
    const AnyAddress peer(Ipv4(address, port));
    ::connect(Fd(handle_), &peer.any, AnyAddress::kSize);
}

bool Socket::WaitReadable(int timeoutMs) const
{
    pollfd wait{Fd(handle_), POLLIN, 0};
    // poll also reports hang-ups and errors that were not asked for, so a closed peer ends the
    // wait. A timeout and a failed poll both give false.
    return ::poll(&wait, 1, timeoutMs) == 1;
}

long Socket::Receive(char* buffer, std::size_t size)
{
    return ::recv(Fd(handle_), buffer, size, 0);
}

void Socket::SendAll(std::string_view data)
{
    while (!data.empty()) {
        // send may take only part of the data, so the loop drops what was accepted and offers the
        // rest. MSG_NOSIGNAL makes a vanished peer an EPIPE error instead of SIGPIPE.
        const ssize_t sent = ::send(Fd(handle_), data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void Socket::SetNoDelay()
{
    const int on = 1;
    ::setsockopt(Fd(handle_), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void Socket::SetReceiveTimeout(int ms)
{
    SetTimeout(Fd(handle_), SO_RCVTIMEO, ms);
}

void Socket::SetSendTimeout(int ms)
{
    SetTimeout(Fd(handle_), SO_SNDTIMEO, ms);
}

void Socket::Close()
{
    if (Valid())
        ::close(Fd(handle_));
    // Forgetting the handle makes a second Close harmless, such as the destructor's after an
    // explicit one; the number may by then belong to another descriptor.
    handle_ = kNoSocket;
}

void Socket::ResetAndClose()
{
    if (!Valid())
        return;
    // Lingering switched on with zero seconds makes close discard unsent data and send a reset.
    const linger abort{1, 0};
    ::setsockopt(Fd(handle_), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close();
}

int Socket::FirstReadable(const Socket& a, const Socket& b, int timeoutMs)
{
    pollfd both[2] = {{Fd(a.handle_), POLLIN, 0}, {Fd(b.handle_), POLLIN, 0}};
    if (::poll(both, 2, timeoutMs) <= 0)
        return -1;
    // At least one entry has events here; when both do, a is reported first.
    return both[0].revents != 0 ? 0 : 1;
}

int LastSocketError()
{
    return errno;
}

void ClearSocketError()
{
    errno = 0;
}

bool LastSocketCallTimedOut()
{
    // An expired SO_RCVTIMEO or SO_SNDTIMEO is reported with these codes, the same as on a
    // non-blocking socket that would have to wait.
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

std::string SocketErrorText(int error)
{
    return std::strerror(error);
}

void BlockSigPipeInThisThread()
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
}

struct DescriptorsUsedUp::State {
    rlimit saved{};
    std::vector<int> filled;
};

DescriptorsUsedUp::DescriptorsUsedUp()
    : state_(std::make_unique<State>())
{
    if (::getrlimit(RLIMIT_NOFILE, &state_->saved) != 0)
        return;
    rlimit low = state_->saved;
    // Only the soft limit is lowered, so the destructor can raise it again without privileges. It
    // also keeps the filling short, as new descriptors must be numbered below 64.
    low.rlim_cur = 64;
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
        return;
    // Runs until an open is refused, which is the state wanted. The descriptors are kept so that
    // the destructor can give them back.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        state_->filled.push_back(fd);
    done_ = true;
}

DescriptorsUsedUp::~DescriptorsUsedUp()
{
    // After an early return in the constructor the list is empty and the limit unchanged, so
    // nothing is undone.
    for (const int fd : state_->filled)
        ::close(fd);
    if (done_)
        ::setrlimit(RLIMIT_NOFILE, &state_->saved);
}

bool DescriptorsUsedUp::Available()
{
    return true;
}

}  // namespace quorvel::testing
