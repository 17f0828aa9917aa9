#include "CustomsReplies.h"

#include <gtest/gtest.h>

using namespace customs_test;

TEST(CustomsReplies, PathsNameTheirOperationWhateverThePrefix)
{
    EXPECT_EQ(OperationOfPath("/quorvel/"), Operation::Send);
    EXPECT_EQ(OperationOfPath("/office/quorvel/FlcCheck.php"), Operation::Check);
    EXPECT_EQ(OperationOfPath("/quorvel/storetocou.php"), Operation::Store);
    EXPECT_EQ(OperationOfPath("/quorvel/status.php"), Operation::Status);
    EXPECT_EQ(OperationOfPath("/quorvel/other.php"), std::nullopt);
    EXPECT_EQ(OperationOfPath("/"), std::nullopt);
}

TEST(CustomsReplies, RequestHeaderGivesPathAndBodyLength)
{
    const std::string text = "POST /p/quorvel/status.php HTTP/1.1\r\nHost: h\r\ncontent-length: 12\r\n"
                             "content-TYPE:  text/xml; charset=utf-8 \r\n\r\nabc";
    const auto request = ParseRequestHeader(text);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/p/quorvel/status.php");
    EXPECT_EQ(request->contentLength, 12u);
    EXPECT_EQ(request->contentType, "text/xml; charset=utf-8");
    EXPECT_EQ(request->headerLength, text.size() - 3);
    EXPECT_EQ(ParseRequestHeader("GET / HTTP/1.1\r\nHost: h\r\n\r\n")->contentType, "");
    EXPECT_FALSE(ParseRequestHeader("POST / HTTP/1.1\r\nHost: h\r\n"));
}

TEST(CustomsReplies, ContentLengthMustBeOneDecimalNumber)
{
    const auto length = [](const std::string& value) {
        return ParseRequestHeader("POST / HTTP/1.1\r\nContent-Length:" + value + "\r\n\r\n");
    };
    EXPECT_TRUE(length(" 12 ")->lengthValid);
    EXPECT_EQ(length(" 12 ")->contentLength, 12U);
    for (const char* bad : {"", " ", "1 2", "12abc", "-1", "+5", "0x10", "9999999999999999"})
        EXPECT_FALSE(length(bad)->lengthValid) << bad;
    EXPECT_FALSE(length("4\r\nContent-Length: 5")->lengthValid);
    EXPECT_TRUE(length("4\r\nContent-Length: 4")->lengthValid);
}

TEST(CustomsReplies, HeaderEndIsFoundAcrossPieces)
{
    const std::string text = "POST / HTTP/1.1\r\nHost: h\r\n\r\nbody";
    const std::size_t end = text.find("body");
    // The empty line split between the piece read before and the new one.
    for (std::size_t before = 0; before < end; ++before)
        EXPECT_EQ(HeaderEnd(text, before), end) << before;
    EXPECT_EQ(HeaderEnd("POST / HTTP/1.1\r\nHost: h\r\n", 0), std::nullopt);
}

TEST(CustomsReplies, TextsAreEscapedAndNumbersHaveTheCustomsForm)
{
    EXPECT_EQ(XmlEscape("a<b>&\"c\""), "a&lt;b&gt;&amp;&quot;c&quot;");
    EXPECT_EQ(RegistrationNumber(5, 3, 2026, 42), "10005000/050326/0000042");
    EXPECT_NE(StatusReply("s", std::nullopt, "m").find("<status>s</status><statusMessage>m</statusMessage>"),
              std::string::npos);
    EXPECT_NE(HttpResponse(500, "text/xml", "abc").find("HTTP/1.1 500 Internal Server Error\r\n"), std::string::npos);
}
