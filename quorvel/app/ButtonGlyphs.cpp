/*
 * Paints the button icons in code instead of loading image files. Each glyph is a function that
 * draws on a transparent square canvas set up by Draw; TwoState then pairs the picture with a
 * greyed copy for the disabled button. Later shapes cover earlier ones, so the order of the
 * drawing calls matters.
 */
#include "app/ButtonGlyphs.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace quorvel {

namespace {

// The glyphs use fixed coordinates that reach up to 39, so another size needs new coordinates as
// well.
constexpr int glyphSize = 40;

// QPixmap needs a running QGuiApplication, so the glyphs cannot be made before it exists.
QPixmap Draw(const std::function<void(QPainter&)>& paint)
{
    QPixmap pixmap(glyphSize, glyphSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return pixmap;
}

QPixmap Greyed(const QPixmap& pixmap)
{
    // This format keeps colour and alpha apart, so each can be set without rescaling the other.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            // Squeezes the brightness into a pale range: black gives 128, white 128 + 255 / 3 =
            // 213. Alpha is halved, so transparent pixels stay transparent.
            const int grey = 128 + qGray(c) / 3;
            image.setPixel(x, y, qRgba(grey, grey, grey, qAlpha(c) / 2));
        }
    }
    return QPixmap::fromImage(image);
}

QIcon TwoState(const QPixmap& normal)
{
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(Greyed(normal), QIcon::Disabled);
    return icon;
}

void Sheet(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(QColor(70, 70, 90), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(QPen(QColor(150, 160, 180), 1.5));
    // Text lines every 5 pixels, kept off the lower edge: a sheet from 7 to 27 gets them at 13, 18
    // and 23.
    for (qreal y = r.top() + 6; y < r.bottom() - 3; y += 5)
        p.drawLine(QPointF(r.left() + 4, y), QPointF(r.right() - 4, y));
}

void Folder(QPainter& p)
{
    p.setPen(QPen(QColor(140, 100, 20), 1.5));
    p.setBrush(QColor(240, 200, 80));
    QPainterPath back;
    back.moveTo(3, 10);
    back.lineTo(15, 10);
    back.lineTo(18, 13);
    back.lineTo(35, 13);
    back.lineTo(35, 34);
    back.lineTo(3, 34);
    back.closeSubpath();
    p.drawPath(back);
    Sheet(p, QRectF(9, 7, 20, 20));
    // Sheet leaves its own pen and brush in the painter, so the folder's colours are set again.
    // The front flap comes last and hides the sheet below y = 19.
    p.setPen(QPen(QColor(140, 100, 20), 1.5));
    p.setBrush(QColor(250, 215, 100));
    p.drawPolygon(QPolygonF({QPointF(3, 34), QPointF(9, 19), QPointF(39, 19), QPointF(35, 34)}));
}

void Magnifier(QPainter& p)
{
    Sheet(p, QRectF(4, 3, 24, 31));
    p.setPen(QPen(QColor(60, 60, 60), 4, Qt::SolidLine, Qt::RoundCap));
    // The handle starts about 7.8 pixels from the lens centre, just inside the radius of 8, so the
    // lens drawn after it covers the joint.
    p.drawLine(QPointF(27, 27), QPointF(36, 36));
    p.setPen(QPen(QColor(40, 70, 140), 2.5));
    p.setBrush(QColor(200, 225, 255, 200));
    p.drawEllipse(QPointF(22, 21), 8, 8);
}

void Arrow(QPainter& p)
{
    Sheet(p, QRectF(3, 3, 22, 30));
    p.setPen(QPen(QColor(20, 100, 30), 1.5));
    p.setBrush(QColor(60, 180, 70));
    p.drawPolygon(QPolygonF({QPointF(16, 20), QPointF(27, 20), QPointF(27, 13), QPointF(38, 25), QPointF(27, 37),
                             QPointF(27, 30), QPointF(16, 30)}));
}

void CheckMark(QPainter& p, QPointF offset)
{
    // Moves sheet and tick together. The shift is not undone, which is harmless because Draw makes
    // a new painter for each picture.
    p.translate(offset);
    Sheet(p, QRectF(4, 3, 24, 31));
    p.setPen(QPen(QColor(30, 150, 40), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(14, 23), QPointF(21, 31), QPointF(36, 12)}));
}

void Door(QPainter& p)
{
    p.setPen(QPen(QColor(90, 50, 20), 1.5));
    p.setBrush(QColor(160, 100, 50));
    p.drawRect(QRectF(6, 3, 20, 34));
    p.setBrush(QColor(240, 200, 80));
    p.drawEllipse(QPointF(22, 21), 1.8, 1.8);
    p.setPen(QPen(QColor(170, 30, 30), 1.5));
    p.setBrush(QColor(220, 50, 50));
    // Drawn over the door, with the tip at x = 38, 12 pixels beyond the door's right edge at 26.
    p.drawPolygon(QPolygonF({QPointF(18, 16), QPointF(28, 16), QPointF(28, 10), QPointF(38, 20), QPointF(28, 30),
                             QPointF(28, 24), QPointF(18, 24)}));
}

}  // namespace

QIcon OpenGlyph() { return TwoState(Draw(Folder)); }
QIcon StatusGlyph() { return TwoState(Draw(Magnifier)); }
QIcon SendGlyph() { return TwoState(Draw(Arrow)); }
QIcon ExitGlyph() { return TwoState(Draw(Door)); }

QIcon CheckGlyph()
{
    QIcon icon = TwoState(Draw([](QPainter& p) { CheckMark(p, {}); }));
    icon.addPixmap(Draw([](QPainter& p) { CheckMark(p, {1, 1}); }), QIcon::Active);  // pressed: moved down a pixel
    return icon;
}

}  // namespace quorvel
