#pragma once

// What differs between the platforms' ODBC drivers for SQL Server.

#include <QString>

namespace kestrum::odbc {

QString PlatformDefaultDriverName();

// Whether the driver reaches the local server through the host name "." (shared memory).
bool DriverKnowsLocalDot(const QString& DriverName);

}  // namespace kestrum::odbc
