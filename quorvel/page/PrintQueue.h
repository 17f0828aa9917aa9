#pragma once

#include <QString>

#include <cstdint>

// What the print system says about a queue and a job, beyond what Qt's printer reports (a job the system
// refuses still "prints" for Qt). One implementation per system, chosen by the build: CUPS on Linux; on
// Windows the spooler's refusal already fails the painter, and these report nothing.
namespace quorvel::printqueue {

// The system's default queue even when it refuses jobs (Qt lists no such printer); empty when none is set
// or the system cannot tell.
QString DefaultQueue();

// Why the queue cannot take a job now (it does not accept jobs, or the printer is stopped); empty when it can
// or the system cannot tell.
QString Refusal(const QString& queue);

// The newest job the user has on the queue (0 when none); taken before printing to tell the new job apart.
std::int32_t NewestJob(const QString& queue);

// Why the job printed after newestBefore failed (the system refused it, or it was aborted or cancelled
// already); empty when nothing shows a failure.
QString JobFailure(const QString& queue, std::int32_t newestBefore);

}  // namespace quorvel::printqueue
