#pragma once

#include "tests/transport/support/Loopback.h"
#include "tests/transport/support/TestPki.h"

#include <openssl/ssl.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

// What the server does with each connection after the handshake.
struct ServerScript {
    std::string reply;        // sent whole, in one TLS write, after the request was read
    bool readRequest = true;  // false: drop the connection right after the handshake, reading nothing
    bool closeNotify = true;  // false: close the socket without TLS close_notify
    bool keepBody = true;     // false: count the body bytes only (large uploads)
    // A peer that goes silent for stallMs, moving nothing: after the handshake (then it hangs up), or after
    // reading the request (then it replies).
    enum class Stall {
        None,
        AfterHandshake,
        BeforeReply
    };
    Stall stall = Stall::None;
    int stallMs = 0;
    // After the reply: sends this again and again until the client hangs up (an endless header or body),
    // pausing trickleMs between the pieces.
    std::string endless = {};
    int trickleMs = 0;
    // After the reply: these pieces, each in a TLS write of its own, pieceMs apart (a reply the client must
    // gather across records).
    std::vector<std::string> pieces = {};
    int pieceMs = 0;
    // After everything: the connection stays open until the client hangs up (a server that keeps it alive).
    bool holdOpen = false;
};

// What one connection brought.
struct Exchange {
    bool handshakeDone = false;
    std::string serverName;  // SNI sent by the client, empty when none
    std::string request;     // header and body as received (body left out when not kept)
    std::size_t bodyBytes = 0;
    std::vector<int> recordSizes;  // size of each TLS record read, header first
    std::size_t endlessBytes = 0;  // how much of the endless part went out before the client hung up
    bool clientHungUp = false;     // holdOpen: the client closed the connection while the server held it
};

// A TLS server on a listening loopback socket, answering every connection by its script, each on a thread of
// its own. Exchanges are listed in the order the connections ended.
class TlsTestServer {
public:
    TlsTestServer(Listener& listener, const Identity& identity, ServerScript script);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    // Waits up to ten seconds until count connections have ended; returns what they brought.
    std::vector<Exchange> WaitForExchanges(std::size_t count);

    // A reply with a status line, a Content-Length and the body.
    static std::string HttpReply(int status, const std::string& body);

private:
    void Run();
    Exchange Serve(Socket& connection);

    Listener& listener_;
    std::shared_ptr<SSL_CTX> context_;
    ServerScript script_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Exchange> exchanges_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace quorvel::testing
