/*
 * Draws the confirmation page, paints the preview's empty sheet and stretches a recorded page onto
 * it. DrawPage places the bar code, title and body in millimetres converted at the resolution it
 * is given. The body goes through LayoutWrappedText, which works out the lines from a width
 * function alone and needs no painter. DrawPage does not ask ConfirmationRefusal, so that check is
 * up to the caller. PaintSheet fills the whole image and therefore has to run before
 * StretchPageToImage.
 */
#include "page/PageDrawing.h"

#include "page/Code39.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QStringList>

#include <cmath>

namespace quorvel {

const QString PageTitleLine1 = QStringLiteral("Подтверждение регистрации электронной копии документа");
const QString PageTitleLine2 = QStringLiteral("в информационной системе таможенных органов");

namespace {

// An empty result means the delimiter is absent: when found, it is part of the result, which then
// has at least one character.
QString UpToFirst(const QString& text, QChar delimiter)
{
    const qsizetype at = text.indexOf(delimiter);
    return at < 0 ? QString() : text.left(at + 1);
}

// Draws the bar code of the number: each module is 0.2 mm, also the pen width of the bars, with x
// carried as a fraction of a pixel and bars cut to whole pixels.
void DrawBarCode(QPainter& painter, Resolution device, const QString& number)
{
    // A module is a whole number of pixels, so the printed width differs a little from 0.2 mm: at
    // 600 dpi 4.72 becomes 5, at 96 dpi 0.76 becomes 1. The minimum of 1 keeps bars from vanishing
    // at low resolutions.
    const int module = std::max(1, RoundPixel(MmToPixels(0.2, device.X)));
    const int top = static_cast<int>(MmToPixels(15, device.Y));
    const int bottom = static_cast<int>(MmToPixels(22, device.Y));
    painter.setPen(QPen(Qt::black, module, Qt::SolidLine, Qt::FlatCap));
    double x = MmToPixels(10, device.X);
    for (const char bar : Code39Symbol(Code39Text(number))) {
        if (bar == '1') {
            const int column = static_cast<int>(x);
            painter.drawLine(column, top, column, bottom);
        }
        x += module;
    }
}

// QPainter places text by its baseline; adding the ascent of the current font makes top the upper
// edge of the cell. The font must be set before this is called.
void DrawTextCell(QPainter& painter, int left, int top, const QString& text)
{
    painter.drawText(QPoint(left, top + painter.fontMetrics().ascent()), text);
}

}  // namespace

QString ConfirmationRefusal(const PageContent& page)
{
    // This test comes first because an empty number has no unreadable characters and would pass
    // the one below.
    if (page.RegNumber.isEmpty())
        return QStringLiteral("Документу не присвоен регистрационный номер: подтверждение регистрации не печатается.\n"
                              "Номер выдаёт сервер, когда принимает отправленный документ; подтверждение печатается "
                              "после этого.");
    const QList<char32_t> unreadable = Code39Unreadable(page.RegNumber);
    if (unreadable.isEmpty())
        return {};
    // Each character with its code, so that a Cyrillic "О" is not taken for a Latin "O" or a zero.
    QStringList shown;
    for (const char32_t c : unreadable)
        shown << QStringLiteral("«%1» (U+%2)")
                     .arg(QString::fromUcs4(&c, 1),
                          QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    // Both values go into a single arg call, so a "%2" within the number itself is not taken for a
    // placeholder.
    return QStringLiteral("Штрих-код не может передать регистрационный номер \"%1\" целиком: символов %2 нет в коде "
                          "Code 39, сканер прочёл бы другой номер. Подтверждение регистрации не печатается.\n"
                          "Сверьте номер с сервером запросом статуса и сообщите администратору сервера.")
        .arg(page.RegNumber, shown.join(QStringLiteral(", ")));
}

QString FirstWord(const QString& text)
{
    // The order of the delimiters decides, not their place in the text: "a,b c" gives "a,b "
    // although the comma comes earlier.
    for (const QChar delimiter : {QChar(u' '), QChar(u','), QChar(u';'), QChar(u'\n')}) {
        QString word = UpToFirst(text, delimiter);
        if (!word.isEmpty())
            return word;
    }
    return text;
}

QString FirstLine(const QString& text)
{
    const QString line = UpToFirst(text, u'\n');
    return line.isEmpty() ? text : line;
}

QString TrimControls(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// Each pass takes one line off the text, keeps what fits and puts the rest back for the next pass.
// Empty text still gives one empty line, since the end is tested only after a line is added.
std::vector<PlacedLine> LayoutWrappedText(const QString& text, const PageArea& area, int cellHeight,
                                          const TextWidth& width)
{
    std::vector<PlacedLine> lines;
    QString remaining = text;
    int y = area.Top;
    for (;;) {
        const QString line = FirstLine(remaining);
        remaining.remove(0, line.size());
        QString drawn = line;
        if (width(line) > area.Width()) {
            QString rest = line;
            // The first word is taken whatever its width, so a word wider than the area runs past
            // its edge but the loop still moves forward.
            QString taken = FirstWord(rest);
            rest.remove(0, taken.size());
            QString next = FirstWord(rest);
            // The trailing blank counts in the width, and an exact fit is refused here. With 10
            // pixels a character and an area of 100, "aaaa bbbb cccc" breaks after "aaaa ": adding
            // "bbbb " makes exactly 100. The next line, "bbbb cccc", is 90 wide and stays whole.
            while (!next.isEmpty() && width(taken + next) < area.Width()) {
                taken += next;
                rest.remove(0, next.size());
                next = FirstWord(rest);
            }
            // The rest still ends with its own line feed, if it had one, so it does not merge with
            // the line that follows.
            remaining.prepend(rest);
            drawn = taken;
        }
        lines.push_back({y, TrimControls(drawn)});
        y += cellHeight;
        // The next cell must end above the area's bottom, not on it: with a cell of 15 and a
        // height of 945, layout stops after 62 lines because 15 * 63 reaches 945. Text left over
        // is dropped.
        if (cellHeight * (static_cast<int>(lines.size()) + 1) >= area.Height() || remaining.isEmpty())
            break;
    }
    return lines;
}

void DrawWrappedText(QPainter& painter, const QString& text, const PageArea& area, int cellHeight)
{
    // Measuring with the painter's own metrics keeps the line breaks in step with the font and
    // device that draw the text.
    const QFontMetrics metrics = painter.fontMetrics();
    const auto width = [&metrics](const QString& piece) { return metrics.horizontalAdvance(piece); };
    for (const PlacedLine& line : LayoutWrappedText(text, area, cellHeight, width))
        DrawTextCell(painter, area.Left, line.Top, line.Text);
}

QFont PageFont(int cellHeight)
{
    // Qt sizes a font by its em; the page sizes it by its whole cell, ascent and descent together.
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(1, cellHeight));
    const int measured = QFontMetrics(font).height();
    // One proportional correction: if a 15 pixel font measures 18 high, the size becomes 15 * 15 /
    // 18 = 12.5, rounded to 12. A measured height of 0 is passed over, as it would be the divisor.
    if (measured > 0 && measured != cellHeight)
        font.setPixelSize(std::max(1, RoundPixel(static_cast<double>(cellHeight) * cellHeight / measured)));
    return font;
}

void DrawPage(QPainter& painter, Resolution device, const PageContent& page)
{
    painter.save();
    painter.setBackgroundMode(Qt::TransparentMode);
    if (!page.RegNumber.isEmpty())
        DrawBarCode(painter, device, page.RegNumber);

    const int cell = FontCellHeight(device);
    painter.setFont(PageFont(cell));
    // The bar code leaves its own pen behind, so the pen is set again for the text.
    painter.setPen(Qt::black);
    DrawTextCell(painter, RoundPixel(MmToPixels(60, device.X)), RoundPixel(MmToPixels(2, device.Y)), PageTitleLine1);
    DrawTextCell(painter, RoundPixel(MmToPixels(68, device.X)), RoundPixel(MmToPixels(6, device.Y)), PageTitleLine2);
    DrawWrappedText(painter, page.Text, BodyArea(device), cell);
    painter.restore();
}

void PaintSheet(QImage& image, const QColor& shadow)
{
    const int w = image.width();
    const int h = image.height();
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(shadow, 4));
    painter.drawPolyline(QPolygon({QPoint(0, h - 2), QPoint(w - 2, h - 2), QPoint(w - 2, 0)}));
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawRect(0, 0, w - 4, h - 4);  // the frame's last pixels at w - 4 and h - 4
    // These lines start 3 pixels in, so the shadow colour stays visible at the lower left and
    // upper right corners.
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(3, h - 2, w - 2, h - 2);
    painter.drawLine(w - 2, h - 2, w - 2, 3);
}

void StretchPageToImage(QImage& image, const QPicture& page, QSize pageSize, const PreviewGeometry& geometry)
{
    // An empty size would make the scale below divide by zero.
    if (pageSize.isEmpty())
        return;
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipRect(image.rect());
    // Moving before scaling keeps the offset in image pixels. At 96 dpi and 100 percent, a 794
    // pixel wide page goes from 19 to 802, a scale of 783 / 794.
    painter.translate(geometry.StretchLeft, geometry.StretchTop);
    painter.scale(static_cast<double>(geometry.StretchRight - geometry.StretchLeft) / pageSize.width(),
                  static_cast<double>(geometry.StretchBottom - geometry.StretchTop) / pageSize.height());
    painter.drawPicture(0, 0, page);
}

}  // namespace quorvel
