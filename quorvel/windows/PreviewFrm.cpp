/*
 * Builds the preview window and keeps an on-screen image of the page. Showing the window or
 * picking a zoom leads to RenderPreview, which prepares the sheet, records the page at the default
 * printer's resolution, or else the screen's, and stretches the recording into the image that
 * Image1 displays. It reads PageText, PageRegNumber and ZoomPercent at that moment, so changing
 * them alone redraws nothing. The event filter handles Escape and the wheel, and the print button
 * sends the texts to PrintPage.
 */
#include "windows/PreviewFrm.h"

#include "windows/KeyPreview.h"
#include "windows/PrintGlyph.h"
#include "page/Code39.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace quorvel {

const QColor PreviewBackground(144, 153, 174);

namespace {

constexpr int toolPanelHeight = 63;
constexpr int statusBarHeight = 19;
constexpr int imageOffset = 20;
const QStringList zoomEntries = {QStringLiteral("500%"), QStringLiteral("450%"), QStringLiteral("400%"),
                                 QStringLiteral("350%"), QStringLiteral("300%"), QStringLiteral("250%"),
                                 QStringLiteral("200%"), QStringLiteral("150%"), QStringLiteral("100%"),
                                 QStringLiteral("75%"), QStringLiteral("50%")};

}  // namespace

TPreviewForm::TPreviewForm(QWidget* parent)
    : QDialog(parent)
{
    CreateComponents();
    // Keys reach the window before its components, so that Escape closes it wherever the focus is.
    qApp->installEventFilter(this);
}

TPreviewForm::~TPreviewForm() { qApp->removeEventFilter(this); }

void TPreviewForm::CreateComponents()
{
    setObjectName(QStringLiteral("PreviewForm"));
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    resize(881, 635);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setFixedHeight(toolPanelHeight);
    panel->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(panel);
    Panel1 = panel;

    PrintButton = new QPushButton(Panel1);
    PrintButton->setObjectName(QStringLiteral("PrintButton"));
    PrintButton->setGeometry(4, 4, 56, 56);
    PrintButton->setIcon(PrintGlyph());
    PrintButton->setIconSize(QSize(40, 40));

    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    ComboBox1->addItems(zoomEntries);
    // Agrees with ZoomPercent's starting value of 150, which is set separately in the class; the
    // two have to be changed together.
    ComboBox1->setCurrentIndex(static_cast<int>(zoomEntries.indexOf(QStringLiteral("150%"))));
    ComboBox1->move(98, 21);
    ComboBox1->setFixedWidth(89);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    // The content keeps the size PreparePageImage gives it instead of being fitted to the visible
    // area, which is what makes scrolling possible.
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette background = ScrollBox1->palette();
    background.setColor(QPalette::Window, PreviewBackground);
    ScrollBox1->setPalette(background);
    ScrollBox1->setBackgroundRole(QPalette::Window);
    ScrollBox1->setAutoFillBackground(true);
    layout->addWidget(ScrollBox1, 1);

    // Has no parent at first; setWidget below hands it over to the scroll area, which then owns
    // it.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ScrollBoxContent"));
    content->setPalette(background);
    content->setAutoFillBackground(true);
    Bevel1 = new QWidget(content);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    // Stays hidden, but its geometry counts: PreparePageImage takes the scrollable area's size
    // from its far corner. Because of this offset a spacer of 1000 by 1400 gives an area of 998 by
    // 1396.
    Bevel1->move(-2, -4);
    Bevel1->hide();
    Image1 = new QLabel(content);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->move(imageOffset, imageOffset);
    ScrollBox1->setWidget(content);
    ScrollBox1->viewport()->installEventFilter(this);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(statusBarHeight);
    layout->addWidget(StatusBar1);

    // The signals are connected last, because filling the zoom list and choosing its entry change
    // the current index, and a render at that point would use a status bar that does not exist
    // yet.
    connect(PrintButton, &QPushButton::clicked, this, &TPreviewForm::PrintButtonClick);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TPreviewForm::ComboBox1Change);
}

Resolution TPreviewForm::ScreenResolution() const
{
    return {static_cast<double>(logicalDpiX()), static_cast<double>(logicalDpiY())};
}

void TPreviewForm::FormShow()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    move(0, 0);
    // The window object is reused between showings, so the scroll position of the last one is
    // dropped.
    ScrollBox1->horizontalScrollBar()->setValue(0);
    ScrollBox1->verticalScrollBar()->setValue(0);
    RenderPreview();
}

void TPreviewForm::ComboBox1Change()
{
    // The entry's own text is the value: "75%" loses its sign and becomes 75. A new entry
    // therefore has to be a whole number with a percent sign.
    ZoomPercent = ComboBox1->currentText().remove(u'%').toInt();
    RenderPreview();
    // Takes the focus off the combo box, where the arrow keys would go on changing the zoom.
    Panel1->setFocus();
}

void TPreviewForm::FormMouseWheel(int delta)
{
    QScrollBar* bar = ScrollBox1->verticalScrollBar();
    // Moves by the delta itself: one notch of 120 away from the user takes the bar from 300 to
    // 180, and from 50 to 0. The scroll bar limits the other end.
    bar->setValue(std::max(0, bar->value() - delta));
}

bool TPreviewForm::FormKeyPress(QChar key)
{
    return CloseOnEscape(this, key);
}

// Prints from the texts and not from the preview's image, so the zoom has no effect on paper.
// Success is silent; the other outcomes are shown as an error.
void TPreviewForm::PrintButtonClick()
{
    const PrintResult result = PrintPage({PageText, PageRegNumber});
    if (result.Outcome == PrintOutcome::Printed)
        return;
    const QString caption = QStringLiteral("Печать");
    if (ShowError) {
        ShowError(this, PrintFailureText(result), caption);
    } else {
        // The printer's name and the print system's words are shown as they are, never as markup.
        QMessageBox box(QMessageBox::Critical, caption, PrintFailureText(result), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

// Has to run before the page is stretched in, since it sets the geometry_ that the stretching uses
// and replaces pageImage_, so that nothing of the previous text or zoom remains.
void TPreviewForm::PreparePageImage()
{
    geometry_ = PreviewGeometryAt(ScreenResolution(), ZoomPercent);
    Image1->resize(geometry_.Image);
    Bevel1->resize(geometry_.Bevel);
    // The scrollable area reaches to the spacer's far corner.
    ScrollBox1->widget()->resize(Bevel1->geometry().bottomRight().x() + 1, Bevel1->geometry().bottomRight().y() + 1);
    // A new QImage starts with uninitialised pixels, so PaintSheet has to come before the page is
    // drawn.
    pageImage_ = QImage(geometry_.Image, QImage::Format_RGB32);
    PaintSheet(pageImage_, PreviewBackground);
}

void TPreviewForm::RenderPreview()
{
    PreparePageImage();
    // Looked up at each render, so a change of default printer takes effect the next time the page
    // is drawn.
    const std::optional<DefaultPrinter> printer = FindDefaultPrinter();
    // A bar code that a scanner would read as another number is not drawn at all, and the status bar says why
    // the bars are missing (a page without a number has none, and its status bar stays empty).
    const QString barCodeNumber = Code39CarriesWhole(PageRegNumber) ? PageRegNumber : QString();
    // Checks the number itself, not barCodeNumber, which is already empty when the number was
    // turned down.
    const QString refusal = PageRegNumber.isEmpty() ? QString() : ConfirmationRefusal({PageText, PageRegNumber});
    // Only the first line of the refusal is shown. An empty text also clears the message left by
    // an earlier page.
    StatusBar1->showMessage(refusal.section(QLatin1Char('\n'), 0, 0));
    const RecordedPage page = RecordPage({PageText, barCodeNumber}, printer ? printer->Dpi : ScreenResolution());
    StretchPageToImage(pageImage_, page.Picture, page.Size, geometry_);
    Image1->setPixmap(QPixmap::fromImage(pageImage_));
}

void TPreviewForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Skipping them keeps the user's window geometry and scroll position.
    if (!event->spontaneous())
        FormShow();
}

bool TPreviewForm::eventFilter(QObject* watched, QEvent* event)
{
    if (PreviewFormKey(this, watched, event, [this](QChar key) { return FormKeyPress(key); }))
        return true;
    if (event->type() == QEvent::Wheel && watched == ScrollBox1->viewport()) {
        FormMouseWheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
        // Taking the event stops the scroll area from scrolling a second time by its own step.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace quorvel
