#pragma once

// Context stacks of the tool's logger and the process-wide pool of them. Nothing here writes a file.

#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace kestrum {

// Kept for the logger's configuration; the tool writes no log, so nothing reads them.
enum class TLogLevel {
    AllValue,
    DebugValue,
    InfoValue,
    WarnValue,
    AssertValue,
    ErrorValue,
    FatalValue,
    NoneValue
};

struct TLogFileConf {
    QString LogFileDir;
    QString LogPrefix;
    TLogLevel LogFilter = TLogLevel::AllValue;
};

struct TLoggerStackItem {
    QString FContext;
};

// Context entries from the bottom (first pushed) to the top (last pushed). Items keep their
// addresses while they are on the stack.
class TLoggerStack {
public:
    TLoggerStack() = default;
    TLoggerStack(const TLoggerStack&) = delete;
    TLoggerStack& operator=(const TLoggerStack&) = delete;

    // Appends an empty item on top and returns it.
    TLoggerStackItem& Add();
    void Push(const QString& Context);
    // Removes the top item and returns its context; raises Exception on an empty stack.
    QString Pop();
    // All contexts from bottom to top joined with " / ".
    QString Path() const;
    // The item at Index, 0 being the bottom; raises Exception outside the stack.
    TLoggerStackItem& Items(qsizetype Index);
    const TLoggerStackItem& Items(qsizetype Index) const;
    qsizetype Count() const { return static_cast<qsizetype>(Items_.size()); }

private:
    std::vector<std::unique_ptr<TLoggerStackItem>> Items_;
};

// Stacks by name (compared exactly), created on first request and kept as long as the pool.
class TPoolStack {
public:
    TPoolStack() = default;
    TPoolStack(const TPoolStack&) = delete;
    TPoolStack& operator=(const TPoolStack&) = delete;

    TLoggerStack& GetStack(const QString& Name);

private:
    std::map<QString, std::unique_ptr<TLoggerStack>> FStacks;
};

// The one pool of the process, made on first use and released at exit.
TPoolStack& LoggerPool();

}  // namespace kestrum
