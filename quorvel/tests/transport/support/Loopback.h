#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quorvel::testing {

// A listening IPv4 socket on a loopback address, closed by the destructor.
class Listener {
public:
    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds and listens; returns 0 or the errno of the failure. Port 0 takes a free port.
    int Listen(const std::string& address, std::uint16_t port);
    // Waits up to timeoutMs for a connection; -1 when none came.
    int Accept(int timeoutMs) const;

    const std::string& Address() const { return address_; }
    std::uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    std::string address_;
    std::uint16_t port_ = 0;
};

// Listens on port 443 of a loopback address of its own, 127.0.43.N, so that tests running side by side do not
// meet; the first N tried depends on seed. Returns 0, or the errno of the failure (EACCES without root).
int ListenOnOwn443(Listener& listener, const std::string& seed);

// The same search for any server that binds by itself: listen is called with each address in turn until it
// returns something other than EADDRINUSE, which is returned.
int OnOwn443(const std::string& seed, const std::function<int(const std::string& address)>& listen);

// Binds port 443 of 127.0.0.1 (the address "localhost" names), waiting up to a minute while another test
// holds it. Returns 0 or the errno of the failure.
int ListenOnLocalhost443(Listener& listener);

// Holds SIGPIPE back in the calling thread: a test peer writing to a closed connection gets EPIPE.
void BlockSigPipeInThisThread();

// Closes fd so that the peer sees a reset instead of an orderly end.
void ResetAndClose(int fd);

}  // namespace quorvel::testing
