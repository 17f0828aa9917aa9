#pragma once

// The task definition the Windows Task Scheduler registers for the scheduled backup (its XML
// schema 1.2): a calendar trigger at the schedule's time, a missed run started when the computer is
// back, no battery conditions, a bounded run time, run whether a user is logged on or not (as the
// system account, or the current user through S4U), no password stored. Built as text only.

#include "tool/core/Schedule.h"

namespace kestrum::tool {

// Why the program's path cannot go into a task, or empty: it must be a full Windows path without
// control characters, and without "%NAME%", which the scheduler would expand (there is no escape).
QString TaskCommandProblem(const QString& Executable);

// The task's XML, without an XML declaration (the scheduler takes the text as UTF-16 as it is).
// Account: the S4U user ("DOMAIN\user") when the schedule runs as the current user.
QString BuildTaskXml(const Schedule& Value, const QString& Executable, const QString& Account);

}  // namespace kestrum::tool
