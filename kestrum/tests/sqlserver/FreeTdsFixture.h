#pragma once

// A connection through the FreeTDS ODBC driver to a scripted TDS server of the test's own, made
// with the OLE DB connection string the tool's settings give.

#include "OdbcConnection.h"
#include "TdsTestServer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kestrum::testing {

inline QString FreeTdsDriverPath()
{
    for (const QString& folder : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = QStringLiteral("/usr/lib/") + folder + QStringLiteral("/odbc/libtdsodbc.so");
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

class FreeTdsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString driver = FreeTdsDriverPath();
        ASSERT_FALSE(driver.isEmpty()) << "tdsodbc is not installed (scripts/install-deps.sh)";
        Connection.SetDriverName(driver);
        Connection.SetLoginTimeout(10);
        Connection.SetConnectionString(OleDbString(QStringLiteral("S3cret")));
    }

    QString OleDbString(const QString& Password) const
    {
        return QStringLiteral("Provider=SQLOLEDB.1;Data Source=") + Server.DataSource()
            + QStringLiteral(";User ID=sa;Password=") + Password + QStringLiteral(";Initial Catalog=master");
    }

    TdsTestServer Server;  // first: it outlives the connection
    OdbcConnection Connection;
};

}  // namespace kestrum::testing
