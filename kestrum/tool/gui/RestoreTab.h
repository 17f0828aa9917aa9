#pragma once

// The tab "Восстановить базу": its controls. The restore itself is wired in when it is built.

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kestrum::tool {

class IDialogs;
class TFileEdit;

class RestoreTab : public QWidget {
public:
    RestoreTab(IDialogs& Dialogs, QWidget* Parent);

    TFileEdit* BackupFileName;
    // Opens the backup history of the product database; the chosen backup fills BackupFileName.
    QPushButton* BBackupHistory;
    QLineEdit* RestoreDBName;
    QCheckBox* isReplaceDB;
    TFileEdit* RestoreToDirectory;
    QCheckBox* isRestoreFromDB;
    QPushButton* BRestoreDB;
    // The test restore of the chosen file into the chosen folder, under a scratch name.
    QPushButton* BTestRestoreDB;

protected:
    // TabRestoreDBShow.
    void showEvent(QShowEvent* Event) override;
};

}  // namespace kestrum::tool
