#pragma once

// Opens a connection to a SQLite database through the SQLite ODBC driver named by its library path,
// the way every reader of the ODBC benchmark connects.

#include "sqlserver/odbc/OdbcConnection.h"

#include <QString>

namespace kestrum::bench {

inline void OpenSqliteOdbc(OdbcConnection& Connection, const QString& Driver, const QString& Database)
{
    Connection.SetOdbcConnectionString(QStringLiteral("DRIVER=") + Driver + QStringLiteral(";Database=") + Database
                                       + QStringLiteral(";StepAPI=1"));
    Connection.Open();
}

}  // namespace kestrum::bench
