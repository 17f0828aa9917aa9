#pragma once

#include "Dialogs.h"

#include <QStringList>

#include <deque>
#include <vector>

// Dialogs for tests: every request is recorded, nothing is shown, and the answers are set beforehand.
class RecordingDialogs : public quorvel::IDialogs {
public:
    std::vector<quorvel::MessageRequest> Messages;
    std::vector<quorvel::OpenFileRequest> OpenRequests;

    // The answer of the next message box; without one, a box answers Ok.
    void SetNextAnswer(quorvel::MessageResult answer) { answers_.push_back(answer); }

    // What the user does in the next open dialog: selects these items one after the other, then
    // presses OK (the last selection is chosen) or cancel.
    void SetNextOpen(QStringList selections, bool accept)
    {
        selections_ = std::move(selections);
        accept_ = accept;
    }

    // The next open dialog is accepted with a name typed into it: no item is selected in its list.
    void SetNextOpenTyped(QString typed) { typed_ = std::move(typed); }

    quorvel::MessageResult ShowMessage(const quorvel::MessageRequest& request) override;
    std::optional<QString> OpenFile(const quorvel::OpenFileRequest& request,
                                    const std::function<void(const QString&)>& selectionChanged) override;

private:
    std::deque<quorvel::MessageResult> answers_;
    QStringList selections_;
    bool accept_ = false;
    QString typed_;
};
