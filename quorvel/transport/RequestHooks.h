#pragma once

#include <QString>

#include <cstddef>

namespace quorvel {

// What a request needs from the window side. The transport draws no window itself: the application installs
// an implementation that reaches its message loop and its message boxes; without one nothing is shown.
class RequestHooks {
public:
    virtual ~RequestHooks() = default;

    // Called after every piece written or read, so the window stays painted during long transfers.
    virtual void ProcessPendingMessages() = 0;

    // Called every few hundredths of a second while the request waits for its peer (connecting, the proxy's
    // reply, the handshake, a full send buffer, the answer), so the window is not frozen by a slow peer.
    virtual void ServeWhileWaiting() {}

    // Told how many bytes of the answer are held after each piece read (the memory a reply may take).
    virtual void ReplyBuffered(std::size_t bytes) { static_cast<void>(bytes); }

    // Shows the proxy's reply as a message box: the reply as its text, the given caption, an OK button, no icon.
    virtual void ShowProxyError(const QString& replyText, const QString& caption) = 0;
};

// The caption of the box that shows a refusing or garbled proxy reply.
QString ProxyErrorCaption();

// Ends the running request (if any) with the cancel error at its next wait or piece. Each request starts
// uncancelled.
void CancelRunningRequest();
bool RunningRequestCancelled();
void ClearRequestCancel();

// The hooks in force; a do-nothing set until SetRequestHooks installs others.
RequestHooks& CurrentRequestHooks();

// Installs hooks (null restores the do-nothing set) and returns the ones that were in force. The caller keeps
// ownership and must keep the object alive while it is installed.
RequestHooks* SetRequestHooks(RequestHooks* hooks);

}  // namespace quorvel
