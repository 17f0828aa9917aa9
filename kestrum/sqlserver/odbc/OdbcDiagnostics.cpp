/*
 * Reads the diagnostic records that ODBC keeps on a handle after a call and sorts them into
 * messages and errors. Check is the usual entry: it looks at the return code and hands on to
 * PassInfo or ThrowError, both of which collect the records through ReadDiagnostics. The records
 * belong to the last call on the handle, so they have to be read before another ODBC call is made
 * on it.
 */
#include "sqlserver/odbc/OdbcDiagnostics.h"

#include "sqlserver/db/DatabaseError.h"
#include "sqlserver/db/OdbcConnectionString.h"

namespace kestrum::odbc {

std::vector<DiagRecord> ReadDiagnostics(SQLSMALLINT Type, SQLHANDLE Handle)
{
    std::vector<DiagRecord> records;
    // With no handle there is nothing to ask; ThrowError then falls back to its Fallback text.
    if (Handle == SQL_NULL_HANDLE)
        return records;
    std::vector<SQLWCHAR> text(1024);
    // Records are numbered from 1, and the first call that does not succeed, normally with
    // SQL_NO_DATA, ends the list.
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(Type, Handle, i, state, &native, text.data(),
                                      static_cast<SQLSMALLINT>(text.size()), &length);
        // A text that did not fit is read again under the same number: a length of 1500 grows the
        // buffer from 1024 to 1501, terminator included. The larger buffer stays for the records
        // that follow.
        if (rc == SQL_SUCCESS_WITH_INFO && static_cast<size_t>(length) >= text.size()) {
            text.resize(static_cast<size_t>(length) + 1);
            rc = SQLGetDiagRecW(Type, Handle, i, state, &native, text.data(), static_cast<SQLSMALLINT>(text.size()),
                                &length);
        }
        if (!Succeeded(rc))
            break;
        const qsizetype size = std::min<qsizetype>(length, static_cast<qsizetype>(text.size()) - 1);
        records.push_back({FromWide(state, 5), static_cast<int>(native), FromWide(text.data(), size)});
    }
    return records;
}

void PassInfo(SQLSMALLINT Type, SQLHANDLE Handle, const InfoSink& Sink)
{
    // Calling an empty std::function would throw, so without a sink the records are not even read.
    if (!Sink)
        return;
    for (const DiagRecord& record : ReadDiagnostics(Type, Handle))
        Sink(record.Text);
}

void ThrowError(SQLSMALLINT Type, SQLHANDLE Handle, const QString& Fallback, const InfoSink& Sink,
                const QString& ConnectionString)
{
    const std::vector<DiagRecord> records = ReadDiagnostics(Type, Handle);
    const DiagRecord* first = nullptr;
    QStringList texts;
    for (const DiagRecord& record : records) {
        if (record.IsInfo()) {
            if (Sink)
                Sink(record.Text);
            continue;
        }
        // The first real error supplies the SQLSTATE and native code of the exception, though the
        // message joins the texts of all of them. The pointer stays valid because records is not
        // changed after this.
        if (first == nullptr)
            first = &record;
        // The driver repeats a record now and then (FreeTDS: a refused connection's, twice): said once.
        if (!texts.contains(record.Text))
            texts << record.Text;
    }
    if (first == nullptr && !records.empty()) {
        // Only warnings were left: they are all the driver said about the failure.
        first = &records.front();
        for (const DiagRecord& record : records) {
            if (!texts.contains(record.Text))
                texts << record.Text;
        }
    }
    QString message = texts.isEmpty() ? Fallback : texts.join(QLatin1String("\r\n"));
    // Masked after joining, so one pass covers every text and the fallback too.
    if (!ConnectionString.isEmpty())
        message = MaskOdbcPassword(message, ConnectionString);
    if (first == nullptr)
        throw DatabaseError(message);
    throw DatabaseError(message, first->SqlState, first->NativeError, true);
}

SQLRETURN Check(SQLRETURN Code, SQLSMALLINT Type, SQLHANDLE Handle, const QString& What, const InfoSink& Sink)
{
    switch (Code) {
    case SQL_SUCCESS:
        return Code;
    case SQL_SUCCESS_WITH_INFO:
        PassInfo(Type, Handle, Sink);
        return Code;
    // ThrowError does not return, so control never runs on into the next case.
    case SQL_ERROR:
        ThrowError(Type, Handle, QStringLiteral("Ошибка ODBC: ") + What + QLatin1Char('.'), Sink);
    // An invalid handle has no diagnostic records to read, hence the fixed text.
    case SQL_INVALID_HANDLE:
        throw DatabaseError(QStringLiteral("Ошибка ODBC: неверный дескриптор (") + What + QStringLiteral(")."));
    default:
        return Code;
    }
}

}  // namespace kestrum::odbc
