/*
 * Lets a window examine typed characters before its child widgets get them, from inside an event
 * filter, and supplies the Escape handling that such a filter can use.
 */
#include "windows/KeyPreview.h"

#include <QKeyEvent>
#include <QWidget>

namespace quorvel {

bool PreviewFormKey(const QWidget* form, QObject* watched, QEvent* event, const std::function<bool(QChar)>& handler)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()
        || static_cast<QWidget*>(watched)->window() != form)
        return false;
    const QString text = static_cast<QKeyEvent*>(event)->text();
    // Keys without text, such as the arrows, pass on untouched.
    return text.size() == 1 && handler(text.front());
}

bool CloseOnEscape(QWidget* form, QChar key)
{
    if (key.unicode() != 27)
        return false;
    form->close();
    return true;
}

}  // namespace quorvel
