#pragma once

#include "tests/transport/support/Loopback.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

// A stand-in for an HTTP proxy that misbehaves on purpose: it reads the CONNECT request, answers it by its
// script and closes, or opens a tunnel after a reply sent in pieces.
class ScriptedProxy {
public:
    enum class Ending {
        ReplyAndClose,
        CloseSilently,
        Reset,
        EchoRequest,
        // Sends the reply line by line, each line in a TCP segment of its own a tenth of a second apart, then
        // carries bytes both ways between the client and the tunnel's target until either side closes.
        PiecesThenTunnel
    };

    ScriptedProxy(Ending ending, std::string reply = {});
    // Where PiecesThenTunnel connects, whatever the CONNECT request names.
    void SetTunnelTarget(const std::string& address, std::uint16_t port);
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
    std::string targetAddress_;
    std::uint16_t targetPort_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> requests_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace quorvel::testing
