/*
 * Checks the stack of logging contexts, whose path is built from the bottom entry to the top one,
 * and the pool that finds or creates a stack by name. Misuse of a stack has to raise an Exception.
 */
#include "utils/uFileLogger.h"

#include "utils/MyException.h"

#include "tests/utils/QtPrinters.h"

#include <gtest/gtest.h>

using namespace kestrum;

TEST(TLoggerStack, PathJoinsContextsFromBottomToTop)
{
    TLoggerStack stack;
    EXPECT_EQ(stack.Path(), QString());
    stack.Push(QStringLiteral("a"));
    stack.Push(QStringLiteral("b"));
    // Add puts an empty item on top and returns a reference to it, so the context written through
    // it shows up in the path.
    TLoggerStackItem& top = stack.Add();
    EXPECT_EQ(top.FContext, QString());
    top.FContext = QStringLiteral("c");
    EXPECT_EQ(stack.Path(), QStringLiteral("a / b / c"));
    EXPECT_EQ(stack.Items(0).FContext, QStringLiteral("a"));
    EXPECT_EQ(stack.Pop(), QStringLiteral("c"));
    EXPECT_EQ(stack.Path(), QStringLiteral("a / b"));
    EXPECT_EQ(stack.Count(), 2);
}

TEST(TLoggerStack, PopOnEmptyAndItemsOutsideRaise)
{
    TLoggerStack stack;
    EXPECT_THROW((void)stack.Pop(), Exception);
    stack.Push(QStringLiteral("a"));
    EXPECT_THROW((void)stack.Items(1), Exception);
    EXPECT_THROW((void)stack.Items(-1), Exception);
}

TEST(TPoolStack, KeepsOneStackPerExactName)
{
    TPoolStack pool;
    TLoggerStack& first = pool.GetStack(QStringLiteral("main"));
    first.Push(QStringLiteral("x"));
    EXPECT_EQ(&pool.GetStack(QStringLiteral("main")), &first);
    // Names that differ by case get separate stacks.
    EXPECT_NE(&pool.GetStack(QStringLiteral("Main")), &first);
    EXPECT_EQ(pool.GetStack(QStringLiteral("main")).Path(), QStringLiteral("x"));
    // Repeated calls must give the same pool, or callers would not share their stacks.
    EXPECT_EQ(&LoggerPool(), &LoggerPool());
}
