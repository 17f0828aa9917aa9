#pragma once

#include "transport/IdleWait.h"
#include "transport/platform/Net.h"
#include "transport/RequestHooks.h"

#include <cstdint>
#include <string>

namespace quorvel {

struct TPrgConfig;

// Asks the proxy on the connected socket for a tunnel to port 443 of host, with Basic authorisation when
// both the proxy user and password are set. Returns 0 when the proxy answered 200, otherwise the request's
// error code (-4 exchange failed or the proxy stayed silent past the idle limit, -5 refused, -6 garbled reply);
// for -5 and -6 the reply has been handed to the hooks to be shown.
std::int32_t OpenProxyTunnel(net::TcpSocket& socket, const std::string& host, const TPrgConfig& config,
                             const IdleWait& idle, RequestHooks& hooks);

}  // namespace quorvel
