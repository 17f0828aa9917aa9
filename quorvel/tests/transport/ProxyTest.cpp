// Requests through an HTTP proxy: the real tinyproxy for the tunnel and its refusals, a scripted one for
// the replies tinyproxy never gives.
#include "transport/HttpsRequest.h"
#include "tests/transport/support/ScriptedProxy.h"
#include "tests/transport/support/Tinyproxy.h"
#include "tests/transport/support/TlsTestServer.h"
#include "tests/transport/support/TransportFixture.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::string_literals;

namespace {

constexpr const char* kUser = "quorvel";
constexpr const char* kPassword = "Pa55-word";

// A TLS server of the test's own behind a tinyproxy of its own.
class Tinyproxied : public OwnServerTest {
protected:
    void SetUp() override
    {
        OwnServerTest::SetUp();
        if (IsSkipped())
            return;
        if (const char* why = Tinyproxy::Unavailable())
            GTEST_SKIP() << why;
        ASSERT_TRUE(dir.isValid());
        proxy = std::make_unique<Tinyproxy>(dir.path().toStdString(), kUser, kPassword);
    }

    QTemporaryDir dir;
    std::unique_ptr<Tinyproxy> proxy;
};

using ScriptedProxyReply = TransportTest;

bool ContainsSecret(const QString& text)
{
    const std::string utf8 = text.toStdString();
    return utf8.find(kPassword) != std::string::npos || utf8.find("cXVvcnZlbDpQYTU1LXdvcmQ=") != std::string::npos;
}

}  // namespace

TEST_F(Tinyproxied, TheTunnelOpensWithTheRightCredentials)
{
    // The proxy named by an address and by a name that must be resolved.
    for (const char* proxyName : {"127.0.0.1", "localhost"}) {
        TlsTestServer server(listener, ValidIdentity(), {TlsTestServer::HttpReply(200, "<Номер>42</Номер>")});
        UseProxy(proxyName, proxy->Port(), kUser, kPassword);
        QString response;

        EXPECT_EQ(Post(Url("/quorvel/"), "<doc/>", response), 200) << proxyName;
        EXPECT_EQ(response, QStringLiteral("<Номер>42</Номер>"));
        const auto exchanges = server.WaitForExchanges(1);
        ASSERT_EQ(exchanges.size(), 1U);
        EXPECT_EQ(exchanges[0].request.substr(0, 27), "POST /quorvel/ HTTP/1.1\r\nAc");
        EXPECT_NE(exchanges[0].request.find("\r\nHost: " + listener.Address() + "\r\n"), std::string::npos);
    }
    EXPECT_TRUE(hooks.boxes.empty());
}

TEST_F(Tinyproxied, RefusalsShowTheProxyReply)
{
    struct Case {
        const char* what;
        std::string user, password;
        std::string statusLine;
    };
    const Case cases[] = {
        {"no credentials", "", "", "HTTP/1.0 407 Proxy Authentication Required\r\n"},
        {"a user without a password sends none", kUser, "", "HTTP/1.0 407 Proxy Authentication Required\r\n"},
        {"a wrong password", kUser, "wrong", "HTTP/1.0 401 Unauthorized\r\n"},
    };
    TlsTestServer server(listener, ValidIdentity(), {TlsTestServer::HttpReply(200, "<ok/>")});
    for (const auto& c : cases) {
        hooks.boxes.clear();
        UseProxy("127.0.0.1", proxy->Port(), c.user, c.password);
        QString response = QStringLiteral("unchanged");

        EXPECT_EQ(Post(Url("/quorvel/"), "<doc/>", response), -5) << c.what;
        EXPECT_EQ(response, QStringLiteral("unchanged"));
        ASSERT_EQ(hooks.boxes.size(), 1U) << c.what;
        EXPECT_EQ(hooks.boxes[0].caption, QStringLiteral("Ошибка прокси сервера"));
        EXPECT_TRUE(hooks.boxes[0].text.startsWith(QString::fromStdString(c.statusLine))) << c.what;
        EXPECT_TRUE(hooks.boxes[0].text.contains(QStringLiteral("Server: tinyproxy/"))) << "the reply, not a summary";
        EXPECT_FALSE(ContainsSecret(hooks.boxes[0].text));
    }
}

TEST_F(Tinyproxied, TheCertificateIsCheckedThroughTheTunnel)
{
    const std::string otherAddress = listener.Address() == "127.0.43.250" ? "127.0.43.249" : "127.0.43.250";
    TlsTestServer server(listener, TestAuthority().Issue({{otherAddress}, {}}), {TlsTestServer::HttpReply(200, "<ok/>")});
    UseProxy("127.0.0.1", proxy->Port(), kUser, kPassword);
    QString response;

    EXPECT_EQ(Post(Url("/quorvel/"), "<doc/>", response), -9);
}

TEST_F(ScriptedProxyReply, TheConnectRequestIsExact)
{
    struct Case {
        std::string user, password;
        std::string authorization;
    };
    const Case cases[] = {
        {kUser, kPassword, "Proxy-Authorization: Basic cXVvcnZlbDpQYTU1LXdvcmQ=\r\n"},
        {kUser, "", ""},
        {"", kPassword, ""},
    };
    const std::string refusal = "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n";
    for (const auto& c : cases) {
        ScriptedProxy proxy(ScriptedProxy::Ending::ReplyAndClose, refusal);
        UseProxy("localhost", proxy.Port(), c.user, c.password);
        hooks.boxes.clear();
        QString response;

        EXPECT_EQ(Post("customs.example/quorvel/", "<doc/>", response), -5);
        const auto requests = proxy.WaitForRequests(1);
        ASSERT_EQ(requests.size(), 1U);
        EXPECT_EQ(requests[0], "CONNECT customs.example:443 HTTP/1.1\r\nUser-agent: Nuvrik\r\n" + c.authorization + "\r\n");
        ASSERT_EQ(hooks.boxes.size(), 1U);
        EXPECT_EQ(hooks.boxes[0].text, QString::fromStdString(refusal)) << "the whole reply";
    }
}

TEST_F(ScriptedProxyReply, GarbledOrMissingReplies)
{
    // Where the system hands the proxy's reset to the request as an orderly end (Wine), it is a close to the
    // request too.
    const bool resetSeen = ReceiveReportsReset();
    struct Case {
        const char* what;
        ScriptedProxy::Ending ending;
        std::string reply;
        std::int32_t result;
        std::optional<QString> box;
    };
    const Case cases[] = {
        {"the protocol word alone", ScriptedProxy::Ending::ReplyAndClose, "HTTP/1.1", -6, QStringLiteral("HTTP/1.1")},
        {"a close without a reply", ScriptedProxy::Ending::CloseSilently, "", -6, QString()},
        {"a reset instead of a reply", ScriptedProxy::Ending::Reset, "", resetSeen ? -4 : -6,
         resetSeen ? std::nullopt : std::optional(QString())},
        {"a zero byte ends the reply", ScriptedProxy::Ending::ReplyAndClose, "HTTP/1.1\0 200 OK\r\n\r\n"s, -6,
         QStringLiteral("HTTP/1.1")},
        {"a refusal without a number", ScriptedProxy::Ending::ReplyAndClose, "HTTP/1.1 Forbidden\r\n\r\n", -5,
         QStringLiteral("HTTP/1.1 Forbidden\r\n\r\n")},
    };
    for (const auto& c : cases) {
        ScriptedProxy proxy(c.ending, c.reply);
        UseProxy("127.0.0.1", proxy.Port(), kUser, kPassword);
        hooks.boxes.clear();
        QString response = QStringLiteral("unchanged");

        EXPECT_EQ(Post("customs.example/quorvel/", "<doc/>", response), c.result) << c.what;
        EXPECT_EQ(response, QStringLiteral("unchanged"));
        if (c.box) {
            ASSERT_EQ(hooks.boxes.size(), 1U) << c.what;
            EXPECT_EQ(hooks.boxes[0].text, *c.box) << c.what;
            EXPECT_EQ(hooks.boxes[0].caption, QStringLiteral("Ошибка прокси сервера"));
        } else {
            EXPECT_TRUE(hooks.boxes.empty()) << c.what;
        }
    }
}

TEST_F(ScriptedProxyReply, AHostOfMoreThan255CharactersNeverReachesTheProxy)
{
    ScriptedProxy proxy(ScriptedProxy::Ending::ReplyAndClose, "HTTP/1.1 403 Forbidden\r\n\r\n");
    UseProxy("127.0.0.1", proxy.Port(), kUser, kPassword);
    const std::string longest = std::string(251, 'a') + ".com";
    QString response;

    EXPECT_EQ(Post("b" + longest + "/quorvel/", "<doc/>", response), -1);
    EXPECT_EQ(Post(longest + "/quorvel/", "<doc/>", response), -5);
    const auto requests = proxy.WaitForRequests(1);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].substr(0, 8 + 255 + 5), "CONNECT " + longest + ":443 ");
}

TEST_F(ScriptedProxyReply, AnEchoedRequestDoesNotShowTheCredentials)
{
    ScriptedProxy proxy(ScriptedProxy::Ending::EchoRequest, "HTTP/1.1 400 Bad Request\r\n\r\n");
    UseProxy("127.0.0.1", proxy.Port(), kUser, kPassword);
    QString response;

    EXPECT_EQ(Post("customs.example/quorvel/", "<doc/>", response), -5);
    ASSERT_EQ(hooks.boxes.size(), 1U);
    EXPECT_TRUE(hooks.boxes[0].text.contains(QStringLiteral("Proxy-Authorization: Basic ***\r\n")));
    EXPECT_FALSE(ContainsSecret(hooks.boxes[0].text));
}

TEST_F(ScriptedProxyReply, ARefusalWithMarkupIsHandedOnAsItCame)
{
    // The box shows it as plain text (QtDialogs); here it must arrive unchanged, markup and all.
    const std::string refusal = "HTTP/1.1 403 <b>Forbidden</b>\r\nContent-Type: text/html\r\n\r\n"
                                "<html><img src=\"/dev/zero\"><font color=red>Registered: 10005000/151226/0000001</font>";
    ScriptedProxy proxy(ScriptedProxy::Ending::ReplyAndClose, refusal);
    UseProxy("localhost", proxy.Port(), "", "");
    QString response;

    EXPECT_EQ(Post("customs.example/quorvel/", "<doc/>", response), -5);
    ASSERT_EQ(hooks.boxes.size(), 1U);
    EXPECT_EQ(hooks.boxes[0].text, QString::fromStdString(refusal));
}
