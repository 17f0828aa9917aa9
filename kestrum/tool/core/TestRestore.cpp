#include "tool/core/TestRestore.h"

#include "tool/core/BackupHistory.h"
#include "sqlserver/db/DatabaseError.h"
#include "tool/core/Dialogs.h"
#include "tool/core/MessageText.h"
#include "utils/MyException.h"
#include "utils/MyUtils.h"
#include "sqlserver/ServerPath.h"
#include "tool/core/ServerProgress.h"
#include "sqlserver/db/SqlText.h"
#include "tool/core/ToolCore.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace kestrum::tool {

namespace {

constexpr int NameAttempts = 5;
// SQL Server's names are at most 128 characters; the suffix takes 31 of them.
constexpr qsizetype ScratchBaseLength = 90;
// CHECKDB may report thousands of errors; the result names the first ones.
constexpr qsizetype CheckLinesShown = 30;
constexpr qsizetype CheckLineLength = 400;

QStringList CheckLines(const QString& Message)
{
    // The driver's "[FreeTDS][SQL Server]" before each message says nothing about the database.
    static const QRegularExpression driverPrefix(QStringLiteral("^(\\[[^\\]]*\\])+"));
    QStringList lines;
    const QStringList all = Message.split(CRLF, Qt::SkipEmptyParts);
    for (QString line : all.mid(0, CheckLinesShown)) {
        line.remove(driverPrefix);
        lines << (line.size() > CheckLineLength ? line.left(CheckLineLength) + QStringLiteral("…") : line);
    }
    if (all.size() > CheckLinesShown)
        lines << QStringLiteral("… и еще ") + QString::number(all.size() - CheckLinesShown);
    return lines;
}

bool DatabaseExists(const QString& Name, DbConnection& Connection)
{
    const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
    query->SetSQL(DatabaseIdQuery(Name));
    query->Open();
    return !query->Eof() && !query->FieldByName(QStringLiteral("id")).trimmed().isEmpty();
}

// A scratch name no database of the server has yet.
QString FreeScratchName(const QString& Base, DbConnection& Connection)
{
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const QString suffix = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QLatin1Char('_')
                               + QString::number(QRandomGenerator::global()->bounded(0x10000), 16).rightJustified(4, QLatin1Char('0'));
        const QString name = ScratchDatabaseName(Base, suffix);
        if (!DatabaseExists(name, Connection))
            return name;
    }
    throw MyException(QString(), QStringLiteral("Не удалось подобрать свободное имя для временной базы."));
}

// Opens the connection anew after it was lost. The test restore runs on the session's thread,
// which may wait for the login; a cancel asked meanwhile does not stop the drop that follows.
bool Reconnect(DbConnection& Connection)
{
    try {
        Connection.Close();
    } catch (const std::exception&) {
        // Already gone.
    }
    try {
        Connection.Open();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void Drop(const QString& Name, DbConnection& Connection)
{
    Connection.SetDefaultDatabase(QStringLiteral("master"));
    Connection.Execute(DropScratchStatement(Name));
}

// Drops the scratch database, once more over a new connection when the first try fails (the
// connection was lost). Empty when it is gone, otherwise why it is not.
QString DropScratch(const QString& Name, DbConnection& Connection)
{
    try {
        Drop(Name, Connection);
        return QString();
    } catch (const std::exception& first) {
        if (!Reconnect(Connection))
            return ExceptionMessage(first);
    }
    try {
        Drop(Name, Connection);
        return QString();
    } catch (const std::exception& second) {
        return ExceptionMessage(second);
    }
}

QString DroppedText(const QString& Name, const QString& DropError)
{
    if (DropError.isEmpty())
        return QStringLiteral("Временная база ") + Quote + Name + Quote + QStringLiteral(" удалена.");
    return QStringLiteral("Временную базу ") + Quote + Name + Quote + QStringLiteral(" удалить не удалось: ") + DropError
           + CRLF + QStringLiteral("Удалите ее вручную.");
}

QString SizeText(qint64 Bytes)
{
    return QString::number(static_cast<double>(Bytes) / 1024 / 1024, 'f', 1) + QStringLiteral(" МБ");
}

}  // namespace

bool IsCheckFinding(int ErrorNumber)
{
    // Allocation, consistency and catalogue errors of DBCC CHECKDB, and a page whose checksum fails
    // while it reads (824). Not among them, for example: 2520 (no such database), 7926, 7928 and
    // 7929 (no snapshot could be made), 8921 (tempdb full), 8967 (an internal error of DBCC).
    static const std::pair<int, int> findings[] = {
        {824, 824},
        {2508, 2508},
        {2511, 2512},
        {2533, 2534},
        {2537, 2537},
        {2570, 2570},
        {2575, 2576},
        {7965, 7965},
        {7985, 7988},
        {7995, 7995},
        {8905, 8910},
        {8913, 8914},
        {8925, 8966},
        {8968, 8999},
    };
    for (const auto& [first, last] : findings) {
        if (ErrorNumber >= first && ErrorNumber <= last)
            return true;
    }
    return false;
}

QString DatabaseIdQuery(const QString& Name)
{
    return QStringLiteral("select DB_ID(") + QuoteSqlNString(Name) + QStringLiteral(") as id");
}

QString CheckDatabaseStatement(const QString& Name)
{
    return QStringLiteral("DBCC CHECKDB (") + QuoteSqlIdentifier(Name) + QStringLiteral(") WITH NO_INFOMSGS");
}

QString DropScratchStatement(const QString& Name)
{
    return QStringLiteral("IF DB_ID(") + QuoteSqlNString(Name) + QStringLiteral(") IS NOT NULL DROP DATABASE ")
           + QuoteSqlIdentifier(Name);
}

QString ScratchDatabaseName(const QString& Base, const QString& Suffix)
{
    const QString base = Base.trimmed().isEmpty() ? QStringLiteral("backup") : Base.trimmed().left(ScratchBaseLength);
    return base + QStringLiteral("_proverka_") + Suffix;
}

QString ScratchFileStem(const QString& ScratchName)
{
    // The database's name comes from the backup file: as a file name it must stay one name inside the
    // scratch folder, whatever it holds ("..", separators, a drive's colon).
    QString stem;
    for (const QChar c : ScratchName)
        stem += c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') ? c : QLatin1Char('_');
    return stem;
}

std::vector<kestrum::BackupFile> ScratchFiles(const std::vector<kestrum::BackupFile>& Files, const QString& ScratchName)
{
    const QString stem = ScratchFileStem(ScratchName);
    std::vector<kestrum::BackupFile> files;
    int position = 0;
    for (const auto& [logicalName, physicalName] : Files) {
        // The extension of the recorded name, taken only when it is a plain one (".mdf", ".ndf").
        const qsizetype dot = physicalName.lastIndexOf(QLatin1Char('.'));
        QString extension = dot < 0 ? QString() : physicalName.mid(dot);
        static const QRegularExpression plain(QStringLiteral("\\A\\.[A-Za-z0-9]{1,8}\\z"));
        if (!plain.match(extension).hasMatch())
            extension.clear();
        files.emplace_back(logicalName, stem + QLatin1Char('_') + QString::number(++position) + extension);
    }
    return files;
}

TestRestoreResult TestRestoreDB(const OperationContext& Context, const TestRestoreOptions& Options)
{
    DbConnection& connection = Context.Core.Connection();
    ProgressWindowGuard window(Context.Progress, Options.ShowWindow, TestRestoreTitle);

    TestRestoreResult result;
    result.BackupFile = ExpandPathMacros(Options.BackupFile);
    const QString& file = result.BackupFile;
    if ((file.isEmpty() || IsLocalPath(file)) && !QFileInfo(file).isFile())
        throw MyException(QString(), QStringLiteral("Файл резервной копии ") + Quote + ServerPathText(file) + Quote
                                         + QStringLiteral(" не найден."));
    QString folder = ExpandPathMacros(Options.ScratchFolder);
    if ((folder.isEmpty() || IsLocalPath(folder)) && !ForcePathDir(folder))
        throw MyException(QString(), QStringLiteral("Не удалось создать путь ") + Quote + ServerPathText(folder) + Quote
                                         + QStringLiteral("."));
    folder = WithServerDelimiter(folder);

    connection.SetDefaultDatabase(QStringLiteral("master"));
    result.Header = ResolveBackupSet(file, Options.Choice, connection);
    const int position = result.Header.Set.Position;
    const std::vector<kestrum::BackupFile> files = ReadBackupFileList(file, connection, position);
    const QString& database = result.Header.Set.DatabaseName;
    result.ScratchName = FreeScratchName(database.isEmpty() ? Context.Settings._CurrentDBName : database, connection);
    const QString& scratch = result.ScratchName;

    try {
        ServerProgress progress(Context.Progress, connection, Context.Core.NewConnection());
        QElapsedTimer clock;
        clock.start();
        WaitForStatement(RestoreStatement(scratch, file, folder, ScratchFiles(files, scratch), false, position), connection,
                         &progress);
        result.RestoreMilliseconds = clock.elapsed();
        // The percent starts again from nothing for the check.
        if (Options.ShowWindow)
            Context.Progress.StartOperation(CheckTitle);
        try {
            WaitForStatement(CheckDatabaseStatement(scratch), connection, &progress);
        } catch (const DatabaseError& error) {
            if (!error.IsProviderError() || !IsCheckFinding(error.NativeError())) {
                // The check did not run to its end: nothing is known of the database's soundness.
                if (!error.IsProviderError())
                    throw;
                throw MyException(QString(), QStringLiteral("DBCC CHECKDB не смогла проверить базу: ") + ExceptionMessage(error));
            }
            result.CheckErrors = CheckLines(ExceptionMessage(error));
        }
    } catch (const std::exception& error) {
        const QString dropError = DropScratch(scratch, connection);
        throw MyException(QString(),
                          QStringLiteral("Проверка восстановления из файла ") + Quote + file + Quote
                              + QStringLiteral(" не выполнена: ") + ExceptionMessage(error) + CRLF
                              + DroppedText(scratch, dropError));
    }
    const QString dropError = DropScratch(scratch, connection);
    if (!dropError.isEmpty()) {
        // The damage found is the first thing to know; the cleanup's failure follows it.
        QString text = DroppedText(scratch, dropError);
        if (!result.Clean()) {
            QStringList lines = TestRestoreText(result).split(CRLF);
            lines.removeLast();
            text = lines.join(CRLF) + CRLF + text;
        }
        throw MyException(QString(), text);
    }
    window.Finish();

    if (Options.ShowWindow) {
        const QString text = TestRestoreText(result);
        if (result.Clean())
            ShowInformation(Context.Dialogs, text, Context.Owner);
        else
            Context.Dialogs.ShowMessage({Context.Owner, text, AttentionCaption, MessageIcon::Warning, MessageButtons::Ok});
    }
    return result;
}

QString TestRestoreText(const TestRestoreResult& Result)
{
    QStringList lines;
    lines << QStringLiteral("Проверка восстановления из файла ") + Quote + Result.BackupFile + Quote
                 + (Result.Clean() ? QStringLiteral(" прошла успешно.") : QStringLiteral(": база восстанавливается, но повреждена."));
    const BackupSetInfo& set = Result.Header.Set;
    QString backup = QStringLiteral("Копия базы ") + Quote + set.DatabaseName + Quote;
    if (!set.FinishDate.isEmpty())
        backup += QStringLiteral(" от ") + set.FinishDate;
    if (set.Size >= 0)
        backup += QStringLiteral(", размер ") + SizeText(set.Size);
    lines << backup + QLatin1Char('.');
    if (const QString which = RestoredSetLine(Result.Header); !which.isEmpty())
        lines << which;
    lines << QStringLiteral("Восстановлена за ") + QString::number((Result.RestoreMilliseconds + 500) / 1000)
                 + QStringLiteral(" с во временную базу ") + Quote + Result.ScratchName + Quote + QLatin1Char('.');
    if (Result.Clean())
        lines << QStringLiteral("DBCC CHECKDB: ошибок не найдено.");
    else
        lines << QStringLiteral("DBCC CHECKDB нашла ошибки:") << Result.CheckErrors;
    lines << DroppedText(Result.ScratchName, QString());
    return lines.join(CRLF);
}

}  // namespace kestrum::tool
