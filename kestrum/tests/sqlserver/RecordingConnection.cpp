#include "tests/sqlserver/RecordingConnection.h"

#include <QFile>

namespace kestrum::testing {

namespace {

QString OptionName(ExecuteOption Option)
{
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

class RecordingQuery final : public DbQuery {
public:
    explicit RecordingQuery(RecordingConnection& Connection)
        : _Connection(Connection)
        , _Timeout(Connection.CommandTimeout())
    {
        ++_Connection.LiveStatements;
    }
    ~RecordingQuery() override { --_Connection.LiveStatements; }

    DbConnection& Connection() override { return _Connection; }
    void SetSQL(const QString& Text) override
    {
        Close();
        _Sql = Text;
    }
    QString SQL() const override { return _Sql; }
    void SetCommandTimeout(int Seconds) override { _Timeout = Seconds; }
    int CommandTimeout() const override { return _Timeout; }
    void SetUnidirectional(bool) override {}

    void Open() override
    {
        Close();
        _Connection.OpenWhenClosed();
        _Connection.Record(QStringLiteral("Query(%1).Open: ").arg(_Timeout) + _Sql);
        _Connection.RaiseIfScripted(_Sql);
        _Table = _Connection.Answer(_Sql).value_or(Table{});
        _Active = true;
        _Row = 0;
    }
    void Close() override
    {
        _Active = false;
        _Table = {};
    }
    bool Active() const override { return _Active; }
    bool Eof() const override { return !_Active || _Row >= _Table.Rows.size(); }
    void First() override { _Row = 0; }
    void Next() override
    {
        if (!Eof())
            ++_Row;
    }
    qint64 RecordCount() override { return _Table.Rows.size(); }

    int FieldCount() const override { return static_cast<int>(_Table.Columns.size()); }
    QString FieldName(int Index) const override { return _Table.Columns.value(Index); }
    QString FieldByName(const QString& Name) const override
    {
        for (int i = 0; i < _Table.Columns.size(); ++i) {
            if (_Table.Columns[i].compare(Name, Qt::CaseInsensitive) == 0)
                return FieldText(i);
        }
        throw DatabaseError(QStringLiteral("Поле \"") + Name + QStringLiteral("\" не найдено."));
    }
    QString FieldText(int Index) const override
    {
        return Eof() ? QString() : _Table.Rows[std::min<qsizetype>(_Row, _Table.Rows.size() - 1)].value(Index);
    }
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
        _Connection.Record(QStringLiteral("Query: :") + Name + QStringLiteral(" <- ") + FileName);
    }
    void ClearParameters() override {}

    qint64 ExecSQL() override
    {
        _Connection.OpenWhenClosed();
        _Connection.Record(QStringLiteral("Query(%1).ExecSQL: ").arg(_Timeout) + _Sql);
        _Connection.RaiseIfScripted(_Sql);
        _RowsAffected = 1;
        return _RowsAffected;
    }
    void ExecSQLAsync() override { ExecSQL(); }
    bool IsExecuting() override { return false; }
    qint64 RowsAffected() const override { return _RowsAffected; }

private:
    RecordingConnection& _Connection;
    QString _Sql;
    int _Timeout;
    bool _Active = false;
    Table _Table;
    qsizetype _Row = 0;
    qint64 _RowsAffected = -1;
};

class RecordingStoredProc final : public DbStoredProc {
public:
    explicit RecordingStoredProc(RecordingConnection& Connection)
        : _Connection(Connection)
        , _Timeout(Connection.CommandTimeout())
    {
        ++_Connection.LiveStatements;
    }
    ~RecordingStoredProc() override { --_Connection.LiveStatements; }

    void SetProcedureName(const QString& Name) override { _Name = Name; }
    QString ProcedureName() const override { return _Name; }
    void SetCommandTimeout(int Seconds) override { _Timeout = Seconds; }
    int CommandTimeout() const override { return _Timeout; }

    void RefreshParameters() override
    {
        _Connection.OpenWhenClosed();
        _Connection.Record(QStringLiteral("Proc ") + _Name + QStringLiteral(": RefreshParameters"));
        _Names = _Connection.ParameterNames(_Name);
        _Values.clear();
        _Values.insert(QStringLiteral("@RETURN_VALUE"), QVariant());
    }
    QStringList ParameterNames() const override { return _Values.keys(); }
    void SetParameter(const QString& Name, const QVariant& Value) override
    {
        _Connection.Record(QStringLiteral("Proc ") + _Name + QStringLiteral(": ") + Name + QLatin1Char('=')
                           + Value.toString());
        if (_Names && !_Names->contains(Name, Qt::CaseInsensitive))
            throw DatabaseError(QStringLiteral("Параметр \"") + Name + QStringLiteral("\" не найден."));
        _Values.insert(Name, Value);
    }
    QVariant Parameter(const QString& Name) const override { return _Values.value(Name); }

    void ExecProc() override
    {
        _Connection.OpenWhenClosed();
        _Connection.Record(QStringLiteral("Proc ") + _Name + QStringLiteral(": ExecProc"));
        _Connection.RaiseIfScripted(_Name);
        _Values.insert(QStringLiteral("@RETURN_VALUE"), _Connection.ReturnValue(_Name));
    }

private:
    RecordingConnection& _Connection;
    QString _Name;
    int _Timeout;
    std::optional<QStringList> _Names;
    QMap<QString, QVariant> _Values;
};

}  // namespace

void RecordingConnection::Open()
{
    Record(QStringLiteral("Open"));
    if (OpenError)
        throw *OpenError;
    _Connected = true;
}

void RecordingConnection::Close()
{
    Record(QStringLiteral("Close"));
    _Connected = false;
    _InTransaction = false;
}

void RecordingConnection::OpenWhenClosed()
{
    if (!_Connected)
        Open();
}

void RecordingConnection::SetDefaultDatabase(const QString& Name)
{
    Record(QStringLiteral("DefaultDatabase=") + Name);
    RaiseIfScripted(QStringLiteral("DefaultDatabase=") + Name);
    _DefaultDatabase = Name;
}

void RecordingConnection::SetCommandTimeout(int Seconds)
{
    Record(QStringLiteral("CommandTimeout=%1").arg(Seconds));
    _CommandTimeout = Seconds;
}

void RecordingConnection::Execute(const QString& CommandText, ExecuteOption Option)
{
    OpenWhenClosed();
    Record(QStringLiteral("Execute(") + OptionName(Option) + QStringLiteral("): ") + CommandText);
    if (Option != ExecuteOption::Async) {
        RaiseIfScripted(CommandText);
        return;
    }
    _AsyncLeft = AsyncPolls;
    _AsyncError.reset();
    try {
        RaiseIfScripted(CommandText);
    } catch (const DatabaseError& error) {
        _AsyncError = error;
    }
}

void RecordingConnection::Cancel()
{
    Log << QStringLiteral("Cancel");
    _AsyncLeft = 0;
    _AsyncError.reset();
}

bool RecordingConnection::IsExecuting()
{
    if (_AsyncLeft > 0) {
        --_AsyncLeft;
        ++Polls;
        return true;
    }
    if (_AsyncError) {
        const DatabaseError error = *_AsyncError;
        _AsyncError.reset();
        throw error;
    }
    return false;
}

void RecordingConnection::BeginTrans()
{
    Record(QStringLiteral("BeginTrans"));
    RaiseIfScripted(QStringLiteral("BeginTrans"));
    if (_InTransaction)
        throw DatabaseError(QStringLiteral("recording connection: transaction already begun"));
    _InTransaction = true;
}

void RecordingConnection::CommitTrans()
{
    Record(QStringLiteral("CommitTrans"));
    if (!_InTransaction)
        throw DatabaseError(QStringLiteral("recording connection: no transaction"));
    RaiseIfScripted(QStringLiteral("CommitTrans"));
    _InTransaction = false;
}

void RecordingConnection::RollbackTrans()
{
    Record(QStringLiteral("RollbackTrans"));
    if (!_InTransaction)
        throw DatabaseError(QStringLiteral("recording connection: no transaction"));
    _InTransaction = false;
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
    for (const Failure& failure : _Failures) {
        if (Text.contains(failure.Fragment))
            throw failure.Error;
    }
}

std::optional<Table> RecordingConnection::Answer(const QString& Sql) const
{
    if (const auto once = _OnceAnswers.find(Sql); once != _OnceAnswers.end() && !once->isEmpty())
        return once->takeFirst();
    const auto found = _Answers.constFind(Sql);
    if (found == _Answers.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QStringList> RecordingConnection::ParameterNames(const QString& Procedure) const
{
    const auto found = _Parameters.constFind(Procedure);
    if (found == _Parameters.constEnd())
        return std::nullopt;
    return *found;
}

}  // namespace kestrum::testing
