#include "sqlserver/odbc/ConnectionCore.h"

#include "sqlserver/db/DatabaseError.h"
#include "sqlserver/db/OdbcConnectionString.h"
#include "sqlserver/odbc/OdbcStatement.h"
#include "sqlserver/odbc/platform/OdbcPlatform.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kestrum::odbc {

DatabaseError BusyError()
{
    return DatabaseError(QStringLiteral("Соединение занято: выполняется другая команда."));
}

namespace {

DatabaseError NoTransactionError()
{
    return DatabaseError(QStringLiteral("Нет активной транзакции."));
}

}  // namespace

ConnectionCore::ConnectionCore()
    : DriverName(PlatformDefaultDriverName())
{
}

ConnectionCore::~ConnectionCore()
{
    Close();
}

InfoSink ConnectionCore::Sink() const
{
    return [this](const QString& Message) {
        if (OnInfoMessage)
            OnInfoMessage(Message);
    };
}

std::unique_ptr<Login> ConnectionCore::PrepareLogin() const
{
    const QString connectionString = !OdbcOverride.isEmpty()
        ? OdbcOverride
        : OdbcConnectionStringFromOleDb(OleDbString, Provider, DriverName, DriverKnowsLocalDot(DriverName));
    return std::make_unique<Login>(connectionString, LoginTimeout, _DefaultDatabase);
}

void ConnectionCore::Adopt(Login& Opened)
{
    Close();
    _Env = std::make_shared<EnvHandle>(Opened.TakeEnv());
    _Dbc = Opened.TakeDbc();
    _InTransaction = false;
    // A database chosen while the login waited elsewhere did not reach it: the link is in the
    // login's database, and the connection says so.
    if (!Opened.Catalog().isEmpty())
        _DefaultDatabase = Opened.Catalog();
    PassMessages(Opened);
}

void ConnectionCore::PassMessages(const Login& From) const
{
    if (!OnInfoMessage)
        return;
    for (const QString& message : From.Messages())
        OnInfoMessage(message);
}

void ConnectionCore::Open()
{
    if (Connected())
        return;
    const std::unique_ptr<Login> login = PrepareLogin();
    try {
        login->Run();
    } catch (...) {
        PassMessages(*login);
        throw;
    }
    Adopt(*login);
}

void ConnectionCore::StopAsync() noexcept
{
    // A cancel that reaches the driver while it is still sending the statement can be lost, so it
    // is asked again until the statement has ended; then the worker is joined.
    //
    // FreeTDS has a second window: a cancel that this thread sends itself, while the worker is between
    // two reads of the network, leaves the worker waiting for the server's answer with nobody reading
    // it, until the statement's own time-out (30 s, or an hour for a backup). The server has stopped
    // the statement by then; only this connection is stuck. After a grace period it is given up.
    const auto deadline = std::chrono::steady_clock::now() + CancelGrace;
    for (int waited = 0; !_Async->Run->Finished(); waited += 10) {
        if (std::chrono::steady_clock::now() >= deadline) {
            GiveUpConnection();
            return;
        }
        if (waited % 200 == 0)
            SQLCancel(_Async->Stmt.Get());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    _Async.reset();
}

void ConnectionCore::GiveUpConnection() noexcept
{
    // Statements of other owners belong to the old connection and go first, as on closing.
    const std::vector<StatementOwner*> owners = _Owners;
    for (StatementOwner* owner : owners)
        owner->ReleaseStatement();

    // Freed in reverse order: the worker is joined and its statement freed, then the connection,
    // then (if nothing else holds it) the environment.
    struct Stuck {
        std::shared_ptr<EnvHandle> Env;
        DbcHandle Dbc;
        std::unique_ptr<AsyncStatement> Async;
    };
    auto stuck = std::make_unique<Stuck>(Stuck{_Env, std::move(_Dbc), std::move(_Async)});
    try {
        std::thread([stuck = std::move(stuck)]() mutable { stuck.reset(); }).detach();
    } catch (...) {
        // No thread to be had: wait here rather than free what the worker still uses.
        stuck.reset();
    }
    _InTransaction = false;  // the server rolls back a transaction of the old connection
    _RereadsBoundColumns.reset();
}

void ConnectionCore::Close() noexcept
{
    if (_Async)
        StopAsync();
    const std::vector<StatementOwner*> owners = _Owners;
    for (StatementOwner* owner : owners)
        owner->ReleaseStatement();
    if (_InTransaction && Connected()) {
        SQLEndTran(SQL_HANDLE_DBC, Dbc(), SQL_ROLLBACK);
        SQLSetConnectAttrW(Dbc(), SQL_ATTR_AUTOCOMMIT, IntegerAttr(SQL_AUTOCOMMIT_ON), 0);
    }
    _InTransaction = false;
    _Dbc = DbcHandle();
    _RereadsBoundColumns.reset();
}

void ConnectionCore::Prepare()
{
    if (_Async) {
        if (!_Async->Run->Finished())
            throw BusyError();
        // Ended, and nobody asked how: it is over all the same.
        _Async.reset();
    }
    if (!Connected())
        Open();
}

bool ConnectionCore::RereadsBoundColumns()
{
    if (!_RereadsBoundColumns)
        _RereadsBoundColumns = DriverRereadsBoundColumns(Dbc());
    return *_RereadsBoundColumns;
}

StmtHandle ConnectionCore::NewStatement(int TimeoutSeconds)
{
    StmtHandle stmt(Dbc());
    SetQueryTimeout(stmt.Get(), TimeoutSeconds);
    return stmt;
}

void ConnectionCore::ApplyCatalog(const QString& Name)
{
    Check(SQLSetConnectAttrW(Dbc(), SQL_ATTR_CURRENT_CATALOG, WideArg(Name), SQL_NTS), SQL_HANDLE_DBC, Dbc(),
          QStringLiteral("SQL_ATTR_CURRENT_CATALOG"), Sink());
}

void ConnectionCore::SetDefaultDatabase(const QString& Name)
{
    if (Connected()) {
        if (Busy())
            throw BusyError();
        ApplyCatalog(Name);
    }
    _DefaultDatabase = Name;
}

QString ConnectionCore::DefaultDatabase() const
{
    if (!Connected() || Busy())
        return _DefaultDatabase;
    std::vector<SQLWCHAR> name(256);
    SQLINTEGER length = 0;
    const SQLRETURN rc = SQLGetConnectAttrW(Dbc(), SQL_ATTR_CURRENT_CATALOG, name.data(),
                                            static_cast<SQLINTEGER>(name.size() * sizeof(SQLWCHAR)), &length);
    if (!Succeeded(rc) || length < 0)
        return _DefaultDatabase;
    const qsizetype chars = std::min<qsizetype>(length / static_cast<SQLINTEGER>(sizeof(SQLWCHAR)),
                                                static_cast<qsizetype>(name.size()) - 1);
    return FromWide(name.data(), chars);
}

void ConnectionCore::BeginTrans()
{
    Prepare();
    if (_InTransaction)
        throw DatabaseError(QStringLiteral("Транзакция уже начата."));
    Check(SQLSetConnectAttrW(Dbc(), SQL_ATTR_AUTOCOMMIT, IntegerAttr(SQL_AUTOCOMMIT_OFF), 0), SQL_HANDLE_DBC, Dbc(),
          QStringLiteral("SQL_ATTR_AUTOCOMMIT"), Sink());
    _InTransaction = true;
}

void ConnectionCore::EndTransaction(SQLSMALLINT Completion)
{
    if (!_InTransaction || !Connected())
        throw NoTransactionError();
    if (Busy())
        throw BusyError();
    if (Completion == SQL_ROLLBACK)
        _InTransaction = false;  // whatever the server answers, the next statement starts afresh
    Check(SQLEndTran(SQL_HANDLE_DBC, Dbc(), Completion), SQL_HANDLE_DBC, Dbc(), QStringLiteral("SQLEndTran"), Sink());
    _InTransaction = false;
    Check(SQLSetConnectAttrW(Dbc(), SQL_ATTR_AUTOCOMMIT, IntegerAttr(SQL_AUTOCOMMIT_ON), 0), SQL_HANDLE_DBC, Dbc(),
          QStringLiteral("SQL_ATTR_AUTOCOMMIT"), Sink());
}

void ConnectionCore::CommitTrans()
{
    EndTransaction(SQL_COMMIT);
}

void ConnectionCore::RollbackTrans()
{
    EndTransaction(SQL_ROLLBACK);
}

void ConnectionCore::Register(StatementOwner* Owner)
{
    _Owners.push_back(Owner);
}

void ConnectionCore::Unregister(StatementOwner* Owner)
{
    _Owners.erase(std::remove(_Owners.begin(), _Owners.end(), Owner), _Owners.end());
}

void ConnectionCore::StartAsync(const void* Owner, int TimeoutSeconds,
                                std::function<qint64(SQLHSTMT, const InfoSink&)> Work)
{
    Prepare();
    auto run = std::make_unique<AsyncStatement>();
    run->Owner = Owner;
    run->Stmt = NewStatement(TimeoutSeconds);
    AsyncStatement* state = run.get();
    run->Run = std::make_unique<Worker>([state, work = std::move(Work)](const InfoSink& Sink) {
        state->Rows = work(state->Stmt.Get(), Sink);
    });
    _Async = std::move(run);
}

void ConnectionCore::Abandon(const void* Owner) noexcept
{
    if (_Async && _Async->Owner == Owner)
        StopAsync();
}

bool ConnectionCore::PollAsync(const void* Owner, qint64* Rows)
{
    if (!_Async || _Async->Owner != Owner)
        return false;
    bool running = false;
    try {
        running = _Async->Run->Poll(Sink());
    } catch (...) {
        _Async.reset();
        throw;
    }
    if (running)
        return true;
    if (Rows != nullptr)
        *Rows = _Async->Rows;
    _Async.reset();
    return false;
}

}  // namespace kestrum::odbc
