// The status window and the print preview, headless: layout, handlers, zoom, wheel, Escape, and a
// print with no default printer (the test runs with CUPS_SERVER pointing at no server).
#include "page/PageGeometry.h"
#include "tests/windows/support/PageImages.h"
#include "windows/PreviewFrm.h"
#include "windows/Unit4.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

using namespace quorvel;

namespace {

// Gives the rectangle in the coordinates of the top-level window, whatever parents lie between.
// QRect::bottom() is top + height - 1, hence the extra -1 in the checks that compare it with
// window heights.
QRect InWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// geometry() is relative to the direct parent, so a button's expected place is counted from its
// panel and not from the form.
QRect InParent(const QWidget* widget)
{
    return widget->geometry();
}

// The band of the preview image where the bars stand, 15 to 22 mm below the page's origin (which is
// 5 mm inside the sheet), without the sheet's frame.
QImage BarBand(const QImage& image, int zoom)
{
    // At 96 dpi a millimetre is about 3.78 pixels, so at 100% the band starts at row 75 (20 mm: 15
    // plus the 5 mm inset) and is 18 rows high. Ten columns are dropped at each side, since the
    // frame's dark pixels would make an empty band look printed.
    const double pixelsPerMm = MmToPixels(1, 96) * zoom / 100;
    return image.copy(10, static_cast<int>(20 * pixelsPerMm), image.width() - 20, static_cast<int>(5 * pixelsPerMm));
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// test of the same name, which then runs once per row. Each test builds its own windows, so no
// window state passes from one test to the next.
class AuxiliaryWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void statusWindowLayout_data();
    void statusWindowLayout();
    void statusWindowFrameAndTexts();
    void requestEmptiesTheAnswerAndAsksForTheNumberAsTyped_data();
    void requestEmptiesTheAnswerAndAsksForTheNumberAsTyped();
    void anAnswerIsShownWholeOrItsBeginningWithItsLength_data();
    void anAnswerIsShownWholeOrItsBeginningWithItsLength();
    void exitAndEscapeCloseTheStatusWindow();
    void printOpensThePreviewOnTopAndEscapeClosesOnlyThePreview();

    void previewLayout();
    void previewFillsTheWorkAreaAndRendersAtTheZoom();
    void zoomChangeRerendersAndIsKeptForTheNextShowing();
    void wheelScrollsWithinTheRange();
    void wheelOverTheZoomListMovesOneEntry();
    void pageWithoutNumberHasNoBars();
    void printWithoutDefaultPrinterShowsAnErrorAndPrintsNothing();
};

// Expected geometry in parent coordinates. The three form-level rows stack without a gap: Panel2
// covers 0 to 41, RichEdit1 41 to 298 (41 + 257) and Panel1 298 to 339, the form's full height.
// Label1 has size -1, -1 because its size is not checked.
void AuxiliaryWindowsTest::statusWindowLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Panel2") << QStringLiteral("Panel2") << QRect(0, 0, 546, 41) << QString();
    QTest::newRow("Label1") << QStringLiteral("Label1") << QRect(8, 2, -1, -1) << QStringLiteral("Регистрационный номер");
    QTest::newRow("Edit1") << QStringLiteral("Edit1") << QRect(8, 16, 409, 21) << QString();
    QTest::newRow("RichEdit1") << QStringLiteral("RichEdit1") << QRect(0, 41, 546, 257) << QString();
    QTest::newRow("Panel1") << QStringLiteral("Panel1") << QRect(0, 298, 546, 41) << QString();
    QTest::newRow("BitBtn1") << QStringLiteral("BitBtn1") << QRect(120, 8, 75, 25) << QStringLiteral("Запрос");
    QTest::newRow("BitBtn2") << QStringLiteral("BitBtn2") << QRect(224, 8, 75, 25) << QStringLiteral("Печать");
    QTest::newRow("BitBtn3") << QStringLiteral("BitBtn3") << QRect(336, 8, 75, 25) << QStringLiteral("Выход");
}

void AuxiliaryWindowsTest::statusWindowLayout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    TForm4 form;
    const auto* widget = form.findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    // A negative width marks a row where only the position counts, as a label's size can follow
    // its font.
    if (geometry.width() < 0)
        QCOMPARE(InParent(widget).topLeft(), geometry.topLeft());
    else
        QCOMPARE(InParent(widget), geometry);
    // Captions are compared only for buttons and labels; the empty caption in the other rows is
    // not used.
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        QCOMPARE(button->text(), caption);
        QVERIFY(button->icon().isNull());
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        QCOMPARE(label->text(), caption);
}

void AuxiliaryWindowsTest::statusWindowFrameAndTexts()
{
    TForm4 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Запрос статуса но номеру документа"));
    QCOMPARE(form.size(), QSize(546, 339));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags() & Qt::WindowMinMaxButtonsHint));
    QCOMPARE(form.font().pixelSize(), 11);
    QCOMPARE(form.RichEdit1->font().pixelSize(), 11);
    QVERIFY(!form.RichEdit1->isReadOnly());
    QCOMPARE(form.RichEdit1->lineWrapMode(), QTextEdit::WidgetWidth);
    QCOMPARE(form.RichEdit1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // These parents are what the coordinates in statusWindowLayout_data are counted from; moving
    // Edit1 or BitBtn3 to another parent would change what its row means.
    QCOMPARE(form.Panel2->parentWidget(), static_cast<QWidget*>(&form));
    QCOMPARE(form.Edit1->parentWidget(), form.Panel2);
    QCOMPARE(form.BitBtn3->parentWidget(), form.Panel1);
    form.show();
    // The focus and the final position are read after the window is exposed, because showing it is
    // what settles them.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.focusWidget(), static_cast<QWidget*>(form.RichEdit1));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of tolerance covers the integer halving in center() when the window and the screen
    // differ in parity.
    QVERIFY(qAbs(form.geometry().center().x() - screen.center().x()) <= 1);
}

// The row with blanks shows that the number is handed over untrimmed, and the empty row that an
// empty number is still asked for.
void AuxiliaryWindowsTest::requestEmptiesTheAnswerAndAsksForTheNumberAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("number") << QStringLiteral("10216100/150324/0012345");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks kept") << QStringLiteral("  10216100/150324/0012345 ");
}

void AuxiliaryWindowsTest::requestEmptiesTheAnswerAndAsksForTheNumberAsTyped()
{
    QFETCH(QString, typed);
    TForm4 form;
    form.RichEdit1->setPlainText(QStringLiteral("Статус: старый ответ"));
    QStringList asked;
    // The starting text tells a callback that never ran from one that found the box already
    // emptied.
    QString answerWhenAsked = QStringLiteral("not asked");
    form.OnRequestStatus = [&](const QString& number) {
        asked << number;
        answerWhenAsked = form.RichEdit1->toPlainText();
    };
    form.Edit1->setText(typed);
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    // Comparing with a list of one element checks both the text passed and that a single click
    // asks exactly once.
    QCOMPARE(asked, QStringList{typed});
    QCOMPARE(answerWhenAsked, QString());

    // Without a request installed the click only empties the box.
    form.OnRequestStatus = nullptr;
    form.RichEdit1->setPlainText(QStringLiteral("x"));
    form.BitBtn1Click();
    QCOMPARE(form.RichEdit1->toPlainText(), QString());
}

// Rows on both sides of the limits. The last row puts a two-unit character at units limit - 1 and
// limit: cutting at the limit would keep half of it, so the expected cut moves one unit back, to
// kAnswerShownCharacters - 1.
void AuxiliaryWindowsTest::anAnswerIsShownWholeOrItsBeginningWithItsLength_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("shownCharacters");  // -1: shown whole
    const QString line = QStringLiteral("Зарегистрирован\n");
    QTest::newRow("short") << QStringLiteral("Зарегистрирован\n2026-03-02\nДокумент зарегистрирован\n") << -1;
    QTest::newRow("at the character limit") << QString(kAnswerShownCharacters, QLatin1Char('x')) << -1;
    QTest::newRow("one character more") << QString(kAnswerShownCharacters + 1, QLatin1Char('x')) << kAnswerShownCharacters;
    QTest::newRow("half a megabyte on one line") << QString(500000, QLatin1Char('x')) << kAnswerShownCharacters;
    // Each line has 16 characters with its line feed, so the cut falls just before the line feed
    // that ends line kAnswerShownLines. The row tests the line limit only while 16 *
    // kAnswerShownLines - 1 stays within kAnswerShownCharacters and fewer than 1000 lines are
    // shown.
    QTest::newRow("many short lines") << line.repeated(1000) << static_cast<int>(line.size()) * kAnswerShownLines - 1;
    // A character outside the basic plane across the limit is not cut in two.
    QTest::newRow("surrogate pair at the limit")
        << QString(kAnswerShownCharacters - 1, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F600") + QStringLiteral("yy")
        << kAnswerShownCharacters - 1;
}

// An answer within both limits must come back unchanged, with its own line feeds and no note. A
// longer one must be an exact prefix followed by the note.
void AuxiliaryWindowsTest::anAnswerIsShownWholeOrItsBeginningWithItsLength()
{
    QFETCH(QString, answer);
    QFETCH(int, shownCharacters);
    TForm4 form;
    form.SetAnswerText(answer);
    const QString shown = form.RichEdit1->toPlainText();
    if (shownCharacters < 0) {
        QCOMPARE(shown, answer);
        return;
    }
    // Both numbers in the note are counts of UTF-16 units, as QString::size() gives them, so a
    // character outside the basic plane counts as two.
    QCOMPARE(shown,
             answer.left(shownCharacters)
                 + QStringLiteral("\n\n[Показано %1 из %2 символов ответа. Ответ целиком хранится в журнале отправленных "
                                  "документов.]")
                       .arg(shownCharacters)
                       .arg(answer.size()));
}

// One form is shown three times, so this also checks that a closed window can be opened again.
void AuxiliaryWindowsTest::exitAndEscapeCloseTheStatusWindow()
{
    TForm4 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.BitBtn3, Qt::LeftButton);
    QVERIFY(!form.isVisible());

    form.show();
    // The key goes to the edit box, not to the form, so Escape has to close the window even while
    // a child widget would take the key.
    QTest::keyClick(form.Edit1, Qt::Key_Escape);
    QVERIFY(!form.isVisible());

    // Other keys reach the edit box.
    form.show();
    QTest::keyClicks(form.Edit1, QStringLiteral("12"));
    QVERIFY(form.isVisible());
    QCOMPARE(form.Edit1->text(), QStringLiteral("12"));
    // For an ordinary letter the handler returns false, in line with the digits above reaching the
    // edit box.
    QVERIFY(!form.FormKeyPress(u'a'));
}

// Runs the real modal loops, so the checks have to happen inside them. Each step is queued with a
// zero timer before the call that blocks, and runs once the next event loop turns. Results go into
// flags, because a failing QVERIFY inside a lambda would return from that lambda alone and leave
// the dialogs open.
void AuxiliaryWindowsTest::printOpensThePreviewOnTopAndEscapeClosesOnlyThePreview()
{
    TForm4 form;
    TPreviewForm preview;
    form.SetPreview(&preview);
    bool previewShownModal = false;
    bool statusOpenUnderPreview = false;
    bool statusOpenAfterPreview = false;
    bool previewClosed = false;
    QTimer::singleShot(0, &form, [&] {
        // Queued before the click on BitBtn2, because the click does not return while the modal
        // preview is open; this timer then fires in the preview's own loop.
        QTimer::singleShot(0, &preview, [&] {
            previewShownModal = preview.isVisible() && preview.isModal() && QApplication::activeModalWidget() == &preview;
            statusOpenUnderPreview = form.isVisible();
            QTest::keyClick(preview.ComboBox1, Qt::Key_Escape);
            previewClosed = !preview.isVisible();
            // Looks at the status window one turn later, when the preview has closed, and then
            // closes it through BitBtn3 so that exec() below returns.
            QTimer::singleShot(0, &form, [&] {
                statusOpenAfterPreview = form.isVisible();
                form.BitBtn3Click();
            });
        });
        QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
    });
    form.exec();
    // The flags start as false, so a step that was never reached fails the test too.
    QVERIFY(previewShownModal);
    QVERIFY(statusOpenUnderPreview);
    QVERIFY(previewClosed);
    QVERIFY(statusOpenAfterPreview);
}

// The first half reads the state straight after construction; heights and edges that depend on the
// window's layout are checked after it is shown.
void AuxiliaryWindowsTest::previewLayout()
{
    TPreviewForm preview;
    QCOMPARE(preview.windowTitle(), QStringLiteral("Предварительный просмотр"));
    QCOMPARE(preview.ZoomPercent, 150);
    QCOMPARE(preview.PageText, QString());
    QCOMPARE(preview.PageRegNumber, QString());
    QCOMPARE(preview.font().pixelSize(), 11);
    QCOMPARE(preview.Panel1->height(), 63);
    QCOMPARE(preview.Panel1->focusPolicy(), Qt::StrongFocus);
    QCOMPARE(InParent(preview.PrintButton), QRect(4, 4, 56, 56));
    QVERIFY(preview.PrintButton->text().isEmpty());
    QVERIFY(!preview.PrintButton->icon().isNull());
    QCOMPARE(preview.ComboBox1->pos(), QPoint(98, 21));
    QCOMPARE(preview.ComboBox1->width(), 89);
    QVERIFY(!preview.ComboBox1->isEditable());
    QStringList entries;
    for (int i = 0; i < preview.ComboBox1->count(); ++i)
        entries << preview.ComboBox1->itemText(i);
    QCOMPARE(entries, QStringList({QStringLiteral("500%"), QStringLiteral("450%"), QStringLiteral("400%"),
                                   QStringLiteral("350%"), QStringLiteral("300%"), QStringLiteral("250%"),
                                   QStringLiteral("200%"), QStringLiteral("150%"), QStringLiteral("100%"),
                                   QStringLiteral("75%"), QStringLiteral("50%")}));
    // Entries are counted from 0 and run downwards from 500%, so index 7 is 150%, the same as the
    // initial ZoomPercent.
    QCOMPARE(preview.ComboBox1->currentIndex(), 7);
    QCOMPARE(preview.ScrollBox1->palette().color(QPalette::Window), QColor(144, 153, 174));
    QCOMPARE(preview.Image1->pos(), QPoint(20, 20));
    QCOMPARE(preview.Bevel1->pos(), QPoint(-2, -4));
    QVERIFY(!preview.Bevel1->isVisible());

    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QCOMPARE(preview.StatusBar1->height(), 19);
    // The scroll box fills what is left between the 63-pixel panel on top and the 19-pixel status
    // bar below.
    QCOMPARE(InWindow(preview.StatusBar1).bottom(), preview.height() - 1);
    QCOMPARE(InWindow(preview.ScrollBox1).top(), 63);
    QCOMPARE(InWindow(preview.ScrollBox1).bottom(), preview.height() - 19 - 1);
    QVERIFY(preview.StatusBar1->currentMessage().isEmpty());
}

// Checks the screen's resolution first, because the pixel sizes below hold at 96 dpi only.
void AuxiliaryWindowsTest::previewFillsTheWorkAreaAndRendersAtTheZoom()
{
    QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInchX(), 96.0);
    TPreviewForm preview;
    preview.PageText = QStringLiteral("Декларация на товары\nНомер: 10216100/150324/0012345");
    preview.PageRegNumber = QStringLiteral("10216100/150324/0012345");
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QCOMPARE(preview.pos(), QPoint(0, 0));
    QCOMPARE(preview.size(), QGuiApplication::primaryScreen()->availableGeometry().size());
    // A4 is 210 x 297 mm, or 793.70 x 1122.52 pixels at 96 dpi. Times 1.5 this is 1190.55 x
    // 1683.78, rounded to 1191 x 1684. The bevel is 40 pixels larger each way.
    QCOMPARE(preview.PageImage().size(), QSize(1191, 1684));
    QCOMPARE(preview.Image1->size(), QSize(1191, 1684));
    QCOMPARE(preview.Bevel1->size(), QSize(1231, 1724));
    QCOMPARE(preview.ScrollBox1->horizontalScrollBar()->value(), 0);
    QCOMPARE(preview.ScrollBox1->verticalScrollBar()->value(), 0);
    // The page is drawn at the screen's resolution here (no default printer) and scaled: its
    // bars are there, and at a zoom where a module is wide enough a scanner reads them.
    QVERIFY(!quorvel::testing::IsBlank(BarBand(preview.PageImage(), 150), BarBand(preview.PageImage(), 150).rect()));
    // Choosing an entry renders the page again at once. A bar module of 0.2 mm is about 1.1 pixels
    // wide at 150% and about 3 at 400%, which the decoder can read.
    preview.ComboBox1->setCurrentText(QStringLiteral("400%"));
    QCOMPARE(preview.PageImage().size(), QSize(3175, 4490));
    QCOMPARE(quorvel::testing::DecodeBarCodes(preview.PageImage()), preview.PageRegNumber);
}

// The sizes come from scaling the unrounded page: 793.70 x 1122.52 halves to 397 x 561.
void AuxiliaryWindowsTest::zoomChangeRerendersAndIsKeptForTheNextShowing()
{
    TPreviewForm preview;
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    preview.ComboBox1->setCurrentText(QStringLiteral("50%"));
    QCOMPARE(preview.ZoomPercent, 50);
    QCOMPARE(preview.PageImage().size(), QSize(397, 561));
    QCOMPARE(preview.Image1->size(), QSize(397, 561));
    // Choosing a zoom moves the focus from the list to Panel1, so keys such as the Escape below
    // arrive there.
    QCOMPARE(preview.focusWidget(), preview.Panel1);
    preview.ComboBox1->setCurrentText(QStringLiteral("100%"));
    QCOMPARE(preview.PageImage().size(), QSize(794, 1123));

    QTest::keyClick(preview.Panel1, Qt::Key_Escape);
    QVERIFY(!preview.isVisible());
    // Shows the same object again: the zoom must still be 100% and must not fall back to the
    // initial 150%.
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QCOMPARE(preview.ZoomPercent, 100);
    QCOMPARE(preview.ComboBox1->currentText(), QStringLiteral("100%"));
    QCOMPARE(preview.PageImage().size(), QSize(794, 1123));
}

// A positive delta scrolls up and a negative one down, pixel for pixel, and the value stops at
// either end of the range.
void AuxiliaryWindowsTest::wheelScrollsWithinTheRange()
{
    TPreviewForm preview;
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QScrollBar* bar = preview.ScrollBox1->verticalScrollBar();
    // Without this much room a step of 120 could hit the end of the range, and the check for
    // exactly 120 would say nothing about the step.
    QVERIFY(bar->maximum() > 240);
    preview.FormMouseWheel(120);
    QCOMPARE(bar->value(), 0);
    preview.FormMouseWheel(-120);
    QCOMPARE(bar->value(), 120);
    preview.FormMouseWheel(-100000);
    QCOMPARE(bar->value(), bar->maximum());

    // A real wheel event over the page goes the same way.
    bar->setValue(0);
    QWidget* viewport = preview.ScrollBox1->viewport();
    const QPoint at = viewport->rect().center();
    // An angle delta of -120 is one notch of an ordinary wheel turned towards the user. The event
    // is sent to the viewport, which is the widget that lies under the pointer in a scroll area.
    QWheelEvent towardsUser(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                            Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &towardsUser);
    QCOMPARE(bar->value(), 120);
}

// The entries run from large to small, so a notch towards the user goes from 150% (index 7) to
// 100% (index 8). The page must stay where it is, so the event may not reach the scroll box as
// well.
void AuxiliaryWindowsTest::wheelOverTheZoomListMovesOneEntry()
{
    TPreviewForm preview;
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QCOMPARE(preview.ComboBox1->currentText(), QStringLiteral("150%"));
    int renderings = 0;
    // Counts index changes, each of which renders the page anew. A count of 2 would mean that one
    // notch was handled twice.
    connect(preview.ComboBox1, &QComboBox::currentIndexChanged, this, [&renderings] { ++renderings; });
    QScrollBar* bar = preview.ScrollBox1->verticalScrollBar();
    const int scrolled = bar->value();
    const QPoint at = preview.ComboBox1->rect().center();
    QWheelEvent towardsUser(at, preview.ComboBox1->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                            Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(preview.ComboBox1, &towardsUser);
    QCOMPARE(renderings, 1);
    QCOMPARE(preview.ComboBox1->currentText(), QStringLiteral("100%"));
    QCOMPARE(preview.ZoomPercent, 100);
    QCOMPARE(bar->value(), scrolled);
}

// The window is never shown: RenderPreview alone fills the image from the text, the number and the
// zoom.
void AuxiliaryWindowsTest::pageWithoutNumberHasNoBars()
{
    TPreviewForm preview;
    preview.PageText = QStringLiteral("Текст");
    preview.ZoomPercent = 100;
    preview.RenderPreview();
    // Kept as a value of its own, so the second rendering does not change the picture it is
    // compared with.
    const QImage withoutNumber = preview.PageImage();
    QVERIFY(quorvel::testing::IsBlank(BarBand(withoutNumber, 100), BarBand(withoutNumber, 100).rect()));
    preview.PageRegNumber = QStringLiteral("123");
    preview.RenderPreview();
    QVERIFY(!quorvel::testing::IsBlank(BarBand(preview.PageImage(), 100), BarBand(preview.PageImage(), 100).rect()));
    // The title and body are the same either way.
    const int barTop = static_cast<int>(MmToPixels(19, 96));
    // Row 71 (19 mm) lies just above the bars, which start 20 mm down the image; 794 is the full
    // image width at 100%.
    QCOMPARE(preview.PageImage().copy(0, 0, 794, barTop), withoutNumber.copy(0, 0, 794, barTop));
    // Row 120 is almost 32 mm down, past the end of the bars at 27 mm, and 120 + 1000 stays within
    // the image's 1123 rows.
    QCOMPARE(preview.PageImage().copy(0, 120, 794, 1000), withoutNumber.copy(0, 120, 794, 1000));
}

// Drives the print button with the error box replaced by a recorder, as a real modal box would
// wait for a user and hang the test.
void AuxiliaryWindowsTest::printWithoutDefaultPrinterShowsAnErrorAndPrintsNothing()
{
    // A precondition on the machine: if a default printer were found, the test stops here before
    // the click could print a page.
    QVERIFY(!FindDefaultPrinter().has_value());
    TPreviewForm preview;
    preview.PageRegNumber = QStringLiteral("123");
    struct Shown {
        QWidget* Owner;
        QString Text;
        QString Caption;
    };
    std::vector<Shown> shown;
    preview.ShowError = [&](QWidget* owner, const QString& text, const QString& caption) {
        shown.push_back({owner, text, caption});
    };
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QTest::mouseClick(preview.PrintButton, Qt::LeftButton);
    // Must come before the reads of shown[0]: a failing QCOMPARE returns from the test, so the
    // element exists below.
    QCOMPARE(shown.size(), 1u);
    QCOMPARE(shown[0].Owner, static_cast<QWidget*>(&preview));
    QCOMPARE(shown[0].Caption, QStringLiteral("Печать"));
    QCOMPARE(shown[0].Text, QStringLiteral("Принтер по умолчанию не назначен. Назначьте принтер по умолчанию "
                                           "и повторите печать."));
    QVERIFY(preview.isVisible());
}

// Supplies main(), which creates the application object and runs the slots. The .moc file has to
// be included after the class because a Q_OBJECT class declared in a .cpp file gets its
// meta-object code that way.
QTEST_MAIN(AuxiliaryWindowsTest)
#include "AuxiliaryWindowsTest.moc"
