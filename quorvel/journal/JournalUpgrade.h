#pragma once

#include <QString>

#include <atomic>
#include <thread>

namespace quorvel {

// Brings an older journal forward on a thread of its own, through a connection of its own, so that the
// program's windows are shown and used meanwhile. While another program holds the journal's lock (it may be
// bringing the same journal forward) it waits and tries again. Stopped by its destructor: the journal then
// stays as it was, its transaction rolled back.
class JournalUpgrade {
public:
    explicit JournalUpgrade(const QString& path);
    ~JournalUpgrade();
    JournalUpgrade(const JournalUpgrade&) = delete;
    JournalUpgrade& operator=(const JournalUpgrade&) = delete;

    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // 0 to 100.
    int Percent() const;
    // After Finished: empty when the journal was brought forward, else why not.
    const QString& Error() const { return error_; }
    // After Finished: where a journal found damaged was moved.
    const QString& MovedAsideTo() const { return movedAsideTo_; }

private:
    void Run(const QString& path);

    std::atomic<qint64> done_{0};
    std::atomic<qint64> total_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    QString error_;
    QString movedAsideTo_;
    std::thread thread_;
};

}  // namespace quorvel
