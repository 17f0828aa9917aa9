#include "tool/core/ConnectionAttempt.h"

#include "sqlserver/db/DatabaseError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrum::tool {

namespace {

// The attempts' threads. Never destroyed: an abandoned thread may end while the process is ending.
// A thread whose work has ended still has its own end to run (the C library frees what the thread
// kept, such as the driver loader's error text): it is joined, never detached, so that nothing
// counts it gone before it is.
struct RunningThreads {
    std::mutex Lock;
    std::condition_variable Changed;
    int Count = 0;                       // threads whose work has not ended
    std::vector<std::thread> Threads;    // every thread not joined yet
    std::vector<std::thread::id> Ended;  // those of them whose work has ended
};

RunningThreads& Threads()
{
    static auto* threads = new RunningThreads;
    return *threads;
}

// The last step of a thread's work.
void EndThread()
{
    {
        const std::lock_guard<std::mutex> guard(Threads().Lock);
        --Threads().Count;
        Threads().Ended.push_back(std::this_thread::get_id());
    }
    Threads().Changed.notify_all();
}

// Joins the threads whose work has ended: each only finishes its own end, so this never waits for a
// server.
void JoinEnded()
{
    std::vector<std::thread> ended;
    {
        const std::lock_guard<std::mutex> guard(Threads().Lock);
        std::vector<std::thread>& threads = Threads().Threads;
        std::vector<std::thread::id>& ids = Threads().Ended;
        for (auto thread = threads.begin(); thread != threads.end();) {
            const auto id = std::find(ids.begin(), ids.end(), thread->get_id());
            if (id == ids.end()) {
                ++thread;
                continue;
            }
            ids.erase(id);
            ended.push_back(std::move(*thread));
            thread = threads.erase(thread);
        }
    }
    for (std::thread& thread : ended)
        thread.join();
}

}  // namespace

// What the thread and the attempt share; the last of the two to let go frees the opening.
struct ConnectionAttempt::Shared {
    std::unique_ptr<DbOpening> Opening;
    std::exception_ptr Error;
    std::atomic<bool> Finished{false};
};

ConnectionAttempt::ConnectionAttempt(std::unique_ptr<DbOpening> Opening, QString ConnectString, QString Provider)
    : Shared_(std::make_shared<Shared>())
    , _ConnectString(std::move(ConnectString))
    , Provider_(std::move(Provider))
{
    Shared_->Opening = std::move(Opening);
    // The threads of earlier attempts that have ended are let go now, so that they do not pile up.
    JoinEnded();
    // Under the lock, so that the thread's end is recorded only once the thread is.
    const std::lock_guard<std::mutex> guard(Threads().Lock);
    Threads().Threads.emplace_back([shared = Shared_]() mutable {
        try {
            shared->Opening->Run();
        } catch (...) {
            shared->Error = std::current_exception();
        }
        shared->Finished.store(true);
        // An abandoned attempt's link is closed here, off the window's thread.
        shared.reset();
        EndThread();
    });
    ++Threads().Count;
}

ConnectionAttempt::~ConnectionAttempt() = default;

bool ConnectionAttempt::Finished() const
{
    return Shared_->Finished.load();
}

std::unique_ptr<DbOpening> ConnectionAttempt::Take()
{
    if (!Finished())
        throw DatabaseError(QStringLiteral("Подключение к серверу ещё не завершено."));
    if (Shared_->Error)
        std::rethrow_exception(Shared_->Error);
    return std::move(Shared_->Opening);
}

int ConnectionAttempt::Running()
{
    const std::lock_guard<std::mutex> guard(Threads().Lock);
    return Threads().Count;
}

bool ConnectionAttempt::WaitForAll(int Milliseconds)
{
    RunningThreads& threads = Threads();
    bool none = false;
    {
        std::unique_lock<std::mutex> lock(threads.Lock);
        none = threads.Changed.wait_for(lock, std::chrono::milliseconds(Milliseconds), [&] { return threads.Count == 0; });
    }
    JoinEnded();
    return none;
}

}  // namespace kestrum::tool
