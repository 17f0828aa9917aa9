#pragma once

#include "app/Dialogs.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Dialogs for tests: every request is recorded, nothing is shown, and the answers are set beforehand.
class RecordingDialogs : public quorvel::IDialogs {
public:
    std::vector<quorvel::MessageRequest> Messages;
    std::vector<quorvel::OpenFileRequest> OpenRequests;

    // Run for each message box as it is asked for, before it is answered (a test may show a real box here).
    std::function<void(const quorvel::MessageRequest&)> WhileShown;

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

    // The answer of the next save dialog: the file chosen, or nothing (cancelled).
    void SetNextSave(std::optional<QString> path) { save_ = std::move(path); }
    std::vector<QString> SaveSuggestions;

    quorvel::MessageResult ShowMessage(const quorvel::MessageRequest& request) override;
    std::optional<QString> SaveFile(const quorvel::OpenFileRequest&, const QString& suggested) override
    {
        SaveSuggestions.push_back(suggested);
        return std::exchange(save_, std::nullopt);
    }
    std::optional<QString> OpenFile(const quorvel::OpenFileRequest& request,
                                    const std::function<void(const QString&)>& selectionChanged) override;

private:
    std::deque<quorvel::MessageResult> answers_;
    QStringList selections_;
    bool accept_ = false;
    QString typed_;
    std::optional<QString> save_;
};
