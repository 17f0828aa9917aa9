#include "CommandLine.h"

#include "MyException.h"
#include "RestoreOperations.h"
#include "ToolCore.h"

#include <QFileInfo>
#include <QTextStream>

namespace kestrum::tool {

namespace {

// The text of a message on one console line per line of the box.
QString ConsoleText(const QString& Text)
{
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// Steps 2 to 5 shared by both operations: the names and the connection settings, then the connection.
void PrepareConnection(const OperationContext& Context, CommandSettings& Settings)
{
    ToolCore& core = Context.Core;
    if (Settings.DBName.isEmpty())
        Settings.DBName = core._CurrentDBName;
    if (Settings.InstallDir.isEmpty())
        Settings.InstallDir = core._InstallDir;
    if (!Settings.FileUdl.isEmpty() && QFileInfo(Settings.FileUdl).isFile()) {
        core.LoadUDLFile(Settings.FileUdl);
        Settings.DBName = core._CurrentDBName;
    }
    if (!Settings.ConnectionString.isEmpty()) {
        core.ApplyConnectionString(Settings.ConnectionString);
        if (!core._CurrentDBName.isEmpty())
            Settings.DBName = core._CurrentDBName;
    }
    // The attempt runs in the background; the progress window stays served meanwhile.
    if (!core.ConnectToServer([&Context] { Context.Progress.ProcessPendingMessages(); }))
        throw MyException(QString(), QStringLiteral("Не удалось подключиться к базе данных."));
}

void Require(const QString& Value, const QString& Message)
{
    // A run without the file would give the server an empty path; it is refused before connecting.
    if (Value.isEmpty())
        throw MyException(QString(), Message);
}

}  // namespace

std::optional<CommandKind> CommandOf(const QStringList& Arguments)
{
    if (Arguments.size() < 2)
        return std::nullopt;
    const QString first = Arguments[1].toLower();
    if (first == QLatin1String("-backup_db"))
        return CommandKind::Backup;
    if (first == QLatin1String("-restore_db"))
        return CommandKind::Restore;
    return std::nullopt;
}

QList<CommandOption> ParseOptions(const QStringList& Arguments)
{
    QList<CommandOption> options;
    for (qsizetype i = 2; i < Arguments.size(); ++i) {
        const QString& argument = Arguments[i];
        const qsizetype colon = argument.indexOf(QLatin1Char(':'));
        if (colon < 0)
            options.append({argument.toLower(), QString()});
        else
            options.append({argument.left(colon).toLower(), argument.mid(colon + 1)});
    }
    return options;
}

CommandSettings ReadCommandSettings(CommandKind Kind, const QStringList& Arguments)
{
    CommandSettings s;
    const bool backup = Kind == CommandKind::Backup;
    for (const auto& [key, value] : ParseOptions(Arguments)) {
        if (key == QLatin1String("/show_form"))
            s.ShowForm = true;
        else if (key == QLatin1String("/not_show_form"))
            s.ShowForm = false;
        else if (backup && key == QLatin1String("/add_file"))
            s.AddFile = true;
        else if (backup && key == QLatin1String("/not_add_file"))
            s.AddFile = false;
        else if (!backup && key == QLatin1String("/restore_file"))
            s.RestoreFile = true;
        else if (!backup && key == QLatin1String("/not_restore_file"))
            s.RestoreFile = false;
        else if (!backup && key == QLatin1String("/replace_db"))
            s.ReplaceDB = true;
        else if (!backup && key == QLatin1String("/not_replace_db"))
            s.ReplaceDB = false;
        else if (key == QLatin1String("/db_name"))
            s.DBName = value;
        else if (key == QLatin1String("/file"))
            s.File = value;
        else if (key == QLatin1String("/file_udl"))
            s.FileUdl = value;
        else if (key == QLatin1String("/install_dir"))
            s.InstallDir = value;
        else if (key == QLatin1String("/connection_string"))
            s.ConnectionString = value;
        else if (!backup && key == QLatin1String("/path_db"))
            s.PathDB = value;
        else if (key == QLatin1String("/silent"))
            s.Silent = true;
        else if (key == QLatin1String("/on_files_error"))
            s.StopOnFilesError = value.compare(QLatin1String("stop"), Qt::CaseInsensitive) == 0;
    }
    return s;
}

OperationOutcome BackupFromCommandLine(const OperationContext& Context, const QStringList& Arguments)
{
    CommandSettings s = ReadCommandSettings(CommandKind::Backup, Arguments);
    Require(s.File, QStringLiteral("Не указан файл резервной копии (/file)."));
    PrepareConnection(Context, s);
    return BackupDB(Context, s.DBName, s.InstallDir, s.File, s.AddFile, s.ShowForm);
}

OperationOutcome RestoreFromCommandLine(const OperationContext& Context, const QStringList& Arguments)
{
    CommandSettings s = ReadCommandSettings(CommandKind::Restore, Arguments);
    Require(s.File, QStringLiteral("Не указан файл резервной копии (/file)."));
    Require(s.PathDB, QStringLiteral("Не указана папка для файлов базы данных (/path_db)."));
    PrepareConnection(Context, s);
    return RestoreDB(Context, s.DBName, s.File, false, s.ShowForm, s.RestoreFile, s.ReplaceDB, s.InstallDir, s.PathDB);
}

bool IsSilentCommand(const QStringList& Arguments)
{
    const std::optional<CommandKind> kind = CommandOf(Arguments);
    return kind && ReadCommandSettings(*kind, Arguments).Silent;
}

std::optional<int> RunCommandLine(const OperationContext& Context, const QStringList& Arguments)
{
    const std::optional<CommandKind> kind = CommandOf(Arguments);
    if (!kind)
        return std::nullopt;
    const bool silent = ReadCommandSettings(*kind, Arguments).Silent;
    try {
        const OperationOutcome outcome = *kind == CommandKind::Backup ? BackupFromCommandLine(Context, Arguments)
                                                                      : RestoreFromCommandLine(Context, Arguments);
        // Without /silent a No to going on ends the run as done, as it always has.
        return silent && outcome == OperationOutcome::Stopped ? ExitStopped : ExitDone;
    } catch (const std::exception& error) {
        Context.Progress.FinishOperation();
        ShowException(Context.Dialogs, ExceptionMessage(error), Context.Owner);
        return ExitFailed;
    }
}

MessageResult ConsoleDialogs::ShowMessage(const MessageRequest& Request)
{
    const bool information = Request.Icon == MessageIcon::Information || Request.Icon == MessageIcon::None;
    QTextStream& stream = information ? _Out : _Err;
    stream << ConsoleText(Request.Text);
    if (Request.Buttons == MessageButtons::YesNo)
        stream << (_Answer == MessageResult::Yes ? " -> yes" : " -> no");
    stream << Qt::endl;
    if (Request.Buttons == MessageButtons::YesNo)
        return _Answer;
    return MessageResult::Ok;
}

void ConsoleProgress::StartOperation(const QString& Title)
{
    _LastPercent = -1;
    _Out << Title << Qt::endl;
}

void ConsoleProgress::ShowPercent(int Percent, qint64 MillisecondsLeft)
{
    if (Percent <= _LastPercent)
        return;
    _LastPercent = Percent;
    _Out << Percent << '%';
    if (MillisecondsLeft > 0)
        _Out << " (осталось " << TimeLeftText(MillisecondsLeft) << ')';
    _Out << Qt::endl;
}

}  // namespace kestrum::tool
