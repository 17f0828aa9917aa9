/*
 * Runs SQL text over a shared connection core and serves the result as a cursor of named fields.
 * Open() executes the text, describes the columns, and then either copies every row into memory
 * or, for a unidirectional query, fetches a record at a time as Next() is called. ExecSQL() and
 * ExecSQLAsync() run the text to its end and keep only a row count. All three close the previous
 * result first, as does changing the text or the cursor mode. The statement handle that Cancel()
 * reaches is shared under a lock and is withdrawn before the statement is freed.
 */
#include "sqlserver/odbc/OdbcQuery.h"

#include "sqlserver/db/DatabaseError.h"
#include "sqlserver/odbc/SqlParameters.h"

#include <QDir>
#include <QSaveFile>
#include <QScopeGuard>

namespace kestrum::odbc {

namespace {

DatabaseError ClosedError()
{
    return DatabaseError(QStringLiteral("Набор данных закрыт."));
}

}  // namespace

// The timeout is copied here, so a later change to the core's CommandTimeout does not reach this
// query. Register() is given a bare pointer to this object, which the destructor has to take back.
OdbcQuery::OdbcQuery(std::shared_ptr<ConnectionCore> Core, DbConnection& Facade)
    : Core_(std::move(Core))
    , Facade_(Facade)
    , Timeout_(Core_->CommandTimeout)
{
    Core_->Register(this);
}

OdbcQuery::~OdbcQuery()
{
    Core_->Abandon(this);
    // The statement is released while the core still lists this query; the registration goes last,
    // so that the core does not keep a pointer to a destroyed object.
    ReleaseStatement();
    Core_->Unregister(this);
}

void OdbcQuery::SetSQL(const QString& Text)
{
    Close();
    Sql_ = Text;
}

void OdbcQuery::SetUnidirectional(bool Unidirectional)
{
    Close();
    Unidirectional_ = Unidirectional;
}

// Appends one value per entry in the parser's order, so a name listed twice yields two values. The
// file pointers are borrowed from Parameters_, whose entries must stay in place until the
// statement has run. Without declared parameters the text goes out unparsed.
QString OdbcQuery::PreparedText(std::vector<StatementParameter>& Values) const
{
    if (Parameters_.empty())
        return Sql_;
    QStringList declared;
    for (const auto& [name, parameter] : Parameters_)
        declared << name;
    const ParsedSql parsed = ParseParameters(Sql_, declared);
    for (const QString& name : parsed.Order) {
        const Parameter& parameter = Parameters_.at(name.toLower());
        Values.push_back(StatementParameter{parameter.File.get(), parameter.Value});
    }
    return parsed.Text;
}

void OdbcQuery::Open()
{
    Close();
    Core_->Prepare();
    std::vector<StatementParameter> values;
    const QString text = PreparedText(values);
    const InfoSink sink = Core_->Sink();
    StmtHandle stmt = Core_->NewStatement(Timeout_);
    // Set before the execution, so that Cancel() from another thread can interrupt a statement
    // that is still running.
    SetCancellable(stmt.Get());
    // Declared after the statement, so it runs before a statement that was not kept is freed.
    const auto forget = qScopeGuard([this, &stmt] {
        // Once the handle has been moved into Stmt_ this one is empty, and the statement stays
        // cancellable while its rows are fetched.
        if (stmt)
            SetCancellable(nullptr);
    });
    try {
        ExecuteDirect(stmt.Get(), text, values, sink);
    } catch (const DatabaseError&) {
        DrainQuietly(stmt.Get(), sink);
        throw;
    }
    // Results without columns, such as the row count of an INSERT ahead of a SELECT, are skipped.
    // If the walk ends without finding columns there is nothing to open.
    if (!WalkResults(stmt.Get(), true, sink).AtRowSet)
        throw DatabaseError(QStringLiteral("Запрос не вернул набор данных."));
    Columns_ = DescribeColumns(stmt.Get());
    Result_.Reset(Columns_);
    // The handle moves first, because the reader is bound to the statement that Stmt_ now owns.
    Stmt_ = std::move(stmt);
    Reader_ = std::make_unique<RowReader>(Stmt_.Get(), Columns_, Core_->RereadsBoundColumns());
    Active_ = true;
    try {
        if (Unidirectional_) {
            // The first record becomes current at once: Fetched_ is 1 while Current_ stays 0.
            Eof_ = !FetchNext();
        } else {
            // The whole result now, as a client-side cursor reads it: the driver allows one active
            // statement per connection, and the query's owner goes on using the connection.
            while (FetchNext()) {
            }
            Eof_ = Fetched_ == 0;
        }
    } catch (...) {
        // A failure among the rows leaves the query closed, not holding part of a result.
        Close();
        throw;
    }
}

bool OdbcQuery::FetchNext()
{
    if (!Stmt_)
        return false;
    // A unidirectional query keeps the record fetched last in Record_; the others copy each one
    // into the kept rows.
    if (!Reader_->Fetch(Record_, Core_->Sink())) {
        // What follows the rows (another statement's error) is raised, not dropped.
        Reader_.reset();
        // Taken out of the member so that Stmt_ is empty even if the walk below throws. Locals are
        // destroyed in reverse order, so the guard withdraws the handle from Cancel() before the
        // statement is freed.
        const StmtHandle stmt = std::move(Stmt_);
        const auto forget = qScopeGuard([this] { SetCancellable(nullptr); });
        // The walk starts on the result just read; every later one with columns is counted.
        int rowSets = 0;
        WalkResults(stmt.Get(), false, Core_->Sink(), [&rowSets](SQLHSTMT) { ++rowSets; });
        // The result just read is counted too: three row sets in the batch give rowSets = 3 and
        // two more. The lower bound keeps the number from going to -1 when none was counted.
        MoreResultSets_ = std::max(rowSets - 1, 0);
        return false;
    }
    if (!Unidirectional_)
        Result_.Append(Record_);
    ++Fetched_;
    return true;
}

// The order matters: the reader unbinds its columns on the statement, so it goes first; then the
// remaining results are drained, the handle is withdrawn from Cancel(), and only then is it freed.
void OdbcQuery::FinishResult() noexcept
{
    Reader_.reset();
    if (Stmt_) {
        DrainQuietly(Stmt_.Get(), Core_->Sink());
        SetCancellable(nullptr);
        Stmt_.Reset();
    }
}

// Returns to the closed state, but leaves the text, the parameters and RowsAffected_ alone.
void OdbcQuery::ReleaseStatement() noexcept
{
    FinishResult();
    Active_ = false;
    Eof_ = true;
    Columns_.clear();
    Record_.clear();
    Result_.Reset({});
    Current_ = Fetched_ = 0;
    MoreResultSets_ = 0;
}

void OdbcQuery::Close()
{
    ReleaseStatement();
}

void OdbcQuery::First()
{
    if (!Active_)
        throw ClosedError();
    // Kept rows only need the record number reset. A unidirectional query still on its first
    // record has it in Record_, even after the end was met, since a fetch that finds no row leaves
    // Record_ untouched. Past the first record the statement has to run again.
    if (!Unidirectional_ || Current_ == 0) {
        Current_ = 0;
        Eof_ = Fetched_ == 0;
        return;
    }
    Open();
}

void OdbcQuery::Next()
{
    if (!Active_ || Eof_)
        return;
    // With three kept rows Current_ goes 0, 1, 2; then 2 + 1 < 3 fails, FetchNext() finds no
    // statement and Eof_ is set. Current_ stays on the last record, which remains readable. A
    // unidirectional query has Fetched_ equal to Current_ + 1, so it goes on to fetch.
    if (Current_ + 1 < Fetched_) {
        ++Current_;
        return;
    }
    if (FetchNext())
        ++Current_;
    else
        Eof_ = true;
}

qint64 OdbcQuery::RecordCount()
{
    if (!Active_)
        throw ClosedError();
    // Open() read the whole result, unless the query is unidirectional.
    return Unidirectional_ ? -1 : Fetched_;
}

QString OdbcQuery::FieldName(int Index) const
{
    CheckIndex(Index);
    return Columns_[static_cast<size_t>(Index)].Name;
}

// Case is ignored, and among columns of the same name the first one wins.
int OdbcQuery::FieldIndex(const QString& Name) const
{
    for (size_t i = 0; i < Columns_.size(); ++i) {
        if (Columns_[i].Name.compare(Name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    throw DatabaseError(QStringLiteral("Поле \"") + Name + QStringLiteral("\" не найдено."));
}

// A closed query has no columns, so even index 0 is refused.
void OdbcQuery::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= FieldCount())
        throw DatabaseError(QStringLiteral("Поле с номером %1 не существует.").arg(Index));
}

bool OdbcQuery::FieldIsNull(int Index) const
{
    CheckIndex(Index);
    // An empty result has columns but no record; reporting null here keeps FieldText() and
    // FieldBytes() from reading a row that does not exist.
    if (Fetched_ == 0)
        return true;
    const auto column = static_cast<size_t>(Index);
    return Unidirectional_ ? Record_[column].Null : Result_.IsNull(Current_, column);
}

bool OdbcQuery::FieldIsBinary(int Index) const
{
    CheckIndex(Index);
    return Columns_[static_cast<size_t>(Index)].Binary;
}

FieldSource OdbcQuery::FieldSourceOf(int Index) const
{
    CheckIndex(Index);
    return Columns_[static_cast<size_t>(Index)].Source;
}

QByteArray OdbcQuery::FieldBytes(int Index) const
{
    if (FieldIsNull(Index))
        return {};
    const auto column = static_cast<size_t>(Index);
    return Unidirectional_ ? Record_[column].Bytes : Result_.Bytes(Current_, column);
}

QString OdbcQuery::FieldText(int Index) const
{
    if (FieldIsNull(Index))
        return {};
    const auto column = static_cast<size_t>(Index);
    // Null has already returned an empty string, so an empty binary value differs from it by
    // giving "0x".
    if (Columns_[column].Binary)
        return BinaryText(FieldBytes(Index));
    return Unidirectional_ ? Record_[column].Text : Result_.Text(Current_, column);
}

QString OdbcQuery::FieldByName(const QString& Name) const
{
    return FieldText(FieldIndex(Name));
}

QByteArray OdbcQuery::FieldData(const QString& Name) const
{
    const int index = FieldIndex(Name);
    return Columns_[static_cast<size_t>(index)].Binary ? FieldBytes(index) : FieldText(index).toUtf8();
}

void OdbcQuery::SaveFieldToFile(const QString& Name, const QString& FileName) const
{
    const QByteArray bytes = FieldData(Name);

    // The file is replaced only once it has been written whole.
    QSaveFile file(FileName);
    // A short write skips commit(), and QSaveFile then discards what it wrote and leaves the old
    // file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Не удалось записать файл \"") + QDir::toNativeSeparators(FileName)
                        + QStringLiteral("\": ") + file.errorString());
}

void OdbcQuery::Declare(const QString& Name, std::unique_ptr<FileParameter> File, const QVariant& Value)
{
    // ":Id", "ID" and "id" all become the key "id", the form PreparedText() looks up; declaring it
    // again replaces the earlier value and frees its file.
    QString key = Name.toLower();
    if (key.startsWith(QLatin1Char(':')))
        key.remove(0, 1);
    Parameters_[key] = Parameter{std::move(File), Value};
}

void OdbcQuery::SetBinaryParameterFromFile(const QString& Name, const QString& FileName)
{
    // A running statement may still read through a pointer to a file that Parameters_ owns, so
    // entries are not replaced while the core is busy.
    if (Core_->Busy())
        throw BusyError();
    Declare(Name, std::make_unique<FileParameter>(FileName), {});
}

void OdbcQuery::SetParameter(const QString& Name, const QVariant& Value)
{
    if (Core_->Busy())
        throw BusyError();
    Declare(Name, nullptr, Value);
}

void OdbcQuery::ClearParameters()
{
    if (Core_->Busy())
        throw BusyError();
    Parameters_.clear();
}

qint64 OdbcQuery::ExecSQL()
{
    Close();
    Core_->Prepare();
    // Reset first, so that a failed run does not leave the count of an earlier one.
    RowsAffected_ = -1;
    std::vector<StatementParameter> values;
    const QString text = PreparedText(values);
    StmtHandle stmt = Core_->NewStatement(Timeout_);
    SetCancellable(stmt.Get());
    const auto forget = qScopeGuard([this] { SetCancellable(nullptr); });
    RowsAffected_ = RunToEnd(stmt.Get(), text, values, Core_->Sink());
    return RowsAffected_;
}

void OdbcQuery::SetCancellable(SQLHSTMT Stmt) noexcept
{
    // Waits for a Cancel() in progress; code that passes null before freeing the statement relies
    // on this.
    const std::lock_guard lock(CancelLock_);
    Cancellable_ = Stmt;
}

void OdbcQuery::Cancel()
{
    // Under the lock the statement cannot be freed meanwhile.
    const std::lock_guard lock(CancelLock_);
    if (Cancellable_ != nullptr)
        SQLCancel(Cancellable_);
}

void OdbcQuery::ExecSQLAsync()
{
    Close();
    RowsAffected_ = -1;
    std::vector<StatementParameter> values;
    const QString text = PreparedText(values);
    // Text and values are copied into the task and outlive this call, but the file pointers among
    // the values still refer to Parameters_.
    Core_->StartAsync(this, Timeout_, [text, values](SQLHSTMT Stmt, const InfoSink& Sink) {
        return RunToEnd(Stmt, text, values, Sink);
    });
}

bool OdbcQuery::IsExecuting()
{
    // Starts from the stored count, so it is kept if the poll writes nothing.
    qint64 rows = RowsAffected_;
    const bool running = Core_->PollAsync(this, &rows);
    RowsAffected_ = rows;
    return running;
}

}  // namespace kestrum::odbc
