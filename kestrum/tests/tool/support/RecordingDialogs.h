#pragma once

// Dialogs for the tool's tests: every request is recorded, nothing is shown, answers are set beforehand.

#include "tool/core/Dialogs.h"

#include <QStringList>

#include <deque>
#include <vector>

namespace kestrum::tool::testing {

class RecordingDialogs final : public IDialogs {
public:
    std::vector<MessageRequest> Messages;
    std::vector<FileRequest> FileRequests;
    QStringList OpenedFolders;
    QStringList SaveTitles;

    // The answer of the next message box; without one, a box answers Ok (Yes/No boxes: No; Yes/No/Cancel
    // boxes: Cancel).
    void SetNextAnswer(MessageResult Answer) { Answers_.push_back(Answer); }
    // The file or folder the next dialog gives; without one, it is cancelled.
    void SetNextFile(const QString& File) { Files_.push_back(File); }

    MessageResult ShowMessage(const MessageRequest& Request) override;
    std::optional<QString> OpenFile(const FileRequest& Request) override;
    std::optional<QString> SaveFile(const FileRequest& Request) override;
    std::optional<QString> ChooseFolder(QWidget* Owner, const QString& Start) override;
    void OpenFolder(const QString& Folder) override { OpenedFolders << Folder; }
    // Records the rows shown and gives the row set with SetNextHistoryRow, else the first choosable
    // row of the next file set with SetNextFile (or nothing).
    std::optional<BackupHistoryRow> ChooseBackup(QWidget*, const QString& DBName,
                                                 const std::vector<BackupHistoryRow>& Rows) override;
    QStringList HistoryDatabases;
    std::vector<std::vector<BackupHistoryRow>> HistoryRows;
    void SetNextHistoryRow(int Row) { HistoryChoices_.push_back(Row); }

    // Records the sets offered and gives the position set with SetNextSetChoice (0: cancelled),
    // else the last set.
    std::optional<int> ChooseBackupSet(QWidget*, const QString& File, const std::vector<BackupSetInfo>& Sets) override;
    std::vector<std::vector<BackupSetInfo>> OfferedSets;
    QStringList OfferedSetFiles;
    void SetNextSetChoice(int Position) { SetChoices_.push_back(Position); }

    // The texts of the boxes shown so far.
    QStringList Texts() const;

private:
    std::optional<QString> NextFile();

    std::deque<MessageResult> Answers_;
    std::deque<QString> Files_;
    std::deque<int> HistoryChoices_;
    std::deque<int> SetChoices_;
};

}  // namespace kestrum::tool::testing
