#pragma once

// A file-name or folder field with a browse button: the text can be typed, picked in the dialog or
// dropped on the field as a file from the file manager.

#include <QLineEdit>
#include <QWidget>

#include <functional>

class QMimeData;
class QToolButton;

namespace kestrum::tool {

class IDialogs;

// The edit of the field: takes a dropped local file (or folder) as its text. As the platform's
// edit, it limits what the user types or pastes to TypedLimit characters, never what the program
// puts in.
class DropLineEdit : public QLineEdit {
public:
    explicit DropLineEdit(QWidget* Parent = nullptr);

    static constexpr int TypedLimit = 255;

    // Puts a value of the program (a setting, a known database's file, a dialog's choice, a drop)
    // into the field whole.
    void SetProgramText(const QString& Text);
    // Takes the first local file of dropped data as the text; false when it holds none.
    bool TakeDrop(const QMimeData* Data);

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    // The limit never cuts the text there is; a longer text only takes no more typing.
    void FitLimit();
};

class TFileEdit : public QWidget {
public:
    enum class Kind {
        File,
        Folder
    };

    TFileEdit(Kind FieldKind, IDialogs& Dialogs, QWidget* Parent);

    // For files: the dialog's filter ("Файл данных|*.MDF|All files (*.*)|*.*") and default extension.
    void SetFilter(const QString& Filter, const QString& DefaultExt);
    // For folders: where the dialog starts.
    void SetStartFolder(const QString& Folder) { StartFolder_ = Folder; }

    QString FileName() const { return Edit_->text(); }
    void SetFileName(const QString& Name) { Edit_->SetProgramText(Name); }
    DropLineEdit* Edit() const { return Edit_; }
    QToolButton* BrowseButton() const { return Browse_; }

    // The browse button's work.
    void Browse();
    // Called after the browse dialog has closed, whatever was chosen.
    std::function<void()> AfterDialog;

private:
    Kind Kind_;
    IDialogs& Dialogs_;
    DropLineEdit* Edit_;
    QToolButton* Browse_;
    QString Filter_;
    QString DefaultExt_;
    QString StartFolder_;
};

// Ctrl+A, with or without other modifiers, selects the whole text of the edit it watches; on a
// drop-down list without an edit it does nothing.
class SelectAllFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

}  // namespace kestrum::tool
