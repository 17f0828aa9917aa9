#pragma once

// Turns ODBC return codes and diagnostic records into DatabaseError and informational messages.

#include "sqlserver/odbc/OdbcApi.h"

#include <vector>

namespace kestrum::odbc {

struct DiagRecord {
    QString SqlState;
    int NativeError = 0;
    QString Text;

    // SQLSTATE class 01: a warning or a message of the server, not an error.
    bool IsInfo() const { return SqlState.startsWith(QLatin1String("01")); }
};

std::vector<DiagRecord> ReadDiagnostics(SQLSMALLINT Type, SQLHANDLE Handle);

// Passes on the records of a successful call (SQL_SUCCESS_WITH_INFO) as messages.
void PassInfo(SQLSMALLINT Type, SQLHANDLE Handle, const InfoSink& Sink);

// The error of a failed call: the texts of its error records, one per line and each once (their messages go to
// Sink first); Fallback when the driver left none. A password pair of ConnectionString
// that the text echoes is masked (MaskOdbcPassword).
[[noreturn]] void ThrowError(SQLSMALLINT Type, SQLHANDLE Handle, const QString& Fallback, const InfoSink& Sink = {},
                             const QString& ConnectionString = {});

// SQL_SUCCESS_WITH_INFO passes its messages to Sink; SQL_ERROR and SQL_INVALID_HANDLE raise; every
// other code (SQL_NO_DATA, SQL_NEED_DATA) is returned to the caller.
SQLRETURN Check(SQLRETURN Code, SQLSMALLINT Type, SQLHANDLE Handle, const QString& What, const InfoSink& Sink = {});

}  // namespace kestrum::odbc
