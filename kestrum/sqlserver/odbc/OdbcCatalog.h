#pragma once

// What the server's catalogue tells of a table (SQLColumns, SQLPrimaryKeys), and how it quotes names.

#include "ConnectionCore.h"

namespace kestrum::odbc {

TableDescription DescribeTable(ConnectionCore& Core, const FieldSource& Table);

// Name in SQL Server's brackets, or in the driver's identifier quotes for another server; as it
// stands when the driver has none.
QString QuoteName(ConnectionCore& Core, const QString& Name);

}  // namespace kestrum::odbc
