#pragma once

// When the scheduled backup runs: daily at a time, or on chosen weekdays, and the profile it runs
// (settings.ini's [schedule]). The times are the computer's local clock, as the system scheduler
// reads them; the run log and the manifest record moments in UTC.

#include "tool/core/ScheduledBackup.h"

#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <array>
#include <vector>

namespace kestrum::tool {

class TIniFile;

// The name of the Windows task and the base name of the systemd units.
inline const QString ScheduledTaskName = QStringLiteral("Kestrum scheduled backup");
inline const QString SystemdUnitBaseName = QStringLiteral("kestrum-backup");
// How long the scheduler lets one run go on before it stops it.
inline constexpr int ScheduledRunLimitHours = 12;

// Who the Windows task runs as: the system account, or the current user without a stored password
// (S4U, which reaches no network share).
enum class ScheduleAccount {
    System,
    CurrentUser
};

struct Schedule {
    ScheduleProfile Profile;
    QTime Time = QTime(2, 0);
    // Monday first; none chosen: every day.
    std::array<bool, 7> Days{};
    ScheduleAccount Account = ScheduleAccount::System;
    // When the schedule was last registered (UTC); runs expected before it are not asked for.
    QDateTime Registered;

    bool Daily() const;
    bool RunsOn(const QDate& Date) const;
};

// [schedule]: the profile's keys, and time=HH:MM, days= (mon,tue,wed,thu,fri,sat,sun; empty or
// missing: daily), account= (system or user), registered= (UTC, written when registered).
Schedule ReadSchedule(const TIniFile& Ini);
// The values of the [schedule] keys in the order they are written.
struct IniKeyValue {
    QString Key;
    QString Value;
};
std::vector<IniKeyValue> ScheduleKeyValues(const Schedule& Value);

// The days as settings.ini writes them ("mon,thu"); empty for daily.
QString DaysText(const Schedule& Value);
// The days as the dialog shows them: "ежедневно" or "пн, чт".
QString DaysCaption(const Schedule& Value);

// The first planned run strictly after After, in UTC; invalid when no day is planned (never).
QDateTime NextRun(const Schedule& Value, const QDateTime& After, const QTimeZone& Zone);
// The planned runs in [From, To], oldest first, at most Limit of them (the newest kept).
std::vector<QDateTime> PlannedRuns(const Schedule& Value, const QDateTime& From, const QDateTime& To, const QTimeZone& Zone,
                                   int Limit);

}  // namespace kestrum::tool
