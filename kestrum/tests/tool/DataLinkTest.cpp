#include "DataLink.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

using namespace kestrum::tool;

namespace {

TEST(DataLink, TakesPairsApart)
{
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
    const DataLink link = ParseDataLink(QStringLiteral("Password= x ;y;User ID=u"));
    EXPECT_EQ(link.Password, QStringLiteral(" x "));
}

TEST(DataLink, IntegratedSecurityOnlyForSspiInCapitals)
{
    EXPECT_TRUE(ParseDataLink(QStringLiteral("Integrated Security=SSPI")).IntegratedSecurity);
    EXPECT_FALSE(ParseDataLink(QStringLiteral("Integrated Security=sspi")).IntegratedSecurity);
    EXPECT_FALSE(ParseDataLink(QStringLiteral("Integrated Security=SSPI;Integrated Security=True")).IntegratedSecurity);
}

TEST(DataLink, PanelString)
{
    EXPECT_EQ(PanelConnectionString(QStringLiteral("srv"), QStringLiteral("u"), QStringLiteral("p;q"), false),
              QStringLiteral("Data Source=srv;User ID=u;Password=p;q"));
    EXPECT_EQ(PanelConnectionString(QStringLiteral("srv"), QStringLiteral("u"), QStringLiteral("p"), true),
              QStringLiteral("Data Source=srv;Integrated Security=SSPI;"));
}

TEST(DataLink, ReadsTheLineUnderOledbOfAUtf16File)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("link.udl"));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QStringEncoder encoder(QStringConverter::Utf16LE);
    file.write("\xFF\xFE", 2);
    file.write(encoder.encode(QStringLiteral(
        "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
        "Provider=SQLOLEDB.1;Password=п%2\\\";User ID=оператор;Data Source=сервер\\SQL\r\n")));
    file.close();
    EXPECT_EQ(ReadDataLinkFile(name),
              QStringLiteral("Provider=SQLOLEDB.1;Password=п%2\\\";User ID=оператор;Data Source=сервер\\SQL"));
    EXPECT_EQ(ReadDataLinkFile(dir.filePath(QStringLiteral("none.udl"))), QString());
}

}  // namespace
