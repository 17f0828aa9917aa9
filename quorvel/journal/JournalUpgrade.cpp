#include "journal/JournalUpgrade.h"

#include "journal/JournalStore.h"

#include <chrono>

namespace quorvel {

namespace {

// How long the worker waits between tries while another program holds the journal.
constexpr auto kLockRetry = std::chrono::milliseconds(250);

}  // namespace

JournalUpgrade::JournalUpgrade(const QString& path)
    : thread_([this, path] { Run(path); })
{
}

JournalUpgrade::~JournalUpgrade()
{
    stop_.store(true);
    thread_.join();
}

int JournalUpgrade::Percent() const
{
    const qint64 total = total_.load();
    return total > 0 ? static_cast<int>(done_.load() * 100 / total) : 0;
}

void JournalUpgrade::Run(const QString& path)
{
    while (!stop_.load()) {
        JournalOptions options;
        // Short waits, so that a stop is noticed soon; the loop below waits as long as it takes.
        options.BusyTimeoutMs = 1000;
        options.Progress = [this](qint64 done, qint64 total) {
            done_.store(done);
            total_.store(total);
            return !stop_.load();
        };
        const JournalStore store(path, options);
        if (!store.MovedAsideTo().isEmpty())
            movedAsideTo_ = store.MovedAsideTo();
        if (store.IsOpen())
            break;
        if (!store.Busy() || stop_.load()) {
            error_ = store.Error();
            break;
        }
        std::this_thread::sleep_for(kLockRetry);
    }
    finished_.store(true, std::memory_order_release);
}

}  // namespace quorvel
