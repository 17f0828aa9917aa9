#include "sqlserver/odbc/platform/OdbcPlatform.h"

namespace kestrum::odbc {

QString PlatformDefaultDriverName()
{
    return QStringLiteral("ODBC Driver 17 for SQL Server");
}

// Microsoft's drivers ("SQL Server", "SQL Server Native Client 11.0", "ODBC Driver 17 for SQL
// Server") open ".\instance" through shared memory; others (FreeTDS) need a host name.
bool DriverKnowsLocalDot(const QString& DriverName)
{
    return DriverName.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive);
}

// The system's drivers keep the instance name: a local SQL Express often listens on shared memory only.
bool LooksUpInstancesItself(const QString&)
{
    return false;
}

std::optional<quint16> AskBrowserForPort(const NamedInstance&, quint16, int, const std::stop_token&)
{
    return std::nullopt;
}

}  // namespace kestrum::odbc
