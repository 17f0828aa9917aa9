/*
 * Paints the print button's icon in code: DrawPrinter makes one 40 by 40 picture from a body
 * colour, an ink colour and a shift, and PrintGlyph calls it once for each icon mode it fills.
 */
#include "windows/PrintGlyph.h"

#include <QPainter>
#include <QPixmap>

namespace quorvel {

namespace {

QPixmap DrawPrinter(const QColor& body, const QColor& ink, QPoint shift)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(shift);
    p.setPen(QPen(ink, 1.5));
    // The order matters, as later shapes cover earlier ones: the body hides the first sheet's
    // lower edge, and the second sheet lies over the body.
    p.setBrush(Qt::white);
    p.drawRect(QRectF(11, 3, 18, 14));  // the sheet going in
    p.setBrush(body);
    p.drawRoundedRect(QRectF(3, 15, 34, 14), 3, 3);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 24, 22, 13));  // the printed sheet coming out
    // Gives three lines of print, at 28, 31 and 34.
    for (int y = 28; y <= 34; y += 3)
        p.drawLine(QPointF(12, y), QPointF(28, y));
    p.setBrush(QColor(60, 170, 60));
    p.drawEllipse(QRectF(31, 18, 3, 3));
    return pixmap;
}

}  // namespace

QIcon PrintGlyph()
{
    QIcon icon;
    icon.addPixmap(DrawPrinter(QColor(170, 175, 190), QColor(40, 40, 50), {}), QIcon::Normal);
    icon.addPixmap(DrawPrinter(QColor(215, 215, 215), QColor(150, 150, 150), {}), QIcon::Disabled);
    // Darker and one pixel to the right and down, to stand apart from the normal picture.
    icon.addPixmap(DrawPrinter(QColor(150, 160, 185), QColor(20, 20, 30), {1, 1}), QIcon::Active);
    return icon;
}

}  // namespace quorvel
