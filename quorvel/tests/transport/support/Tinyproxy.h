#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace quorvel::testing {

// The tinyproxy of the system, run in the foreground on a free port of 127.0.0.1 with its own
// configuration: Basic authorisation with one user, CONNECT allowed to port 443 only. Stopped by the
// destructor. On Windows (under Wine) the one scripts/windows-test.sh started on the Linux side with the
// same configuration (support/tinyproxy.sh), named by QUORVEL_TINYPROXY_PORT, _USER, _PASSWORD and _LOG.
class Tinyproxy {
public:
    static constexpr const char* kProgram = "/usr/bin/tinyproxy";

    // Why this test program cannot run it here, or nullptr when it can.
    static const char* Unavailable();

    // Starts it with the configuration and log file in dir; throws when it does not come up (on Windows,
    // when the one named does not answer or has other credentials).
    Tinyproxy(const std::string& dir, const std::string& user, const std::string& password);
    ~Tinyproxy();
    Tinyproxy(const Tinyproxy&) = delete;
    Tinyproxy& operator=(const Tinyproxy&) = delete;

    std::uint16_t Port() const { return port_; }
    // On Windows shared by the whole run: earlier tests' lines come first.
    const std::string& LogFile() const { return log_; }

private:
    bool StartOnFreePort(const std::string& user, const std::string& password);
    void Stop();

    std::string dir_;
    std::string log_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace quorvel::testing
