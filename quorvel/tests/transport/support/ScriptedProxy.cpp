#include "tests/transport/support/ScriptedProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <stdexcept>

namespace quorvel::testing {

namespace {

std::string ReadRequest(int fd)
{
    std::string request;
    std::array<char, 4096> buffer{};
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 5000) != 1)
            break;
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        request.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return request;
}

void SendAll(int fd, const std::string& data)
{
    ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
}

// Sends the reply one line at a time, so that each line leaves in a segment of its own.
void SendInPieces(int fd, const std::string& reply)
{
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    for (std::size_t at = 0; at < reply.size();) {
        const std::size_t lineEnd = reply.find("\r\n", at);
        const std::size_t end = lineEnd == std::string::npos ? reply.size() : lineEnd + 2;
        SendAll(fd, reply.substr(at, end - at));
        at = end;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int ConnectTo(const std::string& address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Carries bytes both ways until one side closes or nothing moves for ten seconds.
void Relay(int client, int server)
{
    std::array<char, 16384> buffer{};
    for (;;) {
        pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(both, 2, 10000) <= 0)
            return;
        for (int side = 0; side < 2; ++side) {
            if (both[side].revents == 0)
                continue;
            const ssize_t got = ::recv(both[side].fd, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                return;
            SendAll(both[1 - side].fd, std::string(buffer.data(), static_cast<std::size_t>(got)));
        }
    }
}

}  // namespace

void ScriptedProxy::SetTunnelTarget(const std::string& address, std::uint16_t port)
{
    const std::lock_guard lock(mutex_);
    targetAddress_ = address;
    targetPort_ = port;
}

ScriptedProxy::ScriptedProxy(Ending ending, std::string reply)
    : ending_(ending)
    , reply_(std::move(reply))
{
    if (listener_.Listen("127.0.0.1", 0) != 0)
        throw std::runtime_error("scripted proxy: cannot listen");
    thread_ = std::thread(&ScriptedProxy::Run, this);
}

ScriptedProxy::~ScriptedProxy()
{
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    thread_.join();
}

std::vector<std::string> ScriptedProxy::WaitForRequests(std::size_t count)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= count; });
    return requests_;
}

void ScriptedProxy::Run()
{
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (stop_)
                return;
        }
        const int fd = listener_.Accept(50);
        if (fd < 0)
            continue;
        std::string request = ReadRequest(fd);
        switch (ending_) {
        case Ending::ReplyAndClose:
            SendAll(fd, reply_);
            ::close(fd);
            break;
        case Ending::CloseSilently:
            ::close(fd);
            break;
        case Ending::Reset:
            ResetAndClose(fd);
            break;
        case Ending::EchoRequest:
            SendAll(fd, reply_ + request);
            ::close(fd);
            break;
        case Ending::PiecesThenTunnel: {
            std::string address;
            std::uint16_t port = 0;
            {
                const std::lock_guard lock(mutex_);
                address = targetAddress_;
                port = targetPort_;
            }
            const int server = ConnectTo(address, port);
            SendInPieces(fd, reply_);
            if (server >= 0) {
                Relay(fd, server);
                ::close(server);
            }
            ::close(fd);
            break;
        }
        }
        const std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        changed_.notify_all();
    }
}

}  // namespace quorvel::testing
