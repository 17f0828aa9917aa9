/*
 * Checks the functions that read requests and build answers, on plain strings and without a socket
 * or TLS. The first tests cover the way in: path to operation, header fields, body length and the
 * end of the header. The later ones cover the way out: escaping, numbers, replies and the
 * deliberately odd forms used for faults. The tests share no state; the last one also runs the
 * system's gzip and needs a writable temporary directory.
 */
#include "CustomsReplies.h"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

using namespace customs_test;

TEST(CustomsReplies, PathsNameTheirOperationWhateverThePrefix)
{
    EXPECT_EQ(OperationOfPath("/quorvel/"), Operation::Send);
    EXPECT_EQ(OperationOfPath("/office/quorvel/FlcCheck.php"), Operation::Check);
    EXPECT_EQ(OperationOfPath("/quorvel/storetocou.php"), Operation::Store);
    EXPECT_EQ(OperationOfPath("/quorvel/status.php"), Operation::Status);
    // An unknown script below the known directory gives no operation; it does not fall back to
    // Send.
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
    // The three bytes of "abc" are body: the header length includes the empty line and so is the
    // offset where the body starts.
    EXPECT_EQ(request->headerLength, text.size() - 3);
    // A missing Content-Type is an empty string, while a header without its empty line, as on the
    // next line, gives no result at all.
    EXPECT_EQ(ParseRequestHeader("GET / HTTP/1.1\r\nHost: h\r\n\r\n")->contentType, "");
    EXPECT_FALSE(ParseRequestHeader("POST / HTTP/1.1\r\nHost: h\r\n"));
}

TEST(CustomsReplies, ContentLengthMustBeOneDecimalNumber)
{
    // The value is pasted in unchanged, so one containing a line break can add a second
    // Content-Length header.
    const auto length = [](const std::string& value) {
        return ParseRequestHeader("POST / HTTP/1.1\r\nContent-Length:" + value + "\r\n\r\n");
    };
    EXPECT_TRUE(length(" 12 ")->lengthValid);
    EXPECT_EQ(length(" 12 ")->contentLength, 12U);
    // The last value has 16 digits and would still fit in 64 bits, so the parser must refuse
    // lengths well before the integer overflows.
    for (const char* bad : {"", " ", "1 2", "12abc", "-1", "+5", "0x10", "9999999999999999"})
        EXPECT_FALSE(length(bad)->lengthValid) << bad;
    // A repeated header is refused only when the two values differ.
    EXPECT_FALSE(length("4\r\nContent-Length: 5")->lengthValid);
    EXPECT_TRUE(length("4\r\nContent-Length: 4")->lengthValid);
}

TEST(CustomsReplies, HeaderEndIsFoundAcrossPieces)
{
    const std::string text = "POST / HTTP/1.1\r\nHost: h\r\n\r\nbody";
    // The header is 28 bytes long and its closing CR LF CR LF starts at 24. With before at 27,
    // three of those four bytes were already read, so the search has to step back to find them.
    const std::size_t end = text.find("body");
    // The empty line split between the piece read before and the new one.
    for (std::size_t before = 0; before < end; ++before)
        EXPECT_EQ(HeaderEnd(text, before), end) << before;
    EXPECT_EQ(HeaderEnd("POST / HTTP/1.1\r\nHost: h\r\n", 0), std::nullopt);
}

TEST(CustomsReplies, TextsAreEscapedAndNumbersHaveTheCustomsForm)
{
    EXPECT_EQ(XmlEscape("a<b>&\"c\""), "a&lt;b&gt;&amp;&quot;c&quot;");
    // Office 5 becomes 10005000, the date is day, month and two-digit year, and the serial is
    // padded to seven digits.
    EXPECT_EQ(RegistrationNumber(5, 3, 2026, 42), "10005000/050326/0000042");
    EXPECT_NE(StatusReply("s", std::nullopt, "m").find("<status>s</status><statusMessage>m</statusMessage>"),
              std::string::npos);
    EXPECT_NE(HttpResponse(500, "text/xml", "abc").find("HTTP/1.1 500 Internal Server Error\r\n"), std::string::npos);
}

TEST(CustomsReplies, HostileFormsOfAnswersAndNumbers)
{
    // Chunks of at most the size asked for, then the last chunk.
    EXPECT_EQ(Chunks("abcdefghijklmnopqrst", 16), (std::vector<std::string>{"10\r\nabcdefghijklmnop\r\n", "4\r\nqrst\r\n",
                                                                            "0\r\n\r\n"}));
    // The two ways of marking the end of a body exclude each other, so a chunked header must not
    // carry a length.
    EXPECT_EQ(ChunkedHeader(200, "text/xml").find("Content-Length"), std::string::npos);
    EXPECT_NE(ChunkedHeader(200, "text/xml").find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos);
    EXPECT_NE(HttpResponse(200, "text/xml", "x", true).find("\r\nConnection: keep-alive\r\n"), std::string::npos);

    // The suffix is U+E0001 followed by the tag form of the digit 1; the visible digits stay as
    // they were.
    EXPECT_EQ(WithTagCharacters("1001"), "1001\U000E0001\U000E0031");
    // U+041E CYRILLIC CAPITAL LETTER O in place of each zero of the last part.
    const std::string o = "\xD0\x9E";
    // Only the six zeros after the last slash change; those in the office and date parts stay. A
    // number without a slash, as below, counts as one last part.
    EXPECT_EQ(WithHomoglyphs("10005000/010124/0000001"), "10005000/010124/" + o + o + o + o + o + o + "1");
    EXPECT_EQ(WithHomoglyphs("1001"), "1" + o + o + "1");

    // The gzip answer is a real gzip stream: the system's gzip gives the body back.
    const std::string body = "<?xml version=\"1.0\"?><rid>10005000/010124/0000001</rid>" + std::string(70000, ' ');
    const std::string response = GzipResponse(200, "text/xml", body);
    // Skips the empty line itself; Content-Length has to count the compressed bytes from here on.
    const std::size_t bodyStart = response.find("\r\n\r\n") + 4;
    EXPECT_NE(response.find("\r\nContent-Encoding: gzip\r\n"), std::string::npos);
    EXPECT_NE(response.find("\r\nContent-Length: " + std::to_string(response.size() - bodyStart) + "\r\n"),
              std::string::npos);
    const std::string file = ::testing::TempDir() + "customs-answer.gz";
    // The temporary stream closes with this statement, so gzip reads a complete file.
    std::ofstream(file, std::ios::binary) << response.substr(bodyStart);
    FILE* gunzip = ::popen(("gzip -dc < " + file).c_str(), "r");
    ASSERT_NE(gunzip, nullptr);
    std::string inflated;
    char buffer[4096];
    for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, gunzip)) > 0;)
        inflated.append(buffer, got);
    // gzip exits with an error when the stream is cut short or its checksum does not match.
    EXPECT_EQ(::pclose(gunzip), 0);
    EXPECT_EQ(inflated, body);
    std::remove(file.c_str());
}
