/*
 * Keeps what an operation reports in public fields, so a test can check the titles, the
 * percentages and whether the operation was ended.
 */
#pragma once

// Progress for the tool's tests: records what the operation told it.

#include "tool/core/Progress.h"

#include <QStringList>

namespace kestrum::tool::testing {

class RecordingProgress final : public IOperationProgress {
public:
    QStringList Started;
    int Finished = 0;
    int Polls = 0;
    bool Running = false;

    void StartOperation(const QString& Title) override
    {
        Started << Title;
        Running = true;
    }
    void FinishOperation() override
    {
        // Only an end that follows a start counts, so calling FinishOperation twice after one
        // StartOperation leaves Finished at 1.
        if (Running)
            ++Finished;
        Running = false;
    }
    void ProcessPendingMessages() override { ++Polls; }
    void ShowPercent(int Percent, qint64 MillisecondsLeft) override
    {
        Percents << Percent;
        Left << MillisecondsLeft;
    }
    QList<int> Percents;
    QList<qint64> Left;
};

}  // namespace kestrum::tool::testing
