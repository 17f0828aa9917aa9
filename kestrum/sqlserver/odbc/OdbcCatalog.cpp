#include "OdbcCatalog.h"

#include "DatabaseError.h"
#include "OdbcStatement.h"
#include "SqlText.h"

#include <map>

namespace kestrum::odbc {

namespace {

// A catalogue function's argument: a null pointer ("any") for an empty part.
SQLWCHAR* PartArg(const QString& Part)
{
    return Part.isEmpty() ? nullptr : WideArg(Part);
}

// Runs a catalogue function and passes each row of its result, whose fourth column is a column name
// (TABLE_CAT, TABLE_SCHEM, TABLE_NAME, COLUMN_NAME come first in both), to OnRow.
template <typename Call, typename OnRow>
void ReadCatalogue(ConnectionCore& Core, const QString& Function, Call&& CallFunction, OnRow&& OnEachRow)
{
    Core.Prepare();
    const InfoSink sink = Core.Sink();
    StmtHandle stmt = Core.NewStatement(Core.CommandTimeout);
    try {
        Check(CallFunction(stmt.Get()), SQL_HANDLE_STMT, stmt.Get(), Function, sink);
        SQLSMALLINT count = 0;
        if (!Succeeded(SQLNumResultCols(stmt.Get(), &count)) || count == 0) {
            // A server that lists nothing.
            DrainQuietly(stmt.Get(), sink);
            return;
        }
        const std::vector<Column> columns = DescribeColumns(stmt.Get());
        if (columns.size() < 5)
            throw DatabaseError(QStringLiteral("Ошибка ODBC: ") + Function + QStringLiteral("."));
        Row row;
        FetchBuffer buffer;
        while (FetchRow(stmt.Get(), columns, row, buffer, sink))
            OnEachRow(row);
    } catch (...) {
        DrainQuietly(stmt.Get(), sink);
        throw;
    }
    DrainQuietly(stmt.Get(), sink);
}

}  // namespace

TableDescription DescribeTable(ConnectionCore& Core, const FieldSource& Table)
{
    TableDescription description;
    // The table name is a search pattern for SQLColumns ("_" matches any character): rows of other
    // tables are skipped.
    ReadCatalogue(
        Core, QStringLiteral("SQLColumns"),
        [&](SQLHSTMT Stmt) {
            return SQLColumnsW(Stmt, PartArg(Table.Catalog), SQL_NTS, PartArg(Table.Schema), SQL_NTS,
                               WideArg(Table.Table), SQL_NTS, nullptr, 0);
        },
        [&](const Row& Values) {
            if (Values[2].Text == Table.Table)
                description.Columns << Values[3].Text;
        });
    std::map<int, QString> key;
    ReadCatalogue(
        Core, QStringLiteral("SQLPrimaryKeys"),
        [&](SQLHSTMT Stmt) {
            return SQLPrimaryKeysW(Stmt, PartArg(Table.Catalog), SQL_NTS, PartArg(Table.Schema), SQL_NTS,
                                   WideArg(Table.Table), SQL_NTS);
        },
        [&](const Row& Values) { key[Values[4].Text.toInt()] = Values[3].Text; });
    for (const auto& [sequence, column] : key)
        description.PrimaryKey << column;
    return description;
}

QString QuoteName(ConnectionCore& Core, const QString& Name)
{
    Core.Prepare();
    // SQL Server's brackets hold whatever its session's QUOTED_IDENTIFIER setting.
    SQLWCHAR dbms[64] = {};
    SQLSMALLINT dbmsBytes = 0;
    if (Succeeded(SQLGetInfoW(Core.Dbc(), SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsBytes))
        && FromWide(dbms, std::clamp<qsizetype>(dbmsBytes / 2, 0, 63)).contains(QLatin1String("SQL Server")))
        return QuoteSqlIdentifier(Name);
    SQLWCHAR quote[8] = {};
    SQLSMALLINT bytes = 0;
    if (!Succeeded(SQLGetInfoW(Core.Dbc(), SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &bytes)))
        return Name;
    const QString mark = FromWide(quote, std::clamp<qsizetype>(bytes / 2, 0, 7)).trimmed();
    if (mark.isEmpty())
        return Name;
    QString quoted = Name;
    quoted.replace(mark, mark + mark);
    return mark + quoted + mark;
}

}  // namespace kestrum::odbc
