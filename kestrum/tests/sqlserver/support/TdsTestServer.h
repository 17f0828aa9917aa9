#pragma once

// A server speaking SQL Server's wire protocol on a free loopback port, for the real ODBC driver to
// connect to. It is no database: every request is recorded and answered from the test's script
// (the first rule whose text the request's statement contains), or with a bare DONE. What it does
// of its own is what the protocol needs: pre-login without encryption, the login answer,
// "use <name>" with its change of database, transaction requests and attention.

#include "tests/sqlserver/support/TdsText.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrum::testing {

class TdsTestServer {
public:
    TdsTestServer();
    // Closes every connection and waits for their threads.
    ~TdsTestServer();

    TdsTestServer(const TdsTestServer&) = delete;
    TdsTestServer& operator=(const TdsTestServer&) = delete;

    quint16 Port() const { return Port_; }
    // "127.0.0.1,<port>", the OLE DB data source of the server.
    QString DataSource() const;

    // Answers requests whose statement contains Text (without regard to case) with Reply; a rule
    // added later is tried first. Times < 0: for every such request, otherwise that many times.
    void Answer(const QString& Text, const TdsReply& Reply, int Times = -1);
    // Refuses every login with this error (number 18456, class 14).
    void RefuseLogins(const QString& Message);
    // A server that answers late: new connections get no answer to their pre-login until
    // ReleaseLogins() (or the server's end); a client that gives up meanwhile is let go.
    void HoldLogins();
    void ReleaseLogins();
    // Waits up to Seconds until at least Count connections wait for their pre-login answer.
    bool WaitForHeldLogins(int Count, int Seconds = 10) const;
    int HeldLogins() const;

    // A SQL Server Browser for this server on a UDP loopback port of its own (returned): asked for
    // Instance (without regard to case) it answers with this server's TCP port, asked for another
    // instance it says nothing, as SQL Server's does. Not Answers: it never answers (a host that drops
    // the questions). Once per server.
    quint16 StartBrowser(const QString& Instance, bool Answers = true);
    // Waits up to Seconds until the browser has received at least Count questions.
    bool WaitForBrowserQuestions(int Count, int Seconds = 10) const;
    int BrowserQuestions() const;

    std::vector<TdsRequest> Requests() const;
    std::vector<TdsLoginRecord> Logins() const;
    // The statements received, in order (batches and sp_executesql texts; procedure names).
    QStringList Statements() const;
    // Waits up to Seconds until a request whose statement contains Text has arrived.
    bool WaitForRequest(const QString& Text, int Seconds = 10) const;
    // Waits until every connection has been closed by its client.
    bool WaitForDisconnect(int Seconds = 10) const;
    int OpenConnections() const;

private:
    struct Rule {
        QString Text;
        TdsReply Reply;
        int Times;
    };

    void AcceptLoop();
    void BrowserLoop();
    void Serve(int Socket);
    TdsReply ReplyFor(const TdsRequest& Request);
    void Record(const TdsRequest& Request);
    // While logins are held: true once released, false when the client has gone or the server stops.
    bool WaitWhileHeld(int Socket);

    int Listener_ = -1;
    quint16 Port_ = 0;
    std::atomic<bool> Stopping_{false};
    mutable std::mutex Lock_;
    mutable std::condition_variable Changed_;
    std::vector<Rule> Rules_;
    QString LoginRefusal_;
    bool HoldLogins_ = false;
    int Held_ = 0;
    std::vector<TdsRequest> Requests_;
    std::vector<TdsLoginRecord> Logins_;
    std::vector<int> Sockets_;
    int Open_ = 0;
    std::vector<std::thread> Threads_;
    std::thread Acceptor_;
    int Browser_ = -1;
    QString BrowserInstance_;
    bool BrowserAnswers_ = true;
    int BrowserQuestions_ = 0;
    std::thread BrowserThread_;
};

// A loopback UDP port that nothing listens on (a browser that is not running): a datagram sent
// there is refused at once.
quint16 UnusedUdpPort();

}  // namespace kestrum::testing
