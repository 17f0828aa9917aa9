/*
 * Checks how an error text is put together from its own message, the routine's name and the
 * message of a wrapped error. The parts are joined with CRLF, and the expected Russian texts are
 * matched exactly.
 */
#include "utils/MyException.h"

#include "tests/utils/QtPrinters.h"

#include <gtest/gtest.h>

#include <stdexcept>

using kestrum::Exception;
using kestrum::MyException;

TEST(MyException, JoinsRoutineNameWithCrlf)
{
    EXPECT_EQ(MyException(QStringLiteral("LoadXML"), QStringLiteral("XML=nil")).Message(),
              QStringLiteral("XML=nil\r\n(Ошибка вызвана в LoadXML)"));
}

TEST(MyException, WrapsLowerErrorAfterEmptyLine)
{
    const Exception inner(QStringLiteral("X"));
    EXPECT_EQ(MyException(QString(), QStringLiteral("Не удалось восстановить базу."), &inner).Message(),
              QStringLiteral("Не удалось восстановить базу.\r\n\r\nX"));
    const Exception empty{QString()};
    // A wrapped error with an empty text still adds its blank line; without a wrapped error
    // nothing is added.
    EXPECT_EQ(MyException(QString(), QStringLiteral("A"), &empty).Message(), QStringLiteral("A\r\n\r\n"));
    EXPECT_EQ(MyException(QString(), QString()).Message(), QString());
}

TEST(MyException, CutsWrappedMessagesLongerThan300)
{
    const QString exact = QString(150, QLatin1Char('a')) + QString(150, QLatin1Char('b'));
    const Exception atLimit(exact);
    EXPECT_EQ(MyException(QString(), QString(), &atLimit).Message(), QStringLiteral("\r\n\r\n") + exact);

    // At 301 characters the first and last 150 are kept around three dots, so the lone x is lost
    // and the wrapped part comes to 303.
    const QString over = QString(150, QLatin1Char('a')) + QLatin1Char('x') + QString(150, QLatin1Char('b'));
    const Exception overLimit(over);
    EXPECT_EQ(MyException(QString(), QString(), &overLimit).Message(),
              QStringLiteral("\r\n\r\n") + QString(150, QLatin1Char('a')) + QStringLiteral("...")
                  + QString(150, QLatin1Char('b')));
}

TEST(MyException, WrapsStandardExceptionsByTheirUtf8Text)
{
    const std::runtime_error inner("ошибка драйвера");
    EXPECT_EQ(MyException(QString(), QStringLiteral("M"), &inner).Message(),
              QStringLiteral("M\r\n\r\nошибка драйвера"));
}

TEST(MyException, FormatConstructorFillsArgumentsInOnePass)
{
    const Exception inner(QStringLiteral("X"));
    // The %2 that comes in with the first argument is not filled again, and %3, which has no
    // argument, stays as written.
    EXPECT_EQ(MyException(MyException::Format, QString(), QStringLiteral("Файл %1: %2 МБ, %3"),
                          {QStringLiteral("a%2"), QStringLiteral("5")}, &inner)
                  .Message(),
              QStringLiteral("Файл a%2: 5 МБ, %3\r\n\r\nX"));
    EXPECT_EQ(MyException(MyException::Format, QStringLiteral("R"), QStringLiteral("100%"), {}).Message(),
              QStringLiteral("100%\r\n(Ошибка вызвана в R)"));
}
