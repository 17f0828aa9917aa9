// The main window's side of the journal window: opening it, and what its buttons do in this window.
#include "app/MainForm.h"

#include "documents/DocumentSummary.h"
#include "windows/JournalForm.h"
#include "journal/OperationJournal.h"
#include "windows/PreviewFrm.h"
#include "journal/Sha256.h"

#include "config/Config.h"

#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

namespace quorvel {

namespace {

// Whether the file still holds the bytes that were sent (read as a send reads it).
bool StillAsSent(const JournalDocument& document)
{
    if (document.Path.isEmpty() || document.Sha256.isEmpty())
        return false;
    try {
        return Sha256Hex(DocumentBody(document.Path)) == document.Sha256;
    } catch (const DocumentReadError&) {
        return false;
    }
}

}  // namespace

void TForm1::JournalButtonClick()
{
    if (journal_ == nullptr || closing_)
        return;
    if (journalWindow_ == nullptr) {
        journalWindow_ = std::make_unique<TJournalForm>(journal_->Store().Path());
        journalWindow_->SetSession(&session_);
        journalWindow_->OnRequestStatus = [this](const JournalDocument& document) { RequestStatusFromJournal(document); };
        journalWindow_->ShowText = [this](QWidget* owner, const QString& text, const QString& caption) {
            dialogs_.ShowMessage({owner, text, caption, MessageIcon::Information, MessageButtons::Ok});
        };
        journalWindow_->JournalState = [this] { return journal_ != nullptr ? journal_->StateText() : QString(); };
        journalWindow_->OnReprint = [this](const JournalDocument& document) { ReprintFromJournal(document); };
        journalWindow_->ShowError = [this](QWidget* owner, const QString& text, const QString& caption) {
            dialogs_.ShowMessage({owner, text, caption, MessageIcon::Error, MessageButtons::Ok});
        };
        journalWindow_->ChooseCsvFile = [this](QWidget* owner) {
            return dialogs_.SaveFile({owner, QStringLiteral("Файлы CSV|*.csv"), {}}, QStringLiteral("journal.csv"));
        };
        // First shown over the main window, where a dialog of it would stand.
        journalWindow_->move(frameGeometry().center() - journalWindow_->rect().center());
    }
    journalWindow_->show();
    journalWindow_->raise();
    journalWindow_->activateWindow();
    journalWindow_->Refresh();
}

void TForm1::ReprintFromJournal(const JournalDocument& document)
{
    if (preview_ == nullptr || session_.Busy() || closing_)
        return;
    QString text;
    if (document.Path.isEmpty()) {
        dialogs_.ShowMessage({journalWindow_.get(),
                              QStringLiteral("Номер \"%1\" запрашивался отдельно: в журнале нет документа, отправленного "
                                             "с этим номером.\nПодтверждение печатается с номером, без сводки документа.")
                                  .arg(document.Number),
                              JournalCaption(), MessageIcon::Information, MessageButtons::Ok});
    } else if (StillAsSent(document)) {
        const DocumentSummary summary = SummarizeDocument(document.Path, document.Number);
        if (summary.Outcome == SummaryOutcome::Recognised)
            text = summary.Text;
    } else {
        dialogs_.ShowMessage({journalWindow_.get(),
                              QStringLiteral("Файл документа \"%1\" удалён или изменён после отправки.\n"
                                             "Подтверждение печатается с номером, без сводки документа.")
                                  .arg(QDir::toNativeSeparators(document.Path)),
                              JournalCaption(), MessageIcon::Information, MessageButtons::Ok});
    }
    // The preview belongs to the open document; it gets its page back afterwards.
    const QString ownText = preview_->PageText, ownNumber = preview_->PageRegNumber;
    preview_->PageText = text;
    preview_->PageRegNumber = document.Number;
    preview_->exec();
    preview_->PageText = ownText;
    preview_->PageRegNumber = ownNumber;
}

void TForm1::RequestStatusFromJournal(const JournalDocument& document)
{
    // A number belongs to the server that gave it: another server does not know it, or knows another
    // document by it.
    if (!document.Server.isEmpty() && document.Server != PRG_Config.Server) {
        dialogs_.ShowMessage({journalWindow_.get(),
                              QStringLiteral("Документ с номером \"%1\" отправлялся на сервер \"%2\", а в настройках "
                                             "программы теперь указан сервер \"%3\".\nСтатус не запрошен. Чтобы запросить "
                                             "его, укажите в настройке Server сервер \"%2\" и перезапустите программу.")
                                  .arg(document.Number, document.Server, PRG_Config.Server),
                              JournalCaption(), MessageIcon::Warning, MessageButtons::Ok});
        return;
    }
    RequestStatus(document.Number);
}

void TForm1::WatchJournal()
{
    if (journal_ == nullptr)
        return;
    if (journalProgress_ == nullptr) {
        journalProgress_ = new QProgressBar(StatusBar1);
        journalProgress_->setObjectName(QStringLiteral("JournalProgress"));
        journalProgress_->setRange(0, 100);
        journalProgress_->setFormat(QStringLiteral("Обновление журнала: %p%"));
        journalProgress_->setMaximumWidth(220);
        StatusBar1->addPermanentWidget(journalProgress_);
    }
    journal_->SetOnChange([this] { JournalChanged(); });
    JournalChanged();
}

void TForm1::JournalChanged()
{
    if (journal_ == nullptr)
        return;
    journalProgress_->setVisible(journal_->BringingForward());
    journalProgress_->setValue(journal_->BringForwardPercent());
    journalProgress_->setToolTip(journal_->StateText());
    // During a request nothing more happens here: the window catches up when the request is over, and its row
    // brings any notice with its outcome.
    if (RequestRunning())
        return;
    if (journalWindow_ != nullptr && journalWindow_->isVisible())
        journalWindow_->Refresh();
    // Shown from here only when no operation's row brought it (those are told where they are written).
    if (isVisible())
        ShowJournalNotices();
}

void TForm1::ShowJournalNotices()
{
    if (journal_ == nullptr)
        return;
    while (const std::optional<QString> notice = journal_->TakeNotice())
        dialogs_.ShowMessage({this, *notice, JournalCaption(), MessageIcon::Warning, MessageButtons::Ok});
}

void TForm1::FinishJournal()
{
    if (journal_ == nullptr || journal_->PendingRows() == 0)
        return;
    // The last try may wait for another program's lock for a while: the window says what it waits for.
    StatusBar1->showMessage(journal_->StateText());
    StatusBar1->repaint();
    const std::optional<JournalEndNotice> notice = journal_->Finish();
    if (notice) {
        dialogs_.ShowMessage({this, notice->Text, JournalCaption(), notice->Lost ? MessageIcon::Error : MessageIcon::Warning,
                              MessageButtons::Ok});
    }
}

}  // namespace quorvel
