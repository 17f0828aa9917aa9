// Failures before any TLS: the name, the socket and the connection.
#include "transport/HttpsRequest.h"
#include "tests/transport/support/TransportFixture.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using ConnectionError = TransportTest;

// Nothing listens on this address: 127.0.42.0/24 is left free by the test servers.
constexpr const char* kNobody = "127.0.42.1";

}  // namespace

TEST_F(ConnectionError, EachFailureHasItsCodeAndLeavesTheResponseAlone)
{
    struct Case {
        const char* what;
        std::string url;
        std::string proxy;  // empty: direct
        std::uint16_t proxyPort;
        std::int32_t result;
    };
    const Case cases[] = {
        {"an unknown name", "quorvel-server.invalid/quorvel/", "", 0, -1},
        {"a host of 256 characters", std::string(252, 'a') + ".com/quorvel/", "", 0, -1},
        {"no host at all", "/quorvel/", "", 0, -1},
        {"nobody on port 443", std::string(kNobody) + "/quorvel/", "", 0, -3},
        {"an unknown proxy", "customs.example/quorvel/", "proxy.invalid", 3128, -1},
        {"nobody on the proxy port", "customs.example/quorvel/", kNobody, 3128, -3},
    };
    for (const auto& c : cases) {
        PRG_Config = TPrgConfig{};
        if (!c.proxy.empty())
            UseProxy(c.proxy, c.proxyPort, "user", "secret");
        QString response = QStringLiteral("unchanged");
        EXPECT_EQ(Post(c.url, "<doc/>", response), c.result) << c.what;
        EXPECT_EQ(response, QStringLiteral("unchanged")) << c.what;
    }
    EXPECT_TRUE(hooks.boxes.empty());
    EXPECT_EQ(hooks.pendingCalls, 0);
}

TEST_F(ConnectionError, NoDescriptorLeftForTheSocketGivesMinus2)
{
    if (!DescriptorsUsedUp::Available())
        GTEST_SKIP() << "Windows has no per-process limit of sockets a test could lower";
    std::int32_t result = 0;
    QString response = QStringLiteral("unchanged");
    {
        const DescriptorsUsedUp usedUp;
        ASSERT_TRUE(usedUp.Done());
        result = Post(std::string(kNobody) + "/quorvel/", "<doc/>", response);
    }
    EXPECT_EQ(result, -2);
    EXPECT_EQ(response, QStringLiteral("unchanged"));
}
