#include "tool/core/DbSession.h"

#include "utils/MyException.h"

#include <QMetaObject>
#include <QThread>

#include <chrono>

namespace kestrum::tool {

namespace {

// How long the end of the session cancels before it only waits for the thread.
constexpr int ShutdownCancelMs = 10000;
// A cancel that reaches the driver while the statement is still being sent is lost: asked again.
constexpr int CancelAgainMs = 200;

}  // namespace

QString CancelledText()
{
    return QStringLiteral("Операция отменена пользователем.");
}

DbSession::DbSession(DbConnection& Connection, QObject* Parent)
    : QObject(Parent)
    , Connection_(Connection)
{
    Thread_ = std::thread([this] { Loop(); });
}

DbSession::~DbSession()
{
    {
        const std::lock_guard<std::mutex> guard(Lock_);
        Stopping_ = true;
        Queue_.clear();
    }
    StoppingCalls_.store(true);
    Changed_.notify_all();
    // A job under way is cancelled: its statement gets SQLCancel (and the connection layer gives a
    // statement that ignores it up after a few seconds, closing its connection), its own cleanup
    // runs (a test restore drops its scratch database, a backup puts the old file back), and a
    // question it asks meanwhile gets no answer (Cancel or nothing).
    CancelUntilIdle(ShutdownCancelMs);
    // The join waits for what still runs after that: only a call inside the driver that neither the
    // cancel nor the closing reaches, that is a login (it ends at its login time-out, or after the
    // SQL Server Browser's lookups of a named instance, about 16 s) or a statement the driver keeps
    // reading (it ends at the statement's own time-out, after which FreeTDS drops the connection).
    // A driver that never returned would keep the process waiting here until it is killed; nothing
    // is left running behind the connection, which the caller frees after the session.
    Thread_.join();
}

void DbSession::Loop()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(Lock_);
            Changed_.wait(lock, [this] { return Stopping_ || !Queue_.empty(); });
            if (Queue_.empty())
                return;
            work = std::move(Queue_.front());
            Queue_.pop_front();
            Running_ = true;
        }
        work();
        work = nullptr;
        {
            const std::lock_guard<std::mutex> guard(Lock_);
            Running_ = false;
            Canceller_ = nullptr;
        }
        Changed_.notify_all();
    }
}

void DbSession::Enqueue(std::function<void()> Work)
{
    {
        const std::lock_guard<std::mutex> guard(Lock_);
        Queue_.push_back(std::move(Work));
    }
    Changed_.notify_all();
}

void DbSession::RequireFree() const
{
    if (AttemptPending())
        throw Exception(QStringLiteral("Идёт подключение к серверу. Дождитесь его окончания и повторите."));
    if (Busy_)
        throw Exception(QStringLiteral("Выполняется другая операция. Дождитесь её окончания и повторите."));
}

void DbSession::Post(std::function<void()> Job, std::function<void(std::exception_ptr)> Finished)
{
    RequireFree();
    Busy_ = true;
    Cancelled_.store(false);
    emit busyChanged(true);
    Enqueue([this, job = std::move(Job), finished = std::move(Finished)]() mutable {
        std::exception_ptr error;
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        // What the job holds goes here, on its thread; the end is told on the owner's.
        job = nullptr;
        QMetaObject::invokeMethod(
            this,
            [this, error, finished = std::move(finished)] {
                // The cancel flag stays as the job left it, for Finished to tell a cancel from a failure.
                Busy_ = false;
                emit busyChanged(false);
                if (finished)
                    finished(error);
            },
            Qt::QueuedConnection);
    });
}

void DbSession::PostAttempt(std::function<void()> Attempt)
{
    ++Attempts_;
    Enqueue([this, attempt = std::move(Attempt)] {
        attempt();
        --Attempts_;
        emit attemptEnded();
    });
}

void DbSession::Cancel()
{
    Cancelled_.store(true);
    const std::lock_guard<std::mutex> guard(Lock_);
    if (Running_ && Canceller_)
        Canceller_();
}

bool DbSession::CancelUntilIdle(int Milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
    for (;;) {
        Cancel();
        std::unique_lock<std::mutex> lock(Lock_);
        if (Changed_.wait_for(lock, std::chrono::milliseconds(CancelAgainMs), [this] { return !Running_; }))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

bool DbSession::WaitUntilIdle(int Milliseconds)
{
    std::unique_lock<std::mutex> lock(Lock_);
    return Changed_.wait_for(lock, std::chrono::milliseconds(Milliseconds), [this] { return !Running_ && Queue_.empty(); });
}

void DbSession::ThrowIfCancelled() const
{
    if (Cancelled_.load())
        throw Exception(CancelledText());
}

void DbSession::SetCanceller(std::function<void()> Canceller)
{
    const std::lock_guard<std::mutex> guard(Lock_);
    Canceller_ = std::move(Canceller);
}

bool DbSession::CallOnOwnerThread(const std::function<void()>& Function)
{
    if (QThread::currentThread() == thread()) {
        Function();
        return true;
    }
    struct Call {
        std::mutex Lock;
        std::condition_variable Done;
        bool Started = false;
        bool Finished = false;
        bool Abandoned = false;
    };
    const auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        this,
        [call, &Function] {
            {
                const std::lock_guard<std::mutex> guard(call->Lock);
                if (call->Abandoned)
                    return;
                call->Started = true;
            }
            Function();
            {
                const std::lock_guard<std::mutex> guard(call->Lock);
                call->Finished = true;
            }
            call->Done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(call->Lock);
    // The owner's thread may be ending the session: then a call not started yet never runs.
    while (!call->Finished) {
        if (!call->Started && StoppingCalls_.load()) {
            call->Abandoned = true;
            return false;
        }
        call->Done.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace kestrum::tool
