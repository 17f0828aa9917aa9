// The test restore through the real FreeTDS ODBC driver against the scripted TDS server, which
// answers RESTORE HEADERONLY, FILELISTONLY, the restore, DBCC CHECKDB and the drop as SQL Server does.

#include "tests/sqlserver/FreeTdsFixture.h"
#include "tests/sqlserver/HostileNames.h"
#include "tests/tool/support/BackupHeaders.h"
#include "utils/MyException.h"
#include "tests/tool/support/RecordingDialogs.h"
#include "tests/tool/support/RecordingProgress.h"
#include "tests/tool/support/TestFiles.h"
#include "tool/core/TestRestore.h"
#include "tool/core/ToolCore.h"

#include <QDateTime>
#include <QTemporaryDir>

using namespace kestrum;
using namespace kestrum::testing;
using namespace kestrum::tool;
using kestrum::tool::testing::BackupSetsReply;
using kestrum::tool::testing::EveningGuid;
using kestrum::tool::testing::MorningGuid;
using kestrum::tool::testing::RecordingDialogs;
using kestrum::tool::testing::RecordingProgress;
using kestrum::tool::testing::TwoSetsOfOneDay;
using kestrum::tool::testing::WriteFile;

namespace {

// Runs TestRestoreDB over a real ODBC connection against a scripted server, then checks three
// things: the statements the server logged, the result or exception that came back, and what the
// recording dialogs and progress saw. The fixture scripts a sound backup holding one set, and a
// test changes the course of a run by registering another answer for the same statement text
// before the call, the later answer taking the place of the earlier. A sound run reads the header,
// the file list and DB_ID, restores under a scratch name, runs DBCC CHECKDB and drops the scratch
// database. Once a restore has been sent, the tests expect a drop whatever went wrong in between.
TdsReply Header(const QString& DatabaseName)
{
    // The figures are tied to the message checks: 3355443 bytes / 1048576 gives the expected "3.2
    // МБ", and the seconds in 10:30:05 can only come from BackupFinishDate, as the backup name
    // stops at the minutes.
    return TdsReply().Rows({{QStringLiteral("BackupName"), TdsType::NVarChar, 128},
                            {QStringLiteral("DatabaseName"), TdsType::NVarChar, 128},
                            {QStringLiteral("BackupSize"), TdsType::BigInt},
                            {QStringLiteral("BackupFinishDate"), TdsType::DateTime}},
                           {{DatabaseName + QStringLiteral(" backup on 01-12-2026 10:30"), DatabaseName, 3355443,
                             QDateTime(QDate(2026, 12, 1), QTime(10, 30, 5))}});
}

// One data and one log file, in that order, since the scratch files are numbered by position: the
// .mdf becomes stem_1.mdf and the .LDF becomes stem_2.LDF with its capitals kept. Only the data
// file's logical name varies, so the log row stays a fixed point in the expected MOVE clauses.
TdsReply FileList(const QString& LogicalData)
{
    return TdsReply().Rows({{QStringLiteral("LogicalName"), TdsType::NVarChar, 128},
                            {QStringLiteral("PhysicalName"), TdsType::NVarChar, 260},
                            {QStringLiteral("Type"), TdsType::Char, 1}},
                           {{LogicalData, QStringLiteral("C:\\Data\\tamsel.mdf"), QStringLiteral("D")},
                            {QStringLiteral("tamsel_log"), QStringLiteral("C:\\Data\\tamsel_log.LDF"), QStringLiteral("L")}});
}

// DB_ID gives NULL for a name the server does not know, so a free name is one row holding a null,
// not an empty result.
TdsReply NoDatabase()
{
    return TdsReply().Rows({{QStringLiteral("id"), TdsType::Int}}, {{QVariant()}});
}

// A progress whose user cancels once the server has begun to restore.
class CancellingProgress final : public IOperationProgress {
public:
    void StartOperation(const QString&) override {}
    void FinishOperation() override {}
    // The flag is set before the throw, so only the first call cancels. Later calls on the same
    // object return quietly, which lets the cleanup after the cancel go through even if it polls
    // this progress too.
    void ProcessPendingMessages() override
    {
        if (!Cancelled_) {
            Cancelled_ = true;
            throw MyException(QString(), QStringLiteral("Отменено пользователем."));
        }
    }

private:
    bool Cancelled_ = false;
};

// Leaves a connection open and a one-set backup of tamsel scripted, so a test states only what
// differs. RESTORE DATABASE, DBCC CHECKDB and DROP DATABASE get no answer here; the hostile-name
// runs, which script none either, still come out clean.
class TestRestoreFreeTds : public FreeTdsTest {
protected:
    void SetUp() override
    {
        FreeTdsTest::SetUp();
        Connection.Open();
        // The quote, bracket and blank in both paths make quoting visible in each test: inside
        // N'...' the quote must be doubled and the bracket left alone, so it's] becomes it''s].
        Backup = Root.path() + QStringLiteral("/it's] t.bak");
        WriteFile(Backup, "backup");
        Folder = Root.path() + QStringLiteral("/scratch 'x]");
        Server.Answer(QStringLiteral("RESTORE HEADERONLY"), Header(QStringLiteral("tamsel")));
        Server.Answer(QStringLiteral("RESTORE FILELISTONLY"), FileList(QStringLiteral("tamsel")));
        // The key includes "select" because the drop statement asks DB_ID( as well, after an IF; a
        // shorter key would also fit the drop.
        Server.Answer(QStringLiteral("select DB_ID("), NoDatabase());
    }

    // The scratch name the restore used.
    QString Scratch() const
    {
        const QString restore = LastRequest(Server, QStringLiteral("RESTORE DATABASE")).Statement();
        const qsizetype open = restore.indexOf(QLatin1Char('['));
        // The end is sought as "] FROM DISK" and not as the first bracket, since a bracket within
        // the name is doubled: [a]]b_proverka_s] FROM DISK yields a]]b_proverka_s, and undoing the
        // doubling gives a]b_proverka_s.
        const qsizetype close = restore.indexOf(QStringLiteral("] FROM DISK"));
        return restore.mid(open + 1, close - open - 1).replace(QStringLiteral("]]"), QStringLiteral("]"));
    }

    // The statements of the test restore as sent, without the connection's own.
    QStringList Sent() const
    {
        QStringList sent;
        for (const QString& statement : Server.Statements()) {
            // The drop passes this filter too, through its DB_ID test, so a full run leaves it
            // after the five statements of the restore proper.
            if (statement.contains(QStringLiteral("RESTORE")) || statement.contains(QStringLiteral("DB_ID"))
                || statement.contains(QStringLiteral("DBCC")))
                sent << statement;
        }
        return sent;
    }

    // The server's log grows through the whole test, so after several runs this holds the drops of
    // all of them; compare with an earlier count in that case.
    QStringList Drops() const { return Server.Statements().filter(QStringLiteral("DROP DATABASE")); }

    QTemporaryDir Root;
    QString Backup;
    QString Folder;
    ToolCore Core{Connection};
    RecordingDialogs Dialogs;
    RecordingProgress Progress;
    // Built from the three members above it. Members are initialised in declaration order, so this
    // one has to stay below them.
    OperationContext Context{Core, Dialogs, Progress};
};

// Runs once per NameCase: Name is the raw database name, Literal the same name as it must stand
// between N' and ', and Label a short text for the test's name.
class TestRestoreHostileNames : public TestRestoreFreeTds, public ::testing::WithParamInterface<NameCase> {};

}  // namespace

TEST_P(TestRestoreHostileNames, EveryStatementCarriesTheNamesQuoted)
{
    const NameCase& c = GetParam();
    // The hostile name enters by two doors: as the database name, from which the scratch name is
    // made, and as the data file's logical name, which goes into a MOVE clause.
    Server.Answer(QStringLiteral("RESTORE HEADERONLY"), Header(c.Name));
    Server.Answer(QStringLiteral("RESTORE FILELISTONLY"), FileList(c.Name));
    const TestRestoreResult result = TestRestoreDB(Context, {.BackupFile = Backup, .ScratchFolder = Folder, .ShowWindow = true});

    EXPECT_TRUE(result.Clean());
    const QString scratch = result.ScratchName;
    EXPECT_TRUE(scratch.startsWith(c.Name + QStringLiteral("_proverka_"))) << scratch.toStdString();
    EXPECT_EQ(Scratch(), scratch);
    // The scratch name is needed in two quotings. As a literal its quotes are doubled, as an
    // identifier its closing brackets: a'b]c is N'a''b]c' in DB_ID but [a'b]]c] in RESTORE, DBCC
    // and DROP.
    const QString scratchLiteral = QString(scratch).replace(QLatin1Char('\''), QStringLiteral("''"));
    const QString stem = ScratchFileStem(scratch);
    const QString scratchIdentifier = QLatin1Char('[') + QString(scratch).replace(QLatin1Char(']'), QStringLiteral("]]")) + QLatin1Char(']');
    // Opens the literal without closing it; each expected MOVE target appends the stem, number and
    // extension and then the final quote.
    const QString folder = QStringLiteral("N'") + Root.path() + QStringLiteral("/scratch ''x]/");
    const QStringList expected{
        QStringLiteral("RESTORE HEADERONLY FROM DISK = N'") + Root.path() + QStringLiteral("/it''s] t.bak'"),
        QStringLiteral("RESTORE FILELISTONLY FROM DISK = N'") + Root.path() + QStringLiteral("/it''s] t.bak' WITH FILE = 1"),
        QStringLiteral("select DB_ID(N'") + scratchLiteral + QStringLiteral("') as id"),
        QStringLiteral("RESTORE DATABASE ") + scratchIdentifier + QStringLiteral(" FROM DISK = N'") + Root.path()
            + QStringLiteral("/it''s] t.bak' WITH\r\nFILE = 1,\r\nMOVE N'") + c.Literal + QStringLiteral("' TO ") + folder + stem
            + QStringLiteral("_1.mdf',\r\nMOVE N'tamsel_log' TO ") + folder + stem + QStringLiteral("_2.LDF'"),
        QStringLiteral("DBCC CHECKDB (") + scratchIdentifier + QStringLiteral(") WITH NO_INFOMSGS"),
    };
    // Compared as an ordered list, so the header and file list must be read, and the scratch name
    // looked up, before the restore is sent. The drop, sixth in the list, is checked on its own
    // below.
    EXPECT_EQ(Sent().mid(0, 5), expected);
    ASSERT_EQ(Drops().size(), 1);
    // The DB_ID condition lets the same statement serve when the restore failed before creating a
    // database: it then does nothing instead of raising an error.
    EXPECT_EQ(Drops()[0], QStringLiteral("IF DB_ID(N'") + scratchLiteral + QStringLiteral("') IS NOT NULL DROP DATABASE ")
                              + scratchIdentifier);

    // The check starts its own title within the running operation, hence two starts but a single
    // finish.
    EXPECT_EQ(Progress.Started, (QStringList{TestRestoreTitle, CheckTitle}));
    EXPECT_EQ(Progress.Finished, 1);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Icon, MessageIcon::Information);
    const QStringList lines = Dialogs.Messages[0].Text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 5) << Dialogs.Messages[0].Text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Проверка восстановления из файла \"") + Backup + QStringLiteral("\" прошла успешно."));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Копия базы \"") + c.Name + QStringLiteral("\" от 2026-12-01 10:30:05")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(", размер 3.2 МБ."))) << lines[1].toStdString();
    // The elapsed time differs from run to run, so only the text around it is compared.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Восстановлена за "))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" с во временную базу \"") + scratch + QStringLiteral("\".")));
    EXPECT_EQ(lines[3], QStringLiteral("DBCC CHECKDB: ошибок не найдено."));
    EXPECT_EQ(lines[4], QStringLiteral("Временная база \"") + scratch + QStringLiteral("\" удалена."));
}

// The suffix comes from Label because gtest allows only letters, digits and underscores in test
// names, which the database names themselves would break.
INSTANTIATE_TEST_SUITE_P(Names, TestRestoreHostileNames, ::testing::ValuesIn(NameCases),
                         [](const auto& Info) { return std::string(Info.param.Label); });

// The last argument of Answer limits it to one use: the first DB_ID query gets id 7, a taken name,
// and the second falls back to the fixture's NULL. A new name must be proposed in between, and the
// one found free must be the one restored and returned.
TEST_F(TestRestoreFreeTds, TheScratchNameNeverTakesAnExistingDatabase)
{
    // The first name proposed exists on the server already.
    Server.Answer(QStringLiteral("select DB_ID("), TdsReply().Rows({{QStringLiteral("id"), TdsType::Int}}, {{7}}), 1);
    const TestRestoreResult result = TestRestoreDB(Context, {.BackupFile = Backup, .ScratchFolder = Folder, .ShowWindow = false});
    const QStringList asked = Server.Statements().filter(QStringLiteral("select DB_ID("));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_NE(asked[0], asked[1]);
    EXPECT_EQ(asked[1], DatabaseIdQuery(result.ScratchName));
    EXPECT_EQ(Scratch(), result.ScratchName);
    // Without the window nothing is shown.
    EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(TestRestoreFreeTds, CorruptionFoundByCheckDbIsReportedAndTheScratchDropped)
{
    Server.Answer(QStringLiteral("DBCC CHECKDB"),
                  TdsReply().Errors(
                      {{8928, 1, 16, QStringLiteral("Object ID 5, index ID 0, partition ID 327680: Page (1:153) could not be processed.")},
                       {8939, 98, 16, QStringLiteral("Table error: Object ID 5, index ID 0, page (1:153). Test (IS_OFF (BUF_IOERR)) failed.")},
                       {8989, 1, 16, QStringLiteral("CHECKDB found 0 allocation errors and 2 consistency errors in database 'x'.")}}));
    // Damage is a finding and not a failure of the test restore, so the call returns a result and
    // shows a warning instead of throwing.
    const TestRestoreResult result = TestRestoreDB(Context, {.BackupFile = Backup, .ScratchFolder = Folder, .ShowWindow = true});

    EXPECT_FALSE(result.Clean());
    // The closing summary, 8989, is kept along with the two page errors, which makes three.
    ASSERT_EQ(result.CheckErrors.size(), 3) << result.CheckErrors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(result.CheckErrors[0].endsWith(QStringLiteral("Page (1:153) could not be processed.")));
    EXPECT_TRUE(result.CheckErrors[2].endsWith(QStringLiteral("2 consistency errors in database 'x'.")));
    EXPECT_EQ(Drops().size(), 1);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Icon, MessageIcon::Warning);
    EXPECT_TRUE(Dialogs.Messages[0].Text.startsWith(QStringLiteral("Проверка восстановления из файла \"") + Backup
                                                    + QStringLiteral("\": база восстанавливается, но повреждена.")));
    EXPECT_TRUE(Dialogs.Messages[0].Text.contains(QStringLiteral("\r\nDBCC CHECKDB нашла ошибки:\r\n")));
    EXPECT_TRUE(Dialogs.Messages[0].Text.endsWith(QStringLiteral("\" удалена.")));
}

// Here the outcome is an exception without the word for damage, because a check that could not run
// says nothing about the backup. The scratch database is dropped all the same.
TEST_F(TestRestoreFreeTds, ErrorsThatKeptCheckDbFromCheckingAreNoDamage)
{
    // The database gone, no snapshot, tempdb full: nothing is known of the backup's soundness.
    const std::vector<TdsMessageText> cases{
        {2520, 1, 16, QStringLiteral("Could not find database 'x'. Database may not be activated yet.")},
        {7926, 1, 16, QStringLiteral("Check statement aborted. The database could not be checked as a database snapshot could not be created.")},
        {7928, 1, 16, QStringLiteral("The database snapshot for online checks could not be created.")},
        {8921, 1, 16, QStringLiteral("Check terminated. A failure was detected while collecting facts. Possibly tempdb out of space.")},
    };
    for (const TdsMessageText& c : cases) {
        SCOPED_TRACE(c.Number);
        // Each answer serves one run only, so the next case starts with its own error.
        Server.Answer(QStringLiteral("DBCC CHECKDB"), TdsReply().Error(c), 1);
        const qsizetype drops = Drops().size();
        try {
            TestRestoreDB(Context, {.BackupFile = Backup, .ScratchFolder = Folder, .ShowWindow = true});
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test function.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            const QString message = ExceptionMessage(error);
            EXPECT_TRUE(message.contains(QStringLiteral("не выполнена: DBCC CHECKDB не смогла проверить базу: "))) << message.toStdString();
            EXPECT_TRUE(message.contains(c.Text.left(20))) << message.toStdString();
            EXPECT_FALSE(message.contains(QStringLiteral("повреждена"))) << message.toStdString();
            EXPECT_TRUE(message.endsWith(QStringLiteral("\" удалена."))) << message.toStdString();
        }
        // The runs share one server log, so each case is measured by the increase of one drop, not
        // by the total.
        EXPECT_EQ(Drops().size(), drops + 1);
    }
    EXPECT_TRUE(Dialogs.Messages.empty());
}

// The verdict goes by individual numbers, as a range would mix the two kinds: 8921 and 8967 mean
// the check could not be done, though they lie among findings such as 8905, 8951 and 8976.
TEST(TestRestoreVerdicts, OnlyTheListedErrorsCountAsDamage)
{
    for (const int damage : {824, 2508, 2511, 2533, 2570, 2576, 7965, 7985, 8905, 8928, 8939, 8951, 8976, 8989, 8998})
        EXPECT_TRUE(IsCheckFinding(damage)) << damage;
    for (const int couldNotCheck : {0, 208, 2520, 5030, 7919, 7926, 7928, 7929, 8921, 8967, 3013})
        EXPECT_FALSE(IsCheckFinding(couldNotCheck)) << couldNotCheck;
}

// The same kind of damage with a working drop returns a result and opens a window. When the drop
// fails as well, everything travels in one exception and no window is shown. The drop's answer has
// no use limit, so a repeated attempt fails too.
TEST_F(TestRestoreFreeTds, DamageFoundAndADropThatFailsAreBothNamed)
{
    Server.Answer(QStringLiteral("DBCC CHECKDB"),
                  TdsReply().Errors(
                      {{8928, 1, 16, QStringLiteral("Object ID 5, index ID 0, partition ID 327680: Page (1:153) could not be processed.")},
                       {8989, 1, 16, QStringLiteral("CHECKDB found 0 allocation errors and 1 consistency errors in database 'x'.")}}));
    Server.Answer(QStringLiteral("DROP DATABASE"),
                  TdsReply().Error({3702, 1, 16, QStringLiteral("Cannot drop database because it is currently in use.")}));
    try {
        TestRestoreDB(Context, {.BackupFile = Backup, .ScratchFolder = Folder, .ShowWindow = true});
        FAIL() << "no error";
    } catch (const std::exception& error) {
        const QString message = ExceptionMessage(error);
        // The verdict first, then the cleanup's failure: neither hides the other.
        EXPECT_TRUE(message.startsWith(QStringLiteral("Проверка восстановления из файла \"") + Backup
                                       + QStringLiteral("\": база восстанавливается, но повреждена.")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("Page (1:153) could not be processed."))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("currently in use"))) << message.toStdString();
        EXPECT_TRUE(message.endsWith(QStringLiteral("Удалите ее вручную."))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("\" удалена."))) << message.toStdString();
    }
    EXPECT_TRUE(Dialogs.Messages.empty());
}

// A set is picked by its position in the file together with its Guid. The position has to reach
// both FILELISTONLY and the restore, or the MOVE clauses could be built from another set's files.
TEST_F(TestRestoreFreeTds, TheChosenSetOfAFileIsTested)
{
    Server.Answer(QStringLiteral("RESTORE HEADERONLY"), BackupSetsReply(TwoSetsOfOneDay()));
    // By default the last set; the result says which of the two was tested.
    TestRestoreResult result = TestRestoreDB(Context, {.BackupFile = Backup, .ScratchFolder = Folder, .ShowWindow = true});
    EXPECT_TRUE(LastRequest(Server, QStringLiteral("FILELISTONLY")).Statement().endsWith(QStringLiteral(" WITH FILE = 2")));
    EXPECT_TRUE(LastRequest(Server, QStringLiteral("RESTORE DATABASE")).Statement().contains(QStringLiteral(" WITH\r\nFILE = 2,\r\n")));
    EXPECT_EQ(result.Header.Set.FinishDate, QStringLiteral("2026-12-15 22:00:04"));
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_TRUE(Dialogs.Messages[0].Text.contains(
        QStringLiteral("\r\nВ файле несколько копий; восстанавливается копия № 2 из 2 от 2026-12-15 22:00:04 (Разностная).\r\n")))
        << Dialogs.Messages[0].Text.toStdString();

    // Position 1 and the Guid agree here, so the earlier full backup is restored in place of the
    // default last one.
    result = TestRestoreDB(Context, {.BackupFile = Backup, .ScratchFolder = Folder, .ShowWindow = false, .Choice = {1, MorningGuid}});
    EXPECT_TRUE(LastRequest(Server, QStringLiteral("RESTORE DATABASE")).Statement().contains(QStringLiteral(" WITH\r\nFILE = 1,\r\n")));
    EXPECT_EQ(result.Header.Set.Type, QStringLiteral("Полная"));

    // The set the history knew is gone from the file: nothing is restored, no scratch database made.
    const qsizetype restores = Server.Statements().filter(QStringLiteral("RESTORE DATABASE")).size();
    // Position 2 exists in the file but holds a set with another Guid, so the position alone is
    // not enough and the call throws.
    EXPECT_THROW(TestRestoreDB(Context, {.BackupFile = Backup, .ScratchFolder = Folder, .ShowWindow = false, .Choice = {2, MorningGuid}}), std::exception);
    // The two runs above have already logged restores, so the check is that the count stays the
    // same, not that it is zero.
    EXPECT_EQ(Server.Statements().filter(QStringLiteral("RESTORE DATABASE")).size(), restores);
}

TEST_F(TestRestoreFreeTds, AFailedRestoreStillDropsTheScratchDatabase)
{
    Server.Answer(QStringLiteral("RESTORE DATABASE"),
                  TdsReply().Errors({{3257, 1, 16, QStringLiteral("There is insufficient free space on disk volume 'C:\\'.")},
                                     {3013, 1, 16, QStringLiteral("RESTORE DATABASE is terminating abnormally.")}}));
    try {
        TestRestoreDB(Context, {.BackupFile = Backup, .ScratchFolder = Folder, .ShowWindow = true});
        FAIL() << "no error";
    } catch (const std::exception& error) {
        const QString message = ExceptionMessage(error);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Проверка восстановления из файла \"") + Backup
                                       + QStringLiteral("\" не выполнена: ")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("insufficient free space"))) << message.toStdString();
        EXPECT_TRUE(message.endsWith(QStringLiteral("\" удалена."))) << message.toStdString();
    }
    // A database that was not restored is not checked; the run goes from the failed restore
    // straight to the drop.
    EXPECT_TRUE(Server.Statements().filter(QStringLiteral("DBCC")).isEmpty());
    ASSERT_EQ(Drops().size(), 1);
    // Searching for the bare name works because a scratch name made from tamsel has no quote or
    // bracket to double; with a hostile name the statement would hold the quoted form.
    EXPECT_TRUE(Drops()[0].contains(Scratch()));
    EXPECT_TRUE(Dialogs.Messages.empty());
    // The operation must be closed on the way out of an exception as well, or the progress would
    // stay open.
    EXPECT_FALSE(Progress.Running);
}

TEST_F(TestRestoreFreeTds, ACancelStopsTheServerAndDropsTheScratchDatabase)
{
    // The pause holds the reply back, so the restore is still under way when the progress is
    // polled and throws.
    Server.Answer(QStringLiteral("RESTORE DATABASE"), TdsReply().Pause(20000).Done());
    CancellingProgress cancelling;
    const OperationContext context{Core, Dialogs, cancelling};
    try {
        TestRestoreDB(context, {.BackupFile = Backup, .ScratchFolder = Folder, .ShowWindow = false});
        FAIL() << "no error";
    } catch (const std::exception& error) {
        const QString message = ExceptionMessage(error);
        EXPECT_TRUE(message.contains(QStringLiteral("не выполнена: Отменено пользователем."))) << message.toStdString();
        EXPECT_TRUE(message.endsWith(QStringLiteral("\" удалена."))) << message.toStdString();
    }
    // The server was told to stop (attention), and the drop came after it.
    bool attention = false;
    // An attention is a TDS request kind of its own and carries no statement text, so it is sought
    // among the requests.
    for (const TdsRequest& request : Server.Requests())
        attention = attention || request.Type == TdsRequest::Kind::Attention;
    EXPECT_TRUE(attention);
    ASSERT_EQ(Drops().size(), 1);
    EXPECT_TRUE(Server.Statements().filter(QStringLiteral("DBCC")).isEmpty());
}

TEST_F(TestRestoreFreeTds, ALostConnectionIsOpenedAgainForTheDrop)
{
    Server.Answer(QStringLiteral("DBCC CHECKDB"), TdsReply().HangUp());
    try {
        TestRestoreDB(Context, {.BackupFile = Backup, .ScratchFolder = Folder, .ShowWindow = true});
        FAIL() << "no error";
    } catch (const std::exception& error) {
        const QString message = ExceptionMessage(error);
        EXPECT_TRUE(message.endsWith(QStringLiteral("\" удалена."))) << message.toStdString();
    }
    // One login is from the fixture's Open, the second from reconnecting after the hang-up during
    // DBCC CHECKDB; without it the scratch database would stay on the server.
    EXPECT_EQ(Server.Logins().size(), 2u);
    ASSERT_EQ(Drops().size(), 1);
    EXPECT_TRUE(Drops()[0].contains(Scratch()));
    EXPECT_FALSE(Progress.Running);
}

// Restore and check both succeed here, so there is no verdict of damage to put first and the
// message opens with the database left behind. The success window must not appear, since the user
// still has something to remove by hand.
TEST_F(TestRestoreFreeTds, ADropThatFailsIsNeverASuccess)
{
    Server.Answer(QStringLiteral("DROP DATABASE"),
                  TdsReply().Error({3702, 1, 16, QStringLiteral("Cannot drop database because it is currently in use.")}));
    try {
        TestRestoreDB(Context, {.BackupFile = Backup, .ScratchFolder = Folder, .ShowWindow = true});
        FAIL() << "no error";
    } catch (const std::exception& error) {
        const QString message = ExceptionMessage(error);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Временную базу \""))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("currently in use"))) << message.toStdString();
        EXPECT_TRUE(message.endsWith(QStringLiteral("Удалите ее вручную."))) << message.toStdString();
    }
    // Tried on the connection, then once more on a new one.
    EXPECT_EQ(Drops().size(), 2);
    EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST(TestRestoreNames, ScratchNamesAndFiles)
{
    // Blanks around the name are trimmed, and an empty name is replaced by "backup" so that the
    // scratch name still has a readable start.
    EXPECT_EQ(ScratchDatabaseName(QStringLiteral(" tamsel "), QStringLiteral("s")), QStringLiteral("tamsel_proverka_s"));
    EXPECT_EQ(ScratchDatabaseName(QString(), QStringLiteral("s")), QStringLiteral("backup_proverka_s"));
    // SQL Server limits a database name to 128 characters. "_proverka_" takes 10 and this suffix
    // 20, which leaves at most 98 of the 200 letters.
    EXPECT_LE(ScratchDatabaseName(QString(200, QLatin1Char('a')), QStringLiteral("20261201_103005_ffff")).size(), 128);
    const std::vector<BackupFile> files = ScratchFiles({{QStringLiteral("a"), QStringLiteral("C:\\x\\a.mdf")},
                                                        {QStringLiteral("b"), QStringLiteral("/var/opt/b")},
                                                        {QStringLiteral("c"), QStringLiteral("C:\\x\\c.n'df]")}},
                                                       QStringLiteral("s"));
    ASSERT_EQ(files.size(), 3u);
    // Each file is named by stem and position counted from 1, which keeps names distinct whatever
    // the backup calls them. Only a plain extension is carried over: .mdf stays, a path without
    // one gets none, and .n'df] is dropped for its quote and bracket.
    EXPECT_EQ(files[0].second, QStringLiteral("s_1.mdf"));
    EXPECT_EQ(files[1].second, QStringLiteral("s_2"));
    EXPECT_EQ(files[2].second, QStringLiteral("s_3"));
    // A name from the backup never leads the files out of the scratch folder.
    // An extension with a line break after it is no plain one.
    EXPECT_EQ(ScratchFiles({{QStringLiteral("a"), QStringLiteral("C:\\x\\a.mdf\n")}}, QStringLiteral("s"))[0].second,
              QStringLiteral("s_1"));
    EXPECT_EQ(ScratchFiles({{QStringLiteral("a"), QStringLiteral("a.mdf")}}, QStringLiteral("..\\..\\Windows/x:y 'б]"))[0].second,
              QStringLiteral("______Windows_x_y__б__1.mdf"));
}
