/*
 * Turns bytes into Base64 text: the encoder walks the input three bytes at a time and hands each
 * block to EncodeTriplet, which does the bit work and the padding.
 */
#include "transport/Base64.h"

#include <cstddef>

namespace quorvel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::array<char, 4> EncodeTriplet(const std::array<unsigned char, 3>& block, int realBytes)
{
    const unsigned b0 = block[0];
    const unsigned b1 = block[1];
    const unsigned b2 = block[2];
    // One real byte 0x4D gives indexes 19 and 16, then two pads: "TQ==".
    return {
        kAlphabet[b0 >> 2],
        kAlphabet[((b0 & 3U) << 4) | (b1 >> 4)],
        realBytes >= 2 ? kAlphabet[((b1 & 15U) << 2) | (b2 >> 6)] : '=',
        realBytes >= 3 ? kAlphabet[b2 & 63U] : '=',
    };
}

std::string Base64Encode(const void* bytes, std::int32_t count)
{
    std::string out;
    if (count <= 0)
        return out;
    const auto* in = static_cast<const unsigned char*>(bytes);
    const auto total = static_cast<std::size_t>(count);
    out.reserve((total + 2) / 3 * 4);
    for (std::size_t pos = 0; pos < total; pos += 3) {
        // Zeroed anew each round, so a short last block adds only zero bits to its final
        // character.
        std::array<unsigned char, 3> block{};
        const std::size_t real = total - pos < 3 ? total - pos : 3;
        for (std::size_t i = 0; i < real; ++i)
            block[i] = in[pos + i];
        const auto chars = EncodeTriplet(block, static_cast<int>(real));
        out.append(chars.data(), chars.size());
    }
    return out;
}

}  // namespace quorvel
