#pragma once

#include <QChar>

#include <functional>

class QEvent;
class QObject;
class QWidget;

namespace quorvel {

// Hands a key typed anywhere in the form to handler before the focused component sees it; true when
// the handler took it. Only keys of the form's own window count, so a window on top keeps its keys.
bool PreviewFormKey(const QWidget* form, QObject* watched, QEvent* event, const std::function<bool(QChar)>& handler);

// Closes the form when key is Escape (code 27); true when it did.
bool CloseOnEscape(QWidget* form, QChar key);

}  // namespace quorvel
