#pragma once

// MD5 digests (RFC 1321) and the decimal digest string of a text.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrum {

using MD5Digest = std::array<std::uint8_t, 16>;
using MD5State = std::array<std::uint32_t, 4>;
using MD5Buffer = std::array<std::uint8_t, 64>;

// An MD5 computation in progress. Final hands out the digest and starts the object afresh,
// so a finished object can be reused or dropped, never misused.
class TMD5 {
public:
    TMD5()
    noexcept;

    void Update(const void* Input, std::size_t Length) noexcept;
    void Update(const QByteArray& Input) noexcept { Update(Input.constData(), static_cast<std::size_t>(Input.size())); }
    // Pads the input, returns its digest and resets the object to the initial state.
    [[nodiscard]] MD5Digest Final() noexcept;

private:
    void Reset() noexcept;

    MD5State FState;
    std::uint64_t FCount;  // bytes taken in so far
    MD5Buffer FBuffer;     // tail of the input that does not fill a block yet
};

MD5Digest MD5Bytes(const void* Input, std::size_t Length) noexcept;

// The 32 lower-case hexadecimal digits of a digest.
QString MD5DigestToHex(const MD5Digest& Digest);

// The digest of the first N bytes of the text's UTF-16LE form (N = its length in UTF-16 units),
// each byte written in decimal without separators. Raises Exception for an empty text.
QString StringToMD5Str(const QString& Text);

}  // namespace kestrum
