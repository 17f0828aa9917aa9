/*
 * Moves a form to a position computed from its owner's frame, its own size and the primary screen,
 * falling back to a remembered main window when no owner is given.
 */
#include "utils/gui/CenterForm.h"

#include "utils/FormPlacement.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace kestrum {

namespace {
// QPointer turns null when the widget is destroyed, so MainForm() never returns a dangling
// pointer.
QPointer<QWidget> mainForm;
}

void SetMainForm(QWidget* MainForm)
{
    mainForm = MainForm;
}

QWidget* MainForm()
{
    return mainForm.data();
}

void CenterForm(QWidget* Owner, QWidget* Form)
{
    if (Form == nullptr)
        return;
    // The main form is not made its own owner; it is placed with no owner rectangle.
    if (Owner == nullptr && Form != MainForm())
        Owner = MainForm();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen != nullptr ? screen->geometry().size() : QSize();
    const QSize workArea = screen != nullptr ? screen->availableGeometry().size() : QSize();
    std::optional<QRect> owner;
    if (Owner != nullptr)
        owner = Owner->frameGeometry();
    Form->move(CenterFormPosition(owner, Form->frameGeometry().size(), screenSize, workArea));
}

}  // namespace kestrum
