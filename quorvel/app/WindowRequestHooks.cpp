#include "WindowRequestHooks.h"

#include "Dialogs.h"

#include <QCoreApplication>

namespace quorvel {

void WindowRequestHooks::ProcessPendingMessages()
{
    QCoreApplication::processEvents();
}

void WindowRequestHooks::ServeWhileWaiting()
{
    QCoreApplication::processEvents();
}

void WindowRequestHooks::ShowProxyError(const QString& replyText, const QString& caption)
{
    dialogs_.ShowMessage({nullptr, replyText, caption, MessageIcon::None, MessageButtons::Ok});
}

}  // namespace quorvel
