#pragma once

// Which part of the administrator's guide (docs/kestrum.md) answers F1 in a window: a table from the
// windows, tabs and buttons to the anchors of the guide's headings.

#include <QString>
#include <QStringList>

class QWidget;

namespace kestrum::tool {

// The anchor of a heading, as GitHub makes it, so links in the guide work there and in the program:
// lower case, letters, digits, "-" and "_" kept, blanks become "-", everything else dropped.
QString GuideAnchor(const QString& Heading);

// The part for a key pressed in Widget: the first of it and its parents (for a tab control, its
// current page first) the table knows, otherwise the main window's part.
QString GuidePartFor(const QWidget* Widget);

// Every anchor the table names (the guide must have each).
QStringList GuideParts();

}  // namespace kestrum::tool
