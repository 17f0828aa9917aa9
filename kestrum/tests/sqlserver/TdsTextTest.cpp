// The test server's protocol text alone: the answers it writes and the requests it reads.

#include "tests/sqlserver/support/TdsText.h"

#include <gtest/gtest.h>

using namespace kestrum::testing;

TEST(TdsText, OnlyTheLastDoneOfAnAnswerEndsIt)
{
    TdsReply reply;
    reply.RowCount(3).Pause(5).Info(QStringLiteral("done")).Error({50000, 1, 16, QStringLiteral("bad")});
    const auto pieces = reply.Pieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[1].PauseBefore, 5);
    // The first DONE says more follows; the last one (after the error token) does not.
    EXPECT_EQ(static_cast<unsigned char>(pieces[0].Tokens[0]), 0xFD);
    EXPECT_EQ(pieces[0].Tokens[1] & 0x01, 0x01);
    const QByteArray& last = pieces[1].Tokens;
    EXPECT_EQ(static_cast<unsigned char>(last[last.size() - 13]), 0xFD);
    EXPECT_EQ(last[last.size() - 12] & 0x03, 0x02);
}

TEST(TdsText, AnEmptyAnswerIsOneFinalDone)
{
    const auto pieces = TdsReply().Pieces();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].Tokens, TdsDoneToken(0));
}

TEST(TdsText, SplitsLongMessagesIntoPackets)
{
    const QByteArray payload(10000, 'x');
    const QByteArray packets = TdsPackets(TdsReplyPacket, payload, 4096);
    ASSERT_EQ(packets.size(), 10000 + 3 * 8);
    EXPECT_EQ(packets[1], 0);             // not the end yet
    EXPECT_EQ(packets[4096 * 2 + 1], 1);  // the third packet ends the message
}

TEST(TdsText, ReadsABatchAndRefusesATruncatedRpc)
{
    QByteArray batch("\x16\x00\x00\x00\x12\x00\x00\x00\x02\x00", 10);
    batch.append(12, '\0');  // the transaction descriptor header
    batch.append("s\0e\0l\0", 6);
    const TdsRequest request = ParseRequest(TdsBatch, batch);
    EXPECT_EQ(request.Type, TdsRequest::Kind::Batch);
    EXPECT_EQ(request.Statement(), QStringLiteral("sel"));
    EXPECT_THROW(ParseRequest(TdsRpc, batch.left(20)), std::runtime_error);
}
