#pragma once

// A connection that runs nothing: it records every call as one line of Log and answers from a
// script (query results, errors, return values), for tests of the code that uses a connection.

#include "sqlserver/db/DatabaseError.h"
#include "sqlserver/db/DbConnection.h"

#include <QList>
#include <QMap>

#include <optional>
#include <vector>

namespace kestrum::testing {

// The result a query gets: column names and rows of field texts.
struct Table {
    QStringList Columns;
    QList<QStringList> Rows;
};

class RecordingConnection : public DbConnection {
public:
    // Lines such as "Open", "DefaultDatabase=master", "Execute(NoRecords): <text>",
    // "Query(3600).Open: <text>", "Proc sp_detach_db;1: @dbname=<value>", "Proc sp_detach_db;1: ExecProc".
    QStringList Log;
    // Polls of IsExecuting() so far.
    int Polls = 0;
    // How many polls an asynchronous statement runs for.
    int AsyncPolls = 3;
    // Statement objects alive now.
    int LiveStatements = 0;
    // When set, Open() raises it (after its log line) and the connection stays closed.
    std::optional<DatabaseError> OpenError;

    // A query opened with exactly this text gets Result.
    void AnswerQuery(const QString& Sql, const Table& Result) { Answers_.insert(Sql, Result); }
    // The next opening of exactly this text gets Result, before the lasting answer (queued in order).
    void AnswerQueryOnce(const QString& Sql, const Table& Result) { OnceAnswers_[Sql].push_back(Result); }
    // A statement, query or procedure whose text (or name) contains Fragment raises Error; an
    // asynchronous one raises it when polled at its end.
    void FailOn(const QString& Fragment, const DatabaseError& Error) { Failures_.push_back({Fragment, Error}); }
    void SetReturnValue(const QString& Procedure, int Value) { ReturnValues_.insert(Procedure, Value); }
    // The parameters a refresh gives; without one, every name is accepted.
    void SetParameterNames(const QString& Procedure, const QStringList& Names) { Parameters_.insert(Procedure, Names); }

    void SetConnectionString(const QString& ConnectionString) override { ConnectionString_ = ConnectionString; }
    QString ConnectionString() const override { return ConnectionString_; }
    void SetProvider(const QString& Provider) override { Provider_ = Provider; }
    QString Provider() const override { return Provider_; }

    void Open() override;
    void Close() override;
    bool Connected() const override { return Connected_; }
    // Without a log line, for the set-up of a test.
    void SetConnected(bool Connected) { Connected_ = Connected; }

    void SetDefaultDatabase(const QString& Name) override;
    QString DefaultDatabase() override { return DefaultDatabase_; }
    void SetCommandTimeout(int Seconds) override;
    int CommandTimeout() const override { return CommandTimeout_; }
    // Kept without a log line: nothing here waits for a server.
    void SetLoginTimeout(int Seconds) override { LoginTimeout_ = Seconds; }
    int LoginTimeout() const override { return LoginTimeout_; }

    void Execute(const QString& CommandText, ExecuteOption Option = ExecuteOption::None) override;
    bool IsExecuting() override;
    void Cancel() override;

    void BeginTrans() override;
    void CommitTrans() override;
    void RollbackTrans() override;
    bool InTransaction() const override { return InTransaction_; }

    std::unique_ptr<DbQuery> CreateQuery() override;
    std::unique_ptr<DbStoredProc> CreateStoredProc() override;

    void SetOnInfoMessage(InfoMessageHandler Handler) override { OnInfoMessage_ = std::move(Handler); }

    // Used by the recording statement objects.
    void Record(const QString& Line) { Log << Line; }
    void OpenWhenClosed();
    void RaiseIfScripted(const QString& Text) const;
    std::optional<Table> Answer(const QString& Sql) const;
    int ReturnValue(const QString& Procedure) const { return ReturnValues_.value(Procedure, 0); }
    std::optional<QStringList> ParameterNames(const QString& Procedure) const;

private:
    struct Failure {
        QString Fragment;
        DatabaseError Error;
    };

    QString ConnectionString_;
    QString Provider_ = QStringLiteral("SQLOLEDB.1");
    QString DefaultDatabase_;
    int CommandTimeout_ = 30;
    int LoginTimeout_ = 15;
    bool Connected_ = false;
    bool InTransaction_ = false;
    int AsyncLeft_ = 0;
    std::optional<DatabaseError> AsyncError_;
    InfoMessageHandler OnInfoMessage_;
    QMap<QString, Table> Answers_;
    mutable QMap<QString, QList<Table>> OnceAnswers_;
    std::vector<Failure> Failures_;
    QMap<QString, int> ReturnValues_;
    QMap<QString, QStringList> Parameters_;
};

}  // namespace kestrum::testing
