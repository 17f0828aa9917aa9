#include "OdbcStoredProc.h"

#include "DatabaseError.h"
#include "OdbcStatement.h"

namespace kestrum::odbc {

namespace {

constexpr SQLULEN OutputChars = 4000;

// The search-pattern escape of the driver, so that "_" in a name matches only itself.
QString PatternFor(SQLHDBC Dbc, const QString& Name)
{
    SQLWCHAR escape[8] = {};
    SQLSMALLINT length = 0;
    if (!Succeeded(SQLGetInfoW(Dbc, SQL_SEARCH_PATTERN_ESCAPE, escape, sizeof(escape), &length)) || length <= 0)
        return Name;
    const QString mark = FromWide(escape, length / static_cast<SQLSMALLINT>(sizeof(SQLWCHAR)));
    QString pattern;
    for (const QChar c : Name) {
        if (c == QLatin1Char('_') || c == QLatin1Char('%') || QString(c) == mark)
            pattern += mark;
        pattern += c;
    }
    return pattern;
}

QString WithoutGroup(const QString& Name)
{
    const qsizetype semicolon = Name.lastIndexOf(QLatin1Char(';'));
    return semicolon < 0 ? Name : Name.left(semicolon);
}

QString ValueText(const QVariant& Value)
{
    if (Value.typeId() == QMetaType::Bool)
        return Value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return Value.toString();
}

}  // namespace

QString CallName(const QString& ProcedureName)
{
    return ProcedureName.endsWith(QLatin1String(";1")) ? ProcedureName.chopped(2) : ProcedureName;
}

OdbcStoredProc::OdbcStoredProc(std::shared_ptr<ConnectionCore> Core)
    : _Core(std::move(Core))
    , _Timeout(_Core->CommandTimeout)
{
}

void OdbcStoredProc::SetProcedureName(const QString& Name)
{
    if (Name != _Name)
        _Params.clear();
    _Name = Name;
}

void OdbcStoredProc::RefreshParameters()
{
    _Core->Prepare();
    const InfoSink sink = _Core->Sink();
    StmtHandle stmt = _Core->NewStatement(_Timeout);
    const QString name = WithoutGroup(_Name);
    const QString pattern = PatternFor(_Core->Dbc(), name);
    try {
        Check(SQLProcedureColumnsW(stmt.Get(), nullptr, 0, nullptr, 0, WideArg(pattern), SQL_NTS, nullptr, 0),
              SQL_HANDLE_STMT, stmt.Get(), QStringLiteral("SQLProcedureColumns"), sink);
    } catch (const DatabaseError&) {
        DrainQuietly(stmt.Get(), sink);
        throw;
    }

    // PROCEDURE_SCHEM, PROCEDURE_NAME, COLUMN_NAME, COLUMN_TYPE, DATA_TYPE, COLUMN_SIZE, DECIMAL_DIGITS.
    const std::vector<Column> columns = DescribeColumns(stmt.Get());
    if (columns.size() < 10) {
        DrainQuietly(stmt.Get(), sink);
        throw DatabaseError(QStringLiteral("Драйвер не сообщил параметры процедуры \"") + _Name + QStringLiteral("\"."));
    }
    std::vector<Param> params;
    QString schema;
    bool found = false;
    Row row;
    FetchBuffer buffer;
    try {
        while (FetchRow(stmt.Get(), columns, row, buffer, sink)) {
            if (WithoutGroup(row[2].Text).compare(name, Qt::CaseInsensitive) != 0)
                continue;
            // The same name in two schemas: the first one is the procedure.
            if (!found) {
                schema = row[1].Text;
                found = true;
            } else if (row[1].Text != schema) {
                continue;
            }
            Param param;
            param.Name = row[3].Text;
            param.Kind = static_cast<SQLSMALLINT>(row[4].Text.toShort());
            param.DataType = static_cast<SQLSMALLINT>(row[5].Text.toShort());
            param.Size = static_cast<SQLULEN>(row[7].Text.toULongLong());
            param.Digits = static_cast<SQLSMALLINT>(row[9].Text.toShort());
            params.push_back(param);
        }
    } catch (...) {
        DrainQuietly(stmt.Get(), sink);
        throw;
    }
    DrainQuietly(stmt.Get(), sink);
    _Params = std::move(params);
}

QStringList OdbcStoredProc::ParameterNames() const
{
    QStringList names;
    for (const Param& param : _Params)
        names << param.Name;
    return names;
}

OdbcStoredProc::Param& OdbcStoredProc::Find(const QString& Name)
{
    return const_cast<Param&>(std::as_const(*this).Find(Name));
}

const OdbcStoredProc::Param& OdbcStoredProc::Find(const QString& Name) const
{
    for (const Param& param : _Params) {
        if (param.Name.compare(Name, Qt::CaseInsensitive) == 0)
            return param;
    }
    throw DatabaseError(QStringLiteral("Параметр \"") + Name + QStringLiteral("\" не найден."));
}

void OdbcStoredProc::SetParameter(const QString& Name, const QVariant& Value)
{
    Param& param = Find(Name);
    param.Value = Value;
    param.Set = true;
}

QVariant OdbcStoredProc::Parameter(const QString& Name) const
{
    return Find(Name).Value;
}

void OdbcStoredProc::ExecProc()
{
    _Core->Prepare();
    const InfoSink sink = _Core->Sink();
    StmtHandle stmt = _Core->NewStatement(_Timeout);

    Param* result = nullptr;
    std::vector<Param*> inputs;
    size_t passed = 0;  // parameters up to the last one set
    for (Param& param : _Params) {
        if (param.Kind == SQL_RETURN_VALUE) {
            result = &param;
            continue;
        }
        inputs.push_back(&param);
        if (param.Set || param.Kind == SQL_PARAM_OUTPUT || param.Kind == SQL_PARAM_INPUT_OUTPUT)
            passed = inputs.size();
    }
    inputs.resize(passed);

    QString call = QStringLiteral("{");
    if (result != nullptr)
        call += QStringLiteral("? = ");
    call += QStringLiteral("call ") + CallName(_Name);
    if (!inputs.empty()) {
        QStringList marks;
        for (size_t i = 0; i < inputs.size(); ++i)
            marks << QStringLiteral("?");
        call += QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    call += QLatin1Char('}');

    SQLUSMALLINT number = 0;
    SQLINTEGER returnValue = 0;
    SQLLEN returnIndicator = SQL_NULL_DATA;
    if (result != nullptr) {
        result->Value = QVariant();
        Check(SQLBindParameter(stmt.Get(), ++number, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &returnValue, 0,
                               &returnIndicator),
              SQL_HANDLE_STMT, stmt.Get(), QStringLiteral("SQLBindParameter"), sink);
    }
    std::vector<std::vector<char16_t>> buffers(inputs.size());
    std::vector<SQLLEN> indicators(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        Param& param = *inputs[i];
        const bool output = param.Kind == SQL_PARAM_OUTPUT || param.Kind == SQL_PARAM_INPUT_OUTPUT;
        const QString text = param.Set && !param.Value.isNull() ? ValueText(param.Value) : QString();
        std::vector<char16_t>& buffer = buffers[i];
        const size_t chars = static_cast<size_t>(text.size()) + 1;
        buffer.assign(output ? std::max<size_t>(chars, OutputChars + 1) : chars, u'\0');
        std::copy(text.utf16(), text.utf16() + text.size(), buffer.begin());
        if (!param.Set)
            indicators[i] = param.Kind == SQL_PARAM_OUTPUT ? SQL_NULL_DATA : SQL_DEFAULT_PARAM;
        else if (param.Value.isNull())
            indicators[i] = SQL_NULL_DATA;
        else
            indicators[i] = static_cast<SQLLEN>(text.size() * static_cast<qsizetype>(sizeof(char16_t)));
        const SQLSMALLINT direction = param.Kind == SQL_PARAM_OUTPUT       ? SQL_PARAM_OUTPUT
                                      : param.Kind == SQL_PARAM_INPUT_OUTPUT ? SQL_PARAM_INPUT_OUTPUT
                                                                             : SQL_PARAM_INPUT;
        const SQLULEN size = std::max<SQLULEN>({param.Size, static_cast<SQLULEN>(text.size()), 1});
        Check(SQLBindParameter(stmt.Get(), ++number, direction, SQL_C_WCHAR, param.DataType, size, param.Digits,
                               buffer.data(), static_cast<SQLLEN>(buffer.size() * sizeof(char16_t)), &indicators[i]),
              SQL_HANDLE_STMT, stmt.Get(), QStringLiteral("SQLBindParameter"), sink);
    }

    // Output values arrive once every result has been read.
    RunToEnd(stmt.Get(), call, {}, sink);

    if (result != nullptr && returnIndicator != SQL_NULL_DATA)
        result->Value = static_cast<int>(returnValue);
    for (size_t i = 0; i < inputs.size(); ++i) {
        Param& param = *inputs[i];
        if (param.Kind != SQL_PARAM_OUTPUT && param.Kind != SQL_PARAM_INPUT_OUTPUT)
            continue;
        if (indicators[i] == SQL_NULL_DATA) {
            param.Value = QVariant();
            continue;
        }
        const qsizetype room = static_cast<qsizetype>(buffers[i].size()) - 1;
        const qsizetype length = indicators[i] < 0 ? 0
                                                   : std::min<qsizetype>(indicators[i] / 2, room);
        param.Value = QString::fromUtf16(buffers[i].data(), length);
    }
    SQLFreeStmt(stmt.Get(), SQL_RESET_PARAMS);
}

}  // namespace kestrum::odbc
