#pragma once

// The backup history window: the backups of the product database that the server's history knows,
// newest first; choosing one gives its file to the restore tab. Every text of a row is shown as
// plain text.

#include "tool/core/BackupHistory.h"

#include <QDialog>

class QPushButton;
class QTableWidget;

namespace kestrum::tool {

class TFormBackupHistory : public QDialog {
public:
    TFormBackupHistory(const QString& DBName, const std::vector<BackupHistoryRow>& Rows, QWidget* Parent = nullptr);

    // The file of the selected row; empty when none is selected.
    QString ChosenFile() const;

    QTableWidget* Grid;
    QPushButton* BChoose;
    QPushButton* BCancel;

    enum Column {
        DateColumn,
        TypeColumn,
        SizeColumn,
        FileColumn,
        DescriptionColumn,
        ChecksumColumn,
        OnServerColumn
    };

private:
    std::vector<BackupHistoryRow> Rows_;
};

}  // namespace kestrum::tool
