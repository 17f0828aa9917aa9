#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel {

// SHA-256 of the bytes, lower-case hexadecimal (OpenSSL).
QString Sha256Hex(const QByteArray& bytes);

}  // namespace quorvel
