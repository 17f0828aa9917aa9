#include "transport/DottedAddress.h"

#include <gtest/gtest.h>

#include <optional>

using namespace quorvel;

TEST(DottedAddress, ReadAsTheClassicSocketLibrariesReadIt)
{
    struct Case {
        const char* host;
        std::optional<IPv4Bytes> address;
    };
    const Case cases[] = {
        {"127.0.43.7", IPv4Bytes{127, 0, 43, 7}},
        {"0177.0.43.7", IPv4Bytes{127, 0, 43, 7}},
        {"0x7f.0.0X2b.07", IPv4Bytes{127, 0, 43, 7}},
        {"127.1", IPv4Bytes{127, 0, 0, 1}},
        {"10.1.513", IPv4Bytes{10, 1, 2, 1}},
        {"2130706433", IPv4Bytes{127, 0, 0, 1}},
        {"0", IPv4Bytes{0, 0, 0, 0}},
        {"255.255.255.255", IPv4Bytes{255, 255, 255, 255}},
        {"0xffffffff", IPv4Bytes{255, 255, 255, 255}},
        {"1.2.3.256", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"1.2.65536", std::nullopt},
        {"4294967296", std::nullopt},
        {"08.1.1.1", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1..2.3", std::nullopt},
        {"1.2.3.", std::nullopt},
        {".1.2.3", std::nullopt},
        {"0x", std::nullopt},
        {"", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"customs.example", std::nullopt},
        {"::1", std::nullopt},
        {"-1.2.3.4", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseDottedIPv4(c.host), c.address) << c.host;
}
