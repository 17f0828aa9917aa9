#pragma once

// The state of one ODBC connection, shared by the connection object and the statement objects
// created on it (they keep it alive, so their handles are never freed after the connection's).

#include "sqlserver/db/DbConnection.h"
#include "sqlserver/db/ServerBrowser.h"
#include "sqlserver/odbc/OdbcHandles.h"
#include "sqlserver/odbc/OdbcLogin.h"
#include "sqlserver/odbc/OdbcWorker.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace kestrum {
class DatabaseError;
}

namespace kestrum::odbc {

// The error of a call made while an asynchronous statement runs on the connection.
DatabaseError BusyError();
// The error of a wait whose statement was taken away by a close or a new login of the connection.
DatabaseError InterruptedError();

// A statement object of the connection: let go of its statement when the connection closes.
class StatementOwner {
public:
    virtual void ReleaseStatement() noexcept = 0;

protected:
    ~StatementOwner() = default;
};

class ConnectionCore {
public:
    ConnectionCore();
    ~ConnectionCore();

    ConnectionCore(const ConnectionCore&) = delete;
    ConnectionCore& operator=(const ConnectionCore&) = delete;

    QString OleDbString;
    QString Provider = QStringLiteral("SQLOLEDB.1");
    QString DriverName;
    QString OdbcOverride;
    int LoginTimeout = 15;
    int CommandTimeout = 30;
    // Where a named instance is asked for when it is looked up here (LooksUpInstancesItself).
    quint16 BrowserPort = SqlBrowserPort;
    // How long a cancelled statement may take to end before its connection is given up.
    std::chrono::milliseconds CancelGrace{5000};
    InfoMessageHandler OnInfoMessage;

    // A failed login raises the driver's error under ConnectFailedLine (ServerName()).
    void Open();
    // The server as the settings name it (the OLE DB string's data source); empty for an ODBC
    // string given as it stands.
    QString ServerName() const;
    // A login with the settings now: the ODBC string, the time-out, the default database, the
    // browser's port when the instance is looked up here.
    std::unique_ptr<Login> PrepareLogin() const;
    // Closes and takes over the handles of a login that succeeded.
    void Adopt(Login& Opened);
    void Close() noexcept;
    bool Connected() const { return Dbc_.Connected(); }
    // Opens the connection when it is closed and raises while an asynchronous statement runs.
    void Prepare();

    SQLHDBC Dbc() const { return Dbc_.Get(); }
    // Whether results can be read through bound columns (asked of the driver once per connection).
    bool RereadsBoundColumns();
    StmtHandle NewStatement(int TimeoutSeconds);
    InfoSink Sink() const;

    void SetDefaultDatabase(const QString& Name);
    QString DefaultDatabase() const;

    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return InTransaction_; }

    void Register(StatementOwner* Owner);
    void Unregister(StatementOwner* Owner);

    // Runs Work on a worker thread with a statement of its own; Owner later polls it.
    void StartAsync(const void* Owner, int TimeoutSeconds,
                    std::function<qint64(SQLHSTMT, const InfoSink&)> Work);
    // True while Owner's asynchronous statement runs; raises its error once when it ended with
    // one. Rows receives its count of affected rows when it has ended. A statement that was taken
    // from its owner before the owner saw its end (the connection closed or opened anew meanwhile)
    // raises InterruptedError() once: its end is not known, so it never counts as done.
    bool PollAsync(const void* Owner, qint64* Rows = nullptr);
    // True while any asynchronous statement of the connection runs.
    bool Busy() const { return Async_ && !Async_->Run->Finished(); }
    // Owner goes away: its asynchronous statement is cancelled and waited for.
    void Abandon(const void* Owner) noexcept;

private:
    struct AsyncStatement {
        const void* Owner = nullptr;
        StmtHandle Stmt;
        qint64 Rows = -1;
        std::unique_ptr<Worker> Run;  // last: the thread is joined before the statement is freed
    };

    // Cancels the asynchronous statement and waits for its end, or gives the connection up.
    void StopAsync() noexcept;
    // The asynchronous statement goes without its owner having seen its end.
    void DropAsyncUnseen() noexcept;
    // Sets the connection and its stuck statement aside until the statement has ended; the next
    // statement opens a new connection.
    void GiveUpConnection() noexcept;
    // Frees the connections given up whose statement has ended.
    void ReapGivenUp() noexcept;
    void EndTransaction(SQLSMALLINT Completion);
    void PassMessages(const Login& From) const;
    void ApplyCatalog(const QString& Name);

    // Shared with connections given up while their statement still ran: freed after the last.
    std::shared_ptr<EnvHandle> Env_;
    DbcHandle Dbc_;
    QString DefaultDatabase_;
    bool InTransaction_ = false;
    std::optional<bool> RereadsBoundColumns_;
    std::vector<StatementOwner*> Owners_;
    std::unique_ptr<AsyncStatement> Async_;
    // A connection given up while its statement still ran, freed after the statement's end.
    struct GivenUpConnection {
        std::shared_ptr<EnvHandle> Env;
        DbcHandle Dbc;
        std::unique_ptr<AsyncStatement> Async;
    };
    std::vector<std::unique_ptr<GivenUpConnection>> GivenUp_;
    // The owner whose statement was dropped before it saw the end; told at its next poll.
    const void* Interrupted_ = nullptr;
};

}  // namespace kestrum::odbc
