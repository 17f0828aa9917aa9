#pragma once

// The test restore: a backup is restored under a scratch name into a scratch folder, checked with
// DBCC CHECKDB and dropped again, whatever happened. It proves that the file can be restored and
// that what it restores is sound, without touching the database it was made from.

#include "tool/core/BackupOperations.h"
#include "tool/core/BackupSets.h"

#include <QStringList>

#include <vector>

namespace kestrum::tool {

struct TestRestoreResult {
    QString BackupFile;
    // The set restored (RESTORE HEADERONLY) and how many the file holds.
    ChosenBackupSet Header;
    QString ScratchName;
    qint64 RestoreMilliseconds = 0;
    // The errors DBCC CHECKDB reported, one message a line; empty: the database is sound.
    QStringList CheckErrors;

    bool Clean() const { return CheckErrors.isEmpty(); }
};

inline const QString TestRestoreTitle = QStringLiteral("Проверяется восстановление резервной копии.");
inline const QString CheckTitle = QStringLiteral("Проверяется восстановленная база (DBCC CHECKDB).");

// What a test restore is asked to do.
struct TestRestoreOptions {
    QString BackupFile{};
    // Where the scratch database's files go.
    QString ScratchFolder{};
    // The progress window throughout and the result shown at the end.
    bool ShowWindow = true;
    // The set of the file to restore (by default its last).
    BackupSetChoice Choice{};
};

// Restores the backup file as a scratch database into the scratch folder (every file of the backup
// moved there under a name of the scratch database's own), runs DBCC CHECKDB on it and drops it.
// Errors of the restore or of running the check (also a cancel from the progress and a lost
// connection) propagate as MyException after the scratch database was dropped; the message says
// whether it could be. A check that found damage and a drop that failed afterwards raise one error
// that names both.
TestRestoreResult TestRestoreDB(const OperationContext& Context, const TestRestoreOptions& Options);

// Whether an error of DBCC CHECKDB reports damage it found in the database (allocation,
// consistency, catalogue errors), as opposed to one that kept it from checking (no such database,
// no snapshot, no room in tempdb): only the listed numbers count as damage.
bool IsCheckFinding(int ErrorNumber);

// The final information of a test restore.
QString TestRestoreText(const TestRestoreResult& Result);

// The statements of the test restore, for the tests to compare.
QString DatabaseIdQuery(const QString& Name);
QString CheckDatabaseStatement(const QString& Name);
QString DropScratchStatement(const QString& Name);
// The scratch name for a backup of Base: Base (shortened to fit) with "_proverka_" and Suffix.
QString ScratchDatabaseName(const QString& Base, const QString& Suffix);
// The scratch name as a file name: every character but letters, digits, "_" and "-" becomes "_".
QString ScratchFileStem(const QString& ScratchName);
// The files of the backup as they are restored for ScratchName: each physical name replaced by the
// scratch file stem, "_", its position and the extension of the recorded name.
std::vector<kestrum::BackupFile> ScratchFiles(const std::vector<kestrum::BackupFile>& Files, const QString& ScratchName);

}  // namespace kestrum::tool
