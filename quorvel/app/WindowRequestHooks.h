#pragma once

#include "transport/RequestHooks.h"

namespace quorvel {

class IDialogs;

// What a request needs from the running program: the window's pending messages processed between
// pieces, and the proxy's refusal shown in a message box owned by the application.
class WindowRequestHooks final : public RequestHooks {
public:
    explicit WindowRequestHooks(IDialogs& dialogs)
        : dialogs_(dialogs)
    {
    }

    void ProcessPendingMessages() override;
    void ServeWhileWaiting() override;
    void ShowProxyError(const QString& replyText, const QString& caption) override;

private:
    IDialogs& dialogs_;
};

}  // namespace quorvel
