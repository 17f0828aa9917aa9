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

}  // namespace

void ReadCatalogue(ConnectionCore& Core, int TimeoutSeconds, const QString& Function,
                   const std::function<SQLRETURN(SQLHSTMT)>& Call, const std::function<void(const Row&)>& OnRow,
                   const QString& TooFewColumns)
{
    Core.Prepare();
    const InfoSink sink = Core.Sink();
    StmtHandle stmt = Core.NewStatement(TimeoutSeconds);
    try {
        Check(Call(stmt.Get()), SQL_HANDLE_STMT, stmt.Get(), Function, sink);
        SQLSMALLINT count = 0;
        if (Succeeded(SQLNumResultCols(stmt.Get(), &count)) && count > 0) {
            const std::vector<Column> columns = DescribeColumns(stmt.Get());
            if (columns.size() < 5)
                throw DatabaseError(TooFewColumns);
            Row row;
            FetchBuffer buffer;
            while (FetchRow(stmt.Get(), columns, row, buffer, sink))
                OnRow(row);
        }
    } catch (...) {
        DrainQuietly(stmt.Get(), sink);
        throw;
    }
    DrainQuietly(stmt.Get(), sink);
}

TableDescription DescribeTable(ConnectionCore& Core, const FieldSource& Table)
{
    TableDescription description;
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
            if (Values[2].Text == Table.Table)
                description.Columns << Values[3].Text;
        },
        columnsError);
    std::map<int, QString> key;
    ReadCatalogue(
        Core, Core.CommandTimeout, QStringLiteral("SQLPrimaryKeys"),
        [&](SQLHSTMT Stmt) {
            return SQLPrimaryKeysW(Stmt, PartArg(Table.Catalog), SQL_NTS, PartArg(Table.Schema), SQL_NTS,
                                   WideArg(Table.Table), SQL_NTS);
        },
        [&](const Row& Values) { key[Values[4].Text.toInt()] = Values[3].Text; },
        QStringLiteral("Ошибка ODBC: SQLPrimaryKeys."));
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
