// The maintenance operations against a recording connection: the exact Transact-SQL, procedure
// names and parameter values they send, and what they make of the server's answers.

#include "sqlserver/MyMSSQL.h"
#include "utils/MyUtils.h"
#include "tests/sqlserver/HostileNames.h"
#include "tests/sqlserver/RecordingConnection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrum;
using kestrum::testing::NameCase;
using kestrum::testing::NameCases;
using kestrum::testing::RecordingConnection;
using kestrum::testing::Table;

namespace {

// Checks the maintenance operations against a connection that writes what it is asked to do into
// Log and answers from prepared tables, so no server is needed. A test prepares answers with
// AnswerQuery and failures with FailOn, runs one operation and compares Log, where the order of
// the entries is part of the check. LiveStatements is expected to be back at 0 even after an
// error. The HostileName tests repeat the quoting checks for every entry of NameCases. The Files
// fixture supplies a real folder, because backup and restore look at the disk before they send
// anything.
const QString CRLF = QStringLiteral("\r\n");

// Stands for a refusal by the server. AttachDatabase wraps such an error in its own message, while
// an error raised on the client side, such as a missing parameter, passes through it unchanged.
DatabaseError ServerError(const QString& Text)
{
    return DatabaseError(Text, QStringLiteral("42000"), 5000, true);
}

// Counts the calls and keeps the connection last passed in, so a test can compare the count with
// AsyncPolls and see that the callback got the caller's own connection.
class CountingProgress : public StatementProgress {
public:
    void OnProgress(DbConnection& Connection) override
    {
        ++Calls;
        Seen = &Connection;
    }
    int Calls = 0;
    DbConnection* Seen = nullptr;
};

// Each NameCase holds a database name together with its expected quoted forms, so the expected
// statements do not depend on the quoting functions under test. Literal comes without its
// surrounding quotes, Identifier with its brackets.
class HostileName : public ::testing::TestWithParam<NameCase> {};

// The query that decides whether a hook is installed. The prepared answer and the Log entry must
// both match it to the letter; without a prepared answer the database counts as having no
// AutoExecute.
QString CheckQuery(const QString& Identifier)
{
    return QStringLiteral("select 1 from ") + Identifier + QStringLiteral(".dbo.sysobjects where name = N'AutoExecute'");
}

}  // namespace

// Apostrophes, quotation marks and backslashes are each doubled: the 8 characters of bin\it's
// become the 10 of bin\\it''s. The backup and restore statements below follow another rule and
// leave the backslashes of their paths single.
TEST(EscapeSqlText, DoublesQuotesAndBackslashes)
{
    EXPECT_EQ(EscapeSqlText(QStringLiteral("bin\\it's")), QStringLiteral("bin\\\\it''s"));
    EXPECT_EQ(EscapeSqlText(QStringLiteral("say \"x\"")), QStringLiteral("say \"\"x\"\""));
    EXPECT_EQ(EscapeSqlText(QString()), QString());
}

TEST(WaitForStatement, PollsUntilTheStatementEnds)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    // The statement reports itself as still running this many times, and the callback is expected
    // once for each of them.
    connection.AsyncPolls = 5;
    CountingProgress progress;
    WaitForStatement(QStringLiteral("BACKUP x"), connection, &progress);
    EXPECT_EQ(connection.Log, QStringList({QStringLiteral("Execute(Async): BACKUP x")}));
    EXPECT_EQ(progress.Calls, 5);
    EXPECT_EQ(progress.Seen, &connection);
    // Without a callback it waits all the same.
    WaitForStatement(QStringLiteral("y"), connection, nullptr);
    // Polls adds up over both statements, 5 + 5, so the wait without a callback was also polled to
    // its end.
    EXPECT_EQ(connection.Polls, 10);
}

// The sequence matters. The database must be attached before it can be searched for AutoExecute,
// the connection moves to master because startup procedures have to live there, the old hook is
// replaced inside a transaction, and the new one is marked for startup only after the commit.
TEST_P(HostileName, AttachesWithLogFileAndInstallsTheHook)
{
    const NameCase& c = GetParam();
    RecordingConnection connection;
    connection.SetConnected(true);
    // One prepared record means that AutoExecute exists, which leads to the hook being installed.
    connection.AnswerQuery(CheckQuery(c.Identifier), Table{{QStringLiteral("c")}, {{QStringLiteral("1")}}});
    AttachDatabase(c.Name, QStringLiteral("C:\\Data\\a.mdf"), QStringLiteral("C:\\Data\\a_log.ldf"), connection);

    const QString hook = c.Name + QStringLiteral("_AutoExec");
    const QString hookLiteral = c.Literal + QStringLiteral("_AutoExec");
    // Taking off the closing bracket puts the suffix inside the identifier: [db] becomes
    // [db_AutoExec]. Brackets doubled within the name stay as they are.
    const QString hookIdentifier = c.Identifier.chopped(1) + QStringLiteral("_AutoExec]");
    // sp_procoption gets the bracketed name as a text, so apostrophes are doubled on top of the
    // bracket quoting: [it's_AutoExec] is sent as [it''s_AutoExec].
    QString hookIdentifierLiteral = hookIdentifier;
    hookIdentifierLiteral.replace(QLatin1Char('\''), QLatin1String("''"));
    // The name goes unquoted into the procedure parameters, where it is not part of any SQL text,
    // and quoted into the statements, as a literal or an identifier depending on its place.
    EXPECT_EQ(connection.Log,
              QStringList({
                  QStringLiteral("Proc sp_attach_db;1: RefreshParameters"),
                  QStringLiteral("Proc sp_attach_db;1: @DBName=") + c.Name,
                  QStringLiteral("Proc sp_attach_db;1: @filename1=C:\\Data\\a.mdf"),
                  QStringLiteral("Proc sp_attach_db;1: @filename2=C:\\Data\\a_log.ldf"),
                  QStringLiteral("Proc sp_attach_db;1: ExecProc"),
                  QStringLiteral("Query(3600).Open: ") + CheckQuery(c.Identifier),
                  QStringLiteral("DefaultDatabase=master"),
                  QStringLiteral("BeginTrans"),
                  QStringLiteral("Execute(NoRecords): if exists (select * from master.dbo.sysobjects where name = N'")
                      + hookLiteral + QStringLiteral("' and type = 'P') drop procedure ") + hookIdentifier,
                  QStringLiteral("Execute(NoRecords): create procedure ") + hookIdentifier + QStringLiteral(" as exec ")
                      + c.Identifier + QStringLiteral(".dbo.AutoExecute"),
                  QStringLiteral("CommitTrans"),
                  QStringLiteral("Execute(NoRecords): exec sp_procoption N'") + hookIdentifierLiteral
                      + QStringLiteral("', N'startup', N'on'"),
              }))
        << qPrintable(hook);
    EXPECT_EQ(connection.LiveStatements, 0);
    // Installing the hook leaves the connection in master. A caller that was working in another
    // database has to change back itself.
    EXPECT_EQ(connection.DefaultDatabase(), QStringLiteral("master"));
}

// The time is an argument, which makes the text exact: 9:05 on the last day of 2014 becomes
// 31-12-2014 09:05. The name occurs twice, as the value of @DBName and inside the backup's own
// name. In the description, REMOVABLE' ends in three apostrophes: two for the one in the value and
// one that closes the literal.
TEST_P(HostileName, BacksUpWithEveryValueQuoted)
{
    const NameCase& c = GetParam();
    const QDateTime moment(QDate(2014, 12, 31), QTime(9, 5));
    EXPECT_EQ(BackupStatement(c.Name, QStringLiteral("D:\\b\\it's.bak"), QStringLiteral("REMOVABLE'"), moment),
              QStringLiteral("declare @DBName varchar(128)\r\nset @DBName='") + c.Literal
                  + QStringLiteral("'BACKUP DATABASE @DBName TO  DISK = N'D:\\b\\it''s.bak'  WITH  INIT,  "
                                   "DESCRIPTION='REMOVABLE'''")
                  + QStringLiteral(",  NOUNLOAD ,  NAME = N'") + c.Literal
                  + QStringLiteral(" backup on 31-12-2014 09:05',  NOSKIP ,  STATS = 10,  NOFORMAT "));
}

// The folder passed in already ends in its separator, and only the last part of the old path is
// put behind it: C:\old\x.mdf goes to C:\D'\x.mdf, with the apostrophe doubled in the statement.
// The logical name after MOVE has to stay as the backup has it, since the server finds the file by
// it.
TEST_P(HostileName, RestoresWithEveryValueQuoted)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(RestoreStatement(c.Name, QStringLiteral("C:\\b\\x'.bak"), QStringLiteral("C:\\D'\\"),
                               {{c.Name, QStringLiteral("C:\\old\\") + c.Name + QStringLiteral(".mdf")}}, false),
              QStringLiteral("RESTORE DATABASE ") + c.Identifier
                  + QStringLiteral(" FROM DISK = N'C:\\b\\x''.bak' WITH\r\nMOVE N'") + c.Literal
                  + QStringLiteral("' TO N'C:\\D''\\") + c.Literal + QStringLiteral(".mdf'"));
}

// The connection starts closed, so Log begins with Open. The move to master comes before
// sp_detach_db, because a session standing in the database would itself keep it in use.
TEST_P(HostileName, DetachesWithTheNameAsAParameter)
{
    const NameCase& c = GetParam();
    RecordingConnection connection;
    DetachDatabase(c.Name, connection);
    EXPECT_EQ(connection.Log, QStringList({
                                  QStringLiteral("Open"),
                                  QStringLiteral("Execute(None): use master"),
                                  QStringLiteral("Proc sp_detach_db;1: RefreshParameters"),
                                  QStringLiteral("Proc sp_detach_db;1: @dbname=") + c.Name,
                                  QStringLiteral("Proc sp_detach_db;1: @skipchecks=TRUE"),
                                  QStringLiteral("Proc sp_detach_db;1: ExecProc"),
                              }));
    EXPECT_EQ(connection.LiveStatements, 0);
}

// The label becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Names, HostileName, ::testing::ValuesIn(NameCases),
                         [](const ::testing::TestParamInfo<NameCase>& Info) { return std::string(Info.param.Label); });

TEST(AttachDatabase, WithoutLogFileAttachesTheDataFileAlone)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    // The procedure for a single file calls its file parameter @physname, so the recording
    // connection is told which names to accept. The operation sets @DBName although @dbname is
    // declared here: parameter names are matched without regard to case.
    connection.SetParameterNames(QStringLiteral("sp_attach_single_file_db;1"),
                                 {QStringLiteral("@RETURN_VALUE"), QStringLiteral("@dbname"), QStringLiteral("@physname")});
    AttachDatabase(QStringLiteral("db"), QStringLiteral("C:\\d.mdf"), QString(), connection);
    // No AutoExecute in the database: nothing is created.
    EXPECT_EQ(connection.Log, QStringList({
                                  QStringLiteral("Proc sp_attach_single_file_db;1: RefreshParameters"),
                                  QStringLiteral("Proc sp_attach_single_file_db;1: @DBName=db"),
                                  QStringLiteral("Proc sp_attach_single_file_db;1: @physname=C:\\d.mdf"),
                                  QStringLiteral("Proc sp_attach_single_file_db;1: ExecProc"),
                                  QStringLiteral("Query(3600).Open: ") + CheckQuery(QStringLiteral("[db]")),
                              }));
}

// The message is the operation's own sentence, an empty line and then the server's text.
TEST(AttachDatabase, WrapsTheServersRefusal)
{
    RecordingConnection connection;
    connection.FailOn(QStringLiteral("sp_attach_db"), ServerError(QStringLiteral("Database 'db' already exists.")));
    try {
        AttachDatabase(QStringLiteral("db"), QStringLiteral("C:\\d.mdf"), QStringLiteral("C:\\d.ldf"), connection);
        FAIL() << "no error";
    } catch (const MyException& error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("Ошибка подключение базы данных.\r\n\r\nDatabase 'db' already exists."));
    }
    // A refused attach must stop before the search for AutoExecute, whose query would contain this
    // word.
    EXPECT_FALSE(connection.Log.join(QLatin1Char('\n')).contains(QStringLiteral("sysobjects")));
    EXPECT_EQ(connection.LiveStatements, 0);
}

TEST(AttachDatabase, PassesOtherErrorsUnchanged)
{
    RecordingConnection connection;
    // Only @dbname is declared, so setting @filename1 fails on the client before the procedure is
    // run.
    connection.SetParameterNames(QStringLiteral("sp_attach_db;1"), {QStringLiteral("@dbname")});
    try {
        AttachDatabase(QStringLiteral("db"), QStringLiteral("C:\\d.mdf"), QStringLiteral("C:\\d.ldf"), connection);
        FAIL() << "no error";
    } catch (const MyException&) {
        // A separate handler for MyException tells a wrapped error from the plain one expected
        // below.
        FAIL() << "wrapped";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Параметр \"@filename1\" не найден."));
    }
    EXPECT_EQ(connection.LiveStatements, 0);
}

// The create fails after BeginTrans, so the transaction is rolled back, which on a server also
// restores a hook dropped just before. The error is kept from the caller: a hook that cannot be
// created does not make the attach fail.
TEST(SetupAutoExecute, ErrorBeforeTheCommitIsRolledBackQuietly)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    connection.AnswerQuery(CheckQuery(QStringLiteral("[db]")), Table{{QStringLiteral("c")}, {{QStringLiteral("1")}}});
    connection.FailOn(QStringLiteral("create procedure"), ServerError(QStringLiteral("no permission")));
    EXPECT_NO_THROW(SetupAutoExecute(QStringLiteral("db"), connection));
    EXPECT_EQ(connection.Log.mid(connection.Log.size() - 2),
              QStringList({QStringLiteral("Execute(NoRecords): create procedure [db_AutoExec] as exec [db].dbo.AutoExecute"),
                           QStringLiteral("RollbackTrans")}));
    EXPECT_FALSE(connection.InTransaction());
}

// The startup option is set after the commit, so the rollback that answers its error finds no open
// transaction. The rollback's own error is then the one the caller sees, in place of "not in
// master". The hook has already been committed at that point.
TEST(SetupAutoExecute, ErrorOfTheStartupOptionReachesTheCallerThroughTheRollBack)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    connection.AnswerQuery(CheckQuery(QStringLiteral("[db]")), Table{{QStringLiteral("c")}, {{QStringLiteral("1")}}});
    connection.FailOn(QStringLiteral("sp_procoption"), ServerError(QStringLiteral("not in master")));
    try {
        SetupAutoExecute(QStringLiteral("db"), connection);
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        // The recording connection's own words; the real layer's are tested through FreeTDS.
        EXPECT_EQ(error.Message(), QStringLiteral("recording connection: no transaction"));
    }
    EXPECT_EQ(connection.Log.last(), QStringLiteral("RollbackTrans"));
}

// The check runs before BeginTrans and outside the rollback handling. Its error therefore reaches
// the caller as it is, and the failed query is the only entry in Log.
TEST(SetupAutoExecute, ErrorOfTheCheckPassesAndChangesNothing)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    connection.FailOn(QStringLiteral("sysobjects"), ServerError(QStringLiteral("Database 'db' does not exist.")));
    EXPECT_THROW(SetupAutoExecute(QStringLiteral("db"), connection), DatabaseError);
    EXPECT_EQ(connection.Log.size(), 1);
    EXPECT_EQ(connection.LiveStatements, 0);
}

TEST(DetachDatabase, RefusalNamesTheDatabase)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    // sp_detach_db returns 0 on success and 1 on failure. The operation has to look at that value,
    // since a refusal may come without a server error, as it does here.
    connection.SetReturnValue(QStringLiteral("sp_detach_db;1"), 1);
    try {
        DetachDatabase(QStringLiteral("tamsel_ts"), connection);
        FAIL() << "no error";
    } catch (const MyException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Базу данных \"tamsel_ts\" неудалось отключить."));
    }
    EXPECT_EQ(connection.LiveStatements, 0);
}

// The wrapped message belongs to the result of the detach itself. An error in the step before it
// keeps its type and text.
TEST(DetachDatabase, ErrorOfUseMasterPassesUnchanged)
{
    RecordingConnection connection;
    connection.FailOn(QStringLiteral("use master"), ServerError(QStringLiteral("broken")));
    EXPECT_THROW(DetachDatabase(QStringLiteral("db"), connection), DatabaseError);
}

// Provides a temporary folder that is removed with the fixture. Two aliases of this class give the
// backup and the restore tests their own suite names over the same set-up.
class Files : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    QString Path(const QString& Name) const { return Dir.filePath(Name); }
    // A failed assertion here ends only this method and not the test that called it. GoogleTest
    // allows such assertions only in functions that return void.
    void Touch(const QString& Name) const
    {
        QFile file(Path(Name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QTemporaryDir Dir;
};

using BackupDatabaseTest = Files;

TEST_F(BackupDatabaseTest, RunsTheStatementAsynchronouslyUnderAnHourTimeOut)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    CountingProgress progress;
    // Neither sub nor sub/dir exists yet, so the backup has to make the whole path.
    const QString file = Path(QStringLiteral("sub/dir/db.bak"));
    // The statement contains the current time to the minute. Times are taken on both sides of the
    // call, so that one of the two texts still matches when the minute changes in between.
    const QDateTime before = QDateTime::currentDateTime();
    BackupDatabase(QStringLiteral("it's"), file, QStringLiteral("REMOVABLE"), connection, &progress);
    const QDateTime after = QDateTime::currentDateTime();

    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("sub/dir"))).isDir());
    ASSERT_EQ(connection.Log.size(), 2);
    // The time-out must be set before the statement it is meant for. It is not put back
    // afterwards, as the last check of this test shows.
    EXPECT_EQ(connection.Log[0], QStringLiteral("CommandTimeout=3600"));
    const QString sent = connection.Log[1].mid(QStringLiteral("Execute(Async): ").size());
    EXPECT_TRUE(sent == BackupStatement(QStringLiteral("it's"), file, QStringLiteral("REMOVABLE"), before)
                || sent == BackupStatement(QStringLiteral("it's"), file, QStringLiteral("REMOVABLE"), after))
        << qPrintable(sent);
    // The server gets the file in this system's own form (backslashes on Windows).
    EXPECT_TRUE(sent.contains(QStringLiteral("DISK = N'") + QDir::toNativeSeparators(file) + QStringLiteral("'")))
        << qPrintable(sent);
    EXPECT_EQ(progress.Calls, connection.AsyncPolls);
    EXPECT_EQ(connection.CommandTimeout(), 3600);
}

// The server's text has two lines of its own, and both are kept after the empty line.
TEST_F(BackupDatabaseTest, FailedStatementIsWrappedInItsMessage)
{
    RecordingConnection connection;
    connection.SetConnected(true);
    connection.FailOn(QStringLiteral("BACKUP DATABASE"),
                      ServerError(QStringLiteral("Cannot open backup device.\r\nBACKUP DATABASE is terminating abnormally.")));
    try {
        BackupDatabase(QStringLiteral("db"), Path(QStringLiteral("db.bak")), QString(), connection, nullptr);
        FAIL() << "no error";
    } catch (const MyException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Не удалось создать резервную копию базы \"db\".\r\n\r\n"
                                                  "Cannot open backup device.\r\nBACKUP DATABASE is terminating abnormally."));
    }
}

TEST_F(BackupDatabaseTest, FolderThatCannotBeMadeIsReported)
{
    // A plain file stands where a folder would be needed, so making the path fails whatever rights
    // the test runs with.
    Touch(QStringLiteral("plainfile"));
    RecordingConnection connection;
    const QString folder = Path(QStringLiteral("plainfile/sub"));
    try {
        BackupDatabase(QStringLiteral("db"), folder + QStringLiteral("/db.bak"), QString(), connection, nullptr);
        FAIL() << "no error";
    } catch (const MyException& error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("Не удалось создать путь \"") + QDir::toNativeSeparators(folder) + QStringLiteral("\"."));
    }
    // The folder is made first, so on failure the connection is not even opened.
    EXPECT_TRUE(connection.Log.isEmpty());
}

using RestoreDatabaseTest = Files;

TEST_F(RestoreDatabaseTest, MovesBothFilesOfTheBackupIntoTheFolder)
{
    Touch(QStringLiteral("db.bak"));
    const QString backup = Path(QStringLiteral("db.bak"));
    const QString target = Path(QStringLiteral("restored"));
    // The statements name the files in this system's own form (backslashes on Windows).
    const QString backupText = QDir::toNativeSeparators(backup);
    // Replacing adds one option after the last MOVE and changes nothing else. On the second pass
    // the target folder already exists, which must not count as an error.
    for (const bool replace : {false, true}) {
        RecordingConnection connection;
        connection.SetConnected(true);
        const QString fileList = QStringLiteral("RESTORE FILELISTONLY FROM DISK = N'") + backupText + QStringLiteral("'");
        // One old path has the Windows form and the other the Linux form. The file name is what
        // follows the last separator of either kind, so both files land in the new folder under
        // their bare names.
        connection.AnswerQuery(fileList, Table{{QStringLiteral("LogicalName"), QStringLiteral("PhysicalName"),
                                                QStringLiteral("Type")},
                                               {{QStringLiteral("tamsel"), QStringLiteral("C:\\Old\\tamsel.mdf"),
                                                 QStringLiteral("D")},
                                                {QStringLiteral("tamsel_log"),
                                                 QStringLiteral("/var/opt/mssql/data/tamsel_log.ldf"),
                                                 QStringLiteral("L")}}});
        CountingProgress progress;
        RestoreDatabase(QStringLiteral("new'db"), backup, target, replace, connection, &progress);

        EXPECT_TRUE(QFileInfo(target).isDir());
        const QString folder = QDir::toNativeSeparators(target) + QDir::separator();
        const QString statement = QStringLiteral("RESTORE DATABASE [new'db] FROM DISK = N'") + backupText + QStringLiteral("' WITH\r\n")
                                  + QStringLiteral("MOVE N'tamsel' TO N'") + folder + QStringLiteral("tamsel.mdf',\r\n")
                                  + QStringLiteral("MOVE N'tamsel_log' TO N'") + folder + QStringLiteral("tamsel_log.ldf'")
                                  + (replace ? QStringLiteral(",\r\nREPLACE") : QString());
        // Reading the file list gets a time-out of its own, 36000 instead of the 3600 used for the
        // other queries, and must come first, because the MOVE lines are built from its records.
        EXPECT_EQ(connection.Log, QStringList({QStringLiteral("Query(36000).Open: ") + fileList,
                                               QStringLiteral("Execute(Async): ") + statement}));
        EXPECT_EQ(progress.Calls, connection.AsyncPolls);
        EXPECT_EQ(connection.LiveStatements, 0);
    }
}

// The backup file is looked for on this machine before anything is sent, so a path that only the
// server can reach is reported as missing.
TEST_F(RestoreDatabaseTest, MissingBackupFileIsReported)
{
    RecordingConnection connection;
    const QString backup = Path(QStringLiteral("none.bak"));
    try {
        RestoreDatabase(QStringLiteral("db"), backup, Path(QStringLiteral("x")), false, connection, nullptr);
        FAIL() << "no error";
    } catch (const MyException& error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("Файл резервной копии \"") + QDir::toNativeSeparators(backup) + QStringLiteral("\" не найден."));
    }
    EXPECT_TRUE(connection.Log.isEmpty());
}

TEST_F(RestoreDatabaseTest, FolderThatCannotBeMadeIsReported)
{
    Touch(QStringLiteral("db.bak"));
    Touch(QStringLiteral("plainfile"));
    // An empty folder too: the server would read it as its root folder.
    for (const QString& folder : {Path(QStringLiteral("plainfile/sub")), QString()}) {
        RecordingConnection connection;
        try {
            RestoreDatabase(QStringLiteral("db"), Path(QStringLiteral("db.bak")), folder, false, connection, nullptr);
            // ADD_FAILURE lets the loop go on to the second folder, where FAIL would leave the
            // test.
            ADD_FAILURE() << "no error for \"" << folder.toStdString() << '"';
        } catch (const MyException& error) {
            EXPECT_EQ(error.Message(),
                      QStringLiteral("Не удалось создать путь \"") + QDir::toNativeSeparators(folder) + QStringLiteral("\"."));
        }
        EXPECT_TRUE(connection.Log.isEmpty());
    }
}

// An error while reading the file list keeps its type, and one from the restore itself is wrapped,
// so callers have to expect both.
TEST_F(RestoreDatabaseTest, ErrorsOfTheFileListPassAndOfTheRestoreAreWrapped)
{
    Touch(QStringLiteral("db.bak"));
    const QString backup = Path(QStringLiteral("db.bak"));
    {
        RecordingConnection connection;
        connection.FailOn(QStringLiteral("FILELISTONLY"), ServerError(QStringLiteral("not a backup")));
        try {
            RestoreDatabase(QStringLiteral("db"), backup, Dir.path(), false, connection, nullptr);
            FAIL() << "no error";
        } catch (const MyException&) {
            FAIL() << "wrapped";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("not a backup"));
        }
    }
    RecordingConnection connection;
    // No file list is prepared here, and the restore statement is sent all the same: an empty list
    // does not stop the operation.
    connection.FailOn(QStringLiteral("RESTORE DATABASE"), ServerError(QStringLiteral("in use")));
    try {
        RestoreDatabase(QStringLiteral("db"), backup, Dir.path(), true, connection, nullptr);
        FAIL() << "no error";
    } catch (const MyException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Не удалось восстановить базу.\r\n\r\nin use"));
    }
}

TEST(GetDatabaseSize, ReadsMegabytesBeforeTheBlank)
{
    // The number before the blank is multiplied by 1048576 and rounded to whole bytes: 12.50 gives
    // 13107200, and 0.01 gives 10485.76, which becomes 10486. A text that is not a number gives 0.
    const struct {
        QString Text;
        qint64 Bytes;
    } cases[] = {{QStringLiteral("3.00 MB"), 3145728},
                 {QStringLiteral("12.50 MB"), 13107200},
                 {QStringLiteral("0.01 MB"), 10486},
                 {QStringLiteral("n/a"), 0}};
    for (const auto& c : cases) {
        RecordingConnection connection;
        connection.AnswerQuery(QStringLiteral("exec sp_spaceused"),
                               Table{{QStringLiteral("database_name"), QStringLiteral("database_size")},
                                     {{QStringLiteral("db"), c.Text}}});
        auto query = connection.CreateQuery();
        EXPECT_EQ(GetDatabaseSize(*query), c.Bytes) << qPrintable(c.Text);
        EXPECT_EQ(connection.Log, QStringList({QStringLiteral("Open"), QStringLiteral("Query(30).Open: exec sp_spaceused")}));
        // The query is still open after the reading, so closing it or giving it a new statement is
        // up to its owner.
        EXPECT_TRUE(query->Active());
    }
    // A server error is not raised but gives 0, the same as an unreadable answer, so a caller
    // cannot tell the two apart.
    RecordingConnection failing;
    failing.FailOn(QStringLiteral("sp_spaceused"), ServerError(QStringLiteral("x")));
    auto query = failing.CreateQuery();
    EXPECT_EQ(GetDatabaseSize(*query), 0);
}

TEST(GetServerVersion, TakesTheProductAndYearOfSqlServerOnly)
{
    // The product is the text up to the end of the year, matched without regard to case and
    // returned as the server wrote it. Without a year the product remains and the year is 0;
    // another product gives an empty text and 0. Years above 2005 have a limit of 10 × 1024³
    // bytes, and 2005 or an unknown year has 4 × 1024³.
    const struct {
        QString Version;
        QString Product;
        int Year;
        qint64 Limit;
    } cases[] = {
        {QStringLiteral("Microsoft SQL Server 2008 (SP1) - 10.0.2531.0 (Intel X86)"),
         QStringLiteral("Microsoft SQL Server 2008"), 2008, 10737418240},
        {QStringLiteral("microsoft sql server 2019 (RTM) - 15.0.2000.5"), QStringLiteral("microsoft sql server 2019"),
         2019, 10737418240},
        {QStringLiteral("Microsoft SQL Server 2005 - 9.00.5000.00"), QStringLiteral("Microsoft SQL Server 2005"), 2005,
         4294967296},
        {QStringLiteral("PostgreSQL 15.3 on x86_64-pc-linux-gnu"), QString(), 0, 4294967296},
        {QStringLiteral("Microsoft SQL Server"), QStringLiteral("Microsoft SQL Server"), 0, 4294967296},
    };
    for (const auto& c : cases) {
        RecordingConnection connection;
        connection.AnswerQuery(QStringLiteral("select @@version as Version"),
                               Table{{QStringLiteral("Version")}, {{c.Version}}});
        // The three calls share one query, so each helper must work on a query that an earlier
        // call has already used.
        auto query = connection.CreateQuery();
        EXPECT_EQ(GetServerVersion(*query), c.Product);
        EXPECT_EQ(GetServerVersionYear(*query), c.Year);
        EXPECT_EQ(GetMaxDatabaseSize(*query), c.Limit);
    }
    // A failed version query is treated like an unknown product: no text, no error and the smaller
    // limit.
    RecordingConnection failing;
    failing.FailOn(QStringLiteral("@@version"), ServerError(QStringLiteral("x")));
    auto query = failing.CreateQuery();
    EXPECT_EQ(GetServerVersion(*query), QString());
    EXPECT_EQ(GetMaxDatabaseSize(*query), 4294967296);
}
