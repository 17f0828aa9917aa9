#pragma once

// The ODBC drivers the tests use, named by their library's full path so nothing needs registering.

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

}  // namespace kestrum::testing
