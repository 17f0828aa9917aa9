#pragma once

#include "transport/platform/Net.h"
#include "transport/RequestHooks.h"

#include <chrono>
#include <cstdint>

namespace quorvel {

// Waits for a socket on behalf of a request, in short slices: between them the request's hooks are told it
// waits and its cancel flag is looked at, and a peer that stays silent for the idle limit ends the wait. The
// whole request also has an overall limit (a peer that trickles a byte now and then never trips the idle one),
// and the user may cancel it; either ends every later wait.
class IdleWait {
public:
    // limitSeconds, overallSeconds 0 or less: no limit.
    IdleWait(RequestHooks& hooks, std::int32_t limitSeconds, std::int32_t overallSeconds = 0);

    // True once the socket can be written (forWriting) or read; false when the idle limit passed first, or the
    // request was stopped (see StopCode).
    bool Until(const net::TcpSocket& socket, bool forWriting) const;

    // The request's error code when the user cancelled it (-15) or its overall time ran out (-14); 0 otherwise.
    std::int32_t StopCode() const;

private:
    using Clock = std::chrono::steady_clock;

    RequestHooks& hooks_;
    std::int64_t limitMs_;
    std::int64_t overallMs_;
    Clock::time_point start_;
};

}  // namespace quorvel
