#pragma once

// The user guide's window: the guide in Markdown from the program's resources, shown by Qt's own
// Markdown reader, with an anchor on every heading so F1 and the guide's links can go to a part.

#include <QWidget>

class QTextBrowser;

namespace quorvel {

class HelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // Scrolls to the heading of Anchor (see GuideAnchor); the beginning when the guide has none.
    void ShowPart(const QString& anchor);
    // The anchor of the first heading in view; empty when none is.
    QString PartShown() const;
    bool HasPart(const QString& anchor) const;

    QTextBrowser* Browser() const { return browser_; }

private:
    QTextBrowser* browser_;
};

}  // namespace quorvel
