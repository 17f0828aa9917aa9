#include "sqlserver/db/OdbcConnectionString.h"

#include "sqlserver/db/DatabaseError.h"

#include <QStringList>

#include <algorithm>

namespace kestrum {

namespace {

// Reads a value enclosed in quotes or braces, Pos standing on the opening character; a doubled
// Close stands for one. Whatever follows the closing character up to the next ";" is not part of it.
// Unclosed, when given, is set when the closing character never came: the value then took in the
// rest of the string.
QString ReadEnclosedValue(const QString& Text, qsizetype& Pos, QChar Close, bool* Unclosed = nullptr)
{
    const qsizetype size = Text.size();
    QString value;
    bool closed = false;
    for (++Pos; Pos < size && !closed; ++Pos) {
        if (Text[Pos] != Close) {
            value += Text[Pos];
        } else if (Pos + 1 < size && Text[Pos + 1] == Close) {
            value += Close;
            ++Pos;
        } else {
            closed = true;
        }
    }
    if (Unclosed != nullptr && !closed)
        *Unclosed = true;
    while (Pos < size && Text[Pos] != QLatin1Char(';'))
        ++Pos;
    return value;
}

// Reads a plain value up to the next ";" (or the end), leaving Pos there.
QString ReadPlainValue(const QString& Text, qsizetype& Pos)
{
    const qsizetype start = Pos;
    while (Pos < Text.size() && Text[Pos] != QLatin1Char(';'))
        ++Pos;
    return Text.mid(start, Pos - start);
}

// An OLE DB value: between double or single quotes, or plain and trimmed.
QString ReadOleDbValue(const QString& Text, qsizetype& Pos, bool* Unclosed)
{
    while (Pos < Text.size() && Text[Pos].isSpace() && Text[Pos] != QLatin1Char(';'))
        ++Pos;
    if (Pos < Text.size() && (Text[Pos] == QLatin1Char('"') || Text[Pos] == QLatin1Char('\'')))
        return ReadEnclosedValue(Text, Pos, Text[Pos], Unclosed);
    return ReadPlainValue(Text, Pos).trimmed();
}

// An ODBC value: between braces, or plain as written.
QString ReadOdbcValue(const QString& Text, qsizetype& Pos)
{
    if (Pos < Text.size() && Text[Pos] == QLatin1Char('{'))
        return ReadEnclosedValue(Text, Pos, QLatin1Char('}'));
    return ReadPlainValue(Text, Pos);
}

// Hands every "key=value" pair of a connection string to Use, the key trimmed, the value read by
// ReadValue from just after the "=", and where the pair stands (from its key to the end of its
// value); pieces without "=" carry nothing.
template <typename ReadValue, typename Use>
void ForEachPair(const QString& Text, ReadValue readValue, Use use)
{
    qsizetype pos = 0;
    const qsizetype size = Text.size();
    while (pos < size) {
        const qsizetype equals = Text.indexOf(QLatin1Char('='), pos);
        const qsizetype semicolon = Text.indexOf(QLatin1Char(';'), pos);
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            if (semicolon < 0)
                break;
            pos = semicolon + 1;
            continue;
        }
        const qsizetype start = pos;
        const QString key = Text.mid(pos, equals - pos).trimmed();
        pos = equals + 1;
        const QString value = readValue(Text, pos);
        use(key, value, start, pos);
        if (pos < size)
            ++pos;  // the ";"
    }
}

bool IsPasswordKey(const QString& Key)
{
    return Key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0
           || Key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0;
}

bool IsServerKey(const QString& Key)
{
    return Key.compare(QLatin1String("SERVER"), Qt::CaseInsensitive) == 0;
}

// The value of the last key IsKey accepts in an ODBC string (the driver's reading: a later pair wins).
QString LastOdbcValue(const QString& ConnectionString, bool (*IsKey)(const QString&))
{
    QString found;
    ForEachPair(ConnectionString, ReadOdbcValue, [&found, IsKey](const QString& Key, const QString& Value, qsizetype, qsizetype) {
        if (IsKey(Key))
            found = Value;
    });
    return found;
}

bool IsOn(const QString& Value)
{
    return Value.compare(QLatin1String("SSPI"), Qt::CaseInsensitive) == 0
           || Value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
           || Value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

}  // namespace

OleDbSettings ParseOleDbConnectionString(const QString& Text)
{
    OleDbSettings settings;
    const auto readValue = [&settings](const QString& Whole, qsizetype& Pos) {
        return ReadOleDbValue(Whole, Pos, &settings.Unclosed);
    };
    ForEachPair(Text, readValue, [&settings](const QString& Key, const QString& Value, qsizetype, qsizetype) {
        const QString key = Key.toLower();
        if (key == QLatin1String("provider"))
            settings.Provider = Value;
        else if (key == QLatin1String("data source"))
            settings.DataSource = Value;
        else if (key == QLatin1String("user id"))
            settings.UserId = Value;
        else if (key == QLatin1String("password"))
            settings.Password = Value;
        else if (key == QLatin1String("initial catalog"))
            settings.InitialCatalog = Value;
        else if (key == QLatin1String("integrated security"))
            settings.IntegratedSecurity = IsOn(Value);
    });
    return settings;
}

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

QString QuoteOdbcValue(const QString& Value)
{
    QString quoted = Value;
    quoted.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + quoted + QLatin1Char('}');
}

bool IsSqlServerProvider(const QString& Provider)
{
    const QString name = Provider.trimmed();
    return name.compare(QLatin1String("SQLOLEDB"), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1String("SQLOLEDB.1"), Qt::CaseInsensitive) == 0
           || name.startsWith(QLatin1String("SQLNCLI"), Qt::CaseInsensitive)
           || name.startsWith(QLatin1String("MSOLEDBSQL"), Qt::CaseInsensitive);
}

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

QString OdbcConnectionStringPassword(const QString& ConnectionString)
{
    return LastOdbcValue(ConnectionString, IsPasswordKey);
}

QString OdbcConnectionStringServer(const QString& ConnectionString)
{
    return LastOdbcValue(ConnectionString, IsServerKey);
}

QString WithOdbcServer(const QString& ConnectionString, const QString& Server)
{
    QString result;
    qsizetype copied = 0;
    ForEachPair(ConnectionString, ReadOdbcValue, [&](const QString& Key, const QString&, qsizetype Start, qsizetype End) {
        if (!IsServerKey(Key))
            return;
        const qsizetype equals = ConnectionString.indexOf(QLatin1Char('='), Start);
        result += ConnectionString.mid(copied, equals + 1 - copied) + QuoteOdbcValue(Server);
        copied = End;
    });
    return result + ConnectionString.mid(copied);
}

QString MaskOdbcPassword(const QString& Text, const QString& ConnectionString)
{
    // The pieces "PWD=value" exactly as they stand in the connection string, longest first, so
    // that one piece inside another is not masked by halves.
    QStringList pieces;
    ForEachPair(ConnectionString, ReadOdbcValue,
                [&](const QString& Key, const QString& Value, qsizetype Start, qsizetype End) {
                    if (IsPasswordKey(Key) && !Value.isEmpty())
                        pieces << ConnectionString.mid(Start, End - Start).trimmed();
                });
    std::sort(pieces.begin(), pieces.end(), [](const QString& A, const QString& B) { return A.size() > B.size(); });
    QString masked = Text;
    for (const QString& piece : pieces) {
        const QString key = piece.left(piece.indexOf(QLatin1Char('='))).trimmed();
        masked.replace(piece, key + QStringLiteral("=***"));
    }
    return masked;
}

QString OdbcConnectionStringFromOleDb(const QString& OleDb, const QString& DefaultProvider,
                                      const QString& DriverName, bool DriverKnowsLocalDot)
{
    const OleDbSettings settings = ParseOleDbConnectionString(OleDb);
    const QString provider = settings.Provider.isEmpty() ? DefaultProvider : settings.Provider;
    // A quote left open took in the rest of the string, password included: no value of it is shown,
    // and no login is tried with it (the server would echo the user name in its refusal).
    if (!IsSqlServerProvider(provider)) {
        // A provider with ";" or "=" in it may hold the rest of a string, password included.
        if (settings.Unclosed || provider.contains(QLatin1Char(';')) || provider.contains(QLatin1Char('=')))
            throw DatabaseError(QStringLiteral("Поставщик, указанный в строке подключения, не поддерживается."));
        throw DatabaseError(QStringLiteral("Поставщик \"") + provider + QStringLiteral("\" не поддерживается."));
    }
    if (settings.Unclosed)
        throw DatabaseError(QStringLiteral("В строке подключения не закрыта кавычка."));

    const QString server = DriverKnowsLocalDot ? settings.DataSource : MapLocalHost(settings.DataSource);
    QString odbc = QStringLiteral("DRIVER=") + QuoteOdbcValue(DriverName) + QStringLiteral(";SERVER=")
                   + QuoteOdbcValue(server) + QLatin1Char(';');
    if (!settings.InitialCatalog.isEmpty())
        odbc += QStringLiteral("DATABASE=") + QuoteOdbcValue(settings.InitialCatalog) + QLatin1Char(';');
    if (settings.IntegratedSecurity)
        odbc += QStringLiteral("Trusted_Connection=Yes;");
    else
        odbc += QStringLiteral("UID=") + QuoteOdbcValue(settings.UserId) + QStringLiteral(";PWD=")
                + QuoteOdbcValue(settings.Password) + QLatin1Char(';');
    return odbc;
}

}  // namespace kestrum
