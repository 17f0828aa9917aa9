#pragma once

#include "Dialogs.h"

namespace kestrum::tool {

// The dialogs shown with Qt: message boxes, the file and folder dialogs, the desktop's file manager.
class QtDialogs final : public IDialogs {
public:
    MessageResult ShowMessage(const MessageRequest& Request) override;
    std::optional<QString> OpenFile(const FileRequest& Request) override;
    std::optional<QString> SaveFile(const FileRequest& Request) override;
    std::optional<QString> ChooseFolder(QWidget* Owner, const QString& Start) override;
    void OpenFolder(const QString& Folder) override;
    std::optional<QString> ChooseBackup(QWidget* Owner, const QString& DBName,
                                        const std::vector<BackupHistoryRow>& Rows) override;
};

// "Файл данных|*.MDF|All files (*.*)|*.*" as Qt's name filters.
QString QtNameFilters(const QString& Filter);

}  // namespace kestrum::tool
