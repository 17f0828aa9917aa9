#include "AnsiCodePage.h"

namespace kestrum::platform {

QString AnsiCodePageName()
{
    const QByteArray setting = qgetenv("KESTRUM_ANSI_CODEPAGE");
    return setting.isEmpty() ? QStringLiteral("windows-1251") : QString::fromLatin1(setting);
}

QStringDecoder AnsiDecoder()
{
    return QStringDecoder(AnsiCodePageName().toLatin1().constData());
}

QStringEncoder AnsiEncoder()
{
    return QStringEncoder(AnsiCodePageName().toLatin1().constData());
}

}  // namespace kestrum::platform
