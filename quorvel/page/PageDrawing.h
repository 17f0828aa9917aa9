#pragma once

#include "page/PageGeometry.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>
#include <vector>

class QImage;
class QPainter;
class QPicture;

namespace quorvel {

// The texts of the confirmation page.
struct PageContent {
    QString Text;       // body: lines separated by line feeds
    QString RegNumber;  // drawn as the bar code; none when empty
};

// Why the page may not go out as a confirmation of registration: it has no number, or its bar code could not
// carry the whole number (a scanner would read another one). Empty when it may.
QString ConfirmationRefusal(const PageContent& page);

// The title of the confirmation page, two lines.
extern const QString PageTitleLine1;
extern const QString PageTitleLine2;

// Up to and including the first blank anywhere in the text; failing that the first comma, then the
// first semicolon, then the first line feed; otherwise the whole text.
QString FirstWord(const QString& text);
// Up to and including the first line feed, or the whole text.
QString FirstLine(const QString& text);
// Without the leading and trailing characters whose code is 32 or less.
QString TrimControls(const QString& text);

// One line of wrapped body text: the top of its cell and what is drawn there.
struct PlacedLine {
    int Top = 0;
    QString Text;
};
using TextWidth = std::function<int(const QString&)>;
// Lays text out line by line from the area's top-left corner: a line wider than the area is broken
// into the words that fit; drawing stops when the next line's cell would not fit in the area.
std::vector<PlacedLine> LayoutWrappedText(const QString& text, const PageArea& area, int cellHeight,
                                          const TextWidth& width);

// Draws the laid-out text with the painter's current font.
void DrawWrappedText(QPainter& painter, const QString& text, const PageArea& area, int cellHeight);

// The page's one font: the default typeface, sized so that its cell is cellHeight pixels high.
QFont PageFont(int cellHeight);

// Draws the whole page, bar code, title and body, on a canvas of the given resolution whose
// origin is the page's origin.
void DrawPage(QPainter& painter, Resolution device, const PageContent& page);

// Paints the empty sheet of the preview on the page image: white, with a frame and a shadow in
// the colour of the area around it.
void PaintSheet(QImage& image, const QColor& shadow);

// Draws the recorded page onto the page image, stretched into the place the geometry gives.
void StretchPageToImage(QImage& image, const QPicture& page, QSize pageSize, const PreviewGeometry& geometry);

}  // namespace quorvel
