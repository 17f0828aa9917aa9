// Printing the confirmation page on a real default printer: a CUPS daemon of the test's own with a
// cups-pdf queue; the PDF it writes is turned into an image and its bar code read with zbarimg.
// Every test runs in a process of its own, so each can point CUPS where it wants before the first
// call into it.
#include "CupsPdfPrinter.h"
#include "PageImages.h"
#include "PagePrinter.h"
#include "PreviewFrm.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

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
