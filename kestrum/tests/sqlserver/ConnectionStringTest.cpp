/*
 * Checks, without a driver or a server, how an OLE DB connection string is parsed, checked and
 * rewritten as an ODBC one, and how a password is found in the ODBC string and masked in messages.
 * The table-driven cases compare the whole translated string, so the order of the keys and the
 * bracing count as well as the values. The later tests take the steps singly: reading keys,
 * quoting values, mapping the local host, refusing providers and unclosed quotes. The tests share
 * no state, and several of them make sure that an error text cannot give the password away.
 */
#include "sqlserver/db/DatabaseError.h"
#include "sqlserver/db/OdbcConnectionString.h"

#include <gtest/gtest.h>

using namespace kestrum;

namespace {

// One row of the table: an OLE DB string and a driver go in, the exact ODBC string comes out. Name
// becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
struct TranslationCase {
    const char* Name;
    QString OleDb;
    QString Driver;
    // When false, a server of "." or "(local)" has to come out as "localhost"; when true, the dot
    // is passed on to the driver.
    bool KnowsDot;
    QString Odbc;
};

// GoogleTest finds this overload through the argument's namespace and prints the short name in
// place of the bytes of the struct.
void PrintTo(const TranslationCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class Translation : public ::testing::TestWithParam<TranslationCase> {};

}  // namespace

// The second argument is the provider assumed when the string names none, which is so in most
// rows; CatalogAndPort and NativeClientProvider bring their own.
TEST_P(Translation, GivesTheOdbcString)
{
    const TranslationCase& c = GetParam();
    EXPECT_EQ(OdbcConnectionStringFromOleDb(c.OleDb, QStringLiteral("SQLOLEDB.1"), c.Driver, c.KnowsDot), c.Odbc);
}

// In HostileValuesStayInsideTheirBraces, the unquoted user name ends at the semicolon, so "a"
// remains and the piece "b" is dropped. The quoted password keeps its semicolons, its doubled
// quote becomes one, and each closing brace is doubled: p}w turns into {p}}w, so the DRIVER=
// inside it cannot become a key of its own. A login without a password still gets PWD={}, while a
// Windows login gets neither UID nor PWD.
INSTANTIATE_TEST_SUITE_P(
    OleDbToOdbc, Translation,
    ::testing::Values(
        TranslationCase{"SqlLogin", QStringLiteral("Data Source=.\\sqlexpress;User ID=sa;Password=pw"),
                        QStringLiteral("FreeTDS"), false,
                        QStringLiteral("DRIVER={FreeTDS};SERVER={localhost\\sqlexpress};UID={sa};PWD={pw};")},
        TranslationCase{"DotKeptForMicrosoftDriver", QStringLiteral("Data Source=.\\sqlexpress;User ID=sa;Password=pw"),
                        QStringLiteral("ODBC Driver 17 for SQL Server"), true,
                        QStringLiteral("DRIVER={ODBC Driver 17 for SQL Server};SERVER={.\\sqlexpress};UID={sa};PWD={pw};")},
        TranslationCase{"WindowsLogin", QStringLiteral("Data Source=(local);Integrated Security=SSPI;"),
                        QStringLiteral("FreeTDS"), false,
                        QStringLiteral("DRIVER={FreeTDS};SERVER={localhost};Trusted_Connection=Yes;")},
        TranslationCase{"CatalogAndPort",
                        QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=tamsel_ts;Data Source=db1,1433;User ID=u"),
                        QStringLiteral("FreeTDS"), false,
                        QStringLiteral("DRIVER={FreeTDS};SERVER={db1,1433};DATABASE={tamsel_ts};UID={u};PWD={};")},
        TranslationCase{"HostileValuesStayInsideTheirBraces",
                        QStringLiteral("Data Source=srv;User ID=a;b;Password=\"p}w;DRIVER={x};=\"\"\""),
                        QStringLiteral("Free}TDS"), false,
                        QStringLiteral("DRIVER={Free}}TDS};SERVER={srv};UID={a};PWD={p}}w;DRIVER={x}};=\"};")},
        TranslationCase{"LaterKeyWinsAndCaseDoesNotMatter",
                        QStringLiteral("data source=a; DATA SOURCE = b ;user id=x;PASSWORD='it''s'"),
                        QStringLiteral("FreeTDS"), false,
                        QStringLiteral("DRIVER={FreeTDS};SERVER={b};UID={x};PWD={it's};")},
        TranslationCase{"NativeClientProvider",
                        QStringLiteral("Provider=SQLNCLI11;Data Source=.;User ID=sa;Password="),
                        QStringLiteral("FreeTDS"), false,
                        QStringLiteral("DRIVER={FreeTDS};SERVER={localhost};UID={sa};PWD={};")}),
    [](const ::testing::TestParamInfo<TranslationCase>& Info) { return std::string(Info.param.Name); });

// Only the first equals sign separates key from value, so Password=a=b gives "a=b". A key without
// a field here, such as Persist Security Info, is no error, and "sspi" counts in lower case too.
TEST(OleDbConnectionString, ReadsTheKeysTheToolUses)
{
    const OleDbSettings s = ParseOleDbConnectionString(
        QStringLiteral("Provider=SQLOLEDB.1;Password=a=b;Persist Security Info=True;User ID=sa;"
                       "Initial Catalog=tamsel_ts;Data Source=.\\sqlexpress;Integrated Security=sspi"));
    EXPECT_EQ(s.Provider, QStringLiteral("SQLOLEDB.1"));
    EXPECT_EQ(s.Password, QStringLiteral("a=b"));
    EXPECT_EQ(s.UserId, QStringLiteral("sa"));
    EXPECT_EQ(s.InitialCatalog, QStringLiteral("tamsel_ts"));
    EXPECT_EQ(s.DataSource, QStringLiteral(".\\sqlexpress"));
    EXPECT_TRUE(s.IntegratedSecurity);
}

// A round trip: whatever QuoteOleDbValue writes, the parser has to read back unchanged. The values
// cover a separator, both kinds of quote, outer spaces, which an unquoted value would lose, and
// the empty string.
TEST(OleDbConnectionString, QuotesValuesThatNeedIt)
{
    for (const QString& value : {QStringLiteral("plain"), QStringLiteral("a;b"), QStringLiteral("say \"hi\""),
                                 QStringLiteral(" padded "), QStringLiteral("it's"), QString()}) {
        // The user name after the password shows that the quoted value ended where it should and
        // did not swallow the next key.
        const OleDbSettings s = ParseOleDbConnectionString(QStringLiteral("Password=") + QuoteOleDbValue(value)
                                                           + QStringLiteral(";User ID=u"));
        EXPECT_EQ(s.Password, value);
        EXPECT_EQ(s.UserId, QStringLiteral("u"));
    }
    // Fixes the written form too, which the round trip alone would leave open.
    EXPECT_EQ(QuoteOleDbValue(QStringLiteral("a;b")), QStringLiteral("\"a;b\""));
}

// Only a whole host name of "." or "(local)", in either case, is replaced, and what follows the
// backslash or comma is kept. A dot inside a name or an address is left alone.
TEST(OleDbConnectionString, MapsOnlyTheLocalHost)
{
    EXPECT_EQ(MapLocalHost(QStringLiteral(".")), QStringLiteral("localhost"));
    EXPECT_EQ(MapLocalHost(QStringLiteral(".\\sqlexpress")), QStringLiteral("localhost\\sqlexpress"));
    EXPECT_EQ(MapLocalHost(QStringLiteral("(LOCAL),1433")), QStringLiteral("localhost,1433"));
    EXPECT_EQ(MapLocalHost(QStringLiteral("srv.example\\x")), QStringLiteral("srv.example\\x"));
    EXPECT_EQ(MapLocalHost(QStringLiteral("10.0.0.1")), QStringLiteral("10.0.0.1"));
}

// The message is compared as a whole, so it can hold the provider's name and nothing else from the
// string. It is raised by the translation itself, not reported by a driver, hence
// IsProviderError() is false.
TEST(OleDbConnectionString, RefusesOtherProvidersWithoutShowingThePassword)
{
    try {
        OdbcConnectionStringFromOleDb(QStringLiteral("Provider=MSDASQL;Password=topsecret"), QStringLiteral("SQLOLEDB.1"),
                                      QStringLiteral("FreeTDS"), false);
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Поставщик \"MSDASQL\" не поддерживается."));
        EXPECT_FALSE(error.IsProviderError());
    }
    // The connection's own provider applies when the string names none.
    EXPECT_THROW(OdbcConnectionStringFromOleDb(QStringLiteral("Data Source=x"), QStringLiteral("Other"),
                                               QStringLiteral("FreeTDS"), false),
                 DatabaseError);
}

// The value is returned as the driver would read it: a doubled brace becomes one, and spaces next
// to an unbraced value belong to it. A piece without an equals sign is skipped, and PWD= inside
// another key's braces is not a key, so the fifth case finds no password.
TEST(OdbcConnectionString, FindsThePasswordToKeepOutOfMessages)
{
    const struct {
        QString Odbc;
        QString Password;
    } cases[] = {
        {QStringLiteral("DRIVER={FreeTDS};UID={sa};PWD={p;w}}d};"), QStringLiteral("p;w}d")},
        {QStringLiteral("Driver=x; Password = secret ;UID=u"), QStringLiteral(" secret ")},
        {QStringLiteral("pwd=last"), QStringLiteral("last")},
        {QStringLiteral("DRIVER={x};stray piece;PWD=after"), QStringLiteral("after")},
        {QStringLiteral("DRIVER={x};UID={PWD=no}"), QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OdbcConnectionStringPassword(c.Odbc), c.Password) << c.Odbc.toStdString();
}

// Without its closing quote, the provider's value runs on through the rest of the string, password
// included. The usual message that names the provider would then show S3cret, so a message without
// the name is expected.
TEST(OleDbConnectionString, ProviderWithAnUnclosedQuoteIsNotEchoed)
{
    for (const QString& text : {QStringLiteral("Provider='MSDASQL;Data Source=x;Password=S3cret"),
                                QStringLiteral("Provider=\"Other;Password=S3cret;User ID=sa")}) {
        try {
            OdbcConnectionStringFromOleDb(text, QStringLiteral("SQLOLEDB.1"), QStringLiteral("FreeTDS"), false);
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& error) {
            EXPECT_FALSE(error.Message().contains(QStringLiteral("S3cret"))) << error.what();
            EXPECT_EQ(error.Message(), QStringLiteral("Поставщик, указанный в строке подключения, не поддерживается."));
        }
    }
}

TEST(OleDbConnectionString, AnyValueWithAnUnclosedQuoteIsRefusedBeforeALogin)
{
    // The user name would take in the password, and the server repeats the user name when it
    // refuses the login; a closed quote is an ordinary value.
    for (const QString& text : {QStringLiteral("Data Source=x;User ID='sa;Password=S3cret"),
                                QStringLiteral("Data Source=\"x;User ID=sa;Password=S3cret")}) {
        try {
            OdbcConnectionStringFromOleDb(text, QStringLiteral("SQLOLEDB.1"), QStringLiteral("FreeTDS"), false);
            ADD_FAILURE() << "no error for " << text.toStdString();
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("В строке подключения не закрыта кавычка."));
        }
    }
    // The counterpart that has to pass: 's''a' is a closed value meaning s'a, and the semicolon in
    // "p;w" is protected by its quotes.
    EXPECT_NO_THROW(OdbcConnectionStringFromOleDb(QStringLiteral("Data Source=x;User ID='s''a';Password=\"p;w\""),
                                                  QStringLiteral("SQLOLEDB.1"), QStringLiteral("FreeTDS"), false));
}

// The mask covers a key and its value together, as found in the connection string. In the fourth
// case one password is the beginning of the other: if PWD=x were replaced inside PWD=xy, a "y"
// would be left behind, so both have to come out as PWD=*** in full. With no connection string the
// message is returned unchanged.
TEST(OdbcConnectionString, MasksThePasswordWhereItStandsNotWhereItsTextRecurs)
{
    const struct {
        QString Message;
        QString Odbc;
        QString Masked;
    } cases[] = {
        // The password "a" is no reason to touch the letters of a message.
        {QStringLiteral("Unable to connect: Adaptive Server is unavailable"), QStringLiteral("UID=sa;PWD=a;"),
         QStringLiteral("Unable to connect: Adaptive Server is unavailable")},
        // A message that echoes the connection string loses the password pair only.
        {QStringLiteral("bad string DRIVER={x};UID=a;PWD={p;w}}d}; end"), QStringLiteral("DRIVER={x};UID=a;PWD={p;w}}d};"),
         QStringLiteral("bad string DRIVER={x};UID=a;PWD=***; end")},
        {QStringLiteral("echo: Password = secret "), QStringLiteral("Driver=x; Password = secret ;UID=u"),
         QStringLiteral("echo: Password=*** ")},
        {QStringLiteral("PWD=x and PWD=xy"), QStringLiteral("PWD=x;PWD=xy"), QStringLiteral("PWD=*** and PWD=***")},
        {QStringLiteral("nothing"), QString(), QStringLiteral("nothing")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskOdbcPassword(c.Message, c.Odbc), c.Masked) << c.Message.toStdString();
}
