/*
 * Checks the MD5 code against known digests and against itself: one-shot hashing, a running
 * computation fed in pieces, and StringToMD5Str with its own rules for text. The one-shot result
 * serves as the yardstick for the streamed one. Digests are compared as text or as raw bytes.
 */
#include "utils/md5.h"

#include "utils/MyException.h"

#include "tests/utils/QtPrinters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrum;

namespace {

QString Md5Hex(const std::string& Text)
{
    return MD5DigestToHex(MD5Bytes(Text.data(), Text.size()));
}

}  // namespace

TEST(Md5, Rfc1321TestSuite)
{
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Md5Hex(input), QLatin1String(expected)) << input;
}

TEST(Md5, PaddingBoundaries)
{
    // Lengths around the 56-byte padding limit and the block size, checked against known digests.
    const std::vector<std::pair<std::size_t, const char*>> cases = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {57, "652b906d60af96844ebd21b674f35e93"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
    };
    // A message of 55 bytes still fits one 64-byte block with the 0x80 byte and the 8-byte length
    // (55 + 1 + 8 = 64); from 56 on, the padding spills into another block.
    for (const auto& [length, expected] : cases)
        EXPECT_EQ(Md5Hex(std::string(length, 'a')), QLatin1String(expected)) << length;
}

TEST(Md5, StreamingSplitsGiveTheOneShotDigest)
{
    // 1461 bytes, which is 22 blocks and 53 bytes, so the data ends inside a block.
    std::vector<std::uint8_t> data(1000 + 64 * 7 + 13);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    const MD5Digest whole = MD5Bytes(data.data(), data.size());
    // Sizes next to 64 shift the piece borders through the blocks; with 500 the last piece is 461
    // bytes.
    for (const std::size_t piece : {1, 3, 63, 64, 65, 127, 500}) {
        TMD5 md5;
        for (std::size_t at = 0; at < data.size(); at += piece)
            md5.Update(data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(md5.Final(), whole) << piece;
    }
}

TEST(Md5, FinalStartsTheComputationAfresh)
{
    TMD5 md5;
    md5.Update("xyz", 3);
    (void)md5.Final();
    // The same object goes on without a reset: a leftover of xyz would spoil the known digest of
    // abc.
    md5.Update("abc", 3);
    EXPECT_EQ(MD5DigestToHex(md5.Final()), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(Md5, StringToMd5StrHashesHalfOfTheUtf16Bytes)
{
    // Three characters hash three bytes of UTF-16, 61 00 62, so the c is left out. The digest is
    // written as decimal bytes without padding.
    EXPECT_EQ(StringToMD5Str(QStringLiteral("abc")), QStringLiteral("1125315963918822711363107118714813248155"));
    // One character: its low byte alone.
    const MD5Digest a = MD5Bytes("a", 1);
    QString decimal;
    for (const auto byte : a)
        decimal += QString::number(byte);
    EXPECT_EQ(StringToMD5Str(QStringLiteral("a")), decimal);
    // Only the first N bytes count, so a different second half changes nothing.
    EXPECT_EQ(StringToMD5Str(QStringLiteral("abcd")), StringToMD5Str(QStringLiteral("abxy")));
}

TEST(Md5, StringToMd5StrRejectsEmptyText)
{
    try {
        (void)StringToMD5Str(QString());
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("StringToMD5Str Str cant be EMPTY!"));
    }
}
