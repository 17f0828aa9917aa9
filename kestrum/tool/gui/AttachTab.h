#pragma once

// The tab "Подключить/отключить базу": attach database files, list, detach and re-attach the
// attached databases. The work is done by the core (AttachOperations); the tab wires its controls.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kestrum::tool {

class IDialogs;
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

    // Fills the list from the server (one empty row when not connected), then CheckProductDB.
    void RefreshListDB();
    // Enables isFileInDB when the selected row is the product database; clears and disables it otherwise.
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
    // RefreshListDB, then selects the row of Index or the last row.
    void RefreshAndSelect(int Index);
    void AddRow(const QString& Name, const QString& FileName);
    void DisableFileInDB();

    ToolCore& Core_;
    IDialogs& Dialogs_;
    bool Refreshing_ = false;
};

}  // namespace kestrum::tool
