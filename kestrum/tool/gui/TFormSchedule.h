#pragma once

// The dialog "Расписание резервного копирования": the scheduled backup's profile and time, its
// registration with the system scheduler (what the scheduler holds is read back and shown), the last
// verified backup, the next run and the last runs with the missed ones. It reads only the settings,
// the manifest and the run log; it does no database work.

#include "tool/core/Schedule.h"
#include "tool/core/ScheduleOverview.h"

#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTimeEdit;

namespace kestrum::tool {

class IDialogs;

struct ScheduleDialogEnvironment {
    QString SettingsFile;  // settings.ini, read and written
    QString Executable;    // the program the scheduler starts
    bool UsesSqlLogin = false;
    // Now in UTC, and the zone the times are shown and planned in.
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTimeUtc(); };
    QTimeZone Zone = QTimeZone::systemTimeZone();
};

class TFormSchedule : public QDialog {
public:
    TFormSchedule(IDialogs& Dialogs, ScheduleDialogEnvironment Environment, QWidget* Parent = nullptr);

    // The schedule as the controls show it.
    Schedule Edited() const;
    // Reads the manifest, the run log and the scheduler again.
    void Refresh();
    // Writes the settings and registers the schedule; errors propagate to the caller.
    void RegisterClick();
    void RemoveClick();

    QLineEdit* DBName;
    QLineEdit* Folder;
    QPushButton* BFolder;
    QCheckBox* AddFiles;
    QSpinBox* Keep;
    QTimeEdit* Time;
    QRadioButton* Daily;
    QRadioButton* Weekly;
    std::array<QCheckBox*, 7> Days;
    QComboBox* Account;  // Windows only
    QLabel* AccountNote;
    QLabel* LoginNote;
    QLabel* LastBackup;
    QLabel* NextRun;
    QLabel* MissedNote;
    QTableWidget* History;
    QLabel* LogNote;
    QLabel* SchedulerState;
    QPlainTextEdit* Held;
    QPushButton* BRegister;
    QPushButton* BRemove;
    QPushButton* BClose;

    enum Column {
        MomentColumn,
        OutcomeColumn,
        SummaryColumn
    };

private:
    void Show(const Schedule& Value);
    void ShowOverview(const ScheduleOverview& Overview);
    void ShowScheduler();
    void UpdateControls();

    IDialogs& Dialogs_;
    ScheduleDialogEnvironment Environment_;
    QDateTime Registered_;
};

}  // namespace kestrum::tool
