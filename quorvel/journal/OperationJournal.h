#pragma once

#include "journal/JournalStore.h"
#include "journal/KeptRows.h"

#include <QStringList>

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

// What the user is told when the program ends with rows the journal would not take.
struct JournalEndNotice {
    QString Text;
    bool Lost = false;  // not even kept in a file: the text names the rows to note down
};

// The program's journal for one run: records every operation and decides what the user is told. Sending
// never waits on it: a row that meets another program's lock waits in memory and is written when the lock is
// gone; an older journal is brought forward on a thread of its own while the rows wait; a journal that cannot
// be opened or written at all is reported once per run and then skipped. Rows the lock still keeps out when the
// program ends are kept in a file beside the journal, and the next start writes them before its own.
class OperationJournal {
public:
    // The longest a row's write waits for another program's lock on the caller's (the window's) thread.
    static constexpr int kWriteWaitMs = 200;
    // How often rows that wait are tried again.
    static constexpr int kRetryIntervalMs = 1000;

    // Opens the journal and takes the rows earlier runs kept aside beside it: they wait ahead of any new row.
    explicit OperationJournal(const QString& path);
    // Ends as Finish does when nothing called it since the last row (no one is told then), and stops bringing
    // forward (the journal stays as it was).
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
    // The program is ending: when rows wait, bringing forward is let finish and the rows get a last try with
    // waitMs for another program's lock; this run's rows still kept out are then kept in a file beside the
    // journal (rows of earlier runs stay in their own files). What to tell the user of them, if anything.
    std::optional<JournalEndNotice> Finish(int waitMs = JournalStore::kBusyTimeoutMs);

    // Rows kept in memory until the journal can be written (with those of earlier runs' files).
    int PendingRows() const;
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
    // A row of this run, or the rows an earlier run kept in a file (written together, with the file's id).
    struct Waiting {
        KeptRows Rows;
        QString KeptFile;  // empty for a row of this run
    };

    std::optional<QString> TellOnce(const QString& text);
    // Puts the rows of the kept files beside the journal in the queue; a file not to be trusted is set aside.
    void TakeKeptFiles();
    // Keeps this run's rows that wait in a new file; what to tell the user.
    std::optional<JournalEndNotice> KeepOwnRows();
    // Remembers a send or store for UnsettledDelivery.
    void NoteDelivery(const JournalRecord& record);
    // Writes what waits, oldest first, while the journal takes it.
    void Flush();
    void FinishUpgrade();
    void NoteMovedAside(const QString& aside);
    void UpdateTimer();
    void Changed();

    JournalStore store_;
    std::deque<Waiting> pending_;
    QStringList keptNotices_;  // kept files that could not be taken, to be told
    std::unique_ptr<JournalUpgrade> upgrade_;
    std::unique_ptr<QTimer> timer_;
    std::function<void()> onChange_;
    QString upgradeError_;
    QString movedAside_;      // where a damaged journal was last moved
    QString movedAsideTold_;  // the place the user was last told of
    bool told_ = false;
    bool finished_ = false;  // Finish ran and no row came since
    // This run's latest send or store of each SHA-256 (with those kept by earlier runs that wait to be written).
    std::map<QString, JournalRecord> deliveries_;
};

// The caption of the journal's messages.
QString JournalCaption();

}  // namespace quorvel
