// The schedule dialog headless: what it shows from the manifest and the run log (the last verified
// backup, the next run, the runs with a missed one flagged), and the registration through the real
// platform layer (systemd user units in a temporary XDG_CONFIG_HOME, with the real systemctl).

#include "tests/tool/support/RecordingDialogs.h"
#include "tool/core/BackupManifest.h"
#include "tool/core/IniFile.h"
#include "tool/gui/TFormSchedule.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

namespace kestrum::tool {

namespace {

// The trailing Z makes fromString read the moment as UTC, and toUTC keeps the result in UTC for
// text with another offset too. Text that is not ISO gives an invalid QDateTime, not a failed
// test.
QDateTime At(const char* Text)
{
    return QDateTime::fromString(QString::fromLatin1(Text), Qt::ISODate).toUTC();
}

// Opening with WriteOnly truncates, so a second call for the same path replaces the whole file.
// The bytes reach the disk when the local QFile is destroyed at the end. A failed QVERIFY leaves
// this helper alone; the calling test goes on.
void WriteBytes(const QString& Path, const QByteArray& Bytes)
{
    QFile file(Path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Bytes);
}

}  // namespace

// Qt Test runs init before and cleanup after each test slot, so a test starts from the same
// settings, manifest and log in a folder of its own. The dialog reads these files while it is
// constructed; a test that wants other content must write it before creating the form.
class FormScheduleTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The recorder is a member and outlives a test. Messages left from an earlier one would
        // break the checks for no message and for exactly one.
        Dialogs_.Messages.clear();
        Dir_ = std::make_unique<QTemporaryDir>();
        Folder_ = Dir_->filePath(QStringLiteral("backups"));
        QVERIFY(QDir().mkpath(Folder_));
        Saved_ = qgetenv("XDG_CONFIG_HOME");
        // The units are written below this folder, as config/systemd/user, so registering and
        // removing here leaves the unit files of the user running the test alone.
        qputenv("XDG_CONFIG_HOME", Dir_->filePath(QStringLiteral("config")).toUtf8());
        // Registered on Monday 30 November; daily at 02:00 (UTC here).
        WriteBytes(Settings(), QStringLiteral("[main]\r\nserver=.\\sqlexpress\r\n\r\n[schedule]\r\ndb_name=tamsel\r\nfolder=%1\r\n"
                                              "keep=3\r\ntime=02:00\r\nregistered=2026-11-30T00:00:00Z\r\n")
                                   .arg(Folder_)
                                   .toUtf8());
        // One verified entry is enough for the last-backup line. The .bak it names is not created:
        // the dialog takes name, size and moment from the manifest.
        BackupManifest manifest;
        ManifestEntry entry;
        entry.Sequence = 1;
        entry.File = QStringLiteral("tamsel_FULL_20261204T020000Z.bak");
        // 812 MiB and 400 KiB, where 400 / 1024 = 0.39, so the dialog must round the size to
        // 812.4. The sum is 851853312 and still fits a 32-bit int.
        entry.Size = 812 * 1024 * 1024 + 400 * 1024;
        entry.Sha256 = QString(64, QLatin1Char('a'));
        entry.Moment = At("2026-12-04T02:00:00Z");
        entry.Server = QStringLiteral("OFFICE\\SQLEXPRESS");
        entry.Database = QStringLiteral("tamsel");
        entry.Verified = true;
        manifest.Entries.push_back(entry);
        WriteManifest(Folder_, manifest);
        // 12-02 left no entry; 12-03 failed; a damaged line is left out and counted.
        WriteBytes(Folder_ + QStringLiteral("/kestrum_schedule.log"),
                   "2026-11-30T02:00:02Z\t0\tПлановая копия базы \"tamsel\": готово, файл tamsel_FULL_20261130T020002Z.bak (811.0 МБ) проверен.\n"
                   "2026-12-01T02:00:02Z\t0\tПлановая копия базы \"tamsel\": готово, файл tamsel_FULL_20261201T020002Z.bak (811.2 МБ) проверен.\n"
                   "2026-12-03T02:00:01Z\t1\tПлановая копия базы \"tamsel\": ошибка, Не удалось подключиться к базе данных. Ничего не удалено.\n"
                   "garbage\n"
                   "2026-12-04T02:00:00Z\t0\tПлановая копия базы \"tamsel\": готово, файл tamsel_FULL_20261204T020000Z.bak (812.4 МБ) проверен; хранится копий: 3, удалено: 0.\n");
    }

    // Runs after a failed test as well, so the changed variable does not leak into the next one.
    void cleanup()
    {
        // qgetenv gives a null array for a variable that was not set. Such a variable is removed
        // again instead of being left behind with an empty value.
        if (Saved_.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", Saved_);
        // Deletes the folder with all that the test wrote, once the environment has stopped
        // pointing into it.
        Dir_.reset();
    }

    void ShowsTheLastBackupTheNextRunAndTheRunsWithTheMissedOneFlagged()
    {
        // With the clock at 5 December 12:00, the backup of 4 December 02:00 is 34 hours old,
        // shown as 1 day 10 hours, and the next 02:00 is 14 hours ahead.
        TFormSchedule form(Dialogs_, Environment(At("2026-12-05T12:00:00Z")));
        QCOMPARE(form.DBName->text(), QStringLiteral("tamsel"));
        QCOMPARE(form.Time->time(), QTime(2, 0));
        QVERIFY(form.Daily->isChecked());
        QCOMPARE(form.LastBackup->text(),
                 QStringLiteral("Последняя проверенная копия: 1 дн 10 ч назад (04.12.2026 02:00), 812.4 МБ, tamsel_FULL_20261204T020000Z.bak"));
        QCOMPARE(form.NextRun->text(), QStringLiteral("Следующий запуск: 06.12.2026 02:00 (через 14 ч 0 мин)"));
        // The failed run of 3 December has a log line and so counts as a run. 2 December has no
        // line at all and is the one missed.
        QCOMPARE(form.MissedNote->text(), QStringLiteral("Пропущено запусков по расписанию: 1 (отмечены в списке)."));
        QCOMPARE(form.LogNote->text(), QStringLiteral("Непонятных строк в журнале запусков: 1 (не показаны)."));
        // Newest first, with the missed run at its place by date. The log's seconds are dropped
        // (02:00:02 shows as 02:00), and the second column turns exit code 0 into "готово" and 1
        // into "ошибка".
        const QStringList expected = {
            QStringLiteral("04.12.2026 02:00|готово"),
            QStringLiteral("03.12.2026 02:00|ошибка"),
            QStringLiteral("02.12.2026 02:00|ПРОПУЩЕН"),
            QStringLiteral("01.12.2026 02:00|готово"),
            QStringLiteral("30.11.2026 02:00|готово"),
        };
        // Compared before the loop because a mismatch ends the test here, which keeps
        // expected[row] within its range.
        QCOMPARE(form.History->rowCount(), expected.size());
        for (int row = 0; row < form.History->rowCount(); ++row) {
            QCOMPARE(form.History->item(row, TFormSchedule::MomentColumn)->text() + QLatin1Char('|')
                         + form.History->item(row, TFormSchedule::OutcomeColumn)->text(),
                     expected[row]);
        }
        // Row 2 is the missed run. No log line stands behind it, so its summary is the dialog's
        // own text, of which just the beginning is fixed here.
        QVERIFY(form.History->item(2, TFormSchedule::SummaryColumn)->text().startsWith(QStringLiteral("Запуска по расписанию нет в журнале")));
        // The log's text is shown as it is.
        QCOMPARE(form.History->item(1, TFormSchedule::SummaryColumn)->text(),
                 QStringLiteral("Плановая копия базы \"tamsel\": ошибка, Не удалось подключиться к базе данных. Ничего не удалено."));
        SaveShot(form, "history");
    }

    void ANewScheduleHasNoMissedRunsAndSaysWhenItRuns()
    {
        // Replaces the settings from init as a whole. Without a "registered" key there is no start
        // to count missed runs from, and the "days" key is what selects the weekly mode.
        WriteBytes(Settings(), QByteArray("[schedule]\r\nfolder=") + Folder_.toUtf8() + "\r\ntime=23:30\r\ndays=sat,sun\r\n");
        QFile::remove(Folder_ + QStringLiteral("/kestrum_schedule.log"));
        QFile::remove(Folder_ + QStringLiteral("/kestrum_backups.json"));
        TFormSchedule form(Dialogs_, Environment(At("2026-12-05T12:00:00Z")));
        QVERIFY(form.Weekly->isChecked());
        // "sat" and "sun" land at indexes 5 and 6 of Days; index 0 stands for a day that is not in
        // the list.
        QVERIFY(form.Days[5]->isChecked() && form.Days[6]->isChecked() && !form.Days[0]->isChecked());
        // 5 December 2026 is a Saturday, so the run is still ahead on the same day: from 12:00 to
        // 23:30 is 11 h 30 min.
        QCOMPARE(form.NextRun->text(), QStringLiteral("Следующий запуск: 05.12.2026 23:30 (через 11 ч 30 мин)"));
        QCOMPARE(form.LastBackup->text(), QStringLiteral("Последняя проверенная копия: проверенных копий в манифесте нет"));
        // isHidden tells whether the label itself was hidden. isVisible would be false for any
        // child here, as the form is not shown.
        QVERIFY(form.MissedNote->isHidden());
        QCOMPARE(form.History->rowCount(), 0);
        // The same label that reports unreadable lines tells here that the log has no runs.
        QCOMPARE(form.LogNote->text(), QStringLiteral("Запусков в журнале еще нет."));
    }

    void RegisteringWritesTheSettingsAndTheUnitsAndSaysWhatIsMissing()
    {
        TFormSchedule form(Dialogs_, Environment(At("2026-12-05T12:00:00Z")));
        // The same times registered again keep their start: the missed run stays shown.
        QTest::mouseClick(form.BRegister, Qt::LeftButton);
        // A new TIniFile is built after the click, so the value comes from the file on disk and
        // not from what the dialog holds.
        QCOMPARE(TIniFile(Settings()).ReadString(QStringLiteral("schedule"), QStringLiteral("registered"), QString()),
                 QStringLiteral("2026-11-30T00:00:00Z"));
        QVERIFY(!form.MissedNote->isHidden());
        form.Time->setTime(QTime(3, 15));
        QTest::mouseClick(form.BRegister, Qt::LeftButton);
        // Covers both clicks, since the list is not cleared between them. The inner conditional
        // keeps front() off an empty list, because the description may be evaluated even when the
        // check passes.
        QVERIFY2(Dialogs_.Messages.empty(), Dialogs_.Messages.empty() ? "" : qPrintable(Dialogs_.Messages.front().Text));
        const TIniFile ini(Settings());
        QCOMPARE(ini.ReadString(QStringLiteral("schedule"), QStringLiteral("time"), QString()), QStringLiteral("03:15"));
        // A changed time starts the schedule anew: "registered" moves to the clock's moment, which
        // is why the note about missed runs is gone further down.
        QCOMPARE(ini.ReadString(QStringLiteral("schedule"), QStringLiteral("registered"), QString()), QStringLiteral("2026-12-05T12:00:00Z"));
        // Registering must keep the sections it does not own; [main] comes from the settings
        // written in init.
        QCOMPARE(ini.ReadString(QStringLiteral("main"), QStringLiteral("server"), QString()), QStringLiteral(".\\sqlexpress"));
        const QString timer = Dir_->filePath(QStringLiteral("config/systemd/user/kestrum-backup.timer"));
        QVERIFY(QFile::exists(timer));
        // What the folder holds now is shown; the user manager of a container is not there.
        QVERIFY(form.Held->toPlainText().contains(QStringLiteral("OnCalendar=*-*-* 03:15:00")));
        // Where a user manager answers, the timer may get enabled and this text is absent. The
        // command is demanded just when the dialog says that the timer is not enabled.
        if (form.SchedulerState->text().contains(QStringLiteral("Таймер не включен")))
            QVERIFY(form.SchedulerState->text().contains(QStringLiteral("systemctl --user enable --now kestrum-backup.timer")));
        SaveShot(form, "registered");
        // Registered at another time now: the earlier days ask for nothing any more.
        QVERIFY(form.MissedNote->isHidden());

        QTest::mouseClick(form.BRemove, Qt::LeftButton);
        QVERIFY(!QFile::exists(timer));
        // The default "?" tells an emptied key from a missing one: the key has to stay in the file
        // with an empty value.
        QCOMPARE(TIniFile(Settings()).ReadString(QStringLiteral("schedule"), QStringLiteral("registered"), QStringLiteral("?")), QString());
        // The sentence is 14 characters long; what follows it may depend on the machine and is
        // left open.
        QCOMPARE(form.SchedulerState->text().left(14), QStringLiteral("Таймер удален."));
    }

    void AFolderThatIsNoFullPathIsRefusedBeforeAnythingIsWritten()
    {
        TFormSchedule form(Dialogs_, Environment(At("2026-12-05T12:00:00Z")));
        form.Folder->setText(QStringLiteral("backups"));
        QFile settings(Settings());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray content = settings.readAll();
        // Closed before the click so that the later open reads the file from its start, as the
        // dialog left it. Comparing raw bytes also catches a rewrite that changes nothing but the
        // layout.
        settings.close();
        QTest::mouseClick(form.BRegister, Qt::LeftButton);
        QCOMPARE(Dialogs_.Messages.size(), std::size_t{1});
        QVERIFY(Dialogs_.Messages.front().Text.contains(QStringLiteral("полным путем этого компьютера")));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(settings.readAll(), content);
        QVERIFY(!QFile::exists(Dir_->filePath(QStringLiteral("config/systemd/user/kestrum-backup.timer"))));
    }

private:
    // A picture of the dialog into the folder KESTRUM_SCHEDULE_SHOTS names, when it names one.
    static void SaveShot(TFormSchedule& Form, const char* Name)
    {
        const QString folder = qEnvironmentVariable("KESTRUM_SCHEDULE_SHOTS");
        if (folder.isEmpty())
            return;
        Form.resize(900, 760);
        Form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Form));
        QVERIFY(Form.grab().save(folder + QLatin1Char('/') + QLatin1String(Name) + QStringLiteral(".png")));
    }

    // Built from Dir_, so it may be called just between init and cleanup.
    QString Settings() const { return Dir_->filePath(QStringLiteral("settings.ini")); }

    ScheduleDialogEnvironment Environment(const QDateTime& Now) const
    {
        ScheduleDialogEnvironment environment;
        environment.SettingsFile = Settings();
        environment.Executable = QStringLiteral("/opt/kestrum/kestrum");
        // The lambda holds its own copy of Now and returns the same moment at every call, which
        // makes the "ago" and "in" texts exact.
        environment.Clock = [Now] { return Now; };
        // With the zone fixed to UTC, 02:00 in the settings and 02:00Z in the log are the same
        // moment on a machine in any zone.
        environment.Zone = QTimeZone::utc();
        return environment;
    }

    std::unique_ptr<QTemporaryDir> Dir_;
    QString Folder_;
    QByteArray Saved_;
    testing::RecordingDialogs Dialogs_;
};

}  // namespace kestrum::tool

// Creates the QApplication that the widgets need before the test object runs.
QTEST_MAIN(kestrum::tool::FormScheduleTest)
#include "FormScheduleTest.moc"
