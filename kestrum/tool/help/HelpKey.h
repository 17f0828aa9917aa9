#pragma once

// F1 anywhere in the program opens the user guide at the part of the window it was pressed in.
// Installed once by main(), on the application, so no window needs to know of the guide.

#include "tool/help/HelpViewer.h"

#include <QObject>
#include <QPointer>

class QRect;
class QToolButton;
class QWidget;

namespace kestrum::tool {

class HelpKey : public QObject {
    Q_OBJECT
public:
    // Watches every key of the application while it lives.
    HelpKey();
    ~HelpKey() override;

    // Opens the guide at the part of Context (a widget of the window the user is in).
    void ShowFor(const QWidget* context);
    // The guide's window once opened; null before, and after it was closed with its modal host.
    HelpViewer* Viewer() const { return viewer_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<HelpViewer> viewer_;
};

// A small "?" button at Geometry in Parent that opens the guide as F1 does there.
QToolButton* AddHelpButton(HelpKey& help, QWidget* parent, const QRect& geometry);

}  // namespace kestrum::tool
