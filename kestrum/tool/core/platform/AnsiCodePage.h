#pragma once

#include <QStringEncoder>

namespace kestrum::tool {

// The encoder of the system's ANSI code page: the system's on Windows, windows-1251 on Linux.
QStringEncoder SystemAnsiEncoder();

}  // namespace kestrum::tool
