#include "app/RequestInProgress.h"

#include "transport/RequestHooks.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace quorvel {

RequestInProgress::RequestInProgress(const std::vector<QWidget*>& controls)
    : modalAtStart_(QApplication::activeModalWidget())
{
    for (QWidget* control : controls) {
        if (control == nullptr)
            continue;
        held_.push_back({control, control->isEnabled()});
        control->setEnabled(false);
    }
    // Installed last, so it sees keys before the windows' own Escape handling.
    qApp->installEventFilter(this);
}

RequestInProgress::~RequestInProgress()
{
    qApp->removeEventFilter(this);
    for (const Held& h : held_) {
        if (h.control != nullptr)
            h.control->setEnabled(h.wasEnabled);
    }
}

bool RequestInProgress::eventFilter(QObject* watched, QEvent* event)
{
    // Only the key itself: its release and the shortcut check are let pass (they do nothing on their own).
    // A box the request itself put up (the proxy's refusal) takes its own Escape: the request has ended
    // there, and closing the box must not turn its outcome into a cancel.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
        && QApplication::activeModalWidget() == modalAtStart_) {
        CancelRunningRequest();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quorvel
