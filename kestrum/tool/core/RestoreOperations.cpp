#include "RestoreOperations.h"

#include "Dialogs.h"
#include "MyException.h"
#include "MyUtils.h"
#include "ServerProgress.h"
#include "SqlText.h"
#include "ToolCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace kestrum::tool {

namespace {

constexpr int ExtractTimeout = 36000;
constexpr int LastBackupTimeout = 3600;
const QChar Quote = QLatin1Char('"');
const QString CRLF = QStringLiteral("\r\n");


QString PathError(const QString& Path)
{
    return QStringLiteral("Не удалось создать путь ") + Quote + Path + Quote + QStringLiteral(".");
}

// Puts a written temporary file in the target's place: the old file is deleted, or, when it cannot
// be (a program file in use), moved aside to its name followed by "___". False leaves the old file.
bool ReplaceWith(const QString& Temporary, const QString& Target, const ExtractOptions& Options)
{
    if (QFileInfo::exists(Target)) {
        QFile::setPermissions(Target, QFile::permissions(Target) | QFileDevice::WriteOwner);
        const bool removed = Options.RemoveFile ? Options.RemoveFile(Target) : QFile::remove(Target);
        if (!removed) {
            const QString aside = Target + QStringLiteral("___");
            QFile::remove(aside);
            if (QFileInfo::exists(aside) || !QFile::rename(Target, aside))
                return false;
        }
    }
    return QFile::rename(Temporary, Target);
}

// Writes the current row's file next to its target first, so a failure part-way leaves the old file whole.
void ExtractRow(DbQuery& Query, const QString& Target, const ExtractOptions& Options)
{
    const QString temporary = Target + QStringLiteral(".kestrum-new");
    try {
        Query.SaveFieldToFile(QStringLiteral("file_data"), temporary);
    } catch (const std::exception&) {
        QFile::remove(temporary);
        return;
    }
    if (!ReplaceWith(temporary, Target, Options))
        QFile::remove(temporary);
}

}  // namespace

QString ExtractTarget(const QString& Folder, const QString& StoredPath)
{
    QString relative = StoredPath.trimmed();
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative.contains(QLatin1Char(':')))
        return QString();
    const QString root = QDir::cleanPath(QDir(Folder).absolutePath());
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
    try {
        if (Version.isEmpty())
            return result;
        query->SetSQL(QStringLiteral("SELECT * FROM backup_files WHERE version>=") + Version + QStringLiteral(";"));
        query->Open();
    } catch (const std::exception&) {
        return result;
    }
    result.TableRead = true;

    if (query->Eof()) {
        query->SetSQL(QStringLiteral("SELECT * FROM backup_files"));
        query->Open();
        if (query->Eof())
            return result;
        if (AskBeforeOlder) {
            const MessageResult answer = Context.Dialogs.ShowMessage(
                {Context.Owner,
                 QStringLiteral("Текущая версии программы ") + Quote + Version + Quote
                     + QStringLiteral(", версия программы в базе данных ") + Quote
                     + query->FieldByName(QStringLiteral("version")) + Quote + QStringLiteral(".") + CRLF
                     + QStringLiteral("Вы действительно хотите заменить новую версию старой? "),
                 AttentionCaption, MessageIcon::Question, MessageButtons::YesNo});
            if (answer != MessageResult::Yes) {
                query->Close();
                return result;
            }
        }
    }

    for (; !query->Eof(); query->Next()) {
        const QString stored = query->FieldByName(QStringLiteral("path")).trimmed();
        const QString target = ExtractTarget(folder, stored);
        if (target.isEmpty()) {
            result.Skipped << stored;
            continue;
        }
        if (!ForcePathDir(ExtractFilePath(target)))
            throw MyException(QString(), PathError(ExtractFilePath(target)));
        ExtractRow(*query, target, Options);
        Context.Progress.ProcessPendingMessages();
    }
    return result;
}

OperationOutcome RestoreDB(const OperationContext& Context, const QString& DBName, const QString& BackupFile,
                           bool AskBeforeOlder, bool ShowWindow, bool Extract, bool Replace,
                           const QString& InstallDir, const QString& RestoreFolder, const ExtractOptions& Options)
{
    DbConnection& connection = Context.Core.Connection();
    ProgressWindowGuard window(Context.Progress, ShowWindow, QStringLiteral("Восстанавливается резервная копия базы данных."));
    connection.SetDefaultDatabase(QStringLiteral("master"));
    ServerProgress progress(Context.Progress, connection, Context.Core.NewConnection);
    RestoreDatabase(DBName, BackupFile, RestoreFolder, Replace, connection, &progress);

    QStringList skipped;
    if (Extract) {
        connection.SetDefaultDatabase(DBName);
        const QString version = VersionNumber(GetFileApprVersion(Context.Core._ApprNamePathName));
        const ExtractResult extracted = ExtractFilesFromDB(Context, InstallDir, version, AskBeforeOlder, Options);
        skipped = extracted.Skipped;
        if (!extracted.TableRead) {
            window.Finish();
            Context.Dialogs.ShowMessage({Context.Owner,
                                         QStringLiteral("Восстановление базы прошло успешно.\r\n")
                                             + QStringLiteral("Резервная копия не содержала файлы программы.\r\n"),
                                         AttentionCaption, MessageIcon::Warning, MessageButtons::Ok});
        }
    }
    window.Finish();

    // Rows that would have left the installation folder were not written: the user learns which.
    const QString skippedText = skipped.isEmpty()
        ? QString()
        : QStringLiteral("Не записаны файлы с путем вне папки программы:") + CRLF + skipped.join(CRLF);
    if (ShowWindow)
        ShowInformation(Context.Dialogs,
                        QStringLiteral("База восстановлена.") + (skipped.isEmpty() ? QString() : CRLF + skippedText),
                        Context.Owner);
    else if (!skipped.isEmpty())
        Context.Dialogs.ShowMessage({Context.Owner, skippedText, AttentionCaption, MessageIcon::Warning, MessageButtons::Ok});
    return OperationOutcome::Done;
}

QString LastBackupQuery(const QString& DBName)
{
    return QStringLiteral("select top 1 description,backup_set_id, backup_finish_date, database_name, physical_device_name ")
        + CRLF
        + QStringLiteral("from msdb.dbo.backupset bs inner join msdb.dbo.backupmediafamily bm on (bm.media_set_id=bs.media_set_id )")
        + CRLF + QStringLiteral("where database_name=") + QuoteSqlString(DBName)
        + QStringLiteral(" order by backup_set_id desc");
}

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

std::optional<QString> ExistingDatabaseMessage(const QString& Name, const QStringList& Attached, bool Replace)
{
    if (Replace)
        return std::nullopt;
    QString name = Name;
    while (!name.isEmpty() && name.back().isSpace())
        name.chop(1);
    for (const QString& attached : Attached) {
        if (attached.compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("База данных ") + Quote + Name.trimmed() + Quote + QStringLiteral(" существует.\r\n")
                + QStringLiteral("Для ее замены поставьте галочку заменить") + CRLF;
    }
    return std::nullopt;
}

QString CollapseBackslashes(const QString& Text)
{
    QString result;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (i > 0 && Text[i] == QLatin1Char('\\') && Text[i - 1] == QLatin1Char('\\'))
            continue;
        result += Text[i];
    }
    return result;
}

}  // namespace kestrum::tool
