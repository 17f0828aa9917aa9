#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <functional>
#include <vector>

// Creating the journal's tables and bringing an older journal forward, apart from reading and writing it.
namespace quorvel {

struct JournalRecord;

// The schema's version in the file (PRAGMA user_version); -1 when it cannot be read.
int JournalSchemaVersion(QSqlDatabase& db, QSqlError& error);

// Told how far bringing a journal forward is (rows done, rows in all); returning false stops it.
using MigrationProgress = std::function<bool(qint64 done, qint64 total)>;

// Brings the schema from its version to the current one inside the caller's transaction; false with error
// (also when progress stopped it; the caller rolls back and the journal stays as it was).
bool MigrateJournal(QSqlDatabase& db, int fromVersion, QSqlError& error, const MigrationProgress& progress = {});

// The key of the document the record belongs to, and the record completed from that document (a status
// of a number the journal gave takes that document's path, hash and kind).
QString DocumentKeyFor(QSqlDatabase& db, JournalRecord& record, QSqlError& error);

// Writes the row of the operation and updates its document; false with error.
bool WriteOperation(QSqlDatabase& db, const JournalRecord& record, QSqlError& error);

// Writes the rows kept aside in a file (its id: keptId) and remembers the id, unless the journal remembers it
// already (another program wrote them first; alreadyWritten is set and nothing is written); false with error.
// The journal's table of such ids is made the first time (older programs leave a table they do not know alone).
bool WriteKeptRows(QSqlDatabase& db, const QString& keptId, const std::vector<JournalRecord>& rows, bool& alreadyWritten,
                   QSqlError& error);

// Stored form of a time: UTC, ISO 8601 with milliseconds, so text order is time order.
QString StoredTime(const QDateTime& time);

}  // namespace quorvel
