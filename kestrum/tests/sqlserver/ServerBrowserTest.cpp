// The pure half of finding a named instance: which data sources name one, the question and the
// reading of the browser's answer (bytes from the network, read as hostile input).
#include "sqlserver/db/OdbcConnectionString.h"
#include "sqlserver/db/ServerBrowser.h"

#include <gtest/gtest.h>

using namespace kestrum;

namespace {

// An answer as the browser frames it: 0x05, the text's size (two bytes, little end first), the text.
QByteArray Answer(const QByteArray& Text)
{
    // For a text of 300 bytes the size bytes are 44 and 1, as 1 * 256 + 44 = 300. Starting from a
    // QByteArray makes each + append a byte instead of adding integers.
    return QByteArray(1, '\x05') + char(Text.size() & 0xFF) + char(Text.size() >> 8) + Text;
}

// Keys and values alternate, separated by semicolons, and the double semicolon closes the record.
const QByteArray Express = "ServerName;DBHOST;InstanceName;SQLEXPRESS;IsClustered;No;Version;16.0.1000.6;tcp;49703;"
                           "np;\\\\DBHOST\\pipe\\MSSQL$SQLEXPRESS\\sql\\query;;";

}  // namespace

TEST(NamedInstance, OnlyAnAskableInstanceNameIsLookedUp)
{
    // Port 0 in an accepted case means that the data source gave no port, while an explicit ",0"
    // is refused. Host, Instance and Port of the refused cases are not compared.
    const struct {
        const char* Name;
        QString DataSource;
        bool Named;
        QString Host;
        QString Instance;
        quint16 Port;
    } cases[] = {
        {"instance", QStringLiteral("localhost\\sqlexpress"), true, QStringLiteral("localhost"), QStringLiteral("sqlexpress"), 0},
        {"blanks around the parts", QStringLiteral(" db host \\ SQL$2 , 1500 "), true, QStringLiteral("db host"), QStringLiteral("SQL$2"), 1500},
        {"port after the instance", QStringLiteral("10.1.2.3\\A,65535"), true, QStringLiteral("10.1.2.3"), QStringLiteral("A"), 65535},
        {"host and port", QStringLiteral("dbhost,1433"), false, {}, {}, 0},
        {"host alone", QStringLiteral("dbhost"), false, {}, {}, 0},
        {"no host", QStringLiteral("\\sqlexpress"), false, {}, {}, 0},
        {"no instance", QStringLiteral("dbhost\\"), false, {}, {}, 0},
        {"port zero", QStringLiteral("dbhost\\A,0"), false, {}, {}, 0},
        {"port too large", QStringLiteral("dbhost\\A,65536"), false, {}, {}, 0},
        {"port not digits", QStringLiteral("dbhost\\A,+15"), false, {}, {}, 0},
        {"second separator", QStringLiteral("dbhost\\A\\B"), false, {}, {}, 0},
        {"separator of the answer", QStringLiteral("dbhost\\A;tcp"), false, {}, {}, 0},
        {"not ASCII", QStringLiteral("dbhost\\Экземпляр"), false, {}, {}, 0},
        {"33 characters", QStringLiteral("dbhost\\") + QString(33, QLatin1Char('A')), false, {}, {}, 0},
    };
    for (const auto& c : cases) {
        // Puts the case's name into a failure message, since the assertions are the same lines for
        // every case.
        SCOPED_TRACE(c.Name);
        const std::optional<NamedInstance> named = ParseNamedInstance(c.DataSource);
        // ASSERT ends the whole test on a mismatch, so named is not dereferenced below when it is
        // empty.
        ASSERT_EQ(named.has_value(), c.Named);
        if (!named)
            continue;
        EXPECT_EQ(named->Host, c.Host);
        EXPECT_EQ(named->Instance, c.Instance);
        EXPECT_EQ(named->Port, c.Port);
    }
    // The 12 bytes are the type byte, ten letters and the closing zero. The explicit length keeps
    // that zero, which a plain C string conversion would drop.
    EXPECT_EQ(InstanceQuery(QStringLiteral("SQLEXPRESS")), QByteArray("\x04SQLEXPRESS\0", 12));
}

TEST(NamedInstance, TheAnswerGivesOnlyTheAskedInstancesPort)
{
    // Carries a port of its own, 50000, so taking the first port in the answer instead of the
    // asked instance's would show.
    const QByteArray other = "ServerName;DBHOST;InstanceName;OTHER;IsClustered;No;Version;16.0;tcp;50000;;";
    QByteArray sized = Answer(Express);
    // The header now claims 133 bytes for the 132 of Express.
    sized[1] = static_cast<char>(sized[1] + 1);
    // An expected port of 0 means that the instance was found but lists no TCP; nullopt means that
    // the answer gives nothing usable. In the oversized case the text has 1,036 bytes, and its
    // first record alone would have given 1500, so the size must be what refuses it.
    const struct {
        const char* Name;
        QByteArray Reply;
        std::optional<quint16> Port;
    } cases[] = {
        {"the instance", Answer(Express), 49703},
        {"name in another case", Answer(Express.toLower()), 49703},
        {"after another instance", Answer(other + Express), 49703},
        {"another instance only", Answer(other), std::nullopt},
        {"no TCP", Answer("ServerName;DBHOST;InstanceName;SQLEXPRESS;IsClustered;No;np;\\\\DBHOST\\pipe\\sql\\query;;"), 0},
        {"record not ended", Answer("ServerName;DBHOST;InstanceName;SQLEXPRESS;tcp;49703;"), std::nullopt},
        {"key without value", Answer("InstanceName;SQLEXPRESS;tcp;;"), std::nullopt},
        {"port not digits", Answer("InstanceName;SQLEXPRESS;tcp;0x50;;"), std::nullopt},
        {"port zero", Answer("InstanceName;SQLEXPRESS;tcp;0;;"), std::nullopt},
        {"port too large", Answer("InstanceName;SQLEXPRESS;tcp;65536;;"), std::nullopt},
        {"port too long", Answer("InstanceName;SQLEXPRESS;tcp;000001433;;"), std::nullopt},
        {"first value counts", Answer("InstanceName;SQLEXPRESS;tcp;1500;tcp;1600;;"), 1500},
        {"size disagrees", sized, std::nullopt},
        {"another type", QByteArray(1, '\x04') + Answer(Express).mid(1), std::nullopt},
        {"header only", Answer(QByteArray()), std::nullopt},
        {"cut header", QByteArray("\x05\x01", 2), std::nullopt},
        {"over the size of one answer", Answer("InstanceName;SQLEXPRESS;tcp;1500;;" + QByteArray(1000, 'x') + ";;"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Compares optionals, so 0 and nullopt do not pass for each other.
        EXPECT_EQ(InstancePortFromReply(c.Reply, QStringLiteral("SQLEXPRESS")), c.Port);
    }
}

TEST(OdbcConnectionString, TheServerIsReadAndReplacedWhereItStands)
{
    // The password is "a;b};server": inside braces a semicolon is plain text and "}}" stands for
    // one brace. Splitting at every semicolon, or searching for the word "server", would therefore
    // go wrong on this string.
    const QString odbc = QStringLiteral("DRIVER={FreeTDS};SERVER={localhost\\sqlexpress};UID={sa};PWD={a;b}};server}");
    EXPECT_EQ(OdbcConnectionStringServer(odbc), QStringLiteral("localhost\\sqlexpress"));
    // The new value takes the old one's place; the order and the text of the other keys must not
    // change.
    EXPECT_EQ(WithOdbcServer(odbc, QStringLiteral("localhost,49703")),
              QStringLiteral("DRIVER={FreeTDS};SERVER={localhost,49703};UID={sa};PWD={a;b}};server}"));
    // The brace in "h}x,1" has to be doubled when written. Otherwise it would end the server value
    // early and upset the reading of the keys after it, which the password shows here.
    EXPECT_EQ(OdbcConnectionStringPassword(WithOdbcServer(odbc, QStringLiteral("h}x,1"))), QStringLiteral("a;b};server"));
    EXPECT_EQ(OdbcConnectionStringServer(WithOdbcServer(odbc, QStringLiteral("h}x,1"))), QStringLiteral("h}x,1"));
    // Without a SERVER key there is nothing to replace, and the string comes back unchanged
    // instead of gaining one.
    EXPECT_EQ(WithOdbcServer(QStringLiteral("DRIVER={x};"), QStringLiteral("h,1")), QStringLiteral("DRIVER={x};"));
}
