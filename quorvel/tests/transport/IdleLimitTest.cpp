// A peer that goes silent ends the request after the idle limit, with the error of the step it was in, and the
// request tells its hooks while it waits.
#include "transport/HttpsRequest.h"
#include "tests/transport/support/TlsTestServer.h"
#include "tests/transport/support/TransportFixture.h"

#include <chrono>
#include <thread>
#include <vector>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Clock = std::chrono::steady_clock;

// Accepts one connection on the listener and holds it open, saying nothing, for holdMs.
class SilentPeer {
public:
    SilentPeer(Listener& listener, int holdMs)
        : thread_([&listener, holdMs] {
            const Socket peer = listener.Accept(10000);
            if (peer.Valid())
                std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        })
    {
    }
    ~SilentPeer() { thread_.join(); }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

private:
    std::thread thread_;
};

class IdleLimit : public OwnServerTest {
protected:
    void SetUp() override
    {
        OwnServerTest::SetUp();
        PRG_Config.IdleLimitSeconds = 1;
    }

    // Runs the request and checks that it gave up after the limit, not before and not much later.
    std::int32_t TimedPost(const std::string& body, double& seconds)
    {
        QString response = QStringLiteral("unchanged");
        const auto start = Clock::now();
        const std::int32_t result = Post(Url("/quorvel/"), body, response);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(response, QStringLiteral("unchanged"));
        return result;
    }
};

}  // namespace

TEST_F(IdleLimit, EachStepEndsWithItsOwnCode)
{
    struct Case {
        const char* step;
        ServerScript::Stall stall;
        std::size_t bodySize;
        std::int32_t result;
    };
    const Case cases[] = {
        {"handshake", ServerScript::Stall::None, 10, -9},
        {"sending", ServerScript::Stall::AfterHandshake, 64 << 20, -10},
        {"reading", ServerScript::Stall::BeforeReply, 10, -11},
    };
    for (const Case& c : cases) {
        hooks.waitingCalls = 0;
        double seconds = 0;
        std::int32_t result = 0;
        if (c.stall == ServerScript::Stall::None) {
            SilentPeer peer(listener, 3000);
            result = TimedPost(std::string(c.bodySize, 'x'), seconds);
        } else {
            ServerScript script{TlsTestServer::HttpReply(200, "<ok/>")};
            script.stall = c.stall;
            script.stallMs = 3000;
            script.keepBody = false;
            TlsTestServer server(listener, ValidIdentity(), script);
            result = TimedPost(std::string(c.bodySize, 'x'), seconds);
        }
        EXPECT_EQ(result, c.result) << c.step;
        EXPECT_GE(seconds, 0.9) << c.step;
        EXPECT_LT(seconds, 2.9) << c.step << ": it must not wait for the peer to hang up";
        EXPECT_GE(hooks.waitingCalls, 5) << c.step << ": the hooks are told while the request waits";
    }
}

TEST_F(IdleLimit, ASilentProxyEndsWithMinus4)
{
    Listener proxyListener;
    ASSERT_EQ(proxyListener.Listen("127.0.0.1", 0), 0);
    UseProxy("127.0.0.1", proxyListener.Port(), "", "");
    SilentPeer proxy(proxyListener, 3000);
    double seconds = 0;
    EXPECT_EQ(TimedPost("<doc/>", seconds), -4);
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 2.9);
    EXPECT_TRUE(hooks.boxes.empty());
}

TEST_F(IdleLimit, AConnectionThatIsNeverAcceptedEndsWithMinus3)
{
    // A listening socket whose queue is full drops further connection attempts: the connect stays unanswered.
    Socket full = Socket::Open();
    ASSERT_TRUE(full.Valid());
    ASSERT_EQ(full.Listen("127.0.0.1", 0, 0), 0);
    std::vector<Socket> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(Socket::Open());
        fillers.back().StartConnect("127.0.0.1", full.LocalPort());
    }
    UseProxy("127.0.0.1", full.LocalPort(), "", "");
    double seconds = 0;
    EXPECT_EQ(TimedPost("<doc/>", seconds), -3);
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 2.9);
}

TEST_F(IdleLimit, APeerSlowerThanTheLimitIsWaitedForWhenTheLimitIsOff)
{
    ServerScript script{TlsTestServer::HttpReply(200, "<ok/>")};
    script.stall = ServerScript::Stall::BeforeReply;
    script.stallMs = 1500;
    for (const std::int32_t limit : {0, -5, 3}) {
        PRG_Config.IdleLimitSeconds = limit;
        TlsTestServer server(listener, ValidIdentity(), script);
        QString response;
        EXPECT_EQ(Post(Url("/quorvel/"), "<doc/>", response), 200) << limit;
        EXPECT_EQ(response, QStringLiteral("<ok/>")) << limit;
    }
}
