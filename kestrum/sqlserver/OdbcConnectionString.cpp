/*
 * Translates an OLE DB connection string into an ODBC one. The text is first split into an
 * OleDbSettings; the provider is then checked, the server name adapted to the driver, and the ODBC
 * string assembled with its variable values in braces. The quoting functions double the closing
 * character inside a value, and the two readers undo that doubling, so a ";" within a quoted or
 * braced value does not end it. A separate reader takes the password back out of a finished ODBC
 * string.
 */
#include "OdbcConnectionString.h"

#include "DatabaseError.h"

namespace kestrum {

namespace {

// Reads a value that starts at Pos (after "="); leaves Pos on the ";" that ends it, or at the end.
QString ReadOleDbValue(const QString& Text, qsizetype& Pos)
{
    const qsizetype size = Text.size();
    while (Pos < size && Text[Pos].isSpace() && Text[Pos] != QLatin1Char(';'))
        ++Pos;
    // A quoted value may hold ";" and outer spaces. A doubled quote stands for one, so "a""b" in
    // double quotes reads as a"b; the other kind of quote is ordinary text. Without a closing
    // quote the value runs to the end of the text.
    if (Pos < size && (Text[Pos] == QLatin1Char('"') || Text[Pos] == QLatin1Char('\''))) {
        const QChar quote = Text[Pos++];
        QString value;
        while (Pos < size) {
            if (Text[Pos] == quote) {
                if (Pos + 1 < size && Text[Pos + 1] == quote) {
                    value += quote;
                    Pos += 2;
                    continue;
                }
                ++Pos;
                break;
            }
            value += Text[Pos++];
        }
        // Whatever stands between the closing quote and the next ";" is not part of the value.
        while (Pos < size && Text[Pos] != QLatin1Char(';'))
            ++Pos;
        return value;
    }
    // An unquoted value ends at the next ";" and loses its outer spaces; quotes further inside it
    // are kept as they stand.
    const qsizetype start = Pos;
    while (Pos < size && Text[Pos] != QLatin1Char(';'))
        ++Pos;
    return Text.mid(start, Pos - start).trimmed();
}

bool IsOn(const QString& Value)
{
    return Value.compare(QLatin1String("SSPI"), Qt::CaseInsensitive) == 0
        || Value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || Value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Walks the text piece by piece. Keys match in any case and with spaces around them, unknown keys
// are skipped, and a repeated key takes its last value. Settings the text does not name keep their
// defaults.
OleDbSettings ParseOleDbConnectionString(const QString& Text)
{
    OleDbSettings settings;
    qsizetype pos = 0;
    const qsizetype size = Text.size();
    while (pos < size) {
        const qsizetype equals = Text.indexOf(QLatin1Char('='), pos);
        const qsizetype semicolon = Text.indexOf(QLatin1Char(';'), pos);
        // An "=" that lies beyond the next ";" belongs to a later piece. In "abc;User ID=sa" the
        // "=" is at 11 and the ";" at 3, so pos moves to 4 and "abc" is dropped.
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            // A piece without "=" carries nothing.
            if (semicolon < 0)
                break;
            pos = semicolon + 1;
            continue;
        }
        const QString key = Text.mid(pos, equals - pos).trimmed().toLower();
        pos = equals + 1;
        // Moves pos past the value, so a ";" or "=" inside quotes is never searched as the start
        // of another piece.
        const QString value = ReadOleDbValue(Text, pos);
        if (pos < size)
            ++pos;  // the ";"

        if (key == QLatin1String("provider"))
            settings.Provider = value;
        else if (key == QLatin1String("data source"))
            settings.DataSource = value;
        else if (key == QLatin1String("user id"))
            settings.UserId = value;
        else if (key == QLatin1String("password"))
            settings.Password = value;
        else if (key == QLatin1String("initial catalog"))
            settings.InitialCatalog = value;
        else if (key == QLatin1String("integrated security"))
            settings.IntegratedSecurity = IsOn(value);
    }
    return settings;
}

// Writes a value so that ReadOleDbValue gives it back unchanged. Outer spaces need quotes too,
// since the reader trims an unquoted value. For example a;b"c becomes "a;b""c"; an apostrophe
// stays single because the enclosing quotes are double.
QString QuoteOleDbValue(const QString& Value)
{
    const bool plain = !Value.contains(QLatin1Char(';')) && !Value.contains(QLatin1Char('"'))
        && !Value.contains(QLatin1Char('\'')) && Value.trimmed() == Value;
    if (plain)
        return Value;
    QString quoted = Value;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Inside braces only "}" needs escaping: p}w;1 becomes {p}}w;1}, and its ";" no longer separates
// anything.
QString QuoteOdbcValue(const QString& Value)
{
    QString quoted = Value;
    quoted.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + quoted + QLatin1Char('}');
}

bool IsSqlServerProvider(const QString& Provider)
{
    const QString name = Provider.trimmed();
    // The first two names must match whole; the other two are prefixes, so names with a version
    // after them, such as SQLNCLI11, pass as well.
    return name.compare(QLatin1String("SQLOLEDB"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("SQLOLEDB.1"), Qt::CaseInsensitive) == 0
        || name.startsWith(QLatin1String("SQLNCLI"), Qt::CaseInsensitive)
        || name.startsWith(QLatin1String("MSOLEDBSQL"), Qt::CaseInsensitive);
}

// Replaces only the host part, up to the first "\" or ",", and keeps the instance or port: ".\DEV"
// becomes "localhost\DEV" and ".,1433" becomes "localhost,1433". Any other host returns the text
// untouched, spaces included.
QString MapLocalHost(const QString& DataSource)
{
    qsizetype end = 0;
    while (end < DataSource.size() && DataSource[end] != QLatin1Char('\\') && DataSource[end] != QLatin1Char(','))
        ++end;
    const QString host = DataSource.left(end).trimmed();
    if (host == QLatin1String(".") || host.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("localhost") + DataSource.mid(end);
    return DataSource;
}

// Reads values the way QuoteOdbcValue writes them. The last PWD or Password wins; without one the
// result is empty.
QString OdbcConnectionStringPassword(const QString& ConnectionString)
{
    QString password;
    qsizetype pos = 0;
    const qsizetype size = ConnectionString.size();
    while (pos < size) {
        const qsizetype equals = ConnectionString.indexOf(QLatin1Char('='), pos);
        if (equals < 0)
            break;
        const QString key = ConnectionString.mid(pos, equals - pos).trimmed();
        pos = equals + 1;
        QString value;
        if (pos < size && ConnectionString[pos] == QLatin1Char('{')) {
            for (++pos; pos < size; ++pos) {
                if (ConnectionString[pos] == QLatin1Char('}')) {
                    // "}}" is one brace of the value; a single "}" closes it.
                    if (pos + 1 < size && ConnectionString[pos + 1] == QLatin1Char('}')) {
                        value += QLatin1Char('}');
                        ++pos;
                        continue;
                    }
                    ++pos;
                    break;
                }
                value += ConnectionString[pos];
            }
        }
        // Searched from behind the closing brace, so a ";" within the braces has already been
        // passed.
        const qsizetype end = ConnectionString.indexOf(QLatin1Char(';'), pos);
        // A value without braces is taken as written up to the ";", or to the end of the text when
        // there is none (length -1), with its spaces kept.
        if (value.isEmpty())
            value = ConnectionString.mid(pos, end < 0 ? -1 : end - pos);
        pos = end < 0 ? size : end + 1;
        if (key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0
            || key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0)
            password = value;
    }
    return password;
}

// Raises DatabaseError before building anything when the provider, or the default for a string
// that names none, is not one for SQL Server. DriverKnowsLocalDot passes "." and "(local)" on to
// the driver unchanged.
QString OdbcConnectionStringFromOleDb(const QString& OleDb, const QString& DefaultProvider,
                                      const QString& DriverName, bool DriverKnowsLocalDot)
{
    const OleDbSettings settings = ParseOleDbConnectionString(OleDb);
    const QString provider = settings.Provider.isEmpty() ? DefaultProvider : settings.Provider;
    if (!IsSqlServerProvider(provider))
        throw DatabaseError(QStringLiteral("Поставщик \"") + provider + QStringLiteral("\" не поддерживается."));

    const QString server = DriverKnowsLocalDot ? settings.DataSource : MapLocalHost(settings.DataSource);
    QString odbc = QStringLiteral("DRIVER=") + QuoteOdbcValue(DriverName) + QStringLiteral(";SERVER=")
        + QuoteOdbcValue(server) + QLatin1Char(';');
    if (!settings.InitialCatalog.isEmpty())
        odbc += QStringLiteral("DATABASE=") + QuoteOdbcValue(settings.InitialCatalog) + QLatin1Char(';');
    // With integrated security, a user name and password in the source string are left out of the
    // result.
    if (settings.IntegratedSecurity)
        odbc += QStringLiteral("Trusted_Connection=Yes;");
    else
        odbc += QStringLiteral("UID=") + QuoteOdbcValue(settings.UserId) + QStringLiteral(";PWD=")
            + QuoteOdbcValue(settings.Password) + QLatin1Char(';');
    return odbc;
}

}  // namespace kestrum
