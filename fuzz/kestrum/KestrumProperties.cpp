#include "KestrumProperties.h"

#include "../FuzzCheck.h"

#include "tool/core/DataLink.h"
#include "sqlserver/db/DatabaseError.h"
#include "tool/core/IniFile.h"
#include "tool/core/KnownDatabases.h"
#include "utils/MyException.h"
#include "utils/MyUtils.h"
#include "sqlserver/db/OdbcConnectionString.h"
#include "sqlserver/db/ServerBrowser.h"
#include "utils/md5.h"
#include "utils/platform/RegFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <openssl/evp.h>


#include <cstdlib>
#include <optional>
#include <random>
#include <string>

namespace kestrum::fuzz {

using fuzzcheck::Expect;
using fuzzcheck::Fail;

namespace {

std::string Shown(const QString& text)
{
    return (text.size() > 300 ? text.left(300) + QStringLiteral("...") : text).toStdString();
}

// A file in a folder of the process's own, removed with everything in it when the process ends, so
// that no early return or failed property leaves files behind.
QString TempFile(const QString& name)
{
    static const QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("kestrum-fuzz-XXXXXX")));
    return folder.path() + QLatin1Char('/') + name;
}

void WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    Expect(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size(),
           "cannot write " + path.toStdString());
}

// The error text of the translation, or nothing when it succeeds.
std::optional<QString> TranslationError(const QString& oleDb, bool knowsLocalDot, QString* odbc = nullptr,
                                        const QString& provider = QStringLiteral("SQLOLEDB.1"))
{
    try {
        const QString result = OdbcConnectionStringFromOleDb(oleDb, provider, QStringLiteral("FreeTDS"), knowsLocalDot);
        if (odbc != nullptr)
            *odbc = result;
        return std::nullopt;
    } catch (const Exception& e) {
        return e.Message() + QLatin1Char('\n') + QString::fromUtf8(e.what());
    }
}

// Where the text gives a password: the value after "Password=" or "Pwd=" at the start of a pair, as
// far as it is made of plain characters (no separator, quote, brace or blank).
struct PasswordPlace {
    qsizetype start;
    qsizetype length;
};

QList<PasswordPlace> PasswordPlaces(const QString& text)
{
    static const QRegularExpression pair(QStringLiteral("(?:^|;)\\s*(?:password|pwd)\\s*=\\s*([^;\"'{}=\\s]{4,})"),
                                         QRegularExpression::CaseInsensitiveOption);
    QList<PasswordPlace> places;
    for (auto it = pair.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        places.append({m.capturedStart(1), m.capturedLength(1)});
    }
    return places;
}

}  // namespace

void CheckConnectionString(std::string_view input)
{
    const QString text = QString::fromUtf8(input.data(), static_cast<qsizetype>(input.size()));
    const OleDbSettings settings = ParseOleDbConnectionString(text);
    (void)OdbcConnectionStringPassword(text);  // any text is read without harm

    for (const bool knowsLocalDot : {false, true}) {
        QString odbc;
        const std::optional<QString> error = TranslationError(text, knowsLocalDot, &odbc);
        if (!error) {
            if (!settings.IntegratedSecurity) {
                Expect(OdbcConnectionStringPassword(odbc) == settings.Password,
                       "the ODBC string " + Shown(odbc) + " carries another password than " + Shown(text));
            }
            continue;
        }
        // A password value shows in the error only when the error text is the same for another value
        // in its place (then the value is a word of the message itself, not taken from the input).
        for (const PasswordPlace& place : PasswordPlaces(text)) {
            const QString password = text.mid(place.start, place.length);
            if (!error->contains(password))
                continue;
            QString other = text;
            for (qsizetype i = place.start; i < place.start + place.length; ++i)
                other[i] = other[i] == QLatin1Char('Q') ? QLatin1Char('Z') : QLatin1Char('Q');
            const std::optional<QString> otherError = TranslationError(other, knowsLocalDot);
            if (!otherError || !otherError->contains(password))
                Fail("the password " + Shown(password) + " shows in the error text " + Shown(*error));
        }
    }
}

namespace {

struct RegAnswers {
    bool loaded = false;
    QStringList answers;
    friend bool operator==(const RegAnswers&, const RegAnswers&) = default;
};

// The keys and value names the text mentions, as a reader of it would ask for them.
void Mentions(const QString& text, QStringList& keys, QStringList& names)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QSet<QString> seenKeys;
    QSet<QString> seenNames{QString()};
    names = {QString()};
    for (QString line : text.split(lineEnd)) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && keys.size() < 12) {
            QString key = line.mid(1, line.lastIndexOf(QLatin1Char(']')) - 1);
            if (key.startsWith(QLatin1Char('-')))
                key.remove(0, 1);
            if (!seenKeys.contains(key)) {
                seenKeys.insert(key);
                keys.append(key);
            }
        } else if (line.startsWith(QLatin1Char('"')) && names.size() < 12) {
            const QString name = line.mid(1, line.indexOf(QLatin1Char('"'), 1) - 1);
            if (!seenNames.contains(name)) {
                seenNames.insert(name);
                names.append(name);
            }
        }
    }
    keys.append(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE"));
}

RegAnswers Ask(const std::optional<platform::RegFile>& reg, const QStringList& keys, const QStringList& names)
{
    RegAnswers out;
    out.loaded = reg.has_value();
    if (!reg)
        return out;
    for (const QString& key : keys) {
        out.answers.append(reg->HasKey(key) ? QStringLiteral("key") : QStringLiteral("no key"));
        for (const QString& name : names) {
            try {
                const std::optional<QString> value = reg->ReadString(key, name);
                out.answers.append(value ? QStringLiteral("[") + *value + QLatin1Char(']') : QStringLiteral("none"));
            } catch (const Exception&) {
                out.answers.append(QStringLiteral("no text"));
            }
        }
    }
    return out;
}

// Loads a registry file and asks it; a file that is refused (not decodable, not a registry export)
// raises, and that refusal is an answer of its own.
RegAnswers LoadAndAsk(const QString& path, const QStringList& keys, const QStringList& names)
{
    try {
        return Ask(platform::RegFile::Load(path), keys, names);
    } catch (const Exception&) {
        RegAnswers refused;
        refused.answers.append(QStringLiteral("refused"));
        return refused;
    }
}

}  // namespace

void CheckRegFile(std::string_view input)
{
    const QByteArray bytes(input.data(), static_cast<qsizetype>(input.size()));
    const QString path = TempFile(QStringLiteral("reg"));

    // Any bytes: read or refused.
    WriteFile(path, bytes);
    QStringList keys;
    QStringList names;
    const QString text = QString::fromUtf8(bytes);
    Mentions(text, keys, names);
    LoadAndAsk(path, keys, names);
    Ask(platform::RegFile::Parse(text), keys, names);

    // The same text in both encodings the registry editor writes. An old REGEDIT4 export is not
    // Unicode, so only its plain ASCII texts read alike either way.
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (!ascii && text.startsWith(QStringLiteral("REGEDIT4")))
        return;
    QByteArray utf16("\xFF\xFE", 2);
    for (const QChar c : text) {
        utf16.append(static_cast<char>(c.unicode() & 0xFF));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    WriteFile(path, text.toUtf8());
    const RegAnswers fromUtf8 = LoadAndAsk(path, keys, names);
    WriteFile(path, utf16);
    const RegAnswers fromUtf16 = LoadAndAsk(path, keys, names);
    QFile::remove(path);
    Expect(fromUtf8 == fromUtf16, "UTF-8 and UTF-16 read differently (" + std::to_string(fromUtf8.loaded) + "/"
                                      + std::to_string(fromUtf16.loaded) + "): " + Shown(text) + "\nUTF-8: "
                                      + Shown(fromUtf8.answers.join(QLatin1Char('|'))) + "\nUTF-16: "
                                      + Shown(fromUtf16.answers.join(QLatin1Char('|'))));
}

void CheckPathMacros(std::string_view input)
{
    // Folders and a registry of the check's own, so that nothing of the user's is read or made.
    static const bool prepared = [] {
        const QString home = TempFile(QStringLiteral("home"));
        QDir().mkpath(home);
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
        const QString reg = home + QStringLiteral("/kestrum.reg");
        WriteFile(reg, QByteArrayLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fuzz]\r\n"
                                         "\"Path\"=\"C:\\\\Data\\\\..\\\\%tmp%\\\\x\"\r\n"
                                         "\"Macro\"=\"%registry:HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Fuzz\\\\Path%\"\r\n"
                                         "\"Number\"=dword:00000001\r\n"
                                         "\"Empty\"=\"\"\r\n"));
        qputenv("KESTRUM_REGISTRY_FILE", reg.toUtf8());
        return true;
    }();
    (void)prepared;

    const QString text = QString::fromUtf8(input.data(), static_cast<qsizetype>(input.size()));
    QString expanded;
    try {
        expanded = ExpandPathMacros(text);
    } catch (const Exception&) {
        return;  // a registry value that holds no text is reported so
    }
    if (!text.contains(QLatin1Char('%')))
        Expect(expanded == ResolveParentRefs(text), "a text without macros changed: " + Shown(text));
}

void CheckMd5(std::string_view input)
{
    const std::size_t head = std::min<std::size_t>(4, input.size());
    std::uint32_t seed = 0;
    for (std::size_t i = 0; i < head; ++i)
        seed = seed << 8 | static_cast<unsigned char>(input[i]);
    const std::string_view data = input.substr(head);

    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int expectedLength = 0;
    Expect(EVP_Digest(data.data(), data.size(), expected, &expectedLength, EVP_md5(), nullptr) == 1
               && expectedLength == 16,
           "OpenSSL's MD5 failed");
    const MD5Digest reference = [&] {
        MD5Digest d{};
        std::copy(expected, expected + 16, d.begin());
        return d;
    }();

    std::mt19937 rng(seed);
    TMD5 md5;
    // Twice: Final starts the object afresh.
    for (int round = 0; round < 2; ++round) {
        std::size_t at = 0;
        while (at < data.size()) {
            const std::size_t piece = std::uniform_int_distribution<std::size_t>(0, std::min<std::size_t>(data.size() - at, 150))(rng);
            md5.Update(data.data() + at, piece);
            at += piece;
        }
        Expect(md5.Final() == reference, "the digest in pieces differs from OpenSSL's (round " + std::to_string(round) + ")");
    }
    Expect(MD5Bytes(data.data(), data.size()) == reference, "MD5Bytes differs from OpenSSL's");
}

namespace {

// The section and key names a settings text mentions, as a reader of it would ask for them.
void IniMentions(const QString& text, QStringList& sections, QStringList& keys)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    for (QString line : text.split(lineEnd)) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && sections.size() < 12)
            sections.append(line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed());
        else if (line.contains(QLatin1Char('=')) && keys.size() < 12)
            keys.append(line.left(line.indexOf(QLatin1Char('='))).trimmed());
    }
    sections.append(QStringLiteral("Main"));
    keys.append(QStringLiteral("Server"));
}

QStringList IniAnswers(const QByteArray& bytes, const QStringList& sections, const QStringList& keys)
{
    const tool::TIniFile ini = tool::TIniFile::FromBytes(bytes);
    QStringList answers;
    for (const QString& section : sections) {
        for (const QString& key : keys) {
            answers.append(ini.ReadString(section, key, QStringLiteral("<none>")) + QLatin1Char('|')
                           + QString::number(ini.ReadInteger(section, key, -7)) + QLatin1Char('|')
                           + QString::number(ini.ReadInt64(section, key, -7)) + QLatin1Char('|')
                           + QString::number(ini.ReadBool(section, key, true)));
        }
    }
    return answers;
}

void ExpectSameIni(const QByteArray& one, const QByteArray& other, const QStringList& sections,
                   const QStringList& keys, const std::string& what)
{
    const QStringList a = IniAnswers(one, sections, keys);
    const QStringList b = IniAnswers(other, sections, keys);
    Expect(a == b, what + " read differently: " + Shown(QString::fromUtf8(one)) + "\n" + Shown(a.join(QLatin1Char('\n')))
                       + "\nagainst\n" + Shown(b.join(QLatin1Char('\n'))));
}

QByteArray Utf16LeWithMark(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

}  // namespace

void CheckIniFile(std::string_view input)
{
    const QByteArray bytes(input.data(), static_cast<qsizetype>(input.size()));
    QStringList sections;
    QStringList keys;
    const QString text = QString::fromUtf8(bytes);
    IniMentions(text, sections, keys);
    IniMentions(tool::DecodeSettingsText(bytes), sections, keys);
    (void)IniAnswers(bytes, sections, keys);  // any bytes
    (void)tool::ParseInteger(text);

    const QByteArray utf8 = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    ExpectSameIni(utf8, Utf16LeWithMark(text), sections, keys, "UTF-8 and UTF-16LE");
    // Without a mark the bytes are ANSI text (windows-1251 here): the same as that text in UTF-8.
    if (!bytes.startsWith("\xEF\xBB\xBF") && !bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF"))
        ExpectSameIni(bytes, QByteArray("\xEF\xBB\xBF") + tool::DecodeSettingsText(bytes).toUtf8(), sections, keys,
                      "ANSI and UTF-8");
}

namespace {

// The error text of the panel's string translated for the driver with the data link's provider.
std::optional<QString> PanelError(const tool::DataLink& link, const QString& password)
{
    const QString panel = tool::PanelConnectionString(link.DataSource, link.User, password, link.IntegratedSecurity);
    return TranslationError(panel, false, nullptr, link.Provider.isEmpty() ? QStringLiteral("SQLOLEDB.1") : link.Provider);
}

}  // namespace

void CheckDataLink(std::string_view input)
{
    const QByteArray bytes(input.data(), static_cast<qsizetype>(input.size()));
    const QString path = TempFile(QStringLiteral("udl"));
    WriteFile(path, bytes);
    QString connectionString;
    try {
        connectionString = tool::ReadDataLinkFile(path);
    } catch (const MyException& error) {
        // Text that decodes to garbage is refused, naming the file and nothing of its content.
        Expect(error.Message().startsWith(QStringLiteral("Файл подключения \"") + path + QStringLiteral("\" не прочитан")),
               "the data link is refused with " + Shown(error.Message()));
    }
    QFile::remove(path);
    Expect(connectionString.isEmpty() || connectionString.startsWith(QStringLiteral("Provider=")),
           "the data link reads as " + Shown(connectionString));
    if (connectionString.isEmpty())
        connectionString = QString::fromUtf8(bytes);

    const tool::DataLink link = tool::ParseDataLink(connectionString);
    if (!link.HasServerAndUser())
        return;  // nothing is applied
    const QString panel = tool::PanelConnectionString(link.DataSource, link.User, link.Password, link.IntegratedSecurity);
    const OleDbSettings read = ParseOleDbConnectionString(panel);
    Expect(read.DataSource == link.DataSource, "the panel's string " + Shown(panel) + " gives another server");
    if (!link.IntegratedSecurity) {
        Expect(read.UserId == link.User && read.Password == link.Password,
               "the panel's string " + Shown(panel) + " gives another user or password");
    }

    const std::optional<QString> error = PanelError(link, link.Password);
    if (!error || link.Password.size() < 4 || !error->contains(link.Password))
        return;
    // Shown only as a word of the message itself: then another password in its place shows too.
    QString other = link.Password;
    for (QChar& c : other)
        c = c == QLatin1Char('Q') ? QLatin1Char('Z') : QLatin1Char('Q');
    const std::optional<QString> otherError = PanelError(link, other);
    if (!otherError || !otherError->contains(link.Password))
        Fail("the password " + Shown(link.Password) + " shows in the error text " + Shown(*error));
}

void CheckKnownDatabases(std::string_view input)
{
    const QString path = TempFile(QStringLiteral("dbs.xml"));
    WriteFile(path, QByteArray(input.data(), static_cast<qsizetype>(input.size())));
    tool::KnownDatabases list;
    list.Add(QStringLiteral("left over"), {});
    try {
        tool::LoadDBList(path, list);
    } catch (const Exception& e) {
        QFile::remove(path);
        Expect(e.Message().startsWith(QStringLiteral("Список названий баз данных не загружен.")),
               "dbs.xml refused with " + Shown(e.Message()));
        Expect(list.Names().isEmpty(), "a refused dbs.xml leaves names in the list");
        return;
    }
    QFile::remove(path);
    for (const QString& name : list.Names())
        Expect(list.Find(name).has_value(), "the name " + Shown(name) + " of the list is not found");
}

namespace {

// An answer framed as the browser frames it.
QByteArray BrowserFrame(const QByteArray& Text)
{
    return QByteArray(1, '\x05') + static_cast<char>(Text.size() & 0xFF) + static_cast<char>((Text.size() >> 8) & 0xFF) + Text;
}

std::string PortText(const std::optional<quint16>& Port)
{
    return Port ? std::to_string(*Port) : std::string("nothing");
}

}  // namespace

void CheckBrowserReply(std::string_view input)
{
    const QByteArray bytes(input.data(), static_cast<qsizetype>(input.size()));
    const QString instance = QStringLiteral("SQLEXPRESS");

    // Any bytes, as they came and with a size field that fits them: a port only from a "tcp" pair.
    const QByteArray framed = BrowserFrame(bytes.left(1024));
    for (const QByteArray& reply : {bytes, framed}) {
        const std::optional<quint16> port = InstancePortFromReply(reply, instance);
        if (port && *port != 0)
            Expect(reply.toLower().contains("tcp;"), "port " + PortText(port) + " from an answer without a tcp pair");
    }

    // An answer made of the input's pieces gives its port, for that instance only; cut short, it
    // gives nothing or that port, never another.
    QByteArray name = bytes.left(200);
    name.replace(';', QByteArray()).replace('\0', QByteArray());
    const quint16 port = static_cast<quint16>(1 + (qHash(bytes) % 65535));
    const QByteArray text = "ServerName;" + name + ";InstanceName;" + instance.toLatin1() + ";IsClustered;No;Version;"
                            + name.left(20) + ";tcp;" + QByteArray::number(port) + ";np;\\\\" + name.left(30) + "\\pipe\\sql\\query;;";
    const std::optional<quint16> found = InstancePortFromReply(BrowserFrame(text), instance.toLower());
    Expect(found == port, "the answer " + Shown(QString::fromLatin1(text)) + " gives " + PortText(found) + ", not "
                              + std::to_string(port));
    Expect(!InstancePortFromReply(BrowserFrame(text), QStringLiteral("OTHER")), "a port for an instance not answered for");
    for (qsizetype cut = 0; cut < text.size(); cut += 1 + text.size() / 16) {
        const std::optional<quint16> partial = InstancePortFromReply(BrowserFrame(text.left(cut)), instance);
        Expect(!partial || *partial == port, "a cut answer gives port " + PortText(partial));
    }

    // The input as a data source: a named instance found in it can be asked for.
    const std::optional<NamedInstance> named = ParseNamedInstance(QString::fromUtf8(bytes));
    if (named) {
        Expect(!named->Host.isEmpty() && !named->Instance.isEmpty(), "a named instance without host or instance");
        Expect(InstanceQuery(named->Instance).size() == named->Instance.size() + 2, "the question does not carry the name byte for byte");
    }
}

}  // namespace kestrum::fuzz
