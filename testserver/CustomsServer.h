#pragma once

#include "CustomsReplies.h"
#include "ServerSocket.h"

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace customs_test {

// How the server misbehaves on purpose for one operation.
enum class Fault {
    None,
    SoapFault500,     // HTTP 500 with a SOAP fault
    NotXml,           // HTTP 500 with an HTML error page
    GeneralError,     // check only: code "GeneralError" with the configured errors
    Slow,             // the normal answer after the configured delay
    CutMidResponse,   // half of the normal answer, then the connection is reset
    Chunked,          // the answer chunked, the chunks apart in time, the connection kept open afterwards
    CutChunked,       // the answer chunked, closed cleanly after half of its chunks (no last chunk)
    KeepAlive,        // the answer with its Content-Length, the connection kept open until the client closes it
    Gzip,             // the answer compressed with gzip, although the request accepts no compression
    TagNumber,        // send, store: the number issued (and registered) with invisible tag characters after it
    HomoglyphNumber,  // send, store: the number issued with Cyrillic "О" for the zeros of its last part
};
std::optional<Fault> FaultFromName(const std::string& name);

// An answer given instead of the normal one.
struct Answer {
    int status = 200;
    std::string contentType = "text/xml; charset=utf-8";
    std::string body;
};

struct ReceivedRequest {
    std::optional<Operation> operation;  // none for a path the server does not know
    std::string path;
    std::string contentType;
    std::string body;
};

// An HTTPS server that answers Quorvel's four requests: it keeps every document it receives and the
// numbers it issues in memory, and reports their status. Each connection is served on a thread of its own.
class CustomsServer {
public:
    CustomsServer();
    ~CustomsServer();
    CustomsServer(const CustomsServer&) = delete;
    CustomsServer& operator=(const CustomsServer&) = delete;

    // Binds address:port: 0 or the errno of the failure.
    int Listen(const std::string& address, std::uint16_t port);
    // The certificate chain and key as PEM files, presented from then on. Throws std::runtime_error when they
    // cannot be used.
    void UseCertificate(const std::string& certFile, const std::string& keyFile);
    // Serves on threads of its own until Stop.
    std::uint16_t Port() const { return socket_.Port(); }
    void Start();
    void Stop();

    void SetFault(Operation operation, Fault fault);
    void SetAnswer(Operation operation, Answer answer);
    void SetSlowDelay(std::chrono::milliseconds delay);
    // The largest request body taken; a larger one is answered 413 and not kept.
    void SetBodyLimit(std::size_t bytes);
    // Connection threads not yet joined (finished ones are joined as new connections come).
    std::size_t ConnectionThreads() const;
    // Waits until every connection has been served to its end, or Timeout has passed; true when
    // none is left. A request whose client went away is still recorded (or not) by then.
    bool WaitUntilIdle(std::chrono::milliseconds timeout) const;
    // Back to normal answers for every operation.
    void ClearFaults();

    std::vector<ReceivedRequest> Requests() const;
    // The document stored under a registration or record number.
    std::optional<std::string> Document(const std::string& number) const;
    // Called with a line for every request served (the program prints them).
    std::function<void(const std::string&)> OnLog;

private:
    struct Record {
        std::string document;
        bool stored = false;  // kept by the store operation, not registered
        std::string date;
    };

    void AcceptLoop();
    void Serve(int fd);
    // The answer to a request the server handles; of the faults only GeneralError changes it.
    Answer NormalAnswer(Operation operation, Fault fault, const std::string& body);
    bool WaitOrStop(std::chrono::milliseconds delay);
    // Keeps an answered connection open until the client closes it, the server stops or half a minute passes.
    void HoldUntilClientCloses(SSL* connection, int fd);

    std::shared_ptr<SSL_CTX> context_;
    ServerSocket socket_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::thread acceptor_;
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    // Joins the threads of the connections that have ended. Called by the accepting thread only.
    void JoinFinished();
    std::vector<Connection> connections_;
    std::size_t bodyLimit_ = kDefaultBodyLimit;

public:
    // A request header may be this long; a longer one is answered 431.
    static constexpr std::size_t kHeaderLimit = 64 * 1024;
    static constexpr std::size_t kDefaultBodyLimit = 256 * 1024 * 1024;

private:
    std::map<Operation, Fault> faults_;
    std::map<Operation, Answer> answers_;
    std::chrono::milliseconds slowDelay_{3000};
    std::vector<CheckError> checkErrors_;
    std::vector<ReceivedRequest> requests_;
    std::map<std::string, Record> records_;
    std::uint32_t nextSerial_ = 1;
    std::uint32_t nextRecId_ = 1001;
};

}  // namespace customs_test
