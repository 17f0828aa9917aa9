#include <windows.h>

#include "utils/platform/SystemLog.h"

#include <string>

namespace kestrum::platform {

namespace {

// The event source's handle, closed on every way out.
class EventSource {
public:
    EventSource()
        : Handle_(RegisterEventSourceW(nullptr, L"Kestrum"))
    {
    }
    ~EventSource()
    {
        if (Handle_ != nullptr)
            DeregisterEventSource(Handle_);
    }
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;
    HANDLE Get() const { return Handle_; }

private:
    HANDLE Handle_;
};

}  // namespace

void WriteSystemLog(SystemLogLevel Level, const QString& Text)
{
    const EventSource source;
    if (source.Get() == nullptr)
        return;
    const WORD type = Level == SystemLogLevel::Error     ? EVENTLOG_ERROR_TYPE
                      : Level == SystemLogLevel::Warning ? EVENTLOG_WARNING_TYPE
                                                         : EVENTLOG_INFORMATION_TYPE;
    const std::wstring text = Text.left(2000).toStdWString();
    LPCWSTR strings[] = {text.c_str()};
    // No message file is registered: the viewer shows the text as the entry's only insertion string.
    ReportEventW(source.Get(), type, 0, 1, nullptr, 1, 0, strings, nullptr);
}

}  // namespace kestrum::platform
