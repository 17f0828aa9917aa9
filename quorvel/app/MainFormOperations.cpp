// The main window's server operations: what is sent, and what of the answer is shown where.
#include "app/MainForm.h"

#include "app/config/Config.h"
#include "documents/DocumentKinds.h"
#include "transport/HttpsRequest.h"
#include "windows/JournalForm.h"
#include "journal/OperationJournal.h"
#include "windows/PreviewFrm.h"
#include "transport/RequestErrors.h"
#include "app/RequestInProgress.h"
#include "journal/Sha256.h"
#include "windows/Unit4.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>

namespace quorvel {

namespace {

// The status window offers at most this many of the journal's latest numbers.
constexpr int kCompletionLimit = 5000;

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
    // The status and journal windows follow the request gate themselves: what they enable depends on their
    // own state too (a fixed number, the selected document), which may change while the request runs.
    return {OpenButton, StatusButton, SendButton, BitBtn4};
}

JournalRecord TForm1::JournalEntry(JournalOperation operation, const QByteArray& body) const
{
    JournalRecord entry;
    entry.Operation = operation;
    entry.Server = PRG_Config.Server;
    // A status is about a number: the journal gives it the document that number belongs to.
    if (operation != JournalOperation::Status) {
        entry.DocumentPath = QFileInfo(DocumentFile).absoluteFilePath();
        entry.Sha256 = Sha256Hex(body);
        entry.Kind = QString::fromLocal8Bit(DocKind);
    }
    return entry;
}

void TForm1::WriteJournal(JournalRecord entry)
{
    if (journal_ == nullptr)
        return;
    entry.When = QDateTime::currentDateTimeUtc();
    if (const std::optional<QString> trouble = journal_->Record(entry))
        dialogs_.ShowMessage({this, *trouble, JournalCaption(), MessageIcon::Warning, MessageButtons::Ok});
}

XmlDocPtr TForm1::Exchange(ServerOperation operation, const QByteArray& body, MessageRequest notXmlBox,
                           JournalRecord& entry)
{
    ServerReply reply;
    {
        // The operations ask CanStartRequest first; this is the turn itself, which only one request holds.
        const std::optional<RequestGate::Turn> turn = requests_.TryBegin();
        if (!turn)
            return nullptr;
        const RequestInProgress running(ControlsLockedDuringRequest());
        const QString before = StatusBar1->currentMessage();
        StatusBar1->showMessage(QStringLiteral("Обмен с сервером… Esc — прервать запрос"));
        reply = PostToServer(operation, body);
        StatusBar1->showMessage(before);
    }
    if (reply.code < 0) {
        entry.ErrorCode = reply.code;
        entry.ErrorMessage = RequestErrorText(reply.code);
        // The server had the whole document: a send or store may be registered although no answer came.
        const bool registers = entry.Operation == JournalOperation::Send || entry.Operation == JournalOperation::Store;
        if (registers && reply.bodyWritten)
            entry.ErrorMessage = OutcomeUnknownMessage(entry.ErrorMessage);
    }
    // The window was closed meanwhile: the program is ending, nothing more is shown.
    if (closing_) {
        WriteJournal(entry);
        return nullptr;
    }
    if (reply.code < 0)
        WriteJournal(entry);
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
        entry.ErrorCode = reply.code;
        entry.ErrorMessage = QStringLiteral("Ответ сервера не является документом XML");
        WriteJournal(entry);
        notXmlBox.Text = reply.Text();
        dialogs_.ShowMessage(notXmlBox);
    }
    return doc;
}

bool TForm1::RefuseUnacceptable(const std::vector<QString>& numbers, JournalRecord& entry)
{
    for (const QString& number : numbers) {
        if (!IsAcceptableNumber(number)) {
            entry.ErrorMessage = UnacceptableNumberText();
            WriteJournal(entry);
            dialogs_.ShowMessage(
                {this, UnacceptableNumberText(), QStringLiteral("Ответ сервера"), MessageIcon::Error, MessageButtons::Ok});
            return true;
        }
    }
    return false;
}

void TForm1::SetStatusText(const QString& text)
{
    statusWindow_->SetAnswerText(text);
}

bool TForm1::ConfirmResend(const QByteArray& body)
{
    if (journal_ == nullptr)
        return true;
    const std::optional<JournalRecord> earlier
        = journal_->UnsettledDelivery(QFileInfo(DocumentFile).absoluteFilePath(), Sha256Hex(body));
    if (!earlier)
        return true;
    const QString text = QStringLiteral("Этот документ уже отправлялся на сервер %1, но ответ сервера не получен (%2).\n"
                                        "Сервер мог уже зарегистрировать документ: прежде чем отправлять его снова, "
                                        "проверьте, не получил ли он номер.\n\nОтправить документ ещё раз?")
                             .arg(earlier->When.toLocalTime().toString(QStringLiteral("dd.MM.yyyy в HH:mm:ss")),
                                  RequestErrorText(earlier->ErrorCode));
    return dialogs_.ShowMessage({this, text, QStringLiteral("Повторная отправка"), MessageIcon::Warning,
                                 MessageButtons::YesNo})
           == MessageResult::Yes;
}

void TForm1::SendDocument()
{
    if (!CanStartRequest())
        return;
    const std::optional<QByteArray> body = ReadDocument();
    if (!body || !ConfirmResend(*body))
        return;
    JournalRecord entry = JournalEntry(JournalOperation::Send, *body);
    XmlDocPtr doc = Exchange(ServerOperation::Send, *body,
                             {nullptr, {}, QStringLiteral("Результат запроса"), MessageIcon::Information, MessageButtons::Ok},
                             entry);
    if (!doc)
        return;
    // The numbers are read and the tree freed before anything is shown: the status window is modal.
    std::vector<QString> numbers = SendResponseNumbers(xmlDocGetRootElement(doc.get()));
    doc.reset();
    if (RefuseUnacceptable(numbers, entry))
        return;
    if (numbers.empty()) {
        entry.ErrorMessage = QStringLiteral("Ответ сервера не содержит номера документа");
    } else {
        entry.Number = numbers.front();
        if (numbers.size() > 1) {
            QStringList all;
            for (const QString& number : numbers)
                all << number;
            entry.Result = all.join(QLatin1Char('\n'));
        }
    }
    WriteJournal(entry);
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
    if (!CanStartRequest())
        return;
    const std::optional<QByteArray> body = ReadDocument();
    if (!body)
        return;
    JournalRecord entry = JournalEntry(JournalOperation::Check, *body);
    XmlDocPtr doc = Exchange(ServerOperation::Check, *body, ServerAnswerBox(this), entry);
    if (!doc)
        return;
    const QString result = CheckResponseText(xmlDocGetRootElement(doc.get()));
    entry.CheckErrors = CheckResponseErrorCount(xmlDocGetRootElement(doc.get()));
    doc.reset();
    entry.Result = result;
    WriteJournal(entry);
    SetStatusText(result);
    StatusButtonClick();
}

void TForm1::StoreDocument()
{
    if (!CanStartRequest())
        return;
    const std::optional<QByteArray> body = ReadDocument();
    if (!body || !ConfirmResend(*body))
        return;
    JournalRecord entry = JournalEntry(JournalOperation::Store, *body);
    XmlDocPtr doc = Exchange(ServerOperation::Store, *body, ServerAnswerBox(this), entry);
    if (!doc)
        return;
    const std::optional<QString> number = StoreResponseNumber(xmlDocGetRootElement(doc.get()));
    doc.reset();
    if (!number) {
        entry.ErrorMessage = QStringLiteral("Ответ сервера не содержит номера документа");
        WriteJournal(entry);
        return;
    }
    if (RefuseUnacceptable({*number}, entry))
        return;
    entry.Number = *number;
    WriteJournal(entry);
    RegNumber = *number;
    StatusBar1->showMessage(QStringLiteral("Получен номер: ") + RegNumber);
    ShowDocumentSummary();
    StatusButtonClick();
}

void TForm1::RequestStatus(const QString& number)
{
    if (!CanStartRequest())
        return;
    const QByteArray body = StatusBody(number);
    JournalRecord entry = JournalEntry(JournalOperation::Status, body);
    entry.Number = number;
    XmlDocPtr doc = Exchange(ServerOperation::Status, body, ServerAnswerBox(this), entry);
    if (!doc)
        return;
    const QString status = StatusResponseText(xmlDocGetRootElement(doc.get()));
    doc.reset();
    entry.Result = status;
    WriteJournal(entry);
    SetStatusText(status);
    ShowDocumentSummary();
}

void TForm1::SendButtonClick()
{
    if (!CanStartRequest())
        return;
    StatusBar1->clearMessage();
    SetStatusText(QString());
    if (IsStoredKind(QString::fromLocal8Bit(DocKind)))
        StoreDocument();
    else
        SendDocument();
}

void TForm1::BitBtn4Click()
{
    if (!CanStartRequest())
        return;
    StatusBar1->clearMessage();
    SetStatusText(QString());
    statusWindow_->Edit1->clear();
    CheckDocument();
}

void TForm1::StatusButtonClick()
{
    const bool fixedNumber = HasFixedNumber(QString::fromLocal8Bit(DocKind));
    statusWindow_->Edit1->setText(RegNumber);
    statusWindow_->SetNumberEditable(!fixedNumber);
    statusWindow_->BitBtn1->setVisible(!fixedNumber);
    if (preview_ != nullptr)
        preview_->PageRegNumber = RegNumber;
    if (journal_ != nullptr)
        statusWindow_->SetNumberCompletions(journal_->Store().Numbers(kCompletionLimit));
    statusWindow_->exec();
}

}  // namespace quorvel
