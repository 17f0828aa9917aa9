/*
 * Takes the code page's name from the environment afresh on each call and builds Qt's converter
 * from it, raising an exception when Qt has none by that name.
 */
#include "utils/platform/AnsiCodePage.h"

namespace kestrum::platform {

QString AnsiCodePageName()
{
    const QByteArray setting = qgetenv("KESTRUM_ANSI_CODEPAGE");
    // A variable set to nothing counts as unset.
    return setting.isEmpty() ? QStringLiteral("windows-1251") : QString::fromLatin1(setting);
}

QStringDecoder AnsiDecoder()
{
    QStringDecoder decoder(AnsiCodePageName().toLatin1().constData());
    if (!decoder.isValid())
        throw UnknownCodePage(AnsiCodePageName());
    return decoder;
}

QStringEncoder AnsiEncoder()
{
    QStringEncoder encoder(AnsiCodePageName().toLatin1().constData());
    if (!encoder.isValid())
        throw UnknownCodePage(AnsiCodePageName());
    return encoder;
}

}  // namespace kestrum::platform
