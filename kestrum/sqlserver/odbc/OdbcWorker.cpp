/*
 * Runs the given work on its own thread and hands its messages, and the error it ended with, to
 * the thread that calls Poll(); Lock_ guards what both sides touch.
 */
#include "sqlserver/odbc/OdbcWorker.h"

namespace kestrum::odbc {

Worker::Worker(std::function<void(const InfoSink&)> Work)
{
    Thread_ = std::thread([this, work = std::move(Work)] {
        const InfoSink queue = [this](const QString& Message) {
            const std::lock_guard<std::mutex> guard(Lock_);
            Messages_ << Message;
        };
        try {
            work(queue);
        } catch (...) {
            const std::lock_guard<std::mutex> guard(Lock_);
            Error_ = std::current_exception();
        }
        Finished_.store(true);
    });
}

Worker::~Worker()
{
    if (Thread_.joinable())
        Thread_.join();
}

bool Worker::Poll(const InfoSink& Sink)
{
    // Read before the messages are taken: the flag is set after the last message is queued, so a
    // true here means the swap below gets them all. Read afterwards, it could end the polling with
    // messages still queued.
    const bool finished = Finished_.load();
    QStringList messages;
    std::exception_ptr error;
    {
        const std::lock_guard<std::mutex> guard(Lock_);
        messages.swap(Messages_);
        if (finished && !Reported_) {
            error = Error_;
            Reported_ = true;
        }
    }
    if (Sink) {
        for (const QString& message : messages)
            Sink(message);
    }
    if (!finished)
        return true;
    if (Thread_.joinable())
        Thread_.join();
    if (error)
        std::rethrow_exception(error);
    return false;
}

}  // namespace kestrum::odbc
