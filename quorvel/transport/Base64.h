#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quorvel {

// Encodes one block of three bytes; realBytes (1 to 3) says how many of them are input, the rest is padding
// and comes out as "=".
std::array<char, 4> EncodeTriplet(const std::array<unsigned char, 3>& block, int realBytes);

// Standard Base64 with padding and without line breaks. A count of zero or less gives the empty text.
std::string Base64Encode(const void* bytes, std::int32_t count);

}  // namespace quorvel
