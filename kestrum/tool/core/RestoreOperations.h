#pragma once

// The restore with the extraction of the program files a backup carries, and the file of the last
// backup, shared by the window and the unattended command line.

#include "BackupOperations.h"

#include <functional>
#include <optional>

namespace kestrum::tool {

struct ExtractOptions {
    // Deletes a file; false when it cannot (a program file in use). Tests replace it.
    std::function<bool(const QString& FileName)> RemoveFile;
};

struct ExtractResult {
    bool TableRead = false;  // false: backup_files could not be read
    // Stored paths of rows skipped because they would be written outside the installation folder.
    QStringList Skipped;
};

// Where a stored path of backup_files goes below Folder (ending with a delimiter); empty when it
// would leave the folder (a parent step out of it, an absolute or a drive path).
QString ExtractTarget(const QString& Folder, const QString& StoredPath);

// Writes the rows of backup_files back into Folder: rows at least as new as Version without
// asking, otherwise (after the question when AskBeforeOlder is set) all rows.
ExtractResult ExtractFilesFromDB(const OperationContext& Context, const QString& Folder, const QString& Version,
                                 bool AskBeforeOlder, const ExtractOptions& Options = {});

// Restores the backup as DBName into RestoreFolder, then extracts the program files when Extract is set.
OperationOutcome RestoreDB(const OperationContext& Context, const QString& DBName, const QString& BackupFile,
                           bool AskBeforeOlder, bool ShowWindow, bool Extract, bool Replace,
                           const QString& InstallDir, const QString& RestoreFolder,
                           const ExtractOptions& Options = {});

// The file of the last backup of DBName recorded by the server, or empty. Errors propagate.
QString GetLastBackupFile(DbConnection& Connection, const QString& DBName);
QString LastBackupQuery(const QString& DBName);

// The refusal to restore over an attached database (compared without case, trailing blanks
// removed) when Replace is clear; nothing when the restore may go ahead.
std::optional<QString> ExistingDatabaseMessage(const QString& Name, const QStringList& Attached, bool Replace);

// Every run of backslashes becomes one.
QString CollapseBackslashes(const QString& Text);

}  // namespace kestrum::tool
