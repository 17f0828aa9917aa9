#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace quorvel::tls {

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct ConnectionFree {
    void operator()(SSL* connection) const { SSL_free(connection); }
};
using ContextPtr = std::unique_ptr<SSL_CTX, ContextFree>;
using ConnectionPtr = std::unique_ptr<SSL, ConnectionFree>;

// A client context that negotiates the highest version both sides speak, verifies the server's chain
// against the trusted authorities and takes a close without close_notify as the end of the data.
// Null when it cannot be made.
ContextPtr MakeClientContext();

// A connection on the context with automatic retry on renegotiation, expecting a certificate valid for
// host (a name, sent as SNI too, or an IP address). Null when it cannot be made.
ConnectionPtr MakeConnection(SSL_CTX* context, const std::string& host);

}  // namespace quorvel::tls
