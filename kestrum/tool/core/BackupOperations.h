#pragma once

// The backup: storing the installation files in the database (table backup_files) and the BACKUP
// itself, shared by the window and the unattended command line. Speaks to the user only through
// the dialogs and progress interfaces.

#include "sqlserver/db/DbConnection.h"
#include "sqlserver/MyMSSQL.h"
#include "tool/core/Progress.h"
#include "tool/core/ToolSettings.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace kestrum::tool {

class IDialogs;
class ToolCore;

// The core's settings as they are now.
const ToolSettings& CoreSettings(const ToolCore& Core);

// What a backup or restore needs around it: the core's state, the user and the progress.
struct OperationContext {
    ToolCore& Core;
    IDialogs& Dialogs;
    IOperationProgress& Progress;
    QWidget* Owner = nullptr;
    // Where an incomplete operation puts the text naming what it left undone (the command line
    // writes it to the standard error); nothing when absent.
    QString* Report = nullptr;
    // The settings the operation reads: a posted job's are the copy taken when it was posted
    // (PostJob), so a change meanwhile does not reach it; the core's own otherwise (a caller that
    // runs the operation itself, as the command line's steps after they applied their options).
    const ToolSettings& Settings = CoreSettings(Core);
};

// Shows the progress window for an operation and closes it on every way out.
class ProgressWindowGuard {
public:
    ProgressWindowGuard(IOperationProgress& Progress, bool Shown, const QString& Title)
        : Progress_(Progress)
        , Shown_(Shown)
    {
        if (Shown_)
            Progress_.StartOperation(Title);
    }
    ~ProgressWindowGuard() { Finish(); }
    ProgressWindowGuard(const ProgressWindowGuard&) = delete;
    ProgressWindowGuard& operator=(const ProgressWindowGuard&) = delete;

    void Finish()
    {
        if (Shown_)
            Progress_.FinishOperation();
        Shown_ = false;
    }

private:
    IOperationProgress& Progress_;
    bool Shown_;
};

enum class OperationOutcome {
    Done,     // the operation ran to its end
    Nothing,  // nothing to do (no database name)
    Stopped,  // the user answered No to going on after a failed storing of the files
    // The database was backed up or restored, but not every program file was stored or written.
    Incomplete,
    // The operation ran and found the backup unsound (a test restore whose check reported errors).
    Failed,
};

inline const QString BackupFilesTable = QStringLiteral("backup_files");
inline const QString AttentionCaption = QStringLiteral("Внимание");

// The lines of exclusion_mask_backup_file.txt in AppDir, or the four default masks without it. The
// file is read as settings.ini is: a byte-order mark decides, otherwise the ANSI code page.
QStringList ExclusionMasks(const QString& AppDir);
// True when one of the masks matches the whole name, without regard to case.
bool MatchesAnyMask(const QString& FileName, const QStringList& Masks);
// The digits of a version text in their order: "2.5.1.120" gives "251120".
QString VersionNumber(const QString& VersionText);

// What the storing of the installation files left out, as paths relative to the folder.
struct StoredFiles {
    int Stored = 0;
    QStringList TooLarge;    // of the size limit or more
    QStringList Masked;      // matched an exclusion mask
    QStringList NotRegular;  // links, pipes, sockets, devices: never opened
    QStringList Unreadable;  // each as its path, " — " and the reason: the stored set is incomplete

    bool Complete() const { return Unreadable.isEmpty(); }
};

// Stores the regular files of Folder and its sub-folders in TableName (dropped and created anew).
// Files of MaxSizeAddDB bytes or more (when it is > 0) are left out; the others must fit into what
// the database may still grow by. A file that cannot be read is listed and the others go on; other
// errors propagate, and rows inserted before stay.
StoredFiles AddFilesToDB(const QString& Folder, const QString& TableName, const QString& Version,
                         const QStringList& Masks, DbConnection& Connection, qint64 MaxSizeAddDB,
                         IOperationProgress* Progress = nullptr);

// The size of the connection's current database in bytes, from sp_spaceused.
qint64 GetBackupSize(DbConnection& Connection);
// "REMOVABLE" when the backup file lies on another drive (file system) than both the program and
// the system folder; empty otherwise.
QString GetBackupDescription(const QString& BackupFile, const QString& ProgramFile, const QString& SystemDir);
// The drive of a path as a lower-cased text: the root of the file system that holds it (or would
// hold it: the nearest existing folder counts).
QString DriveOf(const QString& Path);
// The folder whose free space counts for a file about to be written: the nearest existing one.
QString ExistingFolderOf(const QString& FileName);

// The lines of the final information that name the files a backup left out; empty when none.
QString LeftOutFilesText(const StoredFiles& Files);

// What a backup is asked to do.
struct BackupOptions {
    QString DBName{};
    QString InstallDir{};
    QString BackupFile{};
    // Store the installation files (InstallDir) in the database first.
    bool AddFiles = false;
    // The progress window and the final information.
    bool ShowWindow = true;
    // The backup gets page checksums and the server reads the file back (RESTORE VERIFYONLY).
    bool Verify = false;
};

// Backs the database up to the backup file, storing the installation files first when asked.
// Incomplete: the backup was made but some files could not be read for storing (named in the final
// information and in Context.Report). A failed verification raises: the backup is then no success.
OperationOutcome BackupDB(const OperationContext& Context, const BackupOptions& Options);

inline const QString VerifyTitle = QStringLiteral("Проверяется резервная копия базы данных.");
inline const QString VerifiedLine = QStringLiteral("Копия проверена сервером (RESTORE VERIFYONLY, контрольные суммы): ошибок нет.");

}  // namespace kestrum::tool
