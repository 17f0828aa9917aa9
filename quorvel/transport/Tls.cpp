#include "transport/Tls.h"

#include "transport/DottedAddress.h"
#include "transport/platform/Net.h"

#include <openssl/x509v3.h>

namespace quorvel::tls {

namespace {

bool ExpectPeer(SSL* connection, const std::string& host)
{
    X509_VERIFY_PARAM* param = SSL_get0_param(connection);
    // A dotted host is read as the connection reads it, so the address checked is the address connected to.
    if (const std::optional<IPv4Bytes> ip = ParseDottedIPv4(host))
        return X509_VERIFY_PARAM_set1_ip(param, ip->data(), ip->size()) == 1;
    // A name: checked against the certificate and announced to the server, which may host several.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // SSL_set_tlsext_host_name spelled out: the macro casts in C style.
    return SSL_set1_host(connection, host.c_str()) == 1
           && SSL_ctrl(connection, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                       const_cast<char*>(host.c_str()))
                  == 1;
}

}  // namespace

ContextPtr MakeClientContext()
{
    if (OPENSSL_init_ssl(0, nullptr) != 1)
        return nullptr;
    ContextPtr context(SSL_CTX_new(TLS_client_method()));
    if (!context)
        return nullptr;
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (!net::LoadTrustedAuthorities(context.get()))
        return nullptr;
    return context;
}

ConnectionPtr MakeConnection(SSL_CTX* context, const std::string& host)
{
    ConnectionPtr connection(SSL_new(context));
    if (!connection)
        return nullptr;
    SSL_set_mode(connection.get(), SSL_get_mode(connection.get()) | SSL_MODE_AUTO_RETRY);
    if (!ExpectPeer(connection.get(), host))
        return nullptr;
    return connection;
}

}  // namespace quorvel::tls
