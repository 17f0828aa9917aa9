/*
 * Implements the tests' Socket class and its error helpers on Winsock, for IPv4 TCP only.
 * Socket::Open starts Winsock before it makes the first socket, and the remaining methods work on
 * the handle stored in the object. Methods that report just a bool, a count or a port leave the
 * reason in Winsock's per-thread last error, so LastSocketError must be called on the same thread
 * before another socket call replaces that code.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include "tests/transport/support/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

namespace quorvel::testing {

namespace {

// Winsock, started by the first socket and kept until the process ends: the requests under test start and
// stop it for themselves, which must not end it under the test's servers.
class Winsock {
public:
    Winsock()
    {
        WSADATA data{};
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Winsock()
    {
        if (started_)
            WSACleanup();
    }
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;

private:
    bool started_ = false;
};

void StartWinsock()
{
    static const Winsock winsock;
}

// Close stores kNoSocket while Valid compares with INVALID_SOCKET, so the two must be the same
// value.
static_assert(Socket::kNoSocket == static_cast<Socket::Handle>(INVALID_SOCKET));

SOCKET Native(Socket::Handle handle)
{
    return static_cast<SOCKET>(handle);
}

// Children do not inherit it, as SOCK_CLOEXEC gives on POSIX systems (an accepted socket needs telling too).
SOCKET NotInherited(SOCKET s)
{
    // Skipping the call for a failed socket also keeps that failure's error code from being
    // overwritten.
    if (s != INVALID_SOCKET)
        SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
}

sockaddr_in Ipv4(const std::string& address, std::uint16_t port)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    return peer;
}

// The sockaddr view of an IPv4 address, without a cast between unrelated pointer types.
struct AnyAddress {
    explicit AnyAddress(const sockaddr_in& ipv4) { std::memcpy(&any, &ipv4, sizeof ipv4); }
    sockaddr any{};
    static constexpr int kSize = sizeof(sockaddr_in);
};

void SetIntOption(SOCKET s, int level, int option, int value)
{
    setsockopt(s, level, option, reinterpret_cast<const char*>(&value), sizeof value);
}

void SetTimeout(SOCKET s, int option, int ms)
{
    // Winsock takes these timeouts as a DWORD of milliseconds, not as the timeval of POSIX
    // systems.
    const DWORD limit = static_cast<DWORD>(ms);
    setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&limit), sizeof limit);
}

// Winsock's codes as the errno values the tests compare with.
int AsErrno(int wsaError)
{
    switch (wsaError) {
    case WSAEADDRINUSE:
        return EADDRINUSE;
    case WSAEACCES:
        return EACCES;
    default:
        return wsaError;
    }
}

}  // namespace

Socket::Socket(Handle handle)
    : handle_(handle)
{
}

Socket Socket::Open()
{
    StartWinsock();
    return Socket(static_cast<Handle>(NotInherited(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP))));
}

bool Socket::Valid() const
{
    return Native(handle_) != INVALID_SOCKET;
}

int Socket::TlsHandle() const
{
    // OpenSSL's SSL_set_fd takes an int, though SOCKET is pointer-sized on 64-bit Windows; handle
    // values there fit in 32 bits, so the cast loses nothing.
    return static_cast<int>(handle_);
}

int Socket::Listen(const std::string& address, std::uint16_t port, int backlog)
{
    // Without this, another socket set to SO_REUSEADDR could bind the same port; it has to be set
    // before bind.
    SetIntOption(Native(handle_), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
    const AnyAddress local(Ipv4(address, port));
    if (bind(Native(handle_), &local.any, AnyAddress::kSize) != 0 || listen(Native(handle_), backlog) != 0)
        return LastSocketError();
    return 0;
}

std::uint16_t Socket::LocalPort() const
{
    sockaddr any{};
    int size = sizeof any;
    if (getsockname(Native(handle_), &any, &size) != 0)
        return 0;
    sockaddr_in local{};
    std::memcpy(&local, &any, sizeof local);
    return ntohs(local.sin_port);
}

Socket Socket::Accept(int timeoutMs) const
{
    if (!WaitReadable(timeoutMs))
        return Socket();
    return Socket(static_cast<Handle>(NotInherited(accept(Native(handle_), nullptr, nullptr))));
}

bool Socket::Connect(const std::string& address, std::uint16_t port)
{
    const AnyAddress peer(Ipv4(address, port));
    return connect(Native(handle_), &peer.any, AnyAddress::kSize) == 0;
}

void Socket::StartConnect(const std::string& address, std::uint16_t port)
{
    // Non-blocking mode must come first so that connect returns at once; its usual WSAEWOULDBLOCK
    // only means that the attempt goes on. The socket stays non-blocking afterwards.
    u_long nonBlocking = 1;
    ioctlsocket(Native(handle_), FIONBIO, &nonBlocking);
    const AnyAddress peer(Ipv4(address, port));
    connect(Native(handle_), &peer.any, AnyAddress::kSize);
}

bool Socket::WaitReadable(int timeoutMs) const
{
    // Also true when the peer hung up or the socket failed, because WSAPoll counts those events
    // too. A timeout and a failed poll both give false.
    WSAPOLLFD wait{Native(handle_), POLLRDNORM, 0};
    return WSAPoll(&wait, 1, timeoutMs) == 1;
}

long Socket::Receive(char* buffer, std::size_t size)
{
    return recv(Native(handle_), buffer, static_cast<int>(size), 0);
}

void Socket::SendAll(std::string_view data)
{
    // send may take only part: of 10 bytes with 6 sent, remove_prefix leaves 4 for the next turn.
    // A failure ends the loop without telling the caller.
    while (!data.empty()) {
        const int sent = send(Native(handle_), data.data(), static_cast<int>(data.size()), 0);
        if (sent <= 0)
            return;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void Socket::SetNoDelay()
{
    SetIntOption(Native(handle_), IPPROTO_TCP, TCP_NODELAY, 1);
}

void Socket::SetReceiveTimeout(int ms)
{
    SetTimeout(Native(handle_), SO_RCVTIMEO, ms);
}

void Socket::SetSendTimeout(int ms)
{
    SetTimeout(Native(handle_), SO_SNDTIMEO, ms);
}

void Socket::Close()
{
    if (Valid())
        closesocket(Native(handle_));
    // Resetting the handle makes a second Close do nothing; the system may already have given the
    // old number to another socket.
    handle_ = kNoSocket;
}

void Socket::ResetAndClose()
{
    if (!Valid())
        return;
    // Lingering switched on with zero seconds makes closesocket drop unsent data and send a reset
    // instead of closing normally.
    linger abort{};
    abort.l_onoff = 1;
    abort.l_linger = 0;
    setsockopt(Native(handle_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    Close();
}

int Socket::FirstReadable(const Socket& a, const Socket& b, int timeoutMs)
{
    WSAPOLLFD both[2] = {{Native(a.handle_), POLLRDNORM, 0}, {Native(b.handle_), POLLRDNORM, 0}};
    if (WSAPoll(both, 2, timeoutMs) <= 0)
        return -1;
    return both[0].revents != 0 ? 0 : 1;
}

int LastSocketError()
{
    return AsErrno(WSAGetLastError());
}

void ClearSocketError()
{
    // A successful call need not clear the last error, so an old WSAETIMEDOUT could otherwise be
    // taken for a new one.
    WSASetLastError(0);
}

bool LastSocketCallTimedOut()
{
    return WSAGetLastError() == WSAETIMEDOUT;
}

std::string SocketErrorText(int error)
{
    switch (error) {
    case EADDRINUSE:
        return "the address is in use (WSAEADDRINUSE)";
    case EACCES:
        return "access denied (WSAEACCES)";
    default:
        return "Winsock error " + std::to_string(error);
    }
}

// Windows has no SIGPIPE, so shared code such as TlsTestServer::Run can call this with no effect.
void BlockSigPipeInThisThread()
{
}

struct DescriptorsUsedUp::State {
};

DescriptorsUsedUp::DescriptorsUsedUp() = default;

DescriptorsUsedUp::~DescriptorsUsedUp() = default;

bool DescriptorsUsedUp::Available()
{
    return false;
}

}  // namespace quorvel::testing
