/*
 * Builds the texts of the tool's errors: a pattern gets its arguments first, BuildMessage then
 * adds the routine and the wrapped error, and the base class keeps the finished text as UTF-16 and
 * UTF-8.
 */
#include "utils/MyException.h"

namespace kestrum {

namespace {
const QString CRLF = QStringLiteral("\r\n");
constexpr qsizetype WrappedLimit = 300;
constexpr qsizetype WrappedHalf = 150;
}  // namespace

// Utf8_ is made from Message_, as the parameter is already moved from; this needs Message_
// declared before Utf8_.
Exception::Exception(QString message)
    : Message_(std::move(message))
    , Utf8_(Message_.toUtf8())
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
        // A text of 1000 characters shrinks to 303, its first and last 150 around the dots; one of
        // exactly 300 stays whole.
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

MyException::MyException(FormatTag, const QString& ClassMethod, const QString& Pattern, const QStringList& Args,
                         const std::exception* MsgExcept)
    : MyException(ClassMethod, FormatArgs(Pattern, Args), MsgExcept, false)
{
}

QString MyException::FormatArgs(const QString& Pattern, const QStringList& Args)
{
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    QString result;
    result.reserve(Pattern.size());
    for (qsizetype i = 0; i < Pattern.size(); ++i) {
        if (Pattern[i] == QLatin1Char('%') && i + 1 < Pattern.size() && isDigit(Pattern[i + 1])) {
            qsizetype end = i + 1;
            int number = 0;
            // Two digits at most: with twelve arguments "%123" gives the twelfth, then a plain
            // "3".
            while (end < Pattern.size() && end < i + 3 && isDigit(Pattern[end]))
                number = number * 10 + (Pattern[end++].unicode() - u'0');
            if (number >= 1 && number <= Args.size()) {
                result += Args[number - 1];
                // Stops on the last digit, since the loop's own step moves past it.
                i = end - 1;
                continue;
            }
        }
        // A "%" without a matching argument, such as %0 or %5 with two arguments, stays as
        // written.
        result += Pattern[i];
    }
    return result;
}

}  // namespace kestrum
