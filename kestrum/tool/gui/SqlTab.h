#pragma once

// The tab "SQL запрос": runs the user's SQL in a chosen database, shows a query's records in a grid
// with a navigator bar, reports a statement's count and exports the records as tab-separated text.
// The work is done by the core (SqlConsole); the tab wires its controls.

#include "tool/gui/ResultGrid.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolBar;
class QString;

namespace kestrum::tool {

class IDialogs;
struct EditRun;
class SqlConsole;
class ToolCore;

class SqlTab : public QWidget {
public:
    // AttachedNames gives the first column of the attach tab's list of attached databases.
    SqlTab(ToolCore& Core, IDialogs& Dialogs, std::function<QStringList()> AttachedNames, QWidget* Parent);
    ~SqlTab() override;

    QComboBox* DBNameSQL;
    QPushButton* BOpenSQL;
    QPushButton* BExecSQL;
    QPlainTextEdit* SQLText;
    QLabel* LWorkRecordCount;
    QToolBar* DBNavigator;
    ResultGrid* ListLRecord;
    QPushButton* BCopyBuffer;
    QPushButton* BSaveExcel;

    SqlConsole& Console() { return *Console_; }
    // The navigator's actions: first, prior, next, last, insert, delete, edit, post, cancel, refresh.
    QList<QAction*> NavigatorActions() const;

    // The handlers; errors propagate to the caller, which shows them.
    void TabSQLQueryShow();
    void DBNameDropDown();
    void DBNameEnter();
    void DBNameSQLChange(const QString& Name);
    void BOpenSQLClick();
    void BExecSQLClick();
    void BCopyBufferClick();
    void BSaveExcelClick();
    void TabSQLQueryResize();
    // The navigator's refresh.
    void RefreshResult();
    // How a question about the pending record ended.
    enum class Resolution {
        Resolved,  // nothing pending, or dropped (No): the caller goes on now
        Kept,      // Cancel: the caller goes back
        Posting,   // Yes: the post runs on the session's thread; WhenPosted or WhenKept follows
    };
    // Before the result is run again or left: a pending record is posted (Yes), dropped (No) or kept
    // (Cancel). A post that cannot be sent raises; one that fails on the server shows its error, the
    // record stays, and WhenKept runs.
    Resolution ResolvePendingRecord(std::function<void()> WhenPosted = {}, std::function<void()> WhenKept = {});
    // The connection is about to log in with ConnectString and Provider: a result read over another
    // login is closed, after asking about its pending record as a refresh does (WhenLeft follows a
    // post that wrote it, WhenKept one that failed). Kept when the user went back to the record.
    Resolution LeaveConnection(const QString& ConnectString, const QString& Provider, std::function<void()> WhenLeft = {},
                               std::function<void()> WhenKept = {});
    // Sets the current cell to NULL (Ctrl+0), when it can be edited.
    void SetCurrentCellNull();
    // The navigator's editing, on the current record.
    void InsertRecord();
    void DeleteRecord();
    void EditRecord();
    void PostRecord();
    void CancelRecord();

protected:
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildNavigator();
    // Posts the pending record on the session's thread; Then(true) once it was written or there was
    // nothing to write, Then(false) when the server refused it (its error shown).
    void PostPending(std::function<void(bool Posted)> Then);
    // Then, after the record pending on another row than Row (if any) was written.
    void AfterOtherPosted(qint64 Row, std::function<void()> Then);
    // Runs an edit's statements on the session's thread, then Finish here.
    void RunEdit(std::unique_ptr<EditRun> Run, std::function<void(EditRun&)> Finish, std::function<void(bool Done)> Then);
    // The connection's current database, changed on the session's thread.
    void UseDatabase(const QString& Name);
    // Runs a query on the session's thread (the progress window shows meanwhile) and shows its
    // result when it has been read; then Then.
    void RunQuery(const QString& DBName, const QString& Text, std::function<void()> Then = {});
    // Moves to a record of the grid: its row clamped to the result's.
    void GoToRecord(int Row);
    void UpdateNavigator();
    int CurrentRow() const;
    // Insert, Ctrl+Delete and Escape in the grid; true when the key was used.
    bool GridKey(const QKeyEvent& Key);
    // Leaving a pending record posts it; when that fails the grid goes back to it.
    void CurrentRowChanged(int Current, int Previous);
    // Runs a handler; its error goes to the error box.
    template <typename Action>
    std::function<void()> Guarded(Action Handler);

    ToolCore& Core_;
    IDialogs& Dialogs_;
    std::function<QStringList()> AttachedNames_;
    std::unique_ptr<SqlConsole> Console_;
    // The top-level window whose closing asks about a pending record.
    QWidget* WatchedWindow_ = nullptr;
    QStringList NavigatorHints_;
};

}  // namespace kestrum::tool
