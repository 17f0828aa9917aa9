#pragma once

// A connection through the FreeTDS ODBC driver to a scripted TDS server of the test's own, made
// with the OLE DB connection string the tool's settings give.

#include "sqlserver/odbc/OdbcConnection.h"
#include "tests/sqlserver/support/OdbcDrivers.h"
#include "tests/sqlserver/support/TdsTestServer.h"

#include <gtest/gtest.h>

namespace kestrum::testing {

// What sp_sproc_columns answers for a procedure: its parameters, the return value first.
inline TdsReply ProcedureColumns(const QString& Procedure, const QStringList& Inputs)
{
    std::vector<TdsRow> rows{{QStringLiteral("master"), QStringLiteral("sys"), Procedure + QStringLiteral(";1"),
                              QStringLiteral("@RETURN_VALUE"), 5}};
    for (const QString& input : Inputs)
        rows.push_back({QStringLiteral("master"), QStringLiteral("sys"), Procedure + QStringLiteral(";1"), input, 1});
    return TdsReply().Rows({{QStringLiteral("PROCEDURE_QUALIFIER"), TdsType::NVarChar, 128},
                            {QStringLiteral("PROCEDURE_OWNER"), TdsType::NVarChar, 128},
                            {QStringLiteral("PROCEDURE_NAME"), TdsType::NVarChar, 134},
                            {QStringLiteral("COLUMN_NAME"), TdsType::NVarChar, 128},
                            {QStringLiteral("COLUMN_TYPE"), TdsType::Int}},
                           rows);
}

inline TdsReply ReturnValueRow(int Value)
{
    return TdsReply().RowCount(-1).Rows({{QString(), TdsType::Int}}, {{Value}});
}

// The last request with this statement text in it.
inline TdsRequest LastRequest(const TdsTestServer& Server, const QString& Text)
{
    const auto requests = Server.Requests();
    for (auto request = requests.rbegin(); request != requests.rend(); ++request) {
        if (request->Statement().contains(Text, Qt::CaseInsensitive))
            return *request;
    }
    return {};
}

class FreeTdsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseFreeTds(Connection, Server.DataSource(), QStringLiteral("S3cret")))
            << "tdsodbc is not installed (scripts/install-deps.sh)";
    }

    QString OleDbString(const QString& Password) const { return SaOleDbString(Server.DataSource(), Password); }

    TdsTestServer Server;  // first: it outlives the connection
    OdbcConnection Connection;
};

}  // namespace kestrum::testing
