// The maintenance operations against a real SQL Server, run only when one is given:
//   KESTRUM_TEST_MSSQL      an ODBC connection string for a login that may create databases and
//                           startup procedures (sysadmin), e.g.
//                           DRIVER={FreeTDS};SERVER={localhost,1433};UID={sa};PWD={...};
//   KESTRUM_TEST_MSSQL_DIR  a folder that this test and the server both reach under the same path
//                           (for the backup file and the restored database); a new temporary
//                           folder when not set, which suits a server on this machine.

#include "sqlserver/db/DatabaseError.h"
#include "sqlserver/MyMSSQL.h"
#include "tests/sqlserver/support/LiveServer.h"
#include "sqlserver/odbc/OdbcConnection.h"
#include "sqlserver/db/SqlText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

using namespace kestrum;

namespace {

// Runs backup, detach, attach and restore, and reads sizes and versions, through one open ODBC
// connection to a real server. SetUp connects and picks a folder and a name suffix, CreateDatabase
// notes a name before creating anything, and TearDown drops what was noted. The long test is one
// chain: the backup needs the database attached, the attaches need the file names read before the
// detach, and the restore needs the backup file.
const char* const FolderVariable = "KESTRUM_TEST_MSSQL_DIR";

class Progress : public StatementProgress {
public:
    void OnProgress(DbConnection&) override { ++Calls; }
    int Calls = 0;
};

class LiveSqlServer : public ::testing::Test {
protected:
    // A skip or a failed assertion ends SetUp at once, yet TearDown still runs, so TearDown must
    // cope with a connection that was never opened.
    void SetUp() override
    {
        const QString odbc = kestrum::testing::LiveServerConnectionString();
        if (odbc.isEmpty())
            GTEST_SKIP() << kestrum::testing::LiveServerSkipReason();
        std::setlocale(LC_ALL, "");
        Connection.SetOdbcConnectionString(odbc);
        Connection.SetCommandTimeout(3600);
        Connection.Open();
        Connection.SetOnInfoMessage([this](const QString& Message) { Messages << Message; });

        const QString shared = qEnvironmentVariable(FolderVariable);
        if (shared.isEmpty()) {
            ASSERT_TRUE(Temporary_.isValid());
            Folder = Temporary_.path();
        } else {
            // A folder of its own under the shared one, so that TearDown can delete it with its
            // content and leave the shared folder alone.
            Folder = QDir(shared).filePath(QStringLiteral("kestrum-") + QUuid::createUuid().toString(QUuid::Id128));
            ASSERT_TRUE(QDir().mkpath(Folder));
            Remove_ = true;
        }
        Folder = QDir::toNativeSeparators(Folder);
        // Eight hex digits keep the database names of separate runs on one server apart.
        Suffix = QUuid::createUuid().toString(QUuid::Id128).left(8);
    }

    void TearDown() override
    {
        if (!Connection.Connected())
            return;
        for (const QString& name : Created) {
            // A database cannot be dropped while a session stands in it, this one included.
            Run(QStringLiteral("use master"));
            // db_id is null for a name that was never created, and the statement then does
            // nothing. Single-user mode with an immediate rollback ends other sessions that would
            // block the drop.
            Run(QStringLiteral("if db_id(") + QuoteSqlNString(name) + QStringLiteral(") is not null begin alter database ")
                + QuoteSqlIdentifier(name) + QStringLiteral(" set single_user with rollback immediate; drop database ")
                + QuoteSqlIdentifier(name) + QStringLiteral(" end"));
            // The startup hook lives in master and outlives its database. object_id parses its
            // text as a multi-part name, so the bracketed name is quoted once more as a literal.
            Run(QStringLiteral("if object_id(") + QuoteSqlNString(QStringLiteral("master.dbo.") + QuoteSqlIdentifier(name + QStringLiteral("_AutoExec")))
                + QStringLiteral(") is not null drop procedure ") + QuoteSqlIdentifier(name + QStringLiteral("_AutoExec")));
        }
        // This comes after the drops, because the server keeps the files of an attached database
        // open.
        if (Remove_)
            QDir(Folder).removeRecursively();
    }

    // Swallows a DatabaseError so that one failed clean-up statement does not stop the ones after
    // it.
    void Run(const QString& Sql)
    {
        try {
            Connection.Execute(Sql);
        } catch (const DatabaseError&) {
        }
    }

    // Gives an empty text both for no record and for a NULL; the check after the detach relies on
    // this, as db_id is NULL for a missing database.
    QString Scalar(const QString& Sql)
    {
        auto query = Connection.CreateQuery();
        query->SetSQL(Sql);
        query->Open();
        return query->Eof() ? QString() : query->FieldText(0);
    }

    QString CreateDatabase(const QString& Base, bool WithAutoExecute)
    {
        const QString name = Base + Suffix;
        // Noted first, so that a failure in any later step still leaves the name for TearDown.
        Created << name;
        Connection.SetDefaultDatabase(QStringLiteral("master"));
        Connection.Execute(QStringLiteral("create database ") + QuoteSqlIdentifier(name));
        // The connection stays in the new database. The size test relies on that, since
        // sp_spaceused reports on the current one.
        Connection.Execute(QStringLiteral("use ") + QuoteSqlIdentifier(name));
        Connection.Execute(QStringLiteral("create table t (id int)"));
        Connection.Execute(QStringLiteral("insert into t values (1), (2)"));
        if (WithAutoExecute)
            Connection.Execute(QStringLiteral("create procedure AutoExecute as select 1"));
        return name;
    }

    // Data files have a lower type number than log files, so the list holds the data file first
    // and the log second.
    QStringList Files(const QString& Name)
    {
        QStringList files;
        auto query = Connection.CreateQuery();
        query->SetSQL(QStringLiteral("select physical_name from sys.master_files where database_id = db_id(")
                      + QuoteSqlNString(Name) + QStringLiteral(") order by type"));
        for (query->Open(); !query->Eof(); query->Next())
            files << query->FieldText(0);
        return files;
    }

    // objectproperty looks the id up in the current database, so the connection must stand in
    // master when this is called.
    int Hooks(const QString& Name)
    {
        return Scalar(QStringLiteral("select count(*) from master.sys.procedures where name = ")
                      + QuoteSqlNString(Name + QStringLiteral("_AutoExec"))
                      + QStringLiteral(" and objectproperty(object_id, 'ExecIsStartup') = 1"))
            .toInt();
    }

    OdbcConnection Connection;
    QStringList Messages;
    QString Folder;
    QString Suffix;
    QStringList Created;

private:
    QTemporaryDir Temporary_;
    bool Remove_ = false;
};

}  // namespace

TEST_F(LiveSqlServer, ReadsVersionAndSizes)
{
    auto query = Connection.CreateQuery();
    const QString version = GetServerVersion(*query);
    EXPECT_TRUE(version.startsWith(QLatin1String("Microsoft SQL Server"))) << qPrintable(version);
    EXPECT_GT(GetServerVersionYear(*query), 2000);
    EXPECT_EQ(GetMaxDatabaseSize(*query), GetServerVersionYear(*query) > 2005 ? 10737418240 : 4294967296);

    CreateDatabase(QStringLiteral("kestrum_size_"), false);
    // A failed reading gives 0, so a floor of 1048576 bytes shows that a real answer was parsed.
    EXPECT_GT(GetDatabaseSize(*query), 1024 * 1024);
}

TEST_F(LiveSqlServer, DetachesAttachesWithTheHookBacksUpAndRestores)
{
    // The blank, apostrophe and closing bracket put the quoting of both literals and identifiers
    // to the test.
    const QString name = CreateDatabase(QStringLiteral("kestrum it's ]"), true);
    const QStringList files = Files(name);
    ASSERT_EQ(files.size(), 2);

    // Backup with its progress messages.
    const QString backup = QDir::toNativeSeparators(QDir(Folder).filePath(QStringLiteral("live.bak")));
    Progress progress;
    Connection.SetDefaultDatabase(name);
    BackupDatabase(name, backup, QStringLiteral("REMOVABLE"), Connection, &progress);
    EXPECT_TRUE(QFile::exists(backup));
    EXPECT_TRUE(Messages.join(QLatin1Char('\n')).contains(QStringLiteral("percent"))) << qPrintable(Messages.join(QLatin1Char('\n')));

    // Detach, then attach twice: one startup hook.
    Connection.SetDefaultDatabase(QStringLiteral("master"));
    DetachDatabase(name, Connection);
    EXPECT_TRUE(Scalar(QStringLiteral("select db_id(") + QuoteSqlNString(name) + QStringLiteral(")")).isEmpty());
    AttachDatabase(name, files[0], files[1], Connection);
    EXPECT_EQ(Hooks(name), 1);
    // A detach leaves the hook in master. The next attach drops and creates it again, so the count
    // stays 1.
    DetachDatabase(name, Connection);
    AttachDatabase(name, files[0], QString(), Connection);
    EXPECT_EQ(Hooks(name), 1);
    EXPECT_EQ(Connection.DefaultDatabase(), QStringLiteral("master"));

    // A database in use is not detached.
    {
        // An open session in the database keeps it in use. The block limits that session to this
        // one check.
        OdbcConnection user;
        user.SetOdbcConnectionString(kestrum::testing::LiveServerConnectionString());
        user.SetDefaultDatabase(name);
        user.Open();
        EXPECT_THROW(DetachDatabase(name, Connection), std::exception);
    }

    // Restore under a new name into a folder of our own, then once more over it.
    const QString restored = QStringLiteral("kestrum_restored_'") + Suffix;
    Created << restored;
    const QString target = QDir::toNativeSeparators(QDir(Folder).filePath(QStringLiteral("restored")));
    Connection.SetDefaultDatabase(QStringLiteral("master"));
    RestoreDatabase(restored, backup, target, false, Connection, &progress);
    const QStringList moved = Files(restored);
    ASSERT_EQ(moved.size(), 2);
    // The original database is attached again and uses its own files, so both files of the copy
    // must have been moved.
    for (const QString& file : moved)
        EXPECT_TRUE(file.startsWith(target)) << qPrintable(file);
    EXPECT_THROW(RestoreDatabase(restored, backup, target, false, Connection, nullptr), MyException);
    Connection.SetDefaultDatabase(QStringLiteral("master"));
    RestoreDatabase(restored, backup, target, true, Connection, nullptr);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ") + QuoteSqlIdentifier(restored) + QStringLiteral(".dbo.t")),
              QStringLiteral("2"));
    EXPECT_GT(progress.Calls, 0);
}
