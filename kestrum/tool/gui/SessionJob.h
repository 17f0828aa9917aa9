#pragma once

// A window's long work posted to the core's session: it runs on the session's thread with the
// window's dialogs (asked on the window's thread) and the session's progress signals, and the window
// hears of its end through its event loop. Nothing here waits.

#include "tool/core/BackupOperations.h"

#include <exception>
#include <functional>

class QWidget;

namespace kestrum::tool {

class IDialogs;
class ToolCore;

using SessionJob = std::function<void(const OperationContext& Context)>;

// Posts Job with a copy of the core's settings as they are now (Context.Settings); Finished runs
// on the window's thread with the job's error (null when it succeeded),
// unless Owner is gone by then. Without Finished an error goes to the error box. Raises the
// session's refusal while another job runs or a connection attempt waits.
void PostJob(ToolCore& Core, IDialogs& Dialogs, QWidget* Owner, SessionJob Job,
             std::function<void(std::exception_ptr Error)> Finished = {});

// The error box for a job's error; nothing for none.
void ShowJobError(IDialogs& Dialogs, QWidget* Owner, const std::exception_ptr& Error);

// Whether the error is the one a cancel of the user gives.
bool IsCancelled(const std::exception_ptr& Error);

}  // namespace kestrum::tool
