/*
 * Keeps a scheduled task as two systemd user units, a .service and a .timer file in the user's
 * unit folder, and drives them through systemctl --user. Registering writes both files, reloads
 * the manager, enables the timer and then takes its state from the query. The query goes from the
 * timer file to systemctl's own answer, so a file on disk alone does not count as registered.
 * Removal runs the other way: disable, delete, reload. Nothing is remembered between calls; the
 * files and systemd hold all the state.
 */
#include "utils/platform/TaskScheduler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace kestrum::platform {

namespace {

// Applies to each wait separately: start, finish and the wait after a kill, so one command can
// block for up to 3 x 30 = 90 s. The timeout message in RunSystemctl spells out 30 s and must
// change with it.
constexpr int SystemctlTimeoutMs = 30000;
constexpr qint64 OutputLimit = 64 * 1024;

// The folder of the user's own units, where systemd's user manager looks first.
QString UnitFolder()
{
    // An unset or relative value fails the absolute path test and falls back to ~/.config. The
    // result ends in a slash because callers append the file name directly: "/cfg/" becomes
    // "/cfg/systemd/user/".
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config) + QStringLiteral("/systemd/user/");
}

QString UserName()
{
    // getpwuid returns storage that a later call may overwrite, so the name is copied out at once.
    // A user without a passwd entry gives an empty string.
    const passwd* user = getpwuid(geteuid());
    return user != nullptr && user->pw_name != nullptr ? QString::fromLocal8Bit(user->pw_name) : QString();
}

// The defaults describe a process that never ran. ExitCode has a meaning only when Ran is true,
// which is why Succeeded tests both.
struct Systemctl {
    bool Ran = false;  // started and ended by itself
    int ExitCode = -1;
    QString Output;  // standard output, trimmed
    QString Error;   // standard error's first line, or why it did not run
};

// systemctl --user with the arguments, started as a process of its own (no shell).
Systemctl RunSystemctl(const QString& Program, const QStringList& Arguments)
{
    Systemctl result;
    QProcess process;
    process.start(Program, QStringList{QStringLiteral("--user")} + Arguments);
    if (!process.waitForStarted(SystemctlTimeoutMs)) {
        result.Error = process.errorString();
        return result;
    }
    if (!process.waitForFinished(SystemctlTimeoutMs)) {
        // The second wait lets the killed child end before the QProcess object is destroyed.
        process.kill();
        process.waitForFinished(SystemctlTimeoutMs);
        result.Error = QStringLiteral("systemctl не ответил за 30 с");
        return result;
    }
    // After a crash the exit code means nothing; Ran then stays false and the call counts as
    // failed whatever the code is.
    result.Ran = process.exitStatus() == QProcess::NormalExit;
    result.ExitCode = process.exitCode();
    result.Output = QString::fromLocal8Bit(process.readAllStandardOutput().left(OutputLimit)).trimmed();
    result.Error = QString::fromLocal8Bit(process.readAllStandardError().left(OutputLimit)).trimmed().section(QLatin1Char('\n'), 0, 0);
    return result;
}

bool Succeeded(const Systemctl& Result)
{
    return Result.Ran && Result.ExitCode == 0;
}

QString Commands(const QString& Name)
{
    return QStringLiteral("\n  systemctl --user daemon-reload\n  systemctl --user enable --now ") + Name + QStringLiteral(".timer");
}

// Used when the unit files are already in place, so the two commands at the end of the text are
// enough to finish the installation by hand.
QString WhatToInstall(const QString& Name, const QString& Reason)
{
    return QStringLiteral("Таймер не включен: ") + Reason
           + QStringLiteral("\nНужен менеджер служб пользователя systemd: пакеты systemd и dbus-user-session, "
                            "вход пользователя в систему (или loginctl enable-linger ")
           + UserName() + QStringLiteral("). Затем выполните от имени этого пользователя:") + Commands(Name);
}

QString ReadSmallFile(const QString& Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(OutputLimit));
}

bool WriteUnit(const QString& Path, const QString& Text, QString& Error)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves an earlier unit untouched. The written count is compared with the UTF-8 size, since a
    // Cyrillic letter takes two bytes.
    QSaveFile file(Path);
    const QByteArray bytes = Text.toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    Error = QStringLiteral("файл ") + Path + QStringLiteral(" не записан: ") + file.errorString();
    return false;
}

}  // namespace

// Registered becomes true only after three checks: the timer file exists, systemctl is found and
// is-enabled succeeds. Held is filled after the first one, so the caller can see the unit's text
// even when the timer is not enabled.
SchedulerState QueryScheduledTask(const QString& Name)
{
    SchedulerState state;
    const QString timer = UnitFolder() + Name + QStringLiteral(".timer");
    if (!QFileInfo(timer).isFile()) {
        state.Message = QStringLiteral("Таймер не установлен (нет файла ") + timer + QStringLiteral(").");
        return state;
    }
    state.Held = timer + QStringLiteral(":\n") + ReadSmallFile(timer);
    const QString systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (systemctl.isEmpty()) {
        state.Message = WhatToInstall(Name, QStringLiteral("systemctl не найден."));
        return state;
    }
    const Systemctl enabled = RunSystemctl(systemctl, {QStringLiteral("is-enabled"), Name + QStringLiteral(".timer")});
    if (!Succeeded(enabled)) {
        // For a disabled timer is-enabled exits with a non-zero code and prints the state to
        // standard output, leaving the error text empty; hence the fallback to Output.
        state.Message = WhatToInstall(Name, QStringLiteral("systemctl --user: ")
                                                + (enabled.Error.isEmpty() ? enabled.Output : enabled.Error));
        return state;
    }
    state.Registered = true;
    // The next start is extra information: if this call fails, its line is left out and the timer
    // still counts as registered.
    const Systemctl next = RunSystemctl(systemctl, {QStringLiteral("show"), Name + QStringLiteral(".timer"),
                                                    QStringLiteral("--property=NextElapseUSecRealtime"), QStringLiteral("--value")});
    state.Held += QStringLiteral("\nsystemctl --user is-enabled: ") + enabled.Output;
    if (Succeeded(next) && !next.Output.isEmpty())
        state.Held += QStringLiteral("\nследующий запуск по systemd: ") + next.Output;
    state.Message = QStringLiteral("Таймер ") + Name + QStringLiteral(".timer включен.");
    const QString user = UserName();
    // systemd-logind marks a lingering user by a file of that name here. Without lingering the
    // user's manager, and its timers with it, ends after the last logout.
    if (!user.isEmpty() && !QFileInfo::exists(QStringLiteral("/var/lib/systemd/linger/") + user))
        state.Message += QStringLiteral(" Он срабатывает, пока пользователь вошел в систему; чтобы и без входа, выполните: loginctl enable-linger ") + user;
    return state;
}

SchedulerState RegisterScheduledTask(const ScheduledTaskDefinition& Definition)
{
    SchedulerState state;
    const QString folder = UnitFolder();
    QString error;
    if (!QDir().mkpath(folder)) {
        state.Message = QStringLiteral("Папка ") + folder + QStringLiteral(" не создана.");
        return state;
    }
    // The first failed write stops the chain, so error names the file that failed.
    if (!WriteUnit(folder + Definition.Name + QStringLiteral(".service"), Definition.ServiceUnit, error)
        || !WriteUnit(folder + Definition.Name + QStringLiteral(".timer"), Definition.TimerUnit, error)) {
        state.Message = QStringLiteral("Таймер не установлен: ") + error;
        return state;
    }
    const QString written = QStringLiteral("Файлы ") + Definition.Name + QStringLiteral(".service и .timer записаны в ") + folder
                            + QStringLiteral(".\n");
    const QString systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (systemctl.isEmpty()) {
        state = QueryScheduledTask(Definition.Name);
        state.Message = written + WhatToInstall(Definition.Name, QStringLiteral("systemctl не найден."));
        return state;
    }
    const Systemctl reload = RunSystemctl(systemctl, {QStringLiteral("daemon-reload")});
    // Enabling waits for a successful reload, as the manager must first read the new files. A
    // failed reload takes the place of the enable result, so one check below covers both steps.
    const Systemctl enable = Succeeded(reload) ? RunSystemctl(systemctl, {QStringLiteral("enable"), QStringLiteral("--now"),
                                                                          Definition.Name + QStringLiteral(".timer")})
                                               : reload;
    // Registered and Held come from the query even when enabling failed; only the message is
    // chosen by the result.
    state = QueryScheduledTask(Definition.Name);
    if (!Succeeded(enable))
        state.Message = written + WhatToInstall(Definition.Name, QStringLiteral("systemctl --user: ") + (enable.Error.isEmpty() ? enable.Output : enable.Error));
    else
        state.Message = written + state.Message;
    return state;
}

SchedulerState RemoveScheduledTask(const QString& Name)
{
    SchedulerState state;
    const QString folder = UnitFolder();
    const QString systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    QString note;
    if (!systemctl.isEmpty()) {
        // Disabling comes before the files are deleted, because systemctl reads the unit file to
        // find the links to remove. A failure does not stop the removal and only adds a note to
        // the message.
        const Systemctl disable = RunSystemctl(systemctl, {QStringLiteral("disable"), QStringLiteral("--now"), Name + QStringLiteral(".timer")});
        if (!Succeeded(disable))
            note = QStringLiteral(" systemctl --user disable: ") + (disable.Error.isEmpty() ? disable.Output : disable.Error);
    }
    QStringList left;
    for (const QString& suffix : {QStringLiteral(".timer"), QStringLiteral(".service")}) {
        const QString path = folder + Name + suffix;
        // A file that is already gone is no failure, so removing a task twice succeeds.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            left << path;
    }
    if (!systemctl.isEmpty())
        RunSystemctl(systemctl, {QStringLiteral("daemon-reload")});
    if (!left.isEmpty()) {
        // A file left behind is reported as still registered.
        state.Registered = true;
        state.Message = QStringLiteral("Не удалены файлы: ") + left.join(QStringLiteral(", ")) + QLatin1Char('.') + note;
        return state;
    }
    state.Message = QStringLiteral("Таймер удален.") + note;
    return state;
}

QString CurrentSchedulerAccount()
{
    return QString();
}

SchedulerKind CurrentSchedulerKind()
{
    return SchedulerKind::SystemdUserTimer;
}

QString SchedulerPlace()
{
    return QStringLiteral("таймер systemd пользователя (") + UnitFolder() + QLatin1Char(')');
}

}  // namespace kestrum::platform
