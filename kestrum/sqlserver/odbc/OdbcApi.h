#pragma once

// The one place that includes the ODBC headers; only the files of this folder include it.

#ifdef _WIN32
#include <windows.h>
#endif

#include <sql.h>
#include <sqlext.h>

#include <QString>

#include <functional>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the connection passes UTF-16 texts to the driver");

namespace kestrum::odbc {

// A text as the wide-character argument of an ODBC call (the driver does not write into it).
inline SQLWCHAR* WideArg(const QString& Text)
{
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(reinterpret_cast<const char16_t*>(Text.utf16())));
}

inline QString FromWide(const SQLWCHAR* Text, qsizetype Length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(Text), Length);
}

// An integer attribute value in the pointer argument of SQLSet*Attr.
inline SQLPOINTER IntegerAttr(SQLULEN Value)
{
    return reinterpret_cast<SQLPOINTER>(Value);
}

inline bool Succeeded(SQLRETURN Code)
{
    return Code == SQL_SUCCESS || Code == SQL_SUCCESS_WITH_INFO;
}

// Where the informational messages of a statement go.
using InfoSink = std::function<void(const QString&)>;

}  // namespace kestrum::odbc
