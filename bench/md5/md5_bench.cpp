// Hashes 1 GiB (a 64 MiB buffer 16 times) through TMD5 and through OpenSSL's EVP MD5, a few rounds
// each in turn, and prints the best throughput of each and their ratio.

#include "utils/md5.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t BufferSize = 64u << 20;
constexpr int Passes = 16;
constexpr int Rounds = 5;

using Clock = std::chrono::steady_clock;

kestrum::MD5Digest HashOwn(const std::vector<std::uint8_t>& Data)
{
    // One context takes all 16 passes, so the digest covers a single stream of 1 GiB, not one
    // buffer. Final closes that stream and comes after the last Update.
    kestrum::TMD5 md5;
    for (int i = 0; i < Passes; ++i)
        md5.Update(Data.data(), Data.size());
    return md5.Final();
}

kestrum::MD5Digest HashOpenSsl(const std::vector<std::uint8_t>& Data)
{
    // The smart pointer frees the context on return; it is tested for null before OpenSSL gets it.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    kestrum::MD5Digest digest{};
    unsigned int length = 0;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        std::fprintf(stderr, "OpenSSL MD5 unavailable\n");
        std::exit(2);
    }
    for (int i = 0; i < Passes; ++i)
        EVP_DigestUpdate(context.get(), Data.data(), Data.size());
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    return digest;
}

// Times one full hash call. The digest goes out through the reference so that main can compare the
// results of both implementations.
template <typename Hash>
double Seconds(Hash hash, const std::vector<std::uint8_t>& Data, kestrum::MD5Digest& Digest)
{
    const auto start = Clock::now();
    Digest = hash(Data);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main()
{
    std::vector<std::uint8_t> data(BufferSize);
    // A xorshift generator with a fixed seed fills the buffer with the same bytes in each run. The
    // seed must not be zero, since shifts and XORs would then yield only zeros.
    std::uint64_t x = 0x9e3779b97f4a7c15u;
    for (auto& byte : data) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        byte = static_cast<std::uint8_t>(x);
    }

    double bestOwn = 1e30;
    double bestOpenSsl = 1e30;
    kestrum::MD5Digest own{};
    kestrum::MD5Digest openssl{};
    // The two take turns within a round, so a slow change in machine load touches both, and the
    // minimum keeps the least disturbed time.
    for (int round = 0; round < Rounds; ++round) {
        bestOpenSsl = std::min(bestOpenSsl, Seconds(HashOpenSsl, data, openssl));
        bestOwn = std::min(bestOwn, Seconds(HashOwn, data, own));
    }
    // Rates are printed only when the last round's digests agree.
    if (own != openssl) {
        std::fprintf(stderr, "digests differ: %s\n", kestrum::MD5DigestToHex(own).toLatin1().constData());
        return 1;
    }

    const double mib = static_cast<double>(BufferSize) * Passes / (1024.0 * 1024.0);
    const double ownRate = mib / bestOwn;
    const double openSslRate = mib / bestOpenSsl;
    std::printf("data:    %.0f MiB, best of %d rounds, digest %s\n", mib, Rounds,
                kestrum::MD5DigestToHex(own).toLatin1().constData());
    std::printf("TMD5:    %8.1f MiB/s\n", ownRate);
    std::printf("OpenSSL: %8.1f MiB/s\n", openSslRate);
    // Above 1 means TMD5 is faster; the goal is only printed and does not change the exit code.
    std::printf("ratio:   %8.3f (goal >= 0.9)\n", ownRate / openSslRate);
    return 0;
}
