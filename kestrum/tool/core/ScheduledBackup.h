#pragma once

// The scheduled backup: an unattended run of the profile saved in settings.ini ([schedule]) that
// checks the free space, backs up with checksums to a temporary name in the target folder, has the
// server verify the file and checks that it holds this server's and database's backup, then gives
// it its final name, records it in the folder's manifest and only then deletes the backups beyond
// the number to keep. Each run appends one line to the run log beside the manifest.

#include "tool/core/BackupOperations.h"
#include "tool/core/CommandSettings.h"
#include "tool/core/Retention.h"

#include <QDateTime>
#include <QStringList>

#include <functional>

class QTextStream;

namespace kestrum::tool {

class TIniFile;

inline const QString RunLogFileName = QStringLiteral("kestrum_schedule.log");
inline const QString RunLockFileName = QStringLiteral("kestrum_schedule.lock");

// The [schedule] section of settings.ini.
struct ScheduleProfile {
    QString DBName;  // empty: the database of the settings or the data-link file
    QString Folder;  // the target folder, path macros not yet expanded
    bool AddFiles = true;
    int Keep = DefaultKeptBackups;
};
ScheduleProfile ReadScheduleProfile(const TIniFile& Ini);

// What around a run may differ from the real system: tests set these.
struct ScheduledRunEnvironment {
    // Free bytes of the folder's volume; -1 when unknown.
    std::function<qint64(const QString& Folder)> FreeSpace;
    // Now, in UTC.
    std::function<QDateTime()> Clock;
};

struct ScheduledRunResult {
    OperationOutcome Outcome = OperationOutcome::Done;
    QString Database;
    QString File;  // the final name in the folder; empty when no backup was made
    qint64 Size = 0;
    QStringList Deleted;
    int Kept = 0;
    QStringList Unknown;  // files of the folder the manifest does not know
    // Done, but something after the backup was left undone (the manifest not written, an old
    // backup not deleted): each named.
    QStringList Problems;
    QString LeftOutFiles;  // the program files the backup left out, when incomplete
};

// The final name of a backup: the database (letters, digits, "_" and "-" kept, anything else "_"),
// the type and the moment in UTC: "tamsel_ts_FULL_20261217T020000Z.bak".
QString ScheduledBackupName(const QString& DBName, const QDateTime& MomentUtc);

// The free space a backup needs beside one of LastSize bytes: a tenth more and 16 MB more.
qint64 RequiredFreeSpace(qint64 LastSize);

// Runs the profile on the connection of Context.Core (opened, database not yet chosen). Raises
// MyException when the run failed; nothing is deleted then, and the temporary file is removed.
ScheduledRunResult RunScheduledBackup(const OperationContext& Context, const ScheduleProfile& Profile,
                                      const QString& InstallDir, bool StopOnFilesError,
                                      const ScheduledRunEnvironment& Environment = {});

// The one line a run ends with on the standard output and in the run log.
QString ScheduledRunSummary(const ScheduledRunResult& Result);
QString ScheduledRunFailure(const QString& Database, const QString& Error);

// "kestrum -scheduled_backup": reads the profile from settings.ini beside the program, applies the
// options of the command line (Settings, as read for this operation) that fit, connects and runs. Writes the summary line through
// Context.Dialogs (information), the details of a failure or a problem to Err, and the run log line.
// The exit code.
int ScheduledBackupFromCommandLine(const OperationContext& Context, const CommandSettings& Settings, QTextStream& Err);

}  // namespace kestrum::tool
