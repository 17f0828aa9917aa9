/*
 * Lets a path reach a line edit by typing, browsing or dropping, with a length limit that binds
 * only the user's own editing. Text set by the program first raises the edit's maximum length to
 * fit, and later edits by the user bring it back towards TypedLimit. A choice in the browse dialog
 * and a dropped file both take the program's way in. A separate event filter handles Ctrl+A for
 * the edits it is installed on.
 */
#include "tool/gui/FileEdit.h"

#include "tool/core/Dialogs.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

namespace kestrum::tool {

namespace {

QString DroppedFile(const QMimeData* Data)
{
    if (Data == nullptr)
        return {};
    // URLs that are not local files are passed over, so a mixed drop still gives its first local
    // path.
    for (const QUrl& url : Data->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

}  // namespace

DropLineEdit::DropLineEdit(QWidget* Parent)
    : QLineEdit(Parent)
{
    setMaxLength(TypedLimit);
    // textEdited comes from the user's edits and not from setText, so a value set by the program
    // does not pass through here.
    connect(this, &QLineEdit::textEdited, this, [this] { FitLimit(); });
}

void DropLineEdit::FitLimit()
{
    // With 300 characters put in by the program the limit is 300; once the user deletes 10 it is
    // 290, and from 255 characters down it stays at 255.
    const int limit = std::max<int>(TypedLimit, static_cast<int>(text().size()));
    if (maxLength() == limit)
        return;
    // Setting the limit sets the text again, which moves the cursor to its end.
    const int cursor = cursorPosition();
    setMaxLength(limit);
    setCursorPosition(cursor);
}

void DropLineEdit::SetProgramText(const QString& Text)
{
    // The limit goes up before the text is set, because QLineEdit cuts new text to its current
    // maxLength.
    setMaxLength(std::max<int>(TypedLimit, static_cast<int>(Text.size())));
    setText(Text);
}

void DropLineEdit::dragEnterEvent(QDragEnterEvent* Event)
{
    if (!DroppedFile(Event->mimeData()).isEmpty())
        Event->acceptProposedAction();
    else
        QLineEdit::dragEnterEvent(Event);
}

bool DropLineEdit::TakeDrop(const QMimeData* Data)
{
    const QString file = DroppedFile(Data);
    if (file.isEmpty())
        return false;
    SetProgramText(file);
    return true;
}

void DropLineEdit::dropEvent(QDropEvent* Event)
{
    if (TakeDrop(Event->mimeData()))
        Event->acceptProposedAction();
    else
        QLineEdit::dropEvent(Event);
}

TFileEdit::TFileEdit(Kind FieldKind, IDialogs& Dialogs, QWidget* Parent)
    : QWidget(Parent)
    , Kind_(FieldKind)
    , Dialogs_(Dialogs)
    , Edit_(new DropLineEdit(this))
    , Browse_(new QToolButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(Edit_);
    layout->addWidget(Browse_);
    Browse_->setText(QStringLiteral("..."));
    Browse_->setFocusPolicy(Qt::NoFocus);
    connect(Browse_, &QToolButton::clicked, this, [this] { Browse(); });
}

void TFileEdit::SetFilter(const QString& Filter, const QString& DefaultExt)
{
    Filter_ = Filter;
    DefaultExt_ = DefaultExt;
}

void TFileEdit::Browse()
{
    std::optional<QString> chosen;
    if (Kind_ == Kind::File)
        chosen = Dialogs_.OpenFile({window(), Filter_, DefaultExt_, FileName(), QString()});
    else
        chosen = Dialogs_.ChooseFolder(window(), StartFolder_);
    if (chosen)
        SetFileName(*chosen);
    if (AfterDialog)
        AfterDialog();
}

bool SelectAllFilter::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(Event);
    if (key->key() != Qt::Key_A || !key->modifiers().testFlag(Qt::ControlModifier))
        return false;
    if (auto* edit = qobject_cast<QLineEdit*>(Watched)) {
        edit->selectAll();
        return true;
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(Watched)) {
        text->selectAll();
        return true;
    }
    // A drop-down list has no text to select.
    return qobject_cast<QComboBox*>(Watched) != nullptr;
}

}  // namespace kestrum::tool
