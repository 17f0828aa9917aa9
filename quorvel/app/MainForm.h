#pragma once

#include "app/Dialogs.h"
#include "journal/JournalRecord.h"
#include "app/exchange/RequestGate.h"
#include "app/exchange/ServerExchange.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTextEdit;

namespace quorvel {

class OperationJournal;
class TJournalForm;
struct JournalDocument;
class TForm4;
class TPreviewForm;

// The main window: a column of picture buttons, the summary of the open customs document and a
// status bar. It wires the buttons to the document summary and to the server operations.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // arguments: the command line without the program name.
    TForm1(IDialogs& dialogs, QStringList arguments, QWidget* parent = nullptr);
    ~TForm1() override;

    // The status window and the print preview, created after this window and living as long.
    void SetAuxiliaryWindows(TForm4* statusWindow, TPreviewForm* preview);
    // The journal every server operation is written to; none: nothing is written.
    void SetJournal(OperationJournal* journal);

    // Program state.
    QString DocumentFile;  // full path of the open customs document
    QString RegNumber;     // its registration number, empty while unknown
    std::string DocKind;   // kind code of the last recognised document, in the system code page

    // Components.
    QWidget* Panel1;
    QPushButton* OpenButton;
    QPushButton* StatusButton;
    QPushButton* SendButton;
    QPushButton* BitBtn4;
    QPushButton* BitBtn2;
    QPushButton* JournalButton;  // the journal of sent documents (also F3)
    QTextEdit* Info;
    QStatusBar* StatusBar1;
    QLabel* DocumentName;  // in the status bar: the file whose summary is shown
    OpenFileRequest OpenDialog1;

    // Summarises DocumentFile (with RegNumber) and shows the result in the window and the preview.
    void ShowDocumentSummary();

    void FormShow();
    // Returns true when the key was taken (Escape closes the window).
    bool FormKeyPress(QChar key);
    void OpenButtonClick();
    void OpenDialog1SelectionChange(const QString& selectedPath);
    void StatusButtonClick();
    void SendButtonClick();
    void BitBtn4Click();
    void BitBtn2Click();
    // The journal window (MainFormJournal.cpp): opened on the journal's file, created the first time.
    void JournalButtonClick();
    TJournalForm* JournalWindow() const { return journalWindow_.get(); }
    // Prints a document's confirmation again: its number, and its summary when the file is still there with
    // the bytes that were sent.
    void ReprintFromJournal(const JournalDocument& document);
    // "Запросить статус" of the journal window: the document's number, asked of the server it was sent to.
    void RequestStatusFromJournal(const JournalDocument& document);

    // The server operations (MainFormOperations.cpp): send or store the open document, have the server
    // check it, ask for the status of a number.
    void SendDocument();
    void CheckDocument();
    void StoreDocument();
    void RequestStatus(const QString& number);

    // Whether a server request is running (every window's operations are locked meanwhile).
    bool RequestRunning() const { return requests_.Busy(); }
    // The one turn of server requests that every window asks before it starts one.
    RequestGate& Requests() { return requests_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateComponents();
    // No document the server operations could send: the summary emptied, send, store and check disabled.
    void ForgetDocument();
    void ShowDocumentName();
    // Whether a server operation may start now: none is running and the window is not closed.
    bool CanStartRequest() const;
    // Asks before the bytes go again when their last send or store may have been registered unseen; true: send.
    bool ConfirmResend(const QByteArray& body);
    // The bytes of DocumentFile to send; nothing, after an error box, when it cannot be read.
    std::optional<QByteArray> ReadDocument();
    // One request: its transport failure or a response that is not XML is shown here (the latter in
    // notXmlBox, with the response as its text). Null unless a parsed response came back.
    // Every outcome is written to the journal through entry: failures here, answers by the caller.
    XmlDocPtr Exchange(ServerOperation operation, const QByteArray& body, MessageRequest notXmlBox,
                       JournalRecord& entry);
    // The journal's row for an operation about to send body.
    JournalRecord JournalEntry(JournalOperation operation, const QByteArray& body) const;
    // Writes the row; the first trouble of the run with the journal is told, the operation goes on.
    void WriteJournal(JournalRecord entry);
    void SetStatusText(const QString& text);
    // The journal's state in this window (MainFormJournal.cpp): its notices, the progress of bringing it
    // forward, the journal window brought up to date.
    void WatchJournal();
    void JournalChanged();
    // The controls locked while a request runs: those that change the document or start an operation.
    std::vector<QWidget*> ControlsLockedDuringRequest() const;
    // Shows the refusal and returns true when a number of the answer may not be used.
    bool RefuseUnacceptable(const std::vector<QString>& numbers, JournalRecord& entry);

    IDialogs& dialogs_;
    QStringList arguments_;
    TForm4* statusWindow_ = nullptr;
    TPreviewForm* preview_ = nullptr;
    OperationJournal* journal_ = nullptr;
    RequestGate requests_;  // before the windows that follow it, so it outlives them
    std::unique_ptr<TJournalForm> journalWindow_;
    QProgressBar* journalProgress_ = nullptr;  // in the status bar while the journal is brought forward
    bool closing_ = false;                     // the window was closed: a running request ends, nothing more is shown or started
};

}  // namespace quorvel
