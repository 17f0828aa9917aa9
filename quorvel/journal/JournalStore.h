#pragma once

#include "journal/JournalRecord.h"
#include "journal/JournalSchema.h"
#include "journal/KeptRows.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QString>

#include <functional>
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

// How a store opens its journal.
struct JournalOptions {
    // How long a statement waits for another program's lock before it fails with Busy().
    int BusyTimeoutMs = 10000;
    // An older journal is brought forward on opening; false leaves it as it is (NeedsBringingForward()).
    bool BringForward = true;
    // Told how far bringing forward is; returning false stops it and leaves the journal as it was.
    MigrationProgress Progress;
};

// The journal of sent documents: one SQLite file (WAL, a busy time-out so that two running programs both
// write), a row per operation and a row per document kept in step in the same transaction. Nothing here
// throws or stops the caller: a journal that cannot be used says why in Error().
class JournalStore {
public:
    static constexpr int kSchemaVersion = 3;
    static constexpr int kBusyTimeoutMs = 10000;

    // Opens (or creates) the file and brings its schema up to date. A file SQLite finds corrupt, or that is
    // no database, is renamed aside (MovedAsideTo) and a new journal started in its place.
    explicit JournalStore(const QString& path, JournalOptions options = {});
    ~JournalStore();
    JournalStore(const JournalStore&) = delete;
    JournalStore& operator=(const JournalStore&) = delete;

    bool IsOpen() const { return open_; }
    const QString& Path() const { return path_; }
    const QString& Error() const { return error_; }
    const QString& MovedAsideTo() const { return movedAsideTo_; }
    // The last failure was another connection's lock held longer than the busy time-out: the journal is
    // fine and a later try may succeed. A store that could write stays open.
    bool Busy() const { return busy_; }
    // The journal is older than this program and was not brought forward (BringForward was false).
    bool NeedsBringingForward() const { return needsBringingForward_; }

    // Opens the file again (after another connection brought it forward, or let go of its lock).
    bool Reopen();
    // How long statements wait for another program's lock from now on.
    void SetBusyTimeout(int milliseconds);
    // Appends the operation and updates its document, in one transaction; false with Error() set.
    bool Append(const JournalRecord& record);
    // Appends the rows kept aside in a file, all in one transaction with the file's id; true also when the
    // journal has them already (alreadyWritten: another program wrote them first, and nothing is written twice).
    bool AppendKept(const KeptRows& kept, bool& alreadyWritten);

    // The documents that pass the filter, newest first (at most limit of them; -1: all).
    std::vector<JournalDocument> Documents(const JournalFilter& filter, int limit = -1);
    // The same as a query for a model to fetch on demand, sorted by the column (newest first by default).
    QSqlQuery DocumentsQuery(const JournalFilter& filter, DocumentColumn sortColumn = DocumentColumn::LastTime,
                             Qt::SortOrder order = Qt::DescendingOrder);
    // Every operation on the document, oldest first. Shortened: the server's texts and error messages as
    // lists show them (ShortenedText), read from the file no further than that.
    std::vector<JournalRecord> History(const QString& documentKey, bool shortened = false);
    // The whole result and error message of one operation (by its Id); false when it is not there.
    bool OperationTexts(qint64 id, QString& result, QString& errorMessage);
    // The distinct numbers the journal holds, newest first (at most limit).
    QStringList Numbers(int limit);
    // The latest send or store of the document: the file's full path with these bytes (their SHA-256).
    std::optional<JournalRecord> LatestDelivery(const QString& path, const QString& sha256);
    // The same, read from the operations alone through a connection of its own, for a journal this store cannot
    // open yet (another program's lock, or a version being brought forward): every version keeps the file's
    // path and bytes with each operation. Nothing when the file cannot be read within busyTimeoutMs.
    static std::optional<JournalRecord> LatestDeliveryInFile(const QString& journalPath, const QString& path,
                                                             const QString& sha256, int busyTimeoutMs);

private:
    bool OpenFile();
    bool Fail(const QString& what, const QString& detail);
    bool Fail(const QString& what, const QSqlError& error);
    bool Open();
    bool MoveAside();
    // Runs write in a transaction of its own; a lock held too long leaves Busy(), a damaged journal is set aside
    // once and write run again on a new one.
    bool Write(const std::function<bool(QSqlDatabase&, QSqlError&)>& write);

    QString path_;
    JournalOptions options_;
    std::unique_ptr<SqlConnection> connection_;
    bool open_ = false;
    bool busy_ = false;
    bool needsBringingForward_ = false;
    bool corrupt_ = false;  // the last failure was SQLite finding the file damaged
    QString error_;
    QString movedAsideTo_;
};

}  // namespace quorvel
