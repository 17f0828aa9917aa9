/*
 * Turns a schedule, a program path and an account name into the text of a scheduler task by
 * joining fixed XML pieces with a few computed ones. The trigger, the principal and the working
 * folder are worked out first, then set into one long expression. Checking the path is a separate
 * step that returns a message to show the user. The builder does not run that check and writes the
 * path it is given, so a caller has to ask for the problem first. Nothing is kept between calls
 * except constant tables and compiled patterns.
 */
#include "tool/core/TaskXml.h"

#include <QRegularExpression>

#include <array>

namespace kestrum::tool {

namespace {

// These are XML element names, so they stay in English whatever the interface language. Their
// order is tied to the schedule's Days: index 0 is written as Monday, index 6 as Sunday.
const std::array<const char*, 7> TaskDayNames = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

QString Escaped(const QString& Text)
{
    QString text = Text.toHtmlEscaped();
    // Must follow toHtmlEscaped, which handles the ampersand, angle brackets and double quote but
    // leaves the apostrophe. The other way round, the ampersand of &apos; would itself be escaped.
    text.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    return text;
}

QString FolderOf(const QString& Executable)
{
    // lastIndexOf gives -1 for a delimiter that is absent, so the larger index is the last one of
    // either kind. "C:\Tools\a.exe" has it at 8 and yields "C:\Tools"; "C:\a.exe" has it at 2 and
    // yields "C:\", since a bare "C:" means the drive's current folder.
    const qsizetype slash = std::max(Executable.lastIndexOf(QLatin1Char('\\')), Executable.lastIndexOf(QLatin1Char('/')));
    // A drive's root keeps its delimiter.
    if (slash == 2 && Executable[1] == QLatin1Char(':'))
        return Executable.left(3);
    return slash > 0 ? Executable.left(slash) : QString();
}

}  // namespace

QString TaskCommandProblem(const QString& Executable)
{
    // Accepts a drive letter, colon and backslash, or two backslashes, a server name and another
    // backslash. "C:a.exe" and "C:/a.exe" are both refused.
    static const QRegularExpression fullPath(QStringLiteral("^([A-Za-z]:\\\\|\\\\\\\\[^\\\\]+\\\\)"));
    if (!fullPath.match(Executable).hasMatch())
        return QStringLiteral("Путь программы ") + Executable + QStringLiteral(" не полный путь Windows.");
    for (const QChar c : Executable) {
        // A double quote would end the quoted command early, and XML 1.0 forbids most characters
        // below 0x20.
        if (c.unicode() < 0x20 || c == QLatin1Char('"'))
            return QStringLiteral("В пути программы недопустимый символ.");
    }
    // Needs at least one character between two percent signs: "C:\100%\a.exe" passes, while
    // "C:\50% to 60%\a.exe" is refused because " to 60" could be a name.
    static const QRegularExpression variable(QStringLiteral("%[^%]+%"));
    if (variable.match(Executable).hasMatch())
        return QStringLiteral("Путь программы содержит %…%, который планировщик Windows принял бы за переменную окружения: "
                              "перенесите программу в другую папку.");
    return QString();
}

QString BuildTaskXml(const Schedule& Value, const QString& Executable, const QString& Account)
{
    // Goes into both the description and the start boundary, where ":00" is appended: 02:00
    // becomes 2000-01-03T02:00:00. The time must be valid, as an invalid QTime formats to an empty
    // string.
    const QString time = Value.Time.toString(QStringLiteral("HH:mm"));
    QString trigger;
    if (Value.Daily()) {
        trigger = QStringLiteral("      <ScheduleByDay>\n        <DaysInterval>1</DaysInterval>\n      </ScheduleByDay>\n");
    } else {
        trigger = QStringLiteral("      <ScheduleByWeek>\n        <DaysOfWeek>\n");
        for (std::size_t day = 0; day < TaskDayNames.size(); ++day) {
            if (Value.Days[day])
                trigger += QStringLiteral("          <") + QLatin1String(TaskDayNames[day]) + QStringLiteral(" />\n");
        }
        trigger += QStringLiteral("        </DaysOfWeek>\n        <WeeksInterval>1</WeeksInterval>\n      </ScheduleByWeek>\n");
    }
    // The system account needs no logon type; the current user runs through S4U, which keeps no
    // password and reaches no network share.
    const QString principal = Value.Account == ScheduleAccount::CurrentUser
                                  ? QStringLiteral("      <UserId>") + Escaped(Account)
                                        + QStringLiteral("</UserId>\n      <LogonType>S4U</LogonType>\n      <RunLevel>HighestAvailable</RunLevel>\n")
                                  : QStringLiteral("      <UserId>S-1-5-18</UserId>\n      <RunLevel>HighestAvailable</RunLevel>\n");
    const QString folder = FolderOf(Executable);
    // The principal's id and the Context of Actions must stay equal, because that is how the
    // action finds its account. Text from outside passes through Escaped before it is inserted.
    // The run limit is an ISO 8601 duration, so 4 hours would read PT4H.
    return QStringLiteral("<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
                          "  <RegistrationInfo>\n"
                          "    <Author>Kestrum</Author>\n"
                          "    <Description>Плановая резервная копия базы по разделу [schedule] файла settings.ini (")
           + Escaped(DaysCaption(Value)) + QStringLiteral(" в ") + time
           + QStringLiteral(").</Description>\n"
                            "  </RegistrationInfo>\n"
                            "  <Triggers>\n"
                            "    <CalendarTrigger>\n"
                            "      <StartBoundary>2000-01-03T")
           + time
           + QStringLiteral(":00</StartBoundary>\n"
                            "      <Enabled>true</Enabled>\n")
           + trigger
           + QStringLiteral("    </CalendarTrigger>\n"
                            "  </Triggers>\n"
                            "  <Principals>\n"
                            "    <Principal id=\"Author\">\n")
           + principal
           + QStringLiteral("    </Principal>\n"
                            "  </Principals>\n"
                            "  <Settings>\n"
                            "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
                            "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
                            "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
                            "    <AllowHardTerminate>true</AllowHardTerminate>\n"
                            "    <StartWhenAvailable>true</StartWhenAvailable>\n"
                            "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n"
                            "    <IdleSettings>\n"
                            "      <StopOnIdleEnd>false</StopOnIdleEnd>\n"
                            "      <RestartOnIdle>false</RestartOnIdle>\n"
                            "    </IdleSettings>\n"
                            "    <AllowStartOnDemand>true</AllowStartOnDemand>\n"
                            "    <Enabled>true</Enabled>\n"
                            "    <Hidden>false</Hidden>\n"
                            "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\n"
                            "    <WakeToRun>false</WakeToRun>\n"
                            "    <ExecutionTimeLimit>PT")
           + QString::number(ScheduledRunLimitHours)
           + QStringLiteral("H</ExecutionTimeLimit>\n"
                            "    <Priority>7</Priority>\n"
                            "  </Settings>\n"
                            "  <Actions Context=\"Author\">\n"
                            "    <Exec>\n"
                            "      <Command>\"")
           + Escaped(Executable)
           + QStringLiteral("\"</Command>\n"
                            "      <Arguments>-scheduled_backup</Arguments>\n"
                            "      <WorkingDirectory>")
           + Escaped(folder)
           + QStringLiteral("</WorkingDirectory>\n"
                            "    </Exec>\n"
                            "  </Actions>\n"
                            "</Task>\n");
}

}  // namespace kestrum::tool
