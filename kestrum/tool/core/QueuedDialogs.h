#pragma once

// The dialogs a job of the session uses: each question is put to the window's thread (where the
// window's own dialogs live) and the job waits for the answer. When the session ends before the
// question could be asked, the answer is the one of a closed box: Cancel, or nothing chosen.

#include "tool/core/DbSession.h"
#include "tool/core/Dialogs.h"

#include <exception>

namespace kestrum::tool {

class QueuedDialogs final : public IDialogs {
public:
    QueuedDialogs(DbSession& Session, IDialogs& Inner)
        : Session_(Session)
        , Inner_(Inner)
    {
    }

    MessageResult ShowMessage(const MessageRequest& Request) override
    {
        return Ask(MessageResult::Cancel, [&] { return Inner_.ShowMessage(Request); });
    }
    std::optional<QString> OpenFile(const FileRequest& Request) override
    {
        return Ask(std::optional<QString>(), [&] { return Inner_.OpenFile(Request); });
    }
    std::optional<QString> SaveFile(const FileRequest& Request) override
    {
        return Ask(std::optional<QString>(), [&] { return Inner_.SaveFile(Request); });
    }
    std::optional<QString> ChooseFolder(QWidget* Owner, const QString& Start) override
    {
        return Ask(std::optional<QString>(), [&] { return Inner_.ChooseFolder(Owner, Start); });
    }
    void OpenFolder(const QString& Folder) override
    {
        Session_.CallOnOwnerThread([&] { Inner_.OpenFolder(Folder); });
    }
    std::optional<BackupHistoryRow> ChooseBackup(QWidget* Owner, const QString& DBName,
                                                 const std::vector<BackupHistoryRow>& Rows) override
    {
        return Ask(std::optional<BackupHistoryRow>(), [&] { return Inner_.ChooseBackup(Owner, DBName, Rows); });
    }
    std::optional<int> ChooseBackupSet(QWidget* Owner, const QString& File, const std::vector<BackupSetInfo>& Sets) override
    {
        return Ask(std::optional<int>(), [&] { return Inner_.ChooseBackupSet(Owner, File, Sets); });
    }

private:
    template <typename Answer, typename Question>
    Answer Ask(Answer Unanswered, Question&& question)
    {
        Answer answer = Unanswered;
        // An error of the dialog belongs to the job, not to the window's event loop.
        std::exception_ptr error;
        const bool asked = Session_.CallOnOwnerThread([&] {
            try {
                answer = question();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
        return asked ? answer : Unanswered;
    }

    DbSession& Session_;
    IDialogs& Inner_;
};

}  // namespace kestrum::tool
