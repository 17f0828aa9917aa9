#include "RequestHooks.h"

namespace quorvel {

namespace {

class SilentHooks final : public RequestHooks {
public:
    void ProcessPendingMessages() override {}
    void ShowProxyError(const QString&, const QString&) override {}
};

SilentHooks silentHooks;
RequestHooks* installedHooks = &silentHooks;

}  // namespace

QString ProxyErrorCaption()
{
    return QStringLiteral("Ошибка прокси сервера");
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
