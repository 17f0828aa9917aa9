#include "tests/transport/support/ScriptedProxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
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

}  // namespace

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
        }
        const std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        changed_.notify_all();
    }
}

}  // namespace quorvel::testing
