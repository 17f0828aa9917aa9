#include "tests/transport/support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

namespace quorvel::testing {

Listener::~Listener()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int Listener::Listen(const std::string& address, std::uint16_t port)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return errno;
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    sockaddr any{};
    std::memcpy(&any, &local, sizeof local);
    if (::bind(fd_, &any, sizeof local) != 0 || ::listen(fd_, 16) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        return error;
    }
    socklen_t size = sizeof local;
    ::getsockname(fd_, &any, &size);
    std::memcpy(&local, &any, sizeof local);
    address_ = address;
    port_ = ntohs(local.sin_port);
    return 0;
}

int Listener::Accept(int timeoutMs) const
{
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, timeoutMs) != 1)
        return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

int ListenOnOwn443(Listener& listener, const std::string& seed)
{
    return OnOwn443(seed, [&listener](const std::string& address) { return listener.Listen(address, 443); });
}

int OnOwn443(const std::string& seed, const std::function<int(const std::string& address)>& listen)
{
    const std::size_t first = std::hash<std::string>{}(seed) % 250;
    int error = 0;
    for (std::size_t i = 0; i < 250; ++i) {
        const std::string address = "127.0.43." + std::to_string(1 + (first + i) % 250);
        error = listen(address);
        if (error != EADDRINUSE)
            return error;
    }
    return error;
}

int ListenOnLocalhost443(Listener& listener)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        const int error = listener.Listen("127.0.0.1", 443);
        if (error != EADDRINUSE || std::chrono::steady_clock::now() > until)
            return error;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void BlockSigPipeInThisThread()
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
}

void ResetAndClose(int fd)
{
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

}  // namespace quorvel::testing
