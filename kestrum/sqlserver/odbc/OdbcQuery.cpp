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

OdbcQuery::OdbcQuery(std::shared_ptr<ConnectionCore> Core, DbConnection& Facade)
    : _Core(std::move(Core))
    , _Facade(Facade)
    , _Timeout(_Core->CommandTimeout)
{
    _Core->Register(this);
}

OdbcQuery::~OdbcQuery()
{
    _Core->Abandon(this);
    ReleaseStatement();
    _Core->Unregister(this);
}

void OdbcQuery::SetSQL(const QString& Text)
{
    Close();
    _Sql = Text;
}

void OdbcQuery::SetUnidirectional(bool Unidirectional)
{
    Close();
    _Unidirectional = Unidirectional;
}

QString OdbcQuery::PreparedText(std::vector<StatementParameter>& Values) const
{
    if (_Parameters.empty())
        return _Sql;
    QStringList declared;
    for (const auto& [name, parameter] : _Parameters)
        declared << name;
    const ParsedSql parsed = ParseParameters(_Sql, declared);
    for (const QString& name : parsed.Order) {
        const Parameter& parameter = _Parameters.at(name.toLower());
        Values.push_back(StatementParameter{parameter.File.get(), parameter.Value});
    }
    return parsed.Text;
}

void OdbcQuery::Open()
{
    Close();
    _Core->Prepare();
    std::vector<StatementParameter> values;
    const QString text = PreparedText(values);
    const InfoSink sink = _Core->Sink();
    StmtHandle stmt = _Core->NewStatement(_Timeout);
    SetCancellable(stmt.Get());
    // Declared after the statement, so it runs before a statement that was not kept is freed.
    const auto forget = qScopeGuard([this, &stmt] {
        if (stmt)
            SetCancellable(nullptr);
    });
    try {
        ExecuteDirect(stmt.Get(), text, values, sink);
    } catch (const DatabaseError&) {
        DrainQuietly(stmt.Get(), sink);
        throw;
    }
    if (!WalkResults(stmt.Get(), true, sink).AtRowSet)
        throw DatabaseError(QStringLiteral("Запрос не вернул набор данных."));
    _Columns = DescribeColumns(stmt.Get());
    _Result.Reset(_Columns);
    _Stmt = std::move(stmt);
    _Reader = std::make_unique<RowReader>(_Stmt.Get(), _Columns, _Core->RereadsBoundColumns());
    _Active = true;
    try {
        if (_Unidirectional) {
            _Eof = !FetchNext();
        } else {
            // The whole result now, as a client-side cursor reads it: the driver allows one active
            // statement per connection, and the query's owner goes on using the connection.
            while (FetchNext()) {
            }
            _Eof = _Fetched == 0;
        }
    } catch (...) {
        Close();
        throw;
    }
}

bool OdbcQuery::FetchNext()
{
    if (!_Stmt)
        return false;
    // A unidirectional query keeps the record fetched last in _Record; the others copy each one
    // into the kept rows.
    if (!_Reader->Fetch(_Record, _Core->Sink())) {
        // What follows the rows (another statement's error) is raised, not dropped.
        _Reader.reset();
        const StmtHandle stmt = std::move(_Stmt);
        const auto forget = qScopeGuard([this] { SetCancellable(nullptr); });
        // The walk starts on the result just read; every later one with columns is counted.
        int rowSets = 0;
        WalkResults(stmt.Get(), false, _Core->Sink(), [&rowSets](SQLHSTMT) { ++rowSets; });
        _MoreResultSets = std::max(rowSets - 1, 0);
        return false;
    }
    if (!_Unidirectional)
        _Result.Append(_Record);
    ++_Fetched;
    return true;
}

void OdbcQuery::FinishResult() noexcept
{
    _Reader.reset();
    if (_Stmt) {
        DrainQuietly(_Stmt.Get(), _Core->Sink());
        SetCancellable(nullptr);
        _Stmt.Reset();
    }
}

void OdbcQuery::ReleaseStatement() noexcept
{
    FinishResult();
    _Active = false;
    _Eof = true;
    _Columns.clear();
    _Record.clear();
    _Result.Reset({});
    _Current = _Fetched = 0;
    _MoreResultSets = 0;
}

void OdbcQuery::Close()
{
    ReleaseStatement();
}

void OdbcQuery::First()
{
    if (!_Active)
        throw ClosedError();
    if (!_Unidirectional || _Current == 0) {
        _Current = 0;
        _Eof = _Fetched == 0;
        return;
    }
    Open();
}

void OdbcQuery::Next()
{
    if (!_Active || _Eof)
        return;
    if (_Current + 1 < _Fetched) {
        ++_Current;
        return;
    }
    if (FetchNext())
        ++_Current;
    else
        _Eof = true;
}

qint64 OdbcQuery::RecordCount()
{
    if (!_Active)
        throw ClosedError();
    // Open() read the whole result, unless the query is unidirectional.
    return _Unidirectional ? -1 : _Fetched;
}

QString OdbcQuery::FieldName(int Index) const
{
    CheckIndex(Index);
    return _Columns[static_cast<size_t>(Index)].Name;
}

int OdbcQuery::FieldIndex(const QString& Name) const
{
    for (size_t i = 0; i < _Columns.size(); ++i) {
        if (_Columns[i].Name.compare(Name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    throw DatabaseError(QStringLiteral("Поле \"") + Name + QStringLiteral("\" не найдено."));
}

void OdbcQuery::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= FieldCount())
        throw DatabaseError(QStringLiteral("Поле с номером %1 не существует.").arg(Index));
}

bool OdbcQuery::FieldIsNull(int Index) const
{
    CheckIndex(Index);
    if (_Fetched == 0)
        return true;
    const auto column = static_cast<size_t>(Index);
    return _Unidirectional ? _Record[column].Null : _Result.IsNull(_Current, column);
}

bool OdbcQuery::FieldIsBinary(int Index) const
{
    CheckIndex(Index);
    return _Columns[static_cast<size_t>(Index)].Binary;
}

FieldSource OdbcQuery::FieldSourceOf(int Index) const
{
    CheckIndex(Index);
    return _Columns[static_cast<size_t>(Index)].Source;
}

QByteArray OdbcQuery::FieldBytes(int Index) const
{
    if (FieldIsNull(Index))
        return {};
    const auto column = static_cast<size_t>(Index);
    return _Unidirectional ? _Record[column].Bytes : _Result.Bytes(_Current, column);
}

QString OdbcQuery::FieldText(int Index) const
{
    if (FieldIsNull(Index))
        return {};
    const auto column = static_cast<size_t>(Index);
    if (_Columns[column].Binary)
        return BinaryText(FieldBytes(Index));
    return _Unidirectional ? _Record[column].Text : _Result.Text(_Current, column);
}

QString OdbcQuery::FieldByName(const QString& Name) const
{
    return FieldText(FieldIndex(Name));
}

QByteArray OdbcQuery::FieldData(const QString& Name) const
{
    const int index = FieldIndex(Name);
    return _Columns[static_cast<size_t>(index)].Binary ? FieldBytes(index) : FieldText(index).toUtf8();
}

void OdbcQuery::SaveFieldToFile(const QString& Name, const QString& FileName) const
{
    const QByteArray bytes = FieldData(Name);

    // The file is replaced only once it has been written whole.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Не удалось записать файл \"") + QDir::toNativeSeparators(FileName)
                        + QStringLiteral("\": ") + file.errorString());
}

void OdbcQuery::Declare(const QString& Name, std::unique_ptr<FileParameter> File, const QVariant& Value)
{
    QString key = Name.toLower();
    if (key.startsWith(QLatin1Char(':')))
        key.remove(0, 1);
    _Parameters[key] = Parameter{std::move(File), Value};
}

void OdbcQuery::SetBinaryParameterFromFile(const QString& Name, const QString& FileName)
{
    if (_Core->Busy())
        throw BusyError();
    Declare(Name, std::make_unique<FileParameter>(FileName), {});
}

void OdbcQuery::SetParameter(const QString& Name, const QVariant& Value)
{
    if (_Core->Busy())
        throw BusyError();
    Declare(Name, nullptr, Value);
}

void OdbcQuery::ClearParameters()
{
    if (_Core->Busy())
        throw BusyError();
    _Parameters.clear();
}

qint64 OdbcQuery::ExecSQL()
{
    Close();
    _Core->Prepare();
    _RowsAffected = -1;
    std::vector<StatementParameter> values;
    const QString text = PreparedText(values);
    StmtHandle stmt = _Core->NewStatement(_Timeout);
    SetCancellable(stmt.Get());
    const auto forget = qScopeGuard([this] { SetCancellable(nullptr); });
    _RowsAffected = RunToEnd(stmt.Get(), text, values, _Core->Sink());
    return _RowsAffected;
}

void OdbcQuery::SetCancellable(SQLHSTMT Stmt) noexcept
{
    const std::lock_guard lock(_CancelLock);
    _Cancellable = Stmt;
}

void OdbcQuery::Cancel()
{
    // Under the lock the statement cannot be freed meanwhile.
    const std::lock_guard lock(_CancelLock);
    if (_Cancellable != nullptr)
        SQLCancel(_Cancellable);
}

void OdbcQuery::ExecSQLAsync()
{
    Close();
    _RowsAffected = -1;
    std::vector<StatementParameter> values;
    const QString text = PreparedText(values);
    _Core->StartAsync(this, _Timeout, [text, values](SQLHSTMT Stmt, const InfoSink& Sink) {
        return RunToEnd(Stmt, text, values, Sink);
    });
}

bool OdbcQuery::IsExecuting()
{
    qint64 rows = _RowsAffected;
    const bool running = _Core->PollAsync(this, &rows);
    _RowsAffected = rows;
    return running;
}

}  // namespace kestrum::odbc
