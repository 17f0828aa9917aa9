#pragma once

// The progress of a BACKUP or RESTORE as the server knows it: a second connection of the same
// login asks, about once a second, for percent_complete and estimated_completion_time of the
// request of the first connection's session. Without that connection or its permission the
// progress only runs.

#include "sqlserver/MyMSSQL.h"
#include "tool/core/Progress.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>

namespace kestrum::tool {

using ConnectionFactory = std::function<std::unique_ptr<DbConnection>()>;

class ServerProgress final : public StatementProgress {
public:
    // Reads the session id of Main and opens the watching connection; any failure leaves it out.
    ServerProgress(IOperationProgress& Progress, DbConnection& Main, const ConnectionFactory& NewConnection,
                   int IntervalMs = 1000);

    // At every poll: lets the window stay painted and, once the interval has passed, asks the server.
    void OnProgress(DbConnection& Connection) override;
    bool Watching() const { return Watcher_ != nullptr; }

    static QString ProgressQuery(qint64 SessionId);

private:
    void Ask();

    IOperationProgress& Progress_;
    std::unique_ptr<DbConnection> Watcher_;
    qint64 SessionId_ = 0;
    int Interval_;
    QElapsedTimer Since_;
};

}  // namespace kestrum::tool
