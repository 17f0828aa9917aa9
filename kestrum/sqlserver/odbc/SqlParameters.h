#pragma once

// Statement texts with parameters. In a query, ":Name" outside literals, quoted names and comments
// stands for the value of the parameter Name; ODBC wants "?" there, in the order of the markers.
// A stored procedure runs as a batch that names its parameters.

#include <QString>
#include <QStringList>

namespace kestrum::odbc {

struct ParsedSql {
    QString Text;       // the statement with each declared marker replaced by "?"
    QStringList Order;  // the parameter of each "?", as declared
};

// Only the names in Declared (compared without case) are replaced; any other ":word" stays as it
// is, so a text without parameters reaches the server unchanged.
ParsedSql ParseParameters(const QString& Sql, const QStringList& Declared);

inline const QString ReturnValueName = QStringLiteral("@RETURN_VALUE");

// The batch that runs Procedure with one "?" per named parameter and selects its return value:
//   declare @RETURN_VALUE int; exec @RETURN_VALUE = name @a = ?, @b = ?; select @RETURN_VALUE
// Raises for a procedure or parameter name that is no plain identifier.
QString ProcedureBatch(const QString& Procedure, const QStringList& Parameters);

}  // namespace kestrum::odbc
