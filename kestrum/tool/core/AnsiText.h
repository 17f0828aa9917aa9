#pragma once

#include <QByteArray>
#include <QString>

namespace kestrum::tool {

// Text of a settings file without a byte-order mark, read in the system's ANSI code page the way
// Windows reads it: the code page of the system on Windows, windows-1251 (a Russian office's) on Linux.
QString DecodeAnsiText(const QByteArray& Bytes);

}  // namespace kestrum::tool
