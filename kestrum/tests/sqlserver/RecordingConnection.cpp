/*
 * Plays the database for tests by matching statement texts against a script. Opening or executing
 * a statement follows one path: open the connection if it is closed, append a log line, raise a
 * scripted failure that matches, then give the scripted result. As the line comes before the
 * failure, a statement that fails this way is still in the log. Queries and procedures keep a
 * reference to the connection and share its log, script and live counter, so it must outlive them,
 * and a script entry must be in place before the call it concerns.
 */
#include "tests/sqlserver/RecordingConnection.h"

#include <QFile>

namespace kestrum::testing {

namespace {

QString OptionName(ExecuteOption Option)
{
    // With no default label, a compiler can warn when an enumerator is added; until it is handled
    // here it is logged as "None".
    switch (Option) {
    case ExecuteOption::NoRecords:
        return QStringLiteral("NoRecords");
    case ExecuteOption::Async:
        return QStringLiteral("Async");
    case ExecuteOption::None:
        break;
    }
    return QStringLiteral("None");
}

// Copies the connection's command timeout when created, so a later change on the connection does
// not reach a query that already exists.
class RecordingQuery final : public DbQuery {
public:
    explicit RecordingQuery(RecordingConnection& Connection)
        : Connection_(Connection)
        , Timeout_(Connection.CommandTimeout())
    {
        ++Connection_.LiveStatements;
    }
    // Touches the connection, so a query destroyed after its connection would write to freed
    // memory.
    ~RecordingQuery() override { --Connection_.LiveStatements; }

    DbConnection& Connection() override { return Connection_; }
    void SetSQL(const QString& Text) override
    {
        // Drops the old result, so rows of the previous text cannot be read under the new one.
        Close();
        Sql_ = Text;
    }
    QString SQL() const override { return Sql_; }
    void SetCommandTimeout(int Seconds) override { Timeout_ = Seconds; }
    int CommandTimeout() const override { return Timeout_; }
    void SetUnidirectional(bool) override {}

    void Open() override
    {
        // Closing first means that a failure further down leaves the query inactive and empty, not
        // showing its former rows.
        Close();
        Connection_.OpenWhenClosed();
        // The timeout is filled in before the SQL is appended, so a "%1" inside the SQL stays as
        // it is.
        Connection_.Record(QStringLiteral("Query(%1).Open: ").arg(Timeout_) + Sql_);
        // Comes before Answer(), so a scripted failure does not use up an answer queued for one
        // opening.
        Connection_.RaiseIfScripted(Sql_);
        // A text without a scripted answer opens as an empty result: active, at its end, without
        // columns.
        Table_ = Connection_.Answer(Sql_).value_or(Table{});
        Active_ = true;
        Row_ = 0;
    }
    void Close() override
    {
        Active_ = false;
        Table_ = {};
    }
    bool Active() const override { return Active_; }
    bool Eof() const override { return !Active_ || Row_ >= Table_.Rows.size(); }
    void First() override { Row_ = 0; }
    void Next() override
    {
        // Stops one past the last row: with two rows Row_ goes 0, 1, 2 and stays at 2.
        if (!Eof())
            ++Row_;
    }
    qint64 RecordCount() override { return Table_.Rows.size(); }

    int FieldCount() const override { return static_cast<int>(Table_.Columns.size()); }
    QString FieldName(int Index) const override { return Table_.Columns.value(Index); }
    QString FieldByName(const QString& Name) const override
    {
        // The first column whose name matches wins. A known column read at the end of the rows
        // gives an empty text; an unknown one throws.
        for (int i = 0; i < Table_.Columns.size(); ++i) {
            if (Table_.Columns[i].compare(Name, Qt::CaseInsensitive) == 0)
                return FieldText(i);
        }
        throw DatabaseError(QStringLiteral("Поле \"") + Name + QStringLiteral("\" не найдено."));
    }
    QString FieldText(int Index) const override
    {
        return Eof() ? QString() : Table_.Rows[std::min<qsizetype>(Row_, Table_.Rows.size() - 1)].value(Index);
    }
    // Table holds plain texts, so a script has no way to mark a value as NULL.
    bool FieldIsNull(int) const override { return false; }
    void SaveFieldToFile(const QString& Name, const QString& FileName) const override
    {
        QFile file(FileName);
        if (!file.open(QIODevice::WriteOnly))
            throw Exception(QStringLiteral("cannot write ") + FileName);
        file.write(FieldByName(Name).toUtf8());
    }

    void SetBinaryParameterFromFile(const QString& Name, const QString& FileName) override
    {
        // The file itself is not opened or read; the log line is the whole effect.
        Connection_.Record(QStringLiteral("Query: :") + Name + QStringLiteral(" <- ") + FileName);
    }
    void ClearParameters() override {}

    qint64 ExecSQL() override
    {
        Connection_.OpenWhenClosed();
        Connection_.Record(QStringLiteral("Query(%1).ExecSQL: ").arg(Timeout_) + Sql_);
        Connection_.RaiseIfScripted(Sql_);
        // A fixed count for any statement that does not fail. Before the first success it is -1,
        // and a failure keeps the previous value.
        RowsAffected_ = 1;
        return RowsAffected_;
    }
    // Finishes within the call, so a scripted error is thrown here and not by a later poll, unlike
    // an asynchronous Execute() of the connection.
    void ExecSQLAsync() override { ExecSQL(); }
    bool IsExecuting() override { return false; }
    qint64 RowsAffected() const override { return RowsAffected_; }

private:
    RecordingConnection& Connection_;
    QString Sql_;
    int Timeout_;
    bool Active_ = false;
    Table Table_;
    qsizetype Row_ = 0;
    qint64 RowsAffected_ = -1;
};

class RecordingStoredProc final : public DbStoredProc {
public:
    explicit RecordingStoredProc(RecordingConnection& Connection)
        : Connection_(Connection)
        , Timeout_(Connection.CommandTimeout())
    {
        ++Connection_.LiveStatements;
    }
    ~RecordingStoredProc() override { --Connection_.LiveStatements; }

    void SetProcedureName(const QString& Name) override { Name_ = Name; }
    QString ProcedureName() const override { return Name_; }
    void SetCommandTimeout(int Seconds) override { Timeout_ = Seconds; }
    int CommandTimeout() const override { return Timeout_; }

    void RefreshParameters() override
    {
        Connection_.OpenWhenClosed();
        Connection_.Record(QStringLiteral("Proc ") + Name_ + QStringLiteral(": RefreshParameters"));
        // Stays unset when the test scripted no names for this procedure, and SetParameter() then
        // accepts any name.
        Names_ = Connection_.ParameterNames(Name_);
        Values_.clear();
        Values_.insert(QStringLiteral("@RETURN_VALUE"), QVariant());
    }
    QStringList ParameterNames() const override { return Values_.keys(); }
    void SetParameter(const QString& Name, const QVariant& Value) override
    {
        // Logged before the name is checked, so a refused parameter still shows in the log.
        Connection_.Record(QStringLiteral("Proc ") + Name_ + QStringLiteral(": ") + Name + QLatin1Char('=')
                           + Value.toString());
        if (Names_ && !Names_->contains(Name, Qt::CaseInsensitive))
            throw DatabaseError(QStringLiteral("Параметр \"") + Name + QStringLiteral("\" не найден."));
        // The check above ignores case but these keys do not: a value set as "@DbName" is not
        // found as "@dbname".
        Values_.insert(Name, Value);
    }
    QVariant Parameter(const QString& Name) const override { return Values_.value(Name); }

    void ExecProc() override
    {
        Connection_.OpenWhenClosed();
        Connection_.Record(QStringLiteral("Proc ") + Name_ + QStringLiteral(": ExecProc"));
        // Failures are matched against the procedure name, not against parameter values.
        Connection_.RaiseIfScripted(Name_);
        Values_.insert(QStringLiteral("@RETURN_VALUE"), Connection_.ReturnValue(Name_));
    }

private:
    RecordingConnection& Connection_;
    QString Name_;
    int Timeout_;
    std::optional<QStringList> Names_;
    QMap<QString, QVariant> Values_;
};

}  // namespace

void RecordingConnection::Open()
{
    Record(QStringLiteral("Open"));
    // OpenError is not cleared by raising it, so every further attempt fails until the test resets
    // it.
    if (OpenError)
        throw *OpenError;
    Connected_ = true;
}

void RecordingConnection::Close()
{
    Record(QStringLiteral("Close"));
    Connected_ = false;
    // An open transaction ends here without a RollbackTrans line.
    InTransaction_ = false;
}

// An implicit opening logs "Open" ahead of the statement's own line, and an OpenError surfaces
// from the statement that needed the connection.
void RecordingConnection::OpenWhenClosed()
{
    if (!Connected_)
        Open();
}

void RecordingConnection::SetDefaultDatabase(const QString& Name)
{
    Record(QStringLiteral("DefaultDatabase=") + Name);
    // Raised before the assignment, so a failed switch keeps the former database.
    RaiseIfScripted(QStringLiteral("DefaultDatabase=") + Name);
    DefaultDatabase_ = Name;
}

void RecordingConnection::SetCommandTimeout(int Seconds)
{
    Record(QStringLiteral("CommandTimeout=%1").arg(Seconds));
    CommandTimeout_ = Seconds;
}

void RecordingConnection::Execute(const QString& CommandText, ExecuteOption Option)
{
    OpenWhenClosed();
    Record(QStringLiteral("Execute(") + OptionName(Option) + QStringLiteral("): ") + CommandText);
    if (Option != ExecuteOption::Async) {
        RaiseIfScripted(CommandText);
        return;
    }
    // Starts the countdown that IsExecuting() works off, replacing the state of any earlier
    // asynchronous statement.
    AsyncLeft_ = AsyncPolls;
    AsyncError_.reset();
    try {
        RaiseIfScripted(CommandText);
    } catch (const DatabaseError& error) {
        // Held back for IsExecuting(), so the caller meets the error while polling and not at the
        // start.
        AsyncError_ = error;
    }
}

void RecordingConnection::Cancel()
{
    Log << QStringLiteral("Cancel");
    AsyncLeft_ = 0;
    // Without this the next poll would throw the error of the cancelled statement.
    AsyncError_.reset();
}

// With AsyncPolls at 3, the first three calls return true and the fourth throws the held error or
// returns false. Polls counts just the calls that returned true.
bool RecordingConnection::IsExecuting()
{
    if (AsyncLeft_ > 0) {
        --AsyncLeft_;
        ++Polls;
        return true;
    }
    if (AsyncError_) {
        const DatabaseError error = *AsyncError_;
        // Cleared before the throw, so the error is reported once and the next poll returns false.
        AsyncError_.reset();
        throw error;
    }
    return false;
}

void RecordingConnection::BeginTrans()
{
    Record(QStringLiteral("BeginTrans"));
    RaiseIfScripted(QStringLiteral("BeginTrans"));
    if (InTransaction_)
        throw DatabaseError(QStringLiteral("recording connection: transaction already begun"));
    InTransaction_ = true;
}

void RecordingConnection::CommitTrans()
{
    Record(QStringLiteral("CommitTrans"));
    if (!InTransaction_)
        throw DatabaseError(QStringLiteral("recording connection: no transaction"));
    // A scripted commit failure leaves the transaction open, so the caller can still roll back.
    RaiseIfScripted(QStringLiteral("CommitTrans"));
    InTransaction_ = false;
}

void RecordingConnection::RollbackTrans()
{
    Record(QStringLiteral("RollbackTrans"));
    if (!InTransaction_)
        throw DatabaseError(QStringLiteral("recording connection: no transaction"));
    InTransaction_ = false;
}

std::unique_ptr<DbQuery> RecordingConnection::CreateQuery()
{
    return std::make_unique<RecordingQuery>(*this);
}

std::unique_ptr<DbStoredProc> RecordingConnection::CreateStoredProc()
{
    return std::make_unique<RecordingStoredProc>(*this);
}

void RecordingConnection::RaiseIfScripted(const QString& Text) const
{
    // Matching is a case-sensitive substring test. The failure added first wins, and entries stay,
    // so the same text fails each time.
    for (const Failure& failure : Failures_) {
        if (Text.contains(failure.Fragment))
            throw failure.Error;
    }
}

std::optional<Table> RecordingConnection::Answer(const QString& Sql) const
{
    // Queued answers go first: with A and B queued and C lasting, four openings give A, B, C, C. A
    // used-up queue stays in the map, hence the isEmpty() test.
    if (const auto once = OnceAnswers_.find(Sql); once != OnceAnswers_.end() && !once->isEmpty())
        return once->takeFirst();
    const auto found = Answers_.constFind(Sql);
    if (found == Answers_.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QStringList> RecordingConnection::ParameterNames(const QString& Procedure) const
{
    const auto found = Parameters_.constFind(Procedure);
    // No entry differs from an empty list: the first accepts every name, the second refuses every
    // name.
    if (found == Parameters_.constEnd())
        return std::nullopt;
    return *found;
}

}  // namespace kestrum::testing
