// Reading the rows of a result: its columns, and each row value by value, piece by piece for long
// values. Running the statement and walking its results is OdbcStatement.cpp's.
#include "sqlserver/odbc/OdbcStatement.h"

#include "sqlserver/odbc/OdbcDiagnostics.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace kestrum::odbc {

namespace {

// A text attribute of a result column; empty when the driver does not know it.
QString ColumnText(SQLHSTMT Stmt, SQLUSMALLINT Number, SQLUSMALLINT Attribute)
{
    // SQLColAttributeW takes and reports lengths in bytes, unlike the character counts that
    // FromWide() is given below.
    SQLWCHAR text[256];
    SQLSMALLINT bytes = 0;
    if (!Succeeded(SQLColAttributeW(Stmt, Number, Attribute, text, sizeof text, &bytes, nullptr)))
        return {};
    // The driver reports the full length even when it had to cut the text. A reported 600 bytes
    // would be 300 units, of which only 255 and the ending zero fit, so the length is held to 255.
    const qsizetype units = std::clamp<qsizetype>(bytes / 2, 0, std::size(text) - 1);
    return FromWide(text, units);
}

}  // namespace

std::vector<Column> DescribeColumns(SQLHSTMT Stmt)
{
    SQLSMALLINT count = 0;
    Check(SQLNumResultCols(Stmt, &count), SQL_HANDLE_STMT, Stmt, QStringLiteral("SQLNumResultCols"));
    // A statement without a result set has a count of 0 and gives an empty list.
    std::vector<Column> columns(static_cast<size_t>(count));
    std::vector<SQLWCHAR> name(256);
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        // ODBC numbers columns from 1, and this call takes the buffer size in characters, not
        // bytes. The name length it returns may exceed the buffer, so it is limited before use.
        Check(SQLDescribeColW(Stmt, static_cast<SQLUSMALLINT>(i + 1), name.data(),
                              static_cast<SQLSMALLINT>(name.size()), &nameLength, &type, &size, &digits, &nullable),
              SQL_HANDLE_STMT, Stmt, QStringLiteral("SQLDescribeCol"));
        Column& column = columns[static_cast<size_t>(i)];
        column.Name = FromWide(name.data(), std::min<qsizetype>(nameLength, static_cast<qsizetype>(name.size()) - 1));
        // Only these three types are read as raw bytes. Numbers, dates and the rest are requested
        // as wide text, and the driver converts them.
        column.Binary = type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        column.Source.Table = ColumnText(Stmt, number, SQL_DESC_BASE_TABLE_NAME);
        // A computed column has no base table to report; its other source names are then not asked
        // for and stay empty.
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

// Collects a value piece by piece. The buffer is shared by the values read after this one and only
// grows; it must have room for at least one character besides the ending zero, or no progress is
// made.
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
        // The driver cannot say how much is left, so the piece counts as full and the loop goes on
        // until a call gives a known length or no data.
        if (indicator == SQL_NO_TOTAL) {
            length = room;
            more = true;
        } else {
            // The indicator is what remained before this call, in bytes. With a buffer of 256
            // characters and a value of 1000, it is 2000: 255 characters are taken, the rest is
            // 745, the buffer grows to 746, and the second call reports 1490 bytes, which fit and
            // end the loop.
            length = static_cast<qsizetype>(indicator) / static_cast<qsizetype>(sizeof(char16_t));
            more = length > room;
            if (more)
                length = room;
        }
        // On a piece that was cut the information is the truncation itself, which the next read
        // resolves; only a warning on the last piece goes to the sink.
        if (rc == SQL_SUCCESS_WITH_INFO && !more)
            PassInfo(SQL_HANDLE_STMT, Stmt, Sink);
        // The text left from the previous row is not cleared first: copying starts at 0 and the
        // resize cuts or extends it.
        Value.Text.resize(filled + length);
        std::copy_n(buffer.data(), length, reinterpret_cast<char16_t*>(Value.Text.data()) + filled);
        filled += length;
        if (!more)
            break;
        if (indicator != SQL_NO_TOTAL) {
            // The rest is known: read it in one piece.
            const qsizetype rest = static_cast<qsizetype>(indicator) / static_cast<qsizetype>(sizeof(char16_t)) - room;
            // One more than the rest, for the zero the driver adds.
            if (rest + 1 > static_cast<qsizetype>(buffer.size()))
                buffer.resize(static_cast<size_t>(rest + 1));
        }
    }
    Value.Null = false;
    // Matters when the loop ended before a piece was copied: filled is 0 and the old text must go.
    Value.Text.resize(filled);
}

// Works as ReadText() does, but binary data has no ending zero, so the whole buffer is payload and
// a value that fills it exactly is complete.
void ReadBytes(SQLHSTMT Stmt, SQLUSMALLINT Number, Field& Value, FetchBuffer& Buffer, const InfoSink& Sink)
{
    std::vector<char>& buffer = Buffer.Bytes;
    Value.Bytes.clear();
    for (;;) {
        const std::optional<Piece> piece = GetPiece(Stmt, Number, SQL_C_BINARY, buffer.data(), static_cast<SQLLEN>(buffer.size()), Sink);
        if (!piece)
            break;
        const auto [rc, indicator] = *piece;
        if (indicator == SQL_NULL_DATA) {
            Value.Null = true;
            return;
        }
        const qsizetype room = static_cast<qsizetype>(buffer.size());
        // With a buffer of 512 bytes and a value of 600, the first call reports 600 and 512 are
        // appended; the second reports the remaining 88 and ends the loop.
        const bool more = indicator == SQL_NO_TOTAL || indicator > room;
        const qsizetype length = more ? room : static_cast<qsizetype>(indicator);
        if (rc == SQL_SUCCESS_WITH_INFO && !more)
            PassInfo(SQL_HANDLE_STMT, Stmt, Sink);
        // On the first piece the indicator is the size of the whole value, so one allocation
        // serves all the appends.
        if (Value.Bytes.isEmpty() && indicator != SQL_NO_TOTAL)
            Value.Bytes.reserve(static_cast<qsizetype>(indicator));
        Value.Bytes.append(buffer.data(), length);
        if (!more)
            break;
    }
    Value.Null = false;
}

}  // namespace

// Reads each column once and in ascending order, which is what drivers without the SQLGetData
// extensions require.
bool FetchRow(SQLHSTMT Stmt, const std::vector<Column>& Columns, Row& Values, FetchBuffer& Buffer,
              const InfoSink& Sink)
{
    const SQLRETURN rc = SQLFetch(Stmt);
    // Returns before touching Values, so the caller still has the last record after the end was
    // met.
    if (rc == SQL_NO_DATA)
        return false;
    Check(rc, SQL_HANDLE_STMT, Stmt, QStringLiteral("SQLFetch"), Sink);
    // The row is reused from call to call, so each field must have its null flag and contents set
    // again below.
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

// RowReader binds the columns and calls SQLGetData again for a value too long for its slot. Such a
// column is itself bound and may have bound columns after it, so all three extensions are needed.
// If the driver cannot be asked, the answer is no and values are read unbound.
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

// With binding, one SQLFetch fills the slots of all columns, and SQLGetData is left for long
// values. Without it, Fetch() hands over to FetchRow().
RowReader::RowReader(SQLHSTMT Stmt, std::vector<Column> Columns, bool Bind)
    : Stmt_(Stmt)
    , Columns_(std::move(Columns))
    , Bound_(Bind)
{
    if (!Bound_)
        return;
    size_t texts = 0;
    size_t binaries = 0;
    for (const Column& column : Columns_)
        ++(column.Binary ? binaries : texts);
    // Sized before the first bind and not resized afterwards, because the driver keeps the
    // addresses of the slots and indicators.
    Text_.resize(texts * TextSlot);
    Bytes_.resize(binaries * ByteSlot);
    Indicators_.resize(Columns_.size());
    size_t text = 0;
    size_t binary = 0;
    for (size_t i = 0; i < Columns_.size(); ++i) {
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        // Slots are counted separately per kind: columns of text, binary, text get text slot 0,
        // binary slot 0 and text slot 1. Fetch() must count in the same way to find them.
        const SQLRETURN rc = Columns_[i].Binary
                                 ? SQLBindCol(Stmt_, number, SQL_C_BINARY, &Bytes_[binary++ * ByteSlot], ByteSlot, &Indicators_[i])
                                 : SQLBindCol(Stmt_, number, SQL_C_WCHAR, &Text_[text++ * TextSlot], TextSlot * sizeof(char16_t),
                                              &Indicators_[i]);
        if (!Succeeded(rc)) {
            // One refused column undoes the bindings already made, so that a reader is either
            // wholly bound or not at all.
            SQLFreeStmt(Stmt_, SQL_UNBIND);
            Bound_ = false;
            return;
        }
    }
}

// The slots go away with this object, so the driver must forget their addresses first; the
// statement therefore has to be alive here.
RowReader::~RowReader()
{
    if (Bound_)
        SQLFreeStmt(Stmt_, SQL_UNBIND);
}

bool RowReader::Fetch(Row& Values, const InfoSink& Sink)
{
    if (!Bound_)
        return FetchRow(Stmt_, Columns_, Values, Buffer_, Sink);

    const SQLRETURN rc = SQLFetch(Stmt_);
    if (rc == SQL_NO_DATA)
        return false;
    // Called without the sink, since only the loop below shows whether a warning was just about a
    // cut value.
    Check(rc, SQL_HANDLE_STMT, Stmt_, QStringLiteral("SQLFetch"));
    Values.resize(Columns_.size());
    bool reread = false;
    size_t text = 0;
    size_t binary = 0;
    for (size_t i = 0; i < Columns_.size(); ++i) {
        Field& value = Values[i];
        const SQLLEN indicator = Indicators_[i];
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        if (Columns_[i].Binary) {
            const char* slot = &Bytes_[binary++ * ByteSlot];
            if (indicator == SQL_NULL_DATA) {
                value.Null = true;
                value.Bytes.clear();
            } else if (indicator != SQL_NO_TOTAL && indicator <= static_cast<SQLLEN>(ByteSlot)) {
                value.Null = false;
                // Can keep the allocated storage for the next row, where clear() would drop it.
                value.Bytes.resize(0);
                value.Bytes.append(slot, static_cast<qsizetype>(indicator));
            } else {
                // The value did not fit or its length is unknown. SQLGetData on a bound column
                // starts from the beginning of the value, so what the slot holds is ignored.
                reread = true;
                ReadBytes(Stmt_, number, value, Buffer_, Sink);
            }
        } else {
            const char16_t* slot = &Text_[text++ * TextSlot];
            // The comparison below is strict because of the ending zero: 255 characters fit a
            // slot, 256 do not. A binary slot can be filled completely.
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
                ReadText(Stmt_, number, value, Buffer_, Sink);
            }
        }
    }
    // A warning other than the truncation just dealt with.
    if (rc == SQL_SUCCESS_WITH_INFO && !reread)
        PassInfo(SQL_HANDLE_STMT, Stmt_, Sink);
    return true;
}

QString BinaryText(const QByteArray& Bytes)
{
    // The bytes 0A FF become "0x0AFF".
    return QStringLiteral("0x") + QString::fromLatin1(Bytes.toHex().toUpper());
}

}  // namespace kestrum::odbc
