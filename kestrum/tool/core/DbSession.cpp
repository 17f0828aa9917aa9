#include "tool/core/DbSession.h"

#include "utils/MyException.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace kestrum::tool {

namespace {

// How long the end of the session cancels before it only waits for the thread.
constexpr int ShutdownCancelMs = 10000;
// A cancel that reaches the driver while the statement is still being sent is lost: asked again.
constexpr int CancelAgainMs = 200;

}  // namespace

// One opening's wait for its server, on a thread of its own.
struct DbSession::OpeningWait {
    std::unique_ptr<DbOpening> Opening;
    std::mutex Lock;
    std::condition_variable_any Ended;
    std::exception_ptr Error;
    bool Done = false;      // Run() returned
    bool LetGo = false;     // nobody takes the result: the thread closes what it opened
    bool Finished = false;  // and has done so
    std::thread Thread;

    ~OpeningWait()
    {
        if (Thread.joinable())
            Thread.join();
    }
};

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
    // cancel nor the closing reaches, that is a login (it ends at its login time-out; a named
    // instance's lookup before it ends at the cancel) or a statement the driver keeps reading (it
    // ends at the statement's own time-out, after which FreeTDS drops the connection).
    // A driver that never returned would keep the process waiting here until it is killed; nothing
    // is left running behind the connection, which the caller frees after the session.
    Thread_.join();
    // Logins let go end the same way: a named instance's lookup ended when it was let go, a login
    // inside the driver ends at its time-out.
    std::vector<std::shared_ptr<OpeningWait>> letGo;
    {
        const std::lock_guard<std::mutex> guard(Lock_);
        letGo.swap(LetGo_);
    }
    letGo.clear();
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
    return Changed_.wait_for(lock, std::chrono::milliseconds(Milliseconds),
                             [this] { return !Running_ && Queue_.empty() && OpeningsLetGoEnded(); });
}

bool DbSession::OpeningsLetGoEnded() const
{
    return std::all_of(LetGo_.begin(), LetGo_.end(), [](const std::shared_ptr<OpeningWait>& Wait) {
        const std::lock_guard<std::mutex> guard(Wait->Lock);
        return Wait->Finished;
    });
}

std::unique_ptr<DbOpening> DbSession::WaitForOpening(std::unique_ptr<DbOpening> Opening, const std::stop_token& Stop)
{
    auto wait = std::make_shared<OpeningWait>();
    wait->Opening = std::move(Opening);
    OpeningWait* const state = wait.get();
    wait->Thread = std::thread([this, state, Stop] {
        std::exception_ptr error;
        try {
            state->Opening->Run(Stop);
        } catch (...) {
            error = std::current_exception();
        }
        std::unique_ptr<DbOpening> dropped;
        {
            const std::lock_guard<std::mutex> guard(state->Lock);
            state->Error = error;
            state->Done = true;
            if (state->LetGo)
                dropped = std::move(state->Opening);
        }
        state->Ended.notify_all();
        // A login let go is closed here, on the thread that made it, before its end is told.
        dropped.reset();
        {
            const std::lock_guard<std::mutex> guard(state->Lock);
            state->Finished = true;
        }
        // Told under the session's lock: a WaitUntilIdle between its look and its wait would miss it.
        {
            const std::lock_guard<std::mutex> guard(Lock_);
        }
        Changed_.notify_all();
    });

    std::unique_lock<std::mutex> lock(state->Lock);
    if (state->Ended.wait(lock, Stop, [state] { return state->Done; })) {
        lock.unlock();
        wait->Thread.join();
        if (wait->Error)
            std::rethrow_exception(wait->Error);
        return std::move(wait->Opening);
    }
    state->LetGo = true;
    lock.unlock();
    // Kept until its thread ends; those let go before that have ended are joined here, outside the
    // session's lock, which their threads take last.
    std::vector<std::shared_ptr<OpeningWait>> ended;
    {
        const std::lock_guard<std::mutex> guard(Lock_);
        const auto kept = std::partition(LetGo_.begin(), LetGo_.end(), [](const std::shared_ptr<OpeningWait>& Wait) {
            const std::lock_guard<std::mutex> waitGuard(Wait->Lock);
            return !Wait->Finished;
        });
        ended.assign(std::make_move_iterator(kept), std::make_move_iterator(LetGo_.end()));
        LetGo_.erase(kept, LetGo_.end());
        LetGo_.push_back(std::move(wait));
    }
    return nullptr;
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
