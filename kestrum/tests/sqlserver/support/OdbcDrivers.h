#pragma once

// The ODBC drivers the tests use, named by their library's full path so nothing needs registering.
// On Windows the tests run under Wine, with this machine's drivers (found through Wine's drive Z:).

#include "sqlserver/odbc/OdbcConnection.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace kestrum::testing {

// Library (libtdsodbc.so) in the ODBC folder of a multiarch library folder; empty when not installed.
inline QString InstalledOdbcDriver(const QString& Library)
{
    for (const QString& folder : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = QStringLiteral("/usr/lib/") + folder + QStringLiteral("/odbc/") + Library;
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

inline QString FreeTdsDriverPath()
{
    return InstalledOdbcDriver(QStringLiteral("libtdsodbc.so"));
}

inline QString SqliteDriverPath()
{
    return InstalledOdbcDriver(QStringLiteral("libsqlite3odbc.so"));
}

// A file's name as a driver opens it. Under Wine the drivers are the host's Linux libraries (Wine's
// odbc32 hands the calls to the host's unixODBC), which open the host's path of a file.
#ifdef Q_OS_WIN
QString DriverSideFileName(const QString& FileName);
#else
inline QString DriverSideFileName(const QString& FileName)
{
    return FileName;
}
#endif

// The OLE DB connection string the tool's settings give, for the server at DataSource ("host,port").
inline QString SaOleDbString(const QString& DataSource, const QString& Password)
{
    return QStringLiteral("Provider=SQLOLEDB.1;Data Source=") + DataSource + QStringLiteral(";User ID=sa;Password=")
           + Password + QStringLiteral(";Initial Catalog=master");
}

// Points Connection through FreeTDS at the server at DataSource, logging in as sa; false when
// FreeTDS is not installed.
inline bool UseFreeTds(OdbcConnection& Connection, const QString& DataSource, const QString& Password)
{
    const QString driver = FreeTdsDriverPath();
    if (driver.isEmpty())
        return false;
    Connection.SetDriverName(driver);
    Connection.SetLoginTimeout(10);
    Connection.SetConnectionString(SaOleDbString(DataSource, Password));
    return true;
}

}  // namespace kestrum::testing
