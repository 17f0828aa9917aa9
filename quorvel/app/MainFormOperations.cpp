// The main window's server operations: what is sent, and what of the answer is shown where.
#include "MainForm.h"

#include "HttpsRequest.h"
#include "PreviewFrm.h"
#include "RequestErrors.h"
#include "RequestInProgress.h"
#include "Unit4.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>

namespace quorvel {

namespace {

bool KindIsOneOf(const std::string& kind, std::initializer_list<const char16_t*> codes)
{
    const QString text = QString::fromLocal8Bit(kind);
    for (const char16_t* code : codes) {
        if (text == QString::fromUtf16(code))
            return true;
    }
    return false;
}

MessageRequest ServerAnswerBox(QWidget* owner)
{
    return {owner, {}, QStringLiteral("Ответ сервера"), MessageIcon::Error, MessageButtons::Ok};
}

}  // namespace

std::optional<QByteArray> TForm1::ReadDocument()
{
    // Shown as the application shows any error that leaves a handler, but caught here: an exception thrown
    // through Qt's event delivery skips the clean-up of Qt's own frames.
    try {
        return DocumentBody(DocumentFile);
    } catch (const DocumentReadError& e) {
        ShowException(dialogs_, QString::fromLocal8Bit(e.what()));
        return std::nullopt;
    }
}

std::vector<QWidget*> TForm1::ControlsLockedDuringRequest() const
{
    std::vector<QWidget*> controls{OpenButton, StatusButton, SendButton, BitBtn4};
    if (statusWindow_ != nullptr) {
        controls.push_back(statusWindow_->Edit1);
        controls.push_back(statusWindow_->BitBtn1);
        controls.push_back(statusWindow_->BitBtn2);
    }
    return controls;
}

XmlDocPtr TForm1::Exchange(ServerOperation operation, const QByteArray& body, MessageRequest notXmlBox)
{
    ServerReply reply;
    {
        const RequestInProgress running(ControlsLockedDuringRequest());
        requestRunning_ = true;
        const QString before = StatusBar1->currentMessage();
        StatusBar1->showMessage(QStringLiteral("Обмен с сервером… Esc — прервать запрос"));
        reply = PostToServer(operation, body);
        requestRunning_ = false;
        StatusBar1->showMessage(before);
    }
    // The window was closed meanwhile: the program is ending, nothing more is shown.
    if (closing_)
        return nullptr;
    if (reply.code == kRequestCancelled) {
        StatusBar1->showMessage(RequestErrorText(reply.code));
        return nullptr;
    }
    if (reply.code < 0) {
        dialogs_.ShowMessage({nullptr, RequestErrorText(reply.code), QStringLiteral("Ошибка"), MessageIcon::Warning,
                              MessageButtons::Ok});
        return nullptr;
    }
    XmlDocPtr doc = ParseServerResponse(reply.body);
    if (!doc) {
        notXmlBox.Text = reply.Text();
        dialogs_.ShowMessage(notXmlBox);
    }
    return doc;
}

bool TForm1::RefuseUnacceptable(const std::vector<QString>& numbers)
{
    for (const QString& number : numbers) {
        if (!IsAcceptableNumber(number)) {
            dialogs_.ShowMessage(
                {this, UnacceptableNumberText(), QStringLiteral("Ответ сервера"), MessageIcon::Error, MessageButtons::Ok});
            return true;
        }
    }
    return false;
}

void TForm1::SetStatusText(const QString& text)
{
    statusWindow_->RichEdit1->setPlainText(text);
}

void TForm1::SendDocument()
{
    const std::optional<QByteArray> body = ReadDocument();
    if (!body)
        return;
    XmlDocPtr doc = Exchange(ServerOperation::Send, *body,
                             {nullptr, {}, QStringLiteral("Результат запроса"), MessageIcon::Information,
                              MessageButtons::Ok});
    if (!doc)
        return;
    // The numbers are read and the tree freed before anything is shown: the status window is modal.
    std::vector<QString> numbers = SendResponseNumbers(xmlDocGetRootElement(doc.get()));
    doc.reset();
    if (RefuseUnacceptable(numbers))
        return;
    // A real answer carries one number; a server must not open the status window without end.
    if (numbers.size() > kMaxNumbersShown) {
        dialogs_.ShowMessage({this, NumbersLeftOutText(numbers.size()), QStringLiteral("Результат запроса"),
                              MessageIcon::Warning, MessageButtons::Ok});
        numbers.resize(kMaxNumbersShown);
    }
    for (const QString& number : numbers) {
        if (closing_)
            return;
        RegNumber = number;
        StatusBar1->showMessage(QStringLiteral("Получен номер ") + RegNumber);
        RequestStatus(RegNumber);
        StatusButtonClick();
    }
}

void TForm1::CheckDocument()
{
    const std::optional<QByteArray> body = ReadDocument();
    if (!body)
        return;
    XmlDocPtr doc = Exchange(ServerOperation::Check, *body, ServerAnswerBox(this));
    if (!doc)
        return;
    const QString result = CheckResponseText(xmlDocGetRootElement(doc.get()));
    doc.reset();
    SetStatusText(result);
    StatusButtonClick();
}

void TForm1::StoreDocument()
{
    const std::optional<QByteArray> body = ReadDocument();
    if (!body)
        return;
    XmlDocPtr doc = Exchange(ServerOperation::Store, *body, ServerAnswerBox(this));
    if (!doc)
        return;
    const std::optional<QString> number = StoreResponseNumber(xmlDocGetRootElement(doc.get()));
    doc.reset();
    if (!number || RefuseUnacceptable({*number}))
        return;
    RegNumber = *number;
    StatusBar1->showMessage(QStringLiteral("Получен номер: ") + RegNumber);
    ShowDocumentSummary();
    StatusButtonClick();
}

void TForm1::RequestStatus(const QString& number)
{
    XmlDocPtr doc = Exchange(ServerOperation::Status, StatusBody(number), ServerAnswerBox(this));
    if (!doc)
        return;
    const QString status = StatusResponseText(xmlDocGetRootElement(doc.get()));
    doc.reset();
    SetStatusText(status);
    ShowDocumentSummary();
}

void TForm1::SendButtonClick()
{
    StatusBar1->clearMessage();
    SetStatusText(QString());
    if (KindIsOneOf(DocKind, {u"ТД", u"МДП", u"PIAVTO"}))
        StoreDocument();
    else
        SendDocument();
}

void TForm1::BitBtn4Click()
{
    StatusBar1->clearMessage();
    SetStatusText(QString());
    statusWindow_->Edit1->clear();
    CheckDocument();
}

void TForm1::StatusButtonClick()
{
    const bool fixedNumber = KindIsOneOf(DocKind, {u"ТД", u"МДП"});
    statusWindow_->Edit1->setText(RegNumber);
    statusWindow_->Edit1->setEnabled(!fixedNumber);
    statusWindow_->BitBtn1->setVisible(!fixedNumber);
    if (preview_ != nullptr)
        preview_->PageRegNumber = RegNumber;
    statusWindow_->exec();
}

}  // namespace quorvel
