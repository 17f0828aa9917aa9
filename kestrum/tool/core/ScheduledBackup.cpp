/*
 * Makes one unattended full backup of a SQL Server database, proves it and records it in the
 * folder's manifest before older backups may be deleted. The command-line entry validates options,
 * connects, and hands the profile to the run, which takes the folder lock, reads the manifest,
 * checks space, optionally stores program files in the database, then backs up under a temporary
 * name. The verified file is hashed and renamed, the manifest is written, and retention works from
 * that manifest. Failures before the rename are thrown; failed manifest writes and retention
 * problems are collected in the result. Whatever comes of the guarded part, one summary line goes
 * to the dialogs, the run log and the system log.
 */
#include "tool/core/ScheduledBackup.h"

#include "sqlserver/ServerPath.h"
#include "tool/core/BackupSets.h"
#include "tool/core/Dialogs.h"
#include "tool/core/IniFile.h"
#include "tool/core/MessageText.h"
#include "tool/core/ServerProgress.h"
#include "tool/core/ToolCore.h"
#include "utils/MyException.h"
#include "utils/MyUtils.h"
#include "utils/platform/SystemLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <optional>

namespace kestrum::tool {

namespace {

// Added to every estimate in RequiredFreeSpace, so even a last size of zero still asks for 16 MB
// free.
constexpr qint64 SpaceMargin = 16 * 1024 * 1024;
// A lock left by a run that died is taken over once its process is gone, or after a day.
constexpr int LockStaleMs = 24 * 60 * 60 * 1000;
// Reading the header has its own command timeout, set on the query in ReadWrittenSets.
constexpr int HeaderTimeout = 3600;
// Counts the plain name too, so the last one tried ends in "_100".
constexpr int FinalNameTries = 100;

// Binary megabytes with one decimal: 1572864 bytes give "1.5 МБ".
QString MegabytesText(qint64 Bytes)
{
    return QString::number(static_cast<double>(Bytes) / 1024 / 1024, 'f', 1) + QStringLiteral(" МБ");
}

// A path in quotes, a folder without its trailing delimiter (a drive's root keeps it).
QString QuotedPath(const QString& Path)
{
    QString path = QDir::toNativeSeparators(Path);
    // A drive root such as "D:\" is exactly three characters long, so the length test leaves its
    // delimiter alone; without it "D:" would be shown, which means another place on Windows.
    if (path.size() > 3 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
        path.chop(1);
    return Quote + path + Quote;
}

// The first line of a message, for the one summary line.
QString FirstLine(const QString& Text)
{
    // The run log holds one line per run, so a message that kept its line breaks would split a
    // record. "Disk full.\r\nDetails" gives "Disk full.", and a text without a line break is taken
    // whole.
    QString line = Text.section(QLatin1Char('\n'), 0, 0);
    line.remove(QLatin1Char('\r'));
    return line.trimmed();
}

// A message as console lines.
QString ConsoleLines(const QString& Text)
{
    // Outer blank space goes as well, because the callers end the text with their own line end.
    QString text = Text;
    text.replace(CRLF, QStringLiteral("\n"));
    return text.trimmed();
}

// The progress of a scheduled run shows nothing: its standard output is the summary line alone.
class SilentRunProgress final : public IOperationProgress {
public:
    // Only a reference is kept, so the wrapped progress must outlive this object.
    explicit SilentRunProgress(IOperationProgress& Inner)
        : Inner_(Inner)
    {
    }
    void StartOperation(const QString&) override {}
    void FinishOperation() override {}
    // The one call passed on: a requested stop surfaces here as an exception, and swallowing it
    // would make a scheduled run impossible to cancel.
    void ProcessPendingMessages() override { Inner_.ProcessPendingMessages(); }
    void ShowPercent(int, qint64) override {}

private:
    IOperationProgress& Inner_;
};

// The file the server writes the backup to until it is proven good; removed on every way out
// unless it got its final name.
class TemporaryBackupFile {
public:
    // Picks a free name but creates no file; the server does that later. The object must therefore
    // exist before the backup starts, so that a partial file is removed when the backup throws.
    explicit TemporaryBackupFile(const QString& Folder, const QString& BaseName)
    {
        for (int attempt = 0; attempt < 8 && Path_.isEmpty(); ++attempt) {
            // A random 32-bit number is written as eight hex digits, padded on the left: 1a2b
            // becomes "00001a2b". The suffix is not ".bak", so an unproven file does not look like
            // a finished backup.
            const QString path = Folder + BaseName + QStringLiteral(".kst")
                                 + QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, QLatin1Char('0'));
            // exists() follows links and says false for a link whose target is gone, so links are
            // tested separately; otherwise the server could write through one to another place.
            if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
                Path_ = path;
        }
        if (Path_.isEmpty())
            throw MyException(QString(), QStringLiteral("Не удалось выбрать временное имя для копии в папке ") + QuotedPath(Folder)
                                             + QStringLiteral("."));
    }
    ~TemporaryBackupFile()
    {
        // The result of the removal is not looked at: a destructor may be running because of an
        // exception, and that first error is the one to report.
        if (!Path_.isEmpty())
            QFile::remove(Path_);
    }
    // A copy would own the same path, and whichever object died first would delete the file under
    // the other.
    TemporaryBackupFile(const TemporaryBackupFile&) = delete;
    TemporaryBackupFile& operator=(const TemporaryBackupFile&) = delete;

    const QString& Path() const { return Path_; }
    // Call it once the file has been renamed. Path() is empty from then on, so everything that
    // needs the temporary name must come before.
    void Release() { Path_.clear(); }

private:
    // Empty means there is nothing to remove, which is also how the constructor's loop knows that
    // it has no name yet.
    QString Path_;
};

// One backup set as RESTORE HEADERONLY lists it, with what identifies whose backup it is.
struct WrittenSet {
    // All fields stay text as the header gives them. The LSNs are decimal numbers of up to 25
    // digits, too long for a 64-bit integer.
    QString Server;
    QString Database;
    QString Type;
    QString FirstLsn;
    QString LastLsn;
    QString Guid;
};

// The name is later compared with the one in the backup's header and stored in the manifest.
// @@SERVERNAME can be NULL, hence the fallback, whose sql_variant result needs the cast. No row
// gives an empty string, which the run refuses.
QString ServerNameOf(DbConnection& Connection)
{
    const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
    query->SetSQL(QStringLiteral("SELECT COALESCE(@@SERVERNAME, CAST(SERVERPROPERTY('ServerName') AS nvarchar(128))) AS server_name"));
    query->Open();
    return query->Eof() ? QString() : query->FieldText(0).trimmed().left(256);
}

std::vector<WrittenSet> ReadWrittenSets(DbConnection& Connection, const QString& File)
{
    const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
    query->SetCommandTimeout(HeaderTimeout);
    query->SetSQL(BackupHeaderQuery(File));
    query->Open();
    std::vector<WrittenSet> sets;
    // The caller needs to know only whether there is exactly one set, so reading stops at ten; a
    // file with more is reported as holding ten.
    for (; !query->Eof() && sets.size() < 10; query->Next()) {
        // The values are matched to WrittenSet by position, so this order must follow the order of
        // its fields. The lengths are cut because they come from a file's header and go into
        // messages and the manifest.
        sets.push_back({OptionalField(*query, QStringLiteral("ServerName")).left(256),
                        OptionalField(*query, QStringLiteral("DatabaseName")).left(256),
                        OptionalField(*query, QStringLiteral("BackupType")).left(8),
                        OptionalField(*query, QStringLiteral("FirstLSN")).left(40),
                        OptionalField(*query, QStringLiteral("LastLSN")).left(40),
                        NormalGuid(OptionalField(*query, QStringLiteral("BackupSetGUID"))).left(40)});
    }
    return sets;
}

// The file must hold exactly the one full backup just written, of this server and database.
WrittenSet CheckWrittenSet(const std::vector<WrittenSet>& Sets, const QString& Server, const QString& DBName, const QString& File)
{
    const QString head = QStringLiteral("Файл копии ") + QuotedPath(File) + QStringLiteral(" не содержит этой копии: ");
    // No sets at all is refused here too, which makes front() below valid.
    if (Sets.size() != 1)
        throw MyException(QString(), head + QStringLiteral("копий в файле ") + QString::number(Sets.size())
                                         + QStringLiteral(", а должна быть одна."));
    const WrittenSet& set = Sets.front();
    // toInt() gives 0 for empty or non-numeric text, so an absent type fails as surely as a
    // differential or log backup does.
    if (set.Type.toInt() != 1)
        throw MyException(QString(), head + QStringLiteral("тип копии ") + set.Type + QStringLiteral(", а не полная (1)."));
    // Names are compared without regard to case, here and for the server, as LastBackupSize also
    // does; the spelling in the settings may differ from the server's.
    if (set.Database.compare(DBName, Qt::CaseInsensitive) != 0)
        throw MyException(QString(), head + QStringLiteral("в ней база ") + Quote + set.Database + Quote + QStringLiteral(", а не ")
                                         + Quote + DBName + Quote + QStringLiteral("."));
    if (set.Server.compare(Server, Qt::CaseInsensitive) != 0)
        throw MyException(QString(), head + QStringLiteral("ее сделал сервер ") + Quote + set.Server + Quote
                                         + QStringLiteral(", а не ") + Quote + Server + Quote + QStringLiteral("."));
    return set;
}

QString Sha256Of(const QString& Path)
{
    QFile file(Path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData() reads the device to its end piece by piece, so a large backup is not held in
    // memory. It returns false when reading fails, and then no hash of a partial file is returned.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        throw MyException(QString(), QStringLiteral("Не удалось прочитать файл копии ") + QuotedPath(Path) + QStringLiteral(": ")
                                         + file.errorString());
    return QString::fromLatin1(hash.result().toHex());
}

// Gives the verified file its final name, never over an existing file: "_2", "_3", … follow the
// moment when the name is taken (two runs within a second, a clock set back).
QString GiveFinalName(const QString& Temporary, const QString& Folder, const QString& BaseName)
{
    for (int n = 1; n <= FinalNameTries; ++n) {
        const QString name = BaseName + (n == 1 ? QString() : QLatin1Char('_') + QString::number(n)) + QStringLiteral(".bak");
        // Folder must already end with a delimiter, as TargetFolder returns it, because the name
        // is simply appended.
        const QString path = Folder + name;
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        // Qt's rename never replaces an existing file.
        QFile file(Temporary);
        if (file.rename(path))
            return name;
        // The name was free a moment ago; if it exists now, something took it between the check
        // and the rename, and the next number is tried. If it is still free, the rename failed for
        // another reason that a new name would not cure.
        if (QFileInfo::exists(path))
            continue;
        throw MyException(QString(), QStringLiteral("Не удалось переименовать проверенную копию ") + QuotedPath(Temporary)
                                         + QStringLiteral(" в ") + QuotedPath(path) + QStringLiteral(": ") + file.errorString());
    }
    // The caller has not released the temporary file at this point, so this exception, like the
    // one above, also removes the backup.
    throw MyException(QString(), QStringLiteral("Все имена ") + BaseName + QStringLiteral("*.bak в папке заняты."));
}

// The size of the newest backup the manifest knows of this server and database, or -1.
qint64 LastBackupSize(const BackupManifest& Manifest, const QString& Server, const QString& DBName)
{
    const ManifestEntry* newest = nullptr;
    for (const ManifestEntry& entry : Manifest.Entries) {
        // The newest is the one with the highest sequence number, not the latest moment, because a
        // clock set back would make an older backup look newer.
        if (entry.Server.compare(Server, Qt::CaseInsensitive) == 0 && entry.Database.compare(DBName, Qt::CaseInsensitive) == 0
            && (newest == nullptr || entry.Sequence > newest->Sequence))
            newest = &entry;
    }
    // A size of -1 is kept apart from 0, so that the run knows to ask the server for an estimate
    // instead.
    return newest != nullptr ? newest->Size : -1;
}

// Compares free bytes with the last size plus its reserve and throws when they fall short. It must
// run before the files are stored and the backup begins, since its message promises that nothing
// was created or deleted.
void CheckFreeSpace(qint64 Free, qint64 LastSize, const QString& Folder)
{
    const qint64 needed = RequiredFreeSpace(LastSize);
    // A volume that cannot be asked is left to the server's own error.
    if (Free < 0 || Free >= needed)
        return;
    throw MyException(QString(), QStringLiteral("На диске не хватает свободного места для плановой копии в папке ") + QuotedPath(Folder)
                                     + QStringLiteral(": нужно ") + MegabytesText(needed) + QStringLiteral(" (прошлая копия ")
                                     + MegabytesText(LastSize) + QStringLiteral(" и запас), свободно ") + MegabytesText(Free)
                                     + QStringLiteral(".") + CRLF
                                     + QStringLiteral("Копия не создана, старые копии не удалены. Освободите место или выберите другую папку."));
}

// The profile's folder with its macros expanded; refused when empty or no full path of this computer.
QString CheckedFolder(const QString& Folder)
{
    // Runs twice in a scheduled run: once before the login to fail early, and again inside
    // TargetFolder. It touches nothing on the disk, so the repeat does no harm.
    const QString folder = ExpandPathMacros(Folder.trimmed());
    if (folder.isEmpty())
        throw MyException(QString(), QStringLiteral("Не указана папка плановых копий ([schedule] folder в settings.ini)."));
    // The program renames, hashes and deletes the files itself: the server must write where it reads.
    if (!IsLocalPath(folder))
        throw MyException(QString(), QStringLiteral("Папка плановых копий ") + QuotedPath(folder)
                                         + QStringLiteral(" должна быть полным путем этого компьютера (сервер на нем же)."));
    return folder;
}

QString TargetFolder(const QString& Folder)
{
    const QString folder = CheckedFolder(Folder);
    const QString withDelimiter = IncludeTrailingPathDelimiter(folder);
    // The folder is looked at again after the creation call, so a plain file standing at that path
    // is refused as well.
    if (!ForcePathDir(withDelimiter) || !QFileInfo(folder).isDir())
        throw MyException(QString(), QStringLiteral("Папка плановых копий ") + QuotedPath(folder) + QStringLiteral(" не найдена и не создана."));
    // The delimiter is part of the result because later steps build paths by joining folder and
    // name directly.
    return withDelimiter;
}

}  // namespace

// Checks nothing itself. An empty database name is still open to the fallbacks in
// ConnectScheduledRun, and an empty folder is refused by CheckedFolder.
ScheduleProfile ReadScheduleProfile(const TIniFile& Ini)
{
    const QString section = QStringLiteral("schedule");
    ScheduleProfile profile;
    profile.DBName = Ini.ReadString(section, QStringLiteral("db_name"), QString()).trimmed();
    profile.Folder = Ini.ReadString(section, QStringLiteral("folder"), QString()).trimmed();
    // A missing key means that the program's files are stored; the command line may override the
    // value afterwards.
    profile.AddFiles = Ini.ReadBool(section, QStringLiteral("add_file"), true);
    profile.Keep = KeptBackups(Ini.ReadInteger(section, QStringLiteral("keep"), DefaultKeptBackups));
    return profile;
}

// Builds the name without an extension; the temporary suffix or ".bak" is added by others. A
// database "My DB.1" backed up at 07:08:09 UTC gives a name that starts with "My_DB_1_FULL_" and
// ends with "T070809Z".
QString ScheduledBackupName(const QString& DBName, const QDateTime& MomentUtc)
{
    QString name = DBName.left(90);
    for (QChar& c : name) {
        // Letters of any alphabet stay. Characters outside the basic plane are two QChars and
        // become two underscores. Different databases can end up with the same name here;
        // GiveFinalName then numbers the files, and the manifest keeps the real database name.
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-')))
            c = QLatin1Char('_');
    }
    // UTC keeps names in time order when local time shifts, and the format has no colons, which
    // Windows file names do not allow.
    return name + QStringLiteral("_FULL_") + MomentUtc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

qint64 RequiredFreeSpace(qint64 LastSize)
{
    // The last size, a tenth for growth and the margin: 100 MB asks for 100 + 10 + 16 = 126 MB. A
    // negative size counts as zero and leaves just the margin.
    return std::max<qint64>(LastSize, 0) + std::max<qint64>(LastSize, 0) / 10 + SpaceMargin;
}

// Runs on a connection that is already open. The Environment functions, when set, replace the
// clock and the free-space query. A normal return does not mean that all went well: the caller
// must also look at Outcome and Problems.
ScheduledRunResult RunScheduledBackup(const OperationContext& Context, const ScheduleProfile& Profile, const QString& InstallDir,
                                      bool StopOnFilesError, const ScheduledRunEnvironment& Environment)
{
    ScheduledRunResult result;
    const QString db = Profile.DBName.trimmed();
    result.Database = db;
    if (db.isEmpty())
        throw MyException(QString(), QStringLiteral("Не указана база данных плановой копии ([schedule] db_name, /db_name, Initial Catalog или настройки)."));
    const QString folder = TargetFolder(Profile.Folder);

    // Two runs into one folder would each count the other's backup as a stranger's, or delete it.
    QLockFile lock(folder + RunLockFileName);
    lock.setStaleLockTime(LockStaleMs);
    // Does not wait: a second run fails at once. The lock is declared before the temporary file
    // and so is destroyed after it, which means a failed backup is removed while the folder is
    // still locked.
    if (!lock.tryLock(0))
        throw MyException(QString(), QStringLiteral("В папке ") + QuotedPath(folder)
                                         + QStringLiteral(" уже идет другая плановая копия (файл ") + RunLockFileName
                                         + QStringLiteral("). Дождитесь ее окончания."));

    // A damaged manifest stops the run before anything is written or deleted on its word.
    BackupManifest manifest = ReadManifest(folder);

    DbConnection& connection = Context.Core.Connection();
    connection.SetDefaultDatabase(db);
    const QString server = ServerNameOf(connection);
    // An empty name would make the comparison with the header meaningless and put an entry of no
    // server into the manifest.
    if (server.isEmpty())
        throw MyException(QString(), QStringLiteral("Сервер не назвал своего имени (@@SERVERNAME): копию не с чем сверить."));

    // The recorded size of the last backup is preferred; the server is asked only when the
    // manifest has no backup of this server and database.
    qint64 lastSize = LastBackupSize(manifest, server, db);
    if (lastSize < 0)
        lastSize = GetBackupSize(connection);
    CheckFreeSpace(Environment.FreeSpace ? Environment.FreeSpace(folder) : GetDiskFreeSize(folder), lastSize, folder);

    // Comes before the backup so that the files stored in the database are part of it.
    if (Profile.AddFiles) {
        try {
            const QStringList masks = ExclusionMasks(GetAppDir());
            const QString version = VersionNumber(GetFileApprVersion(Context.Settings._ApprNamePathName));
            const StoredFiles stored = AddFilesToDB(InstallDir, BackupFilesTable, version, masks, connection,
                                                    Context.Settings._MaxSizeAddDB, &Context.Progress);
            // Files left out do not stop the run, whatever StopOnFilesError says; that switch
            // matters only when the step throws.
            if (!stored.Complete()) {
                result.Outcome = OperationOutcome::Incomplete;
                result.LeftOutFiles = LeftOutFilesText(stored);
            }
        } catch (const std::exception& error) {
            // A stop asked for meanwhile is no failure of the files: it ends the run.
            Context.Progress.ProcessPendingMessages();
            const QString text = QStringLiteral("Список файлов не удалось загрузить в базу данных.\r\nОшибка: ") + Quote
                                 + ExceptionMessage(error) + Quote + QStringLiteral(".");
            // Returns before a temporary name is chosen, so no backup is made and retention is not
            // reached.
            if (StopOnFilesError) {
                result.Outcome = OperationOutcome::Stopped;
                result.LeftOutFiles = text;
                return result;
            }
            result.Outcome = OperationOutcome::Incomplete;
            result.LeftOutFiles = text + CRLF + QStringLiteral("Копия создана без файлов программы.");
        }
        // Selected again after both success and a tolerated failure of the file step, so the
        // commands below start from the intended database.
        connection.SetDefaultDatabase(db);
    }

    // One moment serves both the file name and the manifest entry, so the two agree.
    const QDateTime moment = (Environment.Clock ? Environment.Clock() : QDateTime::currentDateTimeUtc()).toUTC();
    const QString baseName = ScheduledBackupName(db, moment);
    TemporaryBackupFile temporary(folder, baseName);
    const QString description = GetBackupDescription(temporary.Path(), Context.Settings._ApprNamePathName, GetSystemDir());
    {
        // The inner block ends this progress object before the verification creates its own, each
        // with a new connection.
        ServerProgress progress(Context.Progress, connection, Context.Core.NewConnection());
        BackupDatabase(db, temporary.Path(), description, connection, &progress, true);
    }
    {
        ServerProgress progress(Context.Progress, connection, Context.Core.NewConnection());
        VerifyBackup(temporary.Path(), connection, &progress);
    }
    // Verification shows that the file is readable; this shows that it is the expected backup, and
    // yields the LSNs and GUID for the manifest.
    const WrittenSet set = CheckWrittenSet(ReadWrittenSets(connection, temporary.Path()), server, db, temporary.Path());
    const QFileInfo written(temporary.Path());
    // isFile() follows links, so a link is refused separately: the size and hash must belong to a
    // file in this very folder.
    if (written.isSymLink() || !written.isFile())
        throw MyException(QString(), QStringLiteral("Сервер сообщил о копии, но файла ") + QuotedPath(temporary.Path())
                                         + QStringLiteral(" в папке нет: сервер должен писать в ту же папку, что видит программа."));

    ManifestEntry entry;
    entry.Sequence = manifest.NextSequence();
    entry.Size = written.size();
    // Hashed while the file still has its temporary name, so a read error leaves no ".bak" behind.
    entry.Sha256 = Sha256Of(temporary.Path());
    entry.Moment = moment;
    entry.Server = server;
    entry.Database = db;
    entry.FirstLsn = set.FirstLsn;
    entry.LastLsn = set.LastLsn;
    entry.BackupSetGuid = set.Guid;
    entry.Verified = true;
    // Last of the steps that can fail here: from now on the file has its permanent name and later
    // errors do not remove it.
    entry.File = GiveFinalName(temporary.Path(), folder, baseName);
    // Must follow the rename directly. Until then the destructor still owns the old name.
    temporary.Release();
    result.File = entry.File;
    result.Size = entry.Size;

    manifest.Entries.push_back(entry);
    try {
        WriteManifest(folder, manifest);
    } catch (const std::exception& error) {
        // Without its record the new backup could not be told from a stranger's: nothing is deleted.
        result.Problems << ExceptionMessage(error) + CRLF
                               + QStringLiteral("Копия ") + entry.File + QStringLiteral(" не внесена в манифест; старые копии не удалены.");
        // The log and the lock are the program's own files, and without this list they would be
        // reported as strangers.
        result.Unknown = UnknownFiles(folder, manifest, {RunLogFileName, RunLockFileName});
        return result;
    }

    // A stop asked for after the backup was recorded leaves the old backups as they are.
    Context.Progress.ProcessPendingMessages();
    // The new backup is already in the manifest, so it takes part in the count that Keep limits.
    const RetentionPlan plan = PlanRetention(manifest, server, db, Profile.Keep);
    const RetentionResult removed = ApplyRetention(folder, manifest, plan);
    result.Kept = static_cast<int>(plan.Kept.size());
    result.Deleted = removed.Deleted;
    result.Problems << removed.Problems;
    // The manifest is written a second time only if retention deleted files or dropped entries;
    // otherwise the copy on disk is already up to date.
    if (!removed.Deleted.isEmpty() || !removed.Forgotten.isEmpty()) {
        try {
            WriteManifest(folder, manifest);
        } catch (const std::exception& error) {
            // Only noted, not thrown: the new backup exists and was recorded by the first write,
            // so the run must not be reported as failed.
            result.Problems << ExceptionMessage(error);
        }
    }
    result.Unknown = UnknownFiles(folder, manifest, {RunLogFileName, RunLockFileName});
    return result;
}

// Builds a single line, since it is used as a field of the run log. A stopped run returns early
// because it has no file or size to name.
QString ScheduledRunSummary(const ScheduledRunResult& Result)
{
    const QString head = QStringLiteral("Плановая копия базы ") + Quote + Result.Database + Quote;
    if (Result.Outcome == OperationOutcome::Stopped)
        return head + QStringLiteral(": остановлена, файлы программы не сохранены в базе (/on_files_error:stop); ничего не удалено.");
    QString line = head + QStringLiteral(": готово, файл ") + Result.File + QStringLiteral(" (") + MegabytesText(Result.Size)
                   + QStringLiteral(") проверен");
    if (Result.Outcome == OperationOutcome::Incomplete)
        line += QStringLiteral(", файлы программы в ней не все");
    // No count when retention did not run (the manifest could not be written).
    if (Result.Kept > 0)
        line += QStringLiteral("; хранится копий: ") + QString::number(Result.Kept) + QStringLiteral(", удалено: ")
                + QString::number(Result.Deleted.size());
    if (!Result.Unknown.isEmpty())
        line += QStringLiteral("; посторонних файлов в папке: ") + QString::number(Result.Unknown.size()) + QStringLiteral(" (не тронуты)");
    // Gives just the number; the caller writes the texts of the problems to the error stream.
    if (!Result.Problems.isEmpty())
        line += QStringLiteral("; замечаний: ") + QString::number(Result.Problems.size());
    return line + QLatin1Char('.');
}

QString ScheduledRunFailure(const QString& Database, const QString& Error)
{
    // A run may fail before it knows its database.
    const QString head = Database.isEmpty() ? QStringLiteral("Плановая копия")
                                            : QStringLiteral("Плановая копия базы ") + Quote + Database + Quote;
    // The full message may have several lines; it goes to the error stream, and the summary takes
    // the first.
    return head + QStringLiteral(": ошибка, ") + FirstLine(Error) + QStringLiteral(" Ничего не удалено.");
}

namespace {

// One line per run in the log beside the manifest: the run's start in UTC, the exit code, the summary.
void AppendRunLog(const QString& Folder, const QDateTime& Started, int ExitCode, const QString& Summary, QTextStream& Err)
{
    const QString folder = ExpandPathMacros(Folder.trimmed());
    const QString path = IncludeTrailingPathDelimiter(folder) + RunLogFileName;
    const auto fail = [&](const QString& Reason) {
        Err << QStringLiteral("Журнал запусков ") << QuotedPath(path) << QStringLiteral(" не записан: ") << Reason << Qt::endl;
    };
    // The folder is not created here: the run may have failed precisely because its folder was
    // wrong.
    if (folder.isEmpty() || !IsLocalPath(folder) || !QFileInfo(folder).isDir())
        return fail(QStringLiteral("нет папки плановых копий."));
    // Appending through a link would change a file somewhere else.
    if (QFileInfo(path).isSymLink())
        return fail(QStringLiteral("на его месте ссылка."));
    QFile log(path);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        return fail(log.errorString());
    // A run started at 07:08:09 UTC with code 0 gives a line with "T07:08:09Z", a tab, "0", a tab
    // and the summary. The time is the start of the run, not the moment of writing.
    const QByteArray line = (Started.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")) + QLatin1Char('\t')
                             + QString::number(ExitCode) + QLatin1Char('\t') + Summary + QLatin1Char('\n'))
                                .toUtf8();
    // The flush brings out errors that buffering would hide, such as a full disk, while they can
    // still be reported.
    if (log.write(line) != line.size() || !log.flush())
        fail(log.errorString());
}

// The connection settings of the command line applied and the connection opened; the database the
// run backs up: /db_name, else the profile's, else that of the data-link file or the settings.
QString ConnectScheduledRun(const OperationContext& Context, const CommandSettings& Settings, const ScheduleProfile& Profile)
{
    ToolCore& core = Context.Core;
    const QString udl = ExpandPathMacros(Settings.FileUdl);
    // A path that names no existing file is passed over, and the settings already in the core are
    // used.
    if (!udl.isEmpty() && QFileInfo(udl).isFile())
        core.LoadUDLFile(udl);
    // Applied after the data-link file, so the order of these two steps matters.
    if (!Settings.ConnectionString.isEmpty())
        core.ApplyConnectionString(Settings.ConnectionString);
    // The callback lets a stop request be noticed while the connection is still being made.
    if (!core.ConnectToServer([&Context] { Context.Progress.ProcessPendingMessages(); }))
        throw MyException(QString(), WithConnectFailure(core, QStringLiteral("Не удалось подключиться к базе данных.")));
    // The flag is tested rather than the text; the caller has already refused a name that was
    // given but blank.
    if (Settings.DBNameGiven)
        return Settings.DBName.trimmed();
    // The settings are read only after the data-link file and the connection string were applied,
    // so a database named there is seen.
    return Profile.DBName.isEmpty() ? core.Settings()._CurrentDBName.trimmed() : Profile.DBName;
}

}  // namespace

// Returns the exit code of the process. Standard exceptions from the checks, the connection and
// the run are turned into a message and ExitFailed, so the reporting at the end is reached for
// them too.
int ScheduledBackupFromCommandLine(const OperationContext& Context, const CommandSettings& Settings, QTextStream& Err)
{
    // Taken before any work, so the log shows when the run began even if the backup took hours.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    ScheduleProfile profile = ReadScheduleProfile(TIniFile(GetAppDir() + QStringLiteral("settings.ini")));
    SilentRunProgress quiet(Context.Progress);
    // Same services as the caller's context but with the silent progress; the code below must pass
    // this one on, or progress text would mix with the summary.
    const OperationContext context{Context.Core, Context.Dialogs, quiet, Context.Owner, nullptr, Context.Settings};
    int code = ExitDone;
    QString summary;
    try {
        // A bad option is raised here rather than earlier, so that it reaches the logs like other
        // failures.
        if (!Settings.BadValue.isEmpty())
            throw MyException(QString(), Settings.BadValue);
        if (Settings.DBNameGiven && Settings.DBName.trimmed().isEmpty())
            throw MyException(QString(), QStringLiteral("Пустое имя базы данных (/db_name)."));
        // Even without a value: a task written for -backup_db is refused, not run into another folder.
        if (Settings.FileGiven)
            throw MyException(QString(), QStringLiteral("Ключ /file не действует для -scheduled_backup: папку копий задает [schedule] folder в settings.ini."));
        // A profile without a usable folder fails as a bad option does: before the login.
        CheckedFolder(profile.Folder);
        if (Settings.AddFileGiven)
            profile.AddFiles = Settings.AddFile;
        // Assigned only when the connection succeeds; after an earlier failure the summary names
        // the profile's database, if it has one.
        profile.DBName = ConnectScheduledRun(context, Settings, profile);
        const QString installDir = Settings.InstallDir.isEmpty() ? Context.Settings._InstallDir : ExpandPathMacros(Settings.InstallDir);
        const ScheduledRunResult result = RunScheduledBackup(context, profile, installDir, Settings.StopOnFilesError);
        summary = ScheduledRunSummary(result);
        if (!result.LeftOutFiles.isEmpty())
            Err << ConsoleLines(result.LeftOutFiles) << Qt::endl;
        for (const QString& problem : result.Problems)
            Err << ConsoleLines(problem) << Qt::endl;
        for (const QString& file : result.Unknown)
            Err << QStringLiteral("Файл не из манифеста, не тронут: ") << file << Qt::endl;
        // The order is the precedence: a run with files left out and also a retention problem
        // returns ExitHousekeeping, not ExitIncomplete.
        code = result.Outcome == OperationOutcome::Stopped      ? ExitStopped
               : !result.Problems.isEmpty()                     ? ExitHousekeeping
               : result.Outcome == OperationOutcome::Incomplete ? ExitIncomplete
                                                                : ExitDone;
    } catch (const std::exception& error) {
        QString message = ExceptionMessage(error);
        // A stop asked for names itself first, whatever step it cut short and however that step
        // worded its failure.
        try {
            context.Progress.ProcessPendingMessages();
        } catch (const std::exception& stop) {
            // The stop goes in front because ScheduledRunFailure keeps only the first line; the
            // step's own error still follows in the error stream.
            message = ExceptionMessage(stop) + CRLF + message;
        }
        Err << ConsoleLines(message) << Qt::endl;
        summary = ScheduledRunFailure(profile.DBName, message);
        code = ExitFailed;
    }
    ShowInformation(Context.Dialogs, summary, Context.Owner);
    // Gets the folder as the profile has it, macros included, and is called for failed runs too,
    // even when the folder itself was the reason.
    AppendRunLog(profile.Folder, started, code, summary, Err);
    // Nobody watches a scheduled run: the system's log has its outcome too.
    platform::WriteSystemLog(code == ExitDone     ? platform::SystemLogLevel::Information
                             : code == ExitFailed ? platform::SystemLogLevel::Error
                                                  : platform::SystemLogLevel::Warning,
                             summary);
    return code;
}

}  // namespace kestrum::tool
