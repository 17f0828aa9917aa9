#pragma once

#include "tool/core/Dialogs.h"

namespace kestrum::tool {

// The dialogs shown with Qt: message boxes, the file and folder dialogs, the desktop's file manager.
class QtDialogs final : public IDialogs {
public:
    MessageResult ShowMessage(const MessageRequest& Request) override;
    std::optional<QString> OpenFile(const FileRequest& Request) override;
    std::optional<QString> SaveFile(const FileRequest& Request) override;
    std::optional<QString> ChooseFolder(QWidget* Owner, const QString& Start) override;
    void OpenFolder(const QString& Folder) override;
    std::optional<BackupHistoryRow> ChooseBackup(QWidget* Owner, const QString& DBName,
                                                 const std::vector<BackupHistoryRow>& Rows) override;
    std::optional<int> ChooseBackupSet(QWidget* Owner, const QString& File, const std::vector<BackupSetInfo>& Sets) override;
};

// "Файл данных|*.MDF|All files (*.*)|*.*" as Qt's name filters: "Файл данных (*.MDF *.mdf);;All files
// (*.*) (*.*)". Pairs are joined by ";;", the patterns of a pair ("*.bak;*.BAK") are separated by blanks,
// a description without patterns is left out, and patterns with capitals get their lower-case forms
// beside them. Quorvel keeps a copy of this conversion (the programs share no code): change both alike.
QString QtNameFilters(const QString& Filter);

}  // namespace kestrum::tool
