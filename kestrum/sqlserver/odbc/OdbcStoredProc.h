#pragma once

#include "ConnectionCore.h"

namespace kestrum::odbc {

// A stored procedure called through the ODBC call escape, "{? = call name(?, ...)}". Its parameter
// list comes from the server (SQLProcedureColumns); parameters are passed by position up to the
// last one set, those not set before it take their defaults.
class OdbcStoredProc final : public DbStoredProc {
public:
    explicit OdbcStoredProc(std::shared_ptr<ConnectionCore> Core);

    void SetProcedureName(const QString& Name) override;
    QString ProcedureName() const override { return _Name; }
    void SetCommandTimeout(int Seconds) override { _Timeout = Seconds; }
    int CommandTimeout() const override { return _Timeout; }

    void RefreshParameters() override;
    QStringList ParameterNames() const override;
    void SetParameter(const QString& Name, const QVariant& Value) override;
    QVariant Parameter(const QString& Name) const override;

    void ExecProc() override;

private:
    struct Param {
        QString Name;
        SQLSMALLINT Kind = SQL_PARAM_INPUT;  // SQL_PARAM_INPUT, ..., SQL_RETURN_VALUE
        SQLSMALLINT DataType = SQL_WVARCHAR;
        SQLULEN Size = 0;
        SQLSMALLINT Digits = 0;
        QVariant Value;
        bool Set = false;
    };

    Param& Find(const QString& Name);
    const Param& Find(const QString& Name) const;

    std::shared_ptr<ConnectionCore> _Core;
    QString _Name;
    int _Timeout;
    std::vector<Param> _Params;
};

// The name for the call escape: a group number 1 is the procedure itself.
QString CallName(const QString& ProcedureName);

}  // namespace kestrum::odbc
