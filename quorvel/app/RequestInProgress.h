#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace quorvel {

// Held by the main window while a server request runs: Escape, wherever it is typed, cancels the request. A box
// the request itself puts up (a question) takes its own Escape.
class RequestInProgress final : public QObject {
    Q_OBJECT
public:
    explicit RequestInProgress(std::function<void()> cancel);
    ~RequestInProgress() override;
    RequestInProgress(const RequestInProgress&) = delete;
    RequestInProgress& operator=(const RequestInProgress&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> cancel_;
    QPointer<QWidget> modalAtStart_;  // the modal window the request was started from, if any
};

}  // namespace quorvel
