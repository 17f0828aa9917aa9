#include "app/RequestInProgress.h"

#include "transport/RequestHooks.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace quorvel {

RequestInProgress::RequestInProgress(const std::vector<QWidget*>& controls)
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
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        CancelRunningRequest();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quorvel
