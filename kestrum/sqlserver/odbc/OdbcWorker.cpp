#include "sqlserver/odbc/OdbcWorker.h"

namespace kestrum::odbc {

Worker::Worker(std::function<void(const InfoSink&)> Work)
{
    _Thread = std::thread([this, work = std::move(Work)] {
        const InfoSink queue = [this](const QString& Message) {
            const std::lock_guard<std::mutex> guard(_Lock);
            _Messages << Message;
        };
        try {
            work(queue);
        } catch (...) {
            const std::lock_guard<std::mutex> guard(_Lock);
            _Error = std::current_exception();
        }
        _Finished.store(true);
    });
}

Worker::~Worker()
{
    if (_Thread.joinable())
        _Thread.join();
}

bool Worker::Poll(const InfoSink& Sink)
{
    const bool finished = _Finished.load();
    QStringList messages;
    std::exception_ptr error;
    {
        const std::lock_guard<std::mutex> guard(_Lock);
        messages.swap(_Messages);
        if (finished && !_Reported) {
            error = _Error;
            _Reported = true;
        }
    }
    if (Sink) {
        for (const QString& message : messages)
            Sink(message);
    }
    if (!finished)
        return true;
    if (_Thread.joinable())
        _Thread.join();
    if (error)
        std::rethrow_exception(error);
    return false;
}

}  // namespace kestrum::odbc
