/*
 * Hashes the bytes in one OpenSSL call and returns the digest as hexadecimal text; a failed call
 * throws std::runtime_error, so no partial digest is returned.
 */
#include "journal/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace quorvel {

QString Sha256Hex(const QByteArray& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

}  // namespace quorvel
