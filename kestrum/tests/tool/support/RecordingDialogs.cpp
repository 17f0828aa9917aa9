/*
 * Answers every dialog from queues the test filled beforehand, after storing the request in public
 * lists that the test reads afterwards. Messages, history rows and set choices have queues of
 * their own, while the file, save and folder dialogs share Files_, which ChooseBackup also uses
 * when no row was queued. Answers are taken from the front, so a test must queue them in the order
 * the dialogs will ask.
 */
#include "tests/tool/support/RecordingDialogs.h"

namespace kestrum::tool::testing {

MessageResult RecordingDialogs::ShowMessage(const MessageRequest& Request)
{
    Messages.push_back(Request);
    // With nothing queued, the box gets its least committing answer, so a test that forgot to
    // queue one cannot confirm a question by accident.
    if (Answers_.empty())
        return Request.Buttons == MessageButtons::YesNo         ? MessageResult::No
               : Request.Buttons == MessageButtons::YesNoCancel ? MessageResult::Cancel
                                                                : MessageResult::Ok;
    const MessageResult answer = Answers_.front();
    Answers_.pop_front();
    return answer;
}

std::optional<QString> RecordingDialogs::OpenFile(const FileRequest& Request)
{
    FileRequests.push_back(Request);
    return NextFile();
}

std::optional<QString> RecordingDialogs::SaveFile(const FileRequest& Request)
{
    SaveTitles << Request.Title;
    FileRequests.push_back(Request);
    return NextFile();
}

std::optional<QString> RecordingDialogs::NextFile()
{
    if (Files_.empty())
        return std::nullopt;
    const QString file = Files_.front();
    Files_.pop_front();
    return file;
}

std::optional<QString> RecordingDialogs::ChooseFolder(QWidget* Owner, const QString& Start)
{
    FileRequests.push_back({Owner, QString(), QString(), Start, QString()});
    return NextFile();
}

std::optional<BackupHistoryRow> RecordingDialogs::ChooseBackup(QWidget*, const QString& DBName,
                                                               const std::vector<BackupHistoryRow>& Rows)
{
    HistoryDatabases << DBName;
    HistoryRows.push_back(Rows);
    if (!HistoryChoices_.empty()) {
        const int row = HistoryChoices_.front();
        // The choice is used up before it is checked: with three rows, a queued 3 or -1 gives
        // nothing and does not fall back to the file queue.
        HistoryChoices_.pop_front();
        // As the window: a row whose set was overwritten is never given.
        if (row < 0 || row >= static_cast<int>(Rows.size()) || !Rows[static_cast<std::size_t>(row)].Choosable())
            return std::nullopt;
        return Rows[static_cast<std::size_t>(row)];
    }
    const std::optional<QString> file = NextFile();
    if (!file)
        return std::nullopt;
    // The path must match exactly, and the first choosable row wins when several backups share one
    // file. The queued file is spent even when no row matches.
    for (const BackupHistoryRow& row : Rows) {
        if (row.File == *file && row.Choosable())
            return row;
    }
    return std::nullopt;
}

std::optional<int> RecordingDialogs::ChooseBackupSet(QWidget*, const QString& File, const std::vector<BackupSetInfo>& Sets)
{
    OfferedSetFiles << File;
    OfferedSets.push_back(Sets);
    // The fallback is the last set's Position, not its index: sets at positions 1 and 2 give 2.
    if (SetChoices_.empty())
        return Sets.empty() ? std::nullopt : std::optional<int>(Sets.back().Position);
    const int position = SetChoices_.front();
    SetChoices_.pop_front();
    if (position <= 0)
        return std::nullopt;
    return position;
}

QStringList RecordingDialogs::Texts() const
{
    QStringList texts;
    for (const MessageRequest& message : Messages)
        texts << message.Text;
    return texts;
}

}  // namespace kestrum::tool::testing
