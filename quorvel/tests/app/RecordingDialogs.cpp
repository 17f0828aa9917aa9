/*
 * Records each message box and open dialog, then answers it from what the test set beforehand,
 * using up each answer it gives; with nothing set, a box answers Ok and an open dialog is
 * cancelled.
 */
#include "tests/app/RecordingDialogs.h"

using namespace quorvel;

MessageResult RecordingDialogs::ShowMessage(const MessageRequest& request)
{
    Messages.push_back(request);
    if (WhileShown)
        WhileShown(request);
    if (answers_.empty())
        return MessageResult::Ok;
    const MessageResult answer = answers_.front();
    answers_.pop_front();
    return answer;
}

std::optional<QString> RecordingDialogs::OpenFile(const OpenFileRequest& request,
                                                  const std::function<void(const QString&)>& selectionChanged)
{
    OpenRequests.push_back(request);
    if (!typed_.isEmpty())
        return std::exchange(typed_, {});
    const QStringList selections = std::exchange(selections_, {});
    for (const QString& path : selections)
        selectionChanged(path);
    // accept_ is cleared even when nothing was selected, and such an acceptance counts as a
    // cancel.
    if (!std::exchange(accept_, false) || selections.isEmpty())
        return std::nullopt;
    return selections.back();
}
