// Where a response ends, as HTTP/1.1 frames it: a Content-Length read ends it even while the server keeps the
// connection open, a chunked body is decoded however its pieces fall, and malformed, cut or compressed replies
// end with their own codes. The reader alone first, then the real TLS server, directly and through proxies.
#include "transport/HttpsRequest.h"
#include "transport/ReplyReader.h"
#include "transport/RequestErrors.h"
#include "tests/transport/support/ScriptedProxy.h"
#include "tests/transport/support/Tinyproxy.h"
#include "tests/transport/support/TlsTestServer.h"
#include "tests/transport/support/TransportFixture.h"

#include <QTemporaryDir>

#include <chrono>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::string_literals;
using Progress = http::ReplyReader::Progress;

namespace {

constexpr std::size_t kTestMaxBody = 1000;

struct Outcome {
    Progress progress = Progress::More;
    std::int32_t status = 0;
    std::int32_t error = 0;
    std::string body;
    std::size_t mostHeld = 0;

    bool operator==(const Outcome&) const = default;
};

// Feeds the reply in pieces of the given size (0: whole), then tells of the close when closes.
Outcome Read(const std::string& reply, std::size_t pieceSize, bool closes)
{
    http::ReplyReader reader(kTestMaxBody);
    Outcome outcome;
    const std::size_t step = pieceSize == 0 ? std::max<std::size_t>(reply.size(), 1) : pieceSize;
    for (std::size_t at = 0; at < reply.size() && outcome.progress == Progress::More; at += step) {
        outcome.progress = reader.Take(std::string_view(reply).substr(at, step));
        outcome.mostHeld = std::max(outcome.mostHeld, reader.Held());
    }
    if (outcome.progress == Progress::More && closes)
        outcome.progress = reader.Closed();
    outcome.status = reader.Status();
    outcome.error = reader.ErrorCode();
    if (outcome.progress == Progress::Complete)
        outcome.body = reader.TakeBody();
    return outcome;
}

void PrintTo(const Outcome& o, std::ostream* os)
{
    *os << "{progress " << static_cast<int>(o.progress) << ", status " << o.status << ", error " << o.error
        << ", body \"" << o.body << "\"}";
}

const std::string kChunkedHeader = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n";

using ReplyOverTls = OwnServerTest;

}  // namespace

TEST(ReplyReader, EndsWhereTheHeaderSaysInAnyPieces)
{
    struct Case {
        const char* what;
        std::string reply;
        bool closes;  // the server closes after the reply
        Progress progress;
        std::int32_t status;  // or the error code when failed
        std::string body;
    };
    const std::string longBody(kTestMaxBody, 'b');
    const Case cases[] = {
        {"a length, the connection kept open", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n<ok/>", false,
         Progress::Complete, 200, "<ok/>"},
        {"bytes after the length belong to no response", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcd", false,
         Progress::Complete, 200, "ab"},
        {"a length of zero", "HTTP/1.1 500 X\r\ncontent-length:0\r\n\r\n", false, Progress::Complete, 500, ""},
        {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 3, 3\r\nContent-Length: 3\r\n\r\nabc", false,
         Progress::Complete, 200, "abc"},
        {"no framing: up to the close", "HTTP/1.0 200 OK\r\n\r\nall of it", true, Progress::Complete, 200,
         "all of it"},
        {"chunked, with extensions, trailers and a bare line feed",
         kChunkedHeader + "4;name=value\r\n<rid\r\n1E \r\n>10005000/171226/0000001</rid>\n0\r\nX-Trailer: 1\r\n\r\n",
         false, Progress::Complete, 200, "<rid>10005000/171226/0000001</rid>"},
        {"chunked wins over a length", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: Chunked\r\n\r\n"
                                       "3\r\nabc\r\n0\r\n\r\n",
         false, Progress::Complete, 200, "abc"},
        {"chunked up to the limit", kChunkedHeader + "3e8\r\n" + longBody + "\r\n0\r\n\r\n", false,
         Progress::Complete, 200, longBody},
        {"interim responses are passed over",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx",
         false, Progress::Complete, 200, "x"},
        {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", false, Progress::Complete, 204,
         ""},
        {"bytes after a length of zero belong to no response",
         "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n<ok/>", false, Progress::Complete, 200, ""},
        {"a zero byte ends the body's text", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab\0cd"s, false,
         Progress::Complete, 200, "ab"},
        {"identity codings change nothing",
         "HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\nContent-Length: 1\r\n\r\nx", false, Progress::Complete, 200,
         "x"},
        // Failures.
        {"a chunk size that is no number", kChunkedHeader + "zz\r\nabc\r\n0\r\n\r\n", true, Progress::Failed,
         kReplyMalformed, ""},
        {"chunk data longer than its size", kChunkedHeader + "2\r\nabc\r\n0\r\n\r\n", true, Progress::Failed,
         kReplyMalformed, ""},
        {"a chunk size of seventeen digits", kChunkedHeader + "00000000000000001\r\na\r\n0\r\n\r\n", true,
         Progress::Failed, kReplyMalformed, ""},
        {"an endless chunk size line", kChunkedHeader + "1;" + std::string(5000, 'e'), false, Progress::Failed,
         kReplyMalformed, ""},
        {"a chunk over the limit", kChunkedHeader + "3e9\r\n", false, Progress::Failed, kReplyTooLarge, ""},
        {"chunks that add up over the limit", kChunkedHeader + "3e8\r\n" + longBody + "\r\n1\r\n", false,
         Progress::Failed, kReplyTooLarge, ""},
        {"a huge chunk size", kChunkedHeader + "ffffffffffffffff\r\n", false, Progress::Failed, kReplyTooLarge, ""},
        {"endless trailers", kChunkedHeader + "0\r\n" + std::string(70000, 't'), false, Progress::Failed,
         kReplyHeaderTooLong, ""},
        {"a close before the last chunk", kChunkedHeader + "5\r\n<ok/>\r\n", true, Progress::Failed,
         kReplyIncomplete, ""},
        {"a close before the length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", true, Progress::Failed,
         kReplyIncomplete, ""},
        {"a length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n", false, Progress::Failed,
         kReplyTooLarge, ""},
        {"two lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", false,
         Progress::Failed, kReplyMalformed, ""},
        {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\nabc", false, Progress::Failed,
         kReplyMalformed, ""},
        {"gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\n\x1f\x8b\x08", false,
         Progress::Failed, kReplyCompressed, ""},
        {"compressed in transfer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false,
         Progress::Failed, kReplyCompressed, ""},
        {"an unknown transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, magic\r\n\r\n", false,
         Progress::Failed, kReplyMalformed, ""},
        {"a field line without a colon", "HTTP/1.1 200 OK\r\nTransfer-Encoding chunked\r\n\r\n", false,
         Progress::Failed, kReplyMalformed, ""},
        {"a zero byte in the header", "HTTP/1.1 200 OK\r\nX: \0\r\n\r\n"s, false, Progress::Failed, kReplyMalformed,
         ""},
        {"no status line", "garbage\r\n\r\nbody text", true, Progress::Failed, -11, ""},
        {"nothing at all", "", true, Progress::Failed, -11, ""},
    };
    for (const Case& c : cases) {
        const Outcome whole = Read(c.reply, 0, c.closes);
        EXPECT_EQ(whole.progress, c.progress) << c.what;
        EXPECT_EQ(c.progress == Progress::Failed ? whole.error : whole.status, c.status) << c.what;
        EXPECT_EQ(whole.body, c.body) << c.what;
        // However the pieces fall, the same outcome, and never more held than the body and one piece.
        for (const std::size_t piece : {1U, 2U, 3U, 7U, 4096U}) {
            Outcome pieces = Read(c.reply, piece, c.closes);
            EXPECT_LE(pieces.mostHeld, kMaxReplyHeaderBytes + kTestMaxBody + 4096 + piece) << c.what;
            pieces.mostHeld = whole.mostHeld;
            EXPECT_EQ(pieces, whole) << c.what << ", pieces of " << piece;
        }
    }
}

TEST_F(ReplyOverTls, AWholeAnswerEndsTheRequestWhileTheServerKeepsTheConnection)
{
    // Were the answer's end not seen, the request would wait for the idle limit and fail.
    PRG_Config.IdleLimitSeconds = 30;
    const std::string answer = "<rid>10005000/171226/0000001</rid>";
    struct Case {
        const char* what;
        ServerScript script;
    };
    ServerScript withLength{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size())
                            + "\r\nConnection: keep-alive\r\n\r\n" + answer};
    withLength.holdOpen = true;
    // The chunks straddle TLS records: a size line cut in two, data cut in two, the last chunk alone.
    ServerScript chunked{kChunkedHeader + "2"};
    chunked.pieces = {"2\r\n<rid>10005000/", "171226/0000001</rid>\r", "\n0\r\n", "\r\n"};
    chunked.pieceMs = 100;
    chunked.holdOpen = true;
    const Case cases[] = {{"Content-Length", withLength}, {"chunked", chunked}};
    for (const Case& c : cases) {
        TlsTestServer server(listener, ValidIdentity(), c.script);
        QString response;
        const auto start = std::chrono::steady_clock::now();

        EXPECT_EQ(Post(Url("/quorvel/"), "<doc/>", response), 200) << c.what;

        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
        EXPECT_EQ(response, QString::fromStdString(answer)) << c.what;
        const auto exchanges = server.WaitForExchanges(1);
        ASSERT_EQ(exchanges.size(), 1U);
        EXPECT_TRUE(exchanges[0].clientHungUp) << c.what << ": the client ended the connection itself";
    }
}

TEST_F(ReplyOverTls, BrokenChunksCutAnswersAndCompressionEachHaveTheirCode)
{
    PRG_Config.MaxReplyBytes = 1 << 20;
    struct Case {
        const char* what;
        std::string reply;
        std::int32_t result;
    };
    const Case cases[] = {
        {"a malformed chunk", kChunkedHeader + "5\r\n<ok/>XX0\r\n\r\n", kReplyMalformed},
        {"closed before the last chunk", kChunkedHeader + "5\r\n<ok/>\r\n", kReplyIncomplete},
        {"closed before the length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<ok/>", kReplyIncomplete},
        {"a chunk announced over MaxReply", kChunkedHeader + "100001\r\n", kReplyTooLarge},
        {"gzip though none was accepted",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\n\x1f\x8b\x08\0\0\0\0\0\0\x03"s,
         kReplyCompressed},
    };
    for (const Case& c : cases) {
        TlsTestServer server(listener, ValidIdentity(), {c.reply});
        QString response = QStringLiteral("unchanged");

        EXPECT_EQ(Post(Url("/quorvel/"), "<doc/>", response), c.result) << c.what;

        EXPECT_EQ(response, QStringLiteral("unchanged")) << c.what;
        EXPECT_FALSE(RequestErrorText(c.result).isEmpty());
        EXPECT_EQ(server.WaitForExchanges(1).size(), 1U);
    }
}

TEST_F(ReplyOverTls, EndlessChunksEndAtMaxReplyWithTheMemoryBounded)
{
    PRG_Config.MaxReplyBytes = 1 << 20;
    ServerScript script{kChunkedHeader};
    script.endless = "1000\r\n" + std::string(4096, 'c') + "\r\n";
    TlsTestServer server(listener, ValidIdentity(), script);
    QString response = QStringLiteral("unchanged");

    EXPECT_EQ(Post(Url("/quorvel/"), "<doc/>", response), kReplyTooLarge);

    EXPECT_LE(hooks.largestReply, (1U << 20) + 2 * 4096);
    EXPECT_GT(hooks.largestReply, 1U << 19);
}

TEST_F(ReplyOverTls, AProxyReplyInPiecesOpensTheTunnel)
{
    // The scripted proxy sends its reply a line at a time, then carries the tunnel to the real TLS server.
    TlsTestServer server(listener, ValidIdentity(), {TlsTestServer::HttpReply(200, "<Номер>42</Номер>")});
    ScriptedProxy proxy(ScriptedProxy::Ending::PiecesThenTunnel,
                        "HTTP/1.1 200 Connection established\r\nProxy-agent: scripted\r\n\r\n");
    proxy.SetTunnelTarget(listener.Address(), listener.Port());
    UseProxy("127.0.0.1", proxy.Port(), "", "");
    QString response;

    EXPECT_EQ(Post(Url("/quorvel/"), "<doc/>", response), 200);

    EXPECT_EQ(response, QStringLiteral("<Номер>42</Номер>"));
    EXPECT_TRUE(hooks.boxes.empty());
    const auto exchanges = server.WaitForExchanges(1);
    ASSERT_EQ(exchanges.size(), 1U);
    EXPECT_EQ(exchanges[0].request.substr(0, 19), "POST /quorvel/ HTTP");
}

TEST_F(ReplyOverTls, ARefusalInPiecesIsShownWhole)
{
    const std::string refusal = "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 12\r\n\r\nLog in first";
    ScriptedProxy proxy(ScriptedProxy::Ending::PiecesThenTunnel, refusal);
    proxy.SetTunnelTarget(listener.Address(), listener.Port());
    UseProxy("127.0.0.1", proxy.Port(), "", "");
    QString response = QStringLiteral("unchanged");

    EXPECT_EQ(Post(Url("/quorvel/"), "<doc/>", response), -5);

    ASSERT_EQ(hooks.boxes.size(), 1U);
    EXPECT_EQ(hooks.boxes[0].text, QString::fromStdString(refusal));
}

TEST_F(ReplyOverTls, ThroughTinyproxyAWholeAnswerEndsTheRequestToo)
{
    if (const char* why = Tinyproxy::Unavailable())
        GTEST_SKIP() << why;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Tinyproxy tinyproxy(dir.path().toStdString(), "quorvel", "Pa55-word");
    PRG_Config.IdleLimitSeconds = 30;
    ServerScript script{kChunkedHeader + "5\r\n<ok/>\r\n"};
    script.pieces = {"0\r\n\r\n"};
    script.pieceMs = 100;
    script.holdOpen = true;
    TlsTestServer server(listener, ValidIdentity(), script);
    UseProxy("127.0.0.1", tinyproxy.Port(), "quorvel", "Pa55-word");
    QString response;
    const auto start = std::chrono::steady_clock::now();

    EXPECT_EQ(Post(Url("/quorvel/"), "<doc/>", response), 200);

    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(response, QStringLiteral("<ok/>"));
    const auto exchanges = server.WaitForExchanges(1);
    ASSERT_EQ(exchanges.size(), 1U);
    EXPECT_TRUE(exchanges[0].clientHungUp);
}
