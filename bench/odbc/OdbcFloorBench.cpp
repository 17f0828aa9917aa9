// The floor of the ODBC benchmark: the same query through the same driver without the connection
// layer, read the fastest way ODBC allows for Unicode text (every column bound as wide characters,
// blocks of 256 rows), written as the same tab-separated UTF-8 lines.
//
//   odbc_floor_bench <ODBC connection string> <query> <output file>

#include <QFile>
#include <QString>

#include <sql.h>
#include <sqlext.h>

#include <clocale>
#include <cstdio>
#include <vector>

namespace {

constexpr SQLULEN BlockRows = 256;
// A slot holds 256 UTF-16 units including the terminating zero, so at most 255 characters of a
// value reach the output.
constexpr SQLLEN SlotChars = 256;

// Success with info must count as success: the driver returns it when a value was cut to its slot,
// and the fetch loop has to go on. SQL_NO_DATA is neither, which ends the loop.
bool Ok(SQLRETURN Rc)
{
    return Rc == SQL_SUCCESS || Rc == SQL_SUCCESS_WITH_INFO;
}

std::vector<SQLWCHAR> Wide(const QString& Text)
{
    // The extra element stays zero and terminates the text, as SQL_NTS requires.
    std::vector<SQLWCHAR> wide(static_cast<size_t>(Text.size()) + 1);
    for (qsizetype i = 0; i < Text.size(); ++i)
        wide[static_cast<size_t>(i)] = Text[i].unicode();
    return wide;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <connection string> <query> <output file>\n", argv[0]);
        return 2;
    }
    std::setlocale(LC_ALL, "");
    QFile output(QString::fromLocal8Bit(argv[3]));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The ODBC version has to be set before a connection handle is allocated from the environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::vector<SQLWCHAR> connection = Wide(QString::fromLocal8Bit(argv[1]));
    if (!Ok(SQLDriverConnectW(dbc, nullptr, connection.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    // The attribute takes the number itself in the pointer argument, not an address.
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(BlockRows), 0);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    std::vector<SQLWCHAR> sql = Wide(QString::fromLocal8Bit(argv[2]));
    if (!Ok(SQLExecDirectW(stmt, sql.data(), SQL_NTS))) {
        std::fprintf(stderr, "cannot run the query\n");
        return 1;
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    const auto count = static_cast<size_t>(columns);
    // Values lie column by column, then row by row: column 1, row 2 starts at (1 * 256 + 2) * 256
    // = 66048. Neither vector may be resized after binding, because the driver keeps their
    // addresses.
    std::vector<char16_t> text(count * BlockRows * SlotChars);
    std::vector<SQLLEN> lengths(count * BlockRows);
    // ODBC counts columns from 1 and takes the slot size in bytes, here 512, which is also its
    // step from one row to the next.
    for (size_t c = 0; c < count; ++c)
        SQLBindCol(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_WCHAR, &text[c * BlockRows * SlotChars],
                   SlotChars * static_cast<SQLLEN>(sizeof(char16_t)), &lengths[c * BlockRows]);

    qint64 rows = 0;
    QString lines;
    lines.reserve(36 * 1024);
    while (Ok(SQLFetch(stmt))) {
        // The last block may be short, so the driver's count is the limit, not BlockRows.
        for (SQLULEN r = 0; r < fetched; ++r) {
            for (size_t c = 0; c < count; ++c) {
                if (c > 0)
                    lines += QLatin1Char('\t');
                // The length is in bytes: 20 means 10 characters. NULL arrives as a negative
                // length and, like an empty text, adds nothing between the tabs.
                const SQLLEN length = lengths[c * BlockRows + r];
                if (length > 0)
                    lines += QStringView(&text[(c * BlockRows + r) * SlotChars],
                                         std::min<SQLLEN>(length / 2, SlotChars - 1));
            }
            lines += QLatin1Char('\n');
            ++rows;
        }
        // Checked once a block, so the text may pass 32 K characters before it is written.
        if (lines.size() >= 32 * 1024) {
            output.write(lines.toUtf8());
            lines.resize(0);
        }
    }
    // Writes the rows left since the last full piece.
    output.write(lines.toUtf8());
    // Handles go in reverse order of creation, and the connection must be closed before its handle
    // is freed.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    std::printf("%lld rows\n", static_cast<long long>(rows));
    return 0;
}
