// The server must prove who it is: a chain to a trusted authority and a certificate for the host asked for.
#include "transport/HttpsRequest.h"
#include "tests/transport/support/TlsTestServer.h"
#include "tests/transport/support/TransportFixture.h"

#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <thread>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::string_literals;

namespace {

using ServerCertificate = OwnServerTest;

// Restores an environment variable on leaving the scope.
class EnvOverride {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; string literals
    // do.
    EnvOverride(const char* name, const std::string& value)
        : name_(name)
    {
        // qgetenv returns an empty array both for an unset variable and for an empty one. Asking
        // first lets the destructor tell them apart, and unset only what was not there before.
        if (qEnvironmentVariableIsSet(name))
            old_ = qgetenv(name);
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~EnvOverride()
    {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> old_;
};

}  // namespace

TEST_F(ServerCertificate, OnlyAValidCertificateForTheAddressIsAccepted)
{
    const std::string address = listener.Address();
    // The listener may itself be on .250; then .249 is used, so the other address always differs
    // from the real one.
    const std::string otherAddress = address == "127.0.43.250" ? "127.0.43.249" : "127.0.43.250";
    struct Case {
        const char* what;
        Identity identity;
        std::int32_t result;
    };
    // The last two numbers bound the validity relative to now: -30 to -1 is already over, 1 to 30
    // has not begun. Each refused case has one fault, so the others cannot hide a check that
    // stopped working.
    const Case cases[] = {
        {"valid", TestAuthority().Issue({{address}, {}}), 200},
        {"another host", TestAuthority().Issue({{otherAddress}, {"wrong.invalid"}}), -9},
        {"expired", TestAuthority().Issue({{address}, {}, -30, -1}), -9},
        {"not yet valid", TestAuthority().Issue({{address}, {}, 1, 30}), -9},
        {"self-signed", TestPki::SelfSigned({{address}, {}}), -9},
    };
    for (const auto& c : cases) {
        TlsTestServer server(listener, c.identity, {TlsTestServer::HttpReply(200, "<ok/>")});
        // A marker text shows that a failed request leaves the caller's response alone, which an
        // empty string could not tell from a cleared one.
        QString response = QStringLiteral("unchanged");
        EXPECT_EQ(Post(Url("/quorvel/"), "<secret/>", response), c.result) << c.what;
        const auto exchanges = server.WaitForExchanges(1);
        // Must stop the test here, as exchanges[0] is read below.
        ASSERT_EQ(exchanges.size(), 1U) << c.what;
        if (c.result < 0) {
            EXPECT_EQ(response, QStringLiteral("unchanged")) << c.what;
            EXPECT_EQ(exchanges[0].request, "") << c.what << ": nothing may reach an unproven server";
        }
    }
}

// "0177.0.43.N" connects to 127.0.43.N: that address, not 177.0.43.N, is what the certificate must name.
TEST_F(ServerCertificate, ADottedHostIsCheckedAsTheAddressConnectedTo)
{
    const std::string address = listener.Address();
    const std::string octal = "0177" + address.substr(3);
    const std::string decimalMisreading = "177" + address.substr(3);
    struct Case {
        const char* what;
        Identity identity;
        std::int32_t result;
    };
    const Case cases[] = {
        {"certificate for the address connected to", TestAuthority().Issue({{address}, {}}), 200},
        {"certificate for the decimal misreading", TestAuthority().Issue({{decimalMisreading}, {}}), -9},
    };
    for (const auto& c : cases) {
        TlsTestServer server(listener, c.identity, {TlsTestServer::HttpReply(200, "<ok/>")});
        QString response;
        EXPECT_EQ(Post(octal + "/quorvel/", "<doc/>", response), c.result) << c.what;
        const auto exchanges = server.WaitForExchanges(1);
        ASSERT_EQ(exchanges.size(), 1U) << c.what;
        // SNI carries host names only, so the server must see none here.
        EXPECT_EQ(exchanges[0].serverName, "") << "an address is not sent as a server name";
    }
}

TEST_F(ServerCertificate, APeerThatBreaksOffTheHandshakeGivesMinus9)
{
    struct Case {
        const char* what;
        std::string answer;  // to the ClientHello, before hanging up
    };
    // The s suffix keeps all seven bytes of the alert; made from a plain literal, the string would
    // end at the first zero, after three bytes.
    const Case cases[] = {
        {"hangs up", ""},
        {"sends a TLS close_notify alert", "\x15\x03\x03\x00\x02\x01\x00"s},
        {"speaks plain HTTP", "HTTP/1.0 400 Bad Request\r\n\r\n"},
    };
    for (const auto& c : cases) {
        // Post blocks this thread until the peer answers, so the peer needs its own. It captures
        // locals by reference, which holds because it is joined before the iteration ends.
        std::thread peer([&] {
            Socket client = listener.Accept(10000);
            if (!client.Valid())
                return;
            char hello[4096];
            // The ClientHello is read before answering: closing a socket with unread data can
            // reset the connection, and the client might lose the answer.
            client.Receive(hello, sizeof hello);
            client.SendAll(c.answer);
        });
        QString response = QStringLiteral("unchanged");
        // EXPECT rather than ASSERT up to the join: leaving the loop with the thread still
        // joinable would end the whole program through std::terminate.
        EXPECT_EQ(Post(Url("/quorvel/"), "<doc/>", response), -9) << c.what;
        EXPECT_EQ(response, QStringLiteral("unchanged"));
        peer.join();
    }
}

TEST_F(ServerCertificate, AuthoritiesAreFoundThroughSslCertDir)
{
    QTemporaryDir hashed;
    TestAuthority().WriteHashedCaDir(hashed.path().toStdString());
    // Points at a file that does not exist, so the authority can be found only through the
    // directory set next. Both variables get their former values back when the test ends.
    const EnvOverride noFile("SSL_CERT_FILE", hashed.filePath(QStringLiteral("missing.pem")).toStdString());
    const EnvOverride dir("SSL_CERT_DIR", hashed.path().toStdString());
    TlsTestServer server(listener, ValidIdentity(), {TlsTestServer::HttpReply(200, "<ok/>")});
    QString response;

    EXPECT_EQ(Post(Url("/quorvel/"), "<doc/>", response), 200);
}

// "localhost" is the one name that resolves everywhere; its tests share 127.0.0.1 and take turns.
class LocalhostServer : public TransportTest {
protected:
    void SetUp() override
    {
        TransportTest::SetUp();
        const int error = ListenOnLocalhost443(listener);
        // Lacking the right to bind the port skips the test; another error, such as the port being
        // in use, fails it below.
        if (error == EACCES || error == EPERM)
            GTEST_SKIP() << "binding port 443 needs root (or CAP_NET_BIND_SERVICE); the server's port is fixed";
        ASSERT_EQ(error, 0) << SocketErrorText(error);
    }
    Listener listener;
};

TEST_F(LocalhostServer, TheNameIsSentAsSniAndChecked)
{
    {
        // The certificate names no address, so a 200 shows that the name itself was matched. Each
        // server lives in its own block, so the first is gone before the second uses the same
        // listener.
        TlsTestServer server(listener, TestAuthority().Issue({{}, {"localhost"}}), {TlsTestServer::HttpReply(200, "<ok/>")});
        QString response;
        EXPECT_EQ(Post("localhost/quorvel/", "<doc/>", response), 200);
        const auto exchanges = server.WaitForExchanges(1);
        ASSERT_EQ(exchanges.size(), 1U);
        EXPECT_EQ(exchanges[0].serverName, "localhost");
    }
    {
        // The address is right, the name is not.
        TlsTestServer server(listener, TestAuthority().Issue({{"127.0.0.1"}, {"other.invalid"}}), {TlsTestServer::HttpReply(200, "<ok/>")});
        QString response;
        // A match on the address connected to must not stand in for the name that was asked for.
        EXPECT_EQ(Post("localhost/quorvel/", "<doc/>", response), -9);
    }
}
