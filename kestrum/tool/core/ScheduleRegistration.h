#pragma once

// What the schedule dialog hands to the system scheduler: the schedule checked, and the task's XML
// or the systemd units built for the scheduler this platform has.

#include "tool/core/Schedule.h"
#include "utils/platform/TaskScheduler.h"

namespace kestrum::tool {

// Why the schedule cannot be registered as it is, or empty: no folder, a folder that is no full path
// of this computer, a program path the scheduler would misread.
QString ScheduleProblem(const Schedule& Value, const QString& Executable, platform::SchedulerKind Kind);

// The task's name (Windows) or the units' base name (Linux).
QString ScheduledTaskNameFor(platform::SchedulerKind Kind);

// The definition for the scheduler of Kind. Account: the current user's, for a task run as that user.
platform::ScheduledTaskDefinition ScheduledTaskFor(const Schedule& Value, const QString& Executable, const QString& Account,
                                                   platform::SchedulerKind Kind);

}  // namespace kestrum::tool
