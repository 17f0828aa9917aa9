// The restore with the extraction of the program files through the real FreeTDS ODBC driver
// against the scripted TDS server.

#include "tests/sqlserver/FreeTdsFixture.h"
#include "tests/tool/support/BackupHeaders.h"
#include "tests/tool/support/TestFiles.h"
#include "tests/tool/support/RecordingDialogs.h"
#include "tests/tool/support/RecordingProgress.h"
#include "tool/core/RestoreOperations.h"
#include "tool/core/ToolCore.h"

#include <QDir>
#include <QFile>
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

using kestrum::tool::testing::ReadAll;
using kestrum::tool::testing::WriteFile;

namespace {

// One row of the backup_files table. Path is given as the table stores it, with doubled
// backslashes in some tests, and Version is the number compared with the installed program's, such
// as 2200.
struct StoredFile {
    QString Path;
    qint64 Version;
    QByteArray Data;
};

// Builds the reply to a query of backup_files. The path column is a fixed Char of 255, so each
// path is padded with blanks and the code under test has to trim it. An empty list gives a reply
// with the columns but no rows, which is different from a missing table.
TdsReply FilesTable(const std::vector<StoredFile>& Files)
{
    std::vector<TdsRow> rows;
    for (const StoredFile& file : Files)
        rows.push_back({file.Path.leftJustified(255), file.Version, file.Data});
    return TdsReply().Rows({{QStringLiteral("path"), TdsType::Char, 255},
                            {QStringLiteral("version"), TdsType::Int},
                            {QStringLiteral("file_data"), TdsType::Image}},
                           rows);
}

// Describes a backup with a single data file whose old path is a Windows one, so the restore has
// to move it into the folder given by RestoreFolder.
TdsReply FileList()
{
    return TdsReply().Rows({{QStringLiteral("LogicalName"), TdsType::NVarChar, 128},
                            {QStringLiteral("PhysicalName"), TdsType::NVarChar, 260}},
                           {{QStringLiteral("tamsel"), QStringLiteral("C:\\Old\\tamsel.mdf")}});
}

// Each test gets an installed program of version 2200, a backup file and a server that describes
// one backup set. A test adds its own answers for backup_files, calls Restore, then looks at the
// files on disk, the recorded dialogs and the statements the server received.
class RestoreFreeTds : public FreeTdsTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, before its connection is opened and the server is
        // given answers.
        FreeTdsTest::SetUp();
        Connection.Open();
        Install = Root.path() + QStringLiteral("/install");
        // The settings are changed in a copy and handed back whole. This comes before the files
        // are written, because their paths are read from Core again.
        ToolSettings settings = Core.Settings();
        settings._ApprNamePathName = Install + QStringLiteral("/tamsel.exe");
        Core.SetSettings(settings);
        WriteFile(Core.Settings()._ApprNamePathName, "old program");
        // 2.2.0.0 gives 2200, which is less than 21100 (2.1.10.0).
        WriteFile(Core.Settings()._ApprNamePathName + QStringLiteral(".version"), "FileVersion=2.2.0.0\n");
        Backup = Root.path() + QStringLiteral("/t.bak");
        WriteFile(Backup, "backup");
        // These are the answers for the usual course. A test that needs another backup header
        // answers the same statement again, as the one with two sets does.
        Server.Answer(QStringLiteral("RESTORE FILELISTONLY"), FileList());
        Server.Answer(QStringLiteral("RESTORE HEADERONLY"), BackupSetsReply(kestrum::tool::testing::OneSet()));
    }

    // Runs the restore with extraction and replacement switched on. Ask decides whether older
    // program files need a confirmation, Options can replace file operations, and an empty Choice
    // leaves the choice of the set to the restore.
    OperationOutcome Restore(bool Ask, const ExtractOptions& Options = {}, const BackupSetChoice& Choice = {})
    {
        // Designated initializers have to follow the order in which the fields are declared, so a
        // new field goes in at its declared place.
        return RestoreDB(Context, {.DBName = QStringLiteral("tamsel"), .BackupFile = Backup, .AskBeforeOlder = Ask, .ShowWindow = true, .Extract = true, .Replace = true, .InstallDir = Install, .RestoreFolder = Root.path() + QStringLiteral("/data"), .Extraction = Options, .Choice = Choice});
    }

    QTemporaryDir Root;
    QString Install;
    QString Backup;
    // Context refers to Core, Dialogs and Progress, so it is declared after them: members are
    // built in this order and destroyed in reverse.
    ToolCore Core{Connection};
    RecordingDialogs Dialogs;
    RecordingProgress Progress;
    OperationContext Context{Core, Dialogs, Progress};
};

}  // namespace

TEST_F(RestoreFreeTds, NewerRowsAreWrittenWithoutAskingAndEscapingRowsAreSkipped)
{
    // An absolute path of the test's own, so a wrong write neither survives the run nor hits another file.
    const QString absolute = Root.path() + QStringLiteral("/absolute.txt");
    // The bound 2200 comes from the .version file written in SetUp. Of the five rows two lie
    // inside the program folder; the parent path, the absolute path and the drive path are to be
    // left out, which gives the 3 and 2 of the message below.
    Server.Answer(QStringLiteral("SELECT * FROM backup_files WHERE version>=2200;"),
                  FilesTable({{QStringLiteral("tamsel.exe"), 21100, "new program"},
                              {QStringLiteral("sub\\\\deep\\\\f.txt"), 21100, QByteArray("\0f", 2)},
                              {QStringLiteral("..\\\\..\\\\escaped.txt"), 21100, "out"},
                              {absolute, 21100, "out"},
                              {QStringLiteral("C:\\\\drive.txt"), 21100, "out"}}));
    // Incomplete is neither a failure nor a full success: the database is restored, but three
    // program files were not written.
    EXPECT_EQ(Restore(true), OperationOutcome::Incomplete);

    // REPLACE is in the statement because the helper asks for replacement.
    EXPECT_TRUE(LastRequest(Server, QStringLiteral("RESTORE DATABASE")).Statement().contains(QStringLiteral("REPLACE")));
    EXPECT_EQ(ReadAll(Install + QStringLiteral("/tamsel.exe")), "new program");
    // The content starts with a zero byte, so its length is given explicitly; as a plain C string
    // it would be empty. The match shows that binary data is written unchanged, and the doubled
    // backslashes of the path have become folders.
    EXPECT_EQ(ReadAll(Install + QStringLiteral("/sub/deep/f.txt")), QByteArray("\0f", 2));
    EXPECT_FALSE(QFileInfo::exists(Root.path() + QStringLiteral("/escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(absolute));
    // Nothing but the written files (no temporary file left beside them).
    EXPECT_EQ(QDir(Install).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("tamsel.exe"), QStringLiteral("tamsel.exe.version")}));
    // The database is there, the files are not all: a warning that names each row left out.
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0].Text,
              QStringLiteral("База восстановлена, но не записано файлов программы: 3 (записано: 2).\r\n")
                  + QStringLiteral("..\\\\..\\\\escaped.txt — путь вне папки программы\r\n") + absolute
                  + QStringLiteral(" — путь вне папки программы\r\nC:\\\\drive.txt — путь вне папки программы"));
    EXPECT_EQ(Dialogs.Messages[0].Icon, MessageIcon::Warning);
    EXPECT_EQ(Progress.Started, QStringList{QStringLiteral("Восстанавливается резервная копия базы данных.")});
    // One start and one finish: the rows left out do not keep the progress window open.
    EXPECT_EQ(Progress.Finished, 1);
}

TEST_F(RestoreFreeTds, OlderRowsNeedTheAnswerYes)
{
    // The query without a version bound finds a row of version 1900, while the one for versions
    // from 2200 up finds none. That pair of answers is what leads to the question about older
    // files.
    Server.Answer(QStringLiteral("SELECT * FROM backup_files"), FilesTable({{QStringLiteral("tamsel.exe"), 1900, "older"}}));
    Server.Answer(QStringLiteral("SELECT * FROM backup_files WHERE version>="), FilesTable({}));

    Dialogs.SetNextAnswer(MessageResult::No);
    Restore(true);
    EXPECT_EQ(ReadAll(Install + QStringLiteral("/tamsel.exe")), "old program");
    // The first message is the question and the second the final information. Answering No keeps
    // the old file but is no error, so the final text is the plain one.
    ASSERT_EQ(Dialogs.Messages.size(), 2u);
    EXPECT_EQ(Dialogs.Messages[0].Text, QStringLiteral("Текущая версии программы \"2200\", версия программы в базе данных ")
                                            + QStringLiteral("\"1900\".\r\nВы действительно хотите заменить новую версию старой? "));
    EXPECT_EQ(Dialogs.Messages[0].Icon, MessageIcon::Question);
    EXPECT_EQ(Dialogs.Messages[0].Caption, QStringLiteral("Внимание"));
    EXPECT_EQ(Dialogs.Messages[1].Text, QStringLiteral("База восстановлена."));

    // The same answers of the server are used again, so the changed result comes from the user's
    // answer alone.
    Dialogs.SetNextAnswer(MessageResult::Yes);
    Restore(true);
    EXPECT_EQ(ReadAll(Install + QStringLiteral("/tamsel.exe")), "older");

    // Without asking (the command line) they are written at once.
    WriteFile(Install + QStringLiteral("/tamsel.exe"), "old program");
    // Messages pile up over the three restores of this test, so the number is taken before the
    // last one. It grows by one, the final information; a question would have made it two.
    const std::size_t before = Dialogs.Messages.size();
    Restore(false);
    EXPECT_EQ(ReadAll(Install + QStringLiteral("/tamsel.exe")), "older");
    EXPECT_EQ(Dialogs.Messages.size(), before + 1);
}

TEST_F(RestoreFreeTds, EmptyTableWritesNothingAndWarnsOfNothing)
{
    // The text is the beginning of the query with a version bound as well, so one answer covers
    // both queries and neither finds a row.
    Server.Answer(QStringLiteral("SELECT * FROM backup_files"), FilesTable({}));
    Restore(true);
    EXPECT_EQ(Dialogs.Texts(), QStringList{QStringLiteral("База восстановлена.")});
}

TEST_F(RestoreFreeTds, MissingTableGivesTheWarning)
{
    // Error 208 is SQL Server's report of an object that does not exist. Here it means a backup
    // made without program files, so it becomes a warning and not a failed restore.
    Server.Answer(QStringLiteral("SELECT * FROM backup_files"),
                  TdsReply().Error({208, 1, 16, QStringLiteral("Invalid object name 'backup_files'.")}));
    Restore(true);
    // The warning comes first, followed by a second message; the database itself was restored.
    ASSERT_EQ(Dialogs.Messages.size(), 2u);
    EXPECT_EQ(Dialogs.Messages[0].Text,
              QStringLiteral("Восстановление базы прошло успешно.\r\nРезервная копия не содержала файлы программы.\r\n"));
    EXPECT_EQ(Dialogs.Messages[0].Icon, MessageIcon::Warning);
    // The progress window was closed before the warning.
    EXPECT_EQ(Progress.Finished, 1);
    EXPECT_FALSE(Progress.Running);
}

TEST_F(RestoreFreeTds, FileInUseIsMovedAside)
{
    // The row has the same version as the installed program, 2200. The bound includes it, so it is
    // written without a question even though Ask is true.
    Server.Answer(QStringLiteral("SELECT * FROM backup_files WHERE version>="),
                  FilesTable({{QStringLiteral("tamsel.exe"), 2200, "new program"}}));
    // The name for the file moved aside is already taken by a leftover. It has to be removed
    // first, or the rename would find its target occupied.
    WriteFile(Install + QStringLiteral("/tamsel.exe___"), "from an earlier restore");
    ExtractOptions inUse;
    // Stands in for a file the system will not delete because it is running. The check is on the
    // end of the name, so "tamsel.exe" is refused while "tamsel.exe___" is really removed.
    inUse.RemoveFile = [](const QString& FileName) {
        return FileName.endsWith(QStringLiteral("tamsel.exe")) ? false : QFile::remove(FileName);
    };
    Restore(true, inUse);
    EXPECT_EQ(ReadAll(Install + QStringLiteral("/tamsel.exe")), "new program");
    // The leftover is gone and the old program has taken its name, so the earlier content was
    // replaced and the running one kept.
    EXPECT_EQ(ReadAll(Install + QStringLiteral("/tamsel.exe___")), "old program");
}

TEST_F(RestoreFreeTds, FailedRestoreExtractsNothing)
{
    Server.Answer(QStringLiteral("RESTORE DATABASE"), TdsReply().Error({3101, 1, 16, QStringLiteral("in use")}));
    // The server's error leaves Restore as an exception, and no outcome is returned.
    EXPECT_THROW(Restore(true), std::exception);
    // An empty text means that no request mentioning backup_files was sent: extraction starts
    // after the database is restored, not before.
    EXPECT_EQ(LastRequest(Server, QStringLiteral("backup_files")).Text, QString());
    EXPECT_TRUE(Dialogs.Messages.empty());
    // The progress window has to be closed on the way out of the exception too.
    EXPECT_FALSE(Progress.Running);
}

TEST_F(RestoreFreeTds, TheChosenSetIsRestoredAndAnOverwrittenOneRefused)
{
    // Replaces the header reply of SetUp by one with two sets: the morning's at position 1 and the
    // evening's at position 2.
    Server.Answer(QStringLiteral("RESTORE HEADERONLY"), BackupSetsReply(TwoSetsOfOneDay()));
    Server.Answer(QStringLiteral("SELECT * FROM backup_files"), FilesTable({}));
    struct Case {
        const char* Label;
        BackupSetChoice Choice;
        // The value 0 works as the mark of a refusal because positions of backup sets start at 1.
        int Position;  // FILE = n restored; 0: refused
        const char* Error;
    };
    // A choice holds a position and, if known, the set's GUID. Position 1 with the morning's GUID
    // is accepted even in upper case. Position 1 with the evening's GUID is refused, since another
    // set stands there now. Without a GUID the position alone decides, and 3 is refused because
    // the file holds two sets.
    const Case cases[] = {
        {"the last set by default", {}, 2, ""},
        {"the morning's set from the history", {1, MorningGuid.toUpper()}, 1, ""},
        {"a set given by its position alone", {1, QString()}, 1, ""},
        {"the history's set overwritten since", {1, EveningGuid}, 0, "перезаписана: на ее месте теперь копия от 2026-12-15 09:00:04."},
        {"a position the file does not hold", {3, QString()}, 0, "нет резервной копии № 3 (копий в файле: 2)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        // The dialogs are shared by all the cases, so they are cleared to let the count below
        // stand for this case alone.
        Dialogs.Messages.clear();
        // The server keeps the statements of the earlier cases, so a refusal is shown by a count
        // that does not grow, not by a count of zero.
        const qsizetype restoresBefore = Server.Statements().filter(QStringLiteral("RESTORE DATABASE")).size();
        if (c.Position == 0) {
            try {
                Restore(true, {}, c.Choice);
                ADD_FAILURE() << "no error";
            } catch (const std::exception& error) {
                EXPECT_TRUE(ExceptionMessage(error).contains(QString::fromUtf8(c.Error))) << ExceptionMessage(error).toStdString();
            }
            // Nothing was restored: the user's choice is never replaced by another set.
            EXPECT_EQ(Server.Statements().filter(QStringLiteral("RESTORE DATABASE")).size(), restoresBefore);
            continue;
        }
        Restore(true, {}, c.Choice);
        // The same position has to be in both statements. If the file list were read from another
        // set, the MOVE clauses could name files that the restored set does not have.
        const QString file = QStringLiteral(" WITH FILE = ") + QString::number(c.Position);
        EXPECT_TRUE(LastRequest(Server, QStringLiteral("FILELISTONLY")).Statement().endsWith(file));
        EXPECT_TRUE(LastRequest(Server, QStringLiteral("RESTORE DATABASE"))
                        .Statement()
                        .contains(QStringLiteral(" WITH\r\nFILE = ") + QString::number(c.Position) + QStringLiteral(",\r\nMOVE")));
        ASSERT_EQ(Dialogs.Messages.size(), 1u);
        // The file holds two sets: the final information says which one was restored.
        EXPECT_EQ(Dialogs.Messages[0].Text,
                  QStringLiteral("База восстановлена.\r\nВ файле несколько копий; восстанавливается копия № ")
                      + (c.Position == 1 ? QStringLiteral("1 из 2 от 2026-12-15 09:00:04 (Полная).")
                                         : QStringLiteral("2 из 2 от 2026-12-15 22:00:04 (Разностная).")));
    }
}

// ExtractTarget joins a stored path to the program folder and gives an empty string when the
// result would not be a file inside it. An empty result is the refusal, so a caller has to check
// for it before writing.
TEST(ExtractTarget, StaysInsideTheFolder)
{
    const QString folder = QStringLiteral("/opt/tamsel/");
    EXPECT_EQ(ExtractTarget(folder, QStringLiteral("a.txt")), QStringLiteral("/opt/tamsel/a.txt"));
    // Doubled backslashes count as one separator, and the trailing blanks of the padded column are
    // cut off.
    EXPECT_EQ(ExtractTarget(folder, QStringLiteral("sub\\\\b.txt  ")), QStringLiteral("/opt/tamsel/sub/b.txt"));
    // A step up is allowed as long as the resolved path stays inside: "sub\..\c.txt" is just
    // "c.txt".
    EXPECT_EQ(ExtractTarget(folder, QStringLiteral("sub\\..\\c.txt")), QStringLiteral("/opt/tamsel/c.txt"));
    // The list has steps above the folder, rooted paths of both systems, and drive paths with and
    // without a backslash after the colon. The empty path and "sub\.." resolve to the folder
    // itself, which is no file to write.
    for (const char* outside : {"..\\x", "sub\\..\\..\\x", "\\etc\\x", "/etc/x", "C:\\x", "D:x", "..", "", "sub\\.."})
        EXPECT_EQ(ExtractTarget(folder, QString::fromUtf8(outside)), QString()) << outside;
}

TEST(ExistingDatabase, RefusedWithoutReplace)
{
    const QStringList attached{QStringLiteral("Tamsel"), QStringLiteral("other")};
    // The name is trimmed and compared without regard to case, so "tamsel  " finds "Tamsel", and
    // the message shows the trimmed name as the user typed it. With replacement allowed, or with a
    // name not attached, there is no message.
    EXPECT_EQ(ExistingDatabaseMessage(QStringLiteral("tamsel  "), attached, false),
              QStringLiteral("База данных \"tamsel\" существует.\r\nДля ее замены поставьте галочку заменить\r\n"));
    EXPECT_EQ(ExistingDatabaseMessage(QStringLiteral("TAMSEL"), attached, true), std::nullopt);
    EXPECT_EQ(ExistingDatabaseMessage(QStringLiteral("new"), attached, false), std::nullopt);
}

TEST(CollapseBackslashes, RunsBecomeOne)
{
    // The run of three after "Backup" becomes one as well, so the rule covers runs of any length
    // and not just pairs.
    EXPECT_EQ(CollapseBackslashes(QStringLiteral("C:\\\\Backup\\\\\\x.bak")), QStringLiteral("C:\\Backup\\x.bak"));
    // A run at the start of the path gets no exception.
    EXPECT_EQ(CollapseBackslashes(QStringLiteral("\\\\server\\share")), QStringLiteral("\\server\\share"));
    // The name goes into the query as a literal, so its apostrophe is doubled. Without that the
    // literal would end after "it".
    EXPECT_EQ(LastBackupQuery(QStringLiteral("it's")).split(QStringLiteral("\r\n")).last(),
              QStringLiteral("where database_name='it''s' order by backup_set_id desc"));
}
