#include "tests/tool/support/RecordingDialogs.h"

namespace kestrum::tool::testing {

MessageResult RecordingDialogs::ShowMessage(const MessageRequest& Request)
{
    Messages.push_back(Request);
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

QStringList RecordingDialogs::Texts() const
{
    QStringList texts;
    for (const MessageRequest& message : Messages)
        texts << message.Text;
    return texts;
}

}  // namespace kestrum::tool::testing
