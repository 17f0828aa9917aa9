#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace quorvel {

enum class MessageIcon {
    None,
    Information,
    Warning,
    Error,
    Question
};
enum class MessageButtons {
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel
};
enum class MessageResult {
    Ok,
    Cancel,
    Yes,
    No
};

struct MessageRequest {
    QWidget* Owner = nullptr;  // null: owned by the application, not by a window
    QString Text;
    QString Caption;
    MessageIcon Icon = MessageIcon::None;
    MessageButtons Buttons = MessageButtons::Ok;
};

struct OpenFileRequest {
    QWidget* Owner = nullptr;
    QString Filter;     // description and pattern pairs separated by '|', e.g. "Файлы XML|*.xml"
    QString Directory;  // the folder the dialog starts in; empty: the dialog's own choice
};

// The modal dialogs the windows show. The program uses the Qt implementation; tests use one that
// records every request and answers without showing anything.
class IDialogs {
public:
    virtual ~IDialogs() = default;

    virtual MessageResult ShowMessage(const MessageRequest& request) = 0;

    // Shows the file-open dialog modally. selectionChanged receives the full path of every item
    // selected while the dialog is open. Returns the chosen file, or nothing when cancelled.
    virtual std::optional<QString> OpenFile(const OpenFileRequest& request,
                                            const std::function<void(const QString&)>& selectionChanged)
        = 0;
    // Shows the file-save dialog modally (the filter as for opening; suggested: the name offered). Returns
    // the file chosen, or nothing when cancelled.
    virtual std::optional<QString> SaveFile(const OpenFileRequest& request, const QString& suggested) = 0;
};

// Message boxes show at most this many characters and lines of a text; the rest stays available (saved to a
// file from the box). A server may answer with megabytes.
constexpr qsizetype kBoxTextLimit = 2000;
constexpr qsizetype kBoxLineLimit = 40;

struct BoxText {
    QString Shown;  // the text, cut to the bounds with a note of its full size when longer
    bool Cut = false;
};

// The text a message box shows for text (which is always shown as plain text, never as markup).
BoxText TextForBox(const QString& text);

// The text of the standard error box: a full stop is added unless the message ends with one
// (or with a character whose code is lower).
QString ExceptionMessageText(const QString& message);

// Shows an error that reached the top of the program the way the platform reports it: its message,
// captioned with the application title, with the error icon and an OK button. advice, when given, is a line of
// its own after the message.
void ShowException(IDialogs& dialogs, const QString& message, const QString& advice = {});

}  // namespace quorvel
