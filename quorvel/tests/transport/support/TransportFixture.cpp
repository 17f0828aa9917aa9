/*
 * Gives transport tests a certificate authority to trust, a default configuration and, where
 * wanted, a listening server of their own. One Authority object, made on first use, owns a
 * temporary folder holding the CA file and an empty folder, and SetUp points OpenSSL's environment
 * variables at both before a request runs. OwnServerTest adds the listener, whose address goes
 * into the certificates it issues, so SetUp must come first.
 */
#include "tests/transport/support/TransportFixture.h"

#include "transport/HttpsRequest.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cerrno>
#include <stdexcept>

namespace quorvel::testing {

namespace {

// dir is declared first, so the folder exists before the constructor body writes into it and is
// removed after the other members are gone.
struct Authority {
    Authority()
    {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        file = dir.filePath(QStringLiteral("ca.pem")).toStdString();
        emptyDir = dir.filePath(QStringLiteral("empty")).toStdString();
        pki.WriteCaFile(file);
        QDir(dir.path()).mkdir(QStringLiteral("empty"));
    }
    QTemporaryDir dir;
    TestPki pki;
    std::string file;
    std::string emptyDir;
};

Authority& TheAuthority()
{
    // The static is built on the first call; if its constructor throws, the next call tries again.
    static Authority authority;
    return authority;
}

}  // namespace

const TestPki& TestAuthority()
{
    return TheAuthority().pki;
}

const std::string& TestAuthorityFile()
{
    return TheAuthority().file;
}

void TransportTest::SetUp()
{
    savedConfig_ = PRG_Config;
    PRG_Config = TPrgConfig{};
    // As a user names an authority of their own: OpenSSL reads these on every system, Windows included.
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(TheAuthority().file));
    qputenv("SSL_CERT_DIR", QByteArray::fromStdString(TheAuthority().emptyDir));
}

void TransportTest::TearDown()
{
    PRG_Config = savedConfig_;
}

std::int32_t TransportTest::Post(const std::string& url, const std::string& body, QString& response,
                                 const QString& soapAction)
{
    return HttpsRequest(body.data(), static_cast<std::int32_t>(body.size()), "POST", url, response,
                        QStringLiteral("text/xml; charset=utf-8"), soapAction, PRG_Config, hooks);
}

void TransportTest::UseProxy(const std::string& server, std::uint16_t port, const std::string& user,
                             const std::string& pass)
{
    PRG_Config.UseProxy = true;
    PRG_Config.ProxyServer = server;
    PRG_Config.ProxyPort = port;
    PRG_Config.ProxyUser = user;
    PRG_Config.ProxyPass = pass;
}

void OwnServerTest::SetUp()
{
    TransportTest::SetUp();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const int error = ListenOnOwn443(listener, std::string(test->test_suite_name()) + "." + test->name());
    // GTEST_SKIP returns from SetUp, so a missing right to bind skips the test, while other errors
    // reach the assertion and fail it.
    if (error == EACCES || error == EPERM)
        GTEST_SKIP() << "binding port 443 needs root (or CAP_NET_BIND_SERVICE); the server's port is fixed";
    ASSERT_EQ(error, 0) << SocketErrorText(error);
}

Identity OwnServerTest::ValidIdentity() const
{
    return TestAuthority().Issue({{listener.Address()}, {}});
}

}  // namespace quorvel::testing
