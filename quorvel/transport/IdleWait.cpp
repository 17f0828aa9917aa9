#include "transport/IdleWait.h"

#include "transport/RequestErrors.h"

#include <algorithm>

namespace quorvel {

namespace {

// Long enough not to spin, short enough that a cancel is noticed at once.
constexpr std::int64_t kSliceMs = 50;

std::int64_t Milliseconds(std::int32_t seconds)
{
    return seconds > 0 ? std::int64_t{seconds} * 1000 : 0;
}

}  // namespace

IdleWait::IdleWait(RequestHooks& hooks, std::int32_t limitSeconds, std::int32_t overallSeconds)
    : hooks_(hooks)
    , limitMs_(Milliseconds(limitSeconds))
    , overallMs_(Milliseconds(overallSeconds))
    , start_(Clock::now())
{
}

std::int32_t IdleWait::StopCode() const
{
    if (hooks_.Cancelled())
        return kRequestCancelled;
    if (overallMs_ > 0
        && std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count() >= overallMs_)
        return kRequestTooLong;
    return 0;
}

bool IdleWait::Until(const net::TcpSocket& socket, bool forWriting) const
{
    const Clock::time_point start = Clock::now();
    for (;;) {
        if (StopCode() != 0)
            return false;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        const std::int64_t slice = limitMs_ > 0 ? std::clamp(limitMs_ - waited, std::int64_t{0}, kSliceMs) : kSliceMs;
        // Readiness is looked at before the limit: the hooks' turn may have taken long while the peer answered.
        if (socket.WaitReady(forWriting, static_cast<int>(slice)))
            return true;
        if (limitMs_ > 0 && std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() >= limitMs_)
            return false;
        hooks_.Waiting();
    }
}

}  // namespace quorvel
