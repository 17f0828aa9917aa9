#pragma once

#include <QString>

namespace kestrum::tool {

// What a long operation tells the user while it runs: the window shows the progress window over the
// disabled main window; the unattended command line may show nothing.
class IOperationProgress {
public:
    virtual ~IOperationProgress() = default;

    virtual void StartOperation(const QString& Title) = 0;
    // Harmless when no operation runs.
    virtual void FinishOperation() = 0;
    // Called at every poll of a long statement: lets the window stay painted.
    virtual void ProcessPendingMessages() = 0;
};

}  // namespace kestrum::tool
