// Printing the confirmation page on a real default printer: a CUPS daemon of the test's own with a
// cups-pdf queue; the PDF it writes is turned into an image and its bar code read with zbarimg.
// Every test runs in a process of its own, so each can point CUPS where it wants before the first
// call into it.
#include "tests/windows/support/CupsPdfPrinter.h"
#include "tests/windows/support/PageImages.h"
#include "page/PagePrinter.h"
#include "windows/PreviewFrm.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStatusBar>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

const QString number = QStringLiteral("10216100/150324/0012345");

void UseCupsServer(const QString& server)
{
    qputenv("CUPS_SERVER", server.toUtf8());
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");
    EnsureApplication();
}

// Runs a CUPS administration command on the test's daemon; true when it succeeded.
bool Administer(const CupsPdfPrinter& printer, const QString& command, const QStringList& arguments)
{
    QProcess process;
    process.start(command, QStringList{QStringLiteral("-h"), printer.Server()} + arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}


// Where the preview's page image has its bars: 15 to 22 mm down the page, whose origin lies 5 mm inside the
// sheet's corner, from inside the sheet's frame to the middle; a millimetre less above and below, clear of the
// text.
QRect BarBand(const TPreviewForm& preview)
{
    const double perMm = preview.logicalDpiY() / 25.4 * preview.ZoomPercent / 100.0;
    const int top = static_cast<int>((5 + 16) * perMm);
    const int bottom = static_cast<int>((5 + 21) * perMm);
    const int left = static_cast<int>(2 * perMm);
    return QRect(left, top, preview.PageImage().width() / 2 - left, bottom - top);
}

struct ShownError {
    QString Text;
    QString Caption;
};

}  // namespace

TEST(Printing, PreviewPrintsOnTheDefaultCupsPrinterAndTheBarCodeReadsBack)
{
    if (const QString why = CupsPdfPrinter::WhyUnavailable(); !why.isEmpty())
        GTEST_SKIP() << "no CUPS printer of the test's own: " << why.toStdString();
    CupsPdfPrinter printer;
    ASSERT_TRUE(printer.Start()) << printer.Error().toStdString();
    UseCupsServer(printer.Server());

    const std::optional<DefaultPrinter> found = FindDefaultPrinter();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->Name, printer.Queue());
    EXPECT_GT(found->Dpi.X, 96);

    TPreviewForm preview;
    preview.PageText = QStringLiteral("Декларация на товары\nРегистрационный номер: ") + number;
    preview.PageRegNumber = number;
    std::vector<ShownError> shown;
    preview.ShowError = [&](QWidget*, const QString& text, const QString& caption) { shown.push_back({text, caption}); };
    preview.RenderPreview();  // recorded against the printer
    preview.PrintButtonClick();
    EXPECT_TRUE(shown.empty()) << shown.front().Text.toStdString();

    const QString pdf = printer.WaitForPdf(90000);
    ASSERT_FALSE(pdf.isEmpty()) << "cups-pdf wrote no PDF";
    EXPECT_EQ(printer.Pdfs().size(), 1);
    const QString image = PdfPageToImage(pdf, 300);
    EXPECT_EQ(DecodeBarCodes(image), number);
    // An A4 sheet with the title above the bars and the body below them. (The PDF's own text
    // cannot be compared: the queue's PostScript step keeps the glyphs but not their letters.)
    const QImage page(image);
    EXPECT_NEAR(page.width(), 2480, 2);
    EXPECT_NEAR(page.height(), 3508, 2);
    EXPECT_FALSE(IsBlank(page, QRect(0, 0, page.width(), 150)));
    EXPECT_FALSE(IsBlank(page, QRect(0, 300, page.width(), 150)));
    if (qEnvironmentVariableIsSet("QUORVEL_KEEP_IMAGES"))
        QFile::copy(image, qEnvironmentVariable("QUORVEL_KEEP_IMAGES") + QStringLiteral("/printed.png"));
}

TEST(Printing, ReachableCupsWithoutDefaultDestinationPrintsNothing)
{
    if (const QString why = CupsPdfPrinter::WhyUnavailable(); !why.isEmpty())
        GTEST_SKIP() << "no CUPS printer of the test's own: " << why.toStdString();
    CupsPdfPrinter printer(false);
    ASSERT_TRUE(printer.Start()) << printer.Error().toStdString();
    UseCupsServer(printer.Server());

    EXPECT_FALSE(FindDefaultPrinter().has_value());
    const PrintResult result = PrintPage({QStringLiteral("Текст"), number});
    EXPECT_EQ(result.Outcome, PrintOutcome::NoDefaultPrinter);
    EXPECT_EQ(printer.WaitForPdf(3000), QString());
}

TEST(Printing, UnreachablePrintSystemGivesTheNoPrinterMessage)
{
    UseCupsServer(QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort()));
    EXPECT_FALSE(FindDefaultPrinter().has_value());

    TPreviewForm preview;
    preview.PageRegNumber = number;
    std::vector<ShownError> shown;
    preview.ShowError = [&](QWidget*, const QString& text, const QString& caption) { shown.push_back({text, caption}); };
    preview.ZoomPercent = 100;
    preview.RenderPreview();  // at the screen's resolution
    EXPECT_EQ(preview.PageImage().size(), QSize(794, 1123));
    preview.PrintButtonClick();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, QStringLiteral("Печать"));
    EXPECT_EQ(shown[0].Text, PrintFailureText({PrintOutcome::NoDefaultPrinter, {}}));
}

TEST(Printing, ThePrintedPageLiesAtTheSheetsMillimetresLikeThePreview)
{
    if (const QString why = CupsPdfPrinter::WhyUnavailable(); !why.isEmpty())
        GTEST_SKIP() << "no CUPS printer of the test's own: " << why.toStdString();
    CupsPdfPrinter printer;
    ASSERT_TRUE(printer.Start()) << printer.Error().toStdString();
    UseCupsServer(printer.Server());

    const PageContent content{QStringLiteral("ДЕКЛАРАЦИЯ НА ТОВАРЫ\nРЕГИСТРАЦИОННЫЙ НОМЕР"), number};
    const PrintResult result = PrintPage(content);
    ASSERT_EQ(result.Outcome, PrintOutcome::Printed) << PrintFailureText(result).toStdString();
    const QString pdf = printer.WaitForPdf(90000);
    ASSERT_FALSE(pdf.isEmpty()) << "cups-pdf wrote no PDF";
    constexpr double dpi = 300;
    const QImage printed(PdfPageToImage(pdf, static_cast<int>(dpi)));
    ASSERT_FALSE(printed.isNull());

    // The preview's page, recorded at the same resolution.
    const RecordedPage recorded = RecordPage(content, {dpi, dpi});
    QImage preview(recorded.Size, QImage::Format_RGB32);
    preview.fill(Qt::white);
    {
        QPainter painter(&preview);
        painter.drawPicture(0, 0, recorded.Picture);
    }

    const PageMarks onPaper = MeasurePage(printed, dpi);
    const PageMarks onScreen = MeasurePage(preview, dpi);
    std::printf("printed: first bar at %.2f mm from the left, bars from %.2f mm down, text from %.2f mm down\n",
                onPaper.BarLeftMm, onPaper.BarTopMm, onPaper.TextTopMm);
    std::printf("preview: first bar at %.2f mm from the left, bars from %.2f mm down, text from %.2f mm down\n",
                onScreen.BarLeftMm, onScreen.BarTopMm, onScreen.TextTopMm);
    // The bars begin 10 mm in and 15 mm down; the text's cells begin 25 mm down (its ink a little lower).
    EXPECT_NEAR(onPaper.BarLeftMm, 10.0, 0.5);
    EXPECT_NEAR(onPaper.BarTopMm, 15.0, 0.5);
    EXPECT_NEAR(onPaper.TextTopMm, onScreen.TextTopMm, 0.5);
    EXPECT_GE(onPaper.TextTopMm, 25.0 - 0.5);
    EXPECT_LE(onPaper.TextTopMm, 25.0 + 1.5);
    EXPECT_NEAR(onScreen.BarLeftMm, 10.0, 0.5);
}

TEST(Printing, AJobThePrintSystemRefusesIsAFailure)
{
    if (const QString why = CupsPdfPrinter::WhyUnavailable(); !why.isEmpty())
        GTEST_SKIP() << "no CUPS printer of the test's own: " << why.toStdString();
    CupsPdfPrinter printer;
    ASSERT_TRUE(printer.Start()) << printer.Error().toStdString();
    UseCupsServer(printer.Server());
    const QString queue = printer.Queue();
    struct Case {
        const char* what;
        QString refuse;
        QStringList refuseArguments;
        QString reason, restore;
        QStringList restoreArguments;
    };
    const Case cases[] = {
        {"queue not accepting jobs", QStringLiteral("cupsreject"), {queue}, QStringLiteral("очередь не принимает задания"), QStringLiteral("cupsaccept"), {queue}},
        {"printer stopped", QStringLiteral("cupsdisable"), {queue}, QStringLiteral("принтер остановлен"), QStringLiteral("cupsenable"), {queue}},
        // The queue holds every new job until someone releases it: taken, but not printed.
        {"job held", QStringLiteral("lpadmin"), {QStringLiteral("-p"), queue, QStringLiteral("-o"), QStringLiteral("job-hold-until-default=indefinite")}, QStringLiteral("задание задержано в очереди и не напечатано, пока его не освободят"), QStringLiteral("lpadmin"), {QStringLiteral("-p"), queue, QStringLiteral("-o"), QStringLiteral("job-hold-until-default=no-hold")}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Administer(printer, c.refuse, c.refuseArguments)) << c.what;
        TPreviewForm preview;
        preview.PageText = QStringLiteral("Текст");
        preview.PageRegNumber = number;
        std::vector<ShownError> shown;
        preview.ShowError = [&](QWidget*, const QString& text, const QString& caption) { shown.push_back({text, caption}); };
        preview.PrintButtonClick();
        ASSERT_EQ(shown.size(), 1U) << c.what;
        EXPECT_EQ(shown[0].Caption, QStringLiteral("Печать")) << c.what;
        EXPECT_EQ(shown[0].Text.toStdString(), (QStringLiteral("Не удалось напечатать страницу на принтере \"")
                                                + queue + QStringLiteral("\".\n") + c.reason)
                                                   .toStdString())
            << c.what;
        ASSERT_TRUE(Administer(printer, c.restore, c.restoreArguments)) << c.what;
    }
    // The held job is taken off the queue, so nothing reaches the paper.
    ASSERT_TRUE(Administer(printer, QStringLiteral("cancel"), {QStringLiteral("-a"), queue}));
    EXPECT_EQ(printer.WaitForPdf(3000), QString());
}

TEST(Printing, APageWithoutItsWholeNumberIsNeitherBarredNorPrinted)
{
    if (const QString why = CupsPdfPrinter::WhyUnavailable(); !why.isEmpty())
        GTEST_SKIP() << "no CUPS printer of the test's own: " << why.toStdString();
    CupsPdfPrinter printer;
    ASSERT_TRUE(printer.Start()) << printer.Error().toStdString();
    UseCupsServer(printer.Server());
    struct Case {
        const char* what;
        QString number;
        QString reason;  // the start of the status bar's note and of the box
    };
    const Case cases[] = {
        {"after a format check: no number", QString(), QStringLiteral("Документу не присвоен регистрационный номер")},
        {"Cyrillic homoglyphs of zero", QStringLiteral("10005000/010124/ОООООО1"),
         QStringLiteral("Штрих-код не может передать регистрационный номер")},
        {"full-width digits", QStringLiteral("10005000/010124/０００１"),
         QStringLiteral("Штрих-код не может передать регистрационный номер")},
    };
    for (const Case& c : cases) {
        TPreviewForm preview;
        preview.PageText = QStringLiteral("Декларация на товары");
        preview.PageRegNumber = c.number;
        std::vector<ShownError> shown;
        preview.ShowError = [&](QWidget*, const QString& text, const QString& caption) { shown.push_back({text, caption}); };
        preview.ZoomPercent = 500;
        preview.RenderPreview();
        EXPECT_TRUE(IsBlank(preview.PageImage(), BarBand(preview))) << c.what << ": no bars at all";
        // The status bar says why the bars are missing; a page without a number has none to miss.
        EXPECT_TRUE(c.number.isEmpty() ? preview.StatusBar1->currentMessage().isEmpty()
                                       : preview.StatusBar1->currentMessage().startsWith(c.reason))
            << c.what;

        preview.PrintButtonClick();
        ASSERT_EQ(shown.size(), 1U) << c.what;
        EXPECT_EQ(shown[0].Caption, QStringLiteral("Печать"));
        EXPECT_TRUE(shown[0].Text.startsWith(c.reason)) << shown[0].Text.toStdString();
    }
    EXPECT_EQ(printer.WaitForPdf(3000), QString()) << "no job was started";

    // A whole number: the bars are there and the status bar says nothing.
    TPreviewForm preview;
    preview.PageRegNumber = number;
    preview.ZoomPercent = 500;
    preview.RenderPreview();
    EXPECT_FALSE(IsBlank(preview.PageImage(), BarBand(preview)));
    EXPECT_EQ(preview.StatusBar1->currentMessage(), QString());
}
