// Requests straight to a TLS server on port 443 of a loopback address: the exact bytes that go out, the
// pieces they go in, and how each kind of response comes back.
#include "transport/HttpsRequest.h"
#include "tests/transport/support/TlsTestServer.h"
#include "tests/transport/support/TransportFixture.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::string_literals;

namespace {

using DirectRequest = OwnServerTest;

std::string Pattern(std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>('a' + i % 26);
    return body;
}

}  // namespace

TEST_F(DirectRequest, SendsTheHeaderAndABodyOf10000BytesIn4096ByteRecords)
{
    const std::string answer = "<?xml version=\"1.0\"?><Ответ>Принято</Ответ>";
    TlsTestServer server(listener, ValidIdentity(), {TlsTestServer::HttpReply(200, answer)});
    const std::string body = Pattern(10000);
    QString response;

    ASSERT_EQ(Post(Url("/prefix/quorvel/"), body, response), 200);

    EXPECT_EQ(response, QString::fromUtf8(answer.c_str()));
    const std::string header = "POST /prefix/quorvel/ HTTP/1.1\r\n"
                               "Accept-Encoding: \r\n"
                               "Connection: close\r\n"
                               "User-Agent: Mozilla/1.1N\r\n"
                               "Host: "
                               + listener.Address() + "\r\n"
                                                      "Content-Type: text/xml; charset=utf-8\r\n"
                                                      "Content-Length: 10000\r\n"
                                                      "\r\n";
    const auto exchanges = server.WaitForExchanges(1);
    ASSERT_EQ(exchanges.size(), 1U);
    EXPECT_EQ(exchanges[0].request, header + body);
    EXPECT_EQ(exchanges[0].recordSizes, (std::vector<int>{static_cast<int>(header.size()), 4096, 4096, 1808}));
    EXPECT_EQ(exchanges[0].serverName, "") << "no SNI for an address";
    // three pieces written, each told to the hooks; the answer came whole in one piece, which ends
    // the reading at once
    EXPECT_EQ(hooks.pendingCalls, 3);
}

// The transport keeps nothing between requests: one run from inside another has its own state throughout.
TEST_F(DirectRequest, ARequestStartedFromAnotherRequestsHooksRunsToItsEndFirst)
{
    TlsTestServer server(listener, ValidIdentity(), {TlsTestServer::HttpReply(200, "<ok/>")});
    bool started = false;
    std::int32_t innerResult = 0;
    QString innerResponse;
    hooks.onPending = [&] {
        if (started)
            return;
        started = true;
        innerResult = Post(Url("/quorvel/status.php"), "<inner/>", innerResponse);
    };
    QString response;

    EXPECT_EQ(Post(Url("/quorvel/"), Pattern(10000), response), 200);

    EXPECT_EQ(innerResult, 200);
    EXPECT_EQ(innerResponse, QStringLiteral("<ok/>"));
    const auto exchanges = server.WaitForExchanges(2);
    ASSERT_EQ(exchanges.size(), 2U);
    EXPECT_EQ(exchanges[0].request.substr(0, 29), "POST /quorvel/status.php HTTP");
    EXPECT_EQ(exchanges[1].request.substr(0, 19), "POST /quorvel/ HTTP");
    EXPECT_EQ(exchanges[1].bodyBytes, 10000U);
}

TEST_F(DirectRequest, HeaderVariants)
{
    struct Case {
        std::string method;
        std::string body;
        QString soapAction;
        std::string expectedTail;  // what follows the Host line
    };
    const Case cases[] = {
        {"POST", "", {}, "\r\nContent-Type: text/xml\r\nContent-Length: 0\r\n\r\n"},
        {"POST", "<a/>", QStringLiteral("urn:Проверка"),
         "\r\nSOAPAction: \"urn:Проверка\"\r\nContent-Type: text/xml\r\nContent-Length: 4\r\n\r\n<a/>"},
        {"GET", "", {}, "\r\n\r\n"},
    };
    for (const auto& c : cases) {
        TlsTestServer server(listener, ValidIdentity(), {TlsTestServer::HttpReply(200, "ok")});
        QString response;
        EXPECT_EQ(HttpsRequest(c.body.data(), static_cast<std::int32_t>(c.body.size()), c.method,
                               Url("/quorvel/"), response, QStringLiteral("text/xml"), c.soapAction, PRG_Config, hooks),
                  200);
        const auto exchanges = server.WaitForExchanges(1);
        ASSERT_EQ(exchanges.size(), 1U);
        EXPECT_EQ(exchanges[0].request,
                  c.method + " /quorvel/ HTTP/1.1\r\nAccept-Encoding: \r\nConnection: close\r\n"
                             "User-Agent: Mozilla/1.1N\r\nHost: "
                      + listener.Address() + c.expectedTail);
        EXPECT_EQ(exchanges[0].recordSizes.size(), c.body.empty() ? 1U : 2U) << "an empty body writes nothing";
    }
}

TEST_F(DirectRequest, ResponsesAndWhatTheyGive)
{
    const std::string cyrillic = [] {
        std::string s;
        for (int i = 0; i < 5000; ++i)
            s += "Ж";  // 10000 bytes: the characters straddle the 4096-byte pieces
        return s;
    }();
    struct Case {
        const char* what;
        std::string reply;
        bool closeNotify;
        std::int32_t result;
        QString response;  // "unchanged" when the call fails
    };
    const QString unchanged = QStringLiteral("unchanged");
    const Case cases[] = {
        {"status 500 with an XML body", TlsTestServer::HttpReply(500, "<Ошибка/>"), true, 500,
         QStringLiteral("<Ошибка/>")},
        {"a header followed by nothing", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, 200, QString()},
        {"a body over several pieces", TlsTestServer::HttpReply(200, cyrillic), true, 200,
         QString::fromUtf8(cyrillic.c_str())},
        {"a close without close_notify", TlsTestServer::HttpReply(200, "<ok/>"), false, 200, QStringLiteral("<ok/>")},
        {"a zero byte cuts its piece", "HTTP/1.1 200 OK\r\n\r\nab\0cd"s, true, 200,
         QStringLiteral("ab")},
        {"a close before any data", "", true, -11, unchanged},
        {"no status line", "garbage\r\n\r\nbody", true, -11, unchanged},
        {"a header that never ends", "HTTP/1.1 200 OK\r\nContent-Length: 4", true, -11, unchanged},
        {"only the status word", "HTTP/1.1", true, -11, unchanged},
        {"a negative status that would pass for an error code", "HTTP/1.1 -5 X\r\n\r\nbody", true, -11,
         unchanged},
    };
    for (const auto& c : cases) {
        TlsTestServer server(listener, ValidIdentity(), {c.reply, true, c.closeNotify});
        QString response = unchanged;
        EXPECT_EQ(Post(Url("/quorvel/"), "<doc/>", response), c.result) << c.what;
        EXPECT_EQ(response, c.response) << c.what;
    }
}

TEST_F(DirectRequest, ServerDroppingTheUploadGivesMinus10)
{
    TlsTestServer server(listener, ValidIdentity(), {"", false});
    QString response = QStringLiteral("unchanged");

    EXPECT_EQ(Post(Url("/quorvel/"), std::string(16 << 20, 'x'), response), -10);
    EXPECT_EQ(response, QStringLiteral("unchanged"));
}
