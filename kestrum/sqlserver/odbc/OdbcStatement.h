#pragma once

// Running a statement to its end and reading its rows: the steps that a query, a stored procedure
// and the connection share. Every result of a statement is drained before the statement is let go,
// so that a batch (a BACKUP with its progress messages) runs to its end on the server.

#include "sqlserver/db/DbConnection.h"
#include "sqlserver/odbc/OdbcApi.h"

#include <QByteArray>
#include <QFile>
#include <QVariant>

#include <vector>

namespace kestrum::odbc {

struct Column {
    QString Name;
    bool Binary = false;
    FieldSource Source;
};

struct Field {
    QString Text;      // character data
    QByteArray Bytes;  // binary data
    bool Null = true;
};

using Row = std::vector<Field>;

// A binary input parameter whose value is the content of a file, sent in pieces while the
// statement runs. The file stays open (others may read and write it) as long as the object lives.
class FileParameter {
public:
    explicit FileParameter(const QString& FileName);

    qint64 Size() const { return File_.size(); }
    // Sends the whole file as the value the driver asks for (SQLPutData).
    void Send(SQLHSTMT Stmt, const InfoSink& Sink);

private:
    QFile File_;
};

// The value of one "?" of a statement: a file's content sent in pieces while the statement runs, or
// a value bound whole (a QByteArray as binary data, anything else as its text; a null QVariant is
// NULL, binary when its type is QByteArray).
struct StatementParameter {
    FileParameter* File = nullptr;
    QVariant Value;
};

// The driver may not know a time-out; that is no reason to refuse the statement.
void SetQueryTimeout(SQLHSTMT Stmt, int Seconds);

// Runs Sql; Parameters are the values of its "?" markers, in order, bound for the execution only.
// Returns SQL_SUCCESS, SQL_SUCCESS_WITH_INFO or SQL_NO_DATA; raises on failure.
SQLRETURN ExecuteDirect(SQLHSTMT Stmt, const QString& Sql, const std::vector<StatementParameter>& Parameters,
                        const InfoSink& Sink);

struct ResultWalk {
    qint64 RowsAffected = -1;  // sum of the counts the server reported, -1 when it reported none
    bool AtRowSet = false;     // stopped on a result with columns
};

// Walks the results from the current one on, adding up the row counts of those without columns.
// With StopAtRowSet it stops on the first result that has columns; otherwise it drains them all.
// An error of a later result is raised once every result has been drained.
// OnRowSet, when given, is called on every result with columns that the walk passes.
using RowSetReader = std::function<void(SQLHSTMT)>;
ResultWalk WalkResults(SQLHSTMT Stmt, bool StopAtRowSet, const InfoSink& Sink, const RowSetReader& OnRowSet = {});

// ExecuteDirect and WalkResults to the end; a failed execution still drains what follows it.
qint64 RunToEnd(SQLHSTMT Stmt, const QString& Sql, const std::vector<StatementParameter>& Parameters,
                const InfoSink& Sink,
                const RowSetReader& OnRowSet = {});

// Drains every remaining result, passing messages on and ignoring errors.
void DrainQuietly(SQLHSTMT Stmt, const InfoSink& Sink) noexcept;

// --- Reading rows (OdbcRowReading.cpp); everything above is OdbcStatement.cpp's ---------------------

std::vector<Column> DescribeColumns(SQLHSTMT Stmt);

// Reusable space for reading long values.
struct FetchBuffer {
    std::vector<char16_t> Text = std::vector<char16_t>(4096);
    std::vector<char> Bytes = std::vector<char>(8192);
};

// Fetches the next row of the current result into Values, every value with SQLGetData; false at
// its end.
bool FetchRow(SQLHSTMT Stmt, const std::vector<Column>& Columns, Row& Values, FetchBuffer& Buffer,
              const InfoSink& Sink);

// Whether the driver lets a bound column be read again with SQLGetData, in any order.
bool DriverRereadsBoundColumns(SQLHDBC Dbc);

// Reads the rows of a result. With Bind (for a driver that DriverRereadsBoundColumns) every column
// is bound to a small buffer that SQLFetch fills, and only a longer value is read again whole with
// SQLGetData; otherwise it reads as FetchRow does.
class RowReader {
public:
    RowReader(SQLHSTMT Stmt, std::vector<Column> Columns, bool Bind);
    ~RowReader();

    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    bool Fetch(Row& Values, const InfoSink& Sink);

private:
    SQLHSTMT Stmt_;
    std::vector<Column> Columns_;
    bool Bound_;
    std::vector<char16_t> Text_;  // a slot of TextSlot characters per character column
    std::vector<char> Bytes_;     // a slot of ByteSlot bytes per binary column
    std::vector<SQLLEN> Indicators_;
    FetchBuffer Buffer_;
};

// "0x" followed by upper-case hexadecimal digits.
QString BinaryText(const QByteArray& Bytes);

}  // namespace kestrum::odbc
