#pragma once

// The one owner of Kestrum's database work: the connection is used on the session's own thread
// only, one job at a time. A window or the command line posts a job (a connection attempt, an
// operation, a query) and is told of its progress and its end through queued signals and calls, so
// the window's thread never waits for the server. A job that must ask the user does so through
// CallOnOwnerThread: the question is put to the window's thread and the job waits for the answer.

#include "sqlserver/db/DbConnection.h"
#include "tool/core/Progress.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace kestrum::tool {

// The error a job ends with when the user cancelled it.
QString CancelledText();

class DbSession : public QObject {
    Q_OBJECT

public:
    // The connection outlives the session; once the session is made, nothing else calls it while a
    // job or an attempt may run.
    explicit DbSession(DbConnection& Connection, QObject* Parent = nullptr);
    // Drops the jobs that wait, cancels the one that runs and joins the thread (see the .cpp for
    // how long that may take).
    ~DbSession() override;

    DbConnection& Connection() { return Connection_; }

    // Runs Job on the session's thread. Finished runs afterwards on this object's thread (through
    // its event loop) with the job's error, if any; it does not run when the session is destroyed
    // first. Refuses (raises Exception) while a job runs or an attempt waits: the refusal of every
    // window and button is this one.
    void Post(std::function<void()> Job, std::function<void(std::exception_ptr)> Finished);
    // Raises the refusal Post would raise now; nothing when a job may start.
    void RequireFree() const;
    // A job posted and not finished yet (Finished has not run).
    bool Busy() const { return Busy_; }

    // Queues a connection attempt; it runs after the job or attempt under way. Never refused: a
    // newer attempt marks the older one superseded (a caller's affair: see ToolCore), and the
    // session emits attemptEnded() once it has run. While one waits, Post refuses.
    void PostAttempt(std::function<void()> Attempt);
    // Attempts queued or running, or one whose result its owner has not taken yet (AttemptUntaken).
    bool AttemptPending() const { return Attempts_.load() > 0 || (AttemptUntaken_ && AttemptUntaken_()); }
    // Tells whether the owner of the attempts has an attempt whose result it has not taken yet: until
    // then it may still hand the opened link to the connection, so no job may start.
    void SetAttemptUntaken(std::function<bool()> Untaken) { AttemptUntaken_ = std::move(Untaken); }
    // True on the session's own thread (inside a job).
    bool OnSessionThread() const { return std::this_thread::get_id() == Thread_.get_id(); }

    // Waits up to Milliseconds until nothing waits or runs on the session's thread and no opening
    // let go (WaitForOpening) still waits for its server; true when idle. For a caller that is no
    // window (tests, tools): a window never waits for the session.
    bool WaitUntilIdle(int Milliseconds);

    // Runs Opening's wait for the server (DbOpening::Run with Stop) on a thread of its own and waits
    // for its end: the opening back, or its error raised. When Stop is asked for first, returns
    // nothing at once and lets the opening go: its own part of the wait (a named instance's lookup)
    // ends at once, a login inside the driver goes on until it returns (at most its time-out), and
    // what it opened is closed then. The session joins that thread at its end at the latest. From
    // the session's thread.
    std::unique_ptr<DbOpening> WaitForOpening(std::unique_ptr<DbOpening> Opening, const std::stop_token& Stop);

    // Asks the running job to stop: its next look at the progress raises CancelledText(), and the
    // statement under way is cancelled through the job's canceller (a connection attempt's lets the
    // attempt go). From the owner's thread.
    void Cancel();
    // For the job: raises when a cancel was asked for.
    void ThrowIfCancelled() const;
    // Whether the last job posted was asked to cancel (still true when its Finished runs).
    bool CancelRequested() const { return Cancelled_.load(); }
    // What a cancel does besides the flag while the job runs (a query's Cancel()); the job clears
    // it before the query goes away.
    void SetCanceller(std::function<void()> Canceller);

    // Runs Function on this object's thread and waits for its end. On that thread it just runs.
    // False when the session stopped before the call could run.
    bool CallOnOwnerThread(const std::function<void()>& Function);

signals:
    void busyChanged(bool Busy);
    void attemptEnded();
    // The running job's progress (IOperationProgress through SessionProgress).
    void operationStarted(const QString& Title);
    void operationFinished();
    void percentShown(int Percent, qint64 MillisecondsLeft);

private:
    struct OpeningWait;

    void Loop();
    // Whether every opening let go has returned; under Lock_.
    bool OpeningsLetGoEnded() const;
    void Enqueue(std::function<void()> Work);
    // Cancels what runs, again until the job has ended or the time is up; true when it ended.
    bool CancelUntilIdle(int Milliseconds);

    DbConnection& Connection_;
    mutable std::mutex Lock_;
    std::condition_variable Changed_;
    std::deque<std::function<void()>> Queue_;
    bool Running_ = false;
    bool Stopping_ = false;
    std::atomic<bool> StoppingCalls_{false};
    std::atomic<int> Attempts_{0};
    std::atomic<bool> Cancelled_{false};
    std::function<void()> Canceller_;
    std::function<bool()> AttemptUntaken_;
    bool Busy_ = false;
    // Openings let go while they waited; their threads are joined at the end.
    std::vector<std::shared_ptr<OpeningWait>> LetGo_;
    std::thread Thread_;
};

// The progress of a job as the session's signals: the window connects them to its progress window;
// a cancel asked for raises at the job's next poll.
class SessionProgress final : public IOperationProgress {
public:
    explicit SessionProgress(DbSession& Session)
        : Session_(Session)
    {
    }

    void StartOperation(const QString& Title) override { emit Session_.operationStarted(Title); }
    void FinishOperation() override { emit Session_.operationFinished(); }
    void ProcessPendingMessages() override { Session_.ThrowIfCancelled(); }
    void ShowPercent(int Percent, qint64 MillisecondsLeft) override { emit Session_.percentShown(Percent, MillisecondsLeft); }

private:
    DbSession& Session_;
};

}  // namespace kestrum::tool
