// The schedule's core: its [schedule] keys written into settings.ini as they stand, the next run,
// the run log read from its end, and the planned runs it has no entry for.

#include "tests/tool/support/TestFiles.h"
#include "tool/core/IniFile.h"
#include "tool/core/ScheduleOverview.h"
#include "tool/core/ScheduleSettings.h"
#include "utils/MyException.h"

#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrum::tool {
namespace {

// The texts end in "Z", so they are read as UTC and the result does not depend on the time zone of
// the machine.
QDateTime Utc(const char* Text)
{
    QDateTime moment = QDateTime::fromString(QString::fromLatin1(Text), Qt::ISODate);
    return moment.toUTC();
}

// Gives the bytes of a settings file in the Windows Cyrillic code page, so that the tests can
// compare files byte by byte.
QByteArray Cp1251(const QString& Text)
{
    QStringEncoder encoder("windows-1251");
    return encoder.encode(Text);
}

// Days are numbered from 1 for Monday to 7 for Sunday and stored from index 0: {1, 4} sets
// elements 0 and 3, written as "mon,thu". A number outside 1 to 7 would write past the array. An
// empty list leaves no day set, which means a daily run.
Schedule Weekly(std::initializer_list<int> Days, QTime Time)
{
    Schedule value;
    value.Time = Time;
    for (const int day : Days)
        value.Days[static_cast<std::size_t>(day - 1)] = true;
    return value;
}

TEST(ScheduleSettings, KeysAreReplacedWhereTheyStandAndTheFileKeepsItsEncodingAndLineEnds)
{
    // The section name and one key are in unusual case, a comment stands between them, and a blank
    // line closes the section. Two of the keys exist and the other six have to be added.
    const QString before = QStringLiteral(
        "; Настройки программы\r\n"
        "[other]\r\n"
        "export_code_page=windows-1251\r\n"
        "\r\n"
        "[Schedule]\r\n"
        "; база для копии\r\n"
        "DB_Name=old\r\n"
        "folder=D:\\Старые копии\r\n"
        "\r\n"
        "[backup]\r\n"
        "verify=1\r\n");
    Schedule value = Weekly({1, 4}, QTime(23, 30));
    value.Profile.DBName = QStringLiteral("tamsel_ts");
    value.Profile.Folder = QStringLiteral("D:\\Копии базы");
    value.Profile.AddFiles = false;
    value.Profile.Keep = 5;
    value.Account = ScheduleAccount::CurrentUser;
    value.Registered = Utc("2026-12-01T10:00:00Z");
    const QByteArray written = WithSchedule(Cp1251(before), value);
    // The comparison is on bytes, so it covers the encoding and the line ends too. The section is
    // found despite its case and its heading stays as it was, while DB_Name is rewritten in place
    // as db_name. The missing keys follow the last existing one, before the blank line, so the
    // next section keeps its distance.
    EXPECT_EQ(written, Cp1251(QStringLiteral("; Настройки программы\r\n"
                                             "[other]\r\n"
                                             "export_code_page=windows-1251\r\n"
                                             "\r\n"
                                             "[Schedule]\r\n"
                                             "; база для копии\r\n"
                                             "db_name=tamsel_ts\r\n"
                                             "folder=D:\\Копии базы\r\n"
                                             "add_file=0\r\n"
                                             "keep=5\r\n"
                                             "time=23:30\r\n"
                                             "days=mon,thu\r\n"
                                             "account=user\r\n"
                                             "registered=2026-12-01T10:00:00Z\r\n"
                                             "\r\n"
                                             "[backup]\r\n"
                                             "verify=1\r\n")));
    // Reading the written bytes back shows that both directions agree on the form of the days, the
    // account and the moment of registration.
    const Schedule read = ReadSchedule(TIniFile::FromBytes(written));
    EXPECT_EQ(read.Profile.DBName, value.Profile.DBName);
    EXPECT_EQ(read.Profile.Folder, value.Profile.Folder);
    EXPECT_FALSE(read.Profile.AddFiles);
    EXPECT_EQ(read.Profile.Keep, 5);
    EXPECT_EQ(read.Time, QTime(23, 30));
    EXPECT_EQ(read.Days, value.Days);
    EXPECT_EQ(read.Account, ScheduleAccount::CurrentUser);
    EXPECT_EQ(read.Registered, value.Registered);
}

TEST(ScheduleSettings, ASectionIsAddedToAFileWithoutOneAndAByteOrderMarkStays)
{
    Schedule value;
    value.Profile.Folder = QStringLiteral("/srv/копии");
    // The file starts with a UTF-8 byte order mark and its last line has no line end. One has to
    // be added first, or the section heading would run on from "x=1".
    const QByteArray written = WithSchedule(QByteArray("\xEF\xBB\xBF[other]\nx=1"), value);
    // The new section uses the bare "\n" of the existing lines, and its values are the defaults of
    // a Schedule, apart from the folder. No day and no registration are written as empty values.
    EXPECT_EQ(written, QStringLiteral("\xFEFF[other]\nx=1\n\n[schedule]\ndb_name=\nfolder=/srv/копии\nadd_file=1\nkeep=7\n"
                                      "time=02:00\ndays=\naccount=system\nregistered=\n")
                           .toUtf8());
    // An empty "days=" is read as every day, not as no day.
    EXPECT_TRUE(ReadSchedule(TIniFile::FromBytes(written)).Daily());
}

TEST(ScheduleSettings, AValueTheFileCannotHoldIsRefusedNotReplaced)
{
    Schedule value;
    value.Profile.Folder = QStringLiteral("D:\\备份");
    // The characters do not exist in windows-1251, the encoding of the existing text. Writing a
    // substitute would quietly name another folder, so an exception is expected.
    EXPECT_THROW(WithSchedule(Cp1251(QStringLiteral("[schedule]\r\nfolder=D:\\Копии\r\n")), value), MyException);
    value.Profile.Folder = QStringLiteral("D:\\a\r\n[other]");
    // A line break would end the value early and turn the rest into a section heading of its own.
    EXPECT_THROW(WithSchedule(QByteArray(), value), MyException);
    // A value the reader would strip of its quotes is read back as written.
    value.Profile.Folder = QStringLiteral("'D:\\x'");
    EXPECT_EQ(ReadSchedule(TIniFile::FromBytes(WithSchedule(QByteArray(), value))).Profile.Folder, value.Profile.Folder);
}

TEST(ScheduleSettings, WritingReplacesTheFileWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    testing::WriteFile(path, Cp1251(QStringLiteral("[main]\r\nserver=.\\sqlexpress\r\n")));
    Schedule value;
    value.Profile.Folder = QStringLiteral("D:\\Копии");
    WriteSchedule(path, value);
    EXPECT_EQ(ReadSchedule(TIniFile(path)).Profile.Folder, value.Profile.Folder);
    // The existing content stays in front unchanged, followed by a blank line and the new section
    // with the file's own "\r\n".
    EXPECT_TRUE(testing::ReadAll(path).startsWith("[main]\r\nserver=.\\sqlexpress\r\n\r\n[schedule]\r\n"));
    // The folder holds just the settings file, so no temporary file is left over from the
    // replacement.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("settings.ini")});
}

TEST(ScheduleTime, TheNextRunFollowsTheDaysAndTheLocalClock)
{
    const QTimeZone utc = QTimeZone::utc();
    // Moscow is three hours ahead of UTC. At 00:00Z it is 03:00 there, past the run at 02:00, so
    // the next is at 02:00 on the 18th, which is 23:00Z on the 17th.
    const QTimeZone moscow(QByteArrayLiteral("Europe/Moscow"));
    // The next run is strictly later than After: one second before 02:00 gives the same day, and
    // 02:00 itself gives the next. With Monday and Thursday at 23:30, a Thursday at 23:31 is too
    // late, so the search goes on to Monday the 21st.
    struct Case {
        Schedule Value;
        const char* After;
        QTimeZone Zone;
        const char* Next;
    };
    const Schedule daily;  // 02:00
    // 2026-12-17 is a Thursday.
    const Case cases[] = {
        {daily, "2026-12-17T01:59:59Z", utc, "2026-12-17T02:00:00Z"},
        {daily, "2026-12-17T02:00:00Z", utc, "2026-12-18T02:00:00Z"},
        {daily, "2026-12-17T00:00:00Z", moscow, "2026-12-17T23:00:00Z"},
        {Weekly({1, 4}, QTime(23, 30)), "2026-12-17T23:31:00Z", utc, "2026-12-21T23:30:00Z"},
        {Weekly({7}, QTime(0, 5)), "2026-12-17T12:00:00Z", utc, "2026-12-20T00:05:00Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextRun(c.Value, Utc(c.After), c.Zone), Utc(c.Next)) << c.After << " -> " << c.Next;
}

TEST(ScheduleRunLog, BadLinesAreCountedAndLeftOutAndAPieceOfALineIsDropped)
{
    // The first line is the rest of one cut in the middle. It is followed by two good lines and
    // four bad ones: no tabs, month 13, a code that is no number, and 5000 characters without a
    // tab.
    const QByteArray tail = "0T02:00:05Z\t0\tthe end of a line cut by the tail\n"
                            "2026-12-01T02:00:05Z\t0\tПлановая копия базы \"tamsel\": готово\n"
                            "no tabs at all\n"
                            "2026-13-01T02:00:05Z\t0\tno such month\n"
                            "2026-12-02T02:00:05Z\tone\tno code\n"
                            "2026-12-03T02:00:05Z\t1\tПлановая копия базы \"tamsel\": ошибка\x07 звонок\n"
                            + QByteArray(5000, 'x') + "\n\n";
    // The second argument says that the text begins in the middle of a file, so its first line is
    // dropped without being counted as bad.
    const RunLog log = ParseRunLog(tail, true);
    ASSERT_EQ(log.Entries.size(), 2u);
    EXPECT_EQ(log.Entries[0].Started, Utc("2026-12-01T02:00:05Z"));
    EXPECT_EQ(log.Entries[0].ExitCode, 0);
    EXPECT_EQ(log.Entries[1].ExitCode, 1);
    // The control character has become a blank, which stands beside the blank already there.
    EXPECT_EQ(log.Entries[1].Summary, QStringLiteral("Плановая копия базы \"tamsel\": ошибка  звонок"));
    // Neither the cut first line nor the empty last one is among the four.
    EXPECT_EQ(log.BadLines, 4);
}

TEST(ScheduleRunLog, OnlyTheEndOfALargeLogIsRead)
{
    QTemporaryDir dir;
    QByteArray content;
    int lines = 0;
    // Writes one line a day until the log is 50000 bytes longer than the part that is read, so the
    // beginning has to be left out whatever that limit is set to.
    for (QDateTime moment = Utc("2020-01-01T02:00:00Z"); content.size() < RunLogTailBytes + 50000; moment = moment.addDays(1), ++lines)
        content += moment.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toLatin1() + "\t0\t" + QByteArray(100, 's') + "\n";
    testing::WriteFile(dir.filePath(QStringLiteral("kestrum_schedule.log")), content);
    const RunLog log = ReadRunLog(dir.path());
    // The tail very likely begins inside a line; that piece must not show up as a bad one.
    EXPECT_EQ(log.BadLines, 0);
    EXPECT_LT(log.Entries.size(), static_cast<std::size_t>(lines));
    // A line takes 124 bytes: 20 for the time, 3 for the code and its tabs, 100 for the text and 1
    // for the line end. Dividing by 130 therefore gives a lower bound with some room for the
    // dropped piece.
    EXPECT_GT(log.Entries.size(), static_cast<std::size_t>(RunLogTailBytes / 130));
    EXPECT_EQ(log.Entries.back().Started, Utc("2020-01-01T02:00:00Z").addDays(lines - 1));
    // A folder that does not exist gives an empty log and no exception, as for a schedule that has
    // not run yet.
    EXPECT_TRUE(ReadRunLog(dir.filePath(QStringLiteral("none"))).Entries.empty());
}

TEST(ScheduleMissedRuns, APlannedRunWithoutAnEntryIsFlaggedOnceItIsDue)
{
    Schedule value;  // daily at 02:00
    value.Registered = Utc("2026-12-01T00:00:00Z");
    // An entry covers a planned run when it starts between that moment and the next planned one,
    // so 09:15 on the 3rd stands for the run of 02:00 that day.
    const std::vector<RunLogEntry> runs = {
        {Utc("2026-12-01T02:00:05Z"), 0, QString()},
        // 12-02: none. 12-03: the computer was off at 02:00, the scheduler started the run later.
        {Utc("2026-12-03T09:15:00Z"), 0, QString()},
        // A failed run is a run, not a missed one.
        {Utc("2026-12-04T02:00:01Z"), 1, QString()},
    };
    const QTimeZone utc = QTimeZone::utc();
    // 12-05's run may still be going: not judged before its time limit or the next run.
    EXPECT_EQ(MissedRuns(value, runs, Utc("2026-12-05T12:00:00Z"), utc), std::vector<QDateTime>{Utc("2026-12-02T02:00:00Z")});
    // At 14:00 exactly twelve hours have passed since 02:00, and that is enough to call the run
    // missed. Two hours earlier it was still left open.
    EXPECT_EQ(MissedRuns(value, runs, Utc("2026-12-05T14:00:00Z"), utc),
              (std::vector<QDateTime>{Utc("2026-12-02T02:00:00Z"), Utc("2026-12-05T02:00:00Z")}));
    // Nothing was asked for before the registration, nor by a schedule never registered.
    value.Registered = Utc("2026-12-02T03:00:00Z");
    // The registration is an hour after the missed run of the 2nd, so that run was not yet
    // planned. The later ones have entries or are not yet judged.
    EXPECT_TRUE(MissedRuns(value, runs, Utc("2026-12-05T12:00:00Z"), utc).empty());
    // A default QDateTime is not valid and stands for a schedule that was not registered.
    value.Registered = QDateTime();
    EXPECT_TRUE(MissedRuns(value, {}, Utc("2026-12-05T12:00:00Z"), utc).empty());
}

TEST(ScheduleMissedRuns, TheHistoryShowsRunsAndMissedRunsNewestFirst)
{
    Schedule value = Weekly({1, 3, 5}, QTime(2, 0));  // Mon, Wed, Fri
    value.Registered = Utc("2026-11-30T00:00:00Z");   // a Monday
    RunLog log;
    // The log has Monday and Friday, oldest first as in the file, and lacks Wednesday the 2nd. The
    // code 4 marks a failed run, which still counts as one.
    log.Entries = {{Utc("2026-11-30T02:00:03Z"), 0, QStringLiteral("первая")}, {Utc("2026-12-04T02:00:03Z"), 4, QStringLiteral("третья")}};
    // The missed run is worked out from the schedule and placed among the entries by its time, and
    // the order is turned round: Friday, the missed Wednesday, Monday.
    const std::vector<ScheduleHistoryRow> rows = ScheduleHistory(value, log, Utc("2026-12-05T00:00:00Z"), QTimeZone::utc());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Summary, QStringLiteral("третья"));
    EXPECT_TRUE(rows[1].Missed);
    EXPECT_EQ(rows[1].Moment, Utc("2026-12-02T02:00:00Z"));
    EXPECT_EQ(rows[2].Summary, QStringLiteral("первая"));
}

}  // namespace
}  // namespace kestrum::tool
