/*
 * Restores a SQL Server database from a backup and then writes out the program files that the
 * restored database carries in its backup_files table. RestoreDB drives the sequence: it works
 * from master, runs the restore, switches to the restored database, and has ExtractFilesFromDB
 * copy the rows to disk one at a time. An ExtractResult gathers what was written, what was refused
 * and why reading stopped; RestoreDB turns it into a message and an outcome. The remaining
 * functions find the last backup recorded for a database, word the refusal to overwrite an
 * existing one, and tidy paths.
 */
#include "tool/core/RestoreOperations.h"

#include "sqlserver/db/DatabaseError.h"
#include "tool/core/Dialogs.h"
#include "tool/core/MessageText.h"
#include "utils/MyException.h"
#include "utils/MyUtils.h"
#include "tool/core/ServerProgress.h"
#include "sqlserver/db/SqlText.h"
#include "tool/core/ToolCore.h"
#include "utils/platform/ConfinedFiles.h"

#include <QDir>

#include <memory>
#include <optional>

namespace kestrum::tool {

namespace {

constexpr int ExtractTimeout = 36000;
constexpr int LastBackupTimeout = 3600;
// Rows named in the final information; a full disk may leave thousands unwritten.
constexpr qsizetype ListedRows = 20;

QString PathError(const QString& Path)
{
    return QStringLiteral("Не удалось создать путь ") + Quote + Path + Quote + QStringLiteral(".");
}

QString NotWritten(const QString& Stored, const QString& Reason)
{
    return Stored + QStringLiteral(" — ") + Reason;
}

// Writes the current row's file through the checks on the disk: the reason when it was not written.
std::optional<QString> ExtractRow(DbQuery& Query, const QString& Folder, const QString& Stored, const ExtractOptions& Options)
{
    const QString target = ExtractTarget(Folder, Stored);
    // An empty target means the stored path was rejected on its text alone; the disk has not been
    // touched yet.
    if (target.isEmpty())
        return QStringLiteral("путь вне папки программы");
    const QString root = QDir::cleanPath(QDir(Folder).absolutePath());
    // ExtractTarget has checked that target starts with this same root and a slash, so dropping
    // root.size() + 1 characters leaves just the part below it. With root "C:/App",
    // "C:/App/bin/a.dll" gives "bin/a.dll".
    const QString relative = QDir::fromNativeSeparators(target).mid(root.size() + 1);
    // The textual check cannot see links on the disk, so the write takes root and relative path
    // separately and reports Outside itself.
    const platform::WriteOutcome written = platform::WriteFileBelow(root, relative, Query.FieldData(QStringLiteral("file_data")), Options.RemoveFile);
    switch (written.Status) {
    case platform::WriteStatus::Written:
        return std::nullopt;
    case platform::WriteStatus::Outside:
        return QStringLiteral("путь через ссылку вне папки программы");
    case platform::WriteStatus::FolderInTheWay:
        return QStringLiteral("на этом месте папка");
    case platform::WriteStatus::Failed:
        // Goes on to the shared return below, which adds the error text of the write.
        break;
    }
    return QStringLiteral("не удалось записать: ") + written.Error;
}

// Only a missing table means that the backup carried no program files.
bool IsMissingTable(const std::exception& Error)
{
    // Either mark is enough: SQL Server's native error 208 (invalid object name) or the ODBC state
    // 42S02 (table not found). An exception of another type yields null here and counts as a
    // different failure.
    const auto* database = dynamic_cast<const DatabaseError*>(&Error);
    return database && (database->NativeError() == 208 || database->SqlState() == QLatin1String("42S02"));
}

// Joins at most ListedRows entries, one to a line, and adds the number left out: 23 rows give 20
// lines and a last one counting 3.
QString FirstRows(const QStringList& Rows)
{
    QStringList shown = Rows.mid(0, ListedRows);
    if (Rows.size() > ListedRows)
        shown << QStringLiteral("… и еще ") + QString::number(Rows.size() - ListedRows);
    return shown.join(CRLF);
}

}  // namespace

// Turns a path stored in the database into a full native path below Folder, or an empty string
// when it would not lie there. It works on text only, so the file need not exist.
QString ExtractTarget(const QString& Folder, const QString& StoredPath)
{
    QString relative = StoredPath.trimmed();
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A leading slash or a colon marks an absolute path, a drive or a stream name, none of which
    // is relative to Folder. Backslashes are already slashes here, so "\x" is caught too.
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative.contains(QLatin1Char(':')))
        return QString();
    const QString root = QDir::cleanPath(QDir(Folder).absolutePath());
    // Cleaning resolves the ".." parts before the prefix test. With root "C:/App",
    // "bin/../../x.dll" becomes "C:/x.dll" and is refused. The slash in the prefix matters:
    // without it "../App2/x.dll" would pass as "C:/App2/x.dll".
    const QString target = QDir::cleanPath(root + QLatin1Char('/') + relative);
    if (!target.startsWith(root + QLatin1Char('/')) || target.size() <= root.size() + 1)
        return QString();
    return QDir::toNativeSeparators(target);
}

ExtractResult ExtractFilesFromDB(const OperationContext& Context, const QString& Folder, const QString& Version,
                                 bool AskBeforeOlder, const ExtractOptions& Options)
{
    const QString folder = IncludeTrailingPathDelimiter(ExpandPathMacros(Folder));
    if (Folder.isEmpty() || !ForcePathDir(folder))
        throw MyException(QString(), PathError(folder));

    ExtractResult result;
    const std::unique_ptr<DbQuery> query = Context.Core.Connection().CreateQuery();
    query->SetCommandTimeout(ExtractTimeout);
    // One row at a time: a row holds a whole file.
    query->SetUnidirectional(true);
    // The version is joined into the query as text, and an empty one would leave the comparison
    // without a right-hand side.
    if (Version.isEmpty())
        return result;
    bool older = false;
    try {
        query->SetSQL(QStringLiteral("SELECT * FROM backup_files WHERE version>=") + Version + QStringLiteral(";"));
        query->Open();
        result.TableRead = true;
        // No row is as new as the running program, so all rows are read instead and marked as
        // older. With Version 105 and only 103 stored, the first query is empty and the second
        // finds the files.
        if (query->Eof()) {
            older = true;
            query->SetSQL(QStringLiteral("SELECT * FROM backup_files"));
            query->Open();
        }
    } catch (const std::exception& error) {
        // TableRead is still false only if the first query failed. A missing table then is an
        // ordinary result, not an error; the same failure from the second query is reported.
        if (!result.TableRead && IsMissingTable(error))
            return result;
        // Set although nothing may have been read, because RestoreDB takes false to mean that the
        // backup had no program files and would say so instead of showing this error.
        result.TableRead = true;
        result.ReadError = ExceptionMessage(error);
        return result;
    }
    if (query->Eof())
        return result;
    if (older && AskBeforeOlder) {
        const MessageResult answer = Context.Dialogs.ShowMessage(
            {Context.Owner,
             QStringLiteral("Текущая версии программы ") + Quote + Version + Quote
                 + QStringLiteral(", версия программы в базе данных ") + Quote
                 + query->FieldByName(QStringLiteral("version")) + Quote + QStringLiteral(".") + CRLF
                 + QStringLiteral("Вы действительно хотите заменить новую версию старой? "),
             AttentionCaption, MessageIcon::Question, MessageButtons::YesNo});
        // A refusal returns with TableRead set and both file lists empty.
        if (answer != MessageResult::Yes) {
            query->Close();
            return result;
        }
    }

    try {
        for (; !query->Eof(); query->Next()) {
            const QString stored = query->FieldByName(QStringLiteral("path")).trimmed();
            // A file that cannot be written is recorded with its reason and the loop goes on, so
            // one bad row does not keep back the rest.
            const std::optional<QString> problem = ExtractRow(*query, folder, stored, Options);
            if (problem)
                result.NotWritten << NotWritten(stored, *problem);
            else
                result.Written << stored;
            Context.Progress.ProcessPendingMessages();
        }
    } catch (const std::exception& error) {
        // The connection was lost part-way: what was written stays, and is named.
        result.ReadError = ExceptionMessage(error);
    }
    return result;
}

// Builds up to two sections, refused files and then a broken-off read, and returns an empty string
// when neither applies.
QString IncompleteExtractionText(const ExtractResult& Result)
{
    QStringList lines;
    if (!Result.NotWritten.isEmpty()) {
        lines << QStringLiteral("База восстановлена, но не записано файлов программы: ")
                     + QString::number(Result.NotWritten.size()) + QStringLiteral(" (записано: ")
                     + QString::number(Result.Written.size()) + QStringLiteral(").");
        lines << FirstRows(Result.NotWritten);
    }
    if (!Result.ReadError.isEmpty()) {
        // The opening words that the database was restored appear once: here only if the section
        // above has not already said them.
        lines << (Result.NotWritten.isEmpty() ? QStringLiteral("База восстановлена, но файлы программы прочитаны из базы не все.")
                                              : QStringLiteral("Файлы программы прочитаны из базы не все."))
              << QStringLiteral("Ошибка: ") + Result.ReadError;
        lines << (Result.Written.isEmpty() ? QStringLiteral("Не записано ни одного файла.")
                                           : QStringLiteral("Записаны файлы (") + QString::number(Result.Written.size())
                                                 + QStringLiteral("):") + CRLF + FirstRows(Result.Written));
    }
    return lines.join(CRLF);
}

// Errors from the restore itself are not caught here and reach the caller; problems with single
// files, or in reading them, end as Incomplete, since the database is already in place.
OperationOutcome RestoreDB(const OperationContext& Context, const RestoreOptions& Restore)
{
    const QString& dbName = Restore.DBName;
    const QString& backupFile = Restore.BackupFile;
    const bool showWindow = Restore.ShowWindow;
    DbConnection& connection = Context.Core.Connection();
    ProgressWindowGuard window(Context.Progress, showWindow, QStringLiteral("Восстанавливается резервная копия базы данных."));
    // A restore needs the target database to itself, so this connection must not be sitting in it.
    connection.SetDefaultDatabase(QStringLiteral("master"));
    // The set chosen, read from the file itself: the server alone would take the first one.
    const ChosenBackupSet chosen = ResolveBackupSet(backupFile, Restore.Choice, connection);
    ServerProgress progress(Context.Progress, connection, Context.Core.NewConnection());
    RestoreDatabase(dbName, backupFile, Restore.RestoreFolder, Restore.Replace, connection, &progress, chosen.Set.Position);
    const QString setLine = RestoredSetLine(chosen);

    ExtractResult extracted;
    if (Restore.Extract) {
        // The query on backup_files names no database, so the connection has to be switched to the
        // restored one first.
        connection.SetDefaultDatabase(dbName);
        const QString version = VersionNumber(GetFileApprVersion(Context.Settings._ApprNamePathName));
        extracted = ExtractFilesFromDB(Context, Restore.InstallDir, version, Restore.AskBeforeOlder, Restore.Extraction);
        if (!extracted.TableRead) {
            window.Finish();
            Context.Dialogs.ShowMessage({Context.Owner,
                                         QStringLiteral("Восстановление базы прошло успешно.\r\n")
                                             + QStringLiteral("Резервная копия не содержала файлы программы.\r\n"),
                                         AttentionCaption, MessageIcon::Warning, MessageButtons::Ok});
        }
    }
    window.Finish();

    // When extraction was not asked for, extracted is still as constructed and is judged in that
    // state.
    if (extracted.Complete()) {
        if (showWindow)
            ShowInformation(Context.Dialogs,
                            QStringLiteral("База восстановлена.") + (setLine.isEmpty() ? QString() : CRLF + setLine),
                            Context.Owner);
        return OperationOutcome::Done;
    }
    // The database is there, the program files are not all: said as it is, never as a plain success.
    const QString text = IncompleteExtractionText(extracted) + (setLine.isEmpty() ? QString() : CRLF + setLine);
    if (showWindow)
        Context.Dialogs.ShowMessage({Context.Owner, text, AttentionCaption, MessageIcon::Warning, MessageButtons::Ok});
    // The text is handed over whether or not the window was shown, so a caller running without
    // dialogs still learns what is lacking.
    if (Context.Report)
        *Context.Report = text;
    return OperationOutcome::Incomplete;
}

// Takes the highest backup_set_id recorded in msdb for the database; the join on media_set_id
// supplies the device name, which backupset does not hold.
QString LastBackupQuery(const QString& DBName)
{
    return QStringLiteral("select top 1 description,backup_set_id, backup_finish_date, database_name, physical_device_name ")
           + CRLF
           + QStringLiteral("from msdb.dbo.backupset bs inner join msdb.dbo.backupmediafamily bm on (bm.media_set_id=bs.media_set_id )")
           + CRLF + QStringLiteral("where database_name=") + QuoteSqlString(DBName)
           + QStringLiteral(" order by backup_set_id desc");
}

// Returns an empty string when msdb has no backup recorded for the database.
QString GetLastBackupFile(DbConnection& Connection, const QString& DBName)
{
    const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
    query->SetCommandTimeout(LastBackupTimeout);
    query->SetSQL(LastBackupQuery(DBName));
    query->Open();
    if (query->Eof())
        return QString();
    return query->FieldByName(QStringLiteral("physical_device_name")).trimmed();
}

// Returns the message that stops a restore over an attached database, or nothing when replacing
// was agreed or the name is free.
std::optional<QString> ExistingDatabaseMessage(const QString& Name, const QStringList& Attached, bool Replace)
{
    if (Replace)
        return std::nullopt;
    QString name = Name;
    // Only trailing spaces are dropped, as SQL Server ignores them when comparing names: "sales  "
    // matches "Sales", while " sales" remains a different name. The message itself shows the name
    // trimmed on both sides.
    while (!name.isEmpty() && name.back().isSpace())
        name.chop(1);
    for (const QString& attached : Attached) {
        if (attached.compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("База данных ") + Quote + Name.trimmed() + Quote + QStringLiteral(" существует.\r\n")
                   + QStringLiteral("Для ее замены поставьте галочку заменить") + CRLF;
    }
    return std::nullopt;
}

// Shortens each run of backslashes to one, a run at the very start included.
QString CollapseBackslashes(const QString& Text)
{
    QString result;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        // Compares with the previous character of the source, not of the result, so a run of any
        // length keeps just its first: three in a row lose the second and the third.
        if (i > 0 && Text[i] == QLatin1Char('\\') && Text[i - 1] == QLatin1Char('\\'))
            continue;
        result += Text[i];
    }
    return result;
}

}  // namespace kestrum::tool
