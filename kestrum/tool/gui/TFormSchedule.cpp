/*
 * Moves one schedule between the dialog's controls, the settings file and the system scheduler.
 * The constructor builds the widgets, fills them from the settings through Show and then has
 * Refresh report the runs and the scheduler's state. Edited goes the other way, from controls to a
 * Schedule, and both button handlers rely on it. Registering writes the settings before it calls
 * the scheduler; removing calls the scheduler first and changes the settings only if the task is
 * gone. Registered_ carries the start of the registration, which no control shows, from Show or a
 * handler to Edited.
 */
#include "tool/gui/TFormSchedule.h"

#include "tool/core/Dialogs.h"
#include "tool/core/IniFile.h"
#include "tool/core/Retention.h"
#include "tool/core/ScheduleRegistration.h"
#include "tool/core/ScheduleSettings.h"
#include "utils/MyException.h"
#include "utils/MyUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace kestrum::tool {

namespace {

// Monday comes first, and the index is shared with the dialog's Days and with Schedule::Days: 0 is
// "Пн", 6 is "Вс". Reordering the captions alone would schedule a different day from the one
// ticked.
const std::array<const char*, 7> DayBoxCaptions = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};

QLabel* PlainLabel(QWidget* Parent)
{
    auto* label = new QLabel(Parent);
    // Paths, database names and the log's summaries are outside text: never markup.
    label->setTextFormat(Qt::PlainText);
    // Scheduler messages and notes can be long; wrapped, they grow downwards instead of forcing
    // the dialog wider.
    label->setWordWrap(true);
    return label;
}

// An invalid Colour, such as a default QColor, leaves the normal text colour of the palette. The
// item has no owner until setItem hands it to the table.
QTableWidgetItem* HistoryCell(const QString& Text, const QColor& Colour)
{
    auto* item = new QTableWidgetItem(Text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (Colour.isValid())
        item->setForeground(Colour);
    return item;
}

}  // namespace

// The signal connections are made before Show fills the controls, so UpdateControls can run while
// Show is still working. Every widget it touches must therefore exist before the connections are
// reached.
TFormSchedule::TFormSchedule(IDialogs& Dialogs, ScheduleDialogEnvironment Environment, QWidget* Parent)
    : QDialog(Parent)
    , Dialogs_(Dialogs)
    , Environment_(std::move(Environment))
{
    setWindowTitle(QStringLiteral("Расписание резервного копирования"));
    resize(760, 720);
    const bool windows = platform::CurrentSchedulerKind() == platform::SchedulerKind::WindowsTaskScheduler;
    auto* layout = new QVBoxLayout(this);

    auto* what = new QGroupBox(QStringLiteral("Что копировать"), this);
    auto* whatForm = new QFormLayout(what);
    DBName = new QLineEdit(what);
    DBName->setPlaceholderText(QStringLiteral("база из настроек или файла подключения"));
    whatForm->addRow(QStringLiteral("База данных:"), DBName);
    auto* folderRow = new QHBoxLayout;
    Folder = new QLineEdit(what);
    BFolder = new QPushButton(QStringLiteral("…"), what);
    BFolder->setFixedWidth(32);
    folderRow->addWidget(Folder);
    folderRow->addWidget(BFolder);
    whatForm->addRow(QStringLiteral("Папка копий:"), folderRow);
    AddFiles = new QCheckBox(QStringLiteral("Добавить файлы программы в базу"), what);
    whatForm->addRow(QString(), AddFiles);
    Keep = new QSpinBox(what);
    // The spin box enforces this range on typed and set values alike, so Edited cannot return a
    // count below MinimumKeptBackups or above 999.
    Keep->setRange(MinimumKeptBackups, 999);
    whatForm->addRow(QStringLiteral("Хранить копий:"), Keep);
    layout->addWidget(what);

    auto* when = new QGroupBox(QStringLiteral("Когда"), this);
    auto* whenLayout = new QVBoxLayout(when);
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(new QLabel(QStringLiteral("Время:"), when));
    Time = new QTimeEdit(when);
    Time->setDisplayFormat(QStringLiteral("HH:mm"));
    timeRow->addWidget(Time);
    // Both radio buttons have the same parent, which makes Qt treat them as exclusive: checking
    // one unchecks the other. Giving one of them another parent would allow both to be checked.
    Daily = new QRadioButton(QStringLiteral("ежедневно"), when);
    Weekly = new QRadioButton(QStringLiteral("по дням недели:"), when);
    timeRow->addWidget(Daily);
    timeRow->addWidget(Weekly);
    for (std::size_t day = 0; day < Days.size(); ++day) {
        Days[day] = new QCheckBox(QString::fromUtf8(DayBoxCaptions[day]), when);
        timeRow->addWidget(Days[day]);
    }
    timeRow->addStretch();
    whenLayout->addLayout(timeRow);
    auto* accountRow = new QHBoxLayout;
    auto* accountLabel = new QLabel(QStringLiteral("Запускать от имени:"), when);
    Account = new QComboBox(when);
    // The order of the items carries meaning: index 0 is the system account and 1 the current
    // user. Edited, Show and UpdateControls test these numbers, so a new item may not be put in
    // front.
    Account->addItem(QStringLiteral("системы (SYSTEM)"));
    Account->addItem(QStringLiteral("текущего пользователя без пароля (S4U)"));
    accountRow->addWidget(accountLabel);
    accountRow->addWidget(Account);
    accountRow->addStretch();
    whenLayout->addLayout(accountRow);
    AccountNote = PlainLabel(when);
    whenLayout->addWidget(AccountNote);
    // A user timer of systemd always runs as its user.
    accountLabel->setVisible(windows);
    // The box is hidden, not left out: Show still sets it and Edited still reads it, so the stored
    // account survives a save on a system without this choice.
    Account->setVisible(windows);
    AccountNote->setVisible(windows);
    LoginNote = PlainLabel(when);
    LoginNote->setText(QStringLiteral("Подключение идет по логину SQL Server: его пароль по-прежнему хранится в файле подключения (.udl), "
                                      "расписание пароля не хранит. Рекомендуется проверка подлинности Windows."));
    LoginNote->setVisible(Environment_.UsesSqlLogin);
    whenLayout->addWidget(LoginNote);
    layout->addWidget(when);

    auto* state = new QGroupBox(QStringLiteral("Состояние"), this);
    auto* stateLayout = new QVBoxLayout(state);
    LastBackup = PlainLabel(state);
    NextRun = PlainLabel(state);
    MissedNote = PlainLabel(state);
    MissedNote->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    stateLayout->addWidget(LastBackup);
    stateLayout->addWidget(NextRun);
    stateLayout->addWidget(MissedNote);
    // The three columns follow the order of the Column enum, which ShowOverview uses as indexes.
    History = new QTableWidget(0, 3, state);
    History->setHorizontalHeaderLabels({QStringLiteral("Запуск"), QStringLiteral("Итог"), QStringLiteral("Сообщение")});
    History->verticalHeader()->hide();
    History->verticalHeader()->setDefaultSectionSize(History->fontMetrics().height() + 6);
    History->horizontalHeader()->setStretchLastSection(true);
    History->setSelectionBehavior(QAbstractItemView::SelectRows);
    History->setEditTriggers(QAbstractItemView::NoEditTriggers);
    History->setWordWrap(false);
    stateLayout->addWidget(History, 1);
    LogNote = PlainLabel(state);
    stateLayout->addWidget(LogNote);
    layout->addWidget(state, 1);

    auto* scheduler = new QGroupBox(QStringLiteral("Планировщик: ") + platform::SchedulerPlace(), this);
    auto* schedulerLayout = new QVBoxLayout(scheduler);
    SchedulerState = PlainLabel(scheduler);
    SchedulerState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    schedulerLayout->addWidget(SchedulerState);
    Held = new QPlainTextEdit(scheduler);
    Held->setReadOnly(true);
    Held->setLineWrapMode(QPlainTextEdit::NoWrap);
    Held->setMaximumHeight(140);
    schedulerLayout->addWidget(Held);
    layout->addWidget(scheduler);

    auto* buttons = new QHBoxLayout;
    BRegister = new QPushButton(QStringLiteral("Сохранить и зарегистрировать"), this);
    BRegister->setDefault(true);
    BRemove = new QPushButton(QStringLiteral("Удалить расписание"), this);
    BClose = new QPushButton(QStringLiteral("Закрыть"), this);
    buttons->addWidget(BRegister);
    buttons->addWidget(BRemove);
    buttons->addStretch();
    buttons->addWidget(BClose);
    layout->addLayout(buttons);

    // The handlers throw on invalid input, and an exception must not pass through Qt's signal
    // delivery, so they are called through RunGuarded instead of being connected directly.
    connect(BRegister, &QPushButton::clicked, this, [this] { RunGuarded(Dialogs_, this, [this] { RegisterClick(); }); });
    connect(BRemove, &QPushButton::clicked, this, [this] { RunGuarded(Dialogs_, this, [this] { RemoveClick(); }); });
    connect(BClose, &QPushButton::clicked, this, &QDialog::accept);
    // An empty result leaves the field as it was; a chosen folder replaces the text, written with
    // the platform's own separators.
    connect(BFolder, &QPushButton::clicked, this, [this] {
        if (const std::optional<QString> folder = Dialogs_.ChooseFolder(this, Folder->text()))
            Folder->setText(QDir::toNativeSeparators(*folder));
    });
    // One connection serves both radio buttons, because toggled fires when Daily is checked and
    // also when checking Weekly unchecks it.
    connect(Daily, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    connect(Account, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });

    // The controls must be filled before Refresh, which works out the overview from Edited() and
    // would otherwise describe the widgets' initial values.
    Show(ReadSchedule(TIniFile(Environment_.SettingsFile)));
    Refresh();
}

// Days are copied only in weekly mode, so ticks left on the disabled boxes do not reach the
// schedule. With "Пн" and "Чт" ticked, weekly mode sets Days[0] and Days[3]; after a switch to
// daily neither is set, though the boxes keep their ticks.
Schedule TFormSchedule::Edited() const
{
    Schedule value;
    value.Profile.DBName = DBName->text().trimmed();
    value.Profile.Folder = Folder->text().trimmed();
    value.Profile.AddFiles = AddFiles->isChecked();
    value.Profile.Keep = Keep->value();
    value.Time = Time->time();
    if (Weekly->isChecked()) {
        for (std::size_t day = 0; day < Days.size(); ++day)
            value.Days[day] = Days[day]->isChecked();
    }
    value.Account = Account->currentIndex() == 1 ? ScheduleAccount::CurrentUser : ScheduleAccount::System;
    // No control holds this moment. Without the member, each schedule read from the controls would
    // lose the start from which runs are expected.
    value.Registered = Registered_;
    return value;
}

void TFormSchedule::Show(const Schedule& Value)
{
    DBName->setText(Value.Profile.DBName);
    Folder->setText(Value.Profile.Folder);
    AddFiles->setChecked(Value.Profile.AddFiles);
    Keep->setValue(KeptBackups(Value.Profile.Keep));
    Time->setTime(Value.Time);
    // Qt does not let the checked button of an exclusive pair be unchecked directly. For a weekly
    // schedule it is the call on Weekly that switches the pair, so both calls are needed.
    Daily->setChecked(Value.Daily());
    Weekly->setChecked(!Value.Daily());
    for (std::size_t day = 0; day < Days.size(); ++day)
        Days[day]->setChecked(Value.Days[day]);
    Account->setCurrentIndex(Value.Account == ScheduleAccount::CurrentUser ? 1 : 0);
    Registered_ = Value.Registered;
    // Setters that change nothing send no signal. If the account stays at index 0, for instance,
    // only this call fills AccountNote.
    UpdateControls();
}

// Works from the current state of the controls alone, so it may be called at any moment and
// repeatedly. Disabling a day box keeps its tick, and going to daily and back restores the
// selection.
void TFormSchedule::UpdateControls()
{
    for (QCheckBox* day : Days)
        day->setEnabled(Weekly->isChecked());
    AccountNote->setText(Account->currentIndex() == 1
                             ? QStringLiteral("Без пароля (S4U) задание работает и без входа пользователя, но не получает доступа "
                                              "к сетевым папкам: папка копий должна быть на локальном диске.")
                             : QStringLiteral("От имени системы задание работает и без входа пользователя; при проверке подлинности "
                                              "Windows сервер видит учетную запись компьютера."));
}

// The overview is built from the controls, not from the saved file, so edits that are not yet
// saved count in it; the scheduler's part shows what is registered.
void TFormSchedule::Refresh()
{
    ShowOverview(ReadScheduleOverview(Edited(), Environment_.Clock(), Environment_.Zone));
    ShowScheduler();
}

void TFormSchedule::ShowOverview(const ScheduleOverview& Overview)
{
    // The wait is measured from this reading: at 08:00 UTC with the next run at 11:00 UTC, secsTo
    // gives 10800 seconds to AgeText.
    const QDateTime now = Environment_.Clock();
    LastBackup->setText(QStringLiteral("Последняя проверенная копия: ") + Overview.LastBackup);
    NextRun->setText(Overview.NextRun.isValid()
                         ? QStringLiteral("Следующий запуск: ") + MomentText(Overview.NextRun, Environment_.Zone) + QStringLiteral(" (через ")
                               + AgeText(now.secsTo(Overview.NextRun)) + QStringLiteral(")")
                         : QStringLiteral("Следующий запуск: не запланирован (не выбран ни один день)."));
    MissedNote->setText(Overview.Missed > 0 ? QStringLiteral("Пропущено запусков по расписанию: ") + QString::number(Overview.Missed)
                                                  + QStringLiteral(" (отмечены в списке).")
                                            : QString());
    MissedNote->setVisible(Overview.Missed > 0);
    // Setting the count first drops surplus rows of an earlier, longer history; in the rows that
    // remain, setItem deletes the old cell and takes the new one.
    History->setRowCount(static_cast<int>(Overview.History.size()));
    for (int row = 0; row < static_cast<int>(Overview.History.size()); ++row) {
        const ScheduleHistoryRow& run = Overview.History[static_cast<std::size_t>(row)];
        // A missed run is red whatever its exit code, and so is exit code 1. Any other nonzero
        // code, 2 for example, is amber, and 0 gets an invalid colour, which HistoryCell leaves as
        // normal text.
        const QColor colour = run.Missed || run.ExitCode == 1 ? QColor(0xb0, 0, 0) : run.ExitCode != 0 ? QColor(0xa0, 0x60, 0)
                                                                                                       : QColor();
        History->setItem(row, MomentColumn, HistoryCell(MomentText(run.Moment, Environment_.Zone), colour));
        History->setItem(row, OutcomeColumn, HistoryCell(run.Missed ? QStringLiteral("ПРОПУЩЕН") : ExitCodeText(run.ExitCode), colour));
        History->setItem(row, SummaryColumn, HistoryCell(run.Summary, colour));
    }
    History->resizeColumnToContents(MomentColumn);
    History->resizeColumnToContents(OutcomeColumn);
    // A note that came with the overview wins. The sentence about no runs appears only if there is
    // neither a note nor a row; with rows and no note the label is empty.
    LogNote->setText(Overview.History.empty() && Overview.LogNote.isEmpty() ? QStringLiteral("Запусков в журнале еще нет.") : Overview.LogNote);
}

void TFormSchedule::ShowScheduler()
{
    const platform::SchedulerState state = platform::QueryScheduledTask(ScheduledTaskNameFor(platform::CurrentSchedulerKind()));
    SchedulerState->setText(state.Message);
    Held->setPlainText(state.Held);
    // Removal stays available while the scheduler holds any text for the task, even if it does not
    // report it as registered.
    BRemove->setEnabled(state.Registered || !state.Held.isEmpty());
}

// All checks come before the first write, so a rejected schedule leaves both the settings and the
// scheduler as they were.
void TFormSchedule::RegisterClick()
{
    const platform::SchedulerKind kind = platform::CurrentSchedulerKind();
    Schedule value = Edited();
    // A weekly choice with no day ticked gives the same empty Days as a daily one. Only the radio
    // button tells them apart; without this check the backup would be registered for every day.
    if (Weekly->isChecked() && value.Daily())
        throw MyException(QString(), QStringLiteral("Выберите хотя бы один день недели или \"ежедневно\"."));
    const QString problem = ScheduleProblem(value, Environment_.Executable, kind);
    if (!problem.isEmpty())
        throw MyException(QString(), problem);
    const QString account = platform::CurrentSchedulerAccount();
    // The name matters only for a Windows task run as the current user; in the other cases an
    // empty name is accepted.
    if (kind == platform::SchedulerKind::WindowsTaskScheduler && value.Account == ScheduleAccount::CurrentUser && account.isEmpty())
        throw MyException(QString(), QStringLiteral("Не удалось узнать имя текущего пользователя для задания."));
    // Runs are expected from the registration on; registering the same times again keeps the
    // earlier start, so that a run missed before is still shown.
    const Schedule saved = ReadSchedule(TIniFile(Environment_.SettingsFile));
    // The comparison is with the stored schedule, not with Registered_. If 03:00 daily is stored
    // and only the folder changes, the old start stays; a change to 04:00 starts anew from the
    // present moment. After a removal the stored start is invalid, so registering the same times
    // also starts anew.
    const bool sameTimes = saved.Registered.isValid() && saved.Time == value.Time && saved.Days == value.Days;
    value.Registered = sameTimes ? saved.Registered : Environment_.Clock().toUTC();
    // The settings first: a run started at once reads the profile it was registered with.
    WriteSchedule(Environment_.SettingsFile, value);
    // Follows the write, so if WriteSchedule throws, the member still matches the start known
    // before.
    Registered_ = value.Registered;
    const platform::SchedulerState state = platform::RegisterScheduledTask(ScheduledTaskFor(value, Environment_.Executable, account, kind));
    // Uses the value just saved, and below it the state returned by the registration itself, so
    // the scheduler need not be queried again.
    ShowOverview(ReadScheduleOverview(value, Environment_.Clock(), Environment_.Zone));
    SchedulerState->setText(state.Message);
    Held->setPlainText(state.Held);
    BRemove->setEnabled(state.Registered || !state.Held.isEmpty());
}

// Here the scheduler goes first. If the task is still registered afterwards, the settings keep
// their start and runs go on being expected.
void TFormSchedule::RemoveClick()
{
    const platform::SchedulerState state = platform::RemoveScheduledTask(ScheduledTaskNameFor(platform::CurrentSchedulerKind()));
    if (!state.Registered) {
        // Without a registration no run is expected, so none is counted as missed.
        Schedule value = Edited();
        // Only the start is cleared. The profile, time and account are saved as the controls show
        // them, ready for a later registration.
        value.Registered = QDateTime();
        WriteSchedule(Environment_.SettingsFile, value);
        // Must be cleared before the next call of Edited(), which copies it into the schedule the
        // overview is computed from.
        Registered_ = QDateTime();
    }
    ShowOverview(ReadScheduleOverview(Edited(), Environment_.Clock(), Environment_.Zone));
    SchedulerState->setText(state.Message);
    Held->setPlainText(state.Held);
    BRemove->setEnabled(state.Registered);
}

}  // namespace kestrum::tool
