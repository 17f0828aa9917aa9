/*
 * Polls the server over a second connection for how far the main session's running request has
 * got. The constructor learns the main session's id and opens the watcher with the same provider
 * and connection string; OnProgress then queries through it, and a null watcher means polls only
 * process pending messages.
 */
#include "tool/core/ServerProgress.h"

#include <cmath>

namespace kestrum::tool {

namespace {

constexpr int WatcherTimeout = 10;

}  // namespace

ServerProgress::ServerProgress(IOperationProgress& Progress, DbConnection& Main, const ConnectionFactory& NewConnection,
                               int IntervalMs)
    : Progress_(Progress)
    , Interval_(IntervalMs)
{
    if (!NewConnection)
        return;
    try {
        {
            // The inner scope destroys this query before the watcher is opened.
            const std::unique_ptr<DbQuery> query = Main.CreateQuery();
            query->SetSQL(QStringLiteral("select @@SPID as spid"));
            query->Open();
            SessionId_ = query->FieldByName(QStringLiteral("spid")).toLongLong();
        }
        if (SessionId_ <= 0)
            return;
        Watcher_ = NewConnection();
        Watcher_->SetProvider(Main.Provider());
        Watcher_->SetConnectionString(Main.ConnectionString());
        Watcher_->SetCommandTimeout(WatcherTimeout);
        Watcher_->Open();
    } catch (const std::exception&) {
        // Watcher_ is assigned before Open, so a failed Open must clear it or Watching() would
        // report true.
        Watcher_.reset();
    }
    Since_.start();
}

QString ServerProgress::ProgressQuery(qint64 SessionId)
{
    return QStringLiteral("select percent_complete, estimated_completion_time from sys.dm_exec_requests where session_id = ")
           + QString::number(SessionId);
}

void ServerProgress::OnProgress(DbConnection&)
{
    Progress_.ProcessPendingMessages();
    if (Watcher_ && Since_.elapsed() >= Interval_) {
        Ask();
        // Restarting after Ask counts the interval from the answer: a 300 ms query with a 1000 ms
        // interval starts at most every 1300 ms.
        Since_.restart();
    }
}

void ServerProgress::Ask()
{
    try {
        const std::unique_ptr<DbQuery> query = Watcher_->CreateQuery();
        query->SetSQL(ProgressQuery(SessionId_));
        query->Open();
        // No row means the session has no request now; the watcher stays for later polls.
        if (query->Eof())
            return;
        const double percent = query->FieldByName(QStringLiteral("percent_complete")).toDouble();
        const qint64 left = query->FieldByName(QStringLiteral("estimated_completion_time")).toLongLong();
        // Rounding down shows 99.9 as 99, not as finished.
        Progress_.ShowPercent(static_cast<int>(std::floor(percent)), left);
    } catch (const std::exception&) {
        // No permission to see the server's state (VIEW SERVER STATE): the bar keeps running.
        Watcher_.reset();
    }
}

}  // namespace kestrum::tool
