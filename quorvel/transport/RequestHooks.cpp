#include "transport/RequestHooks.h"

namespace quorvel {

namespace {

class SilentHooks final : public RequestHooks {
public:
    void ProcessPendingMessages() override {}
    void ShowProxyError(const QString&, const QString&) override {}
};

SilentHooks silentHooks;
// Requests run on the window's thread only; the flag is set from its event handlers.
bool cancelRequested = false;
RequestHooks* installedHooks = &silentHooks;

}  // namespace

QString ProxyErrorCaption()
{
    return QStringLiteral("Ошибка прокси сервера");
}

void CancelRunningRequest()
{
    cancelRequested = true;
}

bool RunningRequestCancelled()
{
    return cancelRequested;
}

void ClearRequestCancel()
{
    cancelRequested = false;
}

RequestHooks& CurrentRequestHooks()
{
    return *installedHooks;
}

RequestHooks* SetRequestHooks(RequestHooks* hooks)
{
    RequestHooks* previous = installedHooks;
    installedHooks = hooks != nullptr ? hooks : &silentHooks;
    return previous == &silentHooks ? nullptr : previous;
}

}  // namespace quorvel
