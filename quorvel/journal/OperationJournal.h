#pragma once

#include "journal/JournalStore.h"

#include <map>
#include <optional>

namespace quorvel {

// Where the journal lives: the configured path (a folder gets "journal.sqlite" inside it; a relative path
// is taken from the program's folder), or "journal.sqlite" in the user's data folder.
QString JournalFilePath(const QString& configured);

// The program's journal for one run: records every operation and decides what the user is told. Sending
// never waits on it: a journal that cannot be opened or written is reported once per run and then skipped.
class OperationJournal {
public:
    explicit OperationJournal(const QString& path);

    // Appends the operation. Returns the text to tell the user when this is the run's first trouble.
    std::optional<QString> Record(const JournalRecord& record);
    // What to tell the user at start: a damaged journal set aside, or a journal that cannot be used.
    std::optional<QString> TakeNotice();

    // The latest send or store of the document (the file's full path with the bytes of this SHA-256) when its
    // outcome is unknown (the server had the whole document and may have registered it); nothing when it ended
    // otherwise or none was made. This run's own operations count for the same bytes in any file, so the
    // question is asked even when the journal cannot be read.
    std::optional<JournalRecord> UnsettledDelivery(const QString& path, const QString& sha256);

    JournalStore& Store() { return store_; }

private:
    std::optional<QString> TellOnce(const QString& text);

    JournalStore store_;
    bool told_ = false;
    bool movedAsideTold_ = false;
    std::map<QString, JournalRecord> deliveries_;  // this run's latest send or store of each SHA-256
};

// The caption of the journal's messages.
QString JournalCaption();

}  // namespace quorvel
