#pragma once

#include <QImage>
#include <QString>

namespace quorvel::testing {

// Creates the application object once for the whole test program (fonts and printers need it).
void EnsureApplication();

// Reads the bar codes in an image file with Debian's zbarimg; returns the decoded text of each
// symbol, one per line, or an empty text when none was read.
QString DecodeBarCodes(const QString& imageFile);
// The same for an image, saved to a temporary file first.
QString DecodeBarCodes(const QImage& image);

// True when every pixel of the rectangle is white (or near it).
bool IsBlank(const QImage& image, const QRect& area);

// The first column from the left with a dark pixel between the rows top and bottom; -1 when none.
int FirstDarkColumn(const QImage& image, int top, int bottom);
// The first row from the top, from row `from` on, with a dark pixel between the columns left and right; -1 when
// none.
int FirstDarkRow(const QImage& image, int from, int left, int right);

// Where the confirmation page's ink begins on a page image of dpi dots per inch, in millimetres from the
// sheet's corner: the bar code's first bar from the left and from the top, and the body text from the top.
struct PageMarks {
    double BarLeftMm = 0;
    double BarTopMm = 0;
    double TextTopMm = 0;
};
PageMarks MeasurePage(const QImage& page, double dpi);

}  // namespace quorvel::testing
