// The main window's server operations: what is sent, and what of the answer is shown where.
#include "MainForm.h"

#include "HttpsRequest.h"
#include "PreviewFrm.h"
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

XmlDocPtr TForm1::Exchange(ServerOperation operation, const QByteArray& body, MessageRequest notXmlBox)
{
    const ServerReply reply = PostToServer(operation, body);
    if (reply.code < 0) {
        dialogs_.ShowMessage({nullptr, RequestErrorText(reply.code), QStringLiteral("Ошибка"), MessageIcon::Warning,
                              MessageButtons::Ok});
        return nullptr;
    }
    XmlDocPtr doc = ParseServerResponse(reply.text);
    if (!doc) {
        notXmlBox.Text = reply.text;
        dialogs_.ShowMessage(notXmlBox);
    }
    return doc;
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
    const std::vector<QString> numbers = SendResponseNumbers(xmlDocGetRootElement(doc.get()));
    doc.reset();
    for (const QString& number : numbers) {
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
    if (!number)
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
