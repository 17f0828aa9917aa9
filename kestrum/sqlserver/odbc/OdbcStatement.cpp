// Running a statement: binding its parameters, sending files while it runs, and walking its results to
// the end. Reading the rows of a result is OdbcRowReading.cpp's.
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
    explicit ParameterBinding(SQLHSTMT Stmt)
        : Stmt_(Stmt)
    {
    }
    ~ParameterBinding() { SQLFreeStmt(Stmt_, SQL_RESET_PARAMS); }
    // A copy would reset the parameters as soon as it went away, while the execution still needed
    // them.
    ParameterBinding(const ParameterBinding&) = delete;
    ParameterBinding& operator=(const ParameterBinding&) = delete;

private:
    SQLHSTMT Stmt_;
};

}  // namespace

// The file is opened when the parameter is created, so a missing one is reported then and not when
// the statement runs; it stays open for the sends.
FileParameter::FileParameter(const QString& FileName)
{
    // Never a link, and never a wait on a pipe put where a file was.
    const platform::OpenOutcome opened = platform::OpenRegularFile(File_, FileName);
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
    // One file may serve several markers or several executions, so each send starts from the
    // beginning.
    if (!File_.seek(0))
        throw DatabaseError(QStringLiteral("Не удалось прочитать файл \"")
                            + QDir::toNativeSeparators(File_.fileName()) + QStringLiteral("\"."));
    qint64 sent = 0;
    for (;;) {
        // A file of 150000 bytes goes out as pieces of 65536, 65536 and 18928; the next read
        // returns 0 and ends the loop. For an empty file the first read returns 0 with nothing
        // sent, so it passes on to SQLPutData and stops after it.
        const qint64 read = File_.read(piece.data(), PieceSize);
        if (read < 0)
            throw DatabaseError(QStringLiteral("Не удалось прочитать файл \"")
                                + QDir::toNativeSeparators(File_.fileName()) + QStringLiteral("\": ")
                                + File_.errorString());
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
    // In ODBC zero means no time limit, and a negative number is treated the same way. The return
    // code is not looked at, so a driver that refuses the attribute does not stop the query.
    SQLSetStmtAttr(Stmt, SQL_ATTR_QUERY_TIMEOUT, IntegerAttr(static_cast<SQLULEN>(std::max(Seconds, 0))), 0);
}

namespace {

// A whole value's bytes as the driver reads them while the statement runs.
struct BoundValue {
    // The driver is given the addresses of both fields, so the object must neither move nor be
    // freed until the execution is over.
    QByteArray Bytes;  // UTF-16 text or binary data
    SQLLEN Indicator = 0;
};

void BindValue(SQLHSTMT Stmt, SQLUSMALLINT Number, const QVariant& Value, BoundValue& Bound, const InfoSink& Sink)
{
    // Only a QByteArray is sent as binary; a value of another type goes as its text, leaving the
    // conversion to the server.
    const bool binary = Value.typeId() == QMetaType::QByteArray;
    if (binary) {
        Bound.Bytes = Value.toByteArray();
    } else {
        const QString text = Value.toString();
        // Two bytes per UTF-16 unit and no ending zero: the indicator carries the length.
        Bound.Bytes = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    // A null value is marked here alone; its type and size are still declared like those of an
    // empty one.
    Bound.Indicator = Value.isNull() ? SQL_NULL_DATA : static_cast<SQLLEN>(Bound.Bytes.size());
    // A column size of at least one: some drivers refuse a zero-length declaration.
    const auto units = static_cast<SQLULEN>(std::max<qsizetype>(binary ? Bound.Bytes.size() : Bound.Bytes.size() / 2, 1));
    // Text of 4000 units is still declared SQL_WVARCHAR and 4001 takes the long type; for binary
    // the same step lies between 8000 and 8001 bytes.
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
    // Both lists get their full size up front: the driver holds pointers to their elements, and
    // growing a list would move them.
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
        // Tells the driver that the data comes during the execution. In place of a buffer the
        // FileParameter itself is bound, and SQLParamData hands that pointer back when the driver
        // wants its content.
        lengths[i] = SQL_LEN_DATA_AT_EXEC(size);
        Check(SQLBindParameter(Stmt, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                               static_cast<SQLULEN>(std::max<SQLLEN>(size, 1)), 0, static_cast<SQLPOINTER>(file), 0,
                               &lengths[i]),
              SQL_HANDLE_STMT, Stmt, QStringLiteral("SQLBindParameter"), Sink);
    }

    SQLRETURN rc = SQLExecDirectW(Stmt, WideArg(Sql), SQL_NTS);
    // Each round serves one file. SQLParamData names the next one that is due or, after the last,
    // runs the statement and returns its result, which is then checked like that of a direct
    // execution.
    while (rc == SQL_NEED_DATA) {
        SQLPOINTER token = nullptr;
        rc = SQLParamData(Stmt, &token);
        if (rc != SQL_NEED_DATA)
            break;
        try {
            static_cast<FileParameter*>(token)->Send(Stmt, Sink);
        } catch (...) {
            // Leaves the state in which the statement waits for more data; until then it would
            // refuse the calls that drain or close it.
            SQLCancel(Stmt);
            throw;
        }
    }
    return Check(rc, SQL_HANDLE_STMT, Stmt, QStringLiteral("SQLExecDirect"), Sink);
}

// Starts on the current result, without a prior SQLMoreResults, so it must follow an execution or
// a result read to its end. The first error is kept and thrown after the walk, so the results
// behind it are consumed and the connection is not left in the middle of a batch.
ResultWalk WalkResults(SQLHSTMT Stmt, bool StopAtRowSet, const InfoSink& Sink, const RowSetReader& OnRowSet)
{
    ResultWalk walk;
    std::optional<DatabaseError> firstError;
    bool haveResult = true;
    int errorsInARow = 0;
    for (;;) {
        // After an error there is no new result to ask about, only the next SQLMoreResults to try.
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
                        // Only a DatabaseError waits for the end of the walk; another exception
                        // leaves at once.
                        OnRowSet(Stmt);
                    } catch (const DatabaseError& error) {
                        if (!firstError)
                            firstError.emplace(error);
                    }
                }
            } else {
                SQLLEN count = -1;
                // Counts add up over the batch: 3, 0 and 2 take the total from -1 to 3, 3 and 5.
                // It stays -1 if no statement reported a count, which keeps that case apart from
                // zero rows.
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
        // Neither a success nor an ordinary error, an invalid handle for instance, so asking again
        // would lead nowhere.
        if (rc != SQL_ERROR) {
            if (!firstError)
                firstError.emplace(QStringLiteral("Ошибка ODBC: SQLMoreResults."));
            break;
        }
        haveResult = false;
        try {
            // Thrown and caught on the spot, to turn the driver's diagnostics into an error that
            // can be kept.
            ThrowError(SQL_HANDLE_STMT, Stmt, QStringLiteral("Ошибка ODBC: SQLMoreResults."), Sink);
        } catch (const DatabaseError& error) {
            if (!firstError)
                firstError.emplace(error);
        }
        // Only errors in a row count, since a success sets the number back to 0; a long batch with
        // scattered failures is still walked to its end.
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

// For use when an error is already on its way: further errors are dropped, while messages still
// reach the sink. An exception from the sink is swallowed, because one leaving a noexcept function
// would end the program.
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
    // Closes a cursor that is still open when the loop stopped early. The handle itself stays
    // allocated and belongs to the caller.
    SQLFreeStmt(Stmt, SQL_CLOSE);
}

}  // namespace kestrum::odbc
