/*
 * Converts millimetres on an A4 page into pixels for the recorded page, its preview, the body area
 * and the font cell. Values stay fractional until RoundPixel makes them whole.
 */
#include "page/PageGeometry.h"

#include <cmath>

namespace quorvel {

namespace {

constexpr double A4Width = 210;
constexpr double A4Height = 297;
constexpr double MmPerInch = 25.4;

}  // namespace

int RoundPixel(double pixels)
{
    // std::nearbyint follows the default rounding mode, which is to nearest with ties to even.
    return static_cast<int>(std::nearbyint(pixels));
}

double MmToPixels(double mm, double dpi)
{
    return mm * dpi / MmPerInch;
}

QSize SizePageMetafile(Resolution device)
{
    return {RoundPixel(MmToPixels(A4Width, device.X)), RoundPixel(MmToPixels(A4Height, device.Y))};
}

PreviewGeometry PreviewGeometryAt(Resolution screen, int zoomPercent)
{
    // Screen pixels for one page millimetre at this zoom: 96 dpi gives 3.78 at 100 percent and
    // 1.89 at 50.
    const double sx = MmToPixels(1, screen.X) * zoomPercent / 100;
    const double sy = MmToPixels(1, screen.Y) * zoomPercent / 100;
    PreviewGeometry g;
    g.Image = {RoundPixel(A4Width * sx), RoundPixel(A4Height * sy)};
    g.Bevel = g.Image + QSize(40, 40);
    g.StretchLeft = RoundPixel(5 * sx);
    g.StretchTop = RoundPixel(5 * sy);
    // Added to the rounded image size, so the overhang is measured from the image's real edge: 794
    // + 8 = 802 at 96 dpi and 100 percent.
    g.StretchRight = g.Image.width() + RoundPixel(2 * sx);
    g.StretchBottom = g.Image.height() + RoundPixel(2 * sy);
    return g;
}

PageArea BodyArea(Resolution device)
{
    return {RoundPixel(MmToPixels(10, device.X)), RoundPixel(MmToPixels(25, device.Y)),
            RoundPixel(MmToPixels(200, device.X)), RoundPixel(MmToPixels(275, device.Y))};
}

int FontCellHeight(Resolution device)
{
    return RoundPixel(MmToPixels(4, device.Y));
}

}  // namespace quorvel
