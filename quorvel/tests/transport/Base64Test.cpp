/*
 * Checks Base64 encoding at two levels: whole inputs through Base64Encode, and single blocks of
 * three bytes through EncodeTriplet. The whole inputs cover each remainder of a division by three,
 * since that decides the padding.
 */
#include "transport/Base64.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

struct Case {
    std::string input;
    std::string expected;
};

// Takes ints because a value such as 0xFB in braces would be a narrowing error where char is
// signed.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (const int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// For the 100-byte case, 33 groups of "YWFh" cover 99 bytes and the last byte gives "YQ==".
std::string Repeat(const std::string& s, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

}  // namespace

TEST(Base64Encode, MatchesRfc4648AndTheEdgeCases)
{
    const std::vector<Case> cases = {
        // RFC 4648, section 10
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        // every bit of the last alphabet positions, and zero bytes inside the input
        {Bytes({0xFB, 0xFF, 0xBF}), "+/+/"},
        {Bytes({0, 0, 0, 0}), "AAAAAA=="},
        // the proxy credentials, Russian user name in UTF-8
        {"user:secret", "dXNlcjpzZWNyZXQ="},
        {"иван:p", "0LjQstCw0L06cA=="},
        // 100 bytes: 136 characters on one line
        {std::string(100, 'a'), Repeat("YWFh", 33) + "YQ=="},
    };
    for (const auto& c : cases) {
        const std::string out = Base64Encode(c.input.data(), static_cast<std::int32_t>(c.input.size()));
        EXPECT_EQ(out, c.expected) << "input of " << c.input.size() << " bytes";
    }
    // A negative length gives an empty string.
    EXPECT_EQ(Base64Encode("abc", -3), "");
}

TEST(EncodeTriplet, PadsWhatIsNotInput)
{
    const std::array<unsigned char, 3> block{'M', 'a', 'n'};
    // The four characters have no terminating zero, so the length is passed along.
    const auto text = [](const std::array<char, 4>& a) { return std::string(a.data(), a.size()); };
    EXPECT_EQ(text(EncodeTriplet(block, 3)), "TWFu");
    // Two input bytes give three characters and one "="; one byte gives two and "==".
    EXPECT_EQ(text(EncodeTriplet({'M', 'a', 0}, 2)), "TWE=");
    EXPECT_EQ(text(EncodeTriplet({'M', 0, 0}, 1)), "TQ==");
}
