/*
 * Creates and upgrades the journal's SQLite tables and writes operations into them. Each operation
 * becomes a row of its own and is also folded into one row per document, found by a key that
 * KeyFor derives; new rows and the upgrade share that path, so both give the same documents. The
 * schema version is kept in user_version and decides which upgrade steps run. No function here
 * begins or commits a transaction, so after a failure the statements already run stay in effect
 * unless the caller's transaction undoes them.
 */
#include "journal/JournalSchema.h"

#include "journal/JournalRecord.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <array>
#include <vector>

namespace quorvel {

namespace {

// The first journal: the operations alone.
const char* const kVersion1[] = {
    "CREATE TABLE operations (id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, operation TEXT NOT NULL,"
    " document_path TEXT NOT NULL, sha256 TEXT NOT NULL, kind TEXT NOT NULL, server TEXT NOT NULL,"
    " port INTEGER NOT NULL, number TEXT NOT NULL, result TEXT NOT NULL, check_errors INTEGER NOT NULL,"
    " error_code INTEGER NOT NULL, error_message TEXT NOT NULL)",
};

// Version 2: a row per document kept in step with its operations, so the window lists documents without
// grouping every operation, and indexes on what it filters and sorts by.
const char* const kVersion2[] = {
    "ALTER TABLE operations ADD COLUMN doc_key TEXT NOT NULL DEFAULT ''",
    "CREATE TABLE documents (key TEXT PRIMARY KEY, path TEXT NOT NULL, file_name TEXT NOT NULL,"
    " sha256 TEXT NOT NULL, kind TEXT NOT NULL, server TEXT NOT NULL, port INTEGER NOT NULL,"
    " number TEXT NOT NULL, status TEXT NOT NULL, last_operation TEXT NOT NULL, last_outcome TEXT NOT NULL,"
    " last_time TEXT NOT NULL)",
    // Newest first with the filtered columns beside the time: a filter is checked on the index alone and
    // only matching rows are read from the table.
    "CREATE INDEX documents_by_time ON documents(last_time, number, file_name)",
    "CREATE INDEX documents_by_number ON documents(number)",
    "CREATE INDEX documents_by_file_name ON documents(file_name)",
    "CREATE INDEX operations_by_document ON operations(doc_key, id)",
};

// For statements without values. Qt's SQLite driver runs one statement per call, which is why the
// version arrays hold one statement per element; the comma between elements matters, since
// adjacent literals join into one.
bool Run(QSqlDatabase& db, const char* sql, QSqlError& error)
{
    QSqlQuery query(db);
    if (query.exec(QString::fromLatin1(sql)))
        return true;
    error = query.lastError();
    return false;
}

// Qt binds a null text as NULL; the journal's texts are never NULL.
QString Text(const QString& text)
{
    return text.isNull() ? QString(0, QChar()) : text;
}

QString FirstLine(const QString& text)
{
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

// What the document's list says of its latest operation.
QString OutcomeText(const JournalRecord& record)
{
    // Failure is looked at first, so a failed send never shows a number. A message without a code,
    // such as an unreadable outcome, stands alone without the "Ошибка" prefix.
    if (!record.Succeeded()) {
        return record.ErrorCode != 0 ? QStringLiteral("Ошибка %1: %2").arg(record.ErrorCode).arg(record.ErrorMessage)
                                     : record.ErrorMessage;
    }
    switch (record.Operation) {
    case JournalOperation::Send:
    case JournalOperation::Store:
        return QStringLiteral("Получен номер ") + record.Number;
    case JournalOperation::Check:
        // Three errors give "Ошибок: 3"; with 0 or -1 the first line of the check's result is
        // shown.
        return record.CheckErrors > 0 ? QStringLiteral("Ошибок: %1").arg(record.CheckErrors) : FirstLine(record.Result);
    case JournalOperation::Status:
        return FirstLine(record.Result);
    }
    return {};
}

// An empty kind, number or status means the operation has nothing to say of it, and the stored
// value stays. A new number without a status clears the old status, which belonged to the old
// number: a row with number 10 and a status loses the status when 11 arrives, but keeps it when 10
// comes again or the operation failed. Unqualified names on the right are the row's values before
// the update. The operation, outcome and time are replaced each time, so operations have to be
// applied oldest first.
const QString kUpsertDocument = QStringLiteral(
    "INSERT INTO documents (key, path, file_name, sha256, kind, server, port, number, status, last_operation,"
    " last_outcome, last_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
    " ON CONFLICT(key) DO UPDATE SET path = excluded.path, file_name = excluded.file_name,"
    " sha256 = excluded.sha256, kind = CASE WHEN excluded.kind <> '' THEN excluded.kind ELSE kind END,"
    " server = excluded.server, port = excluded.port,"
    " status = CASE WHEN excluded.status <> '' THEN excluded.status"
    "   WHEN excluded.number <> '' AND excluded.number <> number THEN '' ELSE status END,"
    " number = CASE WHEN excluded.number <> '' THEN excluded.number ELSE number END,"
    " last_operation = excluded.last_operation, last_outcome = excluded.last_outcome,"
    " last_time = excluded.last_time");

// The placeholders are positional: the column order here and the order of the binds in
// InsertOperation have to change together. The same holds for kUpsertDocument and UpsertDocument.
const QString kInsertOperation = QStringLiteral(
    "INSERT INTO operations (at, operation, document_path, sha256, kind, server, port, number, result,"
    " check_errors, error_code, error_message, doc_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// Rows without a path are left out so that a status attaches to a document file rather than to a
// row made for a bare number. When several files carry the number, the latest one used is taken.
const QString kNumberOwner = QStringLiteral(
    "SELECT key, path, sha256, kind FROM documents WHERE number = ? AND path <> '' ORDER BY last_time DESC LIMIT 1");

// A statement prepared once and run for many rows (bringing a journal forward runs each for every row).
bool Prepare(QSqlQuery& query, const QString& sql, QSqlError& error)
{
    if (query.prepare(sql))
        return true;
    error = query.lastError();
    return false;
}

// Executing also starts the positional count over, so the next row's addBindValue calls fill the
// statement from its first placeholder again.
bool Exec(QSqlQuery& query, QSqlError& error)
{
    if (query.exec())
        return true;
    error = query.lastError();
    return false;
}

// The document's row holds shortened texts: the operation's row keeps the server's text whole.
bool UpsertDocument(QSqlQuery& query, const QString& key, const JournalRecord& record, QSqlError& error)
{
    // A failed operation passes an empty number and status, so the document keeps what it had and
    // only its last outcome shows the failure. A check passes no number even when it succeeds, and
    // only a status operation sets the status.
    const bool ok = record.Succeeded();
    const bool givesNumber = ok && record.Operation != JournalOperation::Check;
    const bool givesStatus = ok && record.Operation == JournalOperation::Status;
    query.addBindValue(Text(key));
    query.addBindValue(Text(record.DocumentPath));
    query.addBindValue(Text(record.DocumentPath.isEmpty() ? QString() : QFileInfo(record.DocumentPath).fileName()));
    query.addBindValue(Text(record.Sha256));
    query.addBindValue(Text(record.Kind));
    query.addBindValue(Text(record.Server));
    query.addBindValue(record.Port);
    query.addBindValue(Text(givesNumber ? record.Number : QString()));
    // The first line is taken before shortening, so the length in the mark counts that line and
    // not the whole answer.
    query.addBindValue(Text(givesStatus ? ShortenedText(FirstLine(record.Result)) : QString()));
    query.addBindValue(JournalOperationName(record.Operation));
    query.addBindValue(Text(ShortenedText(OutcomeText(record))));
    query.addBindValue(StoredTime(record.When));
    return Exec(query, error);
}

bool InsertOperation(QSqlQuery& query, const QString& key, const JournalRecord& record, QSqlError& error)
{
    query.addBindValue(StoredTime(record.When));
    query.addBindValue(JournalOperationName(record.Operation));
    query.addBindValue(Text(record.DocumentPath));
    query.addBindValue(Text(record.Sha256));
    query.addBindValue(Text(record.Kind));
    query.addBindValue(Text(record.Server));
    query.addBindValue(record.Port);
    query.addBindValue(Text(record.Number));
    query.addBindValue(Text(record.Result));
    query.addBindValue(record.CheckErrors);
    query.addBindValue(record.ErrorCode);
    query.addBindValue(Text(record.ErrorMessage));
    query.addBindValue(Text(key));
    return Exec(query, error);
}

// The key of the record's document, with the record completed from it (see DocumentKeyFor); lookup is
// kNumberOwner prepared.
QString KeyFor(QSqlQuery& lookup, JournalRecord& record, QSqlError& error)
{
    // The hash is part of the key, so the same file with changed contents is a new document, while
    // sending unchanged bytes again updates the old row. The prefixes keep file keys and number
    // keys apart and make a key non-empty, which lets an empty one mean failure to the callers.
    if (!record.DocumentPath.isEmpty())
        return QStringLiteral("file\n") + record.DocumentPath + QLatin1Char('\n') + record.Sha256;
    if (record.Operation == JournalOperation::Status) {
        lookup.addBindValue(Text(record.Number));
        if (!Exec(lookup, error))
            return {};
        // A status asked by number alone joins the file that has the number: if 77 belongs to a
        // document, its key is returned and its path and hash are copied into the record. With no
        // such file the key becomes "number", a line break and 77.
        const bool found = lookup.next();
        if (found) {
            record.DocumentPath = lookup.value(1).toString();
            record.Sha256 = lookup.value(2).toString();
            if (record.Kind.isEmpty())
                record.Kind = lookup.value(3).toString();
        }
        const QString key = found ? lookup.value(0).toString() : QString();
        // Ends the SELECT so that it holds no read on the table while rows are written and can be
        // run again. The key is copied out above because the values are gone after this.
        lookup.finish();
        if (found)
            return key;
    }
    return QStringLiteral("number\n") + record.Number;
}

QSqlError Stopped()
{
    return QSqlError(QString(), QStringLiteral("обновление журнала прервано"), QSqlError::UnknownError);
}

// The operations of a version 1 journal get their documents. The statements are prepared once: a journal
// of 100,000 documents has 200,000 rows or more to go through.
bool FillDocuments(QSqlDatabase& db, QSqlError& error, const MigrationProgress& progress)
{
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    // The order by id replays the operations as they were written: a status finds the document of
    // an earlier send only if that send has been folded in already, and the last row applied
    // decides the document's latest outcome.
    if (!rows.exec(QStringLiteral("SELECT id, at, operation, document_path, sha256, kind, server, port, number,"
                                  " result, check_errors, error_code, error_message FROM operations ORDER BY id"))) {
        error = rows.lastError();
        return false;
    }
    // The rows are read whole before any is written: one statement may not read a table another changes.
    std::vector<std::pair<qint64, JournalRecord>> records;
    while (rows.next()) {
        JournalRecord r;
        r.When = QDateTime::fromString(rows.value(1).toString(), Qt::ISODateWithMs);
        r.Operation = JournalOperationFromName(rows.value(2).toString());
        r.DocumentPath = rows.value(3).toString();
        r.Sha256 = rows.value(4).toString();
        r.Kind = rows.value(5).toString();
        r.Server = rows.value(6).toString();
        r.Port = rows.value(7).toInt();
        r.Number = rows.value(8).toString();
        r.Result = rows.value(9).toString();
        r.CheckErrors = rows.value(10).toInt();
        r.ErrorCode = rows.value(11).toInt();
        r.ErrorMessage = rows.value(12).toString();
        records.emplace_back(rows.value(0).toLongLong(), r);
    }
    rows.finish();
    QSqlQuery lookup(db), upsert(db), update(db);
    lookup.setForwardOnly(true);
    // SQLite compiles a statement against the tables as they are, so documents and doc_key have to
    // exist before this point.
    if (!Prepare(lookup, kNumberOwner, error) || !Prepare(upsert, kUpsertDocument, error)
        || !Prepare(update, QStringLiteral("UPDATE operations SET doc_key = ?, document_path = ?, sha256 = ?, kind = ?"
                                           " WHERE id = ?"),
                    error))
        return false;
    const qint64 total = static_cast<qint64>(records.size());
    qint64 done = 0;
    // The record is taken by reference because KeyFor completes it. Progress is told before the
    // row is handled: 600 rows are reported at 0, 256 and 512, and a false answer at one of these
    // stops the upgrade with an error.
    for (auto& [id, record] : records) {
        // Told every 256 rows: often enough for a progress bar, rare enough to cost nothing.
        if (progress && (done % 256) == 0 && !progress(done, total)) {
            error = Stopped();
            return false;
        }
        ++done;
        const QString key = KeyFor(lookup, record, error);
        if (key.isEmpty() || !UpsertDocument(upsert, key, record, error))
            return false;
        // The path, hash and kind are written back along with the key, since a status by number
        // may just have received them from its document.
        update.addBindValue(key);
        update.addBindValue(Text(record.DocumentPath));
        update.addBindValue(Text(record.Sha256));
        update.addBindValue(Text(record.Kind));
        update.addBindValue(id);
        if (!Exec(update, error))
            return false;
    }
    // Reports the end, also for an empty journal (0 of 0); the answer is ignored because the work
    // is finished.
    if (progress)
        progress(total, total);
    return true;
}

// Version 3: the documents' texts are shortened as new rows have them (a status of a megabyte made every
// list slow); the operations keep them whole.
bool ShortenDocumentTexts(QSqlDatabase& db, QSqlError& error)
{
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    if (!rows.exec(QStringLiteral("SELECT key, status, last_outcome FROM documents WHERE length(status) > %1"
                                  " OR length(last_outcome) > %1")
                       .arg(kShownTextLimit))) {
        error = rows.lastError();
        return false;
    }
    std::vector<std::array<QString, 3>> longOnes;
    while (rows.next())
        longOnes.push_back({rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toString()});
    rows.finish();
    QSqlQuery update(db);
    if (!Prepare(update, QStringLiteral("UPDATE documents SET status = ?, last_outcome = ? WHERE key = ?"), error))
        return false;
    for (const auto& [key, status, outcome] : longOnes) {
        // Both texts are written even when only one was too long; the one that fits comes back
        // unchanged.
        update.addBindValue(Text(ShortenedText(status)));
        update.addBindValue(Text(ShortenedText(outcome)));
        update.addBindValue(key);
        if (!Exec(update, error))
            return false;
    }
    return true;
}

}  // namespace

// One zone and one fixed-width format make the text sort in the order of time, which ORDER BY
// last_time and its index rely on.
QString StoredTime(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// A database that was never given a version answers 0, which MigrateJournal takes as having no
// tables yet. -1 is kept for a failed query, so it has to be told apart before migrating.
int JournalSchemaVersion(QSqlDatabase& db, QSqlError& error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        error = query.lastError();
        return -1;
    }
    return query.value(0).toInt();
}

bool MigrateJournal(QSqlDatabase& db, int fromVersion, QSqlError& error, const MigrationProgress& progress)
{
    // The steps build on each other: from 0 the operations table is made here and extended below,
    // from 1 only the second step runs, and from 2 only the shortening.
    if (fromVersion < 1) {
        for (const char* sql : kVersion1) {
            if (!Run(db, sql, error))
                return false;
        }
    }
    if (fromVersion < 2) {
        for (const char* sql : kVersion2) {
            if (!Run(db, sql, error))
                return false;
        }
        // Shortening must not run after this as well: a text cut to 300 characters plus its mark
        // is over the limit again, so it would be cut a second time and the mark would give the
        // wrong length.
        if (!FillDocuments(db, error, progress))
            return false;
    } else if (fromVersion < 3 && !ShortenDocumentTexts(db, error)) {
        // A journal filled by FillDocuments has its texts shortened already.
        return false;
    }
    // Stamped last, so a step that failed leaves the old version number.
    return Run(db, "PRAGMA user_version = 3", error);
}

// Serves a single record and prepares the lookup for it alone; FillDocuments calls KeyFor directly
// to reuse one statement. The record may come back with a path, hash and kind filled in. An empty
// key means error is set.
QString DocumentKeyFor(QSqlDatabase& db, JournalRecord& record, QSqlError& error)
{
    QSqlQuery lookup(db);
    lookup.setForwardOnly(true);
    if (!Prepare(lookup, kNumberOwner, error))
        return {};
    return KeyFor(lookup, record, error);
}

bool WriteOperation(QSqlDatabase& db, const JournalRecord& given, QSqlError& error)
{
    // A copy, because finding the key may complete the record; both rows are then written from the
    // completed one.
    JournalRecord record = given;
    const QString key = DocumentKeyFor(db, record, error);
    if (key.isEmpty())
        return false;
    // The chain stops at the first failure, so a document is not updated for an operation whose
    // row could not be inserted.
    QSqlQuery insert(db), upsert(db);
    return Prepare(insert, kInsertOperation, error) && InsertOperation(insert, key, record, error)
           && Prepare(upsert, kUpsertDocument, error) && UpsertDocument(upsert, key, record, error);
}

// Writes a batch of rows at most once per keptId: the id is looked up first and stored after the
// last row. A repeated id returns true with alreadyWritten set and writes nothing, so the caller
// can treat it as done. On false, alreadyWritten is false too.
bool WriteKeptRows(QSqlDatabase& db, const QString& keptId, const std::vector<JournalRecord>& rows, bool& alreadyWritten,
                   QSqlError& error)
{
    alreadyWritten = false;
    QSqlQuery seen(db);
    seen.setForwardOnly(true);
    // The table is made on first use instead of by a schema version, and has to exist before the
    // lookup on it can be prepared.
    if (!Run(db, "CREATE TABLE IF NOT EXISTS kept_files (id TEXT PRIMARY KEY, written TEXT NOT NULL)", error)
        || !Prepare(seen, QStringLiteral("SELECT 1 FROM kept_files WHERE id = ?"), error))
        return false;
    seen.addBindValue(keptId);
    if (!Exec(seen, error))
        return false;
    alreadyWritten = seen.next();
    seen.finish();
    if (alreadyWritten)
        return true;
    for (const JournalRecord& record : rows) {
        if (!WriteOperation(db, record, error))
            return false;
    }
    // An empty batch gets here too, so its id is remembered like any other.
    QSqlQuery remember(db);
    if (!Prepare(remember, QStringLiteral("INSERT INTO kept_files (id, written) VALUES (?, ?)"), error))
        return false;
    remember.addBindValue(keptId);
    remember.addBindValue(StoredTime(QDateTime::currentDateTimeUtc()));
    return Exec(remember, error);
}

}  // namespace quorvel
