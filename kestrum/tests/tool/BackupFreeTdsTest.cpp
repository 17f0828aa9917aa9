// The backup with the installation files through the real FreeTDS ODBC driver against the scripted
// TDS server: what each INSERT carries, the limits, the questions and the messages.

#include "tool/core/BackupOperations.h"
#include "tests/sqlserver/FreeTdsFixture.h"
#include "tests/tool/support/TestFiles.h"
#include "tests/tool/support/RecordingDialogs.h"
#include "tests/tool/support/RecordingProgress.h"
#include "tool/core/ServerProgress.h"
#include "tool/core/ToolCore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>

#include <unistd.h>

using namespace kestrum;
using namespace kestrum::testing;
using namespace kestrum::tool;
using kestrum::tool::testing::RecordingDialogs;
using kestrum::tool::testing::RecordingProgress;

using kestrum::tool::testing::WriteFile;

namespace {

// One sp_spaceused row as the backup code reads it. Size is text with its unit, such as "2.00 MB",
// and goes out unchanged so that tests can also send units or empty text the parser has to deal
// with.
TdsReply SpaceUsed(const QString& Size)
{
    return TdsReply().Rows({{QStringLiteral("database_name"), TdsType::NVarChar, 128},
                            {QStringLiteral("database_size"), TdsType::VarChar, 18}},
                           {{QStringLiteral("tamsel"), Size}});
}

// Shared ground for the backup tests: an open FreeTDS connection, a temporary install folder with
// a program in it, and recorders for dialogs and progress. A test may script further server
// answers over those given in SetUp.
class BackupFreeTds : public FreeTdsTest {
protected:
    // The base set-up runs first and the connection is opened after it. The settings are taken as
    // a copy, changed and handed back with SetSettings.
    void SetUp() override
    {
        FreeTdsTest::SetUp();
        Connection.Open();
        Install = Root.path() + QStringLiteral("/install");
        ToolSettings settings = Core.Settings();
        // The limit is exclusive: a file of 99 bytes is stored, a file of exactly 100 is left out.
        settings._MaxSizeAddDB = 100;
        settings._ApprNamePathName = Install + QStringLiteral("/tamsel.exe");
        Core.SetSettings(settings);
        // The program and its .version file lie in the install folder, so a test that stores the
        // folder finds these two among the rows besides its own files.
        WriteFile(Core.Settings()._ApprNamePathName, "MZ program");
        WriteFile(Core.Settings()._ApprNamePathName + QStringLiteral(".version"), "FileVersion=2.5.1.120\n");
        Server.Answer(QStringLiteral("INSERT INTO"), TdsReply().RowCount(1));
        // A small database by default, so that neither the growth limit nor the free space check
        // stands in the way unless a test scripts another size.
        Server.Answer(QStringLiteral("sp_spaceused"), SpaceUsed(QStringLiteral("2.00 MB")));
    }

    // The INSERTs received: stored path to the bytes of its parameter.
    std::map<QString, QByteArray> Inserted() const
    {
        std::map<QString, QByteArray> rows;
        // The path group is greedy and ends at the quote before the version, so apostrophes inside
        // the path are kept: 'it''s.txt' is captured as it''s.txt, still in its SQL form. The
        // file's bytes do not appear in the text, just the marker @P1, which must close the
        // statement.
        static const QRegularExpression values(QStringLiteral("VALUES \\('(.*)','(\\d*)',@P1\\)$"));
        for (const TdsRequest& request : Server.Requests()) {
            const QRegularExpressionMatch match = values.match(request.Statement());
            // Statements for other tables or with another column list are passed over and do not
            // count as stored files.
            if (request.Statement().startsWith(QStringLiteral("INSERT INTO backup_files (path, version, file_data)"))
                && match.hasMatch()) {
                EXPECT_EQ(match.captured(2), QStringLiteral("251120"));
                // Rows are keyed by path, so a path sent twice leaves one entry with the later
                // bytes.
                rows[match.captured(1)] = request.Parameters.back().Value.toByteArray();
            }
        }
        return rows;
    }

    // Members are initialised in the order they are declared. Context is built from Core, Dialogs
    // and Progress and therefore has to stay below them; Core takes the Connection of the base
    // class, which exists before these members.
    QTemporaryDir Root;
    QString Install;
    ToolCore Core{Connection};
    RecordingDialogs Dialogs;
    RecordingProgress Progress;
    OperationContext Context{Core, Dialogs, Progress};
};

}  // namespace

TEST(ExclusionMasks, MatchWholeNamesWithoutCase)
{
    // Without a mask file in the folder the built-in list applies.
    const QStringList defaults = ExclusionMasks(QStringLiteral("/nonexistent-kestrum-folder/"));
    EXPECT_EQ(defaults, (QStringList{QStringLiteral("default.udl"), QStringLiteral("*.ldf"), QStringLiteral("*.mdf"),
                                     QStringLiteral("*.bak")}));
    // A mask has to cover the whole name: x.mdf.txt does not end in .mdf, and "my default.udl" has
    // text in front of default.udl.
    const struct {
        const char* Name;
        bool Matches;
    } cases[] = {{"DEFAULT.UDL", true}, {"x.MDF", true}, {"x.mdf.txt", false}, {"a.bak", true}, {"my default.udl", false}};
    for (const auto& c : cases)
        EXPECT_EQ(MatchesAnyMask(QString::fromUtf8(c.Name), defaults), c.Matches) << c.Name;
    // An empty mask matches nothing, so a blank entry cannot exclude files.
    EXPECT_FALSE(MatchesAnyMask(QStringLiteral("x"), {QString()}));
    // The range takes the 7, the question mark takes exactly one character, here X, and case is
    // ignored.
    EXPECT_TRUE(MatchesAnyMask(QStringLiteral("log7.TXT"), {QStringLiteral("log[0-9].t?t")}));
    // The dot is an ordinary character, so *.* needs one in the name and does not mean "every
    // file".
    EXPECT_FALSE(MatchesAnyMask(QStringLiteral("noext"), {QStringLiteral("*.*")}));

    QTemporaryDir dir;
    // The two line endings are mixed on purpose. The file's masks replace the built-in ones:
    // default.udl is no longer in the result.
    WriteFile(dir.filePath(QStringLiteral("exclusion_mask_backup_file.txt")), "*.log\r\n*.tmp\n");
    EXPECT_EQ(ExclusionMasks(dir.path()), (QStringList{QStringLiteral("*.log"), QStringLiteral("*.tmp")}));
}

TEST(ExclusionMasks, ReadLikeTheSettings)
{
    // A Cyrillic mask as Notepad writes it on a Russian Windows: windows-1251 without a mark, or
    // with a byte-order mark UTF-8 or UTF-16.
    const QString mask = QStringLiteral("отчёт*.txt");
    // Three encodings of the same two lines. The UTF-16 length is counted in code units: the mask
    // plus 7 for \r\n*.log, times 2 bytes. utf16() gives the host's byte order, which agrees with
    // the FF FE mark on a little-endian machine.
    const struct {
        const char* Kind;
        QByteArray Bytes;
    } cases[] = {
        {"windows-1251", QByteArray("\xEE\xF2\xF7\xB8\xF2*.txt\r\n*.log")},
        {"utf-8 with mark", "\xEF\xBB\xBF" + mask.toUtf8() + "\r\n*.log"},
        {"utf-16le with mark",
         QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>((mask + QStringLiteral("\r\n*.log")).utf16()), (mask.size() + 7) * 2)},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        WriteFile(dir.filePath(QStringLiteral("exclusion_mask_backup_file.txt")), c.Bytes);
        const QStringList masks = ExclusionMasks(dir.path());
        EXPECT_EQ(masks, (QStringList{mask, QStringLiteral("*.log")})) << c.Kind;
        // Decoding the file wrongly would break this match as well. It also needs case folding
        // beyond ASCII, since the name is in capitals and the mask is in small letters.
        EXPECT_TRUE(MatchesAnyMask(QStringLiteral("ОТЧЁТ за май.TXT"), masks)) << c.Kind;
    }
    // A mask file that cannot be read is an error, never "no masks" (which would store default.udl).
    QTemporaryDir dir;
    // One byte more than 1 MiB, 1048577 in all, which is refused instead of being cut.
    WriteFile(dir.filePath(QStringLiteral("exclusion_mask_backup_file.txt")), QByteArray(1024 * 1024 + 1, '*'));
    EXPECT_THROW(ExclusionMasks(dir.path()), std::exception);
    // Root may read a file whatever its permissions are, so the check would fail there for no good
    // reason.
    if (geteuid() != 0) {
        WriteFile(dir.filePath(QStringLiteral("exclusion_mask_backup_file.txt")), "*.log");
        // An empty permission set takes away reading as well. The short content is written first,
        // so the size can no longer be the cause of the error.
        QFile::setPermissions(dir.filePath(QStringLiteral("exclusion_mask_backup_file.txt")), QFileDevice::Permissions());
        EXPECT_THROW(ExclusionMasks(dir.path()), std::exception);
    }
}

TEST(VersionNumber, KeepsTheDigitsInTheirOrder)
{
    // The dots are dropped and the digits joined: 2, 5, 1, 120 give 251120. No part is padded, so
    // the length follows the input.
    EXPECT_EQ(VersionNumber(QStringLiteral("2.5.1.120")), QStringLiteral("251120"));
    // Letters and blanks go the same way as dots; text without digits gives an empty string.
    EXPECT_EQ(VersionNumber(QStringLiteral("v2 build 7")), QStringLiteral("27"));
    EXPECT_EQ(VersionNumber(QString()), QString());
}

TEST_F(BackupFreeTds, StoresEachFileWithItsEscapedPathAndExactBytes)
{
    WriteFile(Install + QStringLiteral("/a.txt"), "alpha");
    // The explicit length is needed because the content begins with a zero byte: 3 control bytes
    // and the 6 letters of "binary" make 9. Without it the array would end before the first byte.
    WriteFile(Install + QStringLiteral("/sub/deep/b.dat"), QByteArray("\0\1\2binary", 9));
    WriteFile(Install + QStringLiteral("/it's.txt"), "quote");
    WriteFile(Install + QStringLiteral("/noext"), "no dot");
    // This file and the next stand on the two sides of the limit of 100: 100 bytes are left out,
    // 99 are stored.
    WriteFile(Install + QStringLiteral("/limit.bin"), QByteArray(100, 'L'));
    WriteFile(Install + QStringLiteral("/almost.bin"), QByteArray(99, 'a'));
    // Excluded by *.mdf in spite of the capitals; default.udl below is excluded by its full name.
    WriteFile(Install + QStringLiteral("/data.MDF"), "database");
    WriteFile(Install + QStringLiteral("/default.udl"), "udl");

    AddFilesToDB(Install, QStringLiteral("backup_files"), QStringLiteral("251120"), ExclusionMasks(QStringLiteral("/none/")),
                 Connection, Core.Settings()._MaxSizeAddDB, &Progress);

    const QStringList statements = Server.Statements();
    // The table is made anew for each run, so rows of an earlier backup do not stay in it. These
    // checks look for both statements, not for their order.
    EXPECT_TRUE(statements.contains(QStringLiteral("drop  table backup_files")));
    EXPECT_TRUE(statements.contains(
        QStringLiteral("create table backup_files (path char(255) not null, version int null, file_data IMAGE NULL)")));
    // The keys are in SQL form. After C++ unescaping, each folder separator is two backslashes,
    // and the apostrophe of it's.txt is doubled.
    const std::map<QString, QByteArray> expected{
        {QStringLiteral("a.txt"), "alpha"},
        {QStringLiteral("sub\\\\deep\\\\b.dat"), QByteArray("\0\1\2binary", 9)},
        {QStringLiteral("it''s.txt"), "quote"},
        {QStringLiteral("almost.bin"), QByteArray(99, 'a')},
        {QStringLiteral("tamsel.exe"), "MZ program"},
        {QStringLiteral("tamsel.exe.version"), "FileVersion=2.5.1.120\n"}};
    // Comparing whole maps also proves the absences: limit.bin, data.MDF and default.udl may not
    // appear.
    EXPECT_EQ(Inserted(), expected);
}

TEST_F(BackupFreeTds, TotalBeyondTheAllowedGrowthStopsBeforeAnyInsert)
{
    // The database may grow by 4 GiB less its size: 4096 MB leaves nothing for the 15 bytes.
    Server.Answer(QStringLiteral("sp_spaceused"), SpaceUsed(QStringLiteral("4096.00 MB")));
    WriteFile(Install + QStringLiteral("/x.mdf"), "excluded");  // counted all the same
    try {
        // No masks and no progress object are given; the null pointer has to be accepted.
        AddFilesToDB(Install, QStringLiteral("backup_files"), QStringLiteral("1"), {}, Connection, 0, nullptr);
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_EQ(ExceptionMessage(error), QStringLiteral("Размер файлов превышает допустимый размер базы данных."));
    }
    // The sizes are added up before the first INSERT, so a refusal leaves no half-filled set of
    // files.
    EXPECT_TRUE(Inserted().empty());
}

TEST_F(BackupFreeTds, MissingFolderIsNamed)
{
    try {
        AddFilesToDB(Root.path() + QStringLiteral("/gone"), QStringLiteral("backup_files"), QStringLiteral("1"), {},
                     Connection, 0, nullptr);
        FAIL() << "no error";
    } catch (const std::exception& error) {
        // The folder was passed without a final slash and is named with one, so the path is
        // normalised before it is checked.
        EXPECT_EQ(ExceptionMessage(error),
                  QStringLiteral("Не найден каталог \"") + Root.path() + QStringLiteral("/gone/\"."));
    }
}

TEST_F(BackupFreeTds, BacksUpWithTheFilesAndShowsTheFinalInformation)
{
    WriteFile(Install + QStringLiteral("/a.txt"), "alpha");
    // The test does not create the folder out, so the backup path points into a folder that is
    // absent when BackupDB starts.
    const QString file = Root.path() + QStringLiteral("/out/tamsel_311214.bak");
    EXPECT_EQ(BackupDB(Context, {.DBName = QStringLiteral("tamsel"), .InstallDir = Install, .BackupFile = file, .AddFiles = true, .ShowWindow = true}), OperationOutcome::Done);

    // AddFiles stores the files in the database, so that the BACKUP statement that follows can
    // carry them.
    EXPECT_EQ(Inserted().count(QStringLiteral("a.txt")), 1u);
    const TdsRequest backup = LastRequest(Server, QStringLiteral("BACKUP DATABASE"));
    EXPECT_TRUE(backup.Statement().contains(QStringLiteral("TO  DISK = N'") + file + QStringLiteral("'")));
    // The backup lies on the file system of the program: no description.
    EXPECT_TRUE(backup.Statement().contains(QStringLiteral("DESCRIPTION=''")));
    // One progress text is shown for the whole operation, and it is closed exactly once.
    EXPECT_EQ(Progress.Started, QStringList{QStringLiteral("Создается резервная копия базы данных.")});
    EXPECT_EQ(Progress.Finished, 1);
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Text, QStringLiteral("Резервное копирование базы \"tamsel\" успешно завершено.\r\n")
                                            + QStringLiteral("Файл копии: ") + file);
    EXPECT_EQ(Dialogs.Messages[0].Icon, MessageIcon::Information);
}

TEST_F(BackupFreeTds, FailedStoringAsksAndEachAnswerIsKept)
{
    // Both answers run against the same server, while the recorders are made anew on each turn so
    // that messages of the first do not reach the second.
    for (const MessageResult answer : {MessageResult::No, MessageResult::Yes}) {
        RecordingDialogs dialogs;
        RecordingProgress progress;
        const OperationContext context{Core, dialogs, progress};
        dialogs.SetNextAnswer(answer);
        // The server remembers the statements of the previous turn, so backups are counted as a
        // difference.
        const qsizetype backupsBefore = Server.Statements().filter(QStringLiteral("BACKUP DATABASE")).size();
        const OperationOutcome outcome = BackupDB(context, {.DBName = QStringLiteral("tamsel"), .InstallDir = Root.path() + QStringLiteral("/gone"), .BackupFile = Root.path() + QStringLiteral("/t.bak"), .AddFiles = true, .ShowWindow = false});
        ASSERT_FALSE(dialogs.Messages.empty());
        // The inner error ends in a quote and a full stop and is quoted once more, which explains
        // the doubled ending /gone/\".\".
        EXPECT_EQ(dialogs.Messages[0].Text,
                  QStringLiteral("Список файлов не удалось загрузить в базу данных.\r\nОшибка: \"Не найден каталог \"")
                      + Root.path() + QStringLiteral("/gone/\".\".\r\nПродолжить создание бэкапа?"));
        EXPECT_EQ(dialogs.Messages[0].Caption, QStringLiteral("Внимание"));
        EXPECT_EQ(dialogs.Messages[0].Icon, MessageIcon::Warning);
        EXPECT_EQ(dialogs.Messages[0].Buttons, MessageButtons::YesNo);
        const qsizetype backups = Server.Statements().filter(QStringLiteral("BACKUP DATABASE")).size() - backupsBefore;
        // No stops the operation before any BACKUP is sent; Yes goes on without the files and
        // still counts as Done.
        EXPECT_EQ(outcome, answer == MessageResult::Yes ? OperationOutcome::Done : OperationOutcome::Stopped);
        EXPECT_EQ(backups, answer == MessageResult::Yes ? 1 : 0);
        // Without the window there is no final information.
        EXPECT_EQ(dialogs.Messages.size(), 1u);
    }
}

TEST_F(BackupFreeTds, NotEnoughFreeSpaceMakesNoBackup)
{
    // 2^30 MB: more than any test machine has free.
    Server.Answer(QStringLiteral("sp_spaceused"), SpaceUsed(QStringLiteral("1073741824.00 MB")));
    try {
        BackupDB(Context, {.DBName = QStringLiteral("tamsel"), .InstallDir = Install, .BackupFile = Root.path() + QStringLiteral("/t.bak"), .AddFiles = false, .ShowWindow = true});
        FAIL() << "no error";
    } catch (const std::exception& error) {
        // The message gives the size in megabytes without the decimals the server sent.
        EXPECT_EQ(ExceptionMessage(error),
                  QStringLiteral("На диске не хватает свободного места для сохранения бэкап-файла.\r\n")
                      + QStringLiteral("Размер бэкапа-файла 1073741824 MБ ."));
    }
    EXPECT_TRUE(Server.Statements().filter(QStringLiteral("BACKUP DATABASE")).isEmpty());
    // The progress is finished although the operation ends in an exception; otherwise its window
    // would stay open.
    EXPECT_EQ(Progress.Finished, 1);
}

TEST_F(BackupFreeTds, AServersOwnPathIsLeftToTheServerToMeasure)
{
    // Not a path of this system: nothing here can tell the free space of the server's drive D:.
    Server.Answer(QStringLiteral("sp_spaceused"), SpaceUsed(QStringLiteral("1073741824.00 MB")));
    // The same size stopped the backup in the previous test. Here the path is the server's, so the
    // local check is skipped and the statement is sent.
    BackupDB(Context, {.DBName = QStringLiteral("tamsel"), .InstallDir = Install, .BackupFile = QStringLiteral("D:\\Backup\\t.bak"), .AddFiles = false, .ShowWindow = false});
    const QStringList backups = Server.Statements().filter(QStringLiteral("BACKUP DATABASE"));
    ASSERT_EQ(backups.size(), 1);
    // Backslashes in the path go into the Unicode literal unchanged, unlike the doubled ones in
    // the stored file paths.
    EXPECT_TRUE(backups[0].contains(QStringLiteral("TO  DISK = N'D:\\Backup\\t.bak'"))) << backups[0].toStdString();
}

TEST_F(BackupFreeTds, BackupSizeReadsTheUnit)
{
    // 2048 KB is 2048 * 1024 = 2097152 bytes, and 2.50 MB is 2.5 * 1048576 = 2621440. A unit other
    // than KB and MB, or an empty text, gives 0 instead of an error.
    const struct {
        const char* Size;
        qint64 Bytes;
    } cases[] = {{"2048 KB", 2097152}, {"2.50 MB", 2621440}, {"7 GB", 0}, {"", 0}};
    for (const auto& c : cases) {
        Server.Answer(QStringLiteral("sp_spaceused"), SpaceUsed(QString::fromUtf8(c.Size)));
        EXPECT_EQ(GetBackupSize(Connection), c.Bytes) << c.Size;
    }
}

TEST(BackupDescription, RemovableOnlyOnAnotherFileSystem)
{
    // /proc is a file system of its own on every Linux machine.
    EXPECT_EQ(GetBackupDescription(QStringLiteral("/proc/x.bak"), QStringLiteral("/usr/bin/x"), QStringLiteral("/etc")),
              QStringLiteral("REMOVABLE"));
    // The program now shares the file system of the backup, and that is enough for an empty
    // description even though the third path lies elsewhere.
    EXPECT_EQ(GetBackupDescription(QStringLiteral("/proc/x.bak"), QStringLiteral("/proc/y"), QStringLiteral("/etc")),
              QString());
    // The folder new need not exist for the comparison. Again the program's file system decides,
    // and /proc as the third path changes nothing.
    EXPECT_EQ(GetBackupDescription(QDir::currentPath() + QStringLiteral("/new/x.bak"), QDir::currentPath() + QStringLiteral("/p"),
                                   QStringLiteral("/proc")),
              QString());
}

namespace {

// Ground for tests that watch a BACKUP from a second connection: the scripted server holds the
// statement back while it answers progress questions on the other login.
class ServerProgressFreeTds : public FreeTdsTest {
protected:
    void SetUp() override
    {
        FreeTdsTest::SetUp();
        Connection.Open();
        // The watcher asks about the session that runs the BACKUP, so its number must come from
        // the main connection. 57 returns in the expected ProgressQuery.
        Server.Answer(QStringLiteral("@@SPID"), TdsReply().Rows({{QStringLiteral("spid"), TdsType::Int}}, {{57}}));
        // BACKUP runs for a while; the watching connection is asked meanwhile.
        Server.Answer(QStringLiteral("BACKUP DATABASE"), TdsReply().Pause(2500).Done());
    }

    // What sys.dm_exec_requests answers, one answer per question, in this order.
    void ScriptPercents(const std::vector<std::pair<double, qint64>>& Answers)
    {
        // The answer scripted last is served first, and each serves one question. Adding them from
        // the end therefore plays them in reading order: for 10.2, 40.0, 75.9 the last one added
        // is 10.2, which is answered first.
        for (auto answer = Answers.rbegin(); answer != Answers.rend(); ++answer)
            Server.Answer(QStringLiteral("sys.dm_exec_requests"),
                          TdsReply().Rows({{QStringLiteral("percent_complete"), TdsType::VarChar, 20},
                                           {QStringLiteral("estimated_completion_time"), TdsType::BigInt}},
                                          {{QString::number(answer->first), answer->second}}),
                          1);
    }

    // Makes a fresh, unopened connection per call with nothing but the driver name set; the
    // remaining settings and the opening are left to ServerProgress. The final move turns the
    // concrete pointer into one to DbConnection.
    ConnectionFactory Factory()
    {
        return [this] {
            auto connection = std::make_unique<OdbcConnection>();
            connection->SetDriverName(FreeTdsDriverPath());
            return std::unique_ptr<DbConnection>(std::move(connection));
        };
    }

    RecordingProgress Progress;
};

}  // namespace

TEST_F(ServerProgressFreeTds, PercentFollowsTheServersAnswers)
{
    ScriptPercents({{10.2, 65000}, {40.0, 30000}, {75.9, 5000}});
    ServerProgress watcher(Progress, Connection, Factory(), 200);
    ASSERT_TRUE(watcher.Watching());
    // The call returns when the BACKUP is done, after the server's pause of 2500 ms, and lets the
    // watcher work meanwhile.
    WaitForStatement(QStringLiteral("BACKUP DATABASE x TO DISK='y'"), Connection, &watcher);

    // The lists are compared by their first three entries, so there must be at least three;
    // further ones are allowed.
    ASSERT_GE(Progress.Percents.size(), 3);
    // The fraction is cut, not rounded: 75.9 shows as 75. The bar never runs ahead of the server.
    EXPECT_EQ(Progress.Percents.mid(0, 3), (QList<int>{10, 40, 75}));
    EXPECT_EQ(Progress.Left.mid(0, 3), (QList<qint64>{65000, 30000, 5000}));
    // Polls outnumber the percent answers, which shows that the wait keeps the progress alive
    // between questions.
    EXPECT_GT(Progress.Polls, 10);
    const TdsRequest asked = LastRequest(Server, QStringLiteral("sys.dm_exec_requests"));
    EXPECT_EQ(asked.Statement(), ServerProgress::ProgressQuery(57));
    // One login for the BACKUP and one for the watcher: the first connection is occupied by its
    // running statement.
    EXPECT_EQ(Server.Logins().size(), 2u);
    // 65000 ms are 65 s, so 1:05. 3723000 ms are 3600 + 120 + 3 s, so 1:02:03; hours appear when
    // there are some.
    EXPECT_EQ(TimeLeftText(65000), QStringLiteral("1:05"));
    EXPECT_EQ(TimeLeftText(3723000), QStringLiteral("1:02:03"));
}

TEST_F(ServerProgressFreeTds, WithoutThePermissionTheBarKeepsRunning)
{
    // This answer has no use limit, so a repeated question would get the same error and show up in
    // the count below.
    Server.Answer(QStringLiteral("sys.dm_exec_requests"),
                  TdsReply().Error({297, 1, 16, QStringLiteral("The user does not have permission to perform this action.")}));
    ServerProgress watcher(Progress, Connection, Factory(), 100);
    WaitForStatement(QStringLiteral("BACKUP DATABASE x TO DISK='y'"), Connection, &watcher);
    // The refusal switches the watcher off but does not reach the caller: the BACKUP ends normally
    // and the progress was still polled.
    EXPECT_FALSE(watcher.Watching());
    EXPECT_TRUE(Progress.Percents.isEmpty());
    EXPECT_GT(Progress.Polls, 10);
    // Asked once, then no more.
    EXPECT_EQ(Server.Statements().filter(QStringLiteral("sys.dm_exec_requests")).size(), 1);

    // Without a way to open a second connection nothing is asked at all.
    ServerProgress alone(Progress, Connection, ConnectionFactory());
    // An empty factory is a valid argument and means that there is no watching.
    EXPECT_FALSE(alone.Watching());
}

TEST_F(BackupFreeTds, FilesLeftOutAreNamedInTheFinalInformation)
{
    WriteFile(Install + QStringLiteral("/a.txt"), "alpha");
    // Exactly at the limit of 100, and so reported together with the 200-byte file.
    WriteFile(Install + QStringLiteral("/big.bin"), QByteArray(100, 'B'));
    WriteFile(Install + QStringLiteral("/sub/huge.bin"), QByteArray(200, 'H'));
    WriteFile(Install + QStringLiteral("/x.mdf"), "database");
    // The target is never created. The link is neither followed nor treated as an error, but
    // listed in a group of its own.
    ASSERT_TRUE(QFile::link(Root.path() + QStringLiteral("/nowhere.txt"), Install + QStringLiteral("/dangling.txt")));
    const QString file = Root.path() + QStringLiteral("/t.bak");

    EXPECT_EQ(BackupDB(Context, {.DBName = QStringLiteral("tamsel"), .InstallDir = Install, .BackupFile = file, .AddFiles = true, .ShowWindow = true}), OperationOutcome::Done);

    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    // Each reason has its own line with a count and the names. The paths are relative to the
    // install folder and keep forward slashes, unlike those stored in the table. Leaving files out
    // does not change the outcome or the icon.
    EXPECT_EQ(Dialogs.Messages[0].Text,
              QStringLiteral("Резервное копирование базы \"tamsel\" успешно завершено.\r\nФайл копии: ") + file
                  + QStringLiteral("\r\nНе сохранены в базе по ограничению размера: 2: big.bin, sub/huge.bin")
                  + QStringLiteral("\r\nНе сохранены в базе по маскам исключения: 1: x.mdf")
                  + QStringLiteral("\r\nНе сохранены в базе (ссылки, каналы, устройства): 1: dangling.txt"));
    EXPECT_EQ(Dialogs.Messages[0].Icon, MessageIcon::Information);
    EXPECT_EQ(Inserted().count(QStringLiteral("a.txt")), 1u);
}
