#pragma once

#include "tests/transport/support/Loopback.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

// A stand-in for an HTTP proxy that misbehaves on purpose: it reads the CONNECT request, answers it by its
// script and closes. It never opens a tunnel.
class ScriptedProxy {
public:
    enum class Ending {
        ReplyAndClose,
        CloseSilently,
        Reset,
        EchoRequest
    };

    ScriptedProxy(Ending ending, std::string reply = {});
    ~ScriptedProxy();
    ScriptedProxy(const ScriptedProxy&) = delete;
    ScriptedProxy& operator=(const ScriptedProxy&) = delete;

    std::uint16_t Port() const { return listener_.Port(); }
    // The requests received, waiting up to ten seconds for count of them.
    std::vector<std::string> WaitForRequests(std::size_t count);

private:
    void Run();

    Listener listener_;
    Ending ending_;
    std::string reply_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> requests_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace quorvel::testing
