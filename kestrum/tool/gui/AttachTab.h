#pragma once

// The tab "Подключить/отключить базу": attach database files, list, detach and re-attach the
// attached databases. The work is done by the core (AttachOperations); the tab wires its controls.

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kestrum::tool {

class IDialogs;
struct AttachListReading;
class TFileEdit;
class ToolCore;

class AttachTab : public QWidget {
public:
    AttachTab(ToolCore& Core, IDialogs& Dialogs, QWidget* Parent);

    QComboBox* DBName;
    TFileEdit* DBFileName;
    TFileEdit* DBLogFileName;
    QPushButton* bAttachDB;
    QTableWidget* ListDB;
    QPushButton* BDeleteDB;
    QPushButton* BReConnectDB;
    QCheckBox* isFileInDB;
    QPushButton* BBackupDB;
    // Backups with checksums, read back by the server; starts as the setting [backup] verify says.
    QCheckBox* isVerifyBackup;
    // Opens "Расписание резервного копирования" (TFormSchedule).
    QPushButton* BSchedule;

    // Fills the list from the server (one empty row when not connected) and checks whether the
    // selected row is the product database, both read on the session's thread; Then runs once the
    // list is shown. While the session works nothing is read (Then still runs).
    void RefreshListDB(std::function<void()> Then = {});
    // Enables isFileInDB when the selected row is the product database (asked on the session's
    // thread); clears and disables it otherwise, and while the session works.
    void CheckProductDB();

    // The handlers; errors propagate to the caller, which shows them.
    void bAttachDBClick();
    void BDeleteDBClick();
    void BReConnectDBClick();
    void BScheduleClick();
    void ListDBDblClick();
    void CopySelectedRow();
    void DBNameChange(const QString& Text);
    // TabAttachDBShow.
    void TabShow();
    // Name of the selected row; empty when none is selected.
    QString SelectedName() const;

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Data file of the selected row.
    QString SelectedFile() const;
    // RefreshListDB, then selects the row of Index or the last row, then Then.
    void RefreshAndSelect(int Index, std::function<void()> Then = {});
    void ShowList(const AttachListReading& Reading);
    bool SessionFree() const;
    void AddRow(const QString& Name, const QString& FileName);
    void DisableFileInDB();

    ToolCore& Core_;
    IDialogs& Dialogs_;
    bool Refreshing_ = false;
};

}  // namespace kestrum::tool
