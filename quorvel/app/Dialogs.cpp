/*
 * Prepares text for the message boxes: one function cuts long text to the box's bounds, and the
 * others complete an error message and pass it to the caller's IDialogs.
 */
#include "app/Dialogs.h"

#include <QCoreApplication>

#include <algorithm>

namespace quorvel {

BoxText TextForBox(const QString& text)
{
    qsizetype end = std::min(text.size(), kBoxTextLimit);
    qsizetype lines = 0;
    for (qsizetype i = 0; i < end; ++i) {
        // The line break that reaches the limit is left out together with all after it: with a
        // limit of 40, the 40th break ends the text, so exactly 40 lines show. Text with 39 breaks
        // passes whole if its length allows.
        if (text[i] == QLatin1Char('\n') && ++lines == kBoxLineLimit) {
            end = i;
            break;
        }
    }
    if (end == text.size())
        return {text, false};
    // A character outside the basic plane is not split in two.
    if (end > 0 && text[end - 1].isHighSurrogate())
        --end;
    const QString note = QStringLiteral("\n\n[Показано %1 из %2 символов. Весь текст сохраняется кнопкой «Сохранить…».]")
                             .arg(end)
                             .arg(text.size());
    return {text.left(end) + note, true};
}

QString ExceptionMessageText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowException(IDialogs& dialogs, const QString& message, const QString& advice)
{
    QString text = ExceptionMessageText(message);
    if (!advice.isEmpty())
        text += QLatin1Char('\n') + advice;
    dialogs.ShowMessage({nullptr, text, QCoreApplication::applicationName(),
                         MessageIcon::Error, MessageButtons::Ok});
}

}  // namespace quorvel
