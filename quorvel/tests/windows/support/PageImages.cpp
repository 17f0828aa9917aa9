/*
 * Helpers that let tests judge a rendered page by its pixels. DecodeBarCodes() hands an image file
 * to zbarimg, IsBlank() checks a rectangle for ink, and MeasurePage() combines the two dark-pixel
 * searches to find where the bars and the text begin, converting between millimetres and pixels at
 * the given resolution.
 */
#include "tests/windows/support/PageImages.h"

#include "page/PageGeometry.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace quorvel::testing {

void EnsureApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    // QApplication keeps references to argc and argv, so they must live as long as it does; hence
    // the statics. The object is never deleted and lasts until the process ends.
    static int argc = 1;
    static char name[] = "quorvel_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

QString DecodeBarCodes(const QString& imageFile)
{
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), imageFile});
    // Throwing here keeps a missing tool from looking like a page without bar codes, which gives
    // an empty text.
    if (!zbar.waitForStarted(10000))
        throw std::runtime_error("zbarimg cannot be started; scripts/install-deps.sh installs zbar-tools");
    zbar.waitForFinished(60000);
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

QString DecodeBarCodes(const QImage& image)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("page.png"));
    if (qEnvironmentVariableIsSet("QUORVEL_KEEP_IMAGES"))
        image.save(qEnvironmentVariable("QUORVEL_KEEP_IMAGES") + QStringLiteral("/page-%1.png").arg(image.width()));
    if (!image.save(file))
        throw std::runtime_error("cannot save the page image");
    // The file is decoded before dir is destroyed and removes it.
    return DecodeBarCodes(file);
}

// The area is clipped to the image first, so one lying wholly outside counts as blank. The limit
// is stricter than IsDark()'s: a grey of 150 is ink here but not dark there.
bool IsBlank(const QImage& image, const QRect& area)
{
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (qGray(image.pixel(x, y)) < 200)
                return false;
    return true;
}

namespace {

bool IsDark(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 128;
}

}  // namespace

// Rows run from top up to but not including bottom. Scanning column by column makes the leftmost
// dark pixel win, whatever its row.
int FirstDarkColumn(const QImage& image, int top, int bottom)
{
    for (int x = 0; x < image.width(); ++x) {
        for (int y = top; y < bottom; ++y) {
            if (IsDark(image, x, y))
                return x;
        }
    }
    return -1;
}

int FirstDarkRow(const QImage& image, int from, int left, int right)
{
    for (int y = from; y < image.height(); ++y) {
        for (int x = left; x < right; ++x) {
            if (IsDark(image, x, y))
                return y;
        }
    }
    return -1;
}

PageMarks MeasurePage(const QImage& page, double dpi)
{
    const auto pixels = [dpi](double mm) { return static_cast<int>(MmToPixels(mm, dpi)); };
    const auto mm = [dpi](int dots) { return dots / MmToPixels(1, dpi); };
    // The bars stand 10 mm in and 15 mm down, the body 25 mm down: each is looked for in a band around it.
    const int barLeft = FirstDarkColumn(page, pixels(16), pixels(21));
    // Needs barLeft first: only a strip 1 mm wide, starting at the first bar, is searched, so ink
    // further right cannot be taken for the top of the bars.
    const int barTop = FirstDarkRow(page, pixels(10), barLeft, barLeft + pixels(1));
    // Starts at 23 mm, above the body's 25 mm, and leaves out the outer columns of the sheet.
    const int textTop = FirstDarkRow(page, pixels(23), pixels(5), pixels(205));
    return {mm(barLeft), mm(barTop), mm(textTop)};
}

}  // namespace quorvel::testing
