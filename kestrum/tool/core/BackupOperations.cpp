#include "tool/core/BackupOperations.h"

#include "tool/core/Dialogs.h"
#include "tool/core/MessageText.h"
#include "tool/core/IniFile.h"
#include "utils/MyException.h"
#include "utils/MyUtils.h"
#include "sqlserver/ServerPath.h"
#include "tool/core/ServerProgress.h"
#include "tool/core/ToolCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace kestrum::tool {

namespace {

constexpr int FilesTimeout = 3600;
constexpr qint64 MasksFileLimit = 1024 * 1024;
constexpr qsizetype NamesShown = 5;

// The stored form of a path below the installation folder: the separators of the platform where the
// backup was made are backslashes, so a backup reads the same wherever it is restored.
QString RelativeStoredPath(const QString& Folder, const QString& FullPath)
{
    QString relative = FullPath.mid(Folder.size());
    relative.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return EscapeSqlText(relative).trimmed();
}

// A small file's insert ends within a millisecond or two; waiting 10 ms between looks would cost
// more than the insert itself over thousands of files, so the wait grows from 1 ms to 10 ms.
void WaitWhileBusy(DbQuery& Query, IOperationProgress* Progress)
{
    for (unsigned long wait = 1; Query.IsExecuting(); wait = std::min(wait * 2, 10UL)) {
        if (Progress)
            Progress->ProcessPendingMessages();
        QThread::msleep(wait);
    }
}

// A count and the first few names.
QString CountAndNames(const QString& Title, const QStringList& Names)
{
    QString text = Title + QString::number(Names.size()) + QStringLiteral(": ") + Names.mid(0, NamesShown).join(QStringLiteral(", "));
    if (Names.size() > NamesShown)
        text += QStringLiteral(", …");
    return text;
}

QString RelativePath(const QString& Folder, const QString& FullPath)
{
    return QDir::toNativeSeparators(FullPath.mid(Folder.size()));
}

// The backup already in the file, kept under another name beside it while the new one is made: a
// backup that fails (or fails its verification) must not leave the user with none. The server
// writes the new backup under the file's own name, so that its history names the real file.
class PreviousBackup {
public:
    // Moves an existing file of this system aside; nothing happens for a new file or a path of
    // the server's own, and when the file cannot be moved (the backup then overwrites it, as ever).
    explicit PreviousBackup(const QString& FileName)
        : File_(FileName)
    {
        if (!IsLocalPath(File_) || !QFileInfo(File_).isFile() || QFileInfo(File_).isSymLink())
            return;
        for (int attempt = 0; attempt < 8 && Aside_.isEmpty(); ++attempt) {
            const QString aside = File_ + QStringLiteral(".kst")
                                  + QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, QLatin1Char('0'));
            if (!QFileInfo::exists(aside) && QFile::rename(File_, aside))
                Aside_ = aside;
        }
    }
    PreviousBackup(const PreviousBackup&) = delete;
    PreviousBackup& operator=(const PreviousBackup&) = delete;

    // The new backup is good: the previous one goes.
    void Drop()
    {
        if (!Aside_.isEmpty())
            QFile::remove(Aside_);
        Aside_.clear();
    }

    // The new backup failed: what the server left of it goes and the previous one is back. The
    // text to add to the error when it could not be put back, naming where it lies.
    QString PutBack()
    {
        if (Aside_.isEmpty())
            return QString();
        QFile::remove(File_);
        const QString aside = std::exchange(Aside_, QString());
        if (QFile::rename(aside, File_))
            return QString();
        return QStringLiteral("Прежняя резервная копия сохранена в файле ") + Quote + aside + Quote + QStringLiteral(".");
    }

private:
    QString File_;
    QString Aside_;
};

}  // namespace

QStringList ExclusionMasks(const QString& AppDir)
{
    QFile file(IncludeTrailingPathDelimiter(AppDir) + QStringLiteral("exclusion_mask_backup_file.txt"));
    if (!file.exists())
        return {QStringLiteral("default.udl"), QStringLiteral("*.ldf"), QStringLiteral("*.mdf"), QStringLiteral("*.bak")};
    // Without its masks every file would be stored, a data-link file with its password too.
    if (!file.open(QIODevice::ReadOnly))
        throw MyException(QString(), QStringLiteral("Не удалось прочитать файл ") + Quote
                                         + QDir::toNativeSeparators(file.fileName()) + Quote + QStringLiteral(": ")
                                         + file.errorString());
    if (file.size() > MasksFileLimit)
        throw MyException(QString(), QStringLiteral("Файл ") + Quote + QDir::toNativeSeparators(file.fileName()) + Quote
                                         + QStringLiteral(" больше 1 МБ."));
    QString text = DecodeSettingsText(file.read(MasksFileLimit));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList masks = text.split(QLatin1Char('\n'));
    // The line end of the last line makes no mask of its own.
    if (!masks.isEmpty() && masks.last().isEmpty())
        masks.removeLast();
    return masks;
}

bool MatchesAnyMask(const QString& FileName, const QStringList& Masks)
{
    const QString name = FileName.toLower();
    for (const QString& mask : Masks) {
        if (!mask.isEmpty() && MatchesMask(name, mask.toLower()))
            return true;
    }
    return false;
}

QString VersionNumber(const QString& VersionText)
{
    QString digits;
    for (const QChar c : VersionText) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    return digits;
}

StoredFiles AddFilesToDB(const QString& Folder, const QString& TableName, const QString& Version,
                         const QStringList& Masks, DbConnection& Connection, qint64 MaxSizeAddDB,
                         IOperationProgress* Progress)
{
    const QString folder = IncludeTrailingPathDelimiter(ExpandPathMacros(Folder));
    if (Folder.isEmpty() || !QFileInfo(folder).isDir())
        throw MyException(QString(), QStringLiteral("Не найден каталог ") + Quote + folder + Quote + QStringLiteral("."));

    const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
    query->SetCommandTimeout(FilesTimeout);
    try {
        query->SetSQL(QStringLiteral("drop  table ") + TableName);
        query->ExecSQL();
    } catch (const std::exception&) {
        // No table from an earlier backup.
    }
    query->SetSQL(QStringLiteral("create table ") + TableName
                  + QStringLiteral(" (path char(255) not null, version int null, file_data IMAGE NULL)"));
    query->ExecSQL();

    StoredFiles result;
    QStringList found;
    SearchFiles(folder, QStringLiteral("*.*"), found, true, false);
    // Only regular files: a link, a pipe or a device is never opened (a pipe would block).
    QStringList files;
    for (const QString& file : std::as_const(found)) {
        const QFileInfo info(file);
        if (info.isSymLink() || !info.isFile())
            result.NotRegular << RelativePath(folder, file);
        else
            files << file;
    }
    qint64 total = 0;
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        const qint64 size = FileSizeOf(files[i]);
        if (MaxSizeAddDB > 0 && size >= MaxSizeAddDB) {
            result.TooLarge.prepend(RelativePath(folder, files[i]));
            files.removeAt(i);
        } else {
            total += size;
        }
    }
    if (GetMaxDatabaseSize(*query) - GetDatabaseSize(*query) < total)
        throw MyException(QString(), QStringLiteral("Размер файлов превышает допустимый размер базы данных."));

    for (const QString& file : std::as_const(files)) {
        if (MatchesAnyMask(QFileInfo(file).fileName(), Masks)) {
            result.Masked << RelativePath(folder, file);
            continue;
        }
        query->SetSQL(QStringLiteral("INSERT INTO ") + TableName + QStringLiteral(" (path, version, file_data) VALUES (")
                      + QStringLiteral("'") + RelativeStoredPath(folder, file) + QStringLiteral("',") + QStringLiteral("'")
                      + Version + QStringLiteral("',") + QStringLiteral(":binaryData)"));
        // One file that vanished or cannot be opened is left out; the others are still stored.
        try {
            query->SetBinaryParameterFromFile(QStringLiteral("binaryData"), file);
        } catch (const std::exception& error) {
            result.Unreadable << RelativePath(folder, file) + QStringLiteral(" — ") + ExceptionMessage(error);
            continue;
        }
        query->ExecSQLAsync();
        WaitWhileBusy(*query, Progress);
        ++result.Stored;
    }
    for (QStringList* names : {&result.TooLarge, &result.Masked, &result.NotRegular, &result.Unreadable})
        names->sort(Qt::CaseInsensitive);
    return result;
}

QString LeftOutFilesText(const StoredFiles& Files)
{
    QStringList lines;
    if (!Files.Unreadable.isEmpty())
        lines << QStringLiteral("Не удалось прочитать и сохранить в базе файлов программы: ")
                     + QString::number(Files.Unreadable.size()) + QStringLiteral(".") + CRLF
                     + Files.Unreadable.mid(0, 20).join(CRLF) + (Files.Unreadable.size() > 20 ? CRLF + QStringLiteral("…") : QString());
    if (!Files.TooLarge.isEmpty())
        lines << CountAndNames(QStringLiteral("Не сохранены в базе по ограничению размера: "), Files.TooLarge);
    if (!Files.Masked.isEmpty())
        lines << CountAndNames(QStringLiteral("Не сохранены в базе по маскам исключения: "), Files.Masked);
    if (!Files.NotRegular.isEmpty())
        lines << CountAndNames(QStringLiteral("Не сохранены в базе (ссылки, каналы, устройства): "), Files.NotRegular);
    return lines.join(CRLF);
}

qint64 GetBackupSize(DbConnection& Connection)
{
    const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
    query->SetSQL(QStringLiteral("exec sp_spaceused"));
    query->Open();
    const QString size = query->FieldByName(QStringLiteral("database_size"));
    const QString unit = size.right(2);
    const long double number = StrToFloatSep(size.chopped(std::min<qsizetype>(3, size.size())), QStringLiteral("."), 0);
    long double bytes = 0;
    if (unit == QLatin1String("MB"))
        bytes = number * 1024 * 1024;
    else if (unit == QLatin1String("KB"))
        bytes = number * 1024;
    return static_cast<qint64>(std::nearbyint(bytes));
}

QString ExistingFolderOf(const QString& FileName)
{
    QFileInfo info(QFileInfo(FileName).absolutePath());
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            break;
        info = QFileInfo(parent);
    }
    return info.absoluteFilePath();
}

QString DriveOf(const QString& Path)
{
    if (Path.isEmpty())
        return QString();
    const QStorageInfo storage(ExistingFolderOf(Path));
    return (storage.isValid() ? storage.rootPath() : QString()).toLower();
}

QString GetBackupDescription(const QString& BackupFile, const QString& ProgramFile, const QString& SystemDir)
{
    const QString backupDrive = DriveOf(BackupFile);
    if (backupDrive != DriveOf(ProgramFile) && backupDrive != DriveOf(IncludeTrailingPathDelimiter(SystemDir) + QStringLiteral("x")))
        return QStringLiteral("REMOVABLE");
    return QString();
}

OperationOutcome BackupDB(const OperationContext& Context, const BackupOptions& Options)
{
    const QString& dbName = Options.DBName;
    const QString& installDir = Options.InstallDir;
    const QString& backupFile = Options.BackupFile;
    const bool addFiles = Options.AddFiles;
    const bool showWindow = Options.ShowWindow;
    const bool verify = Options.Verify;
    if (dbName.isEmpty())
        return OperationOutcome::Nothing;
    DbConnection& connection = Context.Core.Connection();
    ProgressWindowGuard window(Context.Progress, showWindow, QStringLiteral("Создается резервная копия базы данных."));

    // A database that does not exist fails the backup itself, before any question about the files.
    connection.SetDefaultDatabase(dbName);
    std::optional<StoredFiles> stored;
    if (addFiles) {
        try {
            const QStringList masks = ExclusionMasks(GetAppDir());
            const QString version = VersionNumber(GetFileApprVersion(Context.Settings._ApprNamePathName));
            stored = AddFilesToDB(installDir, BackupFilesTable, version, masks, connection, Context.Settings._MaxSizeAddDB,
                                  &Context.Progress);
        } catch (const std::exception& error) {
            const MessageResult answer = Context.Dialogs.ShowMessage(
                {Context.Owner,
                 QStringLiteral("Список файлов не удалось загрузить в базу данных.\r\nОшибка: ") + Quote
                     + ExceptionMessage(error) + Quote + QStringLiteral(".\r\n")
                     + QStringLiteral("Продолжить создание бэкапа?"),
                 AttentionCaption, MessageIcon::Warning, MessageButtons::YesNo});
            if (answer != MessageResult::Yes)
                return OperationOutcome::Stopped;
        }
    }

    connection.SetDefaultDatabase(dbName);
    const qint64 size = GetBackupSize(connection);
    // Only a path of this system can be measured here; the server's own paths are its to check.
    const QString backupPath = ExpandPathMacros(backupFile);
    if (IsLocalPath(backupPath) && GetDiskFreeSize(ExistingFolderOf(backupPath)) < size) {
        const long double megabytes = std::nearbyint(static_cast<long double>(size) / 1024 / 1024);
        throw MyException(QString(), QStringLiteral("На диске не хватает свободного места для сохранения бэкап-файла.\r\n")
                                         + QStringLiteral("Размер бэкапа-файла ") + FloatToStrSep(QLatin1Char('.'), megabytes)
                                         + QStringLiteral(" MБ ."));
    }
    const QString description = GetBackupDescription(backupFile, Context.Settings._ApprNamePathName, GetSystemDir());
    PreviousBackup previous(backupPath);
    try {
        {
            ServerProgress progress(Context.Progress, connection, Context.Core.NewConnection());
            BackupDatabase(dbName, backupFile, description, connection, &progress, verify);
        }
        if (verify) {
            // The progress starts again from nothing for the reading back.
            if (showWindow)
                Context.Progress.StartOperation(VerifyTitle);
            ServerProgress progress(Context.Progress, connection, Context.Core.NewConnection());
            VerifyBackup(backupFile, connection, &progress);
        }
    } catch (const std::exception& error) {
        const QString kept = previous.PutBack();
        if (kept.isEmpty())
            throw;
        throw MyException(QString(), ExceptionMessage(error) + CRLF + kept);
    }
    previous.Drop();
    window.Finish();

    const bool complete = !stored || stored->Complete();
    const QString leftOut = stored ? LeftOutFilesText(*stored) : QString();
    if (showWindow) {
        const QString head = complete ? QStringLiteral("Резервное копирование базы ") + Quote + dbName + Quote
                                            + QStringLiteral(" успешно завершено.")
                                      : QStringLiteral("Резервная копия базы ") + Quote + dbName + Quote
                                            + QStringLiteral(" создана, но файлы программы сохранены в ней не все.");
        const QString text = head + CRLF + QStringLiteral("Файл копии: ") + backupFile
                             + (verify ? CRLF + VerifiedLine : QString()) + (leftOut.isEmpty() ? QString() : CRLF + leftOut);
        if (complete)
            ShowInformation(Context.Dialogs, text, Context.Owner);
        else
            Context.Dialogs.ShowMessage({Context.Owner, text, AttentionCaption, MessageIcon::Warning, MessageButtons::Ok});
    }
    if (!complete && Context.Report) {
        *Context.Report = QStringLiteral("Резервная копия базы ") + Quote + dbName + Quote
                          + QStringLiteral(" создана, но файлы программы сохранены в ней не все.") + CRLF + leftOut;
    }
    return complete ? OperationOutcome::Done : OperationOutcome::Incomplete;
}

}  // namespace kestrum::tool
