#include "AnsiText.h"

#include "MyException.h"
#include "platform/AnsiCodePage.h"

namespace kestrum::tool {

namespace {

Exception UnknownCodePage(const QString& CodePage)
{
    return Exception(QStringLiteral("Кодовая страница \"") + CodePage + QStringLiteral("\" неизвестна"));
}

}  // namespace

QString DecodeAnsiText(const QByteArray& Bytes)
{
    QStringDecoder decoder = platform::AnsiDecoder();
    if (!decoder.isValid())
        throw UnknownCodePage(platform::AnsiCodePageName());
    return decoder.decode(Bytes);
}

QStringEncoder AnsiEncoder(const QString& CodePage)
{
    QStringEncoder encoder = CodePage.isEmpty() ? platform::AnsiEncoder() : QStringEncoder(CodePage.toLatin1().constData());
    if (!encoder.isValid())
        throw UnknownCodePage(CodePage.isEmpty() ? platform::AnsiCodePageName() : CodePage);
    return encoder;
}

}  // namespace kestrum::tool
