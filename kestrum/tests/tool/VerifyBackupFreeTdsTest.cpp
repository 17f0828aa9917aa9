// Backups with checksums and their verification by the server, through the real FreeTDS ODBC
// driver against the scripted TDS server answering as SQL Server does.

#include "tool/core/BackupOperations.h"
#include "tests/sqlserver/FreeTdsFixture.h"
#include "tests/sqlserver/HostileNames.h"
#include "tests/tool/support/RecordingDialogs.h"
#include "tests/tool/support/RecordingProgress.h"
#include "tool/core/ServerProgress.h"
#include "tests/tool/support/TestFiles.h"
#include "tool/core/ToolCore.h"

#include <QDir>
#include <QTemporaryDir>

using namespace kestrum;
using namespace kestrum::testing;
using namespace kestrum::tool;
using kestrum::tool::testing::RecordingDialogs;
using kestrum::tool::testing::RecordingProgress;

namespace {

// What SQL Server says after reading a good backup back.
TdsReply VerifiedAnswer()
{
    // Severity 10 is informational in SQL Server, so the statement still counts as successful. The
    // errors in the damaged answer have severity 16.
    return TdsReply().Info({3262, 1, 10, QStringLiteral("The backup set on file 1 is valid.")}).Done();
}

// What it says of a damaged file: two errors of the one statement.
TdsReply DamagedAnswer()
{
    return TdsReply().Errors(
        {{3189, 1, 16, QStringLiteral("Damage to the backup set was detected.")},
         {3013, 1, 16, QStringLiteral("VERIFY DATABASE is terminating abnormally.")}});
}

// Gives each test an open connection to the scripted server and a server that verifies
// successfully. A test that needs another outcome scripts the same statement again before it calls
// BackupDB.
class VerifyBackupFreeTds : public FreeTdsTest {
protected:
    void SetUp() override
    {
        // The base class provides Server and Connection, so its set-up has to run before the
        // connection is opened.
        FreeTdsTest::SetUp();
        Connection.Open();
        // The reply names "tamsel" whatever database a test backs up; the hostile names get this
        // same answer.
        Server.Answer(QStringLiteral("sp_spaceused"),
                      TdsReply().Rows({{QStringLiteral("database_name"), TdsType::NVarChar, 128},
                                       {QStringLiteral("database_size"), TdsType::VarChar, 18}},
                                      {{QStringLiteral("tamsel"), QStringLiteral("2.00 MB")}}));
        Server.Answer(QStringLiteral("RESTORE VERIFYONLY"), VerifiedAnswer());
    }

    // The statements that touch the backup file, in the order they were sent.
    QStringList BackupStatements() const
    {
        QStringList statements;
        for (const QString& statement : Server.Statements()) {
            // Matched anywhere in the text, because the backup is sent as a batch in which other
            // statements, such as the one setting @DBName, surround the command.
            if (statement.contains(QStringLiteral("BACKUP DATABASE")) || statement.contains(QStringLiteral("RESTORE")))
                statements << statement;
        }
        return statements;
    }

    QTemporaryDir Root;
    ToolCore Core{Connection};
    RecordingDialogs Dialogs;
    RecordingProgress Progress;
    // Context ties together the three members above it, so it has to stay declared after them.
    OperationContext Context{Core, Dialogs, Progress};
};

// Joins the fixture with one NameCase per run: the raw name, its expected form as an SQL literal,
// and a label.
class VerifyHostileNames : public VerifyBackupFreeTds, public ::testing::WithParamInterface<NameCase> {};

}  // namespace

TEST_P(VerifyHostileNames, ChecksumAndVerifyOnlyCarryTheNameAndPathQuoted)
{
    const NameCase& c = GetParam();
    // The name is also a folder of the path: quotes and brackets in both.
    const QString file = Root.path() + QLatin1Char('/') + c.Name + QStringLiteral("/t'x].bak");
    EXPECT_EQ(BackupDB(Context, {.DBName = c.Name, .InstallDir = QString(), .BackupFile = file, .AddFiles = false, .ShowWindow = true, .Verify = true}), OperationOutcome::Done);

    const QStringList statements = BackupStatements();
    // An assertion rather than an expectation, since the lines below index both statements.
    ASSERT_EQ(statements.size(), 2) << statements.join(QLatin1Char('\n')).toStdString();
    // The text of a backup without checksums, and ", CHECKSUM" after it.
    QString withoutChecksum = statements[0];
    ASSERT_TRUE(withoutChecksum.endsWith(QStringLiteral(",  NOSKIP ,  STATS = 10,  NOFORMAT , CHECKSUM")));
    withoutChecksum.chop(QStringLiteral(", CHECKSUM").size());
    // 9 is the length of "NAME = N'", so the text starts at the backup set's name itself.
    const QString name = withoutChecksum.mid(withoutChecksum.indexOf(QStringLiteral("NAME = N'")) + 9);
    // The time is taken from the statement rather than from the clock, which could pass into the
    // next minute during the test. The last " backup on " is the one used, because the database
    // name in front of it is arbitrary. The pattern dd-MM-yyyy HH:mm is 16 characters long.
    const QDateTime moment = QDateTime::fromString(name.section(QStringLiteral(" backup on "), -1).left(16),
                                                   QStringLiteral("dd-MM-yyyy HH:mm"));
    ASSERT_TRUE(moment.isValid()) << name.toStdString();
    // With the recovered time the whole statement can be rebuilt and compared, which shows that
    // verification adds ", CHECKSUM" and changes nothing else.
    EXPECT_EQ(withoutChecksum, BackupStatement(c.Name, file, QString(), moment));
    EXPECT_TRUE(statements[0].contains(QStringLiteral("set @DBName='") + c.Literal + QStringLiteral("'")));
    QString fileLiteral = file;
    // Within a string literal only the single quote needs doubling; brackets stay as they are. The
    // file name t'x].bak is therefore sent as t''x].bak.
    fileLiteral.replace(QLatin1Char('\''), QStringLiteral("''"));
    EXPECT_EQ(statements[1], QStringLiteral("RESTORE VERIFYONLY FROM DISK = N'") + fileLiteral + QStringLiteral("' WITH CHECKSUM"));

    EXPECT_EQ(Progress.Started, (QStringList{QStringLiteral("Создается резервная копия базы данных."), VerifyTitle}));
    // Two titles are started but the progress is finished once: the verification carries on the
    // same operation instead of opening a second one.
    EXPECT_EQ(Progress.Finished, 1);
    EXPECT_FALSE(Progress.Running);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Text, QStringLiteral("Резервное копирование базы \"") + c.Name
                                            + QStringLiteral("\" успешно завершено.\r\nФайл копии: ") + file
                                            + QStringLiteral("\r\n") + VerifiedLine);
    EXPECT_EQ(Dialogs.Messages[0].Icon, MessageIcon::Information);
}

// The labels become part of the test names, so each must be unique and consist of characters
// GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(Names, VerifyHostileNames, ::testing::ValuesIn(NameCases),
                         [](const auto& Info) { return std::string(Info.param.Label); });

TEST_F(VerifyBackupFreeTds, WithoutTheOptionTheBackupIsAsBefore)
{
    const QString file = Root.path() + QStringLiteral("/t.bak");
    // Verify is left out of the initializer and takes its default, which means no verification:
    // one statement, one progress title and no line about it in the message.
    EXPECT_EQ(BackupDB(Context, {.DBName = QStringLiteral("tamsel"), .InstallDir = QString(), .BackupFile = file, .AddFiles = false, .ShowWindow = true}), OperationOutcome::Done);
    const QStringList statements = BackupStatements();
    ASSERT_EQ(statements.size(), 1);
    // The statement ends in a blank after NOFORMAT. With verification the suffix follows that
    // blank, which gives "NOFORMAT , CHECKSUM".
    EXPECT_TRUE(statements[0].endsWith(QStringLiteral(",  NOSKIP ,  STATS = 10,  NOFORMAT ")));
    EXPECT_EQ(Progress.Started, QStringList{QStringLiteral("Создается резервная копия базы данных.")});
    EXPECT_EQ(Dialogs.Texts(), QStringList{QStringLiteral("Резервное копирование базы \"tamsel\" успешно завершено.\r\n")
                                           + QStringLiteral("Файл копии: ") + file});
}

TEST_F(VerifyBackupFreeTds, AFailedVerificationIsAnErrorNeverASuccess)
{
    // Takes the place of the good answer scripted in SetUp. The backup itself still succeeds, so
    // the error can come only from the verification.
    Server.Answer(QStringLiteral("RESTORE VERIFYONLY"), DamagedAnswer());
    const QString file = Root.path() + QStringLiteral("/t.bak");
    try {
        BackupDB(Context, {.DBName = QStringLiteral("tamsel"), .InstallDir = QString(), .BackupFile = file, .AddFiles = false, .ShowWindow = true, .Verify = true});
        FAIL() << "no error";
    } catch (const std::exception& error) {
        const QString message = ExceptionMessage(error);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Резервная копия \"") + file
                                       + QStringLiteral("\" не прошла проверку: файл копии непригоден для восстановления.")))
            << message.toStdString();
        // The server's own words follow, both errors of them.
        EXPECT_TRUE(message.contains(QStringLiteral("Damage to the backup set was detected."))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("VERIFY DATABASE is terminating abnormally."))) << message.toStdString();
    }
    // The exception is the only report: BackupDB shows no dialog of its own on this path, neither
    // of success nor of failure. The progress still has to be finished exactly once.
    EXPECT_TRUE(Dialogs.Messages.empty());
    EXPECT_FALSE(Progress.Running);
    EXPECT_EQ(Progress.Finished, 1);
}

TEST_F(VerifyBackupFreeTds, TheServersPercentIsShownWhileItVerifies)
{
    // The session number 61 given here has to reappear in the progress query checked at the end.
    Server.Answer(QStringLiteral("@@SPID"), TdsReply().Rows({{QStringLiteral("spid"), TdsType::Int}}, {{61}}));
    // The pause keeps the verification running long enough for the progress to be queried; an
    // immediate answer would leave no time for a percent to arrive.
    Server.Answer(QStringLiteral("RESTORE VERIFYONLY"),
                  TdsReply().Pause(3000).Info({3262, 1, 10, QStringLiteral("The backup set on file 1 is valid.")}).Done());
    Server.Answer(QStringLiteral("sys.dm_exec_requests"),
                  TdsReply().Rows({{QStringLiteral("percent_complete"), TdsType::VarChar, 20},
                                   {QStringLiteral("estimated_completion_time"), TdsType::BigInt}},
                                  {{QStringLiteral("42.5"), 2000}}));
    // The main connection is busy with the verification, so the progress has to be asked for over
    // another one. The factory builds it with the same FreeTDS driver, and it reaches the same
    // scripted server.
    Core.SetConnectionFactory([] {
        auto connection = std::make_unique<OdbcConnection>();
        connection->SetDriverName(FreeTdsDriverPath());
        return std::unique_ptr<DbConnection>(std::move(connection));
    });
    EXPECT_EQ(BackupDB(Context, {.DBName = QStringLiteral("tamsel"), .InstallDir = QString(), .BackupFile = Root.path() + QStringLiteral("/t.bak"), .AddFiles = false, .ShowWindow = true, .Verify = true}),
              OperationOutcome::Done);
    // The backup itself ends at once here: every percent came while the server read the file back.
    ASSERT_FALSE(Progress.Percents.isEmpty());
    // The server sends the percent as the text "42.5" and the progress receives the whole number
    // 42. The remaining time of 2000 arrives unchanged.
    EXPECT_EQ(Progress.Percents.first(), 42);
    EXPECT_EQ(Progress.Left.first(), 2000);
    EXPECT_EQ(LastRequest(Server, QStringLiteral("sys.dm_exec_requests")).Statement(), ServerProgress::ProgressQuery(61));
}

namespace {

// Writes the new backup where the server would, while the server is at work, and notes what lay in
// the folder then.
class WritingServerProgress final : public IOperationProgress {
public:
    explicit WritingServerProgress(QString File)
        : File_(std::move(File))
    {
    }
    void StartOperation(const QString&) override {}
    void FinishOperation() override {}
    void ProcessPendingMessages() override
    {
        // This is called repeatedly while a statement runs, and only the first call may act. A
        // later one would list the folder with the new file already in it and write that file
        // again.
        if (Written_)
            return;
        Written_ = true;
        // The listing has to come before the write, so that it shows just what BackupDB left in
        // the folder. Hidden files are included, so a copy set aside as hidden would be noticed
        // too.
        FolderWhileWriting = QDir(QFileInfo(File_).path()).entryList(QDir::Files | QDir::Hidden);
        kestrum::tool::testing::WriteFile(File_, "new backup");
    }
    QStringList FolderWhileWriting;

private:
    QString File_;
    bool Written_ = false;
};

}  // namespace

TEST_F(VerifyBackupFreeTds, AFailedBackupNeverDestroysTheLastGoodOne)
{
    const QString file = Root.path() + QStringLiteral("/tamsel_151226.bak");
    struct Case {
        const char* Label;
        TdsReply Backup;
        TdsReply Verify;
        bool Succeeds;
    };
    // The pauses keep the backup statement open so that ProcessPendingMessages gets called and the
    // new file is written. In the first case the verification would succeed, so the failure is due
    // to the backup alone.
    const std::vector<Case> cases{
        {"the backup fails part-way", TdsReply().Pause(300).Errors({{3202, 1, 16, QStringLiteral("Write on \"x\" failed: 112(There is not enough space on the disk.)")}, {3013, 1, 16, QStringLiteral("BACKUP DATABASE is terminating abnormally.")}}),
         VerifiedAnswer(), false},
        {"the verification fails", TdsReply().Pause(300).Done(), DamagedAnswer(), false},
        {"both succeed", TdsReply().Pause(300).Done(), VerifiedAnswer(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        // Puts the old content back for each case, so that every round starts with a previous
        // backup whatever the one before it left.
        kestrum::tool::testing::WriteFile(file, "previous backup");
        Server.Answer(QStringLiteral("BACKUP DATABASE"), c.Backup, 1);
        Server.Answer(QStringLiteral("RESTORE VERIFYONLY"), c.Verify, 1);
        // A new object for each case, since it writes only once in its life.
        WritingServerProgress progress(file);
        const OperationContext context{Core, Dialogs, progress};
        if (c.Succeeds)
            EXPECT_EQ(BackupDB(context, {.DBName = QStringLiteral("tamsel"), .InstallDir = QString(), .BackupFile = file, .AddFiles = false, .ShowWindow = false, .Verify = true}), OperationOutcome::Done);
        else
            EXPECT_THROW(BackupDB(context, {.DBName = QStringLiteral("tamsel"), .InstallDir = QString(), .BackupFile = file, .AddFiles = false, .ShowWindow = false, .Verify = true}), std::exception);

        // The server wrote under the file's own name (its history names the real file) while the
        // previous backup lay aside beside it.
        EXPECT_TRUE(LastRequest(Server, QStringLiteral("BACKUP DATABASE")).Statement().contains(QStringLiteral("DISK = N'") + file + QLatin1Char('\'')));
        // Exactly one file lies there at that moment: the previous backup under a longer name. The
        // original name is already free for the server to write to.
        ASSERT_EQ(progress.FolderWhileWriting.size(), 1) << progress.FolderWhileWriting.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(progress.FolderWhileWriting[0].startsWith(QStringLiteral("tamsel_151226.bak.kst")));
        // Afterwards only the file itself: the new backup when it is good, the previous one otherwise.
        EXPECT_EQ(QDir(Root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("tamsel_151226.bak")});
        // In the failing cases the server has already written "new backup" under this name, so
        // finding the old content proves that the partial file was dropped and the earlier one
        // moved back.
        EXPECT_EQ(kestrum::tool::testing::ReadAll(file), c.Succeeds ? QByteArray("new backup") : QByteArray("previous backup"));
    }
}
