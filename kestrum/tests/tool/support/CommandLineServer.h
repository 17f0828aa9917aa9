#pragma once

// What the tests of the unattended command line set up around a kestrum process: the ODBC
// configuration it reads, and the TDS test server's answers to a backup and its verification.

#include "tests/sqlserver/support/TdsTestServer.h"
#include "tests/tool/support/BackupHeaders.h"
#include "tests/tool/support/TestFiles.h"

#include <QString>

namespace kestrum::tool::testing {

// An ODBC configuration of the test's own in Folder (ODBCSYSINI names it): the driver library Driver
// registered under Name, no data sources.
inline void WriteOdbcConfiguration(const QString& Folder, const QString& Name, const QString& Driver)
{
    WriteFile(Folder + QStringLiteral("/odbcinst.ini"), QStringLiteral("[%1]\nDriver=%2\n").arg(Name, Driver).toUtf8());
    WriteFile(Folder + QStringLiteral("/odbc.ini"), "");
}

// The database's size as sp_spaceused gives it.
inline kestrum::testing::TdsReply SpaceUsed()
{
    using kestrum::testing::TdsReply;
    using kestrum::testing::TdsType;
    return TdsReply().Rows({{QStringLiteral("database_name"), TdsType::NVarChar, 128},
                            {QStringLiteral("database_size"), TdsType::VarChar, 18}},
                           {{QStringLiteral("tamsel"), QStringLiteral("2.00 MB")}});
}

// The answers a backup that stores the program files, and the test restore of its file, need.
inline void AnswerBackupAndVerify(kestrum::testing::TdsTestServer& Server)
{
    using kestrum::testing::TdsReply;
    using kestrum::testing::TdsType;
    Server.Answer(QStringLiteral("INSERT INTO"), TdsReply().RowCount(1));
    Server.Answer(QStringLiteral("sp_spaceused"), SpaceUsed());
    Server.Answer(QStringLiteral("RESTORE FILELISTONLY"),
                  TdsReply().Rows({{QStringLiteral("LogicalName"), TdsType::NVarChar, 128},
                                   {QStringLiteral("PhysicalName"), TdsType::NVarChar, 260}},
                                  {{QStringLiteral("tamsel"), QStringLiteral("C:\\Old\\tamsel.mdf")}}));
    Server.Answer(QStringLiteral("RESTORE HEADERONLY"), BackupSetsReply(OneSet()));
}

}  // namespace kestrum::tool::testing
