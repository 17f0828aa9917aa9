/*
 * Builds Transact-SQL literals and identifiers by doubling the closing delimiter, so the text
 * cannot end its own quoting: it's becomes 'it''s', a]b becomes [a]]b].
 */
#include "sqlserver/db/SqlText.h"

namespace kestrum {

QString QuoteSqlString(const QString& Value)
{
    QString doubled = Value;
    doubled.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

QString QuoteSqlNString(const QString& Value)
{
    return QLatin1Char('N') + QuoteSqlString(Value);
}

QString QuoteSqlIdentifier(const QString& Name)
{
    QString doubled = Name;
    doubled.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + doubled + QLatin1Char(']');
}

}  // namespace kestrum
