#pragma once

#include "Net.h"

#include <cstdint>

namespace quorvel {

// Waits for a socket on behalf of a request: the window is served while nothing moves, and a peer that stays
// silent for the idle limit ends the wait.
class IdleWait {
public:
    // limitSeconds 0 or less: no limit.
    explicit IdleWait(std::int32_t limitSeconds);

    // True once the socket can be written (forWriting) or read; false when the idle limit passed first.
    bool Until(const net::TcpSocket& socket, bool forWriting) const;

private:
    std::int64_t limitMs_;
};

}  // namespace quorvel
