#include "utils/platform/SystemLog.h"

#include <syslog.h>

namespace kestrum::platform {

void WriteSystemLog(SystemLogLevel Level, const QString& Text)
{
    const int priority = Level == SystemLogLevel::Error ? LOG_ERR : Level == SystemLogLevel::Warning ? LOG_WARNING
                                                                                                     : LOG_INFO;
    // The text goes as an argument, never as the format.
    openlog("kestrum", LOG_PID, LOG_USER);
    syslog(priority, "%s", Text.left(2000).toUtf8().constData());
    closelog();
}

}  // namespace kestrum::platform
