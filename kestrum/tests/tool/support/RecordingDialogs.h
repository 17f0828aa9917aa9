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
    // Records the rows shown and gives the next file set with SetNextFile (or nothing).
    std::optional<QString> ChooseBackup(QWidget*, const QString& DBName, const std::vector<BackupHistoryRow>& Rows) override
    {
        HistoryDatabases << DBName;
        HistoryRows.push_back(Rows);
        return NextFile();
    }
    QStringList HistoryDatabases;
    std::vector<std::vector<BackupHistoryRow>> HistoryRows;

    // The texts of the boxes shown so far.
    QStringList Texts() const;

private:
    std::optional<QString> NextFile();

    std::deque<MessageResult> Answers_;
    std::deque<QString> Files_;
};

}  // namespace kestrum::tool::testing
