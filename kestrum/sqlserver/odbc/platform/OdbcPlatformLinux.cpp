#include "sqlserver/odbc/platform/OdbcPlatform.h"

namespace kestrum::odbc {

QString PlatformDefaultDriverName()
{
    return QStringLiteral("FreeTDS");
}

// No shared memory here: every driver reaches the server over TCP and needs a real host name.
bool DriverKnowsLocalDot(const QString&)
{
    return false;
}

}  // namespace kestrum::odbc
