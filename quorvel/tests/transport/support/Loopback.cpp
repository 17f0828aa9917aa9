/*
 * Gives the transport tests listening sockets on loopback addresses and a probe for how a peer's
 * reset shows up. The port 443 helpers retry only on EADDRINUSE: one moves on to the next address,
 * the other waits for the same one. Other results go straight back to the caller.
 */
#include "tests/transport/support/Loopback.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

namespace quorvel::testing {

int Listener::Listen(const std::string& address, std::uint16_t port)
{
    socket_ = Socket::Open();
    if (!socket_.Valid())
        return LastSocketError();
    if (const int error = socket_.Listen(address, port, 16); error != 0) {
        socket_.Close();
        return error;
    }
    address_ = address;
    // Read back from the socket, because with port 0 the system chooses the number at bind.
    port_ = socket_.LocalPort();
    return 0;
}

Socket Listener::Accept(int timeoutMs) const
{
    return socket_.Accept(timeoutMs);
}

int ListenOnOwn443(Listener& listener, const std::string& seed)
{
    return OnOwn443(seed, [&listener](const std::string& address) { return listener.Listen(address, 443); });
}

int OnOwn443(const std::string& seed, const std::function<int(const std::string& address)>& listen)
{
    const std::size_t first = std::hash<std::string>{}(seed) % 250;
    int error = 0;
    for (std::size_t i = 0; i < 250; ++i) {
        // The modulo wraps round, so N stays within 1 to 250 and no address is tried twice: first
        // = 248 gives 249, 250, then 1.
        const std::string address = "127.0.43." + std::to_string(1 + (first + i) % 250);
        error = listen(address);
        if (error != EADDRINUSE)
            return error;
    }
    return error;
}

int ListenOnLocalhost443(Listener& listener)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        const int error = listener.Listen("127.0.0.1", 443);
        if (error != EADDRINUSE || std::chrono::steady_clock::now() > until)
            return error;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool ReceiveReportsReset()
{
    Listener listener;
    Socket client = Socket::Open();
    if (listener.Listen("127.0.0.1", 0) != 0 || !client.Valid() || !client.Connect("127.0.0.1", listener.Port()))
        return true;  // untried: the usual answer
    // One thread can play both ends, since the connection completes in the listener's backlog
    // before it is accepted.
    listener.Accept(5000).ResetAndClose();
    char byte = 0;
    return client.WaitReadable(5000) && client.Receive(&byte, 1) < 0;
}

}  // namespace quorvel::testing
