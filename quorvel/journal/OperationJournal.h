#pragma once

#include "journal/JournalStore.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;

namespace quorvel {

class JournalUpgrade;

// Where the journal lives: the configured path (a folder gets "journal.sqlite" inside it; a relative path
// is taken from the program's folder), or "journal.sqlite" in the user's data folder.
QString JournalFilePath(const QString& configured);

// The program's journal for one run: records every operation and decides what the user is told. Sending
// never waits on it: a row that meets another program's lock waits in memory and is written when the lock is
// gone; an older journal is brought forward on a thread of its own while the rows wait; a journal that cannot
// be opened or written at all is reported once per run and then skipped.
class OperationJournal {
public:
    // The longest a row's write waits for another program's lock on the caller's (the window's) thread.
    static constexpr int kWriteWaitMs = 200;
    // How often rows that wait are tried again.
    static constexpr int kRetryIntervalMs = 1000;

    explicit OperationJournal(const QString& path);
    // Stops bringing forward (the journal stays as it was) and makes a last, patient try at the rows that wait.
    ~OperationJournal();
    OperationJournal(const OperationJournal&) = delete;
    OperationJournal& operator=(const OperationJournal&) = delete;

    // Appends the operation (or keeps it waiting). Returns the text to tell the user when this is the run's
    // first trouble.
    std::optional<QString> Record(const JournalRecord& record);
    // What to tell the user: a damaged journal set aside, or a journal that cannot be used.
    std::optional<QString> TakeNotice();
    // Tries the rows that wait again and takes over a journal brought forward meanwhile. A timer runs it while
    // there is something to do (the tests, with no event loop, call it themselves).
    void Poll();

    // Rows kept in memory until the journal can be written.
    int PendingRows() const { return static_cast<int>(pending_.size()); }
    // An older journal is being brought forward (by this program or, while its lock is held, by another).
    bool BringingForward() const { return upgrade_ != nullptr; }
    // How far bringing forward is, 0 to 100.
    int BringForwardPercent() const;
    // What the windows say of the journal's state: bringing forward, or rows waiting; empty otherwise.
    QString StateText() const;
    // Called after anything StateText, PendingRows or TakeNotice tell has changed.
    void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // The latest send or store of the document (the file's full path with the bytes of this SHA-256) when its
    // outcome is unknown (the server had the whole document and may have registered it); nothing when it ended
    // otherwise or none was made. This run's own operations count for the same bytes in any file, so the
    // question is asked even when the journal cannot be read.
    std::optional<JournalRecord> UnsettledDelivery(const QString& path, const QString& sha256);

    JournalStore& Store() { return store_; }

private:
    std::optional<QString> TellOnce(const QString& text);
    // Writes what waits, oldest first, while the journal takes it.
    void Flush();
    void FinishUpgrade();
    void NoteMovedAside(const QString& aside);
    void UpdateTimer();
    void Changed();

    JournalStore store_;
    std::deque<JournalRecord> pending_;
    std::unique_ptr<JournalUpgrade> upgrade_;
    std::unique_ptr<QTimer> timer_;
    std::function<void()> onChange_;
    QString upgradeError_;
    QString movedAside_;      // where a damaged journal was last moved
    QString movedAsideTold_;  // the place the user was last told of
    bool told_ = false;
    std::map<QString, JournalRecord> deliveries_;  // this run's latest send or store of each SHA-256
};

// The caption of the journal's messages.
QString JournalCaption();

}  // namespace quorvel
