/*
 * Keeps stacks of context strings under names: the pool hands out a stack, Push and Pop follow the
 * nesting of the work, and Path shows it as one line. No locks are taken, so threads that share a
 * stack must take turns by themselves.
 */
#include "utils/uFileLogger.h"

#include "utils/MyException.h"

#include <QStringList>

namespace kestrum {

namespace {

[[noreturn]] void RaiseIndexError(qsizetype Index)
{
    throw Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

}  // namespace

TLoggerStackItem& TLoggerStack::Add()
{
    Items_.push_back(std::make_unique<TLoggerStackItem>());
    return *Items_.back();
}

void TLoggerStack::Push(const QString& Context)
{
    Add().FContext = Context;
}

QString TLoggerStack::Pop()
{
    // -1 is Count() - 1 for an empty stack, the index its top would have.
    if (Items_.empty())
        RaiseIndexError(-1);
    // Moved out first, since pop_back destroys the item.
    QString context = std::move(Items_.back()->FContext);
    Items_.pop_back();
    return context;
}

QString TLoggerStack::Path() const
{
    QStringList contexts;
    for (const auto& item : Items_)
        contexts.append(item->FContext);
    return contexts.join(QStringLiteral(" / "));
}

TLoggerStackItem& TLoggerStack::Items(qsizetype Index)
{
    if (Index < 0 || Index >= Count())
        RaiseIndexError(Index);
    return *Items_[static_cast<std::size_t>(Index)];
}

const TLoggerStackItem& TLoggerStack::Items(qsizetype Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseIndexError(Index);
    return *Items_[static_cast<std::size_t>(Index)];
}

TLoggerStack& TPoolStack::GetStack(const QString& Name)
{
    // The lookup inserts a null pointer for a new name, which is filled below.
    std::unique_ptr<TLoggerStack>& stack = FStacks[Name];
    if (!stack)
        stack = std::make_unique<TLoggerStack>();
    return *stack;
}

TPoolStack& LoggerPool()
{
    static TPoolStack pool;
    return pool;
}

}  // namespace kestrum
