#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel {

// The four bytes of an IPv4 address, most significant first.
using IPv4Bytes = std::array<std::uint8_t, 4>;

// Reads a host written as a dotted IPv4 address the way the classic socket libraries do (inet_aton on
// POSIX, inet_addr on Windows), on every system alike: one to four numbers separated by dots, each decimal,
// octal after a leading 0 or hexadecimal after 0x; the last number fills the bytes that remain ("127.1" is
// 127.0.0.1, "0177.0.43.7" is 127.0.43.7). The whole text must be such an address; empty otherwise.
// The request connects to this address and checks the server's certificate against the same address.
std::optional<IPv4Bytes> ParseDottedIPv4(std::string_view host);

// The address in network byte order, as a socket address holds it.
std::uint32_t NetworkOrder(const IPv4Bytes& bytes);

}  // namespace quorvel
