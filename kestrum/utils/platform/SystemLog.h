#pragma once

// An entry in the system's log for a run nobody watches: the Application event log on Windows
// (source "Kestrum", SystemLogWindows.cpp), syslog on Linux, which journald also takes in
// (SystemLogLinux.cpp). Best effort: a log that cannot be written changes nothing of the run.

#include <QString>

namespace kestrum::platform {

enum class SystemLogLevel {
    Information,
    Warning,
    Error
};

void WriteSystemLog(SystemLogLevel Level, const QString& Text);

}  // namespace kestrum::platform
