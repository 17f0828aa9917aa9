#pragma once

// Placing names and values into Transact-SQL built by the tool.

#include <QString>

namespace kestrum {

// A value between single quotes, every single quote in it doubled.
QString QuoteSqlString(const QString& Value);
// The same as a Unicode literal: N'...'.
QString QuoteSqlNString(const QString& Value);
// A name as an identifier: between square brackets, every "]" in it doubled.
QString QuoteSqlIdentifier(const QString& Name);

}  // namespace kestrum
