#pragma once

// The progress window: one line of text over an endlessly running bar and the button "Отменить",
// shown while a backup, a restore or another job of the session runs. The user cannot close it, and
// the window that started the operation stays disabled until it ends.

#include "tool/core/Progress.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kestrum::tool {

class TFormStatus : public QWidget {
public:
    explicit TFormStatus(QWidget* Parent = nullptr);

    // Shows the window with Title centred over MainForm and disables MainForm; nothing without one.
    void StartOperation(const QString& Title, QWidget* MainForm);
    // Ends the operation and closes the window; harmless when it is already closed.
    void FinishOperation();
    // The bar stops running and fills to Percent, showing it with the time left.
    void ShowPercent(int Percent, qint64 MillisecondsLeft);
    // What "Отменить" does (the session's cancel); the button is disabled once it was pressed, until
    // the next operation starts.
    void SetCancel(std::function<void()> Cancel) { Cancel_ = std::move(Cancel); }

    QLabel* LTitle() const { return LTitle_; }
    QProgressBar* ProgressBar() const { return ProgressBar_; }
    QPushButton* BCancel() const { return BCancel_; }
    bool IsRunning() const { return !_isClose; }

protected:
    // FormCloseQuery: closing is allowed only once the operation has finished.
    void closeEvent(QCloseEvent* Event) override;

private:
    bool _isClose = true;
    QPointer<QWidget> _MainForm;
    QLabel* LTitle_;
    QProgressBar* ProgressBar_;
    QPushButton* BCancel_;
    std::function<void()> Cancel_;
};

// The progress of a long operation shown in the progress window over the main window.
class FormStatusProgress final : public IOperationProgress {
public:
    FormStatusProgress(TFormStatus& Status, QWidget* MainForm)
        : Status_(Status)
        , _MainForm(MainForm)
    {
    }

    void StartOperation(const QString& Title) override { Status_.StartOperation(Title, _MainForm); }
    void FinishOperation() override { Status_.FinishOperation(); }
    // The window is served by the event loop it runs under; nothing to do here.
    void ProcessPendingMessages() override {}
    void ShowPercent(int Percent, qint64 MillisecondsLeft) override { Status_.ShowPercent(Percent, MillisecondsLeft); }

private:
    TFormStatus& Status_;
    QWidget* _MainForm;
};

}  // namespace kestrum::tool
