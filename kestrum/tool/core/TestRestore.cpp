#include "tool/core/TestRestore.h"

#include "tool/core/BackupHistory.h"
#include "tool/core/ConnectionAttempt.h"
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

#include <chrono>
#include <thread>

namespace kestrum::tool {

namespace {

constexpr int HeaderTimeout = 36000;
constexpr int NameAttempts = 5;
// SQL Server's names are at most 128 characters; the suffix takes 31 of them.
constexpr qsizetype ScratchBaseLength = 90;
// CHECKDB may report thousands of errors; the result names the first ones.
constexpr qsizetype CheckLinesShown = 30;
constexpr qsizetype CheckLineLength = 400;

// The errors by which DBCC CHECKDB reports what it found (allocation, consistency, catalogue),
// as opposed to errors that kept it from running.
bool IsCheckFinding(const DatabaseError& Error)
{
    const int number = Error.NativeError();
    return (number >= 2500 && number < 2600) || (number >= 7900 && number < 8000) || (number >= 8900 && number < 9000);
}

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

// A field of the current record, or empty when the result has no such field (servers differ in
// what HEADERONLY lists; none of these fields is needed for the restore itself).
QString OptionalField(const DbQuery& Query, const QString& Name)
{
    for (int i = 0; i < Query.FieldCount(); ++i) {
        if (Query.FieldName(i).compare(Name, Qt::CaseInsensitive) == 0)
            return Query.FieldText(i).trimmed();
    }
    return QString();
}

BackupHeader ReadHeader(const QString& File, DbConnection& Connection)
{
    BackupHeader header;
    const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
    query->SetCommandTimeout(HeaderTimeout);
    query->SetSQL(BackupHeaderQuery(File));
    query->Open();
    if (query->Eof())
        return header;
    header.DatabaseName = OptionalField(*query, QStringLiteral("DatabaseName"));
    header.FinishDate = BackupMomentText(OptionalField(*query, QStringLiteral("BackupFinishDate")));
    bool ok = false;
    const qint64 size = OptionalField(*query, QStringLiteral("BackupSize")).toLongLong(&ok);
    header.Size = ok ? size : -1;
    return header;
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

// Opens the connection anew after it was lost, waiting on the attempt's own thread.
bool Reconnect(DbConnection& Connection, IOperationProgress& Progress)
{
    try {
        Connection.Close();
    } catch (const std::exception&) {
        // Already gone.
    }
    try {
        ConnectionAttempt attempt(Connection.PrepareOpen(), Connection.ConnectionString(), Connection.Provider());
        while (!attempt.Finished()) {
            try {
                Progress.ProcessPendingMessages();
            } catch (const std::exception&) {
                // A cancel now would leave the scratch database behind: the drop goes on.
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Connection.FinishOpen(attempt.Take());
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
QString DropScratch(const QString& Name, DbConnection& Connection, IOperationProgress& Progress)
{
    try {
        Drop(Name, Connection);
        return QString();
    } catch (const std::exception& first) {
        if (!Reconnect(Connection, Progress))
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

QString BackupHeaderQuery(const QString& FileName)
{
    return QStringLiteral("RESTORE HEADERONLY FROM DISK = ") + QuoteSqlNString(FileName);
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
        static const QRegularExpression plain(QStringLiteral("^\\.[A-Za-z0-9]{1,8}$"));
        if (!plain.match(extension).hasMatch())
            extension.clear();
        files.emplace_back(logicalName, stem + QLatin1Char('_') + QString::number(++position) + extension);
    }
    return files;
}

TestRestoreResult TestRestoreDB(const OperationContext& Context, const QString& FileName, const QString& ScratchFolder,
                                bool ShowWindow)
{
    DbConnection& connection = Context.Core.Connection();
    ProgressWindowGuard window(Context.Progress, ShowWindow, TestRestoreTitle);

    TestRestoreResult result;
    result.BackupFile = ExpandPathMacros(FileName);
    const QString& file = result.BackupFile;
    if ((file.isEmpty() || IsLocalPath(file)) && !QFileInfo(file).isFile())
        throw MyException(QString(), QStringLiteral("Файл резервной копии ") + Quote + file + Quote
                                         + QStringLiteral(" не найден."));
    QString folder = ExpandPathMacros(ScratchFolder);
    if ((folder.isEmpty() || IsLocalPath(folder)) && !ForcePathDir(folder))
        throw MyException(QString(), QStringLiteral("Не удалось создать путь ") + Quote + folder + Quote
                                         + QStringLiteral("."));
    folder = WithServerDelimiter(folder);

    connection.SetDefaultDatabase(QStringLiteral("master"));
    result.Header = ReadHeader(file, connection);
    const std::vector<kestrum::BackupFile> files = ReadBackupFileList(file, connection);
    result.ScratchName = FreeScratchName(result.Header.DatabaseName.isEmpty() ? Context.Core._CurrentDBName
                                                                              : result.Header.DatabaseName,
                                         connection);
    const QString& scratch = result.ScratchName;

    try {
        ServerProgress progress(Context.Progress, connection, Context.Core.NewConnection);
        QElapsedTimer clock;
        clock.start();
        WaitForStatement(RestoreStatement(scratch, file, folder, ScratchFiles(files, scratch), false), connection, &progress);
        result.RestoreMilliseconds = clock.elapsed();
        // The percent starts again from nothing for the check.
        if (ShowWindow)
            Context.Progress.StartOperation(CheckTitle);
        try {
            WaitForStatement(CheckDatabaseStatement(scratch), connection, &progress);
        } catch (const DatabaseError& error) {
            if (!error.IsProviderError() || !IsCheckFinding(error))
                throw;
            result.CheckErrors = CheckLines(ExceptionMessage(error));
        }
    } catch (const std::exception& error) {
        const QString dropError = DropScratch(scratch, connection, Context.Progress);
        throw MyException(QString(),
                          QStringLiteral("Проверка восстановления из файла ") + Quote + file + Quote
                              + QStringLiteral(" не выполнена: ") + ExceptionMessage(error) + CRLF
                              + DroppedText(scratch, dropError));
    }
    const QString dropError = DropScratch(scratch, connection, Context.Progress);
    if (!dropError.isEmpty())
        throw MyException(QString(), DroppedText(scratch, dropError));
    window.Finish();

    if (ShowWindow) {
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
    QString backup = QStringLiteral("Копия базы ") + Quote + Result.Header.DatabaseName + Quote;
    if (!Result.Header.FinishDate.isEmpty())
        backup += QStringLiteral(" от ") + Result.Header.FinishDate;
    if (Result.Header.Size >= 0)
        backup += QStringLiteral(", размер ") + SizeText(Result.Header.Size);
    lines << backup + QLatin1Char('.');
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
