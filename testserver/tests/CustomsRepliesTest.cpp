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

TEST(CustomsReplies, TextsAreEscapedAndNumbersHaveTheCustomsForm)
{
    EXPECT_EQ(XmlEscape("a<b>&\"c\""), "a&lt;b&gt;&amp;&quot;c&quot;");
    EXPECT_EQ(RegistrationNumber(5, 3, 2026, 42), "10005000/050326/0000042");
    EXPECT_NE(StatusReply("s", std::nullopt, "m").find("<status>s</status><statusMessage>m</statusMessage>"),
              std::string::npos);
    EXPECT_NE(HttpResponse(500, "text/xml", "abc").find("HTTP/1.1 500 Internal Server Error\r\n"), std::string::npos);
}
