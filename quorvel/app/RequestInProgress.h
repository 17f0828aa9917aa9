#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QWidget;

namespace quorvel {

// Held while a server request runs from the windows. The controls that would change the document or start
// another operation are disabled (the window still paints and moves), so an answer always belongs to the
// document that was sent; Escape, wherever it is typed, cancels the request. Everything is given back as it
// was when the object goes.
class RequestInProgress final : public QObject {
    Q_OBJECT
public:
    explicit RequestInProgress(const std::vector<QWidget*>& controls);
    ~RequestInProgress() override;
    RequestInProgress(const RequestInProgress&) = delete;
    RequestInProgress& operator=(const RequestInProgress&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Held {
        QPointer<QWidget> control;
        bool wasEnabled = false;
    };
    std::vector<Held> held_;
    QPointer<QWidget> modalAtStart_;  // the modal window the request was started from, if any
};

}  // namespace quorvel
