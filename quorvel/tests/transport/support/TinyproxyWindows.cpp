#include "tests/transport/support/Tinyproxy.h"

#include <stdexcept>

namespace quorvel::testing {

// Wine would start the Linux program from here, but hands back no process handle to stop it by; Windows itself
// cannot run it at all. The scripted proxy's cases still test the request's CONNECT on Windows.
const char* Tinyproxy::Unavailable()
{
    return "tinyproxy is a Linux program: a Windows test program cannot start and stop it";
}

Tinyproxy::Tinyproxy(const std::string& dir, const std::string&, const std::string&)
    : dir_(dir)
{
    throw std::runtime_error(Unavailable());
}

Tinyproxy::~Tinyproxy() = default;

}  // namespace quorvel::testing
