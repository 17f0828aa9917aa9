#pragma once

#include "tests/transport/support/Socket.h"

#include <cstdint>
#include <functional>
#include <string>

namespace quorvel::testing {

// A listening IPv4 socket on a loopback address, closed by the destructor.
class Listener {
public:
    Listener() = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds and listens; returns 0 or the failure (LastSocketError). Port 0 takes a free port.
    int Listen(const std::string& address, std::uint16_t port);
    // Waits up to timeoutMs for a connection; an invalid socket when none came.
    Socket Accept(int timeoutMs) const;

    const std::string& Address() const { return address_; }
    std::uint16_t Port() const { return port_; }

private:
    Socket socket_;
    std::string address_;
    std::uint16_t port_ = 0;
};

// Listens on port 443 of a loopback address of its own, 127.0.43.N, so that tests running side by side do not
// meet; the first N tried depends on seed. Returns 0, or the failure (EACCES without root).
int ListenOnOwn443(Listener& listener, const std::string& seed);

// The same search for any server that binds by itself: listen is called with each address in turn until it
// returns something other than EADDRINUSE, which is returned.
int OnOwn443(const std::string& seed, const std::function<int(const std::string& address)>& listen);

// Binds port 443 of 127.0.0.1 (the address "localhost" names), waiting up to a minute while another test
// holds it. Returns 0 or the failure.
int ListenOnLocalhost443(Listener& listener);

// Whether a receive reports a peer's reset as a failure, as Linux and Windows do, rather than as an orderly end
// (as Wine 8 does: only a send sees the reset there). Tried on a connection of 127.0.0.1.
bool ReceiveReportsReset();

}  // namespace quorvel::testing
