/*
 * Compares the planned runs with the run log and turns the result into the rows and texts of the
 * dialog. ReadScheduleOverview is the entry that touches the disk: it reads the manifest for the
 * last backup and the log for the history. ScheduleHistory merges the logged runs with those
 * MissedRuns finds. Moments stay in UTC until MomentText converts them for display, and Now is
 * passed in, so one reading uses one moment throughout.
 */
#include "tool/core/ScheduleOverview.h"

#include "tool/core/BackupHistory.h"
#include "utils/MyException.h"
#include "utils/MyUtils.h"

#include <QFileInfo>

#include <algorithm>

namespace kestrum::tool {

namespace {

constexpr qint64 RunTolerance = 60;
// The schedule has at most one run a day, so the days MissedRuns looks back over stay well below
// this limit.
constexpr int PlannedRunLimit = 64;

}  // namespace

std::vector<QDateTime> MissedRuns(const Schedule& Value, const std::vector<RunLogEntry>& Runs, const QDateTime& Now,
                                  const QTimeZone& Zone)
{
    std::vector<QDateTime> missed;
    // A schedule never registered from the dialog asks for no run.
    if (!Value.Registered.isValid())
        return missed;
    // Runs planned before the registration are not expected in the log.
    const QDateTime from = std::max(Value.Registered, Now.addDays(-MissedRunDays));
    for (const QDateTime& planned : PlannedRuns(Value, from, Now, Zone, PlannedRunLimit)) {
        const QDateTime next = NextRun(Value, planned, Zone);
        const QDateTime begin = planned.addSecs(-RunTolerance);
        // The window is half open, so a start belongs to one planned run only. For a daily 02:00
        // it goes from 01:59 to 01:59 the next day: a start at 09:00 counts for today, one at
        // 01:59:30 tomorrow for tomorrow.
        const QDateTime end = next.isValid() ? next.addSecs(-RunTolerance) : Now;
        const bool ran = std::any_of(Runs.begin(), Runs.end(), [&](const RunLogEntry& Run) {
            return Run.Started >= begin && Run.Started < end;
        });
        // A run still going writes its line when it ends.
        const bool judged = (next.isValid() && Now >= next) || Now >= planned.addSecs(qint64{ScheduledRunLimitHours} * 3600);
        // With a limit of 12 hours, a 02:00 run without an entry is left open at 13:00 and
        // reported as missed from 14:00 on.
        if (!ran && judged)
            missed.push_back(planned);
    }
    return missed;
}

std::vector<ScheduleHistoryRow> ScheduleHistory(const Schedule& Value, const RunLog& Log, const QDateTime& Now, const QTimeZone& Zone)
{
    std::vector<ScheduleHistoryRow> rows;
    for (const RunLogEntry& run : Log.Entries)
        rows.push_back({false, run.Started, run.ExitCode, run.Summary});
    // The exit code 0 is only a filler here and ExitCodeText would show it as success, so Missed
    // has to be looked at first.
    for (const QDateTime& planned : MissedRuns(Value, Log.Entries, Now, Zone))
        rows.push_back({true, planned, 0, QStringLiteral("Запуска по расписанию нет в журнале: компьютер был выключен, задание не сработало или было удалено.")});
    std::stable_sort(rows.begin(), rows.end(), [](const ScheduleHistoryRow& A, const ScheduleHistoryRow& B) { return A.Moment > B.Moment; });
    // Cut only after sorting, so that the oldest rows are the ones dropped.
    if (rows.size() > static_cast<std::size_t>(HistoryRows))
        rows.resize(HistoryRows);
    return rows;
}

std::optional<ManifestEntry> LastVerifiedBackup(const BackupManifest& Manifest, const QString& Database)
{
    std::optional<ManifestEntry> newest;
    for (const ManifestEntry& entry : Manifest.Entries) {
        // The type is not looked at, unlike in PlanRetention, so a verified backup of another type
        // counts too.
        if (!entry.Verified || (!Database.isEmpty() && entry.Database.compare(Database, Qt::CaseInsensitive) != 0))
            continue;
        // The sequence decides, not the moment, so a clock set back does not make an older backup
        // the newest.
        if (!newest || entry.Sequence > newest->Sequence)
            newest = entry;
    }
    return newest;
}

ScheduleOverview ReadScheduleOverview(const Schedule& Value, const QDateTime& Now, const QTimeZone& Zone)
{
    ScheduleOverview overview;
    overview.NextRun = NextRun(Value, Now, Zone);
    const QString folder = ExpandPathMacros(Value.Profile.Folder.trimmed());
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        overview.LastBackup = folder.isEmpty() ? QStringLiteral("папка копий не указана") : QStringLiteral("папки копий еще нет");
        overview.History = ScheduleHistory(Value, RunLog(), Now, Zone);
    } else {
        // A manifest that cannot be read costs only the line about the last backup; the log is
        // read outside the try, and the history is still filled.
        try {
            overview.LastBackup = LastBackupText(LastVerifiedBackup(ReadManifest(folder), Value.Profile.DBName), Now, Zone);
        } catch (const std::exception& error) {
            overview.LastBackup = ExceptionMessage(error);
        }
        const RunLog log = ReadRunLog(folder);
        overview.History = ScheduleHistory(Value, log, Now, Zone);
        if (!log.Error.isEmpty())
            overview.LogNote = QStringLiteral("Журнал запусков не прочитан: ") + log.Error;
        else if (log.BadLines > 0)
            overview.LogNote = QStringLiteral("Непонятных строк в журнале запусков: ") + QString::number(log.BadLines) + QStringLiteral(" (не показаны).");
    }
    // Counted after the history was cut to its row limit, so the number agrees with the rows
    // shown.
    overview.Missed = static_cast<int>(std::count_if(overview.History.begin(), overview.History.end(),
                                                     [](const ScheduleHistoryRow& Row) { return Row.Missed; }));
    return overview;
}

QString MomentText(const QDateTime& Moment, const QTimeZone& Zone)
{
    return Moment.isValid() ? Moment.toTimeZone(Zone).toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QString();
}

QString AgeText(qint64 Seconds)
{
    // Parts are cut off, not rounded, and only the two largest units are shown: 7500 seconds are
    // 125 minutes, so 2 hours 5 minutes; 273600 seconds are 76 hours, so 3 days 4 hours.
    const qint64 minutes = std::max<qint64>(Seconds, 0) / 60;
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    if (days > 0)
        return QString::number(days) + QStringLiteral(" дн ") + QString::number(hours % 24) + QStringLiteral(" ч");
    if (hours > 0)
        return QString::number(hours) + QStringLiteral(" ч ") + QString::number(minutes % 60) + QStringLiteral(" мин");
    return QString::number(minutes) + QStringLiteral(" мин");
}

QString ExitCodeText(int ExitCode)
{
    switch (ExitCode) {
    case 0:
        return QStringLiteral("готово");
    case 1:
        return QStringLiteral("ошибка");
    case 2:
        return QStringLiteral("остановлено");
    case 3:
        return QStringLiteral("готово, файлы программы не все");
    case 4:
        return QStringLiteral("готово, с замечаниями");
    // ParseLine lets codes up to 255 through, so others than those above can arrive here.
    default:
        return QStringLiteral("код ") + QString::number(ExitCode);
    }
}

QString LastBackupText(const std::optional<ManifestEntry>& Entry, const QDateTime& Now, const QTimeZone& Zone)
{
    if (!Entry)
        return QStringLiteral("проверенных копий в манифесте нет");
    // A clock set back gives no negative age.
    return AgeText(Entry->Moment.secsTo(Now)) + QStringLiteral(" назад (") + MomentText(Entry->Moment, Zone) + QStringLiteral("), ")
           + BackupSizeText(Entry->Size) + QStringLiteral(", ") + Entry->File;
}

}  // namespace kestrum::tool
