#include "sqlserver/odbc/ConnectionCore.h"

#include "sqlserver/db/ConnectionFailure.h"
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

DatabaseError InterruptedError()
{
    return DatabaseError(QStringLiteral("Команда прервана: соединение с сервером было закрыто или открыто заново, "
                                        "пока она выполнялась. Неизвестно, выполнена ли она; проверьте результат."));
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
    // A connection given up still waits for its statement's end, which its cancel did not bring.
    // It is asked again until the driver returns; the statement's own time-out (after which FreeTDS
    // drops the connection) bounds the wait. Nothing is left running behind this object.
    for (const std::unique_ptr<GivenUpConnection>& stuck : GivenUp_) {
        for (int waited = 0; !stuck->Async->Run->Finished(); waited += 10) {
            if (waited % 200 == 0)
                SQLCancel(stuck->Async->Stmt.Get());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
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
    if (!OdbcOverride.isEmpty())
        return std::make_unique<Login>(OdbcOverride, LoginTimeout, DefaultDatabase_);
    const QString connectionString = OdbcConnectionStringFromOleDb(OleDbString, Provider, DriverName, DriverKnowsLocalDot(DriverName));
    return std::make_unique<Login>(connectionString, LoginTimeout, DefaultDatabase_,
                                   LooksUpInstancesItself(DriverName) ? BrowserPort : 0);
}

void ConnectionCore::Adopt(Login& Opened)
{
    Close();
    Env_ = std::make_shared<EnvHandle>(Opened.TakeEnv());
    Dbc_ = Opened.TakeDbc();
    InTransaction_ = false;
    // A database chosen while the login waited elsewhere did not reach it: the link is in the
    // login's database, and the connection says so.
    if (!Opened.Catalog().isEmpty())
        DefaultDatabase_ = Opened.Catalog();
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
        login->Run({});
    } catch (const DatabaseError& error) {
        PassMessages(*login);
        // Opened on the way to a statement: the operation's message says what failed, this line
        // that it was the login, and where.
        const QString server = ServerName();
        if (server.isEmpty())
            throw;
        throw DatabaseError(ConnectFailedLine(server) + QStringLiteral("\r\n") + error.Message(), error.SqlState(),
                            error.NativeError(), error.IsProviderError());
    } catch (...) {
        PassMessages(*login);
        throw;
    }
    Adopt(*login);
}

QString ConnectionCore::ServerName() const
{
    return OdbcOverride.isEmpty() ? ParseOleDbConnectionString(OleDbString).DataSource : QString();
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
    for (int waited = 0; !Async_->Run->Finished(); waited += 10) {
        if (std::chrono::steady_clock::now() >= deadline) {
            GiveUpConnection();
            return;
        }
        if (waited % 200 == 0)
            SQLCancel(Async_->Stmt.Get());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Async_.reset();
}

void ConnectionCore::GiveUpConnection() noexcept
{
    // Statements of other owners belong to the old connection and go first, as on closing.
    const std::vector<StatementOwner*> owners = Owners_;
    for (StatementOwner* owner : owners)
        owner->ReleaseStatement();

    // Kept until the statement has ended; then freed in reverse order: the worker is joined and its
    // statement freed, then the connection, then (if nothing else holds it) the environment.
    try {
        GivenUp_.push_back(std::make_unique<GivenUpConnection>(GivenUpConnection{Env_, std::move(Dbc_), std::move(Async_)}));
    } catch (...) {
        // No memory to keep it: wait here rather than free what the worker still uses.
        Async_.reset();
        Dbc_ = DbcHandle();
    }
    ReapGivenUp();
    InTransaction_ = false;  // the server rolls back a transaction of the old connection
    RereadsBoundColumns_.reset();
}

void ConnectionCore::ReapGivenUp() noexcept
{
    std::erase_if(GivenUp_, [](const std::unique_ptr<GivenUpConnection>& Stuck) { return Stuck->Async->Run->Finished(); });
}

void ConnectionCore::DropAsyncUnseen() noexcept
{
    if (!Async_)
        return;
    Interrupted_ = Async_->Owner;
    StopAsync();
}

void ConnectionCore::Close() noexcept
{
    DropAsyncUnseen();
    const std::vector<StatementOwner*> owners = Owners_;
    for (StatementOwner* owner : owners)
        owner->ReleaseStatement();
    if (InTransaction_ && Connected()) {
        SQLEndTran(SQL_HANDLE_DBC, Dbc(), SQL_ROLLBACK);
        SQLSetConnectAttrW(Dbc(), SQL_ATTR_AUTOCOMMIT, IntegerAttr(SQL_AUTOCOMMIT_ON), 0);
    }
    InTransaction_ = false;
    Dbc_ = DbcHandle();
    RereadsBoundColumns_.reset();
}

void ConnectionCore::Prepare()
{
    ReapGivenUp();
    if (Async_) {
        if (!Async_->Run->Finished())
            throw BusyError();
        // Ended, and its owner never asked how: the owner learns that its outcome is lost.
        DropAsyncUnseen();
    }
    if (!Connected())
        Open();
}

bool ConnectionCore::RereadsBoundColumns()
{
    if (!RereadsBoundColumns_)
        RereadsBoundColumns_ = DriverRereadsBoundColumns(Dbc());
    return *RereadsBoundColumns_;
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
    DefaultDatabase_ = Name;
}

QString ConnectionCore::DefaultDatabase() const
{
    if (!Connected() || Busy())
        return DefaultDatabase_;
    std::vector<SQLWCHAR> name(256);
    SQLINTEGER length = 0;
    const SQLRETURN rc = SQLGetConnectAttrW(Dbc(), SQL_ATTR_CURRENT_CATALOG, name.data(),
                                            static_cast<SQLINTEGER>(name.size() * sizeof(SQLWCHAR)), &length);
    if (!Succeeded(rc) || length < 0)
        return DefaultDatabase_;
    const qsizetype chars = std::min<qsizetype>(length / static_cast<SQLINTEGER>(sizeof(SQLWCHAR)),
                                                static_cast<qsizetype>(name.size()) - 1);
    return FromWide(name.data(), chars);
}

void ConnectionCore::BeginTrans()
{
    Prepare();
    if (InTransaction_)
        throw DatabaseError(QStringLiteral("Транзакция уже начата."));
    Check(SQLSetConnectAttrW(Dbc(), SQL_ATTR_AUTOCOMMIT, IntegerAttr(SQL_AUTOCOMMIT_OFF), 0), SQL_HANDLE_DBC, Dbc(),
          QStringLiteral("SQL_ATTR_AUTOCOMMIT"), Sink());
    InTransaction_ = true;
}

void ConnectionCore::EndTransaction(SQLSMALLINT Completion)
{
    if (!InTransaction_ || !Connected())
        throw NoTransactionError();
    if (Busy())
        throw BusyError();
    if (Completion == SQL_ROLLBACK)
        InTransaction_ = false;  // whatever the server answers, the next statement starts afresh
    Check(SQLEndTran(SQL_HANDLE_DBC, Dbc(), Completion), SQL_HANDLE_DBC, Dbc(), QStringLiteral("SQLEndTran"), Sink());
    InTransaction_ = false;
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
    Owners_.push_back(Owner);
}

void ConnectionCore::Unregister(StatementOwner* Owner)
{
    Owners_.erase(std::remove(Owners_.begin(), Owners_.end(), Owner), Owners_.end());
}

void ConnectionCore::StartAsync(const void* Owner, int TimeoutSeconds,
                                std::function<qint64(SQLHSTMT, const InfoSink&)> Work)
{
    Prepare();
    if (Interrupted_ == Owner)
        Interrupted_ = nullptr;
    auto run = std::make_unique<AsyncStatement>();
    run->Owner = Owner;
    run->Stmt = NewStatement(TimeoutSeconds);
    AsyncStatement* state = run.get();
    run->Run = std::make_unique<Worker>([state, work = std::move(Work)](const InfoSink& Sink) {
        state->Rows = work(state->Stmt.Get(), Sink);
    });
    Async_ = std::move(run);
}

void ConnectionCore::Abandon(const void* Owner) noexcept
{
    if (Interrupted_ == Owner)
        Interrupted_ = nullptr;
    if (Async_ && Async_->Owner == Owner)
        StopAsync();
}

bool ConnectionCore::PollAsync(const void* Owner, qint64* Rows)
{
    if (!Async_ || Async_->Owner != Owner) {
        // A statement that vanished while it was awaited did not end as far as anyone knows.
        if (Owner != nullptr && Interrupted_ == Owner) {
            Interrupted_ = nullptr;
            throw InterruptedError();
        }
        return false;
    }
    bool running = false;
    try {
        running = Async_->Run->Poll(Sink());
    } catch (...) {
        Async_.reset();
        throw;
    }
    if (running)
        return true;
    if (Rows != nullptr)
        *Rows = Async_->Rows;
    Async_.reset();
    return false;
}

}  // namespace kestrum::odbc
