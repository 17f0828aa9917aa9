/*
 * Turns statement texts into the form ODBC takes, with "?" where a value goes. ParseParameters()
 * scans a query once from left to right, stepping over quoted pieces and comments, and notes the
 * name behind each "?" it writes. ProcedureBatch() builds the text that runs a procedure, after
 * checking the names that become part of it.
 */
#include "sqlserver/odbc/SqlParameters.h"

#include "sqlserver/db/DatabaseError.h"

#include <QRegularExpression>

namespace kestrum::odbc {

namespace {

bool IsNameChar(QChar Char)
{
    return Char.isLetterOrNumber() || Char == QLatin1Char('_');
}

// Position after the end of a quoted piece that starts at Pos with Open and ends with Close; a
// doubled Close stands for itself.
qsizetype SkipQuoted(const QString& Sql, qsizetype Pos, QChar Close)
{
    // In 'it''s' the quote at 3 is followed by another, so both are passed and the quote at 6 ends
    // the piece: the result is 7. A piece that is never closed runs to the end of the text.
    for (++Pos; Pos < Sql.size(); ++Pos) {
        if (Sql[Pos] != Close)
            continue;
        if (Pos + 1 < Sql.size() && Sql[Pos + 1] == Close) {
            ++Pos;
            continue;
        }
        return Pos + 1;
    }
    return Sql.size();
}

// Names written into the batch as they are: a procedure (optionally with schema and group number)
// and "@" parameter names.
const QRegularExpression ProcedureName(QStringLiteral(R"(^[A-Za-z_#][\w#$@]*(\.[A-Za-z_#][\w#$@]*){0,2}(;\d+)?$)"));
const QRegularExpression ParameterName(QStringLiteral(R"(^@[\w#$@]+$)"));

}  // namespace

ParsedSql ParseParameters(const QString& Sql, const QStringList& Declared)
{
    ParsedSql parsed;
    const qsizetype size = Sql.size();
    // Everything before this position is already in parsed.Text. With only x declared, "a=:x+:y"
    // gives "a=?" and copied = 4; ":y" leaves copied alone, and the tail "+:y" is added after the
    // loop.
    qsizetype copied = 0;
    qsizetype pos = 0;
    while (pos < size) {
        const QChar c = Sql[pos];
        const QChar next = pos + 1 < size ? Sql[pos + 1] : QChar();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            pos = SkipQuoted(Sql, pos, c);
        } else if (c == QLatin1Char('[')) {
            pos = SkipQuoted(Sql, pos, QLatin1Char(']'));
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            const qsizetype end = Sql.indexOf(QLatin1Char('\n'), pos);
            pos = end < 0 ? size : end + 1;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = Sql.indexOf(QLatin1String("*/"), pos + 2);
            pos = end < 0 ? size : end + 2;
        } else if (c == QLatin1Char(':') && next == QLatin1Char(':')) {
            // Both colons are passed together, or the second one in "::name" would look like the
            // start of a marker.
            pos += 2;
        } else if (c == QLatin1Char(':') && (next.isLetter() || next == QLatin1Char('_'))) {
            qsizetype end = pos + 1;
            while (end < size && IsNameChar(Sql[end]))
                ++end;
            const QString name = Sql.mid(pos + 1, end - pos - 1);
            // A name used twice gets two "?" and two entries in Order, since ODBC binds by
            // position. Order keeps the spelling found in the text.
            if (Declared.contains(name, Qt::CaseInsensitive)) {
                parsed.Text += Sql.mid(copied, pos - copied) + QLatin1Char('?');
                parsed.Order << name;
                copied = end;
            }
            pos = end;
        } else {
            ++pos;
        }
    }
    parsed.Text += Sql.mid(copied);
    return parsed;
}

QString ProcedureBatch(const QString& Procedure, const QStringList& Parameters)
{
    if (!ProcedureName.match(Procedure).hasMatch())
        throw DatabaseError(QStringLiteral("Недопустимое имя процедуры \"") + Procedure + QStringLiteral("\"."));
    QStringList arguments;
    for (const QString& name : Parameters) {
        if (!ParameterName.match(name).hasMatch())
            throw DatabaseError(QStringLiteral("Недопустимое имя параметра \"") + name + QStringLiteral("\"."));
        arguments << name + QStringLiteral(" = ?");
    }
    // The "?" follow the order of Parameters, and the caller must bind its values in that order.
    // The select comes last because ExecProc() takes the return value from the last result set.
    QString batch = QStringLiteral("declare @RETURN_VALUE int; exec @RETURN_VALUE = ") + Procedure;
    if (!arguments.isEmpty())
        batch += QLatin1Char(' ') + arguments.join(QStringLiteral(", "));
    return batch + QStringLiteral("; select @RETURN_VALUE");
}

}  // namespace kestrum::odbc
