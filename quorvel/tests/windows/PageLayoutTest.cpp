// The confirmation page without a window: geometry, word breaking, the line limit and the bar code,
// drawn on plain images at printer and screen resolutions.
#include "page/Code39.h"
#include "page/PageDrawing.h"
#include "page/PageGeometry.h"
#include "page/PagePrinter.h"
#include "tests/windows/support/PageImages.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorvel;
using quorvel::testing::DecodeBarCodes;

namespace {

// Digits and slashes only, 23 characters that all have bars of their own, so the decoder must give
// back exactly this text.
const QString number = QStringLiteral("10216100/150324/0012345");

// The page drawn straight on an image as big as an A4 sheet at the resolution, as on a printer.
QImage DrawOnSheet(const PageContent& page, double dpi)
{
    // A new QImage holds undefined pixels, so it is filled with white before drawing; otherwise
    // the blank checks and the decoder would see noise.
    QImage image(SizePageMetafile({dpi, dpi}), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    DrawPage(painter, {dpi, dpi}, page);
    return image;
}

// The band of the sheet where the bars stand, 15 to 22 mm down.
QImage BarBand(const QImage& sheet, double dpi)
{
    // At 300 dpi the band runs from row 177 to row 259, counted from the sheet's top edge. The
    // full width is kept, so two bands are equal only if their bars start and end at the same
    // columns.
    const int top = static_cast<int>(MmToPixels(15, dpi));
    const int bottom = static_cast<int>(MmToPixels(22, dpi));
    return sheet.copy(0, top, sheet.width(), bottom - top);
}

// A measure where every character is 10 pixels wide, to show the breaking rules plainly.
int TenPerCharacter(const QString& text) { return static_cast<int>(text.size()) * 10; }

QStringList Texts(const std::vector<PlacedLine>& lines)
{
    QStringList texts;
    for (const PlacedLine& line : lines)
        texts << line.Text;
    return texts;
}

// Numbers from 1 and leaves no line feed at the end, so the text has exactly count lines and the
// last line placed tells how many fitted.
QString NumberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Строка %1").arg(i);
    return lines.join(u'\n');
}

// For tests that need fonts: Qt requires an application object before fonts are used. The tests
// that only calculate use plain TEST.
class PageLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quorvel::testing::EnsureApplication(); }
};

}  // namespace

// GoogleTest finds PrintTo through the namespace of the argument's type. Qt's types are in the
// global namespace, so these two stand outside the unnamed one; they make failures show readable
// text.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
void PrintTo(const QStringList& texts, std::ostream* os) { *os << '[' << texts.join(u'|').toStdString() << ']'; }

// A half goes to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. 1122.519 is the height of an
// A4 sheet in pixels at 96 dpi.
TEST(PageGeometry, RoundsHalfToEven)
{
    EXPECT_EQ(RoundPixel(2.5), 2);
    EXPECT_EQ(RoundPixel(3.5), 4);
    EXPECT_EQ(RoundPixel(1122.519), 1123);
    EXPECT_EQ(RoundPixel(-0.5), 0);
}

struct PreviewCase {
    double Dpi;
    int Zoom;
    QSize Image;
    int StretchLeft;
    int StretchRight;
};

TEST(PageGeometry, PreviewImageAtEachZoom)
{
    const PreviewCase cases[] = {
        {96, 100, {794, 1123}, 19, 794 + 8},
        {96, 150, {1191, 1684}, 28, 1191 + 11},
        {96, 500, {3969, 5613}, 94, 3969 + 38},
        {96, 50, {397, 561}, 9, 397 + 4},
        {120, 100, {992, 1403}, 24, 992 + 9},
    };
    for (const PreviewCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Dpi << " dpi at " << c.Zoom << "%");
        const PreviewGeometry g = PreviewGeometryAt({c.Dpi, c.Dpi}, c.Zoom);
        EXPECT_EQ(g.Image, c.Image);
        EXPECT_EQ(g.Bevel, c.Image + QSize(40, 40));
        EXPECT_EQ(g.StretchLeft, c.StretchLeft);
        EXPECT_EQ(g.StretchTop, c.StretchLeft);
        EXPECT_EQ(g.StretchRight, c.StretchRight);
    }
}

TEST(PageGeometry, PrinterPageAreaAndFontCell)
{
    // The line limit's worked example: a 600-dpi printer.
    EXPECT_EQ(SizePageMetafile({600, 600}), QSize(4961, 7016));
    // A text line is 4 mm high: 94.49 pixels at 600 dpi, rounded to 94. The body is 250 mm high,
    // 5905 pixels, and 5905 / 94 is 62.8, which leaves room for 62 whole lines.
    EXPECT_EQ(FontCellHeight({600, 600}), 94);
    EXPECT_EQ(BodyArea({600, 600}).Height(), 5905);
    EXPECT_EQ(BodyArea({600, 600}).Left, 236);
    EXPECT_EQ(BodyArea({600, 600}).Width(), 4488);
    EXPECT_EQ(FontCellHeight({96, 96}), 15);
    EXPECT_EQ(BodyArea({96, 96}).Height(), 945);
}

// The kind of separator decides, not which comes first: in "a;b,c" the comma wins over the earlier
// semicolon, and in "a\nb;c" the semicolon wins over the earlier line feed. The word keeps its
// separator, and text without one is returned whole.
TEST(WrappedText, FirstWordPrefersBlankThenCommaThenSemicolonThenLineFeed)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a,b c"), QStringLiteral("a,b ")},
        {QStringLiteral("a;b,c"), QStringLiteral("a;b,")},
        {QStringLiteral("a\nb;c"), QStringLiteral("a\nb;")},
        {QStringLiteral("ab\ncd"), QStringLiteral("ab\n")},
        {QStringLiteral("abcd"), QStringLiteral("abcd")},
        {QString(), QString()},
    };
    for (const auto& [text, word] : cases)
        EXPECT_EQ(FirstWord(text), word) << text.toStdString();
}

// Both ends are trimmed, of blanks as well as control characters, so a text of nothing but a line
// feed becomes empty.
TEST(WrappedText, TrimsControlCharactersAndBlanks)
{
    EXPECT_EQ(TrimControls(QStringLiteral(" \t\r\nтекст \x01\n")), QStringLiteral("текст"));
    EXPECT_EQ(TrimControls(QStringLiteral("\n")), QString());
}

struct WrapCase {
    const char* Name;
    QString Text;
    QStringList Lines;
};

// Words are measured with the blank that ends them. In the second case "bbbb cccc" would take 90
// pixels, but "bbbb cccc " takes 100 and is broken, while the remainder "cccc dddd" fits whole. A
// line feed at the end of the text adds no line.
TEST(WrappedText, BreaksLinesWiderThanTheArea)
{
    // With a cell of 15 the height of 1000 has room for far more lines than these cases use, so
    // the line limit plays no part here.
    const PageArea area{0, 0, 100, 1000};  // ten characters
    const WrapCase cases[] = {
        {"fits", QStringLiteral("ten chars!"), {QStringLiteral("ten chars!")}},
        {"after a blank", QStringLiteral("aaaa, bbbb cccc dddd"), {QStringLiteral("aaaa,"), QStringLiteral("bbbb"), QStringLiteral("cccc dddd")}},
        {"after a comma when there is no blank", QStringLiteral("aaa,bbb,ccc,ddd"), {QStringLiteral("aaa,bbb,"), QStringLiteral("ccc,ddd")}},
        {"commas before the last blank never end a piece", QStringLiteral("aa,bb,cc,dd,ee ff"), {QStringLiteral("aa,bb,cc,dd,ee"), QStringLiteral("ff")}},
        {"a word wider than the area stands whole", QStringLiteral("xxxxxxxxxxxxxxx yy"), {QStringLiteral("xxxxxxxxxxxxxxx"), QStringLiteral("yy")}},
        {"empty lines take their place", QStringLiteral("a\n\nb\n"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"empty text draws one empty line", QString(), {QString()}},
    };
    for (const WrapCase& c : cases)
        EXPECT_EQ(Texts(LayoutWrappedText(c.Text, area, 15, TenPerCharacter)), c.Lines) << c.Name;
}

// The limit must be the same at each resolution. At 96 dpi 63 lines of 15 pixels would fill the
// 945-pixel body exactly, yet 62 are expected: a line that would end right on the bottom edge is
// left out.
TEST_F(PageLayout, SeventyLinesPrintTheirFirstSixtyTwo)
{
    for (const double dpi : {96.0, 300.0, 600.0}) {
        const Resolution device{dpi, dpi};
        const int cell = FontCellHeight(device);
        const QFontMetrics metrics(PageFont(cell));
        const auto lines = LayoutWrappedText(NumberedLines(70), BodyArea(device), cell,
                                             [&](const QString& s) { return metrics.horizontalAdvance(s); });
        ASSERT_EQ(lines.size(), 62u) << dpi;
        EXPECT_EQ(lines.back().Text, QStringLiteral("Строка 62"));
        EXPECT_EQ(lines.back().Top, BodyArea(device).Top + 61 * cell);
        EXPECT_LE(lines.back().Top + cell, BodyArea(device).Bottom);
    }
}

TEST_F(PageLayout, FontCellIsFourMillimetres)
{
    // The tolerance uses integer division: 1 pixel for cells of 15 and 35, and 3 for 94. Font
    // metrics are whole pixels and need not hit the wanted height exactly.
    for (const int cell : {15, 35, 94})
        EXPECT_NEAR(QFontMetrics(PageFont(cell)).height(), cell, 1 + cell / 40) << cell;
}

// Checks on real pixels what the layout test above checks on coordinates, using the same 70 lines.
TEST_F(PageLayout, DrawnSheetStopsAfterTheLastLineThatFits)
{
    const double dpi = 300;
    const QImage sheet = DrawOnSheet({NumberedLines(70), QString()}, dpi);
    const PageArea area = BodyArea({dpi, dpi});
    const int cell = FontCellHeight({dpi, dpi});
    // Line 62 is drawn, nothing below it.
    EXPECT_FALSE(quorvel::testing::IsBlank(sheet, QRect(area.Left, area.Top + 61 * cell, area.Width(), cell)));
    EXPECT_TRUE(quorvel::testing::IsBlank(sheet, QRect(0, area.Top + 62 * cell, sheet.width(), sheet.height())));
    // No number, no bar code; the title is there.
    EXPECT_TRUE(quorvel::testing::IsBlank(BarBand(sheet, dpi), BarBand(sheet, dpi).rect()));
    EXPECT_FALSE(quorvel::testing::IsBlank(sheet, QRect(0, 0, sheet.width(), static_cast<int>(MmToPixels(12, dpi)))));
}

// A row is 15 modules of bars and spaces plus one blank module that separates it from the next
// character. Nine elements with three of them wide give 6 * 1 + 3 * 3 = 15. For '0' the runs are 1
// 0 1 000 111 0 111 0 1, followed by the blank.
TEST(Code39, TableRowsAreNineElementsWithThreeWide)
{
    ASSERT_EQ(Code39Table.size(), 44u);
    EXPECT_EQ(Code39Modules('0'), "1010001110111010");
    EXPECT_EQ(Code39Modules('*'), "1000101110111010");
    std::string characters;
    for (const Code39Row& row : Code39Table) {
        characters += row.Character;
        ASSERT_EQ(row.Modules.size(), 16u) << row.Character;
        int elements = 0;
        int wide = 0;
        // Stops before module 15, so the separating blank is not counted as an element. Each pass
        // takes one run of equal modules; even elements must be bars and odd ones spaces.
        for (std::size_t i = 0; i < 15;) {
            std::size_t run = 1;
            while (i + run < 15 && row.Modules[i + run] == row.Modules[i])
                ++run;
            EXPECT_TRUE(run == 1 || run == 3) << row.Character;
            EXPECT_EQ(row.Modules[i], elements % 2 == 0 ? '1' : '0') << row.Character;
            wide += run == 3;
            ++elements;
            i += run;
        }
        EXPECT_EQ(elements, 9) << row.Character;
        EXPECT_EQ(wide, 3) << row.Character;
        EXPECT_EQ(row.Modules[15], '0') << row.Character;
    }
    EXPECT_EQ(characters, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*");
    EXPECT_TRUE(Code39Modules('a').empty());
}

// Asterisks are added unless the text already has both. "*123" has a start only and gets the full
// pair, and a lone "*" does not count as start and stop at once, so it becomes "***".
TEST(Code39, NumberIsFramedByStartAndStopOnce)
{
    EXPECT_EQ(Code39Text(QStringLiteral("123")), "*123*");
    EXPECT_EQ(Code39Text(QStringLiteral("*123*")), "*123*");
    EXPECT_EQ(Code39Text(QStringLiteral("*123")), "**123*");
    EXPECT_EQ(Code39Text(QStringLiteral("*")), "***");
    // Letters outside the table stay in the text and fall out of the bars with no room kept.
    EXPECT_EQ(Code39Symbol(Code39Text(QStringLiteral("1aЖ2"))), Code39Symbol("*12*"));
}

// A round trip through drawing and decoding. The decoded text is compared with the bare number, so
// the framing asterisks are not part of it.
TEST_F(PageLayout, RenderedPageBarCodeReadsBackAsTheNumber)
{
    for (const double dpi : {300.0, 600.0}) {
        const QImage sheet = DrawOnSheet({QStringLiteral("Декларация на товары"), number}, dpi);
        EXPECT_EQ(DecodeBarCodes(sheet), number) << dpi;
    }
}

// The bands are compared pixel by pixel: had a dropped letter left any space, the bars after it
// would be shifted. The two capitals are Cyrillic; a Latin P in that place would have bars of its
// own.
TEST_F(PageLayout, LowerCaseAndCyrillicLettersLeaveTheBarsWithNoGap)
{
    const double dpi = 300;
    const QImage plain = DrawOnSheet({QString(), number}, dpi);
    const QImage mixed = DrawOnSheet({QString(), QStringLiteral("10216100/abc150324/РФ0012345")}, dpi);
    EXPECT_EQ(BarBand(mixed, dpi), BarBand(plain, dpi));
    EXPECT_EQ(DecodeBarCodes(mixed), number);
}

TEST_F(PageLayout, NumberWithItsOwnAsterisksGetsNoMore)
{
    const double dpi = 300;
    EXPECT_EQ(BarBand(DrawOnSheet({QString(), QStringLiteral("*0012345*")}, dpi), dpi),
              BarBand(DrawOnSheet({QString(), QStringLiteral("0012345")}, dpi), dpi));
}

// Measures the bars along the middle row of the band. The number "0" is drawn as "*0*", three
// characters.
TEST_F(PageLayout, BarsStartTenMillimetresInAndAreOneModuleWide)
{
    const double dpi = 600;
    const QImage band = BarBand(DrawOnSheet({QString(), QStringLiteral("0")}, dpi), dpi);
    // 0.2 mm is 4.72 pixels at 600 dpi, rounded to 5, so the bars grow in whole pixels.
    const int module = RoundPixel(MmToPixels(0.2, dpi));
    ASSERT_EQ(module, 5);
    // The first bar of "*" is one module wide, centred on x = 10 mm cut to a pixel.
    const int first = static_cast<int>(MmToPixels(10, dpi));
    int left = 0;
    // Walks to the first dark pixel and then to the end of that bar. The pattern of "*" starts
    // with one bar module and three space modules, so the dark run is a single module.
    while (left < band.width() && qGray(band.pixel(left, band.height() / 2)) > 128)
        ++left;
    int right = left;
    while (right < band.width() && qGray(band.pixel(right, band.height() / 2)) < 128)
        ++right;
    EXPECT_NEAR(left, first - module / 2, 1);
    EXPECT_EQ(right - left, module);
    // Three characters of 16 modules, the last module a space.
    int last = band.width() - 1;
    while (last > 0 && qGray(band.pixel(last, band.height() / 2)) > 128)
        --last;
    // From the first bar to the last there are 47 modules, 235 pixels. last is the index of a dark
    // pixel, hence the + 1.
    EXPECT_NEAR(last + 1 - left, (3 * 16 - 1) * module, 1);
}

TEST_F(PageLayout, PreviewRecordedAtPrinterResolutionReadsBack)
{
    // The screen image is the printer-resolution page scaled down; a module is 0.2 mm, so a scanner
    // needs a zoom where it is a few screen pixels wide.
    const PreviewGeometry geometry = PreviewGeometryAt({96, 96}, 300);
    QImage image(geometry.Image, QImage::Format_RGB32);
    // The sheet has to be painted before the page is stretched over it. The page's rectangle
    // reaches past the image's right edge, and the last two checks make sure that the black frame
    // is still there afterwards.
    PaintSheet(image, QColor(144, 153, 174));
    const RecordedPage page = RecordPage({QStringLiteral("Декларация"), number}, {600, 600});
    StretchPageToImage(image, page.Picture, page.Size, geometry);
    EXPECT_EQ(image.size(), QSize(2381, 3368));
    EXPECT_EQ(DecodeBarCodes(image), number);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() / 2), QColor(Qt::black));
}

// The expected lists hold each character once, in order of appearance: six Cyrillic letters give
// one entry. Entries are whole code points, so a surrogate pair is one too. The asterisk is listed
// although the table has it, since in the bars it means start or stop.
TEST(Code39, CarriesANumberWholeOnlyWhenEveryCharacterHasBarsOfItsOwn)
{
    struct Case {
        const char* what;
        QString number;
        QList<char32_t> unreadable;
    };
    const Case cases[] = {
        {"a registration number", QStringLiteral("10005000/010124/0000001"), {}},
        {"every other character the table has", QStringLiteral("AZ -.$/+%"), {}},
        {"Cyrillic homoglyphs of O", QStringLiteral("10005000/010124/ОООООО1"), {U'\u041E'}},
        {"lower-case letters", QStringLiteral("10005000/abc"), {U'a', U'b', U'c'}},
        {"full-width digits", QStringLiteral("１２3"), {U'\uFF11', U'\uFF12'}},
        {"an asterisk inside", QStringLiteral("100*5"), {U'*'}},
        {"a number framed by its own asterisks", QStringLiteral("*123*"), {U'*'}},
        {"a no-break space", QStringLiteral("1\u00A02"), {U'\u00A0'}},
        {"a character beyond the BMP", QString::fromUcs4(U"1\U0001D7CE"), {U'\U0001D7CE'}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Code39Unreadable(c.number), c.unreadable) << c.what;
        EXPECT_EQ(Code39CarriesWhole(c.number), c.unreadable.isEmpty()) << c.what;
    }
    // Stands outside the loop because the rule there does not hold for it: an empty number has no
    // unreadable character and still cannot be carried.
    EXPECT_FALSE(Code39CarriesWhole(QString())) << "no number, no bar code";
}

// The refusal has to quote the number and name the offending character with its code point,
// because the Cyrillic letter looks just like a Latin one. An empty result means that the page may
// be printed.
TEST_F(PageLayout, ANumberTheBarCodeCannotCarryIsNoConfirmation)
{
    // Drawn as the page always drew it, the bar code of a number with Cyrillic "О"s in place of zeros scans as
    // another number: the page says so and is not a confirmation.
    const QString homoglyphs = QStringLiteral("10005000/010124/ОООООО1");
    EXPECT_EQ(DecodeBarCodes(DrawOnSheet({QString(), homoglyphs}, 300)), QStringLiteral("10005000/010124/1"));
    const QString refusal = ConfirmationRefusal({QStringLiteral("Декларация"), homoglyphs});
    EXPECT_TRUE(refusal.contains(QStringLiteral("\"10005000/010124/ОООООО1\""))) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("«О» (U+041E)"))) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("не печатается"))) << refusal.toStdString();

    for (const QString& other : {QStringLiteral("10005000/010124/abc"), QStringLiteral("１２３"), QStringLiteral("*123*")})
        EXPECT_FALSE(ConfirmationRefusal({QString(), other}).isEmpty()) << other.toStdString();
    // An empty number gets a message of its own, as there is no character to point at.
    EXPECT_TRUE(ConfirmationRefusal({QString(), QString()}).contains(QStringLiteral("не присвоен регистрационный номер")));
    EXPECT_TRUE(ConfirmationRefusal({QString(), number}).isEmpty());

    // Printing such a page starts no job: the print system is not even asked.
    for (const QString& refused : {homoglyphs, QString()}) {
        const PrintResult result = PrintPage({QStringLiteral("Декларация"), refused});
        EXPECT_EQ(result.Outcome, PrintOutcome::NotAConfirmation);
        // The expected refusal is built with an empty body text while the printed page has one, so
        // the message may depend on the number alone.
        EXPECT_EQ(PrintFailureText(result), ConfirmationRefusal({QString(), refused}));
    }
}
