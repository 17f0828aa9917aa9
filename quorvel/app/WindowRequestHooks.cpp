#include "app/WindowRequestHooks.h"

#include "app/Dialogs.h"

#include <QCoreApplication>

namespace quorvel {

void WindowRequestHooks::ProcessPendingMessages()
{
    QCoreApplication::processEvents();
}

// Waiting on a slow peer and the pause between pieces both just serve the window's message loop.
void WindowRequestHooks::ServeWhileWaiting()
{
    ProcessPendingMessages();
}

void WindowRequestHooks::ShowProxyError(const QString& replyText, const QString& caption)
{
    dialogs_.ShowMessage({nullptr, replyText, caption, MessageIcon::None, MessageButtons::Ok});
}

}  // namespace quorvel
