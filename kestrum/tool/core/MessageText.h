#pragma once

// The pieces the operations' messages are made of: names in double quotes, lines broken as Windows
// breaks them.

#include <QChar>
#include <QString>

namespace kestrum::tool {

inline constexpr QChar Quote = u'"';
inline const QString CRLF = QStringLiteral("\r\n");

}  // namespace kestrum::tool
