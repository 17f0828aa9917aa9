// The main window's side of the journal window: opening it, and what its buttons do in this window.
#include "app/MainForm.h"

#include "documents/DocumentSummary.h"
#include "windows/JournalForm.h"
#include "journal/OperationJournal.h"
#include "windows/PreviewFrm.h"
#include "journal/Sha256.h"

#include <QDir>
#include <QPushButton>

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
        journalWindow_->SetRequestGate(&requests_);
        journalWindow_->OnRequestStatus = [this](const QString& number) { RequestStatus(number); };
        journalWindow_->OnReprint = [this](const JournalDocument& document) { ReprintFromJournal(document); };
        journalWindow_->ShowError = [this](QWidget* owner, const QString& text, const QString& caption) {
            dialogs_.ShowMessage({owner, text, caption, MessageIcon::Error, MessageButtons::Ok});
        };
        journalWindow_->ChooseCsvFile = [this](QWidget* owner) {
            return dialogs_.SaveFile({owner, QStringLiteral("Файлы CSV|*.csv")}, QStringLiteral("journal.csv"));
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
    if (preview_ == nullptr || requests_.Busy() || closing_)
        return;
    QString text;
    if (StillAsSent(document)) {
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

}  // namespace quorvel
