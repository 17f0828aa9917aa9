/*
 * Passes the scheduler operations on to taskcom and turns each TaskCall into a SchedulerState with
 * a message for the user. Names, XML and account cross over as wide strings. Each operation checks
 * Succeeded first, and only then are Found and Xml used.
 */
#include "utils/platform/TaskScheduler.h"

#include "utils/platform/TaskSchedulerCom.h"

namespace kestrum::platform {

namespace {

// Meant for a failed call, as Step is empty on success. A refused connection reads "Connect:
// 0x80070005: Access is denied.".
QString FailureText(const taskcom::TaskCall& Call)
{
    return QString::fromStdWString(Call.Step) + QStringLiteral(": ") + QString::fromStdWString(taskcom::ResultText(Call.Result));
}

}  // namespace

SchedulerState RegisterScheduledTask(const ScheduledTaskDefinition& Definition)
{
    SchedulerState state;
    const taskcom::TaskCall call = taskcom::RegisterTask(Definition.Name.toStdWString(), Definition.TaskXml.toStdWString(),
                                                         Definition.Account.toStdWString());
    if (!call.Succeeded()) {
        state.Message = QStringLiteral("Задание не зарегистрировано в планировщике Windows: ") + FailureText(call)
                        + QStringLiteral("\nРегистрация задания от имени системы или без пароля пользователя требует прав администратора: "
                                         "запустите программу от имени администратора.");
        return state;
    }
    state.Registered = true;
    // This is the XML read back from the scheduler after registration, not the text that was
    // passed in.
    state.Held = QString::fromStdWString(call.Xml);
    state.Message = QStringLiteral("Задание \"") + Definition.Name + QStringLiteral("\" зарегистрировано в планировщике Windows.");
    return state;
}

SchedulerState QueryScheduledTask(const QString& Name)
{
    SchedulerState state;
    const taskcom::TaskCall call = taskcom::ReadTask(Name.toStdWString());
    if (!call.Succeeded()) {
        state.Message = QStringLiteral("Планировщик Windows не прочитан: ") + FailureText(call);
        return state;
    }
    // A missing task is a successful call, so Registered rests on Found and not on Succeeded.
    state.Registered = call.Found;
    state.Held = QString::fromStdWString(call.Xml);
    state.Message = call.Found ? QStringLiteral("Задание \"") + Name + QStringLiteral("\" есть в планировщике Windows.")
                               : QStringLiteral("Задания в планировщике Windows нет.");
    return state;
}

SchedulerState RemoveScheduledTask(const QString& Name)
{
    SchedulerState state;
    const taskcom::TaskCall call = taskcom::DeleteTask(Name.toStdWString());
    if (!call.Succeeded()) {
        // After a failed deletion the task is reported as still registered. A task that was
        // missing already takes the success path below.
        state.Registered = true;
        state.Message = QStringLiteral("Задание не удалено из планировщика Windows: ") + FailureText(call);
        return state;
    }
    state.Message = QStringLiteral("Задание удалено из планировщика Windows.");
    return state;
}

// Empty here means the account could not be had, while an empty Account in a definition registers
// the task for the system account.
QString CurrentSchedulerAccount()
{
    return QString::fromStdWString(taskcom::CurrentAccount());
}

SchedulerKind CurrentSchedulerKind()
{
    return SchedulerKind::WindowsTaskScheduler;
}

QString SchedulerPlace()
{
    return QStringLiteral("планировщик заданий Windows");
}

}  // namespace kestrum::platform
