#pragma once

// The system scheduler that starts the scheduled backup: the Task Scheduler on Windows
// (TaskSchedulerWindows.cpp, through COM), systemd's user timers on Linux (TaskSchedulerLinux.cpp,
// through systemctl --user). The caller builds the definitions; this layer hands them over, reads
// back what the scheduler holds and removes them.

#include <QString>

namespace kestrum::platform {

// Which scheduler this platform has, so that the caller builds what it takes.
enum class SchedulerKind {
    WindowsTaskScheduler,
    SystemdUserTimer
};
SchedulerKind CurrentSchedulerKind();

struct ScheduledTaskDefinition {
    QString Name;  // the task's name (Windows) or the units' base name (Linux)
    // Windows: the task's XML, and the account to run as (empty: the system account; else S4U).
    QString TaskXml;
    QString Account;
    // Linux: the service and timer units.
    QString ServiceUnit;
    QString TimerUnit;
};

struct SchedulerState {
    bool Registered = false;  // the scheduler holds the task and will start it
    // What happened or what is missing, for the dialog as plain text (what to install, what to run).
    QString Message;
    // What the scheduler holds, read back from it (the task's XML, the timer and its next run).
    QString Held;
};

SchedulerState RegisterScheduledTask(const ScheduledTaskDefinition& Definition);
SchedulerState QueryScheduledTask(const QString& Name);
SchedulerState RemoveScheduledTask(const QString& Name);

// The account a task of the current user runs as ("DOMAIN\user"); empty where the scheduler has no
// choice of account (Linux: a user timer is the user's).
QString CurrentSchedulerAccount();

// Where the scheduler keeps the task, for the dialog: "Планировщик заданий Windows" or the units' folder.
QString SchedulerPlace();

}  // namespace kestrum::platform
