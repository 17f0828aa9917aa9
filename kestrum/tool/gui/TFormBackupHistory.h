#pragma once

// The backup history window: the backups of the product database that the server's history knows,
// newest first; choosing one gives its file and its set in the file to the restore tab. A backup
// whose set the file no longer holds is shown as overwritten and cannot be chosen. Every text of a
// row, its tooltip too, is shown as plain text.

#include "tool/core/BackupHistory.h"

#include <QDialog>

#include <optional>

class QPushButton;
class QTableWidget;

namespace kestrum::tool {

class TFormBackupHistory : public QDialog {
public:
    TFormBackupHistory(const QString& DBName, const std::vector<BackupHistoryRow>& Rows, QWidget* Parent = nullptr);

    // The selected row, when one is selected and can be chosen (its set is still in the file).
    std::optional<BackupHistoryRow> ChosenRow() const;
    // The file of ChosenRow(); empty without one.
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
        OnServerColumn,
        PositionColumn
    };

private:
    std::vector<BackupHistoryRow> Rows_;
};

}  // namespace kestrum::tool
