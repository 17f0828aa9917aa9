#pragma once

#include <QObject>

#include <optional>

namespace quorvel {

// The one place that knows whether a server request is running. Every window asks it before it starts a
// request and follows its signal to enable or disable what would start one; only the holder of its single
// turn may run a request, so a request started from another window while one runs is refused, and no
// request can end another's turn.
class RequestGate final : public QObject {
    Q_OBJECT
public:
    // The turn of the running request; handing it back (destroying it) lets the next request start.
    class Turn {
    public:
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&&) = delete;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

    private:
        friend class RequestGate;
        explicit Turn(RequestGate& gate)
            : gate_(&gate)
        {
        }
        RequestGate* gate_;
    };

    explicit RequestGate(QObject* parent = nullptr);

    bool Busy() const { return busy_; }
    // The turn when no request is running; nothing (and nothing changes) while one is.
    std::optional<Turn> TryBegin();

signals:
    // A request began (true) or ended (false).
    void BusyChanged(bool busy);

private:
    void End();

    bool busy_ = false;
};

}  // namespace quorvel
