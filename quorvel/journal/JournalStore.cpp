/*
 * Keeps a journal of document operations in one SQLite file and hands it back as lists of
 * documents, operation histories and latest deliveries. Opening checks the schema version, brings
 * an older journal up to date inside a transaction, and replaces a file found damaged with a new
 * one. Writes go through one routine that owns the transaction, so a row and its document change
 * together or not at all. A failure recorded through Fail closes the store, and methods that use
 * its connection for reading or writing then return empty results or false until Reopen succeeds.
 * A lock held by another program during a write is the exception: the store stays open and the
 * caller may try again.
 */
#include "journal/JournalStore.h"

#include "journal/JournalSchema.h"
#include "journal/SqlConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QVariant>

namespace quorvel {

namespace {

// SQLite's primary codes for a file that is damaged or is no database at all.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

// SQLite's primary codes for a lock another connection holds.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;

// SQLite's extended codes carry the primary code in their low byte, so the mask folds them
// together: 517 (a busy snapshot) & 0xff = 5, plain busy. An error with no numeric code gives -1,
// which matches none of the constants above.
int PrimaryCode(const QSqlError& error)
{
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    return numeric ? code : -1;
}

bool IsBusy(const QSqlError& error)
{
    const int code = PrimaryCode(error);
    return code == kSqliteBusy || code == kSqliteLocked;
}

// Decides whether a journal may be renamed aside, so it accepts just the two codes that speak of
// the file's contents. Without the numeric check, text that does not parse would count as code 0.
bool IsCorruption(const QSqlError& error)
{
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    return numeric && (code == kSqliteCorrupt || code == kSqliteNotADatabase);
}

QString Described(const QSqlError& error)
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.isEmpty() ? QStringLiteral("неизвестная ошибка") : text;
}

// Leaves error untouched on success. Callers run ROLLBACK with a separate error object, so that
// the rollback's own failure does not replace the reason for it.
bool RunStatement(QSqlDatabase& db, const QString& sql, QSqlError& error)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    error = query.lastError();
    return false;
}

// Where a damaged journal goes: beside it, with the time in its name, never over another file.
QString AsideName(const QString& path)
{
    const QString base = path + QStringLiteral(".corrupt-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    // The log's name is tested too, because MoveAside renames the log after the main file. If the
    // plain name is taken within the same second, the next ones tried end in -2, -3 and so on.
    for (int n = 2; QFileInfo::exists(name) || QFileInfo::exists(name + QStringLiteral("-wal")); ++n)
        name = base + QStringLiteral("-%1").arg(n);
    return name;
}

// Makes typed text match literally inside LIKE ... ESCAPE '\': 50%_a becomes %50\%\_a%, where just
// the outer percent signs are wildcards.
QString LikePattern(const QString& text)
{
    QString escaped = text;
    // The backslash goes first; done later, it would double the backslashes put before % and _ and
    // undo their escaping.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// A column name cannot be bound as a value, so ORDER BY is built from these fixed names and no
// outside text reaches the SQL. Count, which is no column, falls back to last_time.
QString ColumnName(DocumentColumn column)
{
    switch (column) {
    case DocumentColumn::LastTime: return QStringLiteral("last_time");
    case DocumentColumn::Number: return QStringLiteral("number");
    case DocumentColumn::Status: return QStringLiteral("status");
    case DocumentColumn::Kind: return QStringLiteral("kind");
    case DocumentColumn::FileName: return QStringLiteral("file_name");
    case DocumentColumn::LastOperation: return QStringLiteral("last_operation");
    case DocumentColumn::LastOutcome: return QStringLiteral("last_outcome");
    case DocumentColumn::Server: return QStringLiteral("server");
    case DocumentColumn::Path: return QStringLiteral("path");
    case DocumentColumn::Key: return QStringLiteral("key");
    case DocumentColumn::Sha256: return QStringLiteral("sha256");
    case DocumentColumn::Count: break;
    }
    return QStringLiteral("last_time");
}

// A send or store of the document as its row gives it: at, operation, number, error_code, error_message.
JournalRecord DeliveryFromRow(const QSqlQuery& query, const QString& path, const QString& sha256)
{
    JournalRecord r;
    r.DocumentPath = path;
    r.Sha256 = sha256;
    r.When = QDateTime::fromString(query.value(0).toString(), Qt::ISODateWithMs);
    r.Operation = JournalOperationFromName(query.value(1).toString());
    r.Number = query.value(2).toString();
    r.ErrorCode = query.value(3).toInt();
    r.ErrorMessage = query.value(4).toString();
    return r;
}

}  // namespace

// The result of Open is not passed on: after construction the caller has to ask IsOpen(), and
// Error() for the reason.
JournalStore::JournalStore(const QString& path, JournalOptions options)
    : path_(QDir::cleanPath(path))
    , options_(std::move(options))
{
    Open();
}

bool JournalStore::Reopen()
{
    // Cleared so that MovedAsideTo() speaks of this opening alone, not of a file set aside by an
    // earlier one.
    movedAsideTo_.clear();
    return Open();
}

void JournalStore::SetBusyTimeout(int milliseconds)
{
    options_.BusyTimeoutMs = milliseconds;
    if (!connection_)
        return;
    QSqlQuery query(connection_->Database());
    query.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(milliseconds));
}

bool JournalStore::Open()
{
    const QFileInfo file(path_);
    if (file.exists() && !file.isFile())
        return Fail(QStringLiteral("Журнал \"%1\" не является файлом").arg(path_), QString());
    // SQLite creates a missing file but not a missing folder.
    if (!QDir().mkpath(file.absolutePath()))
        return Fail(QStringLiteral("Не удалось создать папку журнала \"%1\"").arg(file.absolutePath()), QString());
    if (OpenFile())
        return true;
    // OpenFile reports its failures through Fail, so corrupt_ describes the attempt just made.
    // Only damage leads to a second try, and there is one at most; a busy, newer or unreadable
    // journal stays where it is.
    return corrupt_ && MoveAside() && OpenFile();
}

// Defined here because the header only forward-declares SqlConnection, and unique_ptr needs the
// complete type to delete it.
JournalStore::~JournalStore() = default;

// Closes the store but keeps connection_, so a non-null connection does not mean a usable journal;
// methods test open_ instead. An error that is not valid adds no detail to the message.
bool JournalStore::Fail(const QString& what, const QSqlError& error)
{
    open_ = false;
    corrupt_ = IsCorruption(error);
    busy_ = IsBusy(error);
    error_ = error.isValid() ? what + QStringLiteral(": ") + Described(error) : what;
    return false;
}

// For refusals that do not come from SQLite. Clearing corrupt_ matters: Open and Write rename the
// file when it is set, and a journal refused for its newer version must not be moved. Passing
// QString() selects this overload.
bool JournalStore::Fail(const QString& what, const QString& detail)
{
    open_ = false;
    corrupt_ = false;
    busy_ = false;
    error_ = detail.isEmpty() ? what : what + QStringLiteral(": ") + detail;
    return false;
}

bool JournalStore::OpenFile()
{
    // The old connection is let go before a new one to the same file is made. Queries handed out
    // by DocumentsQuery belong to the old one and must not be used past this point.
    connection_.reset();
    needsBringingForward_ = false;
    connection_ = std::make_unique<SqlConnection>(path_, QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options_.BusyTimeoutMs));
    QSqlDatabase db = connection_->Database();
    const QString opening = QStringLiteral("Не удалось открыть журнал \"%1\"").arg(path_);
    if (!db.open())
        return Fail(opening, db.lastError());
    QSqlError error;
    // Read before anything is changed, so a journal that is too new, or is left for a worker, is
    // refused without being written to.
    const int version = JournalSchemaVersion(db, error);
    if (version < 0)
        return Fail(opening, error);
    if (version > kSchemaVersion)
        return Fail(opening, QStringLiteral("журнал записан более новой версией программы"));
    // Version 0 is what SQLite reports for a new, empty file, so a new journal is created even
    // with BringForward false. With kSchemaVersion 3, versions 1 and 2 are the ones turned away
    // here.
    if (version > 0 && version < kSchemaVersion && !options_.BringForward) {
        // Left for a worker to bring forward (it takes a minute on a large journal); nothing is read or
        // written until then.
        needsBringingForward_ = true;
        return Fail(opening, QStringLiteral("журнал обновляется до новой версии"));
    }
    // WAL lets a reader and a writer of two running programs work side by side.
    QSqlQuery mode(db);
    if (!mode.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
        return Fail(opening, mode.lastError());
    mode.finish();
    // With WAL, NORMAL keeps the file whole through a crash and spares a disk flush per row; a power cut
    // may lose the last rows, never the journal.
    if (!mode.exec(QStringLiteral("PRAGMA synchronous = NORMAL")))
        return Fail(opening, mode.lastError());
    if (version < kSchemaVersion) {
        // IMMEDIATE takes the write lock at once, so the version read next cannot be changed by
        // another program before COMMIT.
        if (!RunStatement(db, QStringLiteral("BEGIN IMMEDIATE"), error))
            return Fail(opening, error);
        // Another program may have brought it forward while this one waited for the lock.
        const int current = JournalSchemaVersion(db, error);
        // Evaluated left to right: an unreadable version or a failed migration skips COMMIT and
        // goes to the rollback. If this program first read 2 and another finished version 3
        // meanwhile, current is 3, MigrateJournal is skipped and COMMIT closes an empty
        // transaction.
        if (current < 0 || (current < kSchemaVersion && !MigrateJournal(db, current, error, options_.Progress))
            || !RunStatement(db, QStringLiteral("COMMIT"), error)) {
            QSqlError ignored;
            RunStatement(db, QStringLiteral("ROLLBACK"), ignored);
            return Fail(opening, error);
        }
    }
    open_ = true;
    corrupt_ = false;
    busy_ = false;
    error_.clear();
    return true;
}

bool JournalStore::MoveAside()
{
    // Closed first, since Windows does not rename a file that SQLite still holds open.
    connection_.reset();
    const QString aside = AsideName(path_);
    if (!QFile::rename(path_, aside))
        return Fail(QStringLiteral("Журнал \"%1\" повреждён, и его не удалось переименовать").arg(path_), QString());
    // The write-ahead log belongs to the damaged file; it goes with it.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(path_ + suffix))
            QFile::rename(path_ + suffix, aside + suffix);
    }
    // Set only once the main file has been renamed. OpenFile leaves it alone, so the caller can
    // still learn after a successful opening that the old journal was replaced.
    movedAsideTo_ = aside;
    return true;
}

// The lambda holds the record by reference, which is enough because Write runs it before
// returning. It may run twice, the second time against a new journal.
bool JournalStore::Append(const JournalRecord& record)
{
    return Write([&record](QSqlDatabase& db, QSqlError& error) { return WriteOperation(db, record, error); });
}

bool JournalStore::AppendKept(const KeptRows& kept, bool& alreadyWritten)
{
    // Reset here because the lambda does not run at all when the store is closed or the lock is
    // not obtained.
    alreadyWritten = false;
    return Write([&kept, &alreadyWritten](QSqlDatabase& db, QSqlError& error) {
        return WriteKeptRows(db, kept.Id, kept.Rows, alreadyWritten, error);
    });
}

bool JournalStore::Write(const std::function<bool(QSqlDatabase&, QSqlError&)>& write)
{
    // The second pass is reached only after a damaged journal was set aside and a new one opened.
    // The callback must therefore bear being run again from the start, and must leave BEGIN and
    // COMMIT to this method.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!open_)
            return false;
        QSqlDatabase db = connection_->Database();
        QSqlError error;
        // Taking the write lock up front puts the wait for another program here, before the
        // callback has done any work.
        if (RunStatement(db, QStringLiteral("BEGIN IMMEDIATE"), error)) {
            // A failed COMMIT is handled like a failed write: both roll back, and error still
            // holds the first cause.
            if (write(db, error) && RunStatement(db, QStringLiteral("COMMIT"), error))
                return true;
            QSqlError ignored;
            RunStatement(db, QStringLiteral("ROLLBACK"), ignored);
        }
        // Tested before Fail, which would set open_ to false; here the store stays open and the
        // next Append can go straight ahead.
        if (IsBusy(error)) {
            // Another program holds the journal: nothing is wrong with it, the row may be written later.
            busy_ = true;
            error_ = QStringLiteral("Журнал \"%1\" занят другой программой: %2").arg(path_, Described(error));
            return false;
        }
        // Sets corrupt_, which the next condition reads. With any other cause the store is now
        // closed, and later writes return false until Reopen.
        Fail(QStringLiteral("Не удалось записать в журнал \"%1\"").arg(path_), error);
        // A journal found damaged while writing is set aside once and the row written to a new one.
        if (!corrupt_ || attempt > 0 || !MoveAside() || !OpenFile())
            return false;
    }
    return false;
}

// Hands back a query already executed. When the store is closed or the query fails, the result is
// inactive and yields no rows, so an empty list alone does not prove there are no documents;
// Error() tells the two apart.
QSqlQuery JournalStore::DocumentsQuery(const JournalFilter& filter, DocumentColumn sortColumn, Qt::SortOrder order)
{
    if (!open_)
        return QSqlQuery();
    QSqlDatabase db = connection_->Database();
    QStringList conditions;
    QVariantList values;
    if (!filter.Text.trimmed().isEmpty()) {
        conditions << QStringLiteral("(number LIKE ? ESCAPE '\\' OR file_name LIKE ? ESCAPE '\\')");
        // Bound twice, once for each placeholder in the condition. The values are positional, so
        // each condition has to add its own in the same order.
        values << LikePattern(filter.Text.trimmed()) << LikePattern(filter.Text.trimmed());
    }
    if (filter.From.isValid()) {
        conditions << QStringLiteral("last_time >= ?");
        values << StoredTime(filter.From.startOfDay());
    }
    if (filter.To.isValid()) {
        conditions << QStringLiteral("last_time < ?");
        // Makes the To day inclusive: for the 10th the bound is the start of the 11th, exclusive,
        // so 23:59:59.999 on the 10th still passes. Stepping by calendar day stays right when a
        // clock change makes the day 23 or 25 hours long.
        values << StoredTime(filter.To.addDays(1).startOfDay());
    }
    // The order must follow DocumentColumn, whose values serve as indexes into the row. The port
    // comes last, at the index equal to Count.
    QString sql = QStringLiteral("SELECT last_time, number, status, kind, file_name, last_operation, last_outcome,"
                                 " server, path, key, sha256, port FROM documents");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    const QString direction = order == Qt::DescendingOrder ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    // Rows with equal values in the chosen column are ordered by time in the same direction.
    // Sorting by last_time merely names it twice, which SQL allows.
    sql += QStringLiteral(" ORDER BY ") + ColumnName(sortColumn) + direction + QStringLiteral(", last_time") + direction;
    QSqlQuery query(db);
    // A model showing the rows moves back as well as forward.
    query.setForwardOnly(false);
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        Fail(QStringLiteral("Не удалось прочитать журнал \"%1\"").arg(path_), query.lastError());
    return query;
}

JournalDocument DocumentFromRow(const QSqlRecord& row)
{
    const auto text = [&row](DocumentColumn column) { return row.value(static_cast<int>(column)).toString(); };
    JournalDocument d;
    d.LastTime = QDateTime::fromString(text(DocumentColumn::LastTime), Qt::ISODateWithMs);
    d.Number = text(DocumentColumn::Number);
    d.Status = text(DocumentColumn::Status);
    d.Kind = text(DocumentColumn::Kind);
    d.LastOperation = text(DocumentColumn::LastOperation);
    d.LastOutcome = text(DocumentColumn::LastOutcome);
    d.Server = text(DocumentColumn::Server);
    d.Path = text(DocumentColumn::Path);
    d.Key = text(DocumentColumn::Key);
    d.Sha256 = text(DocumentColumn::Sha256);
    // Count is 11, one past Sha256 at 10, and so is the index of the port.
    d.Port = row.value(static_cast<int>(DocumentColumn::Count)).toInt();
    return d;
}

std::vector<JournalDocument> JournalStore::Documents(const JournalFilter& filter, int limit)
{
    std::vector<JournalDocument> documents;
    QSqlQuery query = DocumentsQuery(filter);
    // The limit is tested before next(), so no row beyond it is fetched; a limit of 0 gives an
    // empty list.
    while ((limit < 0 || static_cast<int>(documents.size()) < limit) && query.next())
        documents.push_back(DocumentFromRow(query.record()));
    return documents;
}

std::vector<JournalRecord> JournalStore::History(const QString& documentKey, bool shortened)
{
    std::vector<JournalRecord> records;
    if (!open_)
        return records;
    QSqlQuery query(connection_->Database());
    query.setForwardOnly(true);
    // Texts read up to the limit, with their lengths: a megabyte of status is not read to show a line of it.
    const auto text = [shortened](const char* column) {
        // Each text takes two columns in both modes, the second being its full length or -1. That
        // keeps the positions of the columns after it the same whether or not the texts are
        // shortened.
        const QString name = QString::fromLatin1(column);
        return shortened ? QStringLiteral("substr(%1, 1, %2), length(%1)").arg(name).arg(kShownTextLimit)
                         : name + QStringLiteral(", -1");
    };
    // With the pairs filled in, result is at 8 and its length at 9, check_errors at 10, error_code
    // at 11, error_message at 12 with its length at 13, and id at 14. Adding a column in the
    // middle shifts the indexes read below.
    query.prepare(QStringLiteral("SELECT at, operation, document_path, sha256, kind, server, port, number, %1,"
                                 " check_errors, error_code, %2, id FROM operations WHERE doc_key = ?"
                                 " ORDER BY id")
                      .arg(text("result"), text("error_message")));
    query.addBindValue(documentKey);
    if (!query.exec()) {
        Fail(QStringLiteral("Не удалось прочитать журнал \"%1\"").arg(path_), query.lastError());
        return records;
    }
    while (query.next()) {
        JournalRecord r;
        r.When = QDateTime::fromString(query.value(0).toString(), Qt::ISODateWithMs);
        r.Operation = JournalOperationFromName(query.value(1).toString());
        r.DocumentPath = query.value(2).toString();
        r.Sha256 = query.value(3).toString();
        r.Kind = query.value(4).toString();
        r.Server = query.value(5).toString();
        r.Port = query.value(6).toInt();
        r.Number = query.value(7).toString();
        r.Result = query.value(8).toString();
        r.CheckErrors = query.value(10).toInt();
        r.ErrorCode = query.value(11).toInt();
        r.ErrorMessage = query.value(12).toString();
        r.Id = query.value(14).toLongLong();
        if (shortened) {
            // The text was already cut by substr, so the stored length is passed along to show how
            // much there really was.
            r.Result = ShortenedText(r.Result, query.value(9).toLongLong());
            r.ErrorMessage = ShortenedText(r.ErrorMessage, query.value(13).toLongLong());
        }
        records.push_back(r);
    }
    return records;
}

// A missing id and a failed query both give false, leave the two outputs untouched and do not
// change Error() or close the store.
bool JournalStore::OperationTexts(qint64 id, QString& result, QString& errorMessage)
{
    if (!open_)
        return false;
    QSqlQuery query(connection_->Database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT result, error_message FROM operations WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return false;
    result = query.value(0).toString();
    errorMessage = query.value(1).toString();
    return true;
}

QStringList JournalStore::Numbers(int limit)
{
    QStringList numbers;
    if (!open_)
        return numbers;
    QSqlQuery query(connection_->Database());
    query.setForwardOnly(true);
    // Newest first along the time index; a number twice (asked about alone, then given) is kept once.
    query.prepare(QStringLiteral("SELECT number FROM documents WHERE number <> '' ORDER BY last_time DESC"));
    QSet<QString> seen;
    if (query.exec()) {
        // Duplicates are dropped here rather than in SQL, so reading stops once enough distinct
        // numbers are found: rows 7, 5, 7, 4 with a limit of 3 give 7, 5, 4.
        while (numbers.size() < limit && query.next()) {
            const QString number = query.value(0).toString();
            if (!seen.contains(number)) {
                seen.insert(number);
                numbers << number;
            }
        }
    }
    return numbers;
}

// Takes the last attempt whatever its outcome; the caller has to look at ErrorCode to know whether
// it succeeded.
std::optional<JournalRecord> JournalStore::LatestDelivery(const QString& path, const QString& sha256)
{
    if (!open_ || path.isEmpty() || sha256.isEmpty())
        return std::nullopt;
    QSqlDatabase db = connection_->Database();
    // A scratch record, because DocumentKeyFor may fill in the one it is given.
    JournalRecord document;
    document.DocumentPath = path;
    document.Sha256 = sha256;
    QSqlError error;
    // The document's key finds its rows along the index (a search by the hash alone reads every row).
    const QString key = DocumentKeyFor(db, document, error);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT at, operation, number, error_code, error_message FROM operations"
                                 " WHERE doc_key = ? AND operation IN ('send', 'store') ORDER BY id DESC LIMIT 1"));
    query.addBindValue(key);
    // An empty key, which is what a failed lookup is taken to give, ends the search before the
    // query runs.
    if (key.isEmpty() || !query.exec() || !query.next())
        return std::nullopt;
    return DeliveryFromRow(query, path, sha256);
}

std::optional<JournalRecord> JournalStore::LatestDeliveryInFile(const QString& journalPath, const QString& path,
                                                                const QString& sha256, int busyTimeoutMs)
{
    // An empty path or hash identifies no document, and a missing journal is settled here without
    // opening a connection.
    if (path.isEmpty() || sha256.isEmpty() || !QFileInfo(journalPath).isFile())
        return std::nullopt;
    // Read-only: closing it neither checkpoints nor otherwise writes a journal this program may not write.
    const SqlConnection connection(journalPath,
                                   QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    QSqlDatabase db = connection.Database();
    if (!db.open())
        return std::nullopt;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Searches by path and hash instead of doc_key, so it does not depend on the keys of the
    // current schema. The path is compared as text and must be spelled as it was stored.
    query.prepare(QStringLiteral("SELECT at, operation, number, error_code, error_message FROM operations"
                                 " WHERE document_path = ? AND sha256 = ? AND operation IN ('send', 'store')"
                                 " ORDER BY id DESC LIMIT 1"));
    query.addBindValue(path);
    query.addBindValue(sha256);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return DeliveryFromRow(query, path, sha256);
}

}  // namespace quorvel
