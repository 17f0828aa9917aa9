/*
 * Builds the core's message boxes as requests to IDialogs::ShowMessage, so the dialogs passed in
 * decide how they appear. Information and error boxes share the application title, while a
 * question brings its own caption.
 */
#include "tool/core/Dialogs.h"

namespace kestrum::tool {

QString ApplicationTitle()
{
    return QStringLiteral("Настройка базы данных");
}

void ShowInformation(IDialogs& Dialogs, const QString& Text, QWidget* Owner)
{
    Dialogs.ShowMessage({Owner, Text, ApplicationTitle(), MessageIcon::Information, MessageButtons::Ok});
}

bool AskYesNo(IDialogs& Dialogs, const QString& Text, const QString& Caption, QWidget* Owner)
{
    return Dialogs.ShowMessage({Owner, Text, Caption, MessageIcon::Question, MessageButtons::YesNo})
           == MessageResult::Yes;
}

QString ErrorBoxText(const QString& Message)
{
    // "Failed" becomes "Failed."; a text ending in "." or "!" stays, as neither code is above
    // U+002E. The empty test comes first because back() needs a character.
    if (!Message.isEmpty() && Message.back().unicode() > u'.')
        return Message + QLatin1Char('.');
    return Message;
}

void ShowException(IDialogs& Dialogs, const QString& Message, QWidget* Owner)
{
    Dialogs.ShowMessage({Owner, ErrorBoxText(Message), ApplicationTitle(), MessageIcon::Error, MessageButtons::Ok});
}

}  // namespace kestrum::tool
