/*
 * Makes an encoder for a named code page, or for the system's ANSI page when the name is empty,
 * and throws rather than return an invalid one.
 */
#include "AnsiText.h"

#include "MyException.h"
#include "platform/AnsiCodePage.h"

namespace kestrum::tool {

QStringEncoder AnsiEncoder(const QString& CodePage)
{
    QStringEncoder encoder = CodePage.isEmpty() ? SystemAnsiEncoder() : QStringEncoder(CodePage.toLatin1().constData());
    if (!encoder.isValid())
        throw Exception(QStringLiteral("Кодовая страница \"") + CodePage + QStringLiteral("\" неизвестна"));
    return encoder;
}

}  // namespace kestrum::tool
