#include "page/PrintQueue.h"

#include <cups/cups.h>

#include <memory>

namespace quorvel::printqueue {

namespace {

struct DestFree {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};

// The user's jobs on the queue, freed by the destructor.
class Jobs {
public:
    explicit Jobs(const QByteArray& queue)
        : count_(cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs_, queue.constData(), 1, CUPS_WHICHJOBS_ALL))
    {
    }
    ~Jobs() { cupsFreeJobs(count_, jobs_); }
    Jobs(const Jobs&) = delete;
    Jobs& operator=(const Jobs&) = delete;

    const cups_job_t* Newest() const
    {
        const cups_job_t* newest = nullptr;
        for (int i = 0; i < count_; ++i) {
            if (newest == nullptr || jobs_[i].id > newest->id)
                newest = &jobs_[i];
        }
        return newest;
    }

private:
    cups_job_t* jobs_ = nullptr;
    int count_ = 0;
};

}  // namespace

QString DefaultQueue()
{
    const std::unique_ptr<cups_dest_t, DestFree> dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
    return dest && dest->name != nullptr ? QString::fromUtf8(dest->name) : QString();
}

QString Refusal(const QString& queue)
{
    const QByteArray name = queue.toUtf8();
    const std::unique_ptr<cups_dest_t, DestFree> dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr));
    if (!dest)
        return {};
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    if (accepting != nullptr && QByteArray(accepting) == "false")
        return QStringLiteral("очередь не принимает задания");
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    if (state != nullptr && QByteArray(state) == "5")
        return QStringLiteral("принтер остановлен");
    return {};
}

std::int32_t NewestJob(const QString& queue)
{
    const Jobs jobs(queue.toUtf8());
    const cups_job_t* newest = jobs.Newest();
    return newest != nullptr ? newest->id : 0;
}

QString JobFailure(const QString& queue, std::int32_t newestBefore)
{
    // Qt's print engine submits the job with this same library in this thread: its last error is the
    // submission's (a refused job leaves the printer's IPP error there).
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        return QString::fromUtf8(cupsLastErrorString());
    const Jobs jobs(queue.toUtf8());
    const cups_job_t* newest = jobs.Newest();
    if (newest == nullptr || newest->id <= newestBefore)
        return QStringLiteral("задание не поставлено в очередь");
    // A queue may hold new jobs until someone releases them: the page is not on paper.
    if (newest->state == IPP_JSTATE_HELD)
        return QStringLiteral("задание задержано в очереди и не напечатано, пока его не освободят");
    if (newest->state == IPP_JSTATE_ABORTED)
        return QStringLiteral("задание прервано");
    if (newest->state == IPP_JSTATE_CANCELED)
        return QStringLiteral("задание отменено");
    return {};
}

}  // namespace quorvel::printqueue
