#include "utils/platform/AnsiCodePage.h"

namespace kestrum::platform {

// Qt's system encoding on Windows is the ANSI code page (CP_ACP).

QString AnsiCodePageName()
{
    return QStringLiteral("System");
}

QStringDecoder AnsiDecoder()
{
    return QStringDecoder(QStringConverter::System);
}

QStringEncoder AnsiEncoder()
{
    return QStringEncoder(QStringConverter::System);
}

}  // namespace kestrum::platform
