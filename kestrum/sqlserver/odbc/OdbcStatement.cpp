#include "sqlserver/odbc/OdbcStatement.h"

#include "sqlserver/db/DatabaseError.h"
#include "utils/platform/ConfinedFiles.h"
#include "sqlserver/odbc/OdbcDiagnostics.h"

#include <QDir>

#include <algorithm>
#include <optional>

namespace kestrum::odbc {

namespace {

constexpr qint64 PieceSize = 64 * 1024;
// A driver that answers every SQLMoreResults with an error would otherwise keep the walk going.
constexpr int MaxErrorsInARow = 100;

// Unbinds the parameters when the execution ends, however it ends.
class ParameterBinding {
public:
    explicit ParameterBinding(SQLHSTMT Stmt) : _Stmt(Stmt) {}
    ~ParameterBinding() { SQLFreeStmt(_Stmt, SQL_RESET_PARAMS); }
    ParameterBinding(const ParameterBinding&) = delete;
    ParameterBinding& operator=(const ParameterBinding&) = delete;

private:
    SQLHSTMT _Stmt;
};

}  // namespace

FileParameter::FileParameter(const QString& FileName)
{
    // Never a link, and never a wait on a pipe put where a file was.
    const platform::OpenOutcome opened = platform::OpenRegularFile(_File, FileName);
    if (opened.Status == platform::OpenStatus::NotRegular)
        throw DatabaseError(QStringLiteral("Не удалось открыть файл \"") + QDir::toNativeSeparators(FileName)
                            + QStringLiteral("\": это не обычный файл"));
    if (opened.Status != platform::OpenStatus::Opened)
        throw DatabaseError(QStringLiteral("Не удалось открыть файл \"") + QDir::toNativeSeparators(FileName)
                            + QStringLiteral("\": ") + opened.Error);
}

void FileParameter::Send(SQLHSTMT Stmt, const InfoSink& Sink)
{
    std::vector<char> piece(static_cast<size_t>(PieceSize));
    if (!_File.seek(0))
        throw DatabaseError(QStringLiteral("Не удалось прочитать файл \"")
                            + QDir::toNativeSeparators(_File.fileName()) + QStringLiteral("\"."));
    qint64 sent = 0;
    for (;;) {
        const qint64 read = _File.read(piece.data(), PieceSize);
        if (read < 0)
            throw DatabaseError(QStringLiteral("Не удалось прочитать файл \"")
                                + QDir::toNativeSeparators(_File.fileName()) + QStringLiteral("\": ")
                                + _File.errorString());
        // An empty file still sends one empty piece.
        if (read == 0 && sent > 0)
            break;
        Check(SQLPutData(Stmt, piece.data(), static_cast<SQLLEN>(read)), SQL_HANDLE_STMT, Stmt,
              QStringLiteral("SQLPutData"), Sink);
        sent += read;
        if (read == 0)
            break;
    }
}

void SetQueryTimeout(SQLHSTMT Stmt, int Seconds)
{
    SQLSetStmtAttr(Stmt, SQL_ATTR_QUERY_TIMEOUT, IntegerAttr(static_cast<SQLULEN>(std::max(Seconds, 0))), 0);
}

namespace {

// A whole value's bytes as the driver reads them while the statement runs.
struct BoundValue {
    QByteArray Bytes;  // UTF-16 text or binary data
    SQLLEN Indicator = 0;
};

void BindValue(SQLHSTMT Stmt, SQLUSMALLINT Number, const QVariant& Value, BoundValue& Bound, const InfoSink& Sink)
{
    const bool binary = Value.typeId() == QMetaType::QByteArray;
    if (binary) {
        Bound.Bytes = Value.toByteArray();
    } else {
        const QString text = Value.toString();
        Bound.Bytes = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    Bound.Indicator = Value.isNull() ? SQL_NULL_DATA : static_cast<SQLLEN>(Bound.Bytes.size());
    // A column size of at least one: some drivers refuse a zero-length declaration.
    const auto units = static_cast<SQLULEN>(std::max<qsizetype>(binary ? Bound.Bytes.size() : Bound.Bytes.size() / 2, 1));
    const SQLSMALLINT sqlType = binary ? (units > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY)
                                       : (units > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR);
    Check(SQLBindParameter(Stmt, Number, SQL_PARAM_INPUT, binary ? SQL_C_BINARY : SQL_C_WCHAR, sqlType, units, 0,
                           Bound.Bytes.data(), static_cast<SQLLEN>(Bound.Bytes.size()), &Bound.Indicator),
          SQL_HANDLE_STMT, Stmt, QStringLiteral("SQLBindParameter"), Sink);
}

}  // namespace

SQLRETURN ExecuteDirect(SQLHSTMT Stmt, const QString& Sql, const std::vector<StatementParameter>& Parameters,
                        const InfoSink& Sink)
{
    // Bound only for the execution.
    std::optional<ParameterBinding> binding;
    if (!Parameters.empty())
        binding.emplace(Stmt);
    std::vector<SQLLEN> lengths(Parameters.size());
    std::vector<BoundValue> values(Parameters.size());
    for (size_t i = 0; i < Parameters.size(); ++i) {
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        FileParameter* file = Parameters[i].File;
        if (file == nullptr) {
            BindValue(Stmt, number, Parameters[i].Value, values[i], Sink);
            continue;
        }
        const SQLLEN size = static_cast<SQLLEN>(file->Size());
        lengths[i] = SQL_LEN_DATA_AT_EXEC(size);
        Check(SQLBindParameter(Stmt, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                               static_cast<SQLULEN>(std::max<SQLLEN>(size, 1)), 0, static_cast<SQLPOINTER>(file), 0,
                               &lengths[i]),
              SQL_HANDLE_STMT, Stmt, QStringLiteral("SQLBindParameter"), Sink);
    }

    SQLRETURN rc = SQLExecDirectW(Stmt, WideArg(Sql), SQL_NTS);
    while (rc == SQL_NEED_DATA) {
        SQLPOINTER token = nullptr;
        rc = SQLParamData(Stmt, &token);
        if (rc != SQL_NEED_DATA)
            break;
        try {
            static_cast<FileParameter*>(token)->Send(Stmt, Sink);
        } catch (...) {
            SQLCancel(Stmt);
            throw;
        }
    }
    return Check(rc, SQL_HANDLE_STMT, Stmt, QStringLiteral("SQLExecDirect"), Sink);
}

ResultWalk WalkResults(SQLHSTMT Stmt, bool StopAtRowSet, const InfoSink& Sink, const RowSetReader& OnRowSet)
{
    ResultWalk walk;
    std::optional<DatabaseError> firstError;
    bool haveResult = true;
    int errorsInARow = 0;
    for (;;) {
        if (haveResult) {
            SQLSMALLINT columns = 0;
            if (Succeeded(SQLNumResultCols(Stmt, &columns)) && columns > 0) {
                // After an error the rest is drained: the statement is not going to be read.
                if (StopAtRowSet && !firstError) {
                    walk.AtRowSet = true;
                    break;
                }
                if (OnRowSet) {
                    try {
                        OnRowSet(Stmt);
                    } catch (const DatabaseError& error) {
                        if (!firstError)
                            firstError.emplace(error);
                    }
                }
            } else {
                SQLLEN count = -1;
                if (Succeeded(SQLRowCount(Stmt, &count)) && count >= 0)
                    walk.RowsAffected = std::max<qint64>(walk.RowsAffected, 0) + count;
            }
        }
        const SQLRETURN rc = SQLMoreResults(Stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (Succeeded(rc)) {
            haveResult = true;
            errorsInARow = 0;
            if (rc == SQL_SUCCESS_WITH_INFO)
                PassInfo(SQL_HANDLE_STMT, Stmt, Sink);
            continue;
        }
        if (rc != SQL_ERROR) {
            if (!firstError)
                firstError.emplace(QStringLiteral("Ошибка ODBC: SQLMoreResults."));
            break;
        }
        haveResult = false;
        try {
            ThrowError(SQL_HANDLE_STMT, Stmt, QStringLiteral("Ошибка ODBC: SQLMoreResults."), Sink);
        } catch (const DatabaseError& error) {
            if (!firstError)
                firstError.emplace(error);
        }
        if (++errorsInARow >= MaxErrorsInARow)
            break;
    }
    if (firstError)
        throw *firstError;
    return walk;
}

qint64 RunToEnd(SQLHSTMT Stmt, const QString& Sql, const std::vector<StatementParameter>& Parameters,
                const InfoSink& Sink, const RowSetReader& OnRowSet)
{
    try {
        ExecuteDirect(Stmt, Sql, Parameters, Sink);
    } catch (const DatabaseError&) {
        // The statements of the batch after the failing one still run; let them end.
        DrainQuietly(Stmt, Sink);
        throw;
    }
    return WalkResults(Stmt, false, Sink, OnRowSet).RowsAffected;
}

void DrainQuietly(SQLHSTMT Stmt, const InfoSink& Sink) noexcept
{
    for (int errorsInARow = 0; errorsInARow < MaxErrorsInARow;) {
        const SQLRETURN rc = SQLMoreResults(Stmt);
        if (rc == SQL_NO_DATA || rc == SQL_INVALID_HANDLE)
            break;
        if (rc == SQL_SUCCESS_WITH_INFO) {
            try {
                PassInfo(SQL_HANDLE_STMT, Stmt, Sink);
            } catch (...) {
            }
        }
        errorsInARow = rc == SQL_ERROR ? errorsInARow + 1 : 0;
        if (rc != SQL_ERROR && !Succeeded(rc))
            break;
    }
    SQLFreeStmt(Stmt, SQL_CLOSE);
}

namespace {

// A text attribute of a result column; empty when the driver does not know it.
QString ColumnText(SQLHSTMT Stmt, SQLUSMALLINT Number, SQLUSMALLINT Attribute)
{
    SQLWCHAR text[256];
    SQLSMALLINT bytes = 0;
    if (!Succeeded(SQLColAttributeW(Stmt, Number, Attribute, text, sizeof text, &bytes, nullptr)))
        return {};
    const qsizetype units = std::clamp<qsizetype>(bytes / 2, 0, std::size(text) - 1);
    return FromWide(text, units);
}

}  // namespace

std::vector<Column> DescribeColumns(SQLHSTMT Stmt)
{
    SQLSMALLINT count = 0;
    Check(SQLNumResultCols(Stmt, &count), SQL_HANDLE_STMT, Stmt, QStringLiteral("SQLNumResultCols"));
    std::vector<Column> columns(static_cast<size_t>(count));
    std::vector<SQLWCHAR> name(256);
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        Check(SQLDescribeColW(Stmt, static_cast<SQLUSMALLINT>(i + 1), name.data(),
                              static_cast<SQLSMALLINT>(name.size()), &nameLength, &type, &size, &digits, &nullable),
              SQL_HANDLE_STMT, Stmt, QStringLiteral("SQLDescribeCol"));
        Column& column = columns[static_cast<size_t>(i)];
        column.Name = FromWide(name.data(), std::min<qsizetype>(nameLength, static_cast<qsizetype>(name.size()) - 1));
        column.Binary = type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        column.Source.Table = ColumnText(Stmt, number, SQL_DESC_BASE_TABLE_NAME);
        if (!column.Source.Table.isEmpty()) {
            column.Source.Catalog = ColumnText(Stmt, number, SQL_DESC_CATALOG_NAME);
            column.Source.Schema = ColumnText(Stmt, number, SQL_DESC_SCHEMA_NAME);
            column.Source.Column = ColumnText(Stmt, number, SQL_DESC_BASE_COLUMN_NAME);
        }
    }
    return columns;
}

namespace {

// The outcome of one SQLGetData call that delivered a piece of a value.
struct Piece {
    SQLRETURN Rc;
    SQLLEN Indicator;
};

// Reads the next piece of a column's value into Target; empty once the value has been read whole.
std::optional<Piece> GetPiece(SQLHSTMT Stmt, SQLUSMALLINT Number, SQLSMALLINT CType, void* Target, SQLLEN Bytes,
                              const InfoSink& Sink)
{
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(Stmt, Number, CType, Target, Bytes, &indicator);
    if (rc == SQL_NO_DATA)
        return std::nullopt;
    if (!Succeeded(rc))
        Check(rc, SQL_HANDLE_STMT, Stmt, QStringLiteral("SQLGetData"), Sink);
    return Piece{rc, indicator};
}

void ReadText(SQLHSTMT Stmt, SQLUSMALLINT Number, Field& Value, FetchBuffer& Buffer, const InfoSink& Sink)
{
    std::vector<char16_t>& buffer = Buffer.Text;
    qsizetype filled = 0;
    for (;;) {
        const std::optional<Piece> piece = GetPiece(Stmt, Number, SQL_C_WCHAR, buffer.data(),
                                                    static_cast<SQLLEN>(buffer.size() * sizeof(char16_t)), Sink);
        if (!piece)
            break;
        const auto [rc, indicator] = *piece;
        if (indicator == SQL_NULL_DATA) {
            Value.Null = true;
            Value.Text.clear();
            return;
        }
        const qsizetype room = static_cast<qsizetype>(buffer.size()) - 1;  // the driver ends each piece with a zero
        qsizetype length = 0;
        bool more = false;
        if (indicator == SQL_NO_TOTAL) {
            length = room;
            more = true;
        } else {
            length = static_cast<qsizetype>(indicator) / static_cast<qsizetype>(sizeof(char16_t));
            more = length > room;
            if (more)
                length = room;
        }
        if (rc == SQL_SUCCESS_WITH_INFO && !more)
            PassInfo(SQL_HANDLE_STMT, Stmt, Sink);
        Value.Text.resize(filled + length);
        std::copy_n(buffer.data(), length, reinterpret_cast<char16_t*>(Value.Text.data()) + filled);
        filled += length;
        if (!more)
            break;
        if (indicator != SQL_NO_TOTAL) {
            // The rest is known: read it in one piece.
            const qsizetype rest = static_cast<qsizetype>(indicator) / static_cast<qsizetype>(sizeof(char16_t)) - room;
            if (rest + 1 > static_cast<qsizetype>(buffer.size()))
                buffer.resize(static_cast<size_t>(rest + 1));
        }
    }
    Value.Null = false;
    Value.Text.resize(filled);
}

void ReadBytes(SQLHSTMT Stmt, SQLUSMALLINT Number, Field& Value, FetchBuffer& Buffer, const InfoSink& Sink)
{
    std::vector<char>& buffer = Buffer.Bytes;
    Value.Bytes.clear();
    for (;;) {
        const std::optional<Piece> piece =
            GetPiece(Stmt, Number, SQL_C_BINARY, buffer.data(), static_cast<SQLLEN>(buffer.size()), Sink);
        if (!piece)
            break;
        const auto [rc, indicator] = *piece;
        if (indicator == SQL_NULL_DATA) {
            Value.Null = true;
            return;
        }
        const qsizetype room = static_cast<qsizetype>(buffer.size());
        const bool more = indicator == SQL_NO_TOTAL || indicator > room;
        const qsizetype length = more ? room : static_cast<qsizetype>(indicator);
        if (rc == SQL_SUCCESS_WITH_INFO && !more)
            PassInfo(SQL_HANDLE_STMT, Stmt, Sink);
        if (Value.Bytes.isEmpty() && indicator != SQL_NO_TOTAL)
            Value.Bytes.reserve(static_cast<qsizetype>(indicator));
        Value.Bytes.append(buffer.data(), length);
        if (!more)
            break;
    }
    Value.Null = false;
}

}  // namespace

bool FetchRow(SQLHSTMT Stmt, const std::vector<Column>& Columns, Row& Values, FetchBuffer& Buffer,
              const InfoSink& Sink)
{
    const SQLRETURN rc = SQLFetch(Stmt);
    if (rc == SQL_NO_DATA)
        return false;
    Check(rc, SQL_HANDLE_STMT, Stmt, QStringLiteral("SQLFetch"), Sink);
    Values.resize(Columns.size());
    for (size_t i = 0; i < Columns.size(); ++i) {
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        if (Columns[i].Binary)
            ReadBytes(Stmt, number, Values[i], Buffer, Sink);
        else
            ReadText(Stmt, number, Values[i], Buffer, Sink);
    }
    return true;
}

bool DriverRereadsBoundColumns(SQLHDBC Dbc)
{
    SQLUINTEGER extensions = 0;
    if (!Succeeded(SQLGetInfoW(Dbc, SQL_GETDATA_EXTENSIONS, &extensions, sizeof(extensions), nullptr)))
        return false;
    constexpr SQLUINTEGER needed = SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND;
    return (extensions & needed) == needed;
}

namespace {

constexpr size_t TextSlot = 256;  // characters, the ending zero included
constexpr size_t ByteSlot = 512;

}  // namespace

RowReader::RowReader(SQLHSTMT Stmt, std::vector<Column> Columns, bool Bind)
    : _Stmt(Stmt)
    , _Columns(std::move(Columns))
    , _Bound(Bind)
{
    if (!_Bound)
        return;
    size_t texts = 0;
    size_t binaries = 0;
    for (const Column& column : _Columns)
        ++(column.Binary ? binaries : texts);
    _Text.resize(texts * TextSlot);
    _Bytes.resize(binaries * ByteSlot);
    _Indicators.resize(_Columns.size());
    size_t text = 0;
    size_t binary = 0;
    for (size_t i = 0; i < _Columns.size(); ++i) {
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        const SQLRETURN rc = _Columns[i].Binary
            ? SQLBindCol(_Stmt, number, SQL_C_BINARY, &_Bytes[binary++ * ByteSlot], ByteSlot, &_Indicators[i])
            : SQLBindCol(_Stmt, number, SQL_C_WCHAR, &_Text[text++ * TextSlot], TextSlot * sizeof(char16_t),
                         &_Indicators[i]);
        if (!Succeeded(rc)) {
            SQLFreeStmt(_Stmt, SQL_UNBIND);
            _Bound = false;
            return;
        }
    }
}

RowReader::~RowReader()
{
    if (_Bound)
        SQLFreeStmt(_Stmt, SQL_UNBIND);
}

bool RowReader::Fetch(Row& Values, const InfoSink& Sink)
{
    if (!_Bound)
        return FetchRow(_Stmt, _Columns, Values, _Buffer, Sink);

    const SQLRETURN rc = SQLFetch(_Stmt);
    if (rc == SQL_NO_DATA)
        return false;
    Check(rc, SQL_HANDLE_STMT, _Stmt, QStringLiteral("SQLFetch"));
    Values.resize(_Columns.size());
    bool reread = false;
    size_t text = 0;
    size_t binary = 0;
    for (size_t i = 0; i < _Columns.size(); ++i) {
        Field& value = Values[i];
        const SQLLEN indicator = _Indicators[i];
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        if (_Columns[i].Binary) {
            const char* slot = &_Bytes[binary++ * ByteSlot];
            if (indicator == SQL_NULL_DATA) {
                value.Null = true;
                value.Bytes.clear();
            } else if (indicator != SQL_NO_TOTAL && indicator <= static_cast<SQLLEN>(ByteSlot)) {
                value.Null = false;
                value.Bytes.resize(0);
                value.Bytes.append(slot, static_cast<qsizetype>(indicator));
            } else {
                reread = true;
                ReadBytes(_Stmt, number, value, _Buffer, Sink);
            }
        } else {
            const char16_t* slot = &_Text[text++ * TextSlot];
            const SQLLEN chars = indicator / static_cast<SQLLEN>(sizeof(char16_t));
            if (indicator == SQL_NULL_DATA) {
                value.Null = true;
                value.Text.clear();
            } else if (indicator != SQL_NO_TOTAL && chars < static_cast<SQLLEN>(TextSlot)) {
                value.Null = false;
                value.Text.resize(chars);
                std::copy_n(slot, chars, reinterpret_cast<char16_t*>(value.Text.data()));
            } else {
                reread = true;
                ReadText(_Stmt, number, value, _Buffer, Sink);
            }
        }
    }
    // A warning other than the truncation just dealt with.
    if (rc == SQL_SUCCESS_WITH_INFO && !reread)
        PassInfo(SQL_HANDLE_STMT, _Stmt, Sink);
    return true;
}

QString BinaryText(const QByteArray& Bytes)
{
    return QStringLiteral("0x") + QString::fromLatin1(Bytes.toHex().toUpper());
}

}  // namespace kestrum::odbc
