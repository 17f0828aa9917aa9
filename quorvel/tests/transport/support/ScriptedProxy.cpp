/*
 * Runs a small proxy on its own thread that serves one connection at a time: it reads the request
 * head, then ends the exchange as the chosen Ending says. The constructor listens before it starts
 * the thread, so the port is known as soon as the object exists. The test's thread and the proxy's
 * share the request list, the tunnel target and the stop flag under one mutex.
 */
#include "tests/transport/support/ScriptedProxy.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <stdexcept>

namespace quorvel::testing {

namespace {

// Collects bytes up to the blank line that ends an HTTP head. After five silent seconds, a close
// or a failure it returns what has come so far, possibly nothing, and Run still answers and
// records that.
std::string ReadRequest(Socket& client)
{
    std::string request;
    std::array<char, 4096> buffer{};
    while (request.find("\r\n\r\n") == std::string::npos) {
        if (!client.WaitReadable(5000))
            break;
        const long got = client.Receive(buffer.data(), buffer.size());
        if (got <= 0)
            break;
        request.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return request;
}

// Sends the reply one line at a time, so that each line leaves in a segment of its own.
void SendInPieces(Socket& client, const std::string& reply)
{
    // With Nagle's algorithm on, a small piece could be held back and joined with the next one.
    client.SetNoDelay();
    for (std::size_t at = 0; at < reply.size();) {
        const std::size_t lineEnd = reply.find("\r\n", at);
        // The + 2 keeps the line break with its line: "A\r\n\r\n" leaves as "A\r\n" and "\r\n".
        // Text after the last break goes as a final piece.
        const std::size_t end = lineEnd == std::string::npos ? reply.size() : lineEnd + 2;
        client.SendAll(std::string_view(reply).substr(at, end - at));
        at = end;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Carries bytes both ways until one side closes or nothing moves for ten seconds.
void Relay(Socket& client, Socket& server)
{
    std::array<char, 16384> buffer{};
    Socket* const sides[2] = {&client, &server};
    for (;;) {
        const int side = Socket::FirstReadable(client, server, 10000);
        if (side < 0)
            return;
        const long got = sides[side]->Receive(buffer.data(), buffer.size());
        if (got <= 0)
            return;
        sides[1 - side]->SendAll(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
}

}  // namespace

void ScriptedProxy::SetTunnelTarget(const std::string& address, std::uint16_t port)
{
    const std::lock_guard lock(mutex_);
    targetAddress_ = address;
    targetPort_ = port;
}

ScriptedProxy::ScriptedProxy(Ending ending, std::string reply)
    : ending_(ending)
    , reply_(std::move(reply))
{
    if (listener_.Listen("127.0.0.1", 0) != 0)
        throw std::runtime_error("scripted proxy: cannot listen");
    thread_ = std::thread(&ScriptedProxy::Run, this);
}

ScriptedProxy::~ScriptedProxy()
{
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // Run sees the flag only between connections, so this can wait for the current one to finish,
    // including an open tunnel.
    thread_.join();
}

std::vector<std::string> ScriptedProxy::WaitForRequests(std::size_t count)
{
    std::unique_lock lock(mutex_);
    // A timeout is not reported: the list is returned as it stands, so the caller has to check its
    // size.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= count; });
    return requests_;
}

void ScriptedProxy::Run()
{
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (stop_)
                return;
        }
        // The short wait brings the loop back to the stop flag every 50 ms while no client comes.
        Socket client = listener_.Accept(50);
        if (!client.Valid())
            continue;
        std::string request = ReadRequest(client);
        switch (ending_) {
        case Ending::ReplyAndClose:
            client.SendAll(reply_);
            client.Close();
            break;
        case Ending::CloseSilently:
            client.Close();
            break;
        case Ending::Reset:
            client.ResetAndClose();
            break;
        case Ending::EchoRequest:
            client.SendAll(reply_ + request);
            client.Close();
            break;
        case Ending::PiecesThenTunnel: {
            std::string address;
            std::uint16_t port = 0;
            {
                // Copied out so that the mutex is not held while connecting and relaying.
                const std::lock_guard lock(mutex_);
                address = targetAddress_;
                port = targetPort_;
            }
            Socket server = Socket::Open();
            const bool connected = server.Valid() && server.Connect(address, port);
            // The reply goes out even if the target could not be reached; the client then sees the
            // connection close after it.
            SendInPieces(client, reply_);
            if (connected)
                Relay(client, server);
            server.Close();
            client.Close();
            break;
        }
        }
        // Recorded only after the connection has ended, so WaitForRequests does not see a tunnel's
        // request while the tunnel is open.
        const std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        changed_.notify_all();
    }
}

}  // namespace quorvel::testing
