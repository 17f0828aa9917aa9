#pragma once

// Kestrum's main window: the connection panel over three tabs. It mirrors the core's state and
// wires its controls to the core's calls; the tabs are classes of their own.

#include "tool/core/BackupSets.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;

namespace kestrum::tool {

class AttachTab;
class IDialogs;
struct OperationContext;
class RestoreTab;
class SelectAllFilter;
class SqlTab;
class TFormStatus;
class ToolCore;

class TFormDB : public QWidget {
public:
    // Builds the window and runs the start-up with the settings of AppDir (ending with a delimiter);
    // an error of the start-up is shown in its box and the window opens all the same. The first
    // connection attempt runs in the background; the steps that need it follow when it ends.
    TFormDB(ToolCore& Core, IDialogs& Dialogs, const QString& AppDir, QWidget* Parent = nullptr);

    // The progress window follows the session's jobs, and its "Отменить" cancels them.
    void SetStatusForm(TFormStatus* Status);
    // Runs an operation asked for on the command line (-backup_db, -restore_db); true when one ran,
    // and CommandExitCode() then tells how it ended.
    bool isCommandCMD();
    int CommandExitCode() const { return CommandExitCode_; }

    // The connection panel's handlers.
    void ServerExit();
    void BRefreshConnectClick();
    void isAuthorizationClick();

    // The backup and restore handlers (TFormDBBackup.cpp); errors propagate to the caller, which shows them.
    void BBackupDBClick();
    void BRestoreDBClick();
    void BTestRestoreDBClick();
    void BBackupHistoryClick();
    void BackupFileNameAfterDialog();
    void Timer1Timer();

    QLabel* LDBConnect;
    // "Подробнее…" beside a failed attempt's status line: the reason in a box.
    QLabel* LConnectDetails;
    QLineEdit* Server;
    QLineEdit* UserName;
    QLineEdit* Password;
    QCheckBox* isAuthorization;
    QPushButton* BRefreshConnect;
    QTabWidget* PageControl;
    AttachTab* TabAttachDB;
    RestoreTab* TabRestoreDB;
    SqlTab* TabSQLQuery;
    QTimer* Timer1;

    // Controls that need the connection; disabled while an attempt waits or a job runs.
    QList<QWidget*> ConnectionControls() const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    // Closing lets a running attempt go instead of waiting for it.
    void closeEvent(QCloseEvent* Event) override;

private:
    void BuildPanel();
    void FormCreate(const QString& AppDir);
    // Puts the core's panel and connection state into the controls.
    void ShowPanel();
    void ShowConnectionState();
    // Centres the status line, and the link to the reason beside it when it shows.
    void PlaceStatusLine();
    // The last attempt's reason in a box, as plain text.
    void ShowConnectFailure();
    // The first column of the attach tab's list of attached databases, for the SQL tab.
    QStringList AttachedNames() const;
    // The panel's texts as typed go to the core.
    void TakePanelText();
    // Wires the backup and restore buttons, the backup file's field and Timer1.
    void WireBackupRestore();
    // Start-up: the file of the last backup of the current database into the restore tab, unless
    // the user gave one meanwhile.
    void ShowLastBackupFile(const QString& File);
    // Follows the core's attempt: while it runs the status line says so and the controls that
    // need the connection are disabled; when it has ended, WhenConnected() runs.
    void WatchConnection();
    // The attempt has ended (or none was needed): the state, the controls, and what waited for it.
    void WhenConnected();
    // The start-up steps after the connection attempt.
    void FinishStartUp();
    // The known databases into the attach tab's name box; the text in the box stays.
    void ShowKnownDatabases();
    // The set of File to restore (TFormDBBackup.cpp), on the session's thread: the one chosen in
    // the history (History, while the file field still shows its file), otherwise, of a file
    // holding several, the one the user picks (the last proposed). False: the user cancelled.
    static bool ChooseBackupSetOf(const OperationContext& Context, const QString& File, const BackupSetChoice& History,
                                  BackupSetChoice& Choice);
    // The history's choice while the file field still shows its file; none otherwise.
    BackupSetChoice HistoryChoice(const QString& File) const;
    // Before an attempt with ConnectString: the console's result read over another login is closed
    // (its pending record asked about first). False when the user keeps the record, or when it is
    // being written first: WhenLeft then follows once it is.
    bool LeaveConsoleResult(const QString& ConnectString, std::function<void()> WhenLeft);
    // Raises while a connection attempt waits or a job runs (the session's refusal).
    void RequireConnectionFree() const;
    void EnableConnectionControls();

    ToolCore& Core_;
    IDialogs& Dialogs_;
    TFormStatus* Status_ = nullptr;
    SelectAllFilter* SelectAll_;
    // What waits for the end of the running attempt.
    bool StartUpWaits_ = false;
    bool RefreshWaits_ = false;
    int CommandExitCode_ = 0;
    // The backup chosen in the history: its file, its position in the file and its identity.
    QString HistoryFile_;
    int HistoryPosition_ = 0;
    QString HistoryGuid_;
};

}  // namespace kestrum::tool
