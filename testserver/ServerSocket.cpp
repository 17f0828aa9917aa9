/*
 * Wraps one listening IPv4 descriptor: Listen creates and binds it and records its port, Accept
 * polls it for the next connection, and the destructor closes it. A descriptor returned by Accept
 * belongs to the caller, who ends it with one of the two free functions at the bottom.
 */
#include "ServerSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace customs_test {

ServerSocket::~ServerSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int ServerSocket::Listen(const std::string& address, std::uint16_t port)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        return EINVAL;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return errno;
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr any{};
    std::memcpy(&any, &local, sizeof local);
    if (::bind(fd_, &any, sizeof local) != 0 || ::listen(fd_, 16) != 0) {
        // close may overwrite errno, so the bind or listen failure is saved first.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        return error;
    }
    // For port 0 the system picks a free port, so the bound one is read back.
    socklen_t size = sizeof local;
    ::getsockname(fd_, &any, &size);
    std::memcpy(&local, &any, sizeof local);
    port_ = ntohs(local.sin_port);
    return 0;
}

int ServerSocket::Accept(int timeoutMs) const
{
    pollfd wait{fd_, POLLIN, 0};
    if (fd_ < 0 || ::poll(&wait, 1, timeoutMs) != 1)
        return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

void ResetConnection(int fd)
{
    // Linger with zero seconds makes close discard unsent data and send RST.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

void CloseConnection(int fd)
{
    ::close(fd);
}

}  // namespace customs_test
