/*
 * Checks a schedule before registration and builds the definition for the scheduler of the given
 * kind. ScheduledTaskFor does not call ScheduleProblem, so the caller has to do that first. Each
 * kind other than the Windows one is treated as systemd.
 */
#include "tool/core/ScheduleRegistration.h"

#include "sqlserver/ServerPath.h"
#include "tool/core/SystemdUnits.h"
#include "tool/core/TaskXml.h"
#include "utils/MyUtils.h"

namespace kestrum::tool {

// Returns the first problem found, so the order of the tests is the order in which the user is
// told.
QString ScheduleProblem(const Schedule& Value, const QString& Executable, platform::SchedulerKind Kind)
{
    // Macros are expanded first, because the test for a local path needs the real path.
    const QString folder = ExpandPathMacros(Value.Profile.Folder.trimmed());
    if (folder.isEmpty())
        return QStringLiteral("Укажите папку для плановых копий.");
    // The run renames, hashes and deletes the files itself: the folder is this computer's.
    if (!IsLocalPath(folder))
        return QStringLiteral("Папка плановых копий должна быть полным путем этого компьютера (сервер на нем же).");
    if (!Value.Time.isValid())
        return QStringLiteral("Укажите время запуска.");
    return Kind == platform::SchedulerKind::WindowsTaskScheduler ? TaskCommandProblem(Executable) : UnitCommandProblem(Executable);
}

QString ScheduledTaskNameFor(platform::SchedulerKind Kind)
{
    return Kind == platform::SchedulerKind::WindowsTaskScheduler ? ScheduledTaskName : SystemdUnitBaseName;
}

platform::ScheduledTaskDefinition ScheduledTaskFor(const Schedule& Value, const QString& Executable, const QString& Account,
                                                   platform::SchedulerKind Kind)
{
    platform::ScheduledTaskDefinition definition;
    if (Kind == platform::SchedulerKind::WindowsTaskScheduler) {
        // For the system account the passed name is dropped, and the XML and the definition get
        // the same empty value.
        const QString account = Value.Account == ScheduleAccount::CurrentUser ? Account : QString();
        definition.Name = ScheduledTaskNameFor(Kind);
        definition.TaskXml = BuildTaskXml(Value, Executable, account);
        definition.Account = account;
    } else {
        // Neither account setting is used in this branch, and the XML stays empty.
        const SystemdUnits units = BuildSystemdUnits(Value, Executable);
        definition.Name = ScheduledTaskNameFor(Kind);
        definition.ServiceUnit = units.Service;
        definition.TimerUnit = units.Timer;
    }
    return definition;
}

}  // namespace kestrum::tool
