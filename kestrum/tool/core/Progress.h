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
    // What the server says of the running statement: whole percent done and milliseconds left
    // (0 when it does not know). Until the first call the progress only shows that work goes on.
    virtual void ShowPercent(int Percent, qint64 MillisecondsLeft)
    {
        Q_UNUSED(Percent);
        Q_UNUSED(MillisecondsLeft);
    }
};

// "1:05" for 65 seconds, "1:02:03" beyond an hour.
inline QString TimeLeftText(qint64 Milliseconds)
{
    const qint64 seconds = (Milliseconds + 999) / 1000;
    const QString minutesAndSeconds = QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600)
        return minutesAndSeconds;
    return QStringLiteral("%1:%2").arg(seconds / 3600).arg(minutesAndSeconds.rightJustified(5, QLatin1Char('0')));
}

}  // namespace kestrum::tool
