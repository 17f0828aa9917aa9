#pragma once

// What differs between the platforms' ODBC drivers for SQL Server.

#include "sqlserver/db/ServerBrowser.h"

#include <QString>

#include <optional>
#include <stop_token>

namespace kestrum::odbc {

QString PlatformDefaultDriverName();

// Whether the driver reaches the local server through the host name "." (shared memory).
bool DriverKnowsLocalDot(const QString& DriverName);

// Whether a named instance ("host\instance") is looked up here, through the SQL Server Browser,
// before the driver's login, which then gets "host,port": a driver's own lookup cannot be
// interrupted (FreeTDS asks 16 times, a second each, and never sees a closed port).
bool LooksUpInstancesItself(const QString& DriverName);

// Asks the SQL Server Browser on Named's host (UDP port BrowserPort) for the instance's TCP port,
// the question sent again every second, for up to TimeoutSeconds (15 when 0 or less). Stop ends the
// wait at once. Nothing when the host's name does not resolve (the driver then reports it as it
// would). Raises DatabaseError when every address of the host refuses, when no answer comes in
// time, when the instance takes no TCP connections, and when stopped.
std::optional<quint16> AskBrowserForPort(const NamedInstance& Named, quint16 BrowserPort, int TimeoutSeconds,
                                         const std::stop_token& Stop);

}  // namespace kestrum::odbc
