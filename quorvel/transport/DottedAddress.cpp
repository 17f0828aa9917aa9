/*
 * Turns dotted host text into four address bytes without a resolver. ParseDottedIPv4 cuts at the
 * dots, has Part read each number in its own base, and packs the numbers into one 32-bit value.
 * NetworkOrder recasts the bytes for a socket call.
 */
#include "transport/DottedAddress.h"

#include <cstring>
#include <vector>

namespace quorvel {

namespace {

// One number of a dotted address; empty when it is not one or does not fit in 32 bits.
std::optional<std::uint32_t> Part(std::string_view text)
{
    unsigned base = 10;
    // A lone "0" stays decimal, since stripping it would leave no digits.
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    // Catches a bare "0x" and the empty number around a doubled or trailing dot.
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        if (digit >= base)
            return std::nullopt;
        value = value * base + digit;
        // Tested after each digit, so the 64-bit value cannot wrap on long text.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<IPv4Bytes> ParseDottedIPv4(std::string_view host)
{
    std::vector<std::uint32_t> parts;
    for (;;) {
        const std::size_t dot = host.find('.');
        const auto part = Part(host.substr(0, dot));
        if (!part || parts.size() == 4)
            return std::nullopt;
        parts.push_back(*part);
        if (dot == std::string_view::npos)
            break;
        host.remove_prefix(dot + 1);
    }
    // Every number but the last is one byte; the last fills the bytes that remain.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] > 0xFF)
            return std::nullopt;
        value |= parts[i] << (24 - 8 * i);
    }
    const unsigned restBits = 32 - 8 * static_cast<unsigned>(parts.size() - 1);
    // In "127.1" the 1 may fill 24 bits. A single number has all 32, and shifting by 32 is
    // undefined, so it skips the test.
    if (restBits < 32 && parts.back() >> restBits != 0)
        return std::nullopt;
    value |= parts.back();
    return IPv4Bytes{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                     static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

std::uint32_t NetworkOrder(const IPv4Bytes& bytes)
{
    std::uint32_t address = 0;
    // Copies the bytes as they lie, so the first stays first in memory on either byte order.
    std::memcpy(&address, bytes.data(), sizeof address);
    return address;
}

}  // namespace quorvel
