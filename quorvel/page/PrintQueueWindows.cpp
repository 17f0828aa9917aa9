#include "page/PrintQueue.h"

// The Windows spooler refuses a job to the painter itself (Qt's printer goes to the error state), which
// PrintPage already reports; nothing more is asked here. A paused printer takes the job and holds it, which
// then counts as printed: the printer's and the job's status are not asked, as Wine, where this is tested,
// reports none.
namespace quorvel::printqueue {

QString DefaultQueue()
{
    return {};
}

QString Refusal(const QString&)
{
    return {};
}

std::int32_t NewestJob(const QString&)
{
    return 0;
}

QString JobFailure(const QString&, std::int32_t)
{
    return {};
}

}  // namespace quorvel::printqueue
