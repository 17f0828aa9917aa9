// Registering the schedule as systemd user units: the units are written into the user's unit folder
// (a temporary XDG_CONFIG_HOME here) and enabled with the real systemctl --user when it can be; where
// it cannot (no user manager, as in a container), the call says so and what to install and run.

#include "tests/tool/support/TestFiles.h"
#include "tool/core/ScheduleRegistration.h"
#include "tool/core/SystemdUnits.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrum::tool {
namespace {

// Whether systemctl --user reaches a user manager here.
bool UserManagerRuns()
{
    const QString systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (systemctl.isEmpty())
        return false;
    QProcess process;
    process.start(systemctl, {QStringLiteral("--user"), QStringLiteral("show-environment")});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

TEST(TaskSchedulerLinux, TheUnitsAreWrittenAndWithoutAUserManagerTheCallSaysWhatToInstall)
{
    if (UserManagerRuns())
        GTEST_SKIP() << "systemctl --user reaches a user manager here, which would not read a temporary unit folder";
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    Schedule value;
    value.Profile.Folder = QStringLiteral("/srv/backups");
    const QString executable = QStringLiteral("/opt/kestrum/kestrum");
    const platform::SchedulerKind kind = platform::SchedulerKind::SystemdUserTimer;
    ASSERT_TRUE(ScheduleProblem(value, executable, kind).isEmpty());

    const platform::SchedulerState registered = platform::RegisterScheduledTask(ScheduledTaskFor(value, executable, QString(), kind));
    const QString folder = dir.path() + QStringLiteral("/systemd/user/");
    const SystemdUnits units = BuildSystemdUnits(value, executable);
    EXPECT_EQ(testing::ReadAll(folder + QStringLiteral("kestrum-backup.service")), units.Service.toUtf8());
    EXPECT_EQ(testing::ReadAll(folder + QStringLiteral("kestrum-backup.timer")), units.Timer.toUtf8());
    EXPECT_FALSE(registered.Registered);
    const std::string message = registered.Message.toStdString();
    EXPECT_TRUE(registered.Message.contains(QStringLiteral("записаны в ") + folder)) << message;
    EXPECT_TRUE(registered.Message.contains(QStringLiteral("пакеты systemd и dbus-user-session"))) << message;
    EXPECT_TRUE(registered.Message.contains(QStringLiteral("systemctl --user enable --now kestrum-backup.timer"))) << message;
    // What is held is read back from the folder, not from what was meant to be written.
    EXPECT_TRUE(registered.Held.contains(QStringLiteral("OnCalendar=*-*-* 02:00:00"))) << registered.Held.toStdString();

    const platform::SchedulerState queried = platform::QueryScheduledTask(QStringLiteral("kestrum-backup"));
    EXPECT_FALSE(queried.Registered);
    EXPECT_EQ(queried.Held, registered.Held);

    const platform::SchedulerState removed = platform::RemoveScheduledTask(QStringLiteral("kestrum-backup"));
    EXPECT_FALSE(removed.Registered) << removed.Message.toStdString();
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(platform::QueryScheduledTask(QStringLiteral("kestrum-backup")).Held.isEmpty());
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

}  // namespace
}  // namespace kestrum::tool
