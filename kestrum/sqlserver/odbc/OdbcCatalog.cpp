/*
 * Answers two questions about the connected server: what a table looks like and how a name is
 * quoted. DescribeTable learns the server's kind from DbmsName, then reads the columns and the
 * primary key through ReadCatalogue, which owns the statement and hands each row to a lambda;
 * TraitsOf turns a column row into flags. Values are picked by their fixed, zero-based positions
 * in the result sets that ODBC defines for these functions. QuoteName and DbmsName ask the
 * connection handle itself, and Core.Prepare() runs before the handle is used on either path.
 */
#include "sqlserver/odbc/OdbcCatalog.h"

#include "sqlserver/db/DatabaseError.h"
#include "sqlserver/odbc/OdbcStatement.h"
#include "sqlserver/db/SqlText.h"

#include <map>

namespace kestrum::odbc {

namespace {

// A catalogue function's argument: a null pointer ("any") for an empty part.
SQLWCHAR* PartArg(const QString& Part)
{
    return Part.isEmpty() ? nullptr : WideArg(Part);
}

// Takes the DATA_TYPE code of a column; nvarchar, for example, arrives as SQL_WVARCHAR.
bool IsTextType(int DataType)
{
    switch (DataType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case -152:  // SQL Server's xml
        return true;
    default:
        return false;
    }
}

// SQL Server compares none of these with "=" (SQLite's "text" is an ordinary one).
bool IsComparableType(const QString& TypeName)
{
    static const QStringList incomparable = {QStringLiteral("text"), QStringLiteral("ntext"), QStringLiteral("image"),
                                             QStringLiteral("xml"), QStringLiteral("geography"),
                                             QStringLiteral("geometry"), QStringLiteral("sql_variant")};
    // The whole name is compared, so "NTEXT" is found whatever its case, while "varchar" or "text
    // identity" would not match "text".
    return !incomparable.contains(TypeName.trimmed(), Qt::CaseInsensitive);
}

// A binary floating-point column: its text (15 significant digits as drivers print it) is not
// always the value stored, so "=" with that text can miss the very record it was read from.
bool IsFloatType(int DataType, const QString& TypeName)
{
    static const QStringList floats = {QStringLiteral("float"), QStringLiteral("real"), QStringLiteral("double"),
                                       QStringLiteral("double precision")};
    // Either the code or the name is enough: when the code could not be read the caller passes 0,
    // and the name alone decides.
    return DataType == SQL_FLOAT || DataType == SQL_REAL || DataType == SQL_DOUBLE
           || floats.contains(TypeName.trimmed(), Qt::CaseInsensitive);
}

// A column's traits from its SQLColumns row; what the driver leaves out keeps the default.
ColumnTraits TraitsOf(const Row& Values, bool SqlServer)
{
    ColumnTraits traits;
    bool known = false;
    // Position 4 is DATA_TYPE, 5 is TYPE_NAME and 10 is NULLABLE. ReadCatalogue guarantees five
    // columns only, hence the size checks. A text that is not a number leaves known false, so the
    // default of traits.Text stays.
    const int dataType = Values.size() > 4 ? Values[4].Text.toInt(&known) : 0;
    if (known)
        traits.Text = IsTextType(dataType);
    const QString typeName = Values.size() > 5 ? Values[5].Text : QString();
    if (SqlServer && Values.size() > 5) {
        traits.Comparable = IsComparableType(typeName);
        // SQL Server reports an identity column in the type name itself: "int identity" sets
        // Identity, plain "int" does not.
        traits.Identity = typeName.trimmed().endsWith(QLatin1String(" identity"), Qt::CaseInsensitive);
    }
    // Comes after the SQL Server test and can only turn Comparable off, for a float column of any
    // server.
    if (IsFloatType(dataType, typeName))
        traits.Comparable = false;
    bool nullableKnown = false;
    const int nullable = Values.size() > 10 ? Values[10].Text.toInt(&nullableKnown) : 0;
    // SQL_NULLABLE_UNKNOWN counts as nullable here, since it differs from SQL_NO_NULLS.
    if (nullableKnown)
        traits.Nullable = nullable != SQL_NO_NULLS;
    return traits;
}

}  // namespace

void ReadCatalogue(ConnectionCore& Core, int TimeoutSeconds, const QString& Function,
                   const std::function<SQLRETURN(SQLHSTMT)>& Call, const std::function<void(const Row&)>& OnRow,
                   const QString& TooFewColumns)
{
    // Prepare comes before NewStatement, the same order as in OdbcConnection::Execute.
    Core.Prepare();
    const InfoSink sink = Core.Sink();
    StmtHandle stmt = Core.NewStatement(TimeoutSeconds);
    try {
        Check(Call(stmt.Get()), SQL_HANDLE_STMT, stmt.Get(), Function, sink);
        SQLSMALLINT count = 0;
        if (Succeeded(SQLNumResultCols(stmt.Get(), &count)) && count > 0) {
            const std::vector<Column> columns = DescribeColumns(stmt.Get());
            // The callbacks of DescribeTable index up to Values[4] without checking, so a narrower
            // result is refused before the first row is read.
            if (columns.size() < 5)
                throw DatabaseError(TooFewColumns);
            // One Row and one buffer serve the whole loop. OnRow gets a reference to that Row, so
            // it must copy what it wants to keep.
            Row row;
            FetchBuffer buffer;
            while (FetchRow(stmt.Get(), columns, row, buffer, sink))
                OnRow(row);
        }
    } catch (...) {
        // A failed call, a narrow result and an exception from OnRow all come through here: the
        // statement is drained while its handle still exists, then the original error goes on.
        DrainQuietly(stmt.Get(), sink);
        throw;
    }
    DrainQuietly(stmt.Get(), sink);
}

// Columns and Traits grow together, so one index means the same column in both. A table for which
// the driver lists no rows gives empty lists, not an error.
TableDescription DescribeTable(ConnectionCore& Core, const FieldSource& Table)
{
    TableDescription description;
    const bool sqlServer = DbmsName(Core).contains(QLatin1String("SQL Server"));
    // The table name is a search pattern for SQLColumns ("_" matches any character): rows of other
    // tables are skipped.
    const QString columnsError = QStringLiteral("Ошибка ODBC: SQLColumns.");
    ReadCatalogue(
        Core, Core.CommandTimeout, QStringLiteral("SQLColumns"),
        [&](SQLHSTMT Stmt) {
            return SQLColumnsW(Stmt, PartArg(Table.Catalog), SQL_NTS, PartArg(Table.Schema), SQL_NTS,
                               WideArg(Table.Table), SQL_NTS, nullptr, 0);
        },
        [&](const Row& Values) {
            // The comparison is case-sensitive: asked for "a_b", the driver may also list "axb",
            // and those rows are dropped here.
            if (Values[2].Text != Table.Table)
                return;
            description.Columns << Values[3].Text;
            description.Traits.push_back(TraitsOf(Values, sqlServer));
        },
        columnsError);
    // Keyed by KEY_SEQ, so the columns of a compound key come out in key order whatever order the
    // rows arrive in.
    std::map<int, QString> key;
    ReadCatalogue(
        Core, Core.CommandTimeout, QStringLiteral("SQLPrimaryKeys"),
        [&](SQLHSTMT Stmt) {
            // SQLPrimaryKeys takes the table name literally, not as a pattern, so its rows need no
            // filter.
            return SQLPrimaryKeysW(Stmt, PartArg(Table.Catalog), SQL_NTS, PartArg(Table.Schema), SQL_NTS,
                                   WideArg(Table.Table), SQL_NTS);
        },
        [&](const Row& Values) { key[Values[4].Text.toInt()] = Values[3].Text; },
        QStringLiteral("Ошибка ODBC: SQLPrimaryKeys."));
    for (const auto& [sequence, column] : key)
        description.PrimaryKey << column;
    return description;
}

QString DbmsName(ConnectionCore& Core)
{
    Core.Prepare();
    SQLWCHAR dbms[64] = {};
    SQLSMALLINT dbmsBytes = 0;
    if (!Succeeded(SQLGetInfoW(Core.Dbc(), SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsBytes)))
        return {};
    // The length comes back in bytes and is that of the full name even when the buffer cut it: 40
    // bytes make 20 characters, and the clamp to 63 keeps the read inside the buffer, short of its
    // terminator.
    return FromWide(dbms, std::clamp<qsizetype>(dbmsBytes / 2, 0, 63));
}

QString QuoteName(ConnectionCore& Core, const QString& Name)
{
    // SQL Server's brackets hold whatever its session's QUOTED_IDENTIFIER setting.
    if (DbmsName(Core).contains(QLatin1String("SQL Server")))
        return QuoteSqlIdentifier(Name);
    SQLWCHAR quote[8] = {};
    SQLSMALLINT bytes = 0;
    if (!Succeeded(SQLGetInfoW(Core.Dbc(), SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &bytes)))
        return Name;
    // A driver without identifier quotes reports a blank, which trimming turns into the empty mark
    // tested next.
    const QString mark = FromWide(quote, std::clamp<qsizetype>(bytes / 2, 0, 7)).trimmed();
    if (mark.isEmpty())
        return Name;
    QString quoted = Name;
    // A mark inside the name is doubled so that it cannot end the quoted name early: with the mark
    // ", the name a"b becomes "a""b".
    quoted.replace(mark, mark + mark);
    return mark + quoted + mark;
}

}  // namespace kestrum::odbc
