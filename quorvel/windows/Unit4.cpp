/*
 * Builds the window that asks for a document's status by its number and shows the server's answer.
 * The request button empties the answer box and passes the number to OnRequestStatus, while
 * SetAnswerText displays an answer, shortened when it is long. The session's busyChanged signal
 * leads to UpdateControls, which disables the number box and the request and print buttons while a
 * request runs; the click handlers test the same condition. Printing goes through the preview
 * window.
 */
#include "windows/Unit4.h"

#include "exchange/ServerSession.h"
#include "windows/KeyPreview.h"
#include "windows/PreviewFrm.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>

#include <QCompleter>
#include <QStringListModel>

#include <algorithm>

namespace quorvel {

namespace {

constexpr int clientWidth = 546;
constexpr int clientHeight = 339;
constexpr int panelHeight = 41;

QFont Tahoma11()
{
    QFont font(QStringLiteral("Tahoma"));
    // A size in pixels keeps the text in step with the fixed pixel geometry, whatever the screen's
    // logical DPI.
    font.setPixelSize(11);
    return font;
}

QFrame* Panel(QWidget* parent, const char* name, int top)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setGeometry(0, top, clientWidth, panelHeight);
    return panel;
}

QPushButton* Button(QWidget* parent, const char* name, int left, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, 8, 75, 25);
    // Push buttons in a dialog are auto-default otherwise, and Enter in the number box would press
    // one of them.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TForm4::TForm4(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Запрос статуса но номеру документа"));
    setFixedSize(clientWidth, clientHeight);
    setFont(Tahoma11());

    Panel2 = Panel(this, "Panel2", 0);
    Label1 = new QLabel(QStringLiteral("Регистрационный номер"), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 2);
    Edit1 = new QLineEdit(Panel2);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(8, 16, 409, 21);

    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    // Fills the space between the two panels: from 41 down, 339 - 2 * 41 = 257 pixels high.
    RichEdit1->setGeometry(0, panelHeight, clientWidth, clientHeight - 2 * panelHeight);
    RichEdit1->setAcceptRichText(false);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichEdit1->setLineWrapMode(QTextEdit::WidgetWidth);
    RichEdit1->setFont(Tahoma11());

    Panel1 = Panel(this, "Panel1", clientHeight - panelHeight);
    BitBtn1 = Button(Panel1, "BitBtn1", 120, QStringLiteral("Запрос"));
    BitBtn2 = Button(Panel1, "BitBtn2", 224, QStringLiteral("Печать"));
    BitBtn3 = Button(Panel1, "BitBtn3", 336, QStringLiteral("Выход"));

    setTabOrder(RichEdit1, Edit1);
    setTabOrder(Edit1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    RichEdit1->setFocus();

    connect(BitBtn1, &QPushButton::clicked, this, &TForm4::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm4::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm4::BitBtn3Click);
    // Keys reach the window before its components, so that Escape closes it wherever the focus is.
    qApp->installEventFilter(this);
}

TForm4::~TForm4() { qApp->removeEventFilter(this); }

void TForm4::SetSession(ServerSession* session)
{
    session_ = session;
    if (session_ != nullptr)
        connect(session_, &ServerSession::busyChanged, this, &TForm4::UpdateControls);
    // Needed at once as well, because the session may already be busy and the signal tells only of
    // later changes.
    UpdateControls();
}

void TForm4::SetNumberEditable(bool editable)
{
    numberEditable_ = editable;
    UpdateControls();
}

bool TForm4::RequestsIdle() const
{
    // session_ turns null by itself when the session is destroyed, so a missing session counts as
    // idle and the controls are not locked for good.
    return session_ == nullptr || !session_->Busy();
}

// The exit button is left out on purpose of the lock: the window can be closed while a request
// runs.
void TForm4::UpdateControls()
{
    Edit1->setEnabled(numberEditable_ && RequestsIdle());
    BitBtn1->setEnabled(RequestsIdle());
    BitBtn2->setEnabled(RequestsIdle());
}

void TForm4::BitBtn1Click()
{
    // The method is public and can be called without the button, so the disabled state alone does
    // not hold back a second request.
    if (!RequestsIdle())
        return;
    // Comes before the callback, so that an answer written during the call is not wiped.
    RichEdit1->clear();
    if (OnRequestStatus)
        OnRequestStatus(Edit1->text());
}

void TForm4::BitBtn2Click()
{
    if (preview_ == nullptr || !RequestsIdle())
        return;
    // Modal on top of this window, which stays open beneath it.
    preview_->exec();
}

void TForm4::BitBtn3Click() { close(); }

bool TForm4::FormKeyPress(QChar key)
{
    return CloseOnEscape(this, key);
}

bool TForm4::eventFilter(QObject* watched, QEvent* event)
{
    if (PreviewFormKey(this, watched, event, [this](QChar key) { return FormKeyPress(key); }))
        return true;
    return QDialog::eventFilter(watched, event);
}

// Cuts at whichever limit is met first. In an answer of 300 short lines the 200th line break stops
// the loop, and the text before it, 200 lines, is kept; a single line of 12000 characters is cut
// at 10000. The loop does not look past the character limit, so a huge answer costs no more than
// that.
void TForm4::SetAnswerText(const QString& text)
{
    qsizetype end = std::min<qsizetype>(text.size(), kAnswerShownCharacters);
    qsizetype lines = 0;
    for (qsizetype i = 0; i < end; ++i) {
        if (text[i] == QLatin1Char('\n') && ++lines == kAnswerShownLines) {
            end = i;
            break;
        }
    }
    // Neither limit was met, so the answer goes in without the note.
    if (end == text.size()) {
        RichEdit1->setPlainText(text);
        return;
    }
    // A character outside the basic plane is not split in two.
    if (end > 0 && text[end - 1].isHighSurrogate())
        --end;
    // The numbers are put into the note alone, before it is joined to the answer, so a "%1" in the
    // server's text stays as it is. Both count UTF-16 units, so a character outside the basic
    // plane counts as two.
    RichEdit1->setPlainText(text.left(end)
                            + QStringLiteral("\n\n[Показано %1 из %2 символов ответа. Ответ целиком хранится в журнале "
                                             "отправленных документов.]")
                                  .arg(end)
                                  .arg(text.size()));
}

void TForm4::SetNumberCompletions(const QStringList& numbers)
{
    // The completer is set up on the first call only; later calls just replace the model's list,
    // which keeps the order it is given.
    if (completions_ == nullptr) {
        completions_ = new QStringListModel(this);
        auto* completer = new QCompleter(completions_, this);
        completer->setFilterMode(Qt::MatchContains);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setCompletionMode(QCompleter::PopupCompletion);
        Edit1->setCompleter(completer);
    }
    completions_->setStringList(numbers);
}

}  // namespace quorvel
