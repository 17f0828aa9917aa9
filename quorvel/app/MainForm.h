#pragma once

#include "app/Dialogs.h"
#include "exchange/ServerSession.h"
#include "journal/JournalRecord.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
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
class RequestInProgress;

// The main window: a column of picture buttons, the summary of the open customs document and a
// status bar. It wires the buttons to the document summary and to the server operations, which it posts to the
// server session and whose outcomes it shows; it answers the session's questions.
class TForm1 : public QWidget, private RequestQuestions {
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
    // check it, ask for the status of a number. Each posts its request to the session and returns; the outcome
    // is shown when the session reports it.
    void SendDocument();
    void CheckDocument();
    void StoreDocument();
    void RequestStatus(const QString& number);

    // Whether a server request is running (every window's operations are locked meanwhile).
    bool RequestRunning() const { return session_.Busy(); }
    // The session that runs every window's requests, one at a time.
    ServerSession& Session() { return session_; }
    // Whether an operation started here has not ended yet: its request runs, or what follows its answer (the
    // statuses of a send's numbers, the status window) is still to come.
    bool OperationRunning() const { return operations_ > 0; }

signals:
    // The last operation started here has ended: its outcome shown, everything that followed it done.
    void OperationEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateComponents();
    // No document the server operations could send: the summary emptied, send, store and check disabled.
    void ForgetDocument();
    // The buttons as the document and the session allow: nothing that starts a request while one runs.
    void UpdateControls();
    void ShowDocumentName();
    // Whether a server operation may start now: none is running and the window is not closed.
    bool CanStartRequest() const;
    // Asked by the session before the bytes go again when their last send or store may have been registered
    // unseen; true: send.
    bool SendAgain(const JournalRecord& earlier) override;
    // Posts the request of the open document (or of number) to the session; false when it refused it.
    bool Post(ServerOperation operation, const QString& number = {}, bool numberStatus = false);
    void OperationStarted() { ++operations_; }
    void OperationDone();
    // The session's signals: the controls and the status bar follow it being busy; the outcome of this window's
    // request is shown (after the session is idle again, so what follows may start the next request).
    void SessionBusyChanged(bool busy);
    void RequestFinished(const RequestOutcome& outcome);
    // Shows a failure or refusal common to every operation; false when the outcome is an answer to show.
    bool ShowUnanswered(const RequestOutcome& outcome);
    void ShowAnswer(const RequestOutcome& outcome);
    // A send's numbers, one at a time: its status asked, then the status window shown.
    void ShowNextNumber();
    void SetStatusText(const QString& text);
    // The journal's state in this window (MainFormJournal.cpp): its notices, the progress of bringing it
    // forward, the journal window brought up to date.
    void WatchJournal();
    void JournalChanged();
    // Every notice the journal has, one message box each.
    void ShowJournalNotices();
    // The program ends with this window: the rows the journal has not taken get their last try, and the user is
    // told of those kept aside in a file (or, when even that failed, which they are).
    void FinishJournal();

    IDialogs& dialogs_;
    QStringList arguments_;
    TForm4* statusWindow_ = nullptr;
    TPreviewForm* preview_ = nullptr;
    OperationJournal* journal_ = nullptr;
    ServerSession session_;                             // before the windows that follow it, so it outlives them
    std::unique_ptr<RequestInProgress> escapeCancels_;  // while a request runs
    QString messageBefore_;                             // the status bar's message when the request began
    // This window's requests whose outcomes are awaited: whether each asks the status of a send's number.
    std::map<std::uint64_t, bool> awaited_;
    std::deque<QString> numbersToShow_;  // a send's numbers still to be shown
    int operations_ = 0;
    bool sendable_ = false;   // a recognised document is open
    bool checkable_ = false;  // and its kind may be checked
    std::unique_ptr<TJournalForm> journalWindow_;
    QProgressBar* journalProgress_ = nullptr;  // in the status bar while the journal is brought forward
    bool closing_ = false;                     // the window was closed: a running request ends, nothing more is shown or started
};

}  // namespace quorvel
