// The main window's server operations: what is posted to the session, and what of the outcome is shown where.
#include "app/MainForm.h"

#include "config/Config.h"
#include "documents/DocumentKinds.h"
#include "journal/OperationJournal.h"
#include "transport/HttpsRequest.h"
#include "transport/RequestHooks.h"
#include "windows/PreviewFrm.h"
#include "windows/Unit4.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

namespace quorvel {

namespace {

// The status window offers at most this many of the journal's latest numbers.
constexpr int kCompletionLimit = 5000;

}  // namespace

bool TForm1::SendAgain(const JournalRecord& earlier)
{
    const QString text = QStringLiteral("Этот документ уже отправлялся на сервер %1, но ответ сервера не получен (%2).\n"
                                        "Сервер мог уже зарегистрировать документ: прежде чем отправлять его снова, "
                                        "проверьте, не получил ли он номер.\n\nОтправить документ ещё раз?")
                             .arg(earlier.When.toLocalTime().toString(QStringLiteral("dd.MM.yyyy в HH:mm:ss")),
                                  RequestErrorText(earlier.ErrorCode));
    return dialogs_.ShowMessage({this, text, QStringLiteral("Повторная отправка"), MessageIcon::Warning,
                                 MessageButtons::YesNo})
           == MessageResult::Yes;
}

bool TForm1::Post(ServerOperation operation, const QString& number, bool numberStatus)
{
    ServerRequest request;
    request.Operation = operation;
    request.Number = number;
    if (operation != ServerOperation::Status) {
        request.DocumentPath = DocumentFile;
        request.Kind = QString::fromLocal8Bit(DocKind);
    }
    // The settings as they are now travel with the request: nothing reads them behind it.
    request.Settings = PRG_Config;
    const std::uint64_t id = session_.Post(std::move(request));
    if (id == 0)
        return false;
    awaited_[id] = operation == ServerOperation::Status && numberStatus;
    return true;
}

void TForm1::OperationDone()
{
    if (operations_ > 0 && --operations_ == 0)
        emit OperationEnded();
}

void TForm1::SessionBusyChanged(bool busy)
{
    UpdateControls();
    if (busy) {
        escapeCancels_ = std::make_unique<RequestInProgress>([this] { session_.Cancel(); });
        messageBefore_ = StatusBar1->currentMessage();
        StatusBar1->showMessage(QStringLiteral("Обмен с сервером… Esc — прервать запрос"));
        return;
    }
    escapeCancels_.reset();
    StatusBar1->showMessage(messageBefore_);
    // The request's row was written while it ran: the journal window catches up now.
    if (!closing_)
        JournalChanged();
}

void TForm1::RequestFinished(const RequestOutcome& outcome)
{
    const auto awaited = awaited_.find(outcome.Id);
    if (awaited == awaited_.end())
        return;
    const bool numberStatus = awaited->second;
    awaited_.erase(awaited);
    // The window was closed meanwhile: the program is ending, nothing more is shown.
    if (closing_) {
        numbersToShow_.clear();
        OperationDone();
        return;
    }
    if (outcome.ProxyReply)
        dialogs_.ShowMessage({nullptr, *outcome.ProxyReply, ProxyErrorCaption(), MessageIcon::None, MessageButtons::Ok});
    if (!outcome.JournalTrouble.isEmpty())
        dialogs_.ShowMessage({this, outcome.JournalTrouble, JournalCaption(), MessageIcon::Warning, MessageButtons::Ok});
    if (!ShowUnanswered(outcome))
        ShowAnswer(outcome);
    if (numberStatus) {
        // Whatever came of the number's status, the status window shows it, then the next number follows.
        StatusButtonClick();
        ShowNextNumber();
        return;
    }
    if (outcome.Operation == ServerOperation::Send && outcome.End == RequestEnd::Answered)
        return;  // ShowAnswer went on with the numbers
    OperationDone();
}

bool TForm1::ShowUnanswered(const RequestOutcome& outcome)
{
    switch (outcome.End) {
    case RequestEnd::Answered:
        return false;
    case RequestEnd::Raised:
        ShowException(dialogs_, outcome.Text);
        return true;
    case RequestEnd::Declined:
    case RequestEnd::NoNumber:
        return true;
    case RequestEnd::Cancelled:
        StatusBar1->showMessage(outcome.Text);
        return true;
    case RequestEnd::Failed:
        dialogs_.ShowMessage({nullptr, outcome.Text, QStringLiteral("Ошибка"), MessageIcon::Warning, MessageButtons::Ok});
        return true;
    case RequestEnd::NotXml:
        // A send's answer that is not XML is shown as its result; the others as the server's answer.
        if (outcome.Operation == ServerOperation::Send)
            dialogs_.ShowMessage({nullptr, outcome.Text, QStringLiteral("Результат запроса"), MessageIcon::Information,
                                  MessageButtons::Ok});
        else
            dialogs_.ShowMessage({this, outcome.Text, QStringLiteral("Ответ сервера"), MessageIcon::Error, MessageButtons::Ok});
        return true;
    case RequestEnd::UnacceptableNumber:
        dialogs_.ShowMessage(
            {this, UnacceptableNumberText(), QStringLiteral("Ответ сервера"), MessageIcon::Error, MessageButtons::Ok});
        return true;
    }
    return true;
}

void TForm1::ShowAnswer(const RequestOutcome& outcome)
{
    switch (outcome.Operation) {
    case ServerOperation::Send: {
        std::vector<QString> numbers = outcome.Numbers;
        // A real answer carries one number; a server must not open the status window without end.
        if (numbers.size() > kMaxNumbersShown) {
            dialogs_.ShowMessage({this, NumbersLeftOutText(numbers.size()), QStringLiteral("Результат запроса"),
                                  MessageIcon::Warning, MessageButtons::Ok});
            numbers.resize(kMaxNumbersShown);
        }
        numbersToShow_.assign(numbers.begin(), numbers.end());
        ShowNextNumber();
        return;
    }
    case ServerOperation::Check:
        SetStatusText(outcome.Text);
        StatusButtonClick();
        return;
    case ServerOperation::Store:
        RegNumber = outcome.Numbers.front();
        StatusBar1->showMessage(QStringLiteral("Получен номер: ") + RegNumber);
        ShowDocumentSummary();
        StatusButtonClick();
        return;
    case ServerOperation::Status:
        SetStatusText(outcome.Text);
        ShowDocumentSummary();
        return;
    }
}

void TForm1::ShowNextNumber()
{
    if (numbersToShow_.empty() || closing_) {
        numbersToShow_.clear();
        OperationDone();
        return;
    }
    RegNumber = numbersToShow_.front();
    numbersToShow_.pop_front();
    StatusBar1->showMessage(QStringLiteral("Получен номер ") + RegNumber);
    if (Post(ServerOperation::Status, RegNumber, true))
        return;
    // Refused (a request of another window began in between): the window shows the number all the same.
    StatusButtonClick();
    ShowNextNumber();
}

void TForm1::SetStatusText(const QString& text)
{
    statusWindow_->SetAnswerText(text);
}

void TForm1::SendDocument()
{
    if (CanStartRequest() && Post(ServerOperation::Send))
        OperationStarted();
}

void TForm1::CheckDocument()
{
    if (CanStartRequest() && Post(ServerOperation::Check))
        OperationStarted();
}

void TForm1::StoreDocument()
{
    if (CanStartRequest() && Post(ServerOperation::Store))
        OperationStarted();
}

void TForm1::RequestStatus(const QString& number)
{
    if (CanStartRequest() && Post(ServerOperation::Status, number))
        OperationStarted();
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
