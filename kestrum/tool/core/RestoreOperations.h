#pragma once

// The restore with the extraction of the program files a backup carries, and the file of the last
// backup, shared by the window and the unattended command line.

#include "tool/core/BackupOperations.h"
#include "tool/core/BackupSets.h"

#include <functional>
#include <optional>

namespace kestrum::tool {

struct ExtractOptions {
    // Deletes an old file before the new one takes its place; false when it cannot (a program file
    // in use), and the old file is moved aside. Empty: the new file replaces the old one at once.
    std::function<bool(const QString& FileName)> RemoveFile;
};

struct ExtractResult {
    bool TableRead = false;  // false: no table backup_files (or no version number to compare)
    QStringList Written;     // stored paths of the rows written
    // Rows not written, each as its stored path, " — " and the reason.
    QStringList NotWritten;
    // Why the rows could not be read (the query failed, the connection was lost part-way); empty
    // when every row was read.
    QString ReadError;

    bool Complete() const { return NotWritten.isEmpty() && ReadError.isEmpty(); }
};

// Where a stored path of backup_files goes below Folder (ending with a delimiter); empty when it
// would leave the folder (a parent step out of it, an absolute or a drive path).
QString ExtractTarget(const QString& Folder, const QString& StoredPath);

// Writes the rows of backup_files back into Folder: rows at least as new as Version without
// asking, otherwise (after the question when AskBeforeOlder is set) all rows. A row that cannot be
// written is listed and the others go on; only a folder that cannot be made raises.
ExtractResult ExtractFilesFromDB(const OperationContext& Context, const QString& Folder, const QString& Version,
                                 bool AskBeforeOlder, const ExtractOptions& Options = {});

// What a restore is asked to do.
struct RestoreOptions {
    QString DBName{};
    QString BackupFile{};
    // Ask before writing program files older than the installed program (otherwise all are written).
    bool AskBeforeOlder = false;
    // The progress window and the final information.
    bool ShowWindow = true;
    // Write the backup's program files into InstallDir afterwards.
    bool Extract = false;
    // Replace an existing database of that name.
    bool Replace = false;
    QString InstallDir{};
    QString RestoreFolder{};
    ExtractOptions Extraction{};
    // The set of the file to restore (by default its last).
    BackupSetChoice Choice{};
};

// Restores the backup as the database into the restore folder, then extracts the program files
// when asked. Incomplete: the database was restored but some program files were not written (named
// in the final information and in Context.Report). A set the file no longer holds is refused before
// anything is restored.
OperationOutcome RestoreDB(const OperationContext& Context, const RestoreOptions& Options);

// The file of the last backup of DBName recorded by the server, or empty. Errors propagate.
QString GetLastBackupFile(DbConnection& Connection, const QString& DBName);
QString LastBackupQuery(const QString& DBName);

// The refusal to restore over an attached database (compared without case, trailing blanks
// removed) when Replace is clear; nothing when the restore may go ahead.
std::optional<QString> ExistingDatabaseMessage(const QString& Name, const QStringList& Attached, bool Replace);

// The final information of an extraction that was not complete.
QString IncompleteExtractionText(const ExtractResult& Result);

// Every run of backslashes becomes one.
QString CollapseBackslashes(const QString& Text);

}  // namespace kestrum::tool
