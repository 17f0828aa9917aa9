#pragma once

// How Kestrum speaks to its user: message boxes, file and folder choices and the shell's folder
// window. The program shows them with Qt; tests answer them with a recording double. The core
// reaches the user only through this interface, so it runs without a display.

#include "tool/core/BackupHistory.h"
#include "tool/core/BackupSets.h"
#include "utils/MyException.h"

#include <QString>

#include <exception>
#include <optional>

class QWidget;

namespace kestrum::tool {

// The application title: the caption of every information box and error box.
QString ApplicationTitle();

enum class MessageIcon {
    None,
    Information,
    Warning,
    Error,
    Question
};
enum class MessageButtons {
    Ok,
    YesNo,
    YesNoCancel
};
enum class MessageResult {
    Ok,
    Yes,
    No,
    Cancel
};

struct MessageRequest {
    QWidget* Owner = nullptr;
    QString Text;
    QString Caption;
    MessageIcon Icon = MessageIcon::None;
    MessageButtons Buttons = MessageButtons::Ok;
};

struct FileRequest {
    QWidget* Owner = nullptr;
    // Description and pattern pairs separated by "|": "Файл данных|*.MDF|All files (*.*)|*.*".
    QString Filter;
    // Without its dot: "bak".
    QString DefaultExt;
    QString InitialFile;
    // The dialog's title; empty: the platform's own.
    QString Title;
};

class IDialogs {
public:
    virtual ~IDialogs() = default;

    virtual MessageResult ShowMessage(const MessageRequest& Request) = 0;
    // An existing file, or nothing when cancelled.
    virtual std::optional<QString> OpenFile(const FileRequest& Request) = 0;
    // A file to write (its folder must exist; an existing file is replaced without asking), or nothing
    // when cancelled.
    virtual std::optional<QString> SaveFile(const FileRequest& Request) = 0;
    // An existing folder, or nothing when cancelled.
    virtual std::optional<QString> ChooseFolder(QWidget* Owner, const QString& Start) = 0;
    // Opens the folder in the desktop's file manager.
    virtual void OpenFolder(const QString& Folder) = 0;
    // The backup history window: the row the user chose (its file and its set in the file), or
    // nothing when cancelled. A row whose set was overwritten cannot be chosen. Dialogs without
    // windows choose nothing.
    virtual std::optional<BackupHistoryRow> ChooseBackup(QWidget* Owner, const QString& DBName,
                                                         const std::vector<BackupHistoryRow>& Rows)
    {
        Q_UNUSED(Owner);
        Q_UNUSED(DBName);
        Q_UNUSED(Rows);
        return std::nullopt;
    }
    // Which of the sets of a file holding several to restore: its position, or nothing when
    // cancelled. Dialogs without windows take the last set.
    virtual std::optional<int> ChooseBackupSet(QWidget* Owner, const QString& File, const std::vector<BackupSetInfo>& Sets)
    {
        Q_UNUSED(Owner);
        Q_UNUSED(File);
        if (Sets.empty())
            return std::nullopt;
        return Sets.back().Position;
    }
};

// An information box captioned with the application title.
void ShowInformation(IDialogs& Dialogs, const QString& Text, QWidget* Owner = nullptr);
// A Yes/No question with the question icon; true when the answer is Yes.
bool AskYesNo(IDialogs& Dialogs, const QString& Text, const QString& Caption, QWidget* Owner = nullptr);

// The text of the error box: a full stop is added when the last character's code is above that of
// the full stop.
QString ErrorBoxText(const QString& Message);
// The error box for an error nobody caught: its message, captioned with the application title.
void ShowException(IDialogs& Dialogs, const QString& Message, QWidget* Owner = nullptr);

// Runs an action of the user; an error that leaves it is shown in the error box and the program goes on.
template <typename Action>
void RunGuarded(IDialogs& Dialogs, QWidget* Owner, Action&& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        ShowException(Dialogs, ExceptionMessage(e), Owner);
    }
}

}  // namespace kestrum::tool
