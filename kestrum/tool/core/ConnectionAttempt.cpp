#include "tool/core/ConnectionAttempt.h"

#include "sqlserver/db/DatabaseError.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace kestrum::tool {

namespace {

// The count of running threads. Never destroyed: an abandoned thread may end while the process
// is ending.
struct RunningThreads {
    std::mutex Lock;
    std::condition_variable Changed;
    int Count = 0;
};

RunningThreads& Threads()
{
    static auto* threads = new RunningThreads;
    return *threads;
}

void CountThread(int Change)
{
    {
        const std::lock_guard<std::mutex> guard(Threads().Lock);
        Threads().Count += Change;
    }
    Threads().Changed.notify_all();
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
    CountThread(+1);
    try {
        std::thread([shared = Shared_]() mutable {
            try {
                shared->Opening->Run();
            } catch (...) {
                shared->Error = std::current_exception();
            }
            shared->Finished.store(true);
            // An abandoned attempt's link is closed here, off the window's thread.
            shared.reset();
            CountThread(-1);
        }).detach();
    } catch (...) {
        CountThread(-1);
        throw;
    }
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
    std::unique_lock<std::mutex> lock(threads.Lock);
    return threads.Changed.wait_for(lock, std::chrono::milliseconds(Milliseconds), [&] { return threads.Count == 0; });
}

}  // namespace kestrum::tool
