// Servers that lie or never stop talking: every such answer ends with its own error code, with the memory the
// answer takes bounded (the largest reply buffer is recorded by the hooks), and the user can cancel.
#include "transport/HttpsRequest.h"
#include "transport/RequestErrors.h"
#include "transport/RequestHooks.h"
#include "tests/transport/support/TlsTestServer.h"
#include "tests/transport/support/TransportFixture.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using HostileReply = OwnServerTest;

const std::string kHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n";

}  // namespace

TEST_F(HostileReply, EndlessAnswersEndAtTheirBoundWithTheirOwnCode)
{
    PRG_Config.MaxReplyBytes = 1 << 20;
    struct Case {
        const char* what;
        std::string reply;
        std::string endless;
        std::int32_t result;
        std::size_t bound;  // the most the reply buffer may have held
    };
    const Case cases[] = {
        {"endless header", "HTTP/1.1 200 OK\r\n", "X-Filler: " + std::string(1000, 'h') + "\r\n", kReplyHeaderTooLong,
         kMaxReplyHeaderBytes + 4096},
        {"endless body", kHeader, std::string(4000, 'b'), kReplyTooLarge, (1U << 20) + 2 * 4096},
        {"body over the limit in one piece", kHeader + std::string((1U << 20) + 1, 'b'), {}, kReplyTooLarge, (1U << 20) + 2 * 4096},
    };
    for (const Case& c : cases) {
        ServerScript script{c.reply};
        script.endless = c.endless;
        TlsTestServer server(listener, ValidIdentity(), script);
        hooks.largestReply = 0;
        QString response = QStringLiteral("unchanged");

        EXPECT_EQ(Post(Url("/quorvel/"), "<doc/>", response), c.result) << c.what;

        EXPECT_EQ(response, QStringLiteral("unchanged")) << c.what;
        EXPECT_LE(hooks.largestReply, c.bound) << c.what;
        EXPECT_GT(hooks.largestReply, 0U) << c.what;
        EXPECT_EQ(server.WaitForExchanges(1).size(), 1U) << c.what;
    }
}

TEST_F(HostileReply, AnAnswerJustWithinTheLimitsIsTaken)
{
    PRG_Config.MaxReplyBytes = 100000;
    const std::string header = "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(kMaxReplyHeaderBytes - 40, 'h') + "\r\n\r\n";
    ASSERT_LE(header.size(), kMaxReplyHeaderBytes + 4);
    TlsTestServer server(listener, ValidIdentity(), {header + std::string(100000, 'b')});
    QString response;

    ASSERT_EQ(Post(Url("/quorvel/"), "<doc/>", response), 200);
    EXPECT_EQ(response.size(), 100000);
}

TEST_F(HostileReply, ATrickleEndsAtTheOverallLimit)
{
    // The idle limit alone never trips: a byte comes every fifth of a second.
    PRG_Config.IdleLimitSeconds = 60;
    PRG_Config.RequestLimitSeconds = 1;
    ServerScript script{kHeader};
    script.endless = "b";
    script.trickleMs = 200;
    TlsTestServer server(listener, ValidIdentity(), script);
    QString response = QStringLiteral("unchanged");

    EXPECT_EQ(Post(Url("/quorvel/"), "<doc/>", response), kRequestTooLong);

    EXPECT_EQ(response, QStringLiteral("unchanged"));
    ASSERT_EQ(server.WaitForExchanges(1).size(), 1U);
}

TEST_F(HostileReply, TheUserCancelsWhileTheServerIsSilent)
{
    PRG_Config.IdleLimitSeconds = 60;
    ServerScript script{TlsTestServer::HttpReply(200, "<ok/>")};
    script.stall = ServerScript::Stall::BeforeReply;
    script.stallMs = 3000;
    TlsTestServer server(listener, ValidIdentity(), script);
    // The user presses cancel the first time the hooks are told the request waits for the answer.
    hooks.onPending = [this] { hooks.onWaiting = [this] { hooks.Cancel(); }; };
    QString response = QStringLiteral("unchanged");

    EXPECT_EQ(Post(Url("/quorvel/"), "<doc/>", response), kRequestCancelled);

    EXPECT_EQ(response, QStringLiteral("unchanged"));
    ASSERT_EQ(server.WaitForExchanges(1).size(), 1U);
}

TEST_F(HostileReply, TheBytesComeBackWithoutTheHeader)
{
    TlsTestServer server(listener, ValidIdentity(), {TlsTestServer::HttpReply(500, "<a>Привет</a>")});
    PRG_Config.Server = QString::fromStdString(listener.Address());
    std::string body;

    ASSERT_EQ(HttpsRequestBytes("x", 1, "POST", Url("/quorvel/"), body, QStringLiteral("text/xml"), {}, PRG_Config, hooks), 500);
    EXPECT_EQ(body, "<a>Привет</a>");
}
