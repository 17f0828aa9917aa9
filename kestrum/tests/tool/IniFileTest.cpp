/*
 * Checks how settings text becomes values: decoding, the search for section and key, the trimming
 * of the value and its conversion to a number. Nearly all cases hand bytes straight to
 * TIniFile::FromBytes and read them back through ReadString, ReadInteger, ReadInt64 or ReadBool;
 * the path constructor is used for a file that does not exist. The default passed to a read
 * matters throughout: it is chosen so that a missing or unusable value can be told from one that
 * was read.
 */
#include "tool/core/IniFile.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

#include <ostream>

using kestrum::tool::ParseInteger;
using kestrum::tool::TIniFile;

namespace {

// The encoder writes no byte order mark by default, so it is put in front by hand. The explicit
// length 2 makes the array exactly the mark.
QByteArray Utf16Le(const QString& Text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE", 2) + QByteArray(encoder.encode(Text));
}

struct ValueCase {
    const char* Name;
    const char* Line;      // as written after "password=" in the file (UTF-8 here, BOM added)
    const char* Expected;  // what the program reads
};

// GoogleTest finds this overload through the namespace of ValueCase and prints the case name in
// its messages instead of the bytes of the struct.
void PrintTo(const ValueCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class RealWorldValue : public testing::TestWithParam<ValueCase> {};

TEST_P(RealWorldValue, ReadsAsWindowsDoes)
{
    const ValueCase& c = GetParam();
    // The "next" line shows that the value ends at the line break. The default "?" in the read
    // below keeps the "Empty" case from passing when the key is not found.
    const QByteArray file = QByteArray("\xEF\xBB\xBF[db]\r\npassword=") + c.Line + "\r\nnext=1\r\n";
    EXPECT_EQ(TIniFile::FromBytes(file).ReadString(QStringLiteral("db"), QStringLiteral("password"), QStringLiteral("?")),
              QString::fromUtf8(c.Expected));
}

// Blanks are trimmed before one matching pair of quotes is dropped, so blanks inside the quotes
// survive. Quotes of two kinds, or a single one, stay as they are. The names become parts of test
// names and so must be letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Settings, RealWorldValue,
    testing::Values(ValueCase{"NamedInstance", R"(.\sqlexpress)", R"(.\sqlexpress)"},
                    ValueCase{"Semicolon", "pa;ss", "pa;ss"}, ValueCase{"Equals", "a=b==c", "a=b==c"},
                    ValueCase{"Percent", "100%x%", "100%x%"},
                    ValueCase{"Backslashes", R"(C:\new\table\x.mdf\)", R"(C:\new\table\x.mdf\)"},
                    ValueCase{"InnerQuotes", R"(pa"ss'w)", R"(pa"ss'w)"},
                    ValueCase{"EnclosingQuotesDropped", R"("  spaced ; pass  ")", "  spaced ; pass  "},
                    ValueCase{"SingleQuotesDropped", "'x'", "x"}, ValueCase{"UnmatchedQuotes", R"("x')", R"("x')"},
                    ValueCase{"LoneQuote", R"(")", R"(")"}, ValueCase{"Blanks", " \t secret \t ", "secret"},
                    ValueCase{"Empty", "", ""}, ValueCase{"Cyrillic", "пароль№1", "пароль№1"},
                    ValueCase{"CommentLikeTail", "abc ; not a comment", "abc ; not a comment"}),
    [](const testing::TestParamInfo<ValueCase>& Case) { return std::string(Case.param.Name); });

TEST(IniFile, NamesAreCaseInsensitiveAndTheFirstSectionAndKeyCount)
{
    // Blanks around section and key names do not count. "Server" comes before "SERVER", so "a"
    // wins, and "user_name=late" stands in a second [db] that is not searched, which leaves the
    // default "sa".
    const TIniFile ini = TIniFile::FromBytes("; comment\n  [ DB ]  \n Server = a \nSERVER=b\n;user_name=x\n"
                                             "[other]\ninstall_dir=/opt/t\n[db]\nuser_name=late\n");
    EXPECT_EQ(ini.ReadString(QStringLiteral("db"), QStringLiteral("server"), {}), QStringLiteral("a"));
    // Windows looks only into the first [db]; a commented key is no key.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Db"), QStringLiteral("user_name"), QStringLiteral("sa")), QStringLiteral("sa"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("OTHER"), QStringLiteral("Install_Dir"), {}), QStringLiteral("/opt/t"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("none"), QStringLiteral("x"), QStringLiteral("d")), QStringLiteral("d"));
}

TEST(IniFile, KeysBeforeAnySectionAndLinesWithoutEqualsAreIgnored)
{
    // "server" occurs before the section and, inside it, without an equals sign. Neither gives a
    // value, so the default is returned.
    const TIniFile ini = TIniFile::FromBytes("server=early\n[db]\njust text\nserver\n");
    EXPECT_EQ(ini.ReadString(QStringLiteral("db"), QStringLiteral("server"), QStringLiteral("d")), QStringLiteral("d"));
}

TEST(IniFile, EncodingsByByteOrderMarkElseWindows1251)
{
    const QString expected = QStringLiteral("Пароль ёЁ №");
    const QString text = QStringLiteral("[db]\r\npassword=") + expected + QStringLiteral("\r\n");
    // The same text as above in single bytes without a mark; it is the one input that goes through
    // the Windows-1251 fallback.
    const QByteArray cp1251 = "[db]\r\npassword=\xCF\xE0\xF0\xEE\xEB\xFC \xB8\xA8 \xB9\r\n";
    QStringEncoder be(QStringConverter::Utf16BE);
    for (const QByteArray& file : {QByteArray("\xEF\xBB\xBF") + text.toUtf8(), Utf16Le(text),
                                   QByteArray("\xFE\xFF", 2) + QByteArray(be.encode(text)), cp1251}) {
        EXPECT_EQ(TIniFile::FromBytes(file).ReadString(QStringLiteral("db"), QStringLiteral("password"), {}), expected);
    }
}

TEST(IniFile, Windows1251UpperHalfMatchesTheCodePage)
{
    // A few characters of the irregular upper half of the code page.
    const TIniFile ini = TIniFile::FromBytes("[a]\nk=\x80\x88\x96\xA0\xA5\xBF\xC0\xFF\n");
    // The no-break space from byte A0 stands in the middle of the value, where trimming cannot
    // touch it.
    EXPECT_EQ(ini.ReadString(QStringLiteral("a"), QStringLiteral("k"), {}),
              QString::fromUtf8("Ђ€–\u00A0ҐїАя"));
}

TEST(IniFile, MissingFileGivesDefaults)
{
    // A file that cannot be opened is no error: the object is usable and behaves like an empty
    // one.
    const TIniFile ini(QStringLiteral("/nonexistent/settings.ini"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("db"), QStringLiteral("server"), QStringLiteral(".\\sqlexpress")),
              QStringLiteral(".\\sqlexpress"));
    EXPECT_EQ(ini.ReadInt64(QStringLiteral("other"), QStringLiteral("max"), 10485760), 10485760);
}

TEST(IniFile, Integers)
{
    const TIniFile ini = TIniFile::FromBytes("[a]\none=1\nminus=-7\nhex=$1F\nhex2=0x10\nword=yes\nspace=1 2\n"
                                             "big=9223372036854775807\nhuge=9223372036854775808\nempty=\n");
    const QString a = QStringLiteral("a");
    EXPECT_TRUE(ini.ReadBool(a, QStringLiteral("one"), false));
    // Any number other than 0 is true, negative ones included.
    EXPECT_TRUE(ini.ReadBool(a, QStringLiteral("minus"), false));
    EXPECT_FALSE(ini.ReadBool(a, QStringLiteral("word"), false));
    EXPECT_FALSE(ini.ReadBool(a, QStringLiteral("missing"), false));
    EXPECT_EQ(ini.ReadInteger(a, QStringLiteral("hex"), 0), 31);
    EXPECT_EQ(ini.ReadInteger(a, QStringLiteral("hex2"), 0), 16);
    EXPECT_EQ(ini.ReadInteger(a, QStringLiteral("space"), 5), 5);
    // 9223372036854775807 is the largest 64-bit value and too big for ReadInteger, which gives the
    // default instead of a truncated number. ReadInt64 takes it, and one more (huge) falls back to
    // the default there too.
    EXPECT_EQ(ini.ReadInteger(a, QStringLiteral("big"), 5), 5);
    EXPECT_EQ(ini.ReadInt64(a, QStringLiteral("big"), 5), 9223372036854775807LL);
    EXPECT_EQ(ini.ReadInt64(a, QStringLiteral("huge"), 5), 5);
    // Unlike ReadString, which returns an empty value as it is, the integer reads treat it as no
    // number and give the default.
    EXPECT_EQ(ini.ReadInt64(a, QStringLiteral("empty"), 5), 5);
    EXPECT_EQ(ParseInteger(QStringLiteral("+12")), 12);
    EXPECT_EQ(ParseInteger(QStringLiteral("-")), std::nullopt);
    // These are full-width digits. Unicode counts them as digits, but the parser accepts ASCII
    // ones.
    EXPECT_EQ(ParseInteger(QStringLiteral("１２")), std::nullopt);
}

}  // namespace
