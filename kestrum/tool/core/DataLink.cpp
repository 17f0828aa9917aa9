/*
 * Turns OLE DB connection strings into panel fields and back, and reads such a string out of a
 * data-link file. For a file, ReadDataLinkText checks its kind and size and decodes its bytes,
 * then ReadDataLinkFile takes the one wanted key from that text. The resulting string is in the
 * form ParseDataLink splits into fields, and PanelConnectionString builds a new string from field
 * values. The functions share no state, and the file checks report failure by raising through
 * Refuse.
 */
#include "tool/core/DataLink.h"

#include "tool/core/AnsiText.h"
#include "tool/core/IniFile.h"
#include "utils/MyException.h"
#include "sqlserver/db/OdbcConnectionString.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace kestrum::tool {

DataLink ParseDataLink(const QString& ConnectionString)
{
    DataLink link;
    // The added ";" closes the last pair, so "User ID=sa;Password=a=b" yields two pairs; the loop
    // ends once no ";" is left.
    QString rest = ConnectionString + QLatin1Char(';');
    for (qsizetype end = rest.indexOf(QLatin1Char(';')); end >= 0; end = rest.indexOf(QLatin1Char(';'))) {
        const QString pair = rest.left(end);
        rest.remove(0, end + 1);
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        // Skips pieces without "=", such as the empty one left by a doubled or trailing ";".
        if (equals < 0)
            continue;
        const QString key = pair.left(equals).trimmed().toLower();
        // Only the first "=" splits the pair, so "Password=a=b" gives the value "a=b".
        const QString value = pair.mid(equals + 1);
        if (key == QLatin1String("password"))
            link.Password = value;
        else if (key == QLatin1String("user id"))
            link.User = value;
        else if (key == QLatin1String("initial catalog"))
            link.Catalog = value;
        else if (key == QLatin1String("data source"))
            link.DataSource = value;
        else if (key == QLatin1String("provider"))
            link.Provider = value;
        else if (key == QLatin1String("integrated security"))
            link.IntegratedSecurity = value == QLatin1String("SSPI");
    }
    return link;
}

namespace {

// Reason is joined directly to the sentence, so it brings its own leading ": " and no final full
// stop.
[[noreturn]] void Refuse(const QString& FileName, const QString& Reason)
{
    throw MyException(QString(), QStringLiteral("Файл подключения \"") + FileName + QStringLiteral("\" не прочитан")
                                     + Reason + QStringLiteral("."));
}

// The text after a byte-order mark; nullopt when the bytes are no text in that encoding.
std::optional<QString> DecodeStrictly(QStringConverter::Encoding Encoding, const QByteArray& Bytes)
{
    // Stateless makes a character cut off at the end of the bytes count as bad input instead of
    // being held for a next call.
    QStringDecoder decoder(Encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(Bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// U+FFFD is what decoders put in place of bytes they can't convert. An empty text passes.
bool IsGarbage(const QString& Text)
{
    return std::any_of(Text.begin(), Text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == 0xFFFD || (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') || u == 0x7F;
    });
}

}  // namespace

QString ReadDataLinkText(const QString& FileName)
{
    const QFileInfo info(FileName);
    // exists() follows links, so a link whose target is gone looks missing; isSymLink() keeps it
    // from passing as "no file", and the next check refuses it.
    if (FileName.isEmpty() || (!info.exists() && !info.isSymLink()))
        return QString();
    // A folder, a device or a pipe would block or mislead the reading.
    if (!info.isFile())
        Refuse(FileName, QStringLiteral(": это не файл"));
    if (info.size() > MaxDataLinkFileSize)
        Refuse(FileName, QStringLiteral(": он больше ") + QString::number(MaxDataLinkFileSize / 1024)
                             + QStringLiteral(" КБ"));
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        Refuse(FileName, QStringLiteral(": ") + file.errorString());
    // One byte beyond the limit is requested, so a file that grew after size() was read is still
    // refused: 65536 bytes pass, 65537 do not.
    const QByteArray bytes = file.read(MaxDataLinkFileSize + 1);
    if (bytes.size() > MaxDataLinkFileSize)
        Refuse(FileName, QStringLiteral(": он больше ") + QString::number(MaxDataLinkFileSize / 1024)
                             + QStringLiteral(" КБ"));

    std::optional<QString> text;
    if (bytes.startsWith("\xFF\xFE"))
        text = DecodeStrictly(QStringConverter::Utf16LE, bytes.mid(2));
    else if (bytes.startsWith("\xFE\xFF"))
        text = DecodeStrictly(QStringConverter::Utf16BE, bytes.mid(2));
    else if (bytes.startsWith("\xEF\xBB\xBF"))
        text = DecodeStrictly(QStringConverter::Utf8, bytes.mid(3));
    else
        text = DecodeAnsiText(bytes);
    if (!text || IsGarbage(*text))
        Refuse(FileName, QStringLiteral(": его текст не читается (ожидается UTF-16LE или UTF-8 с меткой порядка байтов)"));
    return *text;
}

QString ReadDataLinkFile(const QString& FileName)
{
    const QString value = TIniFile::FromText(ReadDataLinkText(FileName))
                              .ReadString(QStringLiteral("oledb"), QStringLiteral("Provider"), QString())
                              .trimmed();
    // The key is put back because ParseDataLink recognises the provider only as a "key=value"
    // pair.
    return value.isEmpty() ? QString() : QStringLiteral("Provider=") + value;
}

// With WindowsAuthentication, User and Password are ignored and don't appear in the result.
QString PanelConnectionString(const QString& Server, const QString& User, const QString& Password,
                              bool WindowsAuthentication)
{
    // A value holding ";", quotes or outer blanks is quoted, so that it reaches the server whole and
    // cannot add keys of its own; every other value stands as typed.
    if (WindowsAuthentication)
        return QStringLiteral("Data Source=") + QuoteOleDbValue(Server) + QStringLiteral(";Integrated Security=SSPI;");
    return QStringLiteral("Data Source=") + QuoteOleDbValue(Server) + QStringLiteral(";User ID=") + QuoteOleDbValue(User)
           + QStringLiteral(";Password=") + QuoteOleDbValue(Password);
}

}  // namespace kestrum::tool
