// MD5 after RFC 1321. Whole blocks are hashed straight from the caller's memory; the 64 steps are
// unrolled with their constants so that the compiler keeps the four words in registers.

#include "utils/md5.h"

#include "utils/MyException.h"

#include <bit>
#include <cstring>

namespace kestrum {

namespace {

// memcpy is used because the caller's bytes need not be aligned for a 32-bit read. The bytes 01 02
// 03 04 give 0x04030201 on either byte order, as the swap is compiled in only for big-endian
// machines.
inline std::uint32_t LoadLE32(const std::uint8_t* p) noexcept
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = ((v & 0xffu) << 24) | ((v & 0xff00u) << 8) | ((v >> 8) & 0xff00u) | (v >> 24);
    return v;
}

// Shifting writes the low byte first whatever the machine's byte order.
inline void StoreLE32(std::uint8_t* p, std::uint32_t v) noexcept
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The round functions in forms with short dependency chains on the newest word x.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The two masked parts can't have a bit in common, since one needs z set and the other needs it
// clear. Adding them therefore equals OR-ing them, without carries.
#define MD5_G(x, y, z) (((x) & (z)) + ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Computes a = b + rotl(a + f(b, c, d) + m + k, s) modulo 2^32. Instead of moving values between
// words, the callers rotate the argument order (a b c d, then d a b c), so the word just changed
// is the next step's b and thus the x of the round function.
#define MD5_STEP(f, a, b, c, d, m, k, s) \
    do {                                 \
        (a) += (m) + (k);                \
        (a) += f((b), (c), (d));         \
        (a) = std::rotl((a), (s)) + (b); \
    } while (false)

// Folds the given number of consecutive 64-byte blocks into state. The working words stay local
// across blocks and are written back once at the end; with zero blocks the state is unchanged.
void Compress(MD5State& state, const std::uint8_t* data, std::size_t blocks) noexcept
{
    std::uint32_t a = state[0];
    std::uint32_t b = state[1];
    std::uint32_t c = state[2];
    std::uint32_t d = state[3];
    for (; blocks > 0; --blocks, data += 64) {
        const std::uint32_t m0 = LoadLE32(data), m1 = LoadLE32(data + 4), m2 = LoadLE32(data + 8),
                            m3 = LoadLE32(data + 12), m4 = LoadLE32(data + 16), m5 = LoadLE32(data + 20),
                            m6 = LoadLE32(data + 24), m7 = LoadLE32(data + 28), m8 = LoadLE32(data + 32),
                            m9 = LoadLE32(data + 36), m10 = LoadLE32(data + 40), m11 = LoadLE32(data + 44),
                            m12 = LoadLE32(data + 48), m13 = LoadLE32(data + 52), m14 = LoadLE32(data + 56),
                            m15 = LoadLE32(data + 60);
        // Each block's result is added to the words it started from, so these must be kept before
        // the first step changes them.
        const std::uint32_t aa = a, bb = b, cc = c, dd = d;

        // The first round takes the message words in order, 0 to 15, with the shifts 7, 12, 17 and
        // 22 repeating.
        MD5_STEP(MD5_F, a, b, c, d, m0, 0xd76aa478u, 7);
        MD5_STEP(MD5_F, d, a, b, c, m1, 0xe8c7b756u, 12);
        MD5_STEP(MD5_F, c, d, a, b, m2, 0x242070dbu, 17);
        MD5_STEP(MD5_F, b, c, d, a, m3, 0xc1bdceeeu, 22);
        MD5_STEP(MD5_F, a, b, c, d, m4, 0xf57c0fafu, 7);
        MD5_STEP(MD5_F, d, a, b, c, m5, 0x4787c62au, 12);
        MD5_STEP(MD5_F, c, d, a, b, m6, 0xa8304613u, 17);
        MD5_STEP(MD5_F, b, c, d, a, m7, 0xfd469501u, 22);
        MD5_STEP(MD5_F, a, b, c, d, m8, 0x698098d8u, 7);
        MD5_STEP(MD5_F, d, a, b, c, m9, 0x8b44f7afu, 12);
        MD5_STEP(MD5_F, c, d, a, b, m10, 0xffff5bb1u, 17);
        MD5_STEP(MD5_F, b, c, d, a, m11, 0x895cd7beu, 22);
        MD5_STEP(MD5_F, a, b, c, d, m12, 0x6b901122u, 7);
        MD5_STEP(MD5_F, d, a, b, c, m13, 0xfd987193u, 12);
        MD5_STEP(MD5_F, c, d, a, b, m14, 0xa679438eu, 17);
        MD5_STEP(MD5_F, b, c, d, a, m15, 0x49b40821u, 22);

        // The second round starts at word 1 and goes on by 5 modulo 16: 1, 6, 11, 0, 5 and so on.
        MD5_STEP(MD5_G, a, b, c, d, m1, 0xf61e2562u, 5);
        MD5_STEP(MD5_G, d, a, b, c, m6, 0xc040b340u, 9);
        MD5_STEP(MD5_G, c, d, a, b, m11, 0x265e5a51u, 14);
        MD5_STEP(MD5_G, b, c, d, a, m0, 0xe9b6c7aau, 20);
        MD5_STEP(MD5_G, a, b, c, d, m5, 0xd62f105du, 5);
        MD5_STEP(MD5_G, d, a, b, c, m10, 0x02441453u, 9);
        MD5_STEP(MD5_G, c, d, a, b, m15, 0xd8a1e681u, 14);
        MD5_STEP(MD5_G, b, c, d, a, m4, 0xe7d3fbc8u, 20);
        MD5_STEP(MD5_G, a, b, c, d, m9, 0x21e1cde6u, 5);
        MD5_STEP(MD5_G, d, a, b, c, m14, 0xc33707d6u, 9);
        MD5_STEP(MD5_G, c, d, a, b, m3, 0xf4d50d87u, 14);
        MD5_STEP(MD5_G, b, c, d, a, m8, 0x455a14edu, 20);
        MD5_STEP(MD5_G, a, b, c, d, m13, 0xa9e3e905u, 5);
        MD5_STEP(MD5_G, d, a, b, c, m2, 0xfcefa3f8u, 9);
        MD5_STEP(MD5_G, c, d, a, b, m7, 0x676f02d9u, 14);
        MD5_STEP(MD5_G, b, c, d, a, m12, 0x8d2a4c8au, 20);

        // The third round starts at word 5 and goes on by 3 modulo 16: 5, 8, 11, 14, 1 and so on.
        MD5_STEP(MD5_H, a, b, c, d, m5, 0xfffa3942u, 4);
        MD5_STEP(MD5_H, d, a, b, c, m8, 0x8771f681u, 11);
        MD5_STEP(MD5_H, c, d, a, b, m11, 0x6d9d6122u, 16);
        MD5_STEP(MD5_H, b, c, d, a, m14, 0xfde5380cu, 23);
        MD5_STEP(MD5_H, a, b, c, d, m1, 0xa4beea44u, 4);
        MD5_STEP(MD5_H, d, a, b, c, m4, 0x4bdecfa9u, 11);
        MD5_STEP(MD5_H, c, d, a, b, m7, 0xf6bb4b60u, 16);
        MD5_STEP(MD5_H, b, c, d, a, m10, 0xbebfbc70u, 23);
        MD5_STEP(MD5_H, a, b, c, d, m13, 0x289b7ec6u, 4);
        MD5_STEP(MD5_H, d, a, b, c, m0, 0xeaa127fau, 11);
        MD5_STEP(MD5_H, c, d, a, b, m3, 0xd4ef3085u, 16);
        MD5_STEP(MD5_H, b, c, d, a, m6, 0x04881d05u, 23);
        MD5_STEP(MD5_H, a, b, c, d, m9, 0xd9d4d039u, 4);
        MD5_STEP(MD5_H, d, a, b, c, m12, 0xe6db99e5u, 11);
        MD5_STEP(MD5_H, c, d, a, b, m15, 0x1fa27cf8u, 16);
        MD5_STEP(MD5_H, b, c, d, a, m2, 0xc4ac5665u, 23);

        // The fourth round starts at word 0 and goes on by 7 modulo 16: 0, 7, 14, 5, 12 and so on.
        MD5_STEP(MD5_I, a, b, c, d, m0, 0xf4292244u, 6);
        MD5_STEP(MD5_I, d, a, b, c, m7, 0x432aff97u, 10);
        MD5_STEP(MD5_I, c, d, a, b, m14, 0xab9423a7u, 15);
        MD5_STEP(MD5_I, b, c, d, a, m5, 0xfc93a039u, 21);
        MD5_STEP(MD5_I, a, b, c, d, m12, 0x655b59c3u, 6);
        MD5_STEP(MD5_I, d, a, b, c, m3, 0x8f0ccc92u, 10);
        MD5_STEP(MD5_I, c, d, a, b, m10, 0xffeff47du, 15);
        MD5_STEP(MD5_I, b, c, d, a, m1, 0x85845dd1u, 21);
        MD5_STEP(MD5_I, a, b, c, d, m8, 0x6fa87e4fu, 6);
        MD5_STEP(MD5_I, d, a, b, c, m15, 0xfe2ce6e0u, 10);
        MD5_STEP(MD5_I, c, d, a, b, m6, 0xa3014314u, 15);
        MD5_STEP(MD5_I, b, c, d, a, m13, 0x4e0811a1u, 21);
        MD5_STEP(MD5_I, a, b, c, d, m4, 0xf7537e82u, 6);
        MD5_STEP(MD5_I, d, a, b, c, m11, 0xbd3af235u, 10);
        MD5_STEP(MD5_I, c, d, a, b, m2, 0x2ad7d2bbu, 15);
        MD5_STEP(MD5_I, b, c, d, a, m9, 0xeb86d391u, 21);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state = {a, b, c, d};
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

}  // namespace

// The fields have no initial values of their own, so Reset must run before the first Update.
TMD5::TMD5() noexcept
{
    Reset();
}

// Sets the standard MD5 starting words and a zero count. The count alone decides how much of the
// buffer is in use; filling it with zeros also drops leftover input.
void TMD5::Reset() noexcept
{
    FState = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    FCount = 0;
    FBuffer.fill(0);
}

// Tops up a partly filled buffer first, then hashes whole blocks directly from Input, then keeps
// the tail. With 60 bytes held and 100 given, 4 complete the buffer, 64 are hashed in place and 32
// are stored. A zero Length returns before Input is touched, so it may then be null.
void TMD5::Update(const void* Input, std::size_t Length) noexcept
{
    if (Length == 0)
        return;
    auto data = static_cast<const std::uint8_t*>(Input);
    // Must be taken before FCount grows, as it says where in the buffer the new bytes go.
    const auto held = static_cast<std::size_t>(FCount % 64);
    FCount += Length;
    if (held > 0) {
        const std::size_t take = std::min(Length, 64 - held);
        std::memcpy(FBuffer.data() + held, data, take);
        data += take;
        Length -= take;
        // Still short of a block, so all of the input has been copied and there is nothing to hash
        // yet.
        if (held + take < 64)
            return;
        Compress(FState, FBuffer.data(), 1);
    }
    if (const std::size_t blocks = Length / 64; blocks > 0) {
        Compress(FState, data, blocks);
        data += blocks * 64;
        Length -= blocks * 64;
    }
    // The buffer is free here, being either empty on entry or just hashed, so the tail of at most
    // 63 bytes goes to its start.
    if (Length > 0)
        std::memcpy(FBuffer.data(), data, Length);
}

// Pads through Update itself, so the last one or two blocks follow the same path as ordinary
// input.
MD5Digest TMD5::Final() noexcept
{
    // Must be read before padding, because Update counts the padding bytes too. The product wraps
    // modulo 2^64, which is how MD5 defines the length field.
    const std::uint64_t bits = FCount * 8;
    const auto held = static_cast<std::size_t>(FCount % 64);
    std::uint8_t padding[72] = {0x80};
    // Brings the total to 56 modulo 64, leaving room for the 8 length bytes. At least one byte is
    // needed for the 0x80 marker: 55 held bytes take 1, while 56 take 64 and run into another
    // block.
    const std::size_t padLength = held < 56 ? 56 - held : 120 - held;
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    Update(padding, padLength);
    // These 8 bytes, low byte first, complete the block, so the buffer is hashed and FState is
    // final when the digest is read.
    Update(length, sizeof length);

    MD5Digest digest;
    for (std::size_t i = 0; i < 4; ++i)
        StoreLE32(digest.data() + 4 * i, FState[i]);
    Reset();
    return digest;
}

MD5Digest MD5Bytes(const void* Input, std::size_t Length) noexcept
{
    TMD5 md5;
    md5.Update(Input, Length);
    return md5.Final();
}

// The explicit size keeps zero bytes in the digest from ending the conversion early.
QString MD5DigestToHex(const MD5Digest& Digest)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(Digest.data()), static_cast<qsizetype>(Digest.size())).toHex());
}

QString StringToMD5Str(const QString& Text)
{
    if (Text.isEmpty())
        throw Exception(QStringLiteral("StringToMD5Str Str cant be EMPTY!"));
    // Only the first N bytes of the 2N-byte UTF-16LE form are hashed.
    QByteArray utf16le;
    utf16le.reserve(Text.size() * 2);
    // The low byte is appended first, so the result doesn't depend on the machine's byte order.
    for (const QChar c : Text) {
        utf16le.append(static_cast<char>(c.unicode() & 0xff));
        utf16le.append(static_cast<char>(c.unicode() >> 8));
    }
    // The length passed is the number of UTF-16 units, not of bytes: "abcd" builds 8 bytes, of
    // which 61 00 62 00 are hashed. Passing utf16le.size() would change every result.
    const MD5Digest digest = MD5Bytes(utf16le.constData(), static_cast<std::size_t>(Text.size()));
    QString result;
    // Bytes are written without leading zeros, so 7 gives "7" and 255 gives "255"; the result has
    // between 16 and 48 digits.
    for (const std::uint8_t byte : digest)
        result += QString::number(byte);
    return result;
}

}  // namespace kestrum
