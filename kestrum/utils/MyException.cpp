#include "MyException.h"

namespace kestrum {

namespace {
const QString CRLF = QStringLiteral("\r\n");
constexpr qsizetype WrappedLimit = 300;
constexpr qsizetype WrappedHalf = 150;
}  // namespace

Exception::Exception(QString message)
    : _Message(std::move(message))
    , _Utf8(_Message.toUtf8())
{
}

QString ExceptionMessage(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->Message();
    return QString::fromUtf8(e.what());
}

QString MyException::BuildMessage(const QString& ClassMethod, const QString& Msg, const std::exception* MsgExcept)
{
    QString message = Msg;
    if (!ClassMethod.isEmpty())
        message += CRLF + QStringLiteral("(Ошибка вызвана в ") + ClassMethod + QLatin1Char(')');
    if (MsgExcept != nullptr) {
        const QString wrapped = ExceptionMessage(*MsgExcept);
        message += CRLF + CRLF;
        if (wrapped.size() > WrappedLimit)
            message += wrapped.left(WrappedHalf) + QStringLiteral("...") + wrapped.right(WrappedHalf);
        else
            message += wrapped;
    }
    return message;
}

MyException::MyException(const QString& ClassMethod, const QString& Msg, const std::exception* MsgExcept, bool)
    : Exception(BuildMessage(ClassMethod, Msg, MsgExcept))
{
}

}  // namespace kestrum
