// The scheduled backup through the real FreeTDS ODBC driver against the scripted TDS server: the
// temporary name, the server's verification and the check of the file's header, the final name,
// the manifest and which old backups retention deletes.

#include "tool/core/ScheduledBackup.h"
#include "tests/sqlserver/FreeTdsFixture.h"
#include "tests/tool/support/BackupHeaders.h"
#include "tests/tool/support/RecordingDialogs.h"
#include "tests/tool/support/TestFiles.h"
#include "tool/core/IniFile.h"
#include "tool/core/ToolCore.h"
#include "utils/MyException.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <ostream>
#include <set>

using namespace kestrum;
using namespace kestrum::testing;
using namespace kestrum::tool;
using kestrum::tool::testing::BackupDiskOf;
using kestrum::tool::testing::ReadAll;
using kestrum::tool::testing::RecordingDialogs;
using kestrum::tool::testing::ServerNameReply;
using kestrum::tool::testing::WriteFile;
using kestrum::tool::testing::WrittenHeader;
using kestrum::tool::testing::WrittenHeaderReply;

namespace {

// The name the scripted server reports as its own and the default server of OldBackup. The case
// tables below use it in their initialisers, so it has to stay above them: constants in one source
// file are initialised from top to bottom.
const QString ThisServer = QStringLiteral("TDSHOST\\SQLEXPRESS");
// Two o'clock on 17 December 2026 in UTC, which the file names spell as 20261217T020000Z. A local
// time zone here would make the expected names depend on the machine.
const QDateTime RunMoment(QDate(2026, 12, 17), QTime(2, 0, 0), QTimeZone::utc());
// 27 bytes, so the summary shows the size as 0.0 МБ. The manifest test takes its expected size and
// SHA-256 from this same constant.
const QByteArray WrittenBytes("the backup the server wrote");

// Plays the server's part on the disk: while a BACKUP runs, the file appears where it was told to
// write (a server on this machine).
class ServerWritesFiles final : public IOperationProgress {
public:
    explicit ServerWritesFiles(const TdsTestServer& Server)
        : Server_(Server)
    {
    }
    void StartOperation(const QString&) override {}
    void FinishOperation() override {}
    void ShowPercent(int, qint64) override {}
    // Called while the program waits for the server, which is why the scripted BACKUP pauses. Each
    // call compares the number of BACKUP statements received with the number already served, so a
    // BACKUP polled many times writes one file. Without that count a later poll would bring the
    // temporary file back after the run had renamed or removed it.
    void ProcessPendingMessages() override
    {
        const QStringList backups = Server_.Statements().filter(QStringLiteral("BACKUP DATABASE"));
        if (!Writes || backups.size() <= Written_)
            return;
        Written_ = static_cast<int>(backups.size());
        WriteFile(BackupDiskOf(backups.last()), WrittenBytes);
    }
    // Set to false, this plays a server that reports success but puts its file somewhere this side
    // does not see.
    bool Writes = true;

private:
    // Held by reference, so the statements are read as they arrive. The fixture's server comes
    // from its base class and is therefore constructed before this object and destroyed after it.
    const TdsTestServer& Server_;
    // How many BACKUP statements have had their file written; it counts over all runs of one test.
    int Written_ = 0;
};

// An old backup in the folder and its manifest entry.
struct OldBackup {
    // The order of the runs. Retention goes by this number and not by Moment, as the case with the
    // clock set back shows.
    qint64 Sequence;
    QString File;
    QString Server = ThisServer;
    QString Database = QStringLiteral("tamsel");
    // An entry with false here does not count towards the number to keep: in the case with
    // strangers Name(5) is unverified, so Name(4) and the new backup make up the two.
    bool Verified = true;
    QDateTime Moment = QDateTime(QDate(2026, 12, 10), QTime(2, 0, 0), QTimeZone::utc());
};

// Joins the scripted server, the simulated disk and a controllable clock and free space into one
// scheduled run. A test first seeds the folder, then overrides answers or settings, and only then
// calls Run or RunFailing. Afterwards it looks at four things: the result, the statements the
// server received, the files in the folder and the manifest.
class ScheduledBackupFreeTds : public FreeTdsTest {
protected:
    void SetUp() override
    {
        FreeTdsTest::SetUp();
        // The answers below are registered after the connection is open. A test may call Answer
        // again with the same text, and its reply then replaces the one given here.
        Connection.Open();
        // The database size is what the free space check falls back on when the manifest holds no
        // backup of this database.
        Server.Answer(QStringLiteral("sp_spaceused"),
                      TdsReply().Rows({{QStringLiteral("database_name"), TdsType::NVarChar, 128},
                                       {QStringLiteral("database_size"), TdsType::VarChar, 18}},
                                      {{QStringLiteral("tamsel"), QStringLiteral("2.00 MB")}}));
        // Has to agree with the server in the seeded entries, otherwise retention takes the old
        // backups for another server's and leaves them.
        Server.Answer(QStringLiteral("@@SERVERNAME"), ServerNameReply(ThisServer));
        // The BACKUP takes a moment, as a real one does, so that the file appears while it runs.
        Server.Answer(QStringLiteral("BACKUP DATABASE"), TdsReply().Pause(200).Done());
        // Severity 10 is informational, so this message does not make the verification fail; the
        // failing case answers with severity 16 instead.
        Server.Answer(QStringLiteral("RESTORE VERIFYONLY"),
                      TdsReply().Info({3262, 1, 10, QStringLiteral("The backup set on file 1 is valid.")}).Done());
        // The default header describes the expected backup: this server, this database, one full
        // backup set. The header tests replace it with one that differs.
        Server.Answer(QStringLiteral("RESTORE HEADERONLY"), WrittenHeaderReply());
        Folder = Root.filePath(QStringLiteral("backups"));
        Profile.DBName = QStringLiteral("tamsel");
        Profile.Folder = Folder;
        // Storing the program's files is off, so Run can pass an empty files folder; the test
        // about those files turns it on and calls RunScheduledBackup itself.
        Profile.AddFiles = false;
        // Both functions read the fixture's fields when the run calls them, so a test can change
        // FreeBytes after SetUp, even between two runs.
        Environment.Clock = [this] { return Clock; };
        Environment.FreeSpace = [this](const QString&) { return FreeBytes; };
    }

    ScheduledRunResult Run() { return RunScheduledBackup(Context, Profile, QString(), false, Environment); }

    // Runs expecting a failure; its message.
    QString RunFailing()
    {
        try {
            // On success control falls through to the failure below, and the empty string returned
            // there also fails the caller's check of the message text.
            Run();
        } catch (const std::exception& error) {
            return ExceptionMessage(error);
        }
        ADD_FAILURE() << "the run did not fail";
        return QString();
    }

    // Writes the old files and a manifest that matches them, replacing an earlier manifest. The
    // order of the list is the order of the entries; the sequence numbers come from the test.
    void Seed(const std::vector<OldBackup>& Backups)
    {
        BackupManifest manifest;
        for (const OldBackup& old : Backups) {
            // The name is part of the content, so each file has its own hash. Size and SHA-256
            // must be true to the file, because retention compares both before it deletes, and a
            // mismatch leaves the file with a reported problem.
            const QByteArray content = "old backup " + old.File.toUtf8();
            WriteFile(Folder + QLatin1Char('/') + old.File, content);
            ManifestEntry entry;
            entry.Sequence = old.Sequence;
            entry.File = old.File;
            entry.Size = content.size();
            entry.Sha256 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
            entry.Moment = old.Moment;
            entry.Server = old.Server;
            entry.Database = old.Database;
            entry.Verified = old.Verified;
            manifest.Entries.push_back(entry);
        }
        // With an empty list no file has been written yet, so the folder is made here for the
        // manifest.
        QDir().mkpath(Folder);
        WriteManifest(Folder, manifest);
    }

    // Hidden files are listed too, so a leftover cannot escape the comparison. The result is
    // sorted by name, which lets tests compare it with a fixed list.
    QStringList FilesInFolder() const { return QDir(Folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // The BACKUP and RESTORE statements in the order the server got them, over all runs of the
    // test. The queries for the size and the server's name are left out, so an empty list means
    // that no backup was begun.
    QStringList BackupStatements() const
    {
        QStringList statements;
        for (const QString& statement : Server.Statements()) {
            if (statement.contains(QStringLiteral("BACKUP DATABASE")) || statement.contains(QStringLiteral("RESTORE")))
                statements << statement;
        }
        return statements;
    }

    QTemporaryDir Root;
    QString Folder;
    // The members below build on each other: Context takes Core, Dialogs and Disk, so it has to be
    // declared after them.
    ToolCore Core{Connection};
    RecordingDialogs Dialogs;
    ServerWritesFiles Disk{Server};
    OperationContext Context{Core, Dialogs, Disk};
    ScheduleProfile Profile;
    ScheduledRunEnvironment Environment;
    QDateTime Clock = RunMoment;
    // 100 GB, far more than the check asks for, so that only the tests which lower it run into the
    // limit.
    qint64 FreeBytes = 100LL * 1024 * 1024 * 1024;
};

}  // namespace

TEST_F(ScheduledBackupFreeTds, BacksUpToATemporaryNameVerifiesThenRenamesAndRecords)
{
    const ScheduledRunResult result = Run();

    const QStringList statements = BackupStatements();
    // A fatal check, since the lines below index all three statements.
    ASSERT_EQ(statements.size(), 3) << statements.join(QLatin1Char('\n')).toStdString();
    const QString temporary = BackupDiskOf(statements[0]);
    // Only the beginning is compared, because what follows .kst differs from run to run. The check
    // and the header query must then name exactly this path, so that the file examined is the one
    // just written.
    EXPECT_TRUE(temporary.startsWith(Folder + QStringLiteral("/tamsel_FULL_20261217T020000Z.kst"))) << temporary.toStdString();
    EXPECT_TRUE(statements[0].endsWith(QStringLiteral(", CHECKSUM")));
    EXPECT_EQ(statements[1], QStringLiteral("RESTORE VERIFYONLY FROM DISK = N'") + temporary + QStringLiteral("' WITH CHECKSUM"));
    EXPECT_EQ(statements[2], QStringLiteral("RESTORE HEADERONLY FROM DISK = N'") + temporary + QStringLiteral("'"));

    EXPECT_EQ(result.File, QStringLiteral("tamsel_FULL_20261217T020000Z.bak"));
    EXPECT_EQ(result.Outcome, OperationOutcome::Done);
    // The whole folder is compared: the final name has replaced the temporary one and nothing else
    // is left.
    EXPECT_EQ(FilesInFolder(), (QStringList{QStringLiteral("kestrum_backups.json"), QStringLiteral("tamsel_FULL_20261217T020000Z.bak")}));
    EXPECT_EQ(ReadAll(Folder + QStringLiteral("/tamsel_FULL_20261217T020000Z.bak")), WrittenBytes);

    const BackupManifest manifest = ReadManifest(Folder);
    ASSERT_EQ(manifest.Entries.size(), 1u);
    const ManifestEntry& entry = manifest.Entries[0];
    // Numbering starts at 1 when there was no manifest before.
    EXPECT_EQ(entry.Sequence, 1);
    EXPECT_EQ(entry.File, result.File);
    EXPECT_EQ(entry.Size, WrittenBytes.size());
    EXPECT_EQ(entry.Sha256, QString::fromLatin1(QCryptographicHash::hash(WrittenBytes, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(entry.Moment, RunMoment);
    EXPECT_EQ(entry.Server, ThisServer);
    EXPECT_EQ(entry.Database, QStringLiteral("tamsel"));
    // Both LSNs come from the scripted RESTORE HEADERONLY reply, which shows that the header is
    // recorded as well as checked.
    EXPECT_EQ(entry.FirstLsn, QStringLiteral("37000000012800001"));
    EXPECT_EQ(entry.LastLsn, QStringLiteral("37000000014400001"));
    EXPECT_TRUE(entry.Verified);
    EXPECT_EQ(ScheduledRunSummary(result),
              QStringLiteral("Плановая копия базы \"tamsel\": готово, файл tamsel_FULL_20261217T020000Z.bak (0.0 МБ) проверен; "
                             "хранится копий: 1, удалено: 0."));
}

// The name comes from the run's moment, so a file already there leads to the suffix _2 before the
// extension. The file found there is not in the manifest and is therefore reported as unknown.
TEST_F(ScheduledBackupFreeTds, ATakenNameIsNeverOverwritten)
{
    WriteFile(Folder + QStringLiteral("/tamsel_FULL_20261217T020000Z.bak"), "someone's file");
    const ScheduledRunResult result = Run();
    EXPECT_EQ(result.File, QStringLiteral("tamsel_FULL_20261217T020000Z_2.bak"));
    EXPECT_EQ(ReadAll(Folder + QStringLiteral("/tamsel_FULL_20261217T020000Z.bak")), "someone's file");
    EXPECT_EQ(result.Unknown, QStringList{QStringLiteral("tamsel_FULL_20261217T020000Z.bak")});
}

namespace {

// A file that is not the backup just made, or none at all: the run fails and leaves no file.
struct HeaderCase {
    const char* Label;
    // What RESTORE HEADERONLY answers; fields left out of a case keep their defaults, which fit
    // the expected backup.
    WrittenHeader Header;
    bool ServerWrites = true;
    // A part of the expected message, enough to tell which check refused the file.
    const char* Message;
};

// CTest lists each case by its label, not by the bytes of the whole case.
void PrintTo(const HeaderCase& Case, std::ostream* Out)
{
    *Out << Case.Label;
}

// Each case departs in one respect, so that its own check must catch it. In RESTORE HEADERONLY
// type 1 is a full database backup and type 5 a differential one. The last case keeps a fitting
// header and withholds only the file.
const HeaderCase HeaderCases[] = {
    {"AnotherServer", {QStringLiteral("OTHERHOST")}, true, "ее сделал сервер \"OTHERHOST\", а не \"TDSHOST\\SQLEXPRESS\"."},
    {"AnotherDatabase", {ThisServer, QStringLiteral("tamsel_demo")}, true, "в ней база \"tamsel_demo\", а не \"tamsel\"."},
    {"ADifferential", {ThisServer, QStringLiteral("tamsel"), 5}, true, "тип копии 5, а не полная (1)."},
    {"TwoSets", {ThisServer, QStringLiteral("tamsel"), 1, QStringLiteral("1"), QStringLiteral("2"), 2}, true, "копий в файле 2, а должна быть одна."},
    {"NoFileOnThisSide", {}, false, "сервер должен писать в ту же папку, что видит программа."},
};

class ScheduledHeaderCheck : public ScheduledBackupFreeTds, public ::testing::WithParamInterface<HeaderCase> {};

}  // namespace

TEST_P(ScheduledHeaderCheck, AFileThatIsNotThisBackupFailsAndIsRemoved)
{
    const HeaderCase& c = GetParam();
    // With three old backups and two to keep, a successful run would delete the first two. Their
    // survival therefore proves that retention was not reached.
    Seed({{1, QStringLiteral("tamsel_FULL_20261201T020000Z.bak")}, {2, QStringLiteral("tamsel_FULL_20261202T020000Z.bak")}, {3, QStringLiteral("tamsel_FULL_20261203T020000Z.bak")}});
    Profile.Keep = 2;
    // Taken after Seed and before the run, so the comparison at the end is byte for byte.
    const QByteArray manifestBefore = ReadAll(Folder + QStringLiteral("/kestrum_backups.json"));
    Server.Answer(QStringLiteral("RESTORE HEADERONLY"), WrittenHeaderReply(c.Header));
    Disk.Writes = c.ServerWrites;

    const QString message = RunFailing();
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.Message))) << message.toStdString();
    // The temporary file is gone, the old backups (one beyond the number to keep) and the manifest stay.
    EXPECT_EQ(FilesInFolder(), (QStringList{QStringLiteral("kestrum_backups.json"), QStringLiteral("tamsel_FULL_20261201T020000Z.bak"),
                                            QStringLiteral("tamsel_FULL_20261202T020000Z.bak"),
                                            QStringLiteral("tamsel_FULL_20261203T020000Z.bak")}));
    EXPECT_EQ(ReadAll(Folder + QStringLiteral("/kestrum_backups.json")), manifestBefore);
}

// The label becomes part of the test's name, so it must be unique in the table and consist of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Headers, ScheduledHeaderCheck, ::testing::ValuesIn(HeaderCases),
                         [](const auto& Info) { return std::string(Info.param.Label); });

namespace {

// Where the run is made to fail: FullDisk stops it before any BACKUP is sent, Verification after
// the file has been written.
enum class Failure {
    None,
    Verification,
    FullDisk,
};

struct RetentionCase {
    const char* Label;
    // The number to keep as set in the profile; the new backup counts as one of them.
    int Keep;
    std::vector<OldBackup> Old;
    QStringList Foreign;  // files the manifest does not know
    Failure Fails = Failure::None;
    // Without the new backup and the manifest file, which the test adds itself.
    QStringList Remaining;  // the old and foreign files left afterwards
    // Compared as a list, so the order matters: from the newest deleted backup to the oldest.
    QStringList Deleted;
};

// Must stay in the namespace of RetentionCase, since GoogleTest finds it by the argument's type.
void PrintTo(const RetentionCase& Case, std::ostream* Out)
{
    *Out << Case.Label;
}

// The scheduled name for a day of December 2026, with two digits: Name(4) gives
// tamsel_FULL_20261204T020000Z.bak.
QString Name(int Day)
{
    return QStringLiteral("tamsel_FULL_202612%1T020000Z.bak").arg(Day, 2, 10, QLatin1Char('0'));
}

// After RunMoment, for backups made while the clock was ahead. It stands above the table because
// the table's initialiser reads it.
const QDateTime Later(QDate(2027, 3, 1), QTime(2, 0, 0), QTimeZone::utc());

// The new backup takes one place: with Keep 3 and four old ones, the new one, Name(4) and Name(3)
// stay, while Name(2) and Name(1) go. Keep 1 is raised to 2, so Name(3) survives beside the new
// one.
const RetentionCase RetentionCases[] = {
    {"KeepsTheNewestN", 3, {{1, Name(1)}, {2, Name(2)}, {3, Name(3)}, {4, Name(4)}}, {}, Failure::None, {Name(3), Name(4)}, {Name(2), Name(1)}},
    {"NeverFewerThanTwo", 1, {{1, Name(1)}, {2, Name(2)}, {3, Name(3)}}, {}, Failure::None, {Name(3)}, {Name(2), Name(1)}},
    {"NothingBeyondTheNumber", 7, {{1, Name(1)}, {2, Name(2)}}, {}, Failure::None, {Name(1), Name(2)}, {}},
    {"OtherDatabasesServersAndStrangersUntouched",
     2,
     {{1, Name(1)},
      {2, QStringLiteral("tamsel_demo_FULL_20261202T020000Z.bak"), ThisServer, QStringLiteral("tamsel_demo")},
      {3, QStringLiteral("other_FULL_20261203T020000Z.bak"), QStringLiteral("OTHERHOST"), QStringLiteral("tamsel")},
      {4, Name(4)},
      {5, Name(5), ThisServer, QStringLiteral("tamsel"), false}},
     {QStringLiteral("manual.bak"), QStringLiteral("notes.txt")},
     Failure::None,
     {Name(5), QStringLiteral("manual.bak"), QStringLiteral("notes.txt"), QStringLiteral("other_FULL_20261203T020000Z.bak"),
      QStringLiteral("tamsel_demo_FULL_20261202T020000Z.bak"), Name(4)},
     {Name(1)}},
    // The clock was ahead when the older backups were made: by their times and names they are newer
    // than this run's, but the runs' order decides.
    {"AClockSetBackDoesNotDeleteTheNewest",
     2,
     {{1, QStringLiteral("tamsel_FULL_20270301T020000Z.bak"), ThisServer, QStringLiteral("tamsel"), true, Later},
      {2, QStringLiteral("tamsel_FULL_20270302T020000Z.bak"), ThisServer, QStringLiteral("tamsel"), true, Later.addDays(1)},
      {3, QStringLiteral("tamsel_FULL_20270303T020000Z.bak"), ThisServer, QStringLiteral("tamsel"), true, Later.addDays(2)}},
     {},
     Failure::None,
     {QStringLiteral("tamsel_FULL_20270303T020000Z.bak")},
     {QStringLiteral("tamsel_FULL_20270302T020000Z.bak"), QStringLiteral("tamsel_FULL_20270301T020000Z.bak")}},
    {"AFailedVerificationDeletesNothing",
     2,
     {{1, Name(1)}, {2, Name(2)}, {3, Name(3)}},
     {QStringLiteral("manual.bak")},
     Failure::Verification,
     {Name(1), Name(2), Name(3), QStringLiteral("manual.bak")},
     {}},
    // A run killed part-way leaves its temporary file; an interactive backup to a scheduled name
    // moves the previous file aside while it runs. Both are strangers: named, never deleted, even
    // when the backup they came from is deleted.
    {"KstFilesLeftBesideAreUnknownAndKept",
     2,
     {{1, Name(1)}, {2, Name(2)}, {3, Name(3)}},
     {QStringLiteral("tamsel_FULL_20261204T020000Z.kst0a1b2c3d"), Name(1) + QStringLiteral(".kst1234abcd"),
      QStringLiteral("tamsel.bak.kstffffffff")},
     Failure::None,
     {Name(3), QStringLiteral("tamsel_FULL_20261204T020000Z.kst0a1b2c3d"), Name(1) + QStringLiteral(".kst1234abcd"),
      QStringLiteral("tamsel.bak.kstffffffff")},
     {Name(2), Name(1)}},
    {"AFullDiskFailsEarlyAndDeletesNothing", 2, {{1, Name(1)}, {2, Name(2)}, {3, Name(3)}}, {}, Failure::FullDisk, {Name(1), Name(2), Name(3)}, {}},
};

class ScheduledRetention : public ScheduledBackupFreeTds, public ::testing::WithParamInterface<RetentionCase> {};

}  // namespace

TEST_P(ScheduledRetention, DeletesOnlyTheManifestsOldBackupsOfThisServerAndDatabase)
{
    const RetentionCase& c = GetParam();
    Seed(c.Old);
    // Written after Seed, so these files lie in the folder without an entry in the manifest.
    for (const QString& foreign : c.Foreign)
        WriteFile(Folder + QLatin1Char('/') + foreign, "not ours");
    Profile.Keep = c.Keep;
    if (c.Fails == Failure::Verification)
        Server.Answer(QStringLiteral("RESTORE VERIFYONLY"),
                      TdsReply().Errors({{3189, 1, 16, QStringLiteral("Damage to the backup set was detected.")},
                                         {3013, 1, 16, QStringLiteral("VERIFY DATABASE is terminating abnormally.")}}));
    if (c.Fails == Failure::FullDisk)
        FreeBytes = 10 * 1024 * 1024;

    // A set, because the table lists the remaining files in no particular order.
    std::set<QString> expected(c.Remaining.begin(), c.Remaining.end());
    expected.insert(QStringLiteral("kestrum_backups.json"));
    if (c.Fails == Failure::None) {
        const ScheduledRunResult result = Run();
        EXPECT_EQ(result.Deleted, c.Deleted);
        EXPECT_TRUE(result.Problems.isEmpty()) << result.Problems.join(QLatin1Char('\n')).toStdString();
        // Unknown files are reported sorted, while the table's order is free:
        // tamsel.bak.kstffffffff stands last in its case but sorts first, as the dot comes before
        // the underscore.
        QStringList foreign = c.Foreign;
        foreign.sort();
        EXPECT_EQ(result.Unknown, foreign);
        expected.insert(QStringLiteral("tamsel_FULL_20261217T020000Z.bak"));
        // The manifest lists exactly the backups still there.
        std::set<QString> listed;
        for (const ManifestEntry& entry : ReadManifest(Folder).Entries)
            listed.insert(entry.File);
        // What should be listed is what should be on the disk, less the strangers and the manifest
        // itself. Backups of other databases and servers stay listed.
        std::set<QString> stillThere = expected;
        for (const QString& foreignFile : c.Foreign)
            stillThere.erase(foreignFile);
        stillThere.erase(QStringLiteral("kestrum_backups.json"));
        EXPECT_EQ(listed, stillThere);
    } else {
        const QString message = RunFailing();
        if (c.Fails == Failure::FullDisk) {
            EXPECT_TRUE(message.startsWith(QStringLiteral("На диске не хватает свободного места для плановой копии в папке")))
                << message.toStdString();
            // The old backups are a few dozen bytes each, so the need is practically the fixed
            // reserve of 16 MB, against the 10 MB free.
            EXPECT_TRUE(message.contains(QStringLiteral("\"") + Folder + QStringLiteral("\": нужно 16.0 МБ (прошлая копия 0.0 МБ и запас), свободно 10.0 МБ.")))
                << message.toStdString();
            EXPECT_TRUE(BackupStatements().isEmpty());
        } else {
            EXPECT_TRUE(message.contains(QStringLiteral("не прошла проверку"))) << message.toStdString();
        }
    }
    // Checked for failed runs too: there the new name is not expected, so a temporary file left
    // behind would show up.
    const QStringList files = FilesInFolder();
    EXPECT_EQ(std::set<QString>(files.begin(), files.end()), expected) << files.join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, ScheduledRetention, ::testing::ValuesIn(RetentionCases),
                         [](const auto& Info) { return std::string(Info.param.Label); });

TEST_F(ScheduledBackupFreeTds, ABackupReplacedByAnotherOfTheSameSizeIsLeft)
{
    // An interactive backup to the oldest scheduled name, cut off after its BACKUP: the previous file
    // lies aside, and the name holds the new backup, of the same size as the recorded one.
    Seed({{1, Name(1)}, {2, Name(2)}, {3, Name(3)}});
    const QString oldest = Folder + QLatin1Char('/') + Name(1);
    const QByteArray recorded = ReadAll(oldest);
    WriteFile(oldest + QStringLiteral(".kst1234abcd"), recorded);
    QByteArray replaced = recorded;
    // The seeded content begins with a small o, so one byte changes and the length does not. Only
    // the hash can tell the two files apart.
    replaced[0] = 'O';
    WriteFile(oldest, replaced);
    Profile.Keep = 2;

    const ScheduledRunResult result = Run();
    // With two to keep, Name(2) and Name(1) are both due; the first goes and the second stays
    // because of its content. One refusal does not hold up the other deletion.
    EXPECT_EQ(result.Deleted, QStringList{Name(2)});
    ASSERT_EQ(result.Problems.size(), 1);
    EXPECT_TRUE(result.Problems[0].startsWith(Name(1) + QStringLiteral(" — содержимое не то, что в манифесте (SHA-256): файл заменен, оставлен")))
        << result.Problems[0].toStdString();
    // The file set aside has exactly the recorded content, yet it counts as a stranger, because
    // entries are matched by name.
    EXPECT_EQ(result.Unknown, QStringList{Name(1) + QStringLiteral(".kst1234abcd")});
    EXPECT_EQ(ReadAll(oldest), replaced);
    EXPECT_EQ(ReadAll(oldest + QStringLiteral(".kst1234abcd")), recorded);
    // Its entry stays, so that a later run names it again rather than forgets it.
    EXPECT_NE(ReadManifest(Folder).Find(Name(1)), nullptr);
}

TEST_F(ScheduledBackupFreeTds, TheFreeSpaceNeededFollowsTheLastBackupInTheManifest)
{
    // Without a backup in the manifest the database's size counts (sp_spaceused: 2 MB).
    FreeBytes = 10 * 1024 * 1024;
    // A tenth and 16 MB come on top of the database's size: 2.0 + 0.2 + 16 = 18.2 MB, more than
    // the 10 MB free.
    EXPECT_TRUE(RunFailing().contains(QStringLiteral("нужно 18.2 МБ (прошлая копия 2.0 МБ и запас), свободно 10.0 МБ")));
    // The size query now answers with an error, so a run that still relied on it would not give
    // the message expected below.
    Server.Answer(QStringLiteral("sp_spaceused"), TdsReply().Error({229, 1, 14, QStringLiteral("not asked again")}));
    BackupManifest manifest;
    ManifestEntry last;
    last.Sequence = 1;
    last.File = Name(1);
    // Only the entry exists, with no file of that name in the folder: the estimate uses the
    // recorded size.
    last.Size = 1024LL * 1024 * 1024;
    last.Server = ThisServer;
    last.Database = QStringLiteral("tamsel");
    last.Verified = true;
    manifest.Entries.push_back(last);
    QDir().mkpath(Folder);
    WriteManifest(Folder, manifest);
    // A gigabyte free is too little beside a backup of a gigabyte: a tenth and 16 MB more are needed.
    FreeBytes = 1024LL * 1024 * 1024;
    // 1024 + 102.4 + 16 = 1142.4 MB. Both runs stopped before a BACKUP was sent, which the next
    // check confirms for the two together.
    EXPECT_TRUE(RunFailing().contains(QStringLiteral("нужно 1142.4 МБ (прошлая копия 1024.0 МБ и запас), свободно 1024.0 МБ")));
    EXPECT_TRUE(BackupStatements().isEmpty());
}

TEST_F(ScheduledBackupFreeTds, AReplacedOrDamagedRecordDeletesNothing)
{
    Seed({{1, Name(1)}, {2, Name(2)}, {3, Name(3)}});
    Profile.Keep = 2;
    // Someone put another file under the oldest backup's name: it is left, and said so.
    WriteFile(Folder + QLatin1Char('/') + Name(1), "a different, longer file under the same name");
    ScheduledRunResult result = Run();
    EXPECT_EQ(result.Deleted, QStringList{Name(2)});
    ASSERT_EQ(result.Problems.size(), 1);
    // The new content has 44 bytes and the recorded one 43, so the difference in size is reported
    // and not the hash.
    EXPECT_TRUE(result.Problems[0].startsWith(Name(1) + QStringLiteral(" — размер "))) << result.Problems[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(Folder + QLatin1Char('/') + Name(1)));

    // A manifest that cannot be read stops the next run before the server is asked for anything.
    WriteFile(Folder + QStringLiteral("/kestrum_backups.json"), "{\"format\": 1, \"backups\": [ {\"file\": \"../x\"");
    // The first run's statements are still in the server's list, so the count is taken now and
    // must be the same after the failed run.
    const qsizetype statements = BackupStatements().size();
    const QString message = RunFailing();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Манифест резервных копий \"") + Folder)) << message.toStdString();
    EXPECT_EQ(BackupStatements().size(), statements);
}

TEST_F(ScheduledBackupFreeTds, FilesThatCannotBeStoredStopTheRunOrLeaveTheBackupIncomplete)
{
    Profile.AddFiles = true;
    // A path that is not created, so the program's files cannot be read from it.
    const QString missing = Root.filePath(QStringLiteral("no such installation"));
    // The fourth argument decides what a files error does: true stops the run before the backup,
    // false makes the backup without the files and marks the result incomplete.
    const ScheduledRunResult stopped = RunScheduledBackup(Context, Profile, missing, true, Environment);
    EXPECT_EQ(stopped.Outcome, OperationOutcome::Stopped);
    EXPECT_TRUE(BackupStatements().isEmpty());
    EXPECT_EQ(ScheduledRunSummary(stopped), QStringLiteral("Плановая копия базы \"tamsel\": остановлена, файлы программы не сохранены "
                                                           "в базе (/on_files_error:stop); ничего не удалено."));

    const ScheduledRunResult incomplete = RunScheduledBackup(Context, Profile, missing, false, Environment);
    EXPECT_EQ(incomplete.Outcome, OperationOutcome::Incomplete);
    EXPECT_TRUE(incomplete.LeftOutFiles.contains(QStringLiteral("Копия создана без файлов программы."))) << incomplete.LeftOutFiles.toStdString();
    EXPECT_EQ(incomplete.File, QStringLiteral("tamsel_FULL_20261217T020000Z.bak"));
    EXPECT_TRUE(ScheduledRunSummary(incomplete).contains(QStringLiteral("проверен, файлы программы в ней не все;")));
}

TEST(ScheduleProfileTest, TheSectionAndItsDefaults)
{
    struct Case {
        const char* Text;
        int Keep;
        bool AddFiles;
        const char* DBName;
    };
    // Section and key names are read without regard to case, and spaces around a value are
    // dropped. A number below 2 is raised to 2, while text that is no number gives the default of
    // 7.
    const Case cases[] = {
        {"", 7, true, ""},
        {"[schedule]\ndb_name= tamsel_ts \nfolder=D:\\Backup\nkeep=14\nadd_file=0\n", 14, false, "tamsel_ts"},
        {"[SCHEDULE]\nKEEP=1\n", 2, true, ""},
        {"[schedule]\nkeep=-3\n", 2, true, ""},
        {"[schedule]\nkeep=many\n", 7, true, ""},
    };
    for (const Case& c : cases) {
        const ScheduleProfile profile = ReadScheduleProfile(TIniFile::FromText(QString::fromUtf8(c.Text)));
        EXPECT_EQ(profile.Keep, c.Keep) << c.Text;
        EXPECT_EQ(profile.AddFiles, c.AddFiles) << c.Text;
        EXPECT_EQ(profile.DBName, QString::fromUtf8(c.DBName)) << c.Text;
    }
    // Each character unfit for the name becomes one underscore: the space gives one, and the
    // slash, two dots and backslash give four in a row.
    EXPECT_EQ(ScheduledBackupName(QStringLiteral("tamsel ts/..\\x"), RunMoment), QStringLiteral("tamsel_ts____x_FULL_20261217T020000Z"));
}

TEST(BackupManifestTest, WritesAndReadsBackEveryField)
{
    QTemporaryDir dir;
    BackupManifest manifest;
    ManifestEntry entry;
    entry.Sequence = 41;
    // Letters outside ASCII, to show that the name survives the trip through the file.
    entry.File = QStringLiteral("База_FULL_20261217T020000Z.bak");
    // More than 32 bits can hold, so a narrower type on the way would change the value.
    entry.Size = 5000000000LL;
    entry.Sha256 = QStringLiteral("ab").repeated(32);
    entry.Moment = RunMoment;
    // A backslash and quotation marks both need escaping in JSON.
    entry.Server = QStringLiteral("host\\\"inst\"");
    entry.Database = QStringLiteral("tamsel");
    entry.FirstLsn = QStringLiteral("1");
    // 23 digits, more than a 64-bit integer holds, which is why LSNs are kept as text.
    entry.LastLsn = QStringLiteral("99999999999999999999999");
    entry.BackupSetGuid = QStringLiteral("5D2E8C1A-7B3F-4C6D-9E0A-1B2C3D4E5F60");
    entry.Verified = true;
    manifest.Entries.push_back(entry);
    WriteManifest(dir.path(), manifest);
    WriteManifest(dir.path(), manifest);  // replacing the old one
    // Two writes in a row leave one file, so replacing the manifest leaves no temporary or
    // previous copy behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kestrum_backups.json")});
    const BackupManifest back = ReadManifest(dir.path());
    ASSERT_EQ(back.Entries.size(), 1u);
    const ManifestEntry& read = back.Entries[0];
    EXPECT_EQ(read.Sequence, 41);
    EXPECT_EQ(read.File, entry.File);
    EXPECT_EQ(read.Size, entry.Size);
    EXPECT_EQ(read.Sha256, entry.Sha256);
    EXPECT_EQ(read.Moment, entry.Moment);
    EXPECT_EQ(read.Server, entry.Server);
    EXPECT_EQ(read.LastLsn, entry.LastLsn);
    EXPECT_EQ(read.BackupSetGuid, entry.BackupSetGuid);
    EXPECT_TRUE(read.Verified);
    // One more than the highest number recorded, here 41.
    EXPECT_EQ(back.NextSequence(), 42);
}

TEST(BackupManifestTest, WhatIsNoManifestIsRefusedByName)
{
    // The reasons fall into three groups: text that does not parse, JSON of another shape or
    // format number, and an entry with an unusable field. A file name must not lead out of the
    // folder, so both ../ and a drive prefix are refused. The message counts entries from 1.
    const struct {
        const char* Json;
        const char* Reason;
    } cases[] = {
        {"not json", "ошибка JSON"},
        {"[]", "это не манифест этой программы"},
        {"{\"format\": 2, \"backups\": []}", "это не манифест этой программы"},
        {"{\"format\": 1}", "это не манифест этой программы"},
        {"{\"format\": 1, \"backups\": [{\"sequence\": 1, \"size\": 5, \"file\": \"../x.bak\"}]}", "запись № 1 без"},
        {"{\"format\": 1, \"backups\": [{\"sequence\": 1, \"size\": 5, \"file\": \"C:x.bak\"}]}", "запись № 1 без"},
        {"{\"format\": 1, \"backups\": [{\"size\": 5, \"file\": \"x.bak\"}]}", "запись № 1 без"},
        {"{\"format\": 1, \"backups\": [{\"sequence\": 1, \"size\": -5, \"file\": \"x.bak\"}]}", "запись № 1 без"},
        {"{\"format\": 1, \"backups\": [{\"sequence\": 1.5, \"size\": 5, \"file\": \"x.bak\"}]}", "запись № 1 без"},
    };
    for (const auto& c : cases) {
        try {
            // The name passed here serves the message; the content comes from the first argument.
            ParseManifest(QByteArray(c.Json), QStringLiteral("m.json"));
            ADD_FAILURE() << c.Json;
        } catch (const std::exception& error) {
            const QString message = ExceptionMessage(error);
            EXPECT_TRUE(message.startsWith(QStringLiteral("Манифест резервных копий \"m.json\" не прочитан: ") + QString::fromUtf8(c.Reason)))
                << message.toStdString();
            EXPECT_TRUE(message.endsWith(QStringLiteral("Исправьте файл или переименуйте его (старые копии тогда не удаляются).")));
        }
    }
    // An empty list is a valid manifest, unlike one with no list at all, which the table above
    // refuses.
    EXPECT_TRUE(ParseManifest("{\"format\": 1, \"backups\": []}", QStringLiteral("m.json")).Entries.empty());
}
