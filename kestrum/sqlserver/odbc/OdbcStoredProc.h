#pragma once

#include "sqlserver/odbc/ConnectionCore.h"
#include "sqlserver/odbc/SqlParameters.h"

namespace kestrum::odbc {

// A stored procedure on an ODBC connection. Its parameter list comes from the server
// (SQLProcedureColumns); it runs as a batch that passes the values set by name as parameters and
// selects the return value last, so that neither positions nor output parameters of the driver
// matter.
class OdbcStoredProc final : public DbStoredProc {
public:
    explicit OdbcStoredProc(std::shared_ptr<ConnectionCore> Core);

    void SetProcedureName(const QString& Name) override;
    QString ProcedureName() const override { return Name_; }
    void SetCommandTimeout(int Seconds) override { Timeout_ = Seconds; }
    int CommandTimeout() const override { return Timeout_; }

    void RefreshParameters() override;
    QStringList ParameterNames() const override;
    void SetParameter(const QString& Name, const QVariant& Value) override;
    QVariant Parameter(const QString& Name) const override;

    void ExecProc() override;

private:
    struct Param {
        QString Name;
        bool Input = true;  // not the return value
        QVariant Value;
        bool Set = false;
    };

    Param* Find(const QString& Name);

    std::shared_ptr<ConnectionCore> Core_;
    QString Name_;
    int Timeout_;
    bool Refreshed_ = false;
    bool Listed_ = false;  // the server listed the procedure's parameters: no other name is taken
    std::vector<Param> Params_;
};

}  // namespace kestrum::odbc
