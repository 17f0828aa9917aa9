#pragma once

// The connection over ODBC. The settings give an OLE DB connection string; it is translated to
// ODBC for the driver named by DriverName() (FreeTDS on Linux, Microsoft's ODBC driver for SQL
// Server on Windows, unless set otherwise).

#include "sqlserver/db/DbConnection.h"

namespace kestrum {

namespace odbc {
class ConnectionCore;
}

class OdbcConnection : public DbConnection {
public:
    OdbcConnection();
    ~OdbcConnection() override;

    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // The ODBC driver the OLE DB connection string is translated for. Takes effect at the next Open().
    void SetDriverName(const QString& DriverName);
    QString DriverName() const;
    // An ODBC connection string used as it stands instead of the translated one (empty: translate).
    void SetOdbcConnectionString(const QString& ConnectionString);
    // The UDP port of the SQL Server Browser that a named instance is asked for where the program
    // looks instances up itself (1434); a test points it at a browser of its own.
    void SetBrowserPort(quint16 Port);

    void SetConnectionString(const QString& ConnectionString) override;
    QString ConnectionString() const override;
    void SetProvider(const QString& Provider) override;
    QString Provider() const override;

    void Open() override;
    std::unique_ptr<DbOpening> PrepareOpen() override;
    void FinishOpen(std::unique_ptr<DbOpening> Opening) override;
    void Close() override;
    bool Connected() const override;

    void SetDefaultDatabase(const QString& Name) override;
    QString DefaultDatabase() override;
    void SetCommandTimeout(int Seconds) override;
    int CommandTimeout() const override;
    // 15 at start.
    void SetLoginTimeout(int Seconds) override;
    int LoginTimeout() const override;

    void Execute(const QString& CommandText, ExecuteOption Option = ExecuteOption::None) override;
    bool IsExecuting() override;
    void Cancel() override;

    void BeginTrans() override;
    void CommitTrans() override;
    void RollbackTrans() override;
    bool InTransaction() const override;

    std::unique_ptr<DbQuery> CreateQuery() override;
    std::unique_ptr<DbStoredProc> CreateStoredProc() override;

    void SetOnInfoMessage(InfoMessageHandler Handler) override;

    TableDescription DescribeTable(const FieldSource& Table) override;
    QString QuoteName(const QString& Name) override;
    QString DbmsName() override;

private:
    std::shared_ptr<odbc::ConnectionCore> Core_;
};

// The driver used when none is set: "FreeTDS" on Linux, "ODBC Driver 17 for SQL Server" on Windows.
QString DefaultOdbcDriverName();

}  // namespace kestrum
