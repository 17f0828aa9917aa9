/*
 * Forwards the DbConnection interface to one ConnectionCore, which holds the settings, the handles
 * and the transaction state. The core is shared with the queries and stored procedures created
 * here, so they work on the same server session. Opening goes either through Open in one step, or
 * through PrepareOpen, a Run of the returned object, and FinishOpen. Plain settings are just
 * stored in the core, while changing the database, transactions and asynchronous commands go
 * through its methods.
 */
#include "sqlserver/odbc/OdbcConnection.h"

#include "sqlserver/odbc/ConnectionCore.h"
#include "sqlserver/odbc/OdbcCatalog.h"
#include "sqlserver/db/DatabaseError.h"
#include "sqlserver/odbc/OdbcQuery.h"
#include "sqlserver/odbc/OdbcStatement.h"
#include "sqlserver/odbc/OdbcStoredProc.h"
#include "sqlserver/odbc/platform/OdbcPlatform.h"

namespace kestrum {

using odbc::ConnectionCore;

QString DefaultOdbcDriverName()
{
    return odbc::PlatformDefaultDriverName();
}

OdbcConnection::OdbcConnection()
    : Core_(std::make_shared<ConnectionCore>())
{
}

OdbcConnection::~OdbcConnection()
{
    // Closed explicitly, because a query or procedure that still holds the shared core would
    // otherwise keep the session open after this object is gone.
    Core_->Close();
}

void OdbcConnection::SetDriverName(const QString& DriverName)
{
    Core_->DriverName = DriverName;
}

QString OdbcConnection::DriverName() const
{
    return Core_->DriverName;
}

void OdbcConnection::SetOdbcConnectionString(const QString& ConnectionString)
{
    Core_->OdbcOverride = ConnectionString;
}

void OdbcConnection::SetBrowserPort(quint16 Port)
{
    Core_->BrowserPort = Port;
}

void OdbcConnection::SetLoginTimeout(int Seconds)
{
    Core_->LoginTimeout = Seconds;
}

int OdbcConnection::LoginTimeout() const
{
    return Core_->LoginTimeout;
}

void OdbcConnection::SetConnectionString(const QString& ConnectionString)
{
    Core_->OleDbString = ConnectionString;
}

QString OdbcConnection::ConnectionString() const
{
    return Core_->OleDbString;
}

void OdbcConnection::SetProvider(const QString& Provider)
{
    Core_->Provider = Provider;
}

QString OdbcConnection::Provider() const
{
    return Core_->Provider;
}

void OdbcConnection::Open()
{
    Core_->Open();
}

// First half of a split opening: the returned object does the waiting in its Run, on whichever
// thread the caller picks, and FinishOpen then takes the result.
std::unique_ptr<DbOpening> OdbcConnection::PrepareOpen()
{
    return Core_->PrepareLogin();
}

void OdbcConnection::FinishOpen(std::unique_ptr<DbOpening> Opening)
{
    // The cast gives null both for a null Opening and for an object of another kind, and Opened()
    // is false until Run has succeeded, so all three cases end in the same error. The Login object
    // itself is destroyed when this method returns.
    auto* login = dynamic_cast<odbc::Login*>(Opening.get());
    if (login == nullptr || !login->Opened())
        throw DatabaseError(QStringLiteral("Не удалось подключиться к серверу баз данных."));
    Core_->Adopt(*login);
}

void OdbcConnection::Close()
{
    Core_->Close();
}

bool OdbcConnection::Connected() const
{
    return Core_->Connected();
}

void OdbcConnection::SetDefaultDatabase(const QString& Name)
{
    Core_->SetDefaultDatabase(Name);
}

QString OdbcConnection::DefaultDatabase()
{
    return Core_->DefaultDatabase();
}

void OdbcConnection::SetCommandTimeout(int Seconds)
{
    // Read anew at each Execute and each catalogue call, so a change applies from the next command
    // on.
    Core_->CommandTimeout = Seconds;
}

int OdbcConnection::CommandTimeout() const
{
    return Core_->CommandTimeout;
}

// An asynchronous command is only started here; IsExecuting polls it and Cancel abandons it. All
// three pass the core's own address, so they refer to the same command.
void OdbcConnection::Execute(const QString& CommandText, ExecuteOption Option)
{
    if (Option == ExecuteOption::Async) {
        // The text is captured by value, since the work may outlast this call and the caller's
        // string.
        Core_->StartAsync(Core_.get(), Core_->CommandTimeout,
                          [CommandText](SQLHSTMT Stmt, const odbc::InfoSink& Sink) {
                              return odbc::RunToEnd(Stmt, CommandText, {}, Sink);
                          });
        return;
    }
    Core_->Prepare();
    // The handle is local, so the statement is freed on return and also when RunToEnd raises.
    odbc::StmtHandle stmt = Core_->NewStatement(Core_->CommandTimeout);
    odbc::RunToEnd(stmt.Get(), CommandText, {}, Core_->Sink());
}

bool OdbcConnection::IsExecuting()
{
    // Polling goes through the core and may change its state, which is why this method is not
    // const, unlike Connected.
    return Core_->PollAsync(Core_.get());
}

void OdbcConnection::Cancel()
{
    Core_->Abandon(Core_.get());
}

void OdbcConnection::BeginTrans()
{
    Core_->BeginTrans();
}

void OdbcConnection::CommitTrans()
{
    Core_->CommitTrans();
}

void OdbcConnection::RollbackTrans()
{
    Core_->RollbackTrans();
}

bool OdbcConnection::InTransaction() const
{
    return Core_->InTransaction();
}

std::unique_ptr<DbQuery> OdbcConnection::CreateQuery()
{
    // The query shares ownership of the core but gets a plain reference to this connection, which
    // does not keep the connection object alive.
    return std::make_unique<odbc::OdbcQuery>(Core_, *this);
}

std::unique_ptr<DbStoredProc> OdbcConnection::CreateStoredProc()
{
    return std::make_unique<odbc::OdbcStoredProc>(Core_);
}

void OdbcConnection::SetOnInfoMessage(InfoMessageHandler Handler)
{
    Core_->OnInfoMessage = std::move(Handler);
}

TableDescription OdbcConnection::DescribeTable(const FieldSource& Table)
{
    return odbc::DescribeTable(*Core_, Table);
}

QString OdbcConnection::QuoteName(const QString& Name)
{
    return odbc::QuoteName(*Core_, Name);
}

QString OdbcConnection::DbmsName()
{
    return odbc::DbmsName(*Core_);
}

}  // namespace kestrum
