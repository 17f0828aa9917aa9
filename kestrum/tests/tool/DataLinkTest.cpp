/*
 * Checks reading a data-link string from a file, splitting it into settings, and building a
 * connection string from values typed by hand. Text moves from ReadDataLinkFile, which picks the
 * connection line out of the file's bytes, to ParseDataLink, which splits it into fields.
 * PanelConnectionString goes the other way, and its output is read back through
 * ParseOleDbConnectionString to show that nothing typed is lost. The two parsers follow different
 * rules on blanks, quotes and the integrated-security value, and one test pins those differences.
 * The file tests write real files into a temporary folder and close them before reading.
 */
#include "tool/core/DataLink.h"
#include "utils/MyException.h"
#include "sqlserver/db/OdbcConnectionString.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

using namespace kestrum::tool;

namespace {

TEST(DataLink, TakesPairsApart)
{
    // One string covers several rules. Only the first equals sign splits a pair, so Password keeps
    // "a=b". Blanks around a key are dropped, so " Initial Catalog " still counts. A fragment
    // without an equals sign is skipped. Keys ignore case and the last one wins, so "user
    // id=later" replaces "sa".
    const DataLink link = ParseDataLink(QStringLiteral(
        "Provider=SQLOLEDB.1;Password=a=b;Persist Security Info=True;User ID=sa; Initial Catalog =base;"
        "Data Source=.\\SQLEXPRESS;no pair;user id=later"));
    EXPECT_EQ(link.Provider, QStringLiteral("SQLOLEDB.1"));
    EXPECT_EQ(link.Password, QStringLiteral("a=b"));
    EXPECT_EQ(link.User, QStringLiteral("later"));
    EXPECT_EQ(link.Catalog, QStringLiteral("base"));
    EXPECT_EQ(link.DataSource, QStringLiteral(".\\SQLEXPRESS"));
    EXPECT_FALSE(link.IntegratedSecurity);
    EXPECT_TRUE(link.HasServerAndUser());
}

TEST(DataLink, ValuesAreNotTrimmedAndASemicolonEndsThem)
{
    // The value keeps both of its blanks, and the "y" after the semicolon is a separate fragment
    // without an equals sign, so it is not joined to the password.
    const DataLink link = ParseDataLink(QStringLiteral("Password= x ;y;User ID=u"));
    EXPECT_EQ(link.Password, QStringLiteral(" x "));
}

TEST(DataLink, IntegratedSecurityOnlyForSspiInCapitals)
{
    // The comparison is exact, unlike the one for keys. The flag also follows the last pair: after
    // SSPI sets it, a later "True" turns it off again.
    EXPECT_TRUE(ParseDataLink(QStringLiteral("Integrated Security=SSPI")).IntegratedSecurity);
    EXPECT_FALSE(ParseDataLink(QStringLiteral("Integrated Security=sspi")).IntegratedSecurity);
    EXPECT_FALSE(ParseDataLink(QStringLiteral("Integrated Security=SSPI;Integrated Security=True")).IntegratedSecurity);
}

TEST(DataLink, PanelString)
{
    // Values without special characters are written bare, and an equals sign, a percent sign or a
    // closing backslash does not count as special. With integrated security the user and password
    // are left out, and that form ends in a semicolon while the other does not.
    EXPECT_EQ(PanelConnectionString(QStringLiteral(".\\sqlexpress"), QStringLiteral("sa"), QStringLiteral("p=%\\"), false),
              QStringLiteral("Data Source=.\\sqlexpress;User ID=sa;Password=p=%\\"));
    EXPECT_EQ(PanelConnectionString(QStringLiteral("srv"), QStringLiteral("u"), QStringLiteral("p"), true),
              QStringLiteral("Data Source=srv;Integrated Security=SSPI;"));
}

TEST(DataLink, PanelValuesReachTheConnectionWhole)
{
    // What the connection reads back out of the panel's string is what was typed, and a value
    // cannot add a key of its own.
    for (const QString& password : {QStringLiteral("p;a=s"), QStringLiteral("\"x'"), QStringLiteral(" blank "),
                                    QStringLiteral("x;Initial Catalog=other"), QStringLiteral("%1\\")}) {
        // The server and user carry semicolons too, so all three values are tested at once. If
        // "srv;Provider=X" were written bare, the reader would see a Provider key; instead
        // Provider and InitialCatalog must stay empty. The "%1" sample would be damaged if the
        // string were built by chained QString::arg calls.
        const kestrum::OleDbSettings read = kestrum::ParseOleDbConnectionString(
            PanelConnectionString(QStringLiteral("srv;Provider=X"), QStringLiteral("u;v"), password, false));
        EXPECT_EQ(read.Password, password);
        EXPECT_EQ(read.UserId, QStringLiteral("u;v"));
        EXPECT_EQ(read.DataSource, QStringLiteral("srv;Provider=X"));
        EXPECT_EQ(read.Provider, QString());
        EXPECT_EQ(read.InitialCatalog, QString());
    }
}

TEST(DataLink, ReadsWrittenValuesAsWrittenWhereTheTranslationReadsThemAsTheProviderDoes)
{
    // For ParseDataLink a quote is an ordinary character, so the password stops at the inner
    // semicolon as "\" x" and the rest is a fragment without a pair. ParseOleDbConnectionString
    // trims the bare server name, takes the quotes off while keeping the blank and semicolon
    // inside them, and accepts "true" for integrated security.
    const QString written = QStringLiteral("Data Source= srv ;Password=\" x;y\";Integrated Security=true");
    const DataLink panel = ParseDataLink(written);
    EXPECT_EQ(panel.DataSource, QStringLiteral(" srv "));
    EXPECT_EQ(panel.Password, QStringLiteral("\" x"));
    EXPECT_FALSE(panel.IntegratedSecurity);
    const kestrum::OleDbSettings provider = kestrum::ParseOleDbConnectionString(written);
    EXPECT_EQ(provider.DataSource, QStringLiteral("srv"));
    EXPECT_EQ(provider.Password, QStringLiteral(" x;y"));
    EXPECT_TRUE(provider.IntegratedSecurity);
}

TEST(DataLink, ReadsTheLineUnderOledbOfAUtf16File)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("link.udl"));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The encoder writes no byte order mark by default, so the two mark bytes are written by hand
    // first.
    QStringEncoder encoder(QStringConverter::Utf16LE);
    file.write("\xFF\xFE", 2);
    file.write(encoder.encode(QStringLiteral(
        "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
        "Provider=SQLOLEDB.1;Password=п%2\\\";User ID=оператор;Data Source=сервер\\SQL\r\n")));
    file.close();
    // The result is the connection line alone: the section header, the comment line and the
    // closing line break are gone, while the percent sign, backslash and quote come through
    // unchanged.
    EXPECT_EQ(ReadDataLinkFile(name),
              QStringLiteral("Provider=SQLOLEDB.1;Password=п%2\\\";User ID=оператор;Data Source=сервер\\SQL"));
    // A file that does not exist gives an empty string, not an exception, so callers can tell it
    // from an unreadable one.
    EXPECT_EQ(ReadDataLinkFile(dir.filePath(QStringLiteral("none.udl"))), QString());
}

// The line under [oledb] with Cyrillic in it, as the bytes of each encoding a data-link file may use.
QByteArray EncodedLink(QStringConverter::Encoding Encoding)
{
    // The result has no byte order mark. Each caller puts the mark in front, or leaves it out on
    // purpose to get a broken file.
    QStringEncoder encoder(Encoding);
    return encoder.encode(QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                                         "Provider=SQLOLEDB.1;User ID=оператор;Data Source=сервер\r\n"));
}

TEST(DataLink, IsReadByItsByteOrderMark)
{
    const QString expected = QStringLiteral("Provider=SQLOLEDB.1;User ID=оператор;Data Source=сервер");
    // Every entry must decode to the same text, so a wrong choice of encoding shows up in the
    // Cyrillic letters. The last entry also has no comment line after the header, which shows that
    // the line is optional.
    const struct {
        const char* Name;
        QByteArray Bytes;
    } cases[] = {
        {"UTF-16LE", QByteArray("\xFF\xFE", 2) + EncodedLink(QStringConverter::Utf16LE)},
        {"UTF-16BE", QByteArray("\xFE\xFF", 2) + EncodedLink(QStringConverter::Utf16BE)},
        {"UTF-8", QByteArray("\xEF\xBB\xBF") + EncodedLink(QStringConverter::Utf8)},
        // No mark: the ANSI code page, windows-1251 here.
        {"windows-1251", QByteArray("[oledb]\r\nProvider=SQLOLEDB.1;User ID=\xEE\xEF\xE5\xF0\xE0\xF2\xEE\xF0;"
                                    "Data Source=\xF1\xE5\xF0\xE2\xE5\xF0\r\n")},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString name = dir.filePath(QString::fromLatin1(c.Name));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.Bytes);
        file.close();
        EXPECT_EQ(ReadDataLinkFile(name), expected) << c.Name;
    }
}

TEST(DataLink, GarbageIsReportedNamingTheFile)
{
    // The filler alone is as long as the limit, so the 38 bytes of header and keys in front of it
    // push the file over.
    QByteArray large("[oledb]\r\nProvider=SQLOLEDB.1;Password=");
    large += QByteArray(MaxDataLinkFileSize, 'x');
    // Each entry breaks one rule. UTF-16 without its mark is full of zero bytes; 0xC3 must be
    // followed by a continuation byte, which 0x28 is not; an odd byte count leaves half a UTF-16
    // unit at the end; and the bytes 1 and 2 decode without error in a code page, so they have to
    // be refused as characters.
    const struct {
        const char* Name;
        QByteArray Bytes;
    } cases[] = {
        {"utf16-without-mark", EncodedLink(QStringConverter::Utf16LE)},
        {"utf8-mark-bad-bytes", QByteArray("\xEF\xBB\xBF[oledb]\r\nProvider=SQLOLEDB.1;User ID=\xC3\x28\r\n")},
        {"utf16-odd-length", QByteArray("\xFF\xFE", 2) + EncodedLink(QStringConverter::Utf16LE) + QByteArray("\x41")},
        {"control-characters", QByteArray("[oledb]\r\nProvider=SQLOLEDB.1;User ID=\x01\x02\r\n")},
        {"too-large", large},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString name = dir.filePath(QString::fromLatin1(c.Name));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.Bytes);
        file.close();
        try {
            ReadDataLinkFile(name);
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const kestrum::MyException& e) {
            // Only the start of the message is compared, since the reason that follows differs
            // from case to case. The full path must be in it.
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Файл подключения \"") + name + QStringLiteral("\" не прочитан")))
                << c.Name << ": " << e.Message().toStdString();
        }
    }
    // A folder is no file; nothing at all is no data link.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.udl")));
    EXPECT_THROW(ReadDataLinkFile(dir.filePath(QStringLiteral("folder.udl"))), kestrum::MyException);
    EXPECT_EQ(ReadDataLinkFile(dir.filePath(QStringLiteral("none.udl"))), QString());
}

}  // namespace
