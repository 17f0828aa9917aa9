// The maintenance operations through the real FreeTDS ODBC driver against the scripted TDS server:
// what reaches the server, with the hostile names of the recording tests, and what the operations
// make of its answers.

#include "sqlserver/db/DatabaseError.h"
#include "tests/sqlserver/FreeTdsFixture.h"
#include "tests/sqlserver/HostileNames.h"
#include "sqlserver/MyMSSQL.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace kestrum;
using namespace kestrum::testing;

namespace {

class FreeTdsMaintenance : public FreeTdsTest, public ::testing::WithParamInterface<NameCase> {};

// Stands in for a progress window: it counts its calls and can throw out of one of them, as a
// closed window would, while the statement is still running on the server.
class CountingProgress : public StatementProgress {
public:
    explicit CountingProgress(int ThrowAt = 0)
        : ThrowAt_(ThrowAt)
    {
    }
    void OnProgress(DbConnection&) override
    {
        // Counted before the comparison, so the first call is number 1 and the default ThrowAt of
        // 0 matches no call. With 3, two calls return, the third throws, and Calls then reads 3.
        if (++Calls == ThrowAt_)
            throw Exception(QStringLiteral("the window was closed"));
    }
    int Calls = 0;

private:
    int ThrowAt_;
};

// BACKUP and RESTORE as the server answers them: a progress message every 10 percent, spaced in time.
TdsReply ProgressReply(const QString& Last, int PauseMs = 30)
{
    TdsReply reply;
    // Ten messages, from 10 to 100, each with a pause after it. The default 30 ms gives about 0.3
    // s in all; 2000 ms gives about 20 s, long enough for a cancel to show in the time taken.
    for (int percent = 10; percent <= 100; percent += 10)
        reply.Info(QString::number(percent) + QStringLiteral(" percent processed."), 3211).Pause(PauseMs);
    return reply.Info(Last, 3014).Done();
}

// One data file and one log, with a Windows path and a slash path on purpose: a restore has to cut
// the file name out of either kind before it puts it under the new folder.
TdsReply FileList()
{
    return TdsReply().Rows({{QStringLiteral("LogicalName"), TdsType::NVarChar, 128},
                            {QStringLiteral("PhysicalName"), TdsType::NVarChar, 260},
                            {QStringLiteral("Type"), TdsType::Char, 1},
                            {QStringLiteral("Size"), TdsType::BigInt}},
                           {{QStringLiteral("tamsel"), QStringLiteral("C:\\Old\\tamsel.mdf"), QStringLiteral("D"),
                             Q_INT64_C(5242880)},
                            {QStringLiteral("tamsel_log"), QStringLiteral("/var/opt/mssql/data/tamsel_log.ldf"),
                             QStringLiteral("L"), Q_INT64_C(1048576)}});
}


}  // namespace

TEST_P(FreeTdsMaintenance, AttachesWithTheHookAndDetaches)
{
    const NameCase& c = GetParam();
    // The replies are scripted before the call because AttachDatabase makes all its requests in
    // one go. This one supplies the parameter names that appear in the exec statement checked
    // below.
    Server.Answer(QStringLiteral("sp_sproc_columns"),
                  ProcedureColumns(QStringLiteral("sp_attach_db"), {QStringLiteral("@dbname"), QStringLiteral("@filename1"),
                                                                    QStringLiteral("@filename2")}));
    Server.Answer(QStringLiteral("exec @RETURN_VALUE"), ReturnValueRow(0));
    // One row here means the attached database has an AutoExecute procedure, which is what leads
    // to the hook being created in master.
    Server.Answer(QStringLiteral("where name = N'AutoExecute'"),
                  TdsReply().Rows({{QString(), TdsType::Int}}, {{1}}));
    AttachDatabase(c.Name, QStringLiteral("D:\\Data\\it's.mdf"), QStringLiteral("D:\\Data\\it's_log.ldf"), Connection);

    const TdsRequest attach = LastRequest(Server, QStringLiteral("exec @RETURN_VALUE"));
    EXPECT_TRUE(attach.Statement().contains(QStringLiteral("sp_attach_db;1 @dbname = @P1, @filename1 = @P2, @filename2 = @P3")))
        << attach.Statement().toStdString();
    // Two entries come before the procedure's own arguments, so three arguments make 5 and the
    // values start at index 2. The detach below has two arguments and so 4 entries.
    ASSERT_EQ(attach.Parameters.size(), 5u);
    // Values sent as parameters must arrive exactly as given. A doubled quote or bracket here
    // would mean that the name was escaped as if it were placed in the statement text.
    EXPECT_EQ(attach.Parameters[2].Value.toString(), c.Name);
    EXPECT_EQ(attach.Parameters[3].Value.toString(), QStringLiteral("D:\\Data\\it's.mdf"));
    EXPECT_EQ(attach.Parameters[4].Value.toString(), QStringLiteral("D:\\Data\\it's_log.ldf"));

    // The suffix belongs inside the brackets: the closing one is cut off and put back after it, so
    // [a]]b] becomes [a]]b_AutoExec], with the doubled bracket of the name kept.
    const QString hookIdentifier = c.Identifier.chopped(1) + QStringLiteral("_AutoExec]");
    const QString hookLiteral = c.Literal + QStringLiteral("_AutoExec");
    const QStringList statements = Server.Statements();
    // Compares whole statements, so the index is -1 unless the check was sent exactly like this.
    // The assertion has to stop the test then, as the list cut below would start at the wrong
    // place.
    const qsizetype check = statements.indexOf(QStringLiteral("select 1 from ") + c.Identifier
                                               + QStringLiteral(".dbo.sysobjects where name = N'AutoExecute'"));
    ASSERT_GE(check, 0) << statements.join(QLatin1Char('\n')).toStdString();
    const QStringList rest = statements.mid(check + 1);
    ASSERT_GE(rest.size(), 5) << statements.join(QLatin1Char('\n')).toStdString();
    // The order matters: a procedure is created in the current database, and SQL Server runs
    // startup procedures from master, so USE comes first. Drop and create are separate statements
    // because CREATE PROCEDURE must begin its batch.
    EXPECT_EQ(rest[0], QStringLiteral("USE [master]"));
    EXPECT_EQ(rest[1], QStringLiteral("BEGIN"));
    EXPECT_EQ(rest[2], QStringLiteral("if exists (select * from master.dbo.sysobjects where name = N'") + hookLiteral
                           + QStringLiteral("' and type = 'P') drop procedure ") + hookIdentifier);
    EXPECT_EQ(rest[3], QStringLiteral("create procedure ") + hookIdentifier + QStringLiteral(" as exec ") + c.Identifier
                           + QStringLiteral(".dbo.AutoExecute"));
    EXPECT_EQ(rest[4], QStringLiteral("COMMIT"));
    // Here the bracketed name is itself placed in a string literal, so both rules apply: it's
    // gives N'[it''s_AutoExec]'. The copy is needed because replace changes the string it is
    // called on.
    EXPECT_TRUE(rest.contains(QStringLiteral("exec sp_procoption N'") + QString(hookIdentifier).replace(QLatin1Char('\''), QLatin1String("''"))
                              + QStringLiteral("', N'startup', N'on'")))
        << rest.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Connection.DefaultDatabase(), QStringLiteral("master"));

    // The same texts are scripted again for the detach, and the newer answer is the one in force
    // from here on.
    Server.Answer(QStringLiteral("sp_sproc_columns"),
                  ProcedureColumns(QStringLiteral("sp_detach_db"), {QStringLiteral("@dbname"), QStringLiteral("@skipchecks")}));
    DetachDatabase(c.Name, Connection);
    const TdsRequest detach = LastRequest(Server, QStringLiteral("exec @RETURN_VALUE"));
    ASSERT_EQ(detach.Parameters.size(), 4u);
    EXPECT_EQ(detach.Parameters[2].Value.toString(), c.Name);
    EXPECT_EQ(detach.Parameters[3].Value.toString(), QStringLiteral("TRUE"));

    // The procedure reports failure only by its return value, with no server error. DetachDatabase
    // has to turn the 1 into an exception, whose text shows the name unescaped.
    Server.Answer(QStringLiteral("exec @RETURN_VALUE"), ReturnValueRow(1));
    try {
        DetachDatabase(c.Name, Connection);
        FAIL() << "no error";
    } catch (const MyException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Базу данных \"") + c.Name + QStringLiteral("\" неудалось отключить."));
    }
}

TEST_P(FreeTdsMaintenance, BacksUpToAServerPathWithProgress)
{
    const NameCase& c = GetParam();
    Server.Answer(QStringLiteral("BACKUP DATABASE"),
                  ProgressReply(QStringLiteral("BACKUP DATABASE successfully processed 169 pages.")));
    QStringList messages;
    Connection.SetOnInfoMessage([&messages](const QString& Message) { messages << Message; });
    CountingProgress progress;
    const QString file = QStringLiteral("D:\\Backups\\") + c.Name + QStringLiteral(".bak");
    // The statement contains a time that is read inside the call. The test reads the clock on both
    // sides and accepts the statement built from either, so a clock that ticks over during the
    // backup doesn't fail it.
    const QDateTime before = QDateTime::currentDateTime();
    BackupDatabase(c.Name, file, QStringLiteral("it's \"mine\""), Connection, &progress);
    const QDateTime after = QDateTime::currentDateTime();

    const QString sent = LastRequest(Server, QStringLiteral("BACKUP DATABASE")).Statement();
    EXPECT_TRUE(sent == BackupStatement(c.Name, file, QStringLiteral("it's \"mine\""), before)
                || sent == BackupStatement(c.Name, file, QStringLiteral("it's \"mine\""), after))
        << sent.toStdString();
    EXPECT_TRUE(sent.contains(QStringLiteral("set @DBName='") + c.Literal + QStringLiteral("'")));
    // A lower bound only: the script fixes the number of messages, not how often the progress is
    // called while waiting for them.
    EXPECT_GE(progress.Calls, 10);
    // Ten percentages and the closing message, none lost or repeated. Only the ends of the texts
    // are compared, which leaves room for a prefix from the driver.
    ASSERT_EQ(messages.size(), 11) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages.front().endsWith(QStringLiteral("10 percent processed.")));
    EXPECT_TRUE(messages.back().endsWith(QStringLiteral("successfully processed 169 pages.")));
    // The path is the server's: no folder "D:\Backups" appears here.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("D:\\Backups")));
    // Where a backslash is an ordinary character, the whole path is a single name. This second
    // check catches a folder made by code that took the backslash for a separator.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("D:")));
    EXPECT_EQ(Connection.CommandTimeout(), 3600);
}

TEST_P(FreeTdsMaintenance, RestoresIntoAServerFolderWithAndWithoutReplace)
{
    const NameCase& c = GetParam();
    Server.Answer(QStringLiteral("RESTORE FILELISTONLY"), FileList());
    Server.Answer(QStringLiteral("RESTORE DATABASE"),
                  ProgressReply(QStringLiteral("RESTORE DATABASE successfully processed 170 pages.")));
    // Both passes share one server, whose list of requests keeps growing. LastRequest searches
    // from the newest, so the second pass compares its own RESTORE DATABASE and not the one
    // without REPLACE.
    for (const bool replace : {false, true}) {
        CountingProgress progress;
        RestoreDatabase(c.Name, QStringLiteral("D:\\Backups\\x.bak"), QStringLiteral("D:\\Data"), replace, Connection,
                        &progress);
        EXPECT_EQ(LastRequest(Server, QStringLiteral("FILELISTONLY")).Statement(),
                  QStringLiteral("RESTORE FILELISTONLY FROM DISK = N'D:\\Backups\\x.bak'"));
        // Each MOVE pairs a logical name from the file list with the new folder and the last part
        // of the old path: /var/opt/mssql/data/tamsel_log.ldf becomes D:\Data\tamsel_log.ldf. The
        // logical names come from the backup, not from the name restored to.
        const QString statement = QStringLiteral("RESTORE DATABASE ") + c.Identifier
                                  + QStringLiteral(" FROM DISK = N'D:\\Backups\\x.bak' WITH\r\n")
                                  + QStringLiteral("MOVE N'tamsel' TO N'D:\\Data\\tamsel.mdf',\r\n")
                                  + QStringLiteral("MOVE N'tamsel_log' TO N'D:\\Data\\tamsel_log.ldf'")
                                  + (replace ? QStringLiteral(",\r\nREPLACE") : QString());
        EXPECT_EQ(LastRequest(Server, QStringLiteral("RESTORE DATABASE")).Statement(), statement);
        EXPECT_GE(progress.Calls, 10);
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("D:\\Data")));
}

// The label names the test rather than the database name, because GoogleTest accepts only ASCII
// letters, digits and underscores there and needs each name to be unique.
INSTANTIATE_TEST_SUITE_P(Names, FreeTdsMaintenance, ::testing::ValuesIn(NameCases),
                         [](const ::testing::TestParamInfo<NameCase>& Info) { return std::string(Info.param.Label); });

using FreeTdsOperations = FreeTdsTest;

TEST_F(FreeTdsOperations, TheChosenSetOfTheFileIsListedAndRestored)
{
    Server.Answer(QStringLiteral("RESTORE FILELISTONLY"), FileList());
    // The last argument picks backup set 2 and must reach both statements; otherwise the files
    // listed could belong to another set than the one restored. The null progress shows that a
    // restore runs without one.
    RestoreDatabase(QStringLiteral("tamsel"), QStringLiteral("D:\\Backups\\it's.bak"), QStringLiteral("D:\\Data"), false,
                    Connection, nullptr, 2);
    // The file name as a Unicode literal, its quote doubled, like every other statement's.
    EXPECT_EQ(LastRequest(Server, QStringLiteral("FILELISTONLY")).Statement(),
              QStringLiteral("RESTORE FILELISTONLY FROM DISK = N'D:\\Backups\\it''s.bak' WITH FILE = 2"));
    EXPECT_EQ(LastRequest(Server, QStringLiteral("RESTORE DATABASE")).Statement(),
              QStringLiteral("RESTORE DATABASE [tamsel] FROM DISK = N'D:\\Backups\\it''s.bak' WITH\r\n")
                  + QStringLiteral("FILE = 2,\r\n")
                  + QStringLiteral("MOVE N'tamsel' TO N'D:\\Data\\tamsel.mdf',\r\n")
                  + QStringLiteral("MOVE N'tamsel_log' TO N'D:\\Data\\tamsel_log.ldf'"));
}

TEST_F(FreeTdsOperations, AThrowingProgressCancelsTheBackupBeforeTheErrorLeaves)
{
    // Left alone, this backup would take about 20 s, ten pauses of 2 s. The limit of 10 s below
    // can therefore be met only if the statement is cut short.
    Server.Answer(QStringLiteral("BACKUP DATABASE"), ProgressReply(QStringLiteral("done"), 2000));
    CountingProgress progress(3);
    const auto started = std::chrono::steady_clock::now();
    try {
        BackupDatabase(QStringLiteral("db"), QStringLiteral("D:\\b\\x.bak"), QString(), Connection, &progress);
        FAIL() << "no error";
    } catch (const MyException& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("the window was closed"))) << error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Attention is the TDS message that cancels a running request. It must be the last one at this
    // point, before the next Execute adds its own, which shows that the cancel went out before the
    // exception reached the test.
    EXPECT_EQ(Server.Requests().back().Type, TdsRequest::Kind::Attention);
    // Nothing runs any more: the connection takes the next statement at once.
    EXPECT_FALSE(Connection.IsExecuting());
    Connection.Execute(QStringLiteral("select 1"));
}

TEST_F(FreeTdsOperations, ReadsSizesAndVersionAndLeavesTheConnectionFree)
{
    // Two result sets, as the real procedure gives, though the size comes from the first alone.
    // The second is there to show that rows left unread don't block the connection.
    Server.Answer(QStringLiteral("sp_spaceused"),
                  TdsReply()
                      .Rows({{QStringLiteral("database_name"), TdsType::NVarChar, 128},
                             {QStringLiteral("database_size"), TdsType::VarChar, 18},
                             {QStringLiteral("unallocated space"), TdsType::VarChar, 18}},
                            {{QStringLiteral("tamsel"), QStringLiteral("12.50 MB"), QStringLiteral("1.20 MB")}})
                      .Rows({{QStringLiteral("reserved"), TdsType::VarChar, 18}}, {{QStringLiteral("9000 KB")}}));
    Server.Answer(QStringLiteral("select @@version"),
                  TdsReply().Rows({{QStringLiteral("Version"), TdsType::NVarChar, 300}},
                                  {{QStringLiteral("Microsoft SQL Server 2005 - 9.00.5000.00 (Intel X86)")}}));
    const auto query = Connection.CreateQuery();
    // 12.50 MB is 12.5 * 1024 * 1024 = 13107200 bytes; the unallocated space is not added.
    EXPECT_EQ(GetDatabaseSize(*query), Q_INT64_C(13107200));
    // A plain statement between two uses of the query fails if the query still holds the
    // connection with unread results.
    Connection.Execute(QStringLiteral("select 2"));
    // The version is cut before the " - " that introduces the build number.
    EXPECT_EQ(GetServerVersion(*query), QStringLiteral("Microsoft SQL Server 2005"));
    EXPECT_EQ(GetMaxDatabaseSize(*query), SmallServerDatabaseLimit);
    Connection.SetDefaultDatabase(QStringLiteral("tamsel"));
    // The row already fetched must stay readable after the default database changes. 25 is the
    // length of the expected text.
    EXPECT_EQ(query->FieldByName(QStringLiteral("Version")).left(25), QStringLiteral("Microsoft SQL Server 2005"));

    // Any error gives 0 and empty.
    Server.Answer(QStringLiteral("sp_spaceused"), TdsReply().Error({2812, 62, 16, QStringLiteral("Could not find")}));
    Server.Answer(QStringLiteral("@@version"), TdsReply().Error({207, 1, 16, QStringLiteral("Invalid")}));
    EXPECT_EQ(GetDatabaseSize(*query), 0);
    EXPECT_EQ(GetServerVersion(*query), QString());
    // With no version to go by, the smaller limit is the answer, the same as for the 2005 server
    // above.
    EXPECT_EQ(GetMaxDatabaseSize(*query), SmallServerDatabaseLimit);
    Connection.Execute(QStringLiteral("select 3"));
}

TEST_F(FreeTdsOperations, AnErrorOfTheStartupOptionReachesTheCallerThroughTheRollBack)
{
    Server.Answer(QStringLiteral("where name = N'AutoExecute'"), TdsReply().Rows({{QString(), TdsType::Int}}, {{1}}));
    // The startup option is set after the commit, so when it fails there is no transaction left to
    // roll back. The caller gets the error of that roll back, not 15165.
    Server.Answer(QStringLiteral("sp_procoption"), TdsReply().Error({15165, 1, 16, QStringLiteral("Could not find object")}));
    try {
        SetupAutoExecute(QStringLiteral("db"), Connection);
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Нет активной транзакции."));
    }
    const QStringList statements = Server.Statements();
    EXPECT_EQ(statements.filter(QStringLiteral("COMMIT")).size(), 1);
    // The option is the last statement the server saw: no ROLLBACK was sent after it.
    EXPECT_TRUE(statements.last().startsWith(QStringLiteral("exec sp_procoption"))) << statements.last().toStdString();
    // Before the commit an error is rolled back quietly.
    Server.Answer(QStringLiteral("create procedure"), TdsReply().Error({2714, 3, 16, QStringLiteral("exists")}));
    // This time the failure falls inside the transaction. The call must return normally, since an
    // exception here would fail the test.
    SetupAutoExecute(QStringLiteral("db"), Connection);
    const QStringList again = Server.Statements();
    const QStringList after = again.mid(again.lastIndexOf(QRegularExpression(QStringLiteral("^create procedure"))));
    EXPECT_TRUE(after.contains(QStringLiteral("ROLLBACK"))) << after.join(QLatin1Char(' ')).toStdString();
    // The server's list covers both calls, so the single COMMIT is the first call's and the second
    // committed nothing.
    EXPECT_EQ(again.filter(QStringLiteral("COMMIT")).size(), 1);
    EXPECT_FALSE(Connection.InTransaction());
}
