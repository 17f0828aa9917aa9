/*
 * Implements the network layer on Winsock and adds the Windows root certificates to OpenSSL's
 * trust. As on the other systems, a socket is opened, StartConnect begins the attempt, WaitReady
 * for writing tells when it has ended and Connected reads the result. Socket calls need a living
 * NetworkSession, because Winsock must be started first. The two macros have to be defined before
 * any Windows header: one keeps windows.h from pulling in the old winsock.h, which clashes with
 * winsock2.h, the other keeps out its min and max macros.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include "transport/platform/Net.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// After OpenSSL's headers: wincrypt.h defines X509_NAME and friends as macros.
#include <wincrypt.h>

namespace quorvel::net {

struct NetworkSession::State {
    // Remembers whether WSAStartup succeeded, because each successful start needs exactly one
    // WSACleanup and a failed one needs none.
    bool started = false;
};

NetworkSession::NetworkSession()
    : state_(std::make_unique<State>())
{
    WSADATA data{};
    // A failure is not reported here; it shows when the first lookup or socket call fails.
    state_->started = WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

NetworkSession::~NetworkSession()
{
    if (state_->started)
        WSACleanup();
}

std::optional<std::uint32_t> ResolveIPv4(const std::string& name)
{
    ADDRINFOA hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOA* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    std::optional<std::uint32_t> address;
    for (const ADDRINFOA* a = found; a != nullptr && !address; a = a->ai_next) {
        if (a->ai_family == AF_INET)
            address = reinterpret_cast<const SOCKADDR_IN*>(a->ai_addr)->sin_addr.S_un.S_addr;
    }
    // The address was copied by value above, so the list can go before the return.
    freeaddrinfo(found);
    return address;
}

TcpSocket::~TcpSocket()
{
    // The default handle of -1 converts to INVALID_SOCKET, so a socket that was never opened is
    // not closed.
    if (static_cast<SOCKET>(handle_) != INVALID_SOCKET)
        closesocket(static_cast<SOCKET>(handle_));
}

bool TcpSocket::Open()
{
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Stored before the checks, so the destructor also closes a socket that could not be made
    // non-blocking.
    handle_ = static_cast<std::intptr_t>(s);
    if (s == INVALID_SOCKET)
        return false;
    u_long nonBlocking = 1;
    return ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

bool TcpSocket::StartConnect(std::uint32_t address, std::uint16_t port)
{
    SOCKADDR_IN peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.S_un.S_addr = address;
    // Winsock reports a connect still under way as WSAEWOULDBLOCK, where POSIX says EINPROGRESS.
    return connect(static_cast<SOCKET>(handle_), reinterpret_cast<const SOCKADDR*>(&peer), sizeof peer) == 0
           || WSAGetLastError() == WSAEWOULDBLOCK;
}

bool TcpSocket::Connected() const
{
    int error = 0;
    int size = sizeof error;
    return getsockopt(static_cast<SOCKET>(handle_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0
           && error == 0;
}

long TcpSocket::Send(const char* data, std::size_t size)
{
    const int sent = send(static_cast<SOCKET>(handle_), data, static_cast<int>(size), 0);
    if (sent == SOCKET_ERROR)
        return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
    return sent;
}

long TcpSocket::Receive(char* buffer, std::size_t size)
{
    const int got = recv(static_cast<SOCKET>(handle_), buffer, static_cast<int>(size), 0);
    if (got == SOCKET_ERROR)
        return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
    return got;
}

bool TcpSocket::WaitReady(bool forWriting, int timeoutMs) const
{
    // A failed connect is reported in the exception set, not as writable.
    const SOCKET s = static_cast<SOCKET>(handle_);
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    // Splits milliseconds into seconds and microseconds: 1250 becomes 1 s and 250000 µs.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // Winsock ignores the first argument. A socket in either set makes the count positive, so a
    // failed connect ends the wait too.
    const int rc = select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr, &failed, &limit);
    return rc > 0;
}

int TcpSocket::TlsHandle() const
{
    return static_cast<int>(handle_);
}

bool LoadTrustedAuthorities(SSL_CTX* context)
{
    // SSL_CERT_FILE and SSL_CERT_DIR still count when they are set.
    SSL_CTX_set_default_verify_paths(context);

    // The authorities the user's Windows trusts: OpenSSL does not read the certificate store by itself.
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr)
        return false;
    X509_STORE* trusted = SSL_CTX_get_cert_store(context);
    PCCERT_CONTEXT cert = nullptr;
    // Each call frees the certificate passed in and returns the next, so the loop needs no release
    // of its own and must not keep cert past its turn.
    while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
        // d2i_X509 moves the pointer it is given, so it gets a copy and pbCertEncoded stays as it
        // was.
        const unsigned char* der = cert->pbCertEncoded;
        X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
        // A certificate OpenSSL cannot parse is skipped, and the rest still count.
        if (x509 != nullptr) {
            X509_STORE_add_cert(trusted, x509);  // a duplicate is refused harmlessly
            // The store holds its own reference, so this releases only the one from d2i_X509.
            X509_free(x509);
        }
    }
    CertCloseStore(store, 0);
    return true;
}

}  // namespace quorvel::net
