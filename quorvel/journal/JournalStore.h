#pragma once

#include "journal/JournalRecord.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class SqlConnection;

// What the journal window filters by: a piece of the number or the file name, and a range of local dates
// (either end may be null) of the document's latest operation.
struct JournalFilter {
    QString Text;
    QDate From;
    QDate To;
};

// A document as the journal knows it: the same file with the same bytes (or, for a status asked about a
// number the journal never gave, that number), with its latest number, status and operation.
struct JournalDocument {
    QString Key;
    QString Path;
    QString Sha256;
    QString Kind;
    QString Server;
    int Port = 443;
    QString Number;
    QString Status;
    QString LastOperation;
    QString LastOutcome;
    QDateTime LastTime;
};

// The columns of DocumentsQuery, in order.
enum class DocumentColumn {
    LastTime,
    Number,
    Status,
    Kind,
    FileName,
    LastOperation,
    LastOutcome,
    Server,
    Path,
    Key,
    Sha256,
    Count
};

// One row of DocumentsQuery as a document (the port follows the named columns).
JournalDocument DocumentFromRow(const QSqlRecord& row);

// The journal of sent documents: one SQLite file (WAL, a busy time-out so that two running programs both
// write), a row per operation and a row per document kept in step in the same transaction. Nothing here
// throws or stops the caller: a journal that cannot be used says why in Error().
class JournalStore {
public:
    static constexpr int kSchemaVersion = 2;
    static constexpr int kBusyTimeoutMs = 10000;

    // Opens (or creates) the file and brings its schema up to date. A file SQLite finds corrupt, or that is
    // no database, is renamed aside (MovedAsideTo) and a new journal started in its place.
    explicit JournalStore(const QString& path);
    ~JournalStore();
    JournalStore(const JournalStore&) = delete;
    JournalStore& operator=(const JournalStore&) = delete;

    bool IsOpen() const { return open_; }
    const QString& Path() const { return path_; }
    const QString& Error() const { return error_; }
    const QString& MovedAsideTo() const { return movedAsideTo_; }

    // Appends the operation and updates its document, in one transaction; false with Error() set.
    bool Append(const JournalRecord& record);

    // The documents that pass the filter, newest first (at most limit of them; -1: all).
    std::vector<JournalDocument> Documents(const JournalFilter& filter, int limit = -1);
    // The same as a query for a model to fetch on demand, sorted by the column (newest first by default).
    QSqlQuery DocumentsQuery(const JournalFilter& filter, DocumentColumn sortColumn = DocumentColumn::LastTime,
                             Qt::SortOrder order = Qt::DescendingOrder);
    // Every operation on the document, oldest first.
    std::vector<JournalRecord> History(const QString& documentKey);
    // The distinct numbers the journal holds, newest first (at most limit).
    QStringList Numbers(int limit);
    // The latest send or store of the document: the file's full path with these bytes (their SHA-256).
    std::optional<JournalRecord> LatestDelivery(const QString& path, const QString& sha256);

private:
    bool OpenFile();
    bool Fail(const QString& what, const QString& detail);
    bool Fail(const QString& what, const QSqlError& error);
    bool MoveAside();

    QString path_;
    std::unique_ptr<SqlConnection> connection_;
    bool open_ = false;
    bool corrupt_ = false;  // the last failure was SQLite finding the file damaged
    QString error_;
    QString movedAsideTo_;
};

}  // namespace quorvel
