#pragma once

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quorvel {

// One request's own link to whoever runs it: its cancel flag, which any thread may set, and what the request
// tells as it goes. The transport draws no window; every call below comes on the thread that runs the request,
// so a runner on another thread than the window's passes on what the window must see.
class RequestHooks {
public:
    RequestHooks() = default;
    virtual ~RequestHooks() = default;
    RequestHooks(const RequestHooks&) = delete;
    RequestHooks& operator=(const RequestHooks&) = delete;

    // Ends the request with the cancel error at its next wait (one slice, a few hundredths of a second) or piece.
    void Cancel() noexcept { cancelled_.store(true); }
    bool Cancelled() const noexcept { return cancelled_.load(); }

    // Called after every piece written or read.
    virtual void PieceMoved() {}

    // Called after every piece of the body written: how much of it the server has now.
    virtual void BodyWritten(std::int64_t written, std::int64_t total)
    {
        static_cast<void>(written);
        static_cast<void>(total);
    }

    // Called every slice while the request waits for its peer (connecting, the proxy's reply, the handshake, a
    // full send buffer, the answer).
    virtual void Waiting() {}

    // Told how many bytes of the answer are held after each piece read (the memory a reply may take).
    virtual void ReplyBuffered(std::size_t bytes) { static_cast<void>(bytes); }

    // The proxy refused or garbled the tunnel: its reply, to be shown as a message box's text with the given
    // caption, an OK button and no icon. The request then ends with the proxy's error.
    virtual void ShowProxyError(const QString& replyText, const QString& caption)
    {
        static_cast<void>(replyText);
        static_cast<void>(caption);
    }

private:
    std::atomic<bool> cancelled_{false};
};

// The caption of the box that shows a refusing or garbled proxy reply.
QString ProxyErrorCaption();

}  // namespace quorvel
