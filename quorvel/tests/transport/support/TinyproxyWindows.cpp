#include "tests/transport/support/Tinyproxy.h"

#include "tests/transport/support/Loopback.h"

#include <charconv>
#include <cstdlib>
#include <stdexcept>

namespace quorvel::testing {

namespace {

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The port QUORVEL_TINYPROXY_PORT names, or 0.
std::uint16_t NamedPort()
{
    const std::string text = Variable("QUORVEL_TINYPROXY_PORT");
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc() && end == text.data() + text.size() ? port : 0;
}

}  // namespace

// Wine would start the Linux program from here, but hands back no process handle to stop it by; Windows itself
// cannot run it at all. So scripts/windows-test.sh starts it on the Linux side and names it here; without
// it the scripted proxy's cases still test the request's CONNECT on Windows.
const char* Tinyproxy::Unavailable()
{
    return NamedPort() != 0 ? nullptr
                            : "tinyproxy is a Linux program: a Windows test program cannot start and stop it "
                              "(scripts/windows-test.sh starts one and sets QUORVEL_TINYPROXY_PORT)";
}

Tinyproxy::Tinyproxy(const std::string& dir, const std::string& user, const std::string& password)
    : dir_(dir)
    , log_(Variable("QUORVEL_TINYPROXY_LOG"))
    , port_(NamedPort())
{
    if (port_ == 0)
        throw std::runtime_error(Unavailable());
    // The proxy was configured before the tests ran: a test wanting other credentials would fail
    // for a reason not its own.
    if (user != Variable("QUORVEL_TINYPROXY_USER") || password != Variable("QUORVEL_TINYPROXY_PASSWORD"))
        throw std::runtime_error("the tinyproxy named by QUORVEL_TINYPROXY_PORT has other credentials than " + user);
    Socket probe = Socket::Open();
    if (!probe.Valid() || !probe.Connect("127.0.0.1", port_))
        throw std::runtime_error("no tinyproxy answers on QUORVEL_TINYPROXY_PORT " + std::to_string(port_));
}

// Stopped by the script that started it.
Tinyproxy::~Tinyproxy() = default;

}  // namespace quorvel::testing
