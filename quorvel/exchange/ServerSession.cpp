#include "exchange/ServerSession.h"

#include "journal/OperationJournal.h"
#include "transport/RequestErrors.h"
#include "transport/RequestHooks.h"

#include <QDateTime>

#include <chrono>
#include <exception>
#include <utility>

namespace quorvel {

// The running request's hooks: its cancel flag, the proxy's refusal kept for the window, and its progress
// passed on to the session's thread of signals, at most every tenth of a second.
class ServerSession::Hooks final : public RequestHooks {
public:
    Hooks(ServerSession& session, std::uint64_t id)
        : session_(session)
        , id_(id)
    {
    }

    void BodyWritten(std::int64_t written, std::int64_t total) override
    {
        written_ = written;
        total_ = total;
        Report(written == total);
    }
    void ReplyBuffered(std::size_t bytes) override
    {
        answer_ = static_cast<std::int64_t>(bytes);
        Report(false);
    }
    void ShowProxyError(const QString& replyText, const QString&) override { ProxyReply = replyText; }

    std::optional<QString> ProxyReply;  // read by the session's thread once the request has ended

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{100};

    void Report(bool now)
    {
        const Clock::time_point at = Clock::now();
        if (!now && at - last_ < kInterval)
            return;
        last_ = at;
        ServerSession* session = &session_;
        QMetaObject::invokeMethod(
            session,
            [session, id = id_, written = written_, total = total_, answer = answer_] {
                // A request delivered meanwhile (stopped) reports nothing more.
                if (session->busy_ && session->lastId_ == id)
                    emit session->progress(written, total, answer);
            },
            Qt::QueuedConnection);
    }

    ServerSession& session_;
    const std::uint64_t id_;
    std::int64_t written_ = 0;
    std::int64_t total_ = 0;
    std::int64_t answer_ = 0;
    Clock::time_point last_{};
};

ServerSession::ServerSession(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<quorvel::RequestOutcome>();
    thread_ = std::thread([this] { Run(); });
}

ServerSession::~ServerSession()
{
    // Nothing is reported from here: the windows that listen may be half gone. The row is still written.
    if (Undelivered()) {
        Cancel();
        WaitForEnd();
        Deliver(false);
    }
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::uint64_t ServerSession::Post(ServerRequest request)
{
    if (busy_)
        return 0;
    busy_ = true;
    const std::uint64_t id = ++lastId_;
    {
        const std::lock_guard lock(mutex_);
        running_ = std::make_shared<Hooks>(*this, id);
        next_ = Job{id, std::move(request), running_};
    }
    wake_.notify_all();
    emit busyChanged(true);
    return id;
}

void ServerSession::Cancel()
{
    // Under the lock: a request waiting for an answer looks at the flag under it too, and must not miss the call.
    const std::lock_guard lock(mutex_);
    if (running_ != nullptr)
        running_->Cancel();
    wake_.notify_all();
}

bool ServerSession::Undelivered()
{
    // Busy with its outcome on its way to the windows (a window closed from a handler of finished): nothing to wait for.
    const std::lock_guard lock(mutex_);
    return busy_ && running_ != nullptr;
}

void ServerSession::Stop()
{
    if (!Undelivered())
        return;
    Cancel();
    WaitForEnd();
    Deliver(true);
}

void ServerSession::WaitForEnd()
{
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return ended_.has_value(); });
}

void ServerSession::Run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || next_.has_value(); });
            if (!next_)
                return;
            job = std::move(*next_);
            next_.reset();
        }
        Ended ended;
        try {
            ended = Execute(job);
        } catch (const std::exception& e) {
            ended = {};
            ended.outcome.End = RequestEnd::Raised;
            ended.outcome.Text = QString::fromLocal8Bit(e.what());
        }
        ended.outcome.Id = job.id;
        ended.outcome.Operation = job.request.Operation;
        {
            const std::lock_guard lock(mutex_);
            ended_ = std::move(ended);
            wake_.notify_all();
        }
        QMetaObject::invokeMethod(
            this, [this] { Deliver(true); }, Qt::QueuedConnection);
    }
}

ServerSession::Ended ServerSession::Execute(const Job& job)
{
    const ServerRequest& request = job.request;
    Ended ended;
    QByteArray body;
    if (request.Operation == ServerOperation::Status) {
        body = StatusBody(request.Number);
    } else {
        try {
            body = DocumentBody(request.DocumentPath);
        } catch (const DocumentReadError& e) {
            ended.outcome.End = RequestEnd::Raised;
            ended.outcome.Text = QString::fromLocal8Bit(e.what());
            return ended;
        }
    }
    JournalRecord entry = JournalEntryFor(request, body);
    const bool registers = request.Operation == ServerOperation::Send || request.Operation == ServerOperation::Store;
    // Declined: nothing went to the server, there is nothing to write down.
    if (registers && !MaySend(job, entry) && !job.hooks->Cancelled()) {
        ended.outcome.End = RequestEnd::Declined;
        return ended;
    }
    // Cancelled before it began: it ends as any cancelled request does, without a word to the server.
    ServerReply reply;
    if (job.hooks->Cancelled())
        reply.code = kRequestCancelled;
    else
        reply = PostToServer(request.Operation, body, request.Settings, *job.hooks);
    ended.outcome = ReadReply(request.Operation, reply, entry);
    ended.outcome.ProxyReply = job.hooks->ProxyReply;
    ended.row = std::move(entry);
    return ended;
}

bool ServerSession::MaySend(const Job& job, const JournalRecord& entry)
{
    std::unique_lock lock(mutex_);
    askedFor_ = job.id;
    answer_.reset();
    QMetaObject::invokeMethod(
        this, [this, id = job.id, path = entry.DocumentPath, sha256 = entry.Sha256] { AnswerMaySend(id, path, sha256); },
        Qt::QueuedConnection);
    wake_.wait(lock, [&] { return answer_.has_value() || job.hooks->Cancelled(); });
    askedFor_ = 0;
    return answer_.value_or(false) && !job.hooks->Cancelled();
}

void ServerSession::AnswerMaySend(std::uint64_t id, const QString& path, const QString& sha256)
{
    bool send = true;
    if (journal_ != nullptr && questions_ != nullptr) {
        if (const std::optional<JournalRecord> earlier = journal_->UnsettledDelivery(path, sha256))
            send = questions_->SendAgain(*earlier);
    }
    const std::lock_guard lock(mutex_);
    // The request may have been cancelled while the user was asked: the answer is then nobody's.
    if (askedFor_ == id) {
        answer_ = send;
        wake_.notify_all();
    }
}

void ServerSession::Deliver(bool report)
{
    std::optional<Ended> ended;
    {
        const std::lock_guard lock(mutex_);
        ended.swap(ended_);
        if (!ended)
            return;
        running_.reset();
    }
    RequestOutcome& outcome = ended->outcome;
    if (ended->row && journal_ != nullptr) {
        ended->row->When = QDateTime::currentDateTimeUtc();
        if (const std::optional<QString> trouble = journal_->Record(*ended->row))
            outcome.JournalTrouble = *trouble;
    }
    if (!report) {
        busy_ = false;
        return;
    }
    emit finished(outcome);
    busy_ = false;
    emit busyChanged(false);
}

}  // namespace quorvel
