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

// Every driver here reaches an instance over TCP, so its port can be handed over whatever the driver.
bool LooksUpInstancesItself(const QString&)
{
    return true;
}

}  // namespace kestrum::odbc
