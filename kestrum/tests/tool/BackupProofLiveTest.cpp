// The verified backup, the test restore and the backup history against a real SQL Server, run only
// when one is given in KESTRUM_TEST_MSSQL (an ODBC connection string of a login that may create
// databases, as for the maintenance operations' live test). KESTRUM_TEST_MSSQL_DIR names a folder
// that the test and the server both reach under the same path; without it a temporary folder of
// this machine is used, which suits a server on this machine.

#include "tool/core/BackupHistory.h"
#include "tool/core/BackupOperations.h"
#include "tests/sqlserver/support/LiveServer.h"
#include "sqlserver/odbc/OdbcConnection.h"
#include "tests/tool/support/RecordingDialogs.h"
#include "tests/tool/support/RecordingProgress.h"
#include "sqlserver/db/SqlText.h"
#include "tool/core/TestRestore.h"
#include "tool/core/ToolCore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <clocale>

using namespace kestrum;
using namespace kestrum::tool;
using kestrum::tool::testing::RecordingDialogs;
using kestrum::tool::testing::RecordingProgress;

namespace {

// Creates a database and a folder for a live server, then checks that a backup made by BackupDB,
// the restore by TestRestoreDB and the rows of ReadBackupHistory agree with one another. SetUp
// fills Folder and Name, from which the tests build their arguments; Connection is shared by the
// fixture and the operations, with the new database as its default. TearDown therefore has to
// leave that database before dropping it. Without a connection string SetUp skips before
// connecting, and the test body does not run.
class LiveBackupProof : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString odbc = kestrum::testing::LiveServerConnectionString();
        if (odbc.isEmpty())
            GTEST_SKIP() << kestrum::testing::LiveServerSkipReason();
        std::setlocale(LC_ALL, "");
        Connection.SetOdbcConnectionString(odbc);
        Connection.SetCommandTimeout(3600);
        Connection.Open();
        const QString shared = qEnvironmentVariable("KESTRUM_TEST_MSSQL_DIR");
        // A shared folder gets a subfolder with a fresh id, so that runs using the same folder do
        // not meet and the cleanup can remove the subfolder whole.
        Folder = shared.isEmpty() ? Temporary_.path()
                                  : QDir(shared).filePath(QStringLiteral("kestrum-") + QUuid::createUuid().toString(QUuid::Id128));
        ASSERT_TRUE(QDir().mkpath(Folder));
        Remove_ = !shared.isEmpty();
        // A name that every statement must quote.
        Name = QStringLiteral("kestrum 'proof] ") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        // The database does not exist yet, so it is created from master; the default is switched
        // afterwards so that table t lands in the new database.
        Connection.SetDefaultDatabase(QStringLiteral("master"));
        Connection.Execute(QStringLiteral("create database ") + QuoteSqlIdentifier(Name));
        Connection.SetDefaultDatabase(Name);
        Connection.Execute(QStringLiteral("create table t (id int primary key, name nvarchar(50))"));
        Connection.Execute(QStringLiteral("insert into t values (1, N'Анна')"));
    }

    void TearDown() override
    {
        // googletest calls TearDown after a skipped SetUp too; then there is no connection and
        // nothing to drop.
        if (!Connection.Connected())
            return;
        try {
            Connection.SetDefaultDatabase(QStringLiteral("master"));
            // The name is needed both as a string and as an identifier, and it holds a quote and a
            // bracket, so the two places need different quoting. Single-user mode with immediate
            // rollback ends other sessions that would block the drop. An exception is swallowed so
            // that the folder is still removed.
            Connection.Execute(QStringLiteral("if db_id(") + QuoteSqlNString(Name) + QStringLiteral(") is not null begin alter database ")
                               + QuoteSqlIdentifier(Name) + QStringLiteral(" set single_user with rollback immediate; drop database ")
                               + QuoteSqlIdentifier(Name) + QStringLiteral(" end"));
        } catch (const std::exception&) {
        }
        // Temporary_ deletes its own directory when the fixture is destroyed, so this is for the
        // subfolder of a shared folder.
        if (Remove_)
            QDir(Folder).removeRecursively();
    }

    bool DatabaseExists(const QString& Database)
    {
        const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
        query->SetSQL(DatabaseIdQuery(Database));
        query->Open();
        return !query->FieldByName(QStringLiteral("id")).isEmpty();
    }

    QTemporaryDir Temporary_;
    bool Remove_ = false;
    OdbcConnection Connection;
    // Core is built from Connection, and Context from Core, Dialogs and Progress: the order of
    // these declarations is the order of construction.
    ToolCore Core{Connection};
    RecordingDialogs Dialogs;
    RecordingProgress Progress;
    OperationContext Context{Core, Dialogs, Progress};
    QString Folder;
    QString Name;
};

}  // namespace

TEST_F(LiveBackupProof, VerifiedBackupRestoresCleanAndShowsInTheHistory)
{
    const QString backup = QDir::toNativeSeparators(QDir(Folder).filePath(QStringLiteral("proof 'x].bak")));
    // ShowWindow brings the single final message, and Verify makes VerifiedLine the end of its
    // text.
    ASSERT_EQ(BackupDB(Context, {.DBName = Name, .InstallDir = QString(), .BackupFile = backup, .AddFiles = false, .ShowWindow = true, .Verify = true}), OperationOutcome::Done);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_TRUE(Dialogs.Messages[0].Text.endsWith(VerifiedLine)) << Dialogs.Messages[0].Text.toStdString();

    const TestRestoreResult result = TestRestoreDB(Context, {.BackupFile = backup, .ScratchFolder = QDir::toNativeSeparators(Folder), .ShowWindow = true});
    EXPECT_TRUE(result.Clean()) << result.CheckErrors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(result.Header.Set.DatabaseName, Name);
    EXPECT_GT(result.Header.Set.Size, 0);
    // The restore works under a scratch name and has to drop that database itself before it
    // returns.
    EXPECT_FALSE(DatabaseExists(result.ScratchName));
    // The database it came from is untouched.
    EXPECT_TRUE(DatabaseExists(Name));

    const std::vector<BackupHistoryRow> rows = ReadBackupHistory(Connection, Name);
    ASSERT_FALSE(rows.empty());
    // The newest backup comes first, so row 0 is the one just made.
    EXPECT_EQ(rows[0].File, backup);
    EXPECT_TRUE(rows[0].Checksum);
    EXPECT_EQ(rows[0].Type, QStringLiteral("Полная"));
    EXPECT_NE(rows[0].OnServer, FileState::Missing);
}

TEST_F(LiveBackupProof, AFileThatIsNoBackupFailsVerificationAndTheTestRestore)
{
    const QString bogus = QDir(Folder).filePath(QStringLiteral("not a backup.bak"));
    {
        // The inner block closes the file, which puts its bytes on disk before the server is asked
        // to read it.
        QFile file(bogus);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64 * 1024, 'x'));
    }
    EXPECT_THROW(VerifyBackup(QDir::toNativeSeparators(bogus), Connection, nullptr), std::exception);
    EXPECT_THROW(TestRestoreDB(Context, {.BackupFile = QDir::toNativeSeparators(bogus), .ScratchFolder = QDir::toNativeSeparators(Folder), .ShowWindow = false}), std::exception);
}

TEST_F(LiveBackupProof, TheSecondBackupOfADayMarksTheFirstOverwritten)
{
    // Both runs write to one path: the second set replaces the first in the file, while the
    // server's history keeps a row for each.
    const QString backup = QDir::toNativeSeparators(QDir(Folder).filePath(QStringLiteral("day.bak")));
    ASSERT_EQ(BackupDB(Context, {.DBName = Name, .InstallDir = QString(), .BackupFile = backup, .AddFiles = false, .ShowWindow = false}), OperationOutcome::Done);
    ASSERT_EQ(BackupDB(Context, {.DBName = Name, .InstallDir = QString(), .BackupFile = backup, .AddFiles = false, .ShowWindow = false}), OperationOutcome::Done);
    const std::vector<BackupHistoryRow> rows = ReadBackupHistory(Connection, Name);
    ASSERT_GE(rows.size(), 2u);
    ASSERT_EQ(rows[0].File, backup);
    ASSERT_EQ(rows[1].File, backup);
    EXPECT_EQ(rows[0].InFile, SetState::InFile);
    EXPECT_EQ(rows[1].InFile, SetState::Overwritten);
    // The earlier one cannot be restored from the file any more: the restore says so.
    EXPECT_THROW(TestRestoreDB(Context, {.BackupFile = backup, .ScratchFolder = QDir::toNativeSeparators(Folder), .ShowWindow = false, .Choice = {rows[1].Position, rows[1].SetGuid}}),
                 std::exception);
}
