#include "app/RequestInProgress.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <utility>

namespace quorvel {

RequestInProgress::RequestInProgress(std::function<void()> cancel)
    : cancel_(std::move(cancel))
    , modalAtStart_(QApplication::activeModalWidget())
{
    // Installed last, so it sees keys before the windows' own Escape handling.
    qApp->installEventFilter(this);
}

RequestInProgress::~RequestInProgress()
{
    qApp->removeEventFilter(this);
}

bool RequestInProgress::eventFilter(QObject* watched, QEvent* event)
{
    // Only the key itself: its release and the shortcut check are let pass (they do nothing on their own).
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
        && QApplication::activeModalWidget() == modalAtStart_) {
        cancel_();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quorvel
