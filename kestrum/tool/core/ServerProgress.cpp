#include "tool/core/ServerProgress.h"

#include <cmath>

namespace kestrum::tool {

namespace {

constexpr int WatcherTimeout = 10;

}  // namespace

ServerProgress::ServerProgress(IOperationProgress& Progress, DbConnection& Main, const ConnectionFactory& NewConnection,
                               int IntervalMs)
    : _Progress(Progress), _Interval(IntervalMs)
{
    if (!NewConnection)
        return;
    try {
        {
            const std::unique_ptr<DbQuery> query = Main.CreateQuery();
            query->SetSQL(QStringLiteral("select @@SPID as spid"));
            query->Open();
            _SessionId = query->FieldByName(QStringLiteral("spid")).toLongLong();
        }
        if (_SessionId <= 0)
            return;
        _Watcher = NewConnection();
        _Watcher->SetProvider(Main.Provider());
        _Watcher->SetConnectionString(Main.ConnectionString());
        _Watcher->SetCommandTimeout(WatcherTimeout);
        _Watcher->Open();
    } catch (const std::exception&) {
        _Watcher.reset();
    }
    _Since.start();
}

QString ServerProgress::ProgressQuery(qint64 SessionId)
{
    return QStringLiteral("select percent_complete, estimated_completion_time from sys.dm_exec_requests where session_id = ")
        + QString::number(SessionId);
}

void ServerProgress::OnProgress(DbConnection&)
{
    _Progress.ProcessPendingMessages();
    if (_Watcher && _Since.elapsed() >= _Interval) {
        Ask();
        _Since.restart();
    }
}

void ServerProgress::Ask()
{
    try {
        const std::unique_ptr<DbQuery> query = _Watcher->CreateQuery();
        query->SetSQL(ProgressQuery(_SessionId));
        query->Open();
        if (query->Eof())
            return;
        const double percent = query->FieldByName(QStringLiteral("percent_complete")).toDouble();
        const qint64 left = query->FieldByName(QStringLiteral("estimated_completion_time")).toLongLong();
        _Progress.ShowPercent(static_cast<int>(std::floor(percent)), left);
    } catch (const std::exception&) {
        // No permission to see the server's state (VIEW SERVER STATE): the bar keeps running.
        _Watcher.reset();
    }
}

}  // namespace kestrum::tool
