#pragma once

#include <QRect>
#include <QSize>

namespace quorvel {

// Pixels per inch of a canvas, across and down.
struct Resolution {
    double X = 96;
    double Y = 96;
};

// A page coordinate to whole pixels: to the nearest, a half to the even neighbour.
int RoundPixel(double pixels);
// Millimetres to pixels at the canvas's resolution, not yet rounded.
double MmToPixels(double mm, double dpi);

// A4 at the given resolution: the size of the recorded page.
QSize SizePageMetafile(Resolution device);

// The sizes of the on-screen page at a zoom: the page image, the spacer that gives the scroll area
// its margin, and where the recorded page is stretched inside the image (right and bottom run
// past the image and are cut off).
struct PreviewGeometry {
    QSize Image;
    QSize Bevel;
    int StretchLeft = 0;
    int StretchTop = 0;
    int StretchRight = 0;
    int StretchBottom = 0;
};
PreviewGeometry PreviewGeometryAt(Resolution screen, int zoomPercent);

// The body text area of the page, left/top inclusive, right/bottom exclusive as drawn.
struct PageArea {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};
PageArea BodyArea(Resolution device);

// The height of the page's font cell: 4 mm.
int FontCellHeight(Resolution device);

}  // namespace quorvel
