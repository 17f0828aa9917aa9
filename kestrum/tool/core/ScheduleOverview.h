#pragma once

// What the schedule dialog shows about the scheduled backups: the last verified backup (from the
// manifest), the next planned run, and the last runs from the run log with the planned runs that
// left no entry there (a missed run is shown, never hidden). No windows; the dialog only shows it.

#include "tool/core/BackupManifest.h"
#include "tool/core/Schedule.h"
#include "tool/core/ScheduleRunLog.h"

#include <QDateTime>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace kestrum::tool {

// How far back missed runs are looked for, and how many rows the history holds.
inline constexpr int MissedRunDays = 14;
inline constexpr int HistoryRows = 30;

struct ScheduleHistoryRow {
    bool Missed = false;  // a planned run the log has no entry for
    QDateTime Moment;     // UTC: the run's start, or when the missed run was planned
    int ExitCode = 0;
    QString Summary;
};

// The planned runs since the schedule was registered (at most MissedRunDays back) that have no run
// in the log: a run counts for the planned moment when it started from a minute before it until a
// minute before the next planned run (a run the scheduler started late, the computer having been
// off, still counts). A planned run is judged once the next is due or the run's time limit is over.
std::vector<QDateTime> MissedRuns(const Schedule& Value, const std::vector<RunLogEntry>& Runs, const QDateTime& Now,
                                  const QTimeZone& Zone);

// The runs and the missed runs together, newest first, at most HistoryRows.
std::vector<ScheduleHistoryRow> ScheduleHistory(const Schedule& Value, const RunLog& Log, const QDateTime& Now, const QTimeZone& Zone);

// The newest verified backup of the manifest (of Database when it is named), or none.
std::optional<ManifestEntry> LastVerifiedBackup(const BackupManifest& Manifest, const QString& Database);

struct ScheduleOverview {
    QString LastBackup;  // one line: age, moment, size, file; or why there is none
    QDateTime NextRun;   // UTC; invalid when the schedule plans none
    std::vector<ScheduleHistoryRow> History;
    int Missed = 0;
    QString LogNote;  // lines of the run log left out, or why it could not be read
};

// Reads the manifest and the run log of the schedule's folder (path macros expanded).
ScheduleOverview ReadScheduleOverview(const Schedule& Value, const QDateTime& Now, const QTimeZone& Zone);

// Texts of the dialog.
QString MomentText(const QDateTime& Moment, const QTimeZone& Zone);  // "17.12.2026 02:00"
QString AgeText(qint64 Seconds);                                     // "2 ч 5 мин", "3 дн 4 ч"
QString ExitCodeText(int ExitCode);                                  // "готово", "ошибка", …
QString LastBackupText(const std::optional<ManifestEntry>& Entry, const QDateTime& Now, const QTimeZone& Zone);

}  // namespace kestrum::tool
