/*
 * Converts between QString and 8-bit text: decoding uses the system's ANSI code page, while
 * encoding uses it only when no page is named.
 */
#include "tool/core/AnsiText.h"

#include "utils/platform/AnsiCodePage.h"

namespace kestrum::tool {

QString DecodeAnsiText(const QByteArray& Bytes)
{
    return platform::AnsiDecoder().decode(Bytes);
}

QStringEncoder AnsiEncoder(const QString& CodePage)
{
    if (CodePage.isEmpty())
        return platform::AnsiEncoder();
    QStringEncoder encoder(CodePage.toLatin1().constData());
    if (!encoder.isValid())
        throw platform::UnknownCodePage(CodePage);
    return encoder;
}

}  // namespace kestrum::tool
