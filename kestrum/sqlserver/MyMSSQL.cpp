/*
 * Builds Transact-SQL for attaching, detaching, backing up, verifying and restoring databases, and
 * runs it on the caller's connection. Backup, verify and restore each compose their text in a
 * separate statement function, then pass it to WaitForStatement, which polls until the server is
 * done and wraps nothing itself; the callers add the Russian message around the error. A restore
 * first reads the backup's file list, because its MOVE clauses are made from it. Attaching ends
 * with the startup hook. The connection is the shared state: its current database and command
 * time-out outlast the calls that change them.
 */
#include "sqlserver/MyMSSQL.h"

#include "sqlserver/db/DatabaseError.h"
#include "utils/MyUtils.h"
#include "sqlserver/ServerPath.h"
#include "sqlserver/db/SqlText.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <chrono>
#include <cmath>
#include <thread>

namespace kestrum {

namespace {

const QString CRLF = QStringLiteral("\r\n");
const QString Quote = QStringLiteral("\"");

// BackupTimeout is set on the connection and so stays in force after the backup; the other two are
// set on a query object that is released with its routine.
constexpr int BackupTimeout = 3600;
constexpr int CheckTimeout = 3600;
constexpr int FileListTimeout = 36000;

void OpenWhenClosed(DbConnection& Connection)
{
    if (!Connection.Connected())
        Connection.Open();
}

// The text between single quotes, its quotes doubled (without the quotes around it).
QString Literal(const QString& Value)
{
    // Works on a copy, since replace changes the string in place. O'Neil becomes O''Neil, which
    // the server reads back as one quote.
    QString doubled = Value;
    return doubled.replace(QLatin1Char('\''), QLatin1String("''"));
}

// The separator of hours and minutes in the user's locale (":" in the Russian one).
QString TimeSeparator()
{
    // Takes the first character after the run of hour letters: "HH:mm" gives ":" and "H.mm" gives
    // ".". When the minutes follow directly, as in "HHmm", or the format has no hour letter, the
    // result is ":".
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    const qsizetype hours = format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    if (hours >= 0) {
        for (qsizetype i = hours; i < format.size(); ++i) {
            const QChar c = format[i];
            if (c != QLatin1Char('h') && c != QLatin1Char('H'))
                return c == QLatin1Char('m') ? QStringLiteral(":") : QString(c);
        }
    }
    return QStringLiteral(":");
}

// Removes one delimiter at most, and only for display in an error message; the folder that is
// created keeps its own spelling.
QString WithoutTrailingDelimiter(const QString& Folder)
{
    if (Folder.endsWith(QLatin1Char('\\')) || Folder.endsWith(QLatin1Char('/')))
        return Folder.chopped(1);
    return Folder;
}

// The file-name part of a path as the server wrote it (Windows or Linux server).
QString FileNamePart(const QString& Path)
{
    // Both delimiters are searched because the path follows the server's system, not this one. In
    // "D:\Data\base.mdf" the last delimiter is at 7, so the name starts at 8; with no delimiter
    // the index is -1 and mid(0) returns the whole text.
    const qsizetype slash = std::max(Path.lastIndexOf(QLatin1Char('\\')), Path.lastIndexOf(QLatin1Char('/')));
    return Path.mid(slash + 1);
}

}  // namespace

void WaitForStatement(const QString& Sql, DbConnection& Connection, StatementProgress* OnProgress)
{
    // Errors raised by Execute or IsExecuting leave as they are; only an error from OnProgress
    // goes through Cancel first. Without a callback the loop just sleeps between polls.
    Connection.Execute(Sql, ExecuteOption::Async);
    while (Connection.IsExecuting()) {
        if (OnProgress != nullptr) {
            try {
                OnProgress->OnProgress(Connection);
            } catch (...) {
                // The statement must not run on in the server behind the error, nor keep the
                // connection busy: it is cancelled, and over, before the error leaves.
                Connection.Cancel();
                throw;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void AttachDatabase(const QString& DBName, const QString& DataFile, const QString& LogFile, DbConnection& Connection)
{
    {
        // The block ends the life of the stored procedure object before SetupAutoExecute uses the
        // same connection.
        const std::unique_ptr<DbStoredProc> proc = Connection.CreateStoredProc();
        // With a log file both files are attached as they are; without one, the single-file
        // procedure is used, which has the server build a new log.
        if (!LogFile.isEmpty()) {
            proc->SetProcedureName(QStringLiteral("sp_attach_db;1"));
            proc->RefreshParameters();
            proc->SetParameter(QStringLiteral("@DBName"), DBName);
            proc->SetParameter(QStringLiteral("@filename1"), DataFile);
            proc->SetParameter(QStringLiteral("@filename2"), LogFile);
        } else {
            proc->SetProcedureName(QStringLiteral("sp_attach_single_file_db;1"));
            proc->RefreshParameters();
            proc->SetParameter(QStringLiteral("@DBName"), DBName);
            proc->SetParameter(QStringLiteral("@physname"), DataFile);
        }
        try {
            proc->ExecProc();
        } catch (const DatabaseError& error) {
            // Only a provider's error gets the general message, with the original kept inside it;
            // any other error passes on unchanged.
            if (!error.IsProviderError())
                throw;
            throw MyException(QString(), QStringLiteral("Ошибка подключение базы данных."), &error);
        }
    }
    SetupAutoExecute(DBName, Connection);
}

void SetupAutoExecute(const QString& DBName, DbConnection& Connection)
{
    {
        // This check stands outside the try block, so its errors reach the caller. The query is
        // released before the hook is installed, and when no AutoExecute is found the function
        // returns with the current database unchanged.
        const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
        query->SetCommandTimeout(CheckTimeout);
        query->SetSQL(QStringLiteral("select 1 from ") + QuoteSqlIdentifier(DBName)
                      + QStringLiteral(".dbo.sysobjects where name = N'AutoExecute'"));
        query->Open();
        if (query->Eof())
            return;
    }

    try {
        // The database name is part of the hook's name because the hooks of all databases share
        // master: for Sales it is Sales_AutoExec, which runs [Sales].dbo.AutoExecute.
        const QString hook = DBName + QStringLiteral("_AutoExec");
        // Create procedure accepts no database name in front of the procedure, so the current
        // database decides where it lands, and a startup procedure has to be in master.
        Connection.SetDefaultDatabase(QStringLiteral("master"));
        Connection.BeginTrans();

        OpenWhenClosed(Connection);
        // An older hook is dropped first, as create would fail on an existing name. Both steps
        // share one transaction, so a failed create brings the older hook back on rollback.
        Connection.Execute(QStringLiteral("if exists (select * from master.dbo.sysobjects where name = ")
                               + QuoteSqlNString(hook) + QStringLiteral(" and type = 'P') drop procedure ")
                               + QuoteSqlIdentifier(hook),
                           ExecuteOption::NoRecords);

        OpenWhenClosed(Connection);
        // Sent by itself because create procedure must be the first statement of its batch.
        Connection.Execute(QStringLiteral("create procedure ") + QuoteSqlIdentifier(hook) + QStringLiteral(" as exec ")
                               + QuoteSqlIdentifier(DBName) + QStringLiteral(".dbo.AutoExecute"),
                           ExecuteOption::NoRecords);

        Connection.CommitTrans();

        // The procedure is named as an identifier inside the literal, so that a name with "." or
        // "]" in it still names this one procedure.
        OpenWhenClosed(Connection);
        Connection.Execute(QStringLiteral("exec sp_procoption ") + QuoteSqlNString(QuoteSqlIdentifier(hook))
                               + QStringLiteral(", N'startup', N'on'"),
                           ExecuteOption::NoRecords);
    } catch (const std::exception&) {
        // After the commit there is no transaction left: what the connection says about that
        // reaches the caller.
        Connection.RollbackTrans();
    }
}

void DetachDatabase(const QString& DBName, DbConnection& Connection)
{
    OpenWhenClosed(Connection);
    // A database in use cannot be detached, and this connection may itself be in it.
    Connection.Execute(QStringLiteral("use master"));

    const std::unique_ptr<DbStoredProc> proc = Connection.CreateStoredProc();
    proc->SetProcedureName(QStringLiteral("sp_detach_db;1"));
    proc->RefreshParameters();
    proc->SetParameter(QStringLiteral("@dbname"), DBName);
    // Skips the statistics update that sp_detach_db would otherwise run before detaching.
    proc->SetParameter(QStringLiteral("@skipchecks"), QStringLiteral("TRUE"));
    proc->ExecProc();
    // A failure can also come back as a nonzero return code without an exception, so the code is
    // turned into an error here. Errors raised by ExecProc itself pass on unwrapped.
    if (proc->Parameter(QStringLiteral("@RETURN_VALUE")).toInt() != 0)
        throw MyException(QString(),
                          QStringLiteral("Базу данных ") + Quote + DBName + Quote + QStringLiteral(" неудалось отключить."));
}

QString BackupStatement(const QString& DBName, const QString& FileName, const QString& Description,
                        const QDateTime& Moment, bool Checksum)
{
    // The separator is joined on outside the Qt format strings, so it is taken as plain text. For
    // 5 March 2024, 14:07, with ":" the set of Sales is named "Sales backup on 05-03-2024 14:07".
    const QString moment = Moment.toString(QStringLiteral("dd-MM-yyyy HH")) + TimeSeparator()
                           + Moment.toString(QStringLiteral("mm"));
    return QStringLiteral("declare @DBName varchar(128)") + CRLF + QStringLiteral("set @DBName='") + Literal(DBName)
           + QStringLiteral("'") + QStringLiteral("BACKUP DATABASE @DBName TO  DISK = N'") + Literal(ServerPathText(FileName))
           + QStringLiteral("' ") + QStringLiteral(" WITH  INIT, ") + QStringLiteral(" DESCRIPTION=") + QStringLiteral("'")
           + Literal(Description) + QStringLiteral("'") + QStringLiteral(", ") + QStringLiteral(" NOUNLOAD ,  NAME = N'")
           + Literal(DBName + QStringLiteral(" backup on ") + moment)
           + QStringLiteral("',  NOSKIP ,  STATS = 10,  NOFORMAT ") + (Checksum ? QStringLiteral(", CHECKSUM") : QString());
}

void BackupDatabase(const QString& DBName, const QString& FileName, const QString& Description,
                    DbConnection& Connection, StatementProgress* OnProgress, bool Checksum)
{
    // The server writes the file. Its folder is made here only when the path is one of this system
    // (the server on this machine, or the same paths); a path of the server's own is left to it. An
    // empty name is no path of the server's and is refused here.
    if (FileName.isEmpty() || IsLocalPath(FileName)) {
        const QString folder = ExtractFilePath(FileName);
        if (!ForcePathDir(folder))
            throw MyException(QString(), QStringLiteral("Не удалось создать путь ") + Quote
                                             + ServerPathText(WithoutTrailingDelimiter(folder)) + Quote + QStringLiteral("."));
    }

    const QString statement = BackupStatement(DBName, FileName, Description, QDateTime::currentDateTime(), Checksum);
    // Must come before the statement is submitted. It is not put back afterwards, so a
    // VerifyBackup that follows on this connection runs under it too.
    Connection.SetCommandTimeout(BackupTimeout);
    try {
        WaitForStatement(statement, Connection, OnProgress);
    } catch (const std::exception& error) {
        // Standard exceptions from OnProgress are wrapped here as well, so the inner error is what
        // tells a server failure from an interruption by the callback.
        throw MyException(QString(),
                          QStringLiteral("Не удалось создать резервную копию базы ") + Quote + DBName + Quote
                              + QStringLiteral("."),
                          &error);
    }
}

QString VerifyStatement(const QString& FileName)
{
    // WITH CHECKSUM also makes the server fail a backup that holds no checksums, so this suits
    // files written with Checksum on.
    return QStringLiteral("RESTORE VERIFYONLY FROM DISK = ") + QuoteSqlNString(ServerPathText(FileName)) + QStringLiteral(" WITH CHECKSUM");
}

void VerifyBackup(const QString& FileName, DbConnection& Connection, StatementProgress* OnProgress)
{
    OpenWhenClosed(Connection);
    try {
        // A time-out or an error from the callback ends in the same message as a damaged file; the
        // wrapped error holds the actual cause.
        WaitForStatement(VerifyStatement(FileName), Connection, OnProgress);
    } catch (const std::exception& error) {
        throw MyException(QString(),
                          QStringLiteral("Резервная копия ") + Quote + ServerPathText(FileName) + Quote
                              + QStringLiteral(" не прошла проверку: файл копии непригоден для восстановления."),
                          &error);
    }
}

QString RestoreStatement(const QString& DBName, const QString& FileName, const QString& Folder,
                         const std::vector<BackupFile>& Files, bool Replace, int Position)
{
    // Clauses are collected in a list so that commas fall only between those present. Position 2,
    // one file and Replace give FILE = 2, then MOVE, then REPLACE.
    QStringList clauses;
    if (Position > 0)
        clauses << QStringLiteral("FILE = ") + QString::number(Position);
    // Only the name part of the recorded path is kept: with Folder "E:\Base\", a file recorded as
    // "C:\Old\Sales.mdf" moves to "E:\Base\Sales.mdf". Folder is put in front as it stands, hence
    // the delimiter it must end with.
    for (const auto& [logicalName, physicalName] : Files)
        clauses << QStringLiteral("MOVE ") + QuoteSqlNString(logicalName) + QStringLiteral(" TO ")
                       + QuoteSqlNString(ServerPathText(Folder + FileNamePart(physicalName)));
    if (Replace)
        clauses << QStringLiteral("REPLACE");
    return QStringLiteral("RESTORE DATABASE ") + QuoteSqlIdentifier(DBName) + QStringLiteral(" FROM DISK = ")
           + QuoteSqlNString(ServerPathText(FileName)) + QStringLiteral(" WITH") + CRLF + clauses.join(QStringLiteral(",") + CRLF);
}

QString FileListStatement(const QString& FileName, int Position)
{
    // Position 2 adds WITH FILE = 2, while 0 or less adds nothing. The list and the restore must
    // be given the same position, or the logical names may belong to another set.
    return QStringLiteral("RESTORE FILELISTONLY FROM DISK = ") + QuoteSqlNString(ServerPathText(FileName))
           + (Position > 0 ? QStringLiteral(" WITH FILE = ") + QString::number(Position) : QString());
}

std::vector<BackupFile> ReadBackupFileList(const QString& FileName, DbConnection& Connection, int Position)
{
    std::vector<BackupFile> files;
    const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
    // Set on this query alone, leaving the connection's own time-out as it was.
    query->SetCommandTimeout(FileListTimeout);
    query->SetSQL(FileListStatement(FileName, Position));
    query->Open();
    for (; !query->Eof(); query->Next())
        files.emplace_back(query->FieldByName(QStringLiteral("LogicalName")),
                           query->FieldByName(QStringLiteral("PhysicalName")));
    return files;
}

void RestoreDatabase(const QString& DBName, const QString& FileName, const QString& Folder, bool Replace,
                     DbConnection& Connection, StatementProgress* OnProgress, int Position)
{
    // Checked and made here only for paths of this system; the server's own paths are its to check.
    // An empty one is refused: the server would take it for its root folder.
    const QString file = ExpandPathMacros(FileName);
    if ((file.isEmpty() || IsLocalPath(file)) && !QFileInfo(file).isFile())
        throw MyException(QString(), QStringLiteral("Файл резервной копии ") + Quote + ServerPathText(file) + Quote
                                         + QStringLiteral(" не найден."));
    QString folder = ExpandPathMacros(Folder);
    if ((folder.isEmpty() || IsLocalPath(folder)) && !ForcePathDir(folder))
        throw MyException(QString(), QStringLiteral("Не удалось создать путь ") + Quote + ServerPathText(folder) + Quote
                                         + QStringLiteral("."));
    // RestoreStatement joins folder and file name without adding anything, so the delimiter has to
    // be in place by now.
    folder = WithServerDelimiter(folder);

    // Read before the try block: an error in reading the list reaches the caller as it is, not
    // under the restore message.
    const std::vector<BackupFile> files = ReadBackupFileList(file, Connection, Position);

    const QString statement = RestoreStatement(DBName, file, folder, files, Replace, Position);
    OpenWhenClosed(Connection);
    try {
        WaitForStatement(statement, Connection, OnProgress);
    } catch (const std::exception& error) {
        throw MyException(QString(), QStringLiteral("Не удалось восстановить базу."), &error);
    }
}

QString GetServerVersion(DbQuery& Query)
{
    try {
        Query.SetSQL(QStringLiteral("select @@version as Version"));
        OpenWhenClosed(Query.Connection());
        Query.Open();
        const QString version = Query.FieldByName(QStringLiteral("Version"));
        // "Microsoft SQL Server" is 20 characters; a blank and a four-digit year make 25, so
        // "Microsoft SQL Server 2012 ..." is cut right after the year, where GetServerVersionYear
        // looks for it. Other text gives an empty result.
        if (version.startsWith(QLatin1String("Microsoft SQL Server"), Qt::CaseInsensitive))
            return version.left(25);
    } catch (const std::exception&) {
    }
    return QString();
}

int GetServerVersionYear(DbQuery& Query)
{
    const QString version = GetServerVersion(Query);
    bool ok = false;
    // An empty version, or one whose last four characters are not a number, fails the conversion
    // and gives 0.
    const int year = version.right(4).toInt(&ok);
    return ok ? year : 0;
}

qint64 GetMaxDatabaseSize(DbQuery& Query)
{
    // An unknown version counts as year 0 and so gets the smaller limit, as 2005 does; 2012 gets
    // the larger one.
    return GetServerVersionYear(Query) > 2005 ? LargeServerDatabaseLimit : SmallServerDatabaseLimit;
}

qint64 GetDatabaseSize(DbQuery& Query)
{
    try {
        // Without an argument sp_spaceused reports on the current database, so the caller's
        // connection has to be in the one to be measured.
        Query.SetSQL(QStringLiteral("exec sp_spaceused"));
        OpenWhenClosed(Query.Connection());
        Query.Open();
        const QString size = Query.FieldByName(QStringLiteral("database_size"));
        const qsizetype blank = size.indexOf(QLatin1Char(' '));
        // The server writes the size as "12.50 MB": the part before the blank is read with "." as
        // separator whatever the locale, and 12.50 megabytes become 13107200 bytes.
        const long double megabytes = StrToFloatSep(blank < 0 ? size : size.left(blank), QStringLiteral("."), 0);
        return static_cast<qint64>(std::llround(megabytes * 1024 * 1024));
    } catch (const std::exception&) {
        return 0;
    }
}

QString EscapeSqlText(const QString& Text)
{
    QString escaped;
    escaped.reserve(Text.size());
    for (const QChar c : Text) {
        // Each of the three characters is written twice and all others once: a"b\c becomes
        // a""b\\c. This doubles more than Literal, which touches single quotes only, so the two
        // are not interchangeable.
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('\''))
            escaped += c;
        escaped += c;
    }
    return escaped;
}

}  // namespace kestrum
