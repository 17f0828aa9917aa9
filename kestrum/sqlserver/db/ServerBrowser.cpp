/*
 * Finds the TCP port of a named instance by working on text and bytes alone; sending the query and
 * receiving the reply are left to the caller. A data source is split into host, instance and port,
 * the instance name goes into the query, and the same name then picks its record out of the reply.
 * InstanceQuery checks nothing, so it counts on a name ParseNamedInstance has accepted, whose
 * printable ASCII toLatin1 leaves unchanged. Malformed input gives an empty optional.
 */
#include "sqlserver/db/ServerBrowser.h"

#include <QList>

namespace kestrum {

namespace {

// The browser takes a name of at most 32 bytes; the separators would change what is asked.
bool AskableInstance(const QString& Name)
{
    if (Name.isEmpty() || Name.size() > 32)
        return false;
    for (const QChar c : Name) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E || QStringLiteral("\\,;:/").contains(c))
            return false;
    }
    return true;
}

// A port as decimal digits only: 1 to 65535.
std::optional<quint16> PortNumber(QByteArrayView Text)
{
    // Five digits at most keep the sum within 99999, so it cannot overflow before the range check;
    // "01433" gives 1433, but "001433" is refused.
    if (Text.isEmpty() || Text.size() > 5)
        return std::nullopt;
    unsigned port = 0;
    for (const char c : Text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port == 0 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

bool SameName(QByteArrayView Text, QByteArrayView Name)
{
    return Text.compare(Name, Qt::CaseInsensitive) == 0;
}

}  // namespace

std::optional<NamedInstance> ParseNamedInstance(const QString& DataSource)
{
    const qsizetype slash = DataSource.indexOf(QLatin1Char('\\'));
    if (slash < 0)
        return std::nullopt;
    NamedInstance named;
    named.Host = DataSource.left(slash).trimmed();
    QString instance = DataSource.mid(slash + 1);
    const qsizetype comma = instance.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        const std::optional<quint16> port = PortNumber(instance.mid(comma + 1).trimmed().toLatin1());
        if (!port)
            return std::nullopt;
        named.Port = *port;
        instance.truncate(comma);
    }
    named.Instance = instance.trimmed();
    if (named.Host.isEmpty() || !AskableInstance(named.Instance))
        return std::nullopt;
    return named;
}

QByteArray InstanceQuery(const QString& Instance)
{
    return QByteArray(1, '\x04') + Instance.toLatin1() + QByteArray(1, '\0');
}

std::optional<quint16> InstancePortFromReply(QByteArrayView Reply, const QString& Instance)
{
    if (Reply.size() < 3 || Reply.size() > MaxBrowserReply || Reply[0] != '\x05')
        return std::nullopt;
    // The casts matter where char is signed: a byte of 0x80 or above would turn negative and spoil
    // the sum. 0x2C 0x01 gives 44 + 256 = 300.
    const qsizetype size = static_cast<unsigned char>(Reply[1]) | (static_cast<unsigned char>(Reply[2]) << 8);
    if (size != Reply.size() - 3)
        return std::nullopt;
    const QByteArray instance = Instance.toLatin1();
    QList<QByteArrayView> tokens;
    const QByteArrayView text = Reply.sliced(3);
    for (qsizetype start = 0;;) {
        const qsizetype end = text.indexOf(';', start);
        if (end < 0) {
            tokens.append(text.sliced(start));
            break;
        }
        tokens.append(text.sliced(start, end - start));
        start = end + 1;
    }
    // Pairs up to an empty key (";;"), which ends a record; the text after the last ";" is no key,
    // and a record cut short at the end is not read.
    std::optional<QByteArrayView> name;
    std::optional<QByteArrayView> tcp;
    // "InstanceName;A;tcp;1433;;" splits into four texts and two empty tokens; the empty one at
    // index 4 stands as a key and closes the record. With a single ";" at the end, i + 1 equals
    // the token count there, so the loop stops without an answer.
    for (qsizetype i = 0; i + 1 < tokens.size();) {
        if (tokens[i].isEmpty()) {
            if (name && SameName(*name, instance))
                return tcp ? PortNumber(*tcp) : std::optional<quint16>(0);
            name.reset();
            tcp.reset();
            ++i;
            continue;
        }
        if (SameName(tokens[i], "InstanceName") && !name)
            name = tokens[i + 1];
        else if (SameName(tokens[i], "tcp") && !tcp)
            tcp = tokens[i + 1];
        i += 2;
    }
    return std::nullopt;
}

}  // namespace kestrum
