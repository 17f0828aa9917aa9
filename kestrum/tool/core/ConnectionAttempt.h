#pragma once

// One connection attempt waiting for the server on a thread of its own, so that the window's
// thread never waits for the network. The thread holds only the opening it runs: an attempt that
// is let go before it ends is abandoned, and its thread frees what it opened when it ends.

#include "sqlserver/db/DbConnection.h"

#include <QString>

#include <memory>

namespace kestrum::tool {

class ConnectionAttempt {
public:
    // Starts Opening->Run() at once. ConnectString and Provider are what the attempt connects with.
    ConnectionAttempt(std::unique_ptr<DbOpening> Opening, QString ConnectString, QString Provider);
    // Abandons the attempt when it still runs; never waits.
    ~ConnectionAttempt();

    ConnectionAttempt(const ConnectionAttempt&) = delete;
    ConnectionAttempt& operator=(const ConnectionAttempt&) = delete;

    const QString& ConnectString() const { return _ConnectString; }
    const QString& Provider() const { return Provider_; }

    bool Finished() const;
    // Once finished: the opening that succeeded, or the error it raised (rethrown).
    std::unique_ptr<DbOpening> Take();

    // Attempts whose threads still run, abandoned ones included.
    static int Running();
    // Waits up to Milliseconds until none runs, then joins the threads that have ended (so none of
    // them is still ending when the process ends); true when none runs.
    static bool WaitForAll(int Milliseconds);

private:
    struct Shared;

    std::shared_ptr<Shared> Shared_;
    QString _ConnectString;
    QString Provider_;
};

}  // namespace kestrum::tool
