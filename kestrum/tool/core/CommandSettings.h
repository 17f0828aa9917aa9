#pragma once

// What a command-line run was asked for, read from its options, and the exit codes it ends with: what
// the operations run from the command line receive (CommandLine.h reads it).

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrum::tool {

enum class CommandKind {
    Backup,
    Restore,
    VerifyBackup,
    ScheduledBackup  // the profile of settings.ini's [schedule]; always silent (ScheduledBackup.h)
};

struct CommandSettings {
    bool ShowForm = true;
    bool AddFile = true;         // backup
    bool AddFileGiven = false;   // /add_file or /not_add_file was given
    bool RestoreFile = false;    // restore
    bool ReplaceDB = true;       // restore
    std::optional<bool> Verify;  // backup: /verify or /not_verify; nothing: the setting decides
    QString DBName;
    QString File;
    QString FileUdl;
    QString InstallDir;
    QString ConnectionString;
    QString PathDB;  // restore; test restore: the scratch folder (the restore folder when empty)
    // Restore, test restore: /position:n, the set of the file to restore; 0: its last.
    int Position = 0;
    bool Silent = false;
    bool StopOnFilesError = false;
    bool DBNameGiven = false;  // /db_name was given, perhaps empty
    bool FileGiven = false;    // /file was given, perhaps empty
    QStringList UnknownKeys;   // ignored, in their order
    QString BadValue;          // the refusal of a value outside the documented ones, or empty
};
// Exit codes of a command-line run.
inline constexpr int ExitDone = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitStopped = 2;
// The database was backed up or restored, but not every program file was stored or written.
inline constexpr int ExitIncomplete = 3;

// The scheduled backup was made and verified, but something after it was left undone (the manifest not
// written, an old backup not deleted); takes precedence over ExitIncomplete.
inline constexpr int ExitHousekeeping = 4;

}  // namespace kestrum::tool
