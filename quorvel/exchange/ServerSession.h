#pragma once

#include "exchange/ServerRequest.h"
#include "journal/JournalRecord.h"

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvel {

class OperationJournal;

// What a request asks the user while it runs. Asked on the window's thread; the request waits for the answer.
class RequestQuestions {
public:
    virtual ~RequestQuestions() = default;
    // The same bytes went to the server before (earlier) and came back without an answer, so the server may have
    // registered them: true sends them again.
    virtual bool SendAgain(const JournalRecord& earlier) = 0;
};

// The one owner of the program's server requests, from reading the document to the journal's row. A window
// posts a request and shows what the session reports; the request runs on the session's own thread, so the
// windows stay served without anything pumping their events. One request at a time: a post while one runs is
// refused here, and the windows follow busyChanged to disable what would start one. Every signal comes on the
// thread the session lives on (the window's): busyChanged(true) when a request is taken, then its progress,
// then finished with its outcome (its row already in the journal), then busyChanged(false).
class ServerSession final : public QObject {
    Q_OBJECT
public:
    explicit ServerSession(QObject* parent = nullptr);
    // Cancels a running request and waits for it (a moment: every wait of the transport is short), writes its
    // row without reporting, and ends the session's thread.
    ~ServerSession() override;
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    // The journal every request's row is written to (on this thread, where it lives); none: nothing is written.
    void SetJournal(OperationJournal* journal) { journal_ = journal; }
    // Who answers a request's questions; none: a document is sent again without asking.
    void SetQuestions(RequestQuestions* questions) { questions_ = questions; }

    bool Busy() const { return busy_; }
    // Takes the request and starts it on the session's thread; its id, which its outcome carries. 0, and nothing
    // done, while another request runs.
    std::uint64_t Post(ServerRequest request);
    // The running request ends as cancelled at its next wait or piece; nothing when none runs.
    void Cancel();
    // Cancels the running request and waits for its end: its row is written and its outcome reported before
    // this returns (nothing half-done is left behind a window that closes).
    void Stop();

signals:
    void busyChanged(bool busy);
    // How far the running request is: body bytes written of all of them, answer bytes read.
    void progress(qint64 bodyWritten, qint64 bodyTotal, qint64 answerBytes);
    void finished(const quorvel::RequestOutcome& outcome);

private:
    class Hooks;
    struct Job {
        std::uint64_t id = 0;
        ServerRequest request;
        std::shared_ptr<Hooks> hooks;
    };
    struct Ended {
        RequestOutcome outcome;
        std::optional<JournalRecord> row;
    };

    void Run();
    Ended Execute(const Job& job);
    // On the session's thread: asks SendAgain on the window's thread when the bytes' last delivery is unsettled.
    bool MaySend(const Job& job, const JournalRecord& entry);
    void AnswerMaySend(std::uint64_t id, const QString& path, const QString& sha256);
    // On the window's thread: writes the ended request's row and, when report is set, tells the windows.
    void Deliver(bool report);
    void WaitForEnd();
    // A request was taken and its outcome has not been delivered yet.
    bool Undelivered();

    OperationJournal* journal_ = nullptr;
    RequestQuestions* questions_ = nullptr;
    bool busy_ = false;  // the window's thread's view: from Post until the outcome is delivered
    std::uint64_t lastId_ = 0;

    // Shared with the session's thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> next_;
    std::shared_ptr<Hooks> running_;  // the hooks of the request taken, until it is delivered
    std::optional<Ended> ended_;
    std::uint64_t askedFor_ = 0;  // the request waiting for an answer to its question
    std::optional<bool> answer_;
    bool quit_ = false;

    std::thread thread_;  // last: started when everything above is ready
};

}  // namespace quorvel
