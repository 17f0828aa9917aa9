/*
 * Builds the main window and keeps the state of one open document: its file, number, kind and the
 * two flags that decide which buttons work. A path from the command line or the open dialog goes
 * into DocumentFile, and ShowDocumentSummary then either fills the text, the preview and the flags
 * together or empties them together. The buttons follow those flags and the session's busy state
 * through UpdateControls. The status window, the preview and the journal are attached after
 * construction and may be null, so their uses are guarded. Closing blocks new requests first, then
 * stops the session, and finishes the journal last.
 */
#include "app/MainForm.h"

#include "app/ButtonGlyphs.h"
#include "app/LastFolder.h"
#include "app/RequestInProgress.h"
#include "documents/DocumentSummary.h"
#include "windows/JournalForm.h"
#include "windows/KeyPreview.h"
#include "journal/OperationJournal.h"
#include "windows/PreviewFrm.h"
#include "windows/Unit4.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QShowEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStatusBar>
#include <QTextEdit>

namespace quorvel {

namespace {

constexpr int clientWidth = 771;
constexpr int clientHeight = 395;
constexpr int panelWidth = 73;
constexpr int statusBarHeight = 19;

// The size is in pixels, like the fixed geometry below, so the text does not outgrow its place on
// a screen with another font resolution.
QFont PixelFont(const QString& family, int pixelHeight)
{
    QFont font(family);
    font.setPixelSize(pixelHeight);
    return font;
}

// The left edge suits panelWidth: 9 + 56 = 65 of 73 pixels, which leaves 8 at the right. A change
// of the panel's width needs a change here too.
QPushButton* PictureButton(QWidget* parent, const char* name, const QIcon& icon, int top, const QString& hint)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(9, top, 56, 56);
    button->setIcon(icon);
    button->setIconSize(QSize(40, 40));
    button->setToolTip(hint);
    return button;
}

}  // namespace

TForm1::TForm1(IDialogs& dialogs, QStringList arguments, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
    , dialogs_(dialogs)
    , arguments_(std::move(arguments))
{
    // The widgets come first: the slots connected below and the event filter may run as soon as
    // they are installed, and they use these pointers without checking them.
    CreateComponents();
    RegNumber.clear();
    // RequestQuestions is a private base, so the conversion of this pointer is possible only
    // inside the class.
    session_.SetQuestions(this);
    connect(&session_, &ServerSession::busyChanged, this, &TForm1::SessionBusyChanged);
    // Shown once the session is idle again, so that what follows the answer may start the next request.
    connect(&session_, &ServerSession::finished, this, &TForm1::RequestFinished, Qt::QueuedConnection);
    // Keys reach the window before its components, so that Escape closes it wherever the focus is.
    qApp->installEventFilter(this);
}

TForm1::~TForm1()
{
    // The journal's change callback captures this window, so it is emptied here; a later change
    // would otherwise call into a destroyed object.
    qApp->removeEventFilter(this);
    if (journal_ != nullptr)
        journal_->SetOnChange({});
}

void TForm1::CreateComponents()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Передача Таможенных Документов v2.0.1"));
    setFixedSize(clientWidth, clientHeight);
    setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));
    // Centres the client area. rect().center() is (385, 197) for 771 by 395, so a free area of
    // 1920 by 1040 at the origin, with its centre at (959, 519), puts the window at (574, 322).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setGeometry(0, 0, panelWidth, clientHeight - statusBarHeight);
    Panel1 = panel;

    OpenButton = PictureButton(Panel1, "OpenButton", OpenGlyph(), 10, QString());
    StatusButton = PictureButton(Panel1, "StatusButton", StatusGlyph(), 68, QStringLiteral("Статус"));
    SendButton = PictureButton(Panel1, "SendButton", SendGlyph(), 122, QStringLiteral("Отправить документ"));
    BitBtn4 = PictureButton(Panel1, "BitBtn4", CheckGlyph(), 180, QStringLiteral("Проверка ТД/МДП"));
    BitBtn2 = PictureButton(Panel1, "BitBtn2", ExitGlyph(), 238, QStringLiteral("Выход из программы"));
    JournalButton = PictureButton(Panel1, "JournalButton", style()->standardIcon(QStyle::SP_FileDialogDetailedView), 296,
                                  QStringLiteral("Журнал отправленных документов (F3)"));
    // Enabled by SetJournal once there is a journal. UpdateControls leaves this button alone, so
    // the journal can be opened while a request runs.
    JournalButton->setEnabled(false);
    // Needs the four buttons above it to exist. Both flags are still false, so sending and
    // checking start disabled.
    UpdateControls();
    setTabOrder(OpenButton, StatusButton);
    setTabOrder(StatusButton, SendButton);
    setTabOrder(SendButton, BitBtn4);
    setTabOrder(BitBtn4, BitBtn2);
    setTabOrder(BitBtn2, JournalButton);

    Info = new QTextEdit(this);
    Info->setObjectName(QStringLiteral("Info"));
    // Fills what the panel and the status bar leave: 771 - 73 = 698 wide and 395 - 19 = 376 high.
    Info->setGeometry(panelWidth, 0, clientWidth - panelWidth, clientHeight - statusBarHeight);
    Info->setReadOnly(true);
    Info->setAcceptRichText(true);
    Info->setFocusPolicy(Qt::ClickFocus);
    Info->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Info->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Info->setLineWrapMode(QTextEdit::NoWrap);
    Info->setFont(PixelFont(QStringLiteral("Tahoma"), 13));
    Info->setToolTip(QStringLiteral("Краткая информация"));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, clientHeight - statusBarHeight, clientWidth, statusBarHeight);
    // The messages keep the bar's left; the open file's name stands at its right, whatever they say.
    DocumentName = new QLabel(StatusBar1);
    DocumentName->setObjectName(QStringLiteral("DocumentName"));
    DocumentName->setTextFormat(Qt::PlainText);
    DocumentName->setContentsMargins(0, 0, 6, 0);
    StatusBar1->addPermanentWidget(DocumentName);

    // The fields are given in the order of OpenFileRequest: owner, filter, directory. The
    // directory is filled in before each opening.
    OpenDialog1 = {this, QStringLiteral("Файлы XML|*.xml"), {}};

    connect(OpenButton, &QPushButton::clicked, this, &TForm1::OpenButtonClick);
    connect(StatusButton, &QPushButton::clicked, this, &TForm1::StatusButtonClick);
    connect(SendButton, &QPushButton::clicked, this, &TForm1::SendButtonClick);
    connect(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    connect(JournalButton, &QPushButton::clicked, this, &TForm1::JournalButtonClick);
    // The shortcut belongs to the window and not to the button, so it fires even when the button
    // is disabled; the handler has to check that itself.
    auto* journalKey = new QShortcut(QKeySequence(Qt::Key_F3), this);
    connect(journalKey, &QShortcut::activated, this, [this] {
        if (JournalButton->isEnabled())
            JournalButtonClick();
    });
}

// An idle session is not enough: from closeEvent until the window is shown again, closing_ refuses
// new requests as well.
bool TForm1::CanStartRequest() const
{
    return !session_.Busy() && !closing_;
}

// The enabled state is derived here and not stored, so this must run after every change of
// sendable_ or checkable_. With an idle session, sendable_ true and checkable_ false, only BitBtn4
// of the four is disabled; while a request runs, all four are.
void TForm1::UpdateControls()
{
    const bool idle = !session_.Busy();
    OpenButton->setEnabled(idle);
    StatusButton->setEnabled(idle);
    SendButton->setEnabled(idle && sendable_);
    BitBtn4->setEnabled(idle && checkable_);
}

// DocumentFile and RegNumber are kept, so that ShowDocumentName, called afterwards, can still name
// the file that was turned down.
void TForm1::ForgetDocument()
{
    DocKind.clear();
    Info->clear();
    if (preview_ != nullptr)
        preview_->PageText.clear();
    sendable_ = false;
    checkable_ = false;
    UpdateControls();
}

void TForm1::ShowDocumentName()
{
    const QFileInfo file(DocumentFile);
    DocumentName->setText(DocumentFile.isEmpty() ? QString() : QStringLiteral("Файл: ") + file.fileName());
    // A hint is shown as markup whenever it looks like some, and a file's name may: it goes escaped.
    DocumentName->setToolTip(DocumentFile.isEmpty() ? QString()
                                                    : QStringLiteral("<p style=\"white-space:pre\">")
                                                          + QDir::toNativeSeparators(file.absoluteFilePath()).toHtmlEscaped()
                                                          + QStringLiteral("</p>"));
}

void TForm1::SetAuxiliaryWindows(TForm4* statusWindow, TPreviewForm* preview)
{
    statusWindow_ = statusWindow;
    preview_ = preview;
    if (statusWindow_ != nullptr) {
        statusWindow_->SetPreview(preview_);
        // The status window works through the same session, so its requests and those of this
        // window cannot run side by side.
        statusWindow_->SetSession(&session_);
        statusWindow_->OnRequestStatus = [this](const QString& number) { RequestStatus(number); };
    }
    if (preview_ != nullptr)
        preview_->ShowError = [this](QWidget* owner, const QString& text, const QString& caption) {
            dialogs_.ShowMessage({owner, text, caption, MessageIcon::Error, MessageButtons::Ok});
        };
}

// Null is allowed: the session is then given no journal, the button goes disabled and WatchJournal
// returns at once.
void TForm1::SetJournal(OperationJournal* journal)
{
    journal_ = journal;
    session_.SetJournal(journal_);
    JournalButton->setEnabled(journal_ != nullptr);
    WatchJournal();
}

// Reads DocumentFile and RegNumber, so callers set both before the call.
void TForm1::ShowDocumentSummary()
{
    const DocumentSummary summary = SummarizeDocument(DocumentFile, RegNumber);
    switch (summary.Outcome) {
    // Returns before anything is touched: text, kind and flags stay as they were. OpenButtonClick
    // allows for this when it restores the earlier document.
    case SummaryOutcome::NotAFile:
        return;
    case SummaryOutcome::NotXml:
        // Nothing of the document before stays usable: these bytes would be sent as its kind.
        ForgetDocument();
        ShowDocumentName();
        dialogs_.ShowMessage({this, QStringLiteral("Заданный файл не является правильным файлом XML"),
                              QStringLiteral("Внимание!"), MessageIcon::Warning, MessageButtons::Ok});
        return;
    // Emptied as above but without a message box, so the user can go on browsing past such files.
    case SummaryOutcome::UnknownRoot:
        ForgetDocument();
        ShowDocumentName();
        return;
    case SummaryOutcome::Recognised:
        // Kind, text and flags change together so that they describe the same file; UpdateControls
        // comes after the flags because it reads them.
        DocKind = summary.Kind;
        if (preview_ != nullptr)
            preview_->PageText = summary.Text;
        Info->setPlainText(summary.Text);
        sendable_ = true;
        checkable_ = summary.CheckEnabled;
        UpdateControls();
        ShowDocumentName();
        return;
    }
}

void TForm1::FormShow()
{
    // JournalChanged shows notices only in a visible window, so those that came earlier are shown
    // now.
    ShowJournalNotices();
    // A document is opened only when it is the sole argument; none, or two and more, leave the
    // window as it is.
    if (arguments_.size() != 1)
        return;
    DocumentFile = arguments_.constFirst();
    ShowDocumentSummary();
}

bool TForm1::FormKeyPress(QChar key)
{
    return CloseOnEscape(this, key);
}

void TForm1::OpenButtonClick()
{
    // The summary follows the selection while the dialog is open; OK keeps the file chosen, cancel brings the
    // document before the dialog back, so what is sent is always what the user settled on. A name typed and
    // accepted is chosen without ever being selected in the list; it is opened like a selection.
    const QString fileBefore = DocumentFile, numberBefore = RegNumber, messageBefore = StatusBar1->currentMessage();
    bool browsed = false;
    // The dialog starts where the last document was opened from, in this run or an earlier one.
    OpenDialog1.Directory = RememberedFolder();
    const std::optional<QString> chosen = dialogs_.OpenFile(OpenDialog1, [this, &browsed](const QString& path) {
        browsed = true;
        OpenDialog1SelectionChange(path);
    });
    if (chosen) {
        RememberFolderOf(*chosen);
        // A file already selected in the dialog has been summarised by the callback. Doing it
        // again would, for a file that is not XML, show the same warning twice.
        if (*chosen != DocumentFile)
            OpenDialog1SelectionChange(*chosen);
        return;
    }
    // With nothing selected the callback has changed nothing, so there is nothing to bring back.
    if (!browsed)
        return;
    DocumentFile = fileBefore;
    RegNumber = numberBefore;
    // For a path that is no file, such as the empty one before the first opening,
    // ShowDocumentSummary would leave the browsed document on show, so the state is emptied
    // instead.
    if (QFileInfo(DocumentFile).isFile()) {
        ShowDocumentSummary();
    } else {
        ForgetDocument();
        ShowDocumentName();
    }
    // Each selection clears the status bar, so its message is put back last.
    StatusBar1->showMessage(messageBefore);
}

void TForm1::OpenDialog1SelectionChange(const QString& selectedPath)
{
    // The number belongs to the document before; kept, it would go into the new document's
    // summary.
    RegNumber.clear();
    DocumentFile = selectedPath;
    ShowDocumentSummary();
    StatusBar1->clearMessage();
}

void TForm1::BitBtn2Click() { close(); }

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing ends a running request at once, its row written whole; the operation that started it shows nothing
    // more and the program ends, the journal window with it (no window of the program is left to start a request).
    closing_ = true;
    // closing_ is already set here, so anything that runs while the request is being stopped finds
    // CanStartRequest false.
    session_.Stop();
    if (journalWindow_ != nullptr)
        journalWindow_->close();
    // Comes after Stop, so that the row of a request just ended is counted among those still
    // waiting to be written.
    FinishJournal();
    QWidget::closeEvent(event);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    closing_ = false;
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; they must not open the argument's document again over the current one.
    if (!event->spontaneous())
        FormShow();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the application, the filter sees the events of every object in the main thread.
    // Returning true swallows the key before the focused widget gets it.
    if (PreviewFormKey(this, watched, event, [this](QChar key) { return FormKeyPress(key); }))
        return true;
    return QWidget::eventFilter(watched, event);
}

}  // namespace quorvel
