/*
 * Builds the text of a systemd service and timer that run the scheduled backup, and judges whether
 * a program path can stand in them. The functions only return strings; nothing here writes a file
 * or calls systemctl. BuildSystemdUnits does not check the path itself, so UnitCommandProblem has
 * to be asked first.
 */
#include "tool/core/SystemdUnits.h"

#include <array>

namespace kestrum::tool {

namespace {

// Day names as systemd's calendar syntax expects them, not translated. The order must match the
// indexes of Schedule's Days.
const std::array<const char*, 7> UnitDayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

}  // namespace

// Returns a message for the user, or an empty string if the path can be used. An empty path fails
// the first test.
QString UnitCommandProblem(const QString& Executable)
{
    if (!Executable.startsWith(QLatin1Char('/')))
        return QStringLiteral("Путь программы ") + Executable + QStringLiteral(" не абсолютный.");
    for (const QChar c : Executable) {
        // A line break would end the ExecStart= line and let the rest be read as another setting.
        // Spaces pass, as the path is quoted later.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("В пути программы недопустимый символ.");
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('\\'))
            return QStringLiteral("systemd не запускает программу, в пути которой есть кавычки или обратная косая черта: "
                                  "перенесите программу в другую папку.");
    }
    return QString();
}

QString SystemdExecutable(const QString& Executable)
{
    QString path = Executable;
    // systemd expands % specifiers in ExecStart=, so a literal one is doubled: /opt/100%/app
    // becomes "/opt/100%%/app" with its quotes. Quotes and backslashes are not escaped here, which
    // is why UnitCommandProblem refuses them.
    path.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// Monday and Wednesday at 03:30 give "Mon,Wed *-*-* 03:30:00"; a daily schedule leaves out the day
// list.
QString OnCalendarText(const Schedule& Value)
{
    QString days;
    if (!Value.Daily()) {
        QStringList names;
        for (std::size_t day = 0; day < UnitDayNames.size(); ++day) {
            if (Value.Days[day])
                names << QLatin1String(UnitDayNames[day]);
        }
        days = names.join(QLatin1Char(',')) + QLatin1Char(' ');
    }
    return days + QStringLiteral("*-*-* ") + Value.Time.toString(QStringLiteral("HH:mm")) + QStringLiteral(":00");
}

SystemdUnits BuildSystemdUnits(const Schedule& Value, const QString& Executable)
{
    const QString name = SystemdUnitBaseName;
    // A oneshot service counts as starting until its program ends, so TimeoutStartSec limits the
    // whole run.
    SystemdUnits units;
    // SIGTERM (systemctl stop, the time limit) cancels the run cleanly; the program records it.
    units.Service = QStringLiteral("[Unit]\n"
                                   "Description=Kestrum scheduled backup ([schedule] of settings.ini)\n"
                                   "\n"
                                   "[Service]\n"
                                   "Type=oneshot\n"
                                   "ExecStart=")
                    + SystemdExecutable(Executable)
                    + QStringLiteral(" -scheduled_backup\n"
                                     "TimeoutStartSec=")
                    + QString::number(ScheduledRunLimitHours) + QStringLiteral("h\n");
    // The description takes the day list as the part of the calendar text before its first space.
    // Persistent=true makes systemd catch up on a run missed while the machine was off. Only the
    // timer has an [Install] section, so it is the unit to enable.
    units.Timer = QStringLiteral("[Unit]\n"
                                 "Description=Kestrum scheduled backup, ")
                  + (Value.Daily() ? QStringLiteral("daily") : OnCalendarText(Value).section(QLatin1Char(' '), 0, 0))
                  + QStringLiteral(" at ") + Value.Time.toString(QStringLiteral("HH:mm"))
                  + QStringLiteral("\n"
                                   "\n"
                                   "[Timer]\n"
                                   "OnCalendar=")
                  + OnCalendarText(Value)
                  + QStringLiteral("\n"
                                   "Persistent=true\n"
                                   "Unit=")
                  + name
                  + QStringLiteral(".service\n"
                                   "\n"
                                   "[Install]\n"
                                   "WantedBy=timers.target\n");
    return units;
}

}  // namespace kestrum::tool
