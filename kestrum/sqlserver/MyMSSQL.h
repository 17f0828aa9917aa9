#pragma once

// The server-side operations of the tool: attach (with the startup hook), detach, backup, restore,
// sizes and the server's version. Each routine builds its Transact-SQL, runs it on the connection
// it is given and raises MyException with a Russian message on failure; every statement object it
// creates is released before it returns.

#include "sqlserver/db/DbConnection.h"

#include <QDateTime>

#include <utility>
#include <vector>

namespace kestrum {

// Called at every poll while a long statement (backup, restore) runs on the server; the tool passes
// one that lets the application process its pending window messages.
class StatementProgress {
public:
    virtual ~StatementProgress() = default;
    virtual void OnProgress(DbConnection& Connection) = 0;
};

inline constexpr qint64 SmallServerDatabaseLimit = 4LL * 1024 * 1024 * 1024;
inline constexpr qint64 LargeServerDatabaseLimit = 10LL * 1024 * 1024 * 1024;

// Submits Sql asynchronously and polls every 10 ms, calling OnProgress (when given), until it ends.
// When OnProgress raises, the statement is cancelled and has ended before the error passes on.
void WaitForStatement(const QString& Sql, DbConnection& Connection, StatementProgress* OnProgress);

// Attaches the data file (and the log file when one is given), then SetupAutoExecute.
void AttachDatabase(const QString& DBName, const QString& DataFile, const QString& LogFile, DbConnection& Connection);

// When the database holds an object AutoExecute, installs the procedure DBName + "_AutoExec" in
// master that runs it at every start of the server. Leaves master as the current database.
void SetupAutoExecute(const QString& DBName, DbConnection& Connection);

void DetachDatabase(const QString& DBName, DbConnection& Connection);

// A full backup to FileName, overwriting the backup sets in it; sets the command time-out to 3600.
// The file's folder is made here when FileName is a local path (IsLocalPath); otherwise the path is
// the server's and left to it. Checksum: the server writes page checksums into the backup.
void BackupDatabase(const QString& DBName, const QString& FileName, const QString& Description,
                    DbConnection& Connection, StatementProgress* OnProgress, bool Checksum = false);
// The BACKUP batch for the backup set named after the database and Moment; with Checksum it ends
// with ", CHECKSUM" and is otherwise the same text.
QString BackupStatement(const QString& DBName, const QString& FileName, const QString& Description,
                        const QDateTime& Moment, bool Checksum = false);

// Has the server read the whole backup file back and check its page checksums (RESTORE VERIFYONLY);
// runs under the connection's command time-out. A failure raises MyException saying that the file
// is not usable, wrapping the server's error.
void VerifyBackup(const QString& FileName, DbConnection& Connection, StatementProgress* OnProgress);
QString VerifyStatement(const QString& FileName);

// Restores the backup into Folder, every file under the name recorded in the backup. The caller has
// made master the current database. The file is checked and the folder made here only when they
// are local paths; the folder is joined with its own kind of delimiter.
// Position: the backup set of the file to restore (FILE = n); 0 leaves it to the server (the first).
void RestoreDatabase(const QString& DBName, const QString& FileName, const QString& Folder, bool Replace,
                     DbConnection& Connection, StatementProgress* OnProgress, int Position = 0);

// One file of a backup: its logical name and the physical name it was backed up from.
using BackupFile = std::pair<QString, QString>;
// The files of the backup set at Position (0: the server's default), as RESTORE FILELISTONLY lists
// them. Errors propagate.
std::vector<BackupFile> ReadBackupFileList(const QString& FileName, DbConnection& Connection, int Position = 0);
QString FileListStatement(const QString& FileName, int Position = 0);
// The RESTORE statement of the set at Position (0: no FILE clause) moving every file into Folder
// (which ends with a delimiter).
QString RestoreStatement(const QString& DBName, const QString& FileName, const QString& Folder,
                         const std::vector<BackupFile>& Files, bool Replace, int Position = 0);

// The query routines replace the query's text, open it and leave it open; any error gives 0 or "".
qint64 GetDatabaseSize(DbQuery& Query);
QString GetServerVersion(DbQuery& Query);
int GetServerVersionYear(DbQuery& Query);
qint64 GetMaxDatabaseSize(DbQuery& Query);

// Doubles every double quote, backslash and single quote, for a single-quoted literal.
QString EscapeSqlText(const QString& Text);

}  // namespace kestrum
