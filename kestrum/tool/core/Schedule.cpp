/*
 * Reads and writes the schedule settings and works out the moments at which the schedule runs.
 * ReadSchedule and ScheduleKeyValues are the two directions of the same keys. NextRun and
 * PlannedRuns walk over calendar days of the given zone, ask RunsOn about each day and turn the
 * day into a UTC moment through PlannedOn. No clock is read here: the caller passes the moments
 * and the zone.
 */
#include "tool/core/Schedule.h"

#include "tool/core/IniFile.h"
#include "tool/core/Retention.h"

#include <algorithm>

namespace kestrum::tool {

namespace {

const QString ScheduleSection = QStringLiteral("schedule");
// Both tables share their index with Schedule::Days, 0 being Monday, so their order must not
// change.
const std::array<QString, 7> DayKeys = {QStringLiteral("mon"), QStringLiteral("tue"), QStringLiteral("wed"), QStringLiteral("thu"),
                                        QStringLiteral("fri"), QStringLiteral("sat"), QStringLiteral("sun")};
const std::array<QString, 7> DayCaptions = {QStringLiteral("пн"), QStringLiteral("вт"), QStringLiteral("ср"), QStringLiteral("чт"),
                                            QStringLiteral("пт"), QStringLiteral("сб"), QStringLiteral("вс")};
// Far enough for any weekday set and a shifted clock; a schedule without days never runs.
constexpr int DaysAhead = 15;
// The planned runs are asked for over weeks, never years.
constexpr qint64 MaxDaysBack = 400;

// The run of a day in UTC; a time the clock skips (the spring change) is moved past the gap, as the
// schedulers do.
QDateTime PlannedOn(const QDate& Date, const QTime& Time, const QTimeZone& Zone)
{
    // The wall-clock time is resolved in the zone for each date, so the UTC moment shifts with
    // summer time while the local time stays the same.
    const QDateTime run(Date, Time, Zone);
    return (run.isValid() ? run : QDateTime(Date, Time.addSecs(3600), Zone)).toUTC();
}

}  // namespace

bool Schedule::Daily() const
{
    // All seven days set also means every day, yet this is false then, and DaysText writes out the
    // seven names.
    return std::none_of(Days.begin(), Days.end(), [](bool Day) { return Day; });
}

bool Schedule::RunsOn(const QDate& Date) const
{
    // dayOfWeek counts from 1 for Monday to 7 for Sunday. Date must be valid, because an invalid
    // one gives 0 and no index.
    return Daily() || Days[static_cast<std::size_t>(Date.dayOfWeek() - 1)];
}

Schedule ReadSchedule(const TIniFile& Ini)
{
    Schedule value;
    value.Profile = ReadScheduleProfile(Ini);
    // A single-digit hour such as 2:30 is accepted. A missing or unreadable time leaves the
    // default of 02:00.
    const QTime time = QTime::fromString(Ini.ReadString(ScheduleSection, QStringLiteral("time"), QString()).trimmed(),
                                         QStringLiteral("H:mm"));
    if (time.isValid())
        value.Time = time;
    const QStringList days = Ini.ReadString(ScheduleSection, QStringLiteral("days"), QString()).split(QLatin1Char(','));
    for (const QString& day : days) {
        // Unknown names are passed over, and so is the one empty piece that splitting an empty
        // text gives; "Mon, THU" sets the days 0 and 3. If no name is known, the schedule is
        // daily.
        const auto found = std::find(DayKeys.begin(), DayKeys.end(), day.trimmed().toLower());
        if (found != DayKeys.end())
            value.Days[static_cast<std::size_t>(found - DayKeys.begin())] = true;
    }
    if (Ini.ReadString(ScheduleSection, QStringLiteral("account"), QString()).trimmed().compare(QLatin1String("user"), Qt::CaseInsensitive) == 0)
        value.Account = ScheduleAccount::CurrentUser;
    // An empty or unreadable moment leaves Registered invalid, and MissedRuns then reports
    // nothing.
    value.Registered = QDateTime::fromString(Ini.ReadString(ScheduleSection, QStringLiteral("registered"), QString()).trimmed(),
                                             Qt::ISODate)
                           .toUTC();
    return value;
}

std::vector<IniKeyValue> ScheduleKeyValues(const Schedule& Value)
{
    // The number to keep is written after KeptBackups has raised it, so a setting of 1 is stored
    // as 2. The moment is turned to UTC before the literal Z is added, which would otherwise be
    // untrue.
    std::vector<IniKeyValue> values = {
        {QStringLiteral("db_name"), Value.Profile.DBName},
        {QStringLiteral("folder"), Value.Profile.Folder},
        {QStringLiteral("add_file"), Value.Profile.AddFiles ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("keep"), QString::number(KeptBackups(Value.Profile.Keep))},
        {QStringLiteral("time"), Value.Time.toString(QStringLiteral("HH:mm"))},
        {QStringLiteral("days"), DaysText(Value)},
        {QStringLiteral("account"), Value.Account == ScheduleAccount::CurrentUser ? QStringLiteral("user") : QStringLiteral("system")},
        {QStringLiteral("registered"),
         Value.Registered.isValid() ? Value.Registered.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")) : QString()}};
    return values;
}

QString DaysText(const Schedule& Value)
{
    if (Value.Daily())
        return QString();
    QStringList days;
    for (std::size_t day = 0; day < DayKeys.size(); ++day) {
        if (Value.Days[day])
            days << DayKeys[day];
    }
    return days.join(QLatin1Char(','));
}

QString DaysCaption(const Schedule& Value)
{
    if (Value.Daily())
        return QStringLiteral("ежедневно");
    QStringList days;
    for (std::size_t day = 0; day < DayCaptions.size(); ++day) {
        if (Value.Days[day])
            days << DayCaptions[day];
    }
    return days.join(QStringLiteral(", "));
}

QDateTime NextRun(const Schedule& Value, const QDateTime& After, const QTimeZone& Zone)
{
    // The search starts on the local date of After, since that day's run may still lie ahead. For
    // Mondays at 02:00 and After exactly Monday 02:00, day 0 fails the strict comparison and day 7
    // gives the result.
    const QDate first = After.toTimeZone(Zone).date();
    for (int day = 0; day < DaysAhead; ++day) {
        const QDate date = first.addDays(day);
        if (!Value.RunsOn(date))
            continue;
        const QDateTime run = PlannedOn(date, Value.Time, Zone);
        if (run > After)
            return run.toUTC();
    }
    return QDateTime();
}

std::vector<QDateTime> PlannedRuns(const Schedule& Value, const QDateTime& From, const QDateTime& To, const QTimeZone& Zone,
                                   int Limit)
{
    std::vector<QDateTime> runs;
    if (!From.isValid() || !To.isValid() || To < From || Limit <= 0)
        return runs;
    const QDate last = To.toTimeZone(Zone).date();
    // However old From is, the loop covers no more than 400 days before the last one.
    QDate date = std::max(From.toTimeZone(Zone).date(), last.addDays(-MaxDaysBack));
    for (; date <= last; date = date.addDays(1)) {
        if (!Value.RunsOn(date))
            continue;
        const QDateTime run = PlannedOn(date, Value.Time, Zone);
        // The first and last days are only partly inside the range: with From at 03:00, that day's
        // 02:00 run is left out.
        if (run >= From && run <= To)
            runs.push_back(run);
    }
    // The runs are in ascending order, so the surplus is cut from the front: of 70 runs with a
    // limit of 64, the oldest 6 go.
    if (runs.size() > static_cast<std::size_t>(Limit))
        runs.erase(runs.begin(), runs.end() - Limit);
    return runs;
}

}  // namespace kestrum::tool
