// The extraction of program files meeting the disk as a user's installation holds it: links out of
// the folder, folders in the way, modes, long names, a full disk, a lost connection. Through the
// real FreeTDS ODBC driver against the scripted TDS server, on real files in a temporary folder.

#include "tests/sqlserver/FreeTdsFixture.h"
#include "tests/tool/support/RecordingDialogs.h"
#include "tests/tool/support/RecordingProgress.h"
#include "tool/core/RestoreOperations.h"
#include "tests/tool/support/BackupHeaders.h"
#include "tests/tool/support/TestFiles.h"
#include "tool/core/ToolCore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <map>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrum;
using namespace kestrum::testing;
using namespace kestrum::tool;
using kestrum::tool::testing::ReadAll;
using kestrum::tool::testing::RecordingDialogs;
using kestrum::tool::testing::RecordingProgress;
using kestrum::tool::testing::WriteFile;

namespace {

struct Row {
    QString Path;
    QByteArray Data;
};

// PathType: the column's type; NVarChar carries letters the test server's 8-bit text has not.
TdsReply FilesTable(const std::vector<Row>& Rows, TdsType PathType = TdsType::Char)
{
    // The path is padded with blanks to 255, as a fixed-width column returns it, so the extraction
    // has to drop the blanks before it uses the name. Each row carries the same version.
    std::vector<TdsRow> rows;
    for (const Row& row : Rows)
        rows.push_back({row.Path.leftJustified(255), 2200, row.Data});
    return TdsReply().Rows({{QStringLiteral("path"), PathType, 255},
                            {QStringLiteral("version"), TdsType::Int},
                            {QStringLiteral("file_data"), TdsType::Image}},
                           rows);
}

// Every entry below a folder (links not followed) with its content, or its link target.
std::map<QString, QByteArray> Snapshot(const QString& Folder)
{
    std::map<QString, QByteArray> entries;
    // QDir::System is needed for links whose target is missing, which would not be listed
    // otherwise. Links are not followed, so the walk stays inside the folder.
    QDirIterator it(Folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        // Names keep their leading slash: a file directly in the folder appears as "/tamsel.exe".
        const QString name = info.filePath().mid(Folder.size());
        // The link test comes first, because isDir looks through a link and would report a link to
        // a folder as a folder.
        if (info.isSymLink())
            entries[name] = "link:" + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            entries[name] = "folder";
        else
            entries[name] = ReadAll(info.filePath());
    }
    return entries;
}

// Builds an installed program and a folder outside it, with the answers for the restore steps that
// come before the extraction. A test adds its own files and links and the answer for the
// backup_files query, then calls Restore and compares the disk with the report.
class ExtractionDisk : public FreeTdsTest {
protected:
    void SetUp() override
    {
        // The base class goes first, since the connection opened next depends on what it prepares.
        FreeTdsTest::SetUp();
        Connection.Open();
        Install = Root.path() + QStringLiteral("/install");
        Outside = Root.path() + QStringLiteral("/outside");
        ToolSettings settings = Core.Settings();
        // Points the program's path into the temporary folder, so that the writes below and the
        // restore both work there and not on a real installation.
        settings._ApprNamePathName = Install + QStringLiteral("/tamsel.exe");
        Core.SetSettings(settings);
        WriteFile(Core.Settings()._ApprNamePathName, "old program");
        WriteFile(Core.Settings()._ApprNamePathName + QStringLiteral(".version"), "FileVersion=2.2.0.0\n");
        // The file that links lead to in the link test. Its content and mode must survive.
        WriteFile(Outside + QStringLiteral("/victim.txt"), "victim");
        WriteFile(Install + QStringLiteral("/Data/tamsel.mdf"), "database file");
        Backup = Root.path() + QStringLiteral("/t.bak");
        WriteFile(Backup, "backup");
        Server.Answer(QStringLiteral("RESTORE FILELISTONLY"),
                      TdsReply().Rows({{QStringLiteral("LogicalName"), TdsType::NVarChar, 128},
                                       {QStringLiteral("PhysicalName"), TdsType::NVarChar, 260}},
                                      {{QStringLiteral("tamsel"), QStringLiteral("C:\\Old\\tamsel.mdf")}}));
        Server.Answer(QStringLiteral("RESTORE HEADERONLY"), kestrum::tool::testing::BackupSetsReply(kestrum::tool::testing::OneSet()));
    }

    OperationOutcome Restore(const QString& Folder)
    {
        // Both are emptied so that the counts checked afterwards belong to this run alone.
        Report.clear();
        Dialogs.Messages.clear();
        const OperationContext context{Core, Dialogs, Progress, nullptr, &Report};
        // The folder for the program files is a parameter because one test restores to a separate
        // small disk. The question about older files is switched off, so the run needs no answer
        // to it.
        return RestoreDB(context, {.DBName = QStringLiteral("tamsel"), .BackupFile = Backup, .AskBeforeOlder = false, .ShowWindow = true, .Extract = true, .Replace = true, .InstallDir = Folder, .RestoreFolder = Root.path() + QStringLiteral("/data")});
    }
    OperationOutcome Restore() { return Restore(Install); }

    void Link(const QString& Target, const QString& Name)
    {
        // A fatal assertion needs a function that returns void, and it leaves only this helper:
        // the test goes on after a link that could not be made.
        ASSERT_TRUE(QFile::link(Target, Name)) << Name.toStdString();
    }

    // Declared first among these members and so destroyed last, after the core and the dialogs.
    // The folder is removed with everything in it.
    QTemporaryDir Root;
    QString Install;
    QString Outside;
    QString Backup;
    QString Report;
    // The connection is a member of the base class and therefore exists before the core that is
    // built on it.
    ToolCore Core{Connection};
    RecordingDialogs Dialogs;
    RecordingProgress Progress;
};

}  // namespace

TEST_F(ExtractionDisk, LinksNeverLeadAWriteOutOfTheFolder)
{
    // A folder link out, a link out at the target, a dangling link out at the target, a link to a
    // folder inside (which is fine).
    Link(Outside, Install + QStringLiteral("/lib"));
    Link(Outside + QStringLiteral("/victim.txt"), Install + QStringLiteral("/tamsel.cfg"));
    // The target does not exist. A write that followed this link would create created.txt outside,
    // and the comparison of snapshots would show it as a new entry.
    Link(Outside + QStringLiteral("/created.txt"), Install + QStringLiteral("/new.txt"));
    QDir().mkpath(Install + QStringLiteral("/real"));
    Link(Install + QStringLiteral("/real"), Install + QStringLiteral("/inside"));
    Link(Outside, Install + QStringLiteral("/real/up"));
    // An unusual mode, so that a change of permissions made through the link would be noticed as
    // well; the snapshot records content only.
    chmod(QFile::encodeName(Outside + QStringLiteral("/victim.txt")).constData(), 0640);
    Server.Answer(QStringLiteral("SELECT * FROM backup_files WHERE version>="),
                  FilesTable({{QStringLiteral("lib\\\\x.dll"), "into lib"},
                              {QStringLiteral("lib\\\\deeper\\\\y.dll"), "into lib"},
                              {QStringLiteral("tamsel.cfg"), "config"},
                              {QStringLiteral("new.txt"), "new"},
                              {QStringLiteral("inside\\\\ok.txt"), "inside"},
                              {QStringLiteral("inside\\\\up\\\\z.txt"), "out"}}));
    // Taken after the links are made and just before the run, so any difference is the
    // extraction's doing.
    const std::map<QString, QByteArray> outsideBefore = Snapshot(Outside);

    EXPECT_EQ(Restore(), OperationOutcome::Incomplete);

    EXPECT_EQ(Snapshot(Outside), outsideBefore);
    struct stat victim {};
    ASSERT_EQ(::stat(QFile::encodeName(Outside + QStringLiteral("/victim.txt")).constData(), &victim), 0);
    EXPECT_EQ(victim.st_mode & 0777, 0640u);
    // The links at the targets were replaced as entries by regular files.
    for (const auto& [name, content] : {std::pair{"/tamsel.cfg", "config"}, std::pair{"/new.txt", "new"}}) {
        const QFileInfo info(Install + QString::fromUtf8(name));
        EXPECT_FALSE(info.isSymLink()) << name;
        EXPECT_EQ(ReadAll(info.filePath()), content) << name;
    }
    // The link inside is followed: the file written as inside/ok.txt is found in the real folder.
    EXPECT_EQ(ReadAll(Install + QStringLiteral("/real/ok.txt")), "inside");
    // The refused link is left as it was, neither removed nor replaced by a folder.
    EXPECT_TRUE(QFileInfo(Install + QStringLiteral("/lib")).isSymLink());
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    // Six rows make three refused and three written. Refused paths are listed in the order of the
    // rows, spelled as in the table with doubled backslashes, and no line break follows the last.
    EXPECT_EQ(Dialogs.Messages[0].Text,
              QStringLiteral("База восстановлена, но не записано файлов программы: 3 (записано: 3).\r\n")
                  + QStringLiteral("lib\\\\x.dll — путь через ссылку вне папки программы\r\n")
                  + QStringLiteral("lib\\\\deeper\\\\y.dll — путь через ссылку вне папки программы\r\n")
                  + QStringLiteral("inside\\\\up\\\\z.txt — путь через ссылку вне папки программы"));
    EXPECT_EQ(Report, Dialogs.Messages[0].Text);
}

TEST_F(ExtractionDisk, AFolderInTheWayIsNeverMovedAside)
{
    // An empty folder, while Data holds the database file. Both must stay, so being empty is no
    // reason to replace a folder.
    QDir().mkpath(Install + QStringLiteral("/bin"));
    Server.Answer(QStringLiteral("SELECT * FROM backup_files WHERE version>="),
                  FilesTable({{QStringLiteral("Data"), "a file named Data"},
                              {QStringLiteral("bin"), "a file named bin"},
                              {QStringLiteral("tamsel.exe"), "new program"}}));
    // Taken with the old program in place, so the expected state can be derived from it by
    // changing one entry.
    const std::map<QString, QByteArray> before = Snapshot(Install);

    EXPECT_EQ(Restore(), OperationOutcome::Incomplete);

    std::map<QString, QByteArray> expected = before;
    expected[QStringLiteral("/tamsel.exe")] = "new program";
    // Comparing the whole folder also shows that nothing was renamed and no temporary file
    // remains.
    EXPECT_EQ(Snapshot(Install), expected);
    EXPECT_EQ(Report, QStringLiteral("База восстановлена, но не записано файлов программы: 2 (записано: 1).\r\n")
                          + QStringLiteral("Data — на этом месте папка\r\nbin — на этом месте папка"));
}

TEST_F(ExtractionDisk, AReplacedFileKeepsItsModeAndANewOneGetsTheUsual)
{
    WriteFile(Install + QStringLiteral("/run.sh"), "#!/bin/sh\necho old\n");
    WriteFile(Install + QStringLiteral("/readonly.txt"), "old");
    // 0750 differs from the mode of a new file in its execute bits, so losing the old mode would
    // be visible.
    ASSERT_EQ(chmod(QFile::encodeName(Install + QStringLiteral("/run.sh")).constData(), 0750), 0);
    // An ordinary user cannot open a 0444 file for writing, so a replacement that simply overwrote
    // it would fail here.
    ASSERT_EQ(chmod(QFile::encodeName(Install + QStringLiteral("/readonly.txt")).constData(), 0444), 0);
    Server.Answer(QStringLiteral("SELECT * FROM backup_files WHERE version>="),
                  FilesTable({{QStringLiteral("run.sh"), "#!/bin/sh\necho new\n"},
                              {QStringLiteral("readonly.txt"), "new"},
                              {QStringLiteral("fresh.txt"), "fresh"}}));
    // The mask can be read only by setting it, so it is put back at once. With the common 022 a
    // new file is expected to have 0666 & ~022 = 0644.
    const mode_t mask = umask(022);
    umask(mask);

    EXPECT_EQ(Restore(), OperationOutcome::Done);

    const struct {
        const char* Name;
        const char* Content;
        unsigned Mode;
    } cases[] = {{"/run.sh", "#!/bin/sh\necho new\n", 0750}, {"/readonly.txt", "new", 0444}, {"/fresh.txt", "fresh", 0666 & ~mask}};
    for (const auto& c : cases) {
        const QString path = Install + QString::fromUtf8(c.Name);
        EXPECT_EQ(ReadAll(path), c.Content) << c.Name;
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << c.Name;
        // The wider mask 07777 takes in the set-id and sticky bits, so gaining one of those would
        // fail too.
        EXPECT_EQ(info.st_mode & 07777, c.Mode) << c.Name;
    }
    QProcess script;
    // Running the script shows that the new content and the kept execute permission work together.
    script.start(Install + QStringLiteral("/run.sh"), {});
    ASSERT_TRUE(script.waitForFinished(30000));
    EXPECT_EQ(script.readAllStandardOutput(), "new\n");
    // With every file written there is one plain message and no list.
    EXPECT_EQ(Dialogs.Texts(), QStringList{QStringLiteral("База восстановлена.")});
}

TEST_F(ExtractionDisk, AReplacedFileKeepsItsOwnerAndGroup)
{
    // A service account's 0640 file, replaced by a run as root: still the service's to read. As
    // another user, a file of its own with a group it is a member of.
    const bool root = geteuid() == 0;
    // Only root may give a file to another user. The two numbers need not belong to an existing
    // account, since chown takes plain ids. Otherwise the caller's own ids are used, which any
    // user may set on their own file.
    const uid_t owner = root ? 4321 : geteuid();
    const gid_t group = root ? 8765 : getegid();
    const QString path = Install + QStringLiteral("/service.conf");
    WriteFile(path, "old");
    ASSERT_EQ(chown(QFile::encodeName(path).constData(), owner, group), 0);
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0640), 0);
    Server.Answer(QStringLiteral("SELECT * FROM backup_files WHERE version>="),
                  FilesTable({{QStringLiteral("service.conf"), "new"}, {QStringLiteral("fresh.txt"), "fresh"}}));

    EXPECT_EQ(Restore(), OperationOutcome::Done);

    EXPECT_EQ(ReadAll(path), "new");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // If the old file is replaced by a new one, the new one first belongs to whoever runs the
    // restore, so as root this holds only when owner and group are carried over.
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // A new file is the writer's own.
    ASSERT_EQ(::stat(QFile::encodeName(Install + QStringLiteral("/fresh.txt")).constData(), &info), 0);
    // There is no earlier owner to keep, so the file stays with the user who runs the test.
    EXPECT_EQ(info.st_uid, geteuid());
}

TEST_F(ExtractionDisk, ANameAtTheFileSystemsLimitIsWritten)
{
    // Asked of the folder itself, because the limit depends on the file system under it; 255 bytes
    // is common.
    const long limit = pathconf(QFile::encodeName(Install).constData(), _PC_NAME_MAX);
    // The lengths below subtract up to 10 from the limit, so a very small or unknown value (-1)
    // stops the test here.
    ASSERT_GT(limit, 20);
    // A name of exactly the limit (no room for a suffix), one below a folder, and one of Cyrillic
    // letters that fits the column but not the file system (two bytes a letter).
    const QString longest = QString(static_cast<qsizetype>(limit) - 4, QLatin1Char('n')) + QStringLiteral(".txt");
    // Four letters of suffix make this name six bytes shorter than the limit: 249 with a limit of
    // 255.
    const QString nested = QString(static_cast<qsizetype>(limit) - 10, QLatin1Char('m')) + QStringLiteral(".txt");
    WriteFile(Install + QStringLiteral("/") + longest, "old");
    // With a limit of 255 this gives 128 letters, or 256 bytes, plus 4 for the suffix: 260 bytes,
    // too long for the disk. As 132 characters it still fits the column of 255.
    const QString tooLong = QString(static_cast<qsizetype>(limit) / 2 + 1, QChar(0x044F)) + QStringLiteral(".txt");
    Server.Answer(QStringLiteral("SELECT * FROM backup_files WHERE version>="),
                  FilesTable({{longest, "replaced"}, {QStringLiteral("s\\\\") + nested, "new"}, {tooLong, "lost"}}, TdsType::NVarChar));

    EXPECT_EQ(Restore(), OperationOutcome::Incomplete);

    // Replacing this file works only if the temporary name is not made by adding something to the
    // full name.
    EXPECT_EQ(ReadAll(Install + QStringLiteral("/") + longest), "replaced");
    // The folder "s" did not exist before, so it was made on the way.
    EXPECT_EQ(ReadAll(Install + QStringLiteral("/s/") + nested), "new");
    // Only the beginning is compared, as the text after the colon is the reason for the failure
    // and can vary between systems.
    EXPECT_TRUE(Report.startsWith(QStringLiteral("База восстановлена, но не записано файлов программы: 1 (записано: 2).\r\n")
                                  + tooLong + QStringLiteral(" — не удалось записать: ")))
        << Report.toStdString();
    // No temporary file is left behind.
    EXPECT_TRUE(QDir(Install).entryList({QStringLiteral(".kst*")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ExtractionDisk, AFullDiskKeepsTheOldFilesAndSaysSo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a small tmpfs needs root to mount";
    const QString small = Root.path() + QStringLiteral("/small");
    QDir().mkpath(small);
    QProcess mount;
    // The 64 KiB disk takes the small file but not the 200 KiB program below.
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=64k"), QStringLiteral("tmpfs"), small});
    if (!mount.waitForFinished(30000) || mount.exitCode() != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here: " << mount.readAllStandardError().toStdString();
    // Unmounts on each way out of the test, including a failed assertion. It is a local object, so
    // it goes before the fixture removes the temporary folder, which could not be deleted while a
    // disk is mounted in it.
    struct Unmount {
        QString Folder;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {Folder}); }
    } unmount{small};
    // This folder needs its own program and version file, since the run is pointed here and not at
    // the fixture's installation.
    WriteFile(small + QStringLiteral("/tamsel.exe"), "old program");
    WriteFile(small + QStringLiteral("/tamsel.exe.version"), "FileVersion=2.2.0.0\n");
    Server.Answer(QStringLiteral("SELECT * FROM backup_files WHERE version>="),
                  FilesTable({{QStringLiteral("small.txt"), "fits"},
                              {QStringLiteral("tamsel.exe"), QByteArray(200 * 1024, 'P')}}));

    EXPECT_EQ(Restore(small), OperationOutcome::Incomplete);

    EXPECT_EQ(ReadAll(small + QStringLiteral("/small.txt")), "fits");
    // The old program must still be whole, so the new content may not be written over it before it
    // is known to fit.
    EXPECT_EQ(ReadAll(small + QStringLiteral("/tamsel.exe")), "old program");
    EXPECT_TRUE(Report.startsWith(QStringLiteral("База восстановлена, но не записано файлов программы: 1 (записано: 1).\r\n")
                                  + QStringLiteral("tamsel.exe — не удалось записать: ")))
        << Report.toStdString();
    // The three are small.txt, tamsel.exe and its version file. A fourth would be a partly written
    // file left behind, still taking up the full disk.
    EXPECT_EQ(QDir(small).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(ExtractionDisk, AFolderThatCannotBeMadeIsListedAndTheRestGoesOn)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder all the same";
    QDir().mkpath(Install + QStringLiteral("/locked"));
    // Without write permission the folder "sub" cannot be created in it, so the failure comes
    // before any file is opened.
    ASSERT_EQ(chmod(QFile::encodeName(Install + QStringLiteral("/locked")).constData(), 0555), 0);
    Server.Answer(QStringLiteral("SELECT * FROM backup_files WHERE version>="),
                  FilesTable({{QStringLiteral("locked\\\\sub\\\\f.txt"), "f"}, {QStringLiteral("tamsel.exe"), "new program"}}));
    EXPECT_EQ(Restore(), OperationOutcome::Incomplete);
    // Write permission is given back before the checks, so a failing one does not leave the folder
    // locked for the cleanup.
    chmod(QFile::encodeName(Install + QStringLiteral("/locked")).constData(), 0755);
    // The program's row comes after the failing one, so its new content shows that the loop went
    // on.
    EXPECT_EQ(ReadAll(Install + QStringLiteral("/tamsel.exe")), "new program");
    EXPECT_TRUE(Report.contains(QStringLiteral("locked\\\\sub\\\\f.txt — не удалось записать: "))) << Report.toStdString();
}

TEST_F(ExtractionDisk, AConnectionLostWhileRowsAreReadNamesWhatWasWritten)
{
    // Both rows are sent and then the connection drops, so the reader gets an error after two good
    // rows where the end of the result should be.
    Server.Answer(QStringLiteral("SELECT * FROM backup_files WHERE version>="),
                  FilesTable({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}}).HangUp());

    EXPECT_EQ(Restore(), OperationOutcome::Incomplete);

    // Files already written stay in place; the failure does not undo them.
    EXPECT_EQ(ReadAll(Install + QStringLiteral("/a.txt")), "a");
    EXPECT_EQ(ReadAll(Install + QStringLiteral("/b.txt")), "b");
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    const QStringList lines = Dialogs.Messages[0].Text.split(QStringLiteral("\r\n"));
    // The five lines are the headline, the error, the count and one line for each of the two
    // names.
    ASSERT_EQ(lines.size(), 5) << Dialogs.Messages[0].Text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("База восстановлена, но файлы программы прочитаны из базы не все."));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Ошибка: "))) << lines[1].toStdString();
    // This list names what was written, where the reports on single files name what was not. After
    // a break in reading, the names that never arrived are unknown.
    EXPECT_EQ(lines.mid(2), (QStringList{QStringLiteral("Записаны файлы (2):"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_EQ(Dialogs.Messages[0].Icon, MessageIcon::Warning);
}

TEST_F(ExtractionDisk, OnlyAMissingTableMeansNoProgramFiles)
{
    // Error 229 is SQL Server's permission denial; a missing table would be 208. Treating each
    // failure of this query as "no files in the backup" would hide the denial behind a plain
    // success message.
    Server.Answer(QStringLiteral("SELECT * FROM backup_files"),
                  TdsReply().Error({229, 1, 14, QStringLiteral("The SELECT permission was denied on the object 'backup_files'.")}));

    EXPECT_EQ(Restore(), OperationOutcome::Incomplete);

    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_TRUE(Dialogs.Messages[0].Text.startsWith(
        QStringLiteral("База восстановлена, но файлы программы прочитаны из базы не все.\r\nОшибка: ")))
        << Dialogs.Messages[0].Text.toStdString();
    // Searched for anywhere in the text, since the driver may put its own words in front of the
    // server's message.
    EXPECT_TRUE(Dialogs.Messages[0].Text.contains(QStringLiteral("SELECT permission was denied")));
    // With nothing written, the count and the list of names are replaced by this closing sentence.
    EXPECT_TRUE(Dialogs.Messages[0].Text.endsWith(QStringLiteral("Не записано ни одного файла.")));
    EXPECT_EQ(ReadAll(Install + QStringLiteral("/tamsel.exe")), "old program");
}
