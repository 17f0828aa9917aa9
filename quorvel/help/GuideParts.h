#pragma once

// Which part of the user guide (docs/quorvel.md) answers F1 in a window: a table from the windows'
// and buttons' object names to the anchors of the guide's headings.

#include <QString>
#include <QStringList>

class QWidget;

namespace quorvel {

// The anchor of a heading, as GitHub makes it, so links in the guide work there and in the program:
// lower case, letters, digits, "-" and "_" kept, blanks become "-", everything else dropped.
QString GuideAnchor(const QString& heading);

// The part for a key pressed in Widget: the first of it and its parents the table names, otherwise
// the main window's part.
QString GuidePartFor(const QWidget* widget);

// Every anchor the table names (the guide must have each).
QStringList GuideParts();

}  // namespace quorvel
