#include "AnsiText.h"
#include "platform/AnsiCodePage.h"

namespace kestrum::tool {

QString DecodeAnsiText(const QByteArray& Bytes)
{
    // On Windows the local 8-bit encoding is the ANSI code page.
    return QString::fromLocal8Bit(Bytes);
}

QStringEncoder SystemAnsiEncoder()
{
    return QStringEncoder(QStringConverter::System);
}

}  // namespace kestrum::tool
