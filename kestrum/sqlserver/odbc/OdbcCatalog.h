#pragma once

// What the server's catalogue tells of a table (SQLColumns, SQLPrimaryKeys), and how it quotes names.

#include "sqlserver/odbc/ConnectionCore.h"
#include "sqlserver/odbc/OdbcStatement.h"

#include <functional>

namespace kestrum::odbc {

// Runs a catalogue function (SQLColumns, SQLProcedureColumns, ...) on a statement of its own and
// hands each row of its result to OnRow; a driver that lists nothing gives no rows. A result of
// fewer than five columns raises TooFewColumns.
void ReadCatalogue(ConnectionCore& Core, int TimeoutSeconds, const QString& Function,
                   const std::function<SQLRETURN(SQLHSTMT)>& Call, const std::function<void(const Row&)>& OnRow,
                   const QString& TooFewColumns);

TableDescription DescribeTable(ConnectionCore& Core, const FieldSource& Table);

// Name in SQL Server's brackets, or in the driver's identifier quotes for another server; as it
// stands when the driver has none.
QString QuoteName(ConnectionCore& Core, const QString& Name);
// SQL_DBMS_NAME of the open connection (opened when closed); empty when the driver does not say.
QString DbmsName(ConnectionCore& Core);

}  // namespace kestrum::odbc
