/*
 * Checks how a settings file becomes a TPrgConfig, and how the number conversion treats its input.
 * The file tests pass XML text to a helper that writes it to a temporary folder and returns what
 * ReadConfigFile makes of it. Missing, empty or misplaced elements leave defaults, while a numeric
 * setting with unusable text throws ConfigConversionError.
 */
#include "config/Config.h"

#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

class ConfigFile : public ::testing::Test {
protected:
    TPrgConfig Read(const QByteArray& xml)
    {
        const QString path = dir.filePath(QStringLiteral("quorvel.ini"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml);
        // ReadConfigFile opens the file by its path while f still exists; without closing it
        // first, the written bytes could still sit in f's buffer.
        f.close();
        return ReadConfigFile(path);
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ConfigFile, ReadsEverySetting)
{
    const TPrgConfig c = Read(R"(<?xml version="1.0" encoding="UTF-8"?>
<Settings><Server> customs.example/prefix </Server><LastDir>C:\docs</LastDir><IdleLimit>30</IdleLimit>
<Proxy><UseProxy>true</UseProxy><ProxyServer>proxy.local</ProxyServer><ProxyPort>3128</ProxyPort>
<ProxyUser>иванов</ProxyUser><ProxyPass>p:w</ProxyPass></Proxy></Settings>)");
    EXPECT_EQ(c.Server, QStringLiteral(" customs.example/prefix "));  // blanks kept
    EXPECT_EQ(c.LastDir, QStringLiteral("C:\\docs"));
    EXPECT_TRUE(c.UseProxy);
    EXPECT_EQ(c.ProxyServer, "proxy.local");
    EXPECT_EQ(c.ProxyPort, 3128);
    EXPECT_EQ(c.ProxyUser, QStringLiteral("иванов").toLocal8Bit().toStdString());  // the system code page
    EXPECT_EQ(c.ProxyPass, "p:w");
    EXPECT_EQ(c.IdleLimitSeconds, 30);
}

TEST_F(ConfigFile, ReadsTheReplyBounds)
{
    const TPrgConfig set = Read("<a><MaxReply>1048576</MaxReply><RequestLimit>0</RequestLimit></a>");
    EXPECT_EQ(set.MaxReplyBytes, 1048576);
    // Zero is kept for the time limit, unlike a zero MaxReply, which falls back to the default of
    // 64 MiB.
    EXPECT_EQ(set.RequestLimitSeconds, 0);
    const TPrgConfig missing = Read("<a/>");
    EXPECT_EQ(missing.MaxReplyBytes, 64 * 1024 * 1024);
    EXPECT_EQ(missing.RequestLimitSeconds, 600);
    // A reply is never taken without a bound.
    for (const char* none : {"0", "-5"})
        EXPECT_EQ(Read(QByteArray("<a><MaxReply>") + none + "</MaxReply></a>").MaxReplyBytes, 64 * 1024 * 1024)
            << none;
}

TEST_F(ConfigFile, LeavesDefaultsWhereElementsAreMissingEmptyOrMisplaced)
{
    struct Case {
        const char* xml;
    } cases[] = {
        {"<a><Proxy/></a>"},
        {"<a><Proxy></Proxy><UseProxy>true</UseProxy><ProxyPort>12</ProxyPort></a>"},
        {"<a><Server/><Proxy><ProxyPort/><UseProxy/></Proxy></a>"},
        {"<unrelated>text</unrelated>"},
        {"this is not xml"},
        {""},
    };
    // In the second case UseProxy and ProxyPort stand beside Proxy instead of inside it, so they
    // are ignored. An empty ProxyPort leaves 0, although StrToInt itself throws on empty text.
    for (const Case& c : cases) {
        const TPrgConfig cfg = Read(c.xml);
        EXPECT_FALSE(cfg.UseProxy) << c.xml;
        EXPECT_EQ(cfg.ProxyPort, 0) << c.xml;
        EXPECT_TRUE(cfg.Server.isEmpty()) << c.xml;
        EXPECT_TRUE(cfg.ProxyServer.empty()) << c.xml;
        EXPECT_EQ(cfg.IdleLimitSeconds, 120) << c.xml;
    }
}

TEST_F(ConfigFile, UseProxyIsTrueOnlyForLowerCaseTrue)
{
    // The comparison is exact: neither case nor the leading blank in " true" is forgiven.
    for (const char* text : {"True", "TRUE", "1", " true"})
        EXPECT_FALSE(Read(QByteArray("<a><Proxy><UseProxy>") + text + "</UseProxy></Proxy></a>").UseProxy) << text;
}

TEST_F(ConfigFile, PortThatIsNotANumberIsAnError)
{
    // The whole text must be a number; "80a" is not cut down to 80.
    EXPECT_THROW(Read("<a><Proxy><ProxyPort>80a</ProxyPort></Proxy></a>"), ConfigConversionError);
    EXPECT_THROW(Read("<a><IdleLimit>2 min</IdleLimit></a>"), ConfigConversionError);
    EXPECT_THROW(Read("<a><MaxReply>64M</MaxReply></a>"), ConfigConversionError);
    EXPECT_THROW(Read("<a><RequestLimit>10 min</RequestLimit></a>"), ConfigConversionError);
}

TEST(StrToInt, AcceptsDelphiIntegerForms)
{
    EXPECT_EQ(StrToInt(QStringLiteral("8080")), 8080);
    EXPECT_EQ(StrToInt(QStringLiteral("  -12")), -12);
    // Both prefixes mark hexadecimal digits in either case: 1F90 is 4096 + 3840 + 144 = 8080.
    EXPECT_EQ(StrToInt(QStringLiteral("$1F90")), 8080);
    EXPECT_EQ(StrToInt(QStringLiteral("0x1f90")), 8080);
    // Blanks are accepted in front of a number but not after it, and a value too large for int
    // throws instead of wrapping round.
    for (const char* bad : {"", " ", "12 ", "abc", "1.5", "99999999999", "-"})
        EXPECT_THROW(StrToInt(QString::fromLatin1(bad)), ConfigConversionError) << bad;
}
