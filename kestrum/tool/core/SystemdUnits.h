#pragma once

// The systemd user units that run the scheduled backup on Linux: a one-shot service that starts the
// program with -scheduled_backup, and a timer at the schedule's time that catches up a run missed
// while the computer was off (Persistent=true). Built as text only.

#include "tool/core/Schedule.h"

namespace kestrum::tool {

struct SystemdUnits {
    QString Service;  // kestrum-backup.service
    QString Timer;    // kestrum-backup.timer
};

// Why the program's path cannot go into a unit, or empty: it must be absolute, without control
// characters, and without the quotes and backslash that systemd refuses in a program's name.
QString UnitCommandProblem(const QString& Executable);

// The program's path as the first word of ExecStart=: in double quotes (blanks), "%" doubled (a
// specifier otherwise). "$" stays: systemd expands no variable in the program's name.
QString SystemdExecutable(const QString& Executable);

// "*-*-* 02:00:00" or "Mon,Thu *-*-* 02:00:00".
QString OnCalendarText(const Schedule& Value);

SystemdUnits BuildSystemdUnits(const Schedule& Value, const QString& Executable);

}  // namespace kestrum::tool
