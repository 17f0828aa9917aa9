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
    : _Core(std::make_shared<ConnectionCore>())
{
}

OdbcConnection::~OdbcConnection()
{
    _Core->Close();
}

void OdbcConnection::SetDriverName(const QString& DriverName)
{
    _Core->DriverName = DriverName;
}

QString OdbcConnection::DriverName() const
{
    return _Core->DriverName;
}

void OdbcConnection::SetOdbcConnectionString(const QString& ConnectionString)
{
    _Core->OdbcOverride = ConnectionString;
}

void OdbcConnection::SetLoginTimeout(int Seconds)
{
    _Core->LoginTimeout = Seconds;
}

int OdbcConnection::LoginTimeout() const
{
    return _Core->LoginTimeout;
}

void OdbcConnection::SetConnectionString(const QString& ConnectionString)
{
    _Core->OleDbString = ConnectionString;
}

QString OdbcConnection::ConnectionString() const
{
    return _Core->OleDbString;
}

void OdbcConnection::SetProvider(const QString& Provider)
{
    _Core->Provider = Provider;
}

QString OdbcConnection::Provider() const
{
    return _Core->Provider;
}

void OdbcConnection::Open()
{
    _Core->Open();
}

std::unique_ptr<DbOpening> OdbcConnection::PrepareOpen()
{
    return _Core->PrepareLogin();
}

void OdbcConnection::FinishOpen(std::unique_ptr<DbOpening> Opening)
{
    auto* login = dynamic_cast<odbc::Login*>(Opening.get());
    if (login == nullptr || !login->Opened())
        throw DatabaseError(QStringLiteral("Не удалось подключиться к серверу баз данных."));
    _Core->Adopt(*login);
}

void OdbcConnection::Close()
{
    _Core->Close();
}

bool OdbcConnection::Connected() const
{
    return _Core->Connected();
}

void OdbcConnection::SetDefaultDatabase(const QString& Name)
{
    _Core->SetDefaultDatabase(Name);
}

QString OdbcConnection::DefaultDatabase()
{
    return _Core->DefaultDatabase();
}

void OdbcConnection::SetCommandTimeout(int Seconds)
{
    _Core->CommandTimeout = Seconds;
}

int OdbcConnection::CommandTimeout() const
{
    return _Core->CommandTimeout;
}

void OdbcConnection::Execute(const QString& CommandText, ExecuteOption Option)
{
    if (Option == ExecuteOption::Async) {
        _Core->StartAsync(_Core.get(), _Core->CommandTimeout,
                          [CommandText](SQLHSTMT Stmt, const odbc::InfoSink& Sink) {
                              return odbc::RunToEnd(Stmt, CommandText, {}, Sink);
                          });
        return;
    }
    _Core->Prepare();
    odbc::StmtHandle stmt = _Core->NewStatement(_Core->CommandTimeout);
    odbc::RunToEnd(stmt.Get(), CommandText, {}, _Core->Sink());
}

bool OdbcConnection::IsExecuting()
{
    return _Core->PollAsync(_Core.get());
}

void OdbcConnection::Cancel()
{
    _Core->Abandon(_Core.get());
}

void OdbcConnection::BeginTrans()
{
    _Core->BeginTrans();
}

void OdbcConnection::CommitTrans()
{
    _Core->CommitTrans();
}

void OdbcConnection::RollbackTrans()
{
    _Core->RollbackTrans();
}

bool OdbcConnection::InTransaction() const
{
    return _Core->InTransaction();
}

std::unique_ptr<DbQuery> OdbcConnection::CreateQuery()
{
    return std::make_unique<odbc::OdbcQuery>(_Core, *this);
}

std::unique_ptr<DbStoredProc> OdbcConnection::CreateStoredProc()
{
    return std::make_unique<odbc::OdbcStoredProc>(_Core);
}

void OdbcConnection::SetOnInfoMessage(InfoMessageHandler Handler)
{
    _Core->OnInfoMessage = std::move(Handler);
}

TableDescription OdbcConnection::DescribeTable(const FieldSource& Table)
{
    return odbc::DescribeTable(*_Core, Table);
}

QString OdbcConnection::QuoteName(const QString& Name)
{
    return odbc::QuoteName(*_Core, Name);
}

QString OdbcConnection::DbmsName()
{
    return odbc::DbmsName(*_Core);
}

}  // namespace kestrum
