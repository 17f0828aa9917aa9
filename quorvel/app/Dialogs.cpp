#include "Dialogs.h"

#include <QCoreApplication>

namespace quorvel {

QString ExceptionMessageText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowException(IDialogs& dialogs, const QString& message)
{
    dialogs.ShowMessage({nullptr, ExceptionMessageText(message), QCoreApplication::applicationName(),
                         MessageIcon::Error, MessageButtons::Ok});
}

}  // namespace quorvel
