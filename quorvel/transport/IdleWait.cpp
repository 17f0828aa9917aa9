#include "IdleWait.h"

#include "RequestHooks.h"

#include <algorithm>
#include <chrono>

namespace quorvel {

namespace {

// Long enough not to spin, short enough that the window feels served.
constexpr std::int64_t kSliceMs = 50;

}  // namespace

IdleWait::IdleWait(std::int32_t limitSeconds)
    : limitMs_(limitSeconds > 0 ? std::int64_t{limitSeconds} * 1000 : 0)
{
}

bool IdleWait::Until(const net::TcpSocket& socket, bool forWriting) const
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (;;) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        const std::int64_t slice = limitMs_ > 0 ? std::clamp(limitMs_ - waited, std::int64_t{0}, kSliceMs) : kSliceMs;
        // Readiness is looked at before the limit: the window's turn may have taken long while the peer answered.
        if (socket.WaitReady(forWriting, static_cast<int>(slice)))
            return true;
        if (limitMs_ > 0 && std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() >= limitMs_)
            return false;
        CurrentRequestHooks().ServeWhileWaiting();
    }
}

}  // namespace quorvel
