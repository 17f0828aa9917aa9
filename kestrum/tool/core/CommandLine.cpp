/*
 * Turns the program's arguments into one unattended operation and its exit code. The first
 * argument picks the operation, and the options after it are folded into one CommandSettings. The
 * backup, restore and verify routes check those values, expand the paths, connect and start the
 * work, in that order, so a bad value is refused before a server is contacted; a scheduled backup
 * gets the parsed settings in its own entry. Test restores and scheduled backups share one
 * interrupt flag, set by a signal handler and turned into an exception by the progress wrapper.
 */
#include "tool/core/CommandLine.h"

#include "utils/MyException.h"
#include "utils/MyUtils.h"
#include "tool/core/RestoreOperations.h"
#include "tool/core/ScheduledBackup.h"
#include "tool/core/TestRestore.h"
#include "tool/core/ToolCore.h"

#include <QFileInfo>
#include <QTextStream>

#include <csignal>

namespace kestrum::tool {

namespace {

// The text of a message on one console line per line of the box.
QString ConsoleText(const QString& Text)
{
    // Line ends are unified first, so the loop below has only "\n" to strip: "a\r\nb\r\n" becomes
    // "a\nb". The callers write their own line end, and a trailing one left here would show as a
    // blank line.
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// Steps 2 to 5 shared by both operations: the names and the connection settings, then the connection.
void PrepareConnection(const OperationContext& Context, CommandSettings& Settings, bool NeedsDatabase = true)
{
    // The sources are applied from weakest to strongest: saved settings fill only what the command
    // line left empty, then the .udl file, then the connection string. Changing this order changes
    // which database the operation works on.
    ToolCore& core = Context.Core;
    if (Settings.DBName.isEmpty())
        Settings.DBName = core.Settings()._CurrentDBName;
    if (Settings.InstallDir.isEmpty())
        Settings.InstallDir = core.Settings()._InstallDir;
    if (!Settings.FileUdl.isEmpty() && QFileInfo(Settings.FileUdl).isFile()) {
        core.LoadUDLFile(Settings.FileUdl);
        // The database now current in the core replaces the name held so far, even one given with
        // /db_name, so that the name and the connection agree.
        Settings.DBName = core.Settings()._CurrentDBName;
    }
    if (!Settings.ConnectionString.isEmpty()) {
        core.ApplyConnectionString(Settings.ConnectionString);
        // The name is taken over only when the core has one; an empty one leaves the name found by
        // the earlier steps in place.
        if (!core.Settings()._CurrentDBName.isEmpty())
            Settings.DBName = core.Settings()._CurrentDBName;
    }
    // The attempt runs in the background; the progress window stays served meanwhile.
    if (!core.ConnectToServer([&Context] { Context.Progress.ProcessPendingMessages(); }))
        throw MyException(QString(), WithConnectFailure(core, QStringLiteral("Не удалось подключиться к базе данных.")));
    // A run that names no database would do nothing and still end as done.
    if (NeedsDatabase && Settings.DBName.trimmed().isEmpty())
        throw MyException(QString(), QStringLiteral("Не указано имя базы данных (/db_name, Initial Catalog или настройки)."));
}

// Every path of the command line with its path macros expanded (a scheduled task passes %tmp%).
void ExpandPaths(CommandSettings& Settings)
{
    // An empty path means "not given" to Require and PrepareConnection, so it is left alone. This
    // runs before PrepareConnection, so an install folder filled in from the settings does not
    // pass through here.
    for (QString* path : {&Settings.File, &Settings.FileUdl, &Settings.InstallDir, &Settings.PathDB}) {
        if (!path->isEmpty())
            *path = ExpandPathMacros(*path);
    }
}

// Refusals made before connecting: a value outside the documented ones, an empty /db_name.
void CheckOptions(const CommandSettings& Settings)
{
    // BadValue holds the finished message, not the value itself. Reading the options only records
    // it, so that parsing can also serve callers that just ask about /silent.
    if (!Settings.BadValue.isEmpty())
        throw MyException(QString(), Settings.BadValue);
    // Tested here because PrepareConnection fills an empty name from the settings: without this
    // refusal "/db_name:" would quietly run on the database saved there.
    if (Settings.DBNameGiven && Settings.DBName.trimmed().isEmpty())
        throw MyException(QString(), QStringLiteral("Пустое имя базы данных (/db_name)."));
}

// Builds the refusal for an option: key "/verify" with value "no" gives "Недопустимое значение
// /verify:no. Допустимы: /verify, /not_verify."
QString BadValueText(const QString& Key, const QString& Value, const QStringList& Valid)
{
    return QStringLiteral("Недопустимое значение ") + Key + QLatin1Char(':') + Value + QStringLiteral(". Допустимы: ")
           + Valid.join(QStringLiteral(", ")) + QLatin1Char('.');
}

void Require(const QString& Value, const QString& Message)
{
    // A run without the file would give the server an empty path; it is refused before connecting.
    if (Value.isEmpty())
        throw MyException(QString(), Message);
}

}  // namespace

// Decides which keys are known, and so which ones get reported. A new option needs both an entry
// here and a branch in ReadCommandSettings: without the branch it is swallowed without effect,
// without the entry it can never be told from a foreign key.
QStringList OptionKeys(CommandKind Kind)
{
    // The documented keys of each operation: a key of another operation is ignored like an unknown one.
    static const QStringList both{QStringLiteral("/show_form"), QStringLiteral("/not_show_form"), QStringLiteral("/db_name"),
                                  QStringLiteral("/file"), QStringLiteral("/file_udl"), QStringLiteral("/install_dir"),
                                  QStringLiteral("/connection_string"), QStringLiteral("/silent")};
    static const QStringList backup{QStringLiteral("/add_file"), QStringLiteral("/not_add_file"), QStringLiteral("/verify"),
                                    QStringLiteral("/not_verify"), QStringLiteral("/on_files_error")};
    static const QStringList restore{QStringLiteral("/restore_file"), QStringLiteral("/not_restore_file"),
                                     QStringLiteral("/replace_db"), QStringLiteral("/not_replace_db"), QStringLiteral("/path_db"),
                                     QStringLiteral("/position")};
    static const QStringList verify{QStringLiteral("/path_db"), QStringLiteral("/position")};
    switch (Kind) {
    case CommandKind::Backup:
    case CommandKind::ScheduledBackup:
        return both + backup;
    case CommandKind::Restore:
        return both + restore;
    case CommandKind::VerifyBackup:
        return both + verify;
    }
    // Reached only by a kind outside the cases above, which then gets the common keys.
    return both;
}

// Looks only at the argument right after the program name, so an operation placed behind an option
// is not recognised. Nothing returned means that no operation was asked for, which RunCommandLine
// passes on to its caller.
std::optional<CommandKind> CommandOf(const QStringList& Arguments)
{
    if (Arguments.size() < 2)
        return std::nullopt;
    const QString first = Arguments[1].toLower();
    if (first == QLatin1String("-backup_db"))
        return CommandKind::Backup;
    if (first == QLatin1String("-restore_db"))
        return CommandKind::Restore;
    if (first == QLatin1String("-verify_backup"))
        return CommandKind::VerifyBackup;
    if (first == QLatin1String("-scheduled_backup"))
        return CommandKind::ScheduledBackup;
    return std::nullopt;
}

QList<CommandOption> ParseOptions(const QStringList& Arguments)
{
    QList<CommandOption> options;
    // Index 0 is the program and 1 the operation, so the options start at 2.
    for (qsizetype i = 2; i < Arguments.size(); ++i) {
        const QString& argument = Arguments[i];
        // Only the first colon separates, so values may hold more of them: "/file:C:\a.bak" gives
        // "/file" and "C:\a.bak". The key is lower-cased while the value keeps its case, which
        // names and passwords may need.
        const qsizetype colon = argument.indexOf(QLatin1Char(':'));
        if (colon < 0)
            options.append({argument.toLower(), QString()});
        else
            options.append({argument.left(colon).toLower(), argument.mid(colon + 1)});
    }
    return options;
}

// Walks the options from left to right, each assignment overwriting the one before, which is what
// makes the last of repeated keys win. It raises nothing: bad values and unknown keys are stored
// for the caller to act on.
CommandSettings ReadCommandSettings(CommandKind Kind, const QStringList& Arguments)
{
    CommandSettings s;
    const bool backup = Kind == CommandKind::Backup || Kind == CommandKind::ScheduledBackup;
    const bool restore = Kind == CommandKind::Restore;
    for (const auto& [key, value] : ParseOptions(Arguments)) {
        if (key == QLatin1String("/show_form"))
            s.ShowForm = true;
        else if (key == QLatin1String("/not_show_form"))
            s.ShowForm = false;
        else if (backup && (key == QLatin1String("/add_file") || key == QLatin1String("/not_add_file"))) {
            s.AddFile = key == QLatin1String("/add_file");
            s.AddFileGiven = true;
        } else if (backup && (key == QLatin1String("/verify") || key == QLatin1String("/not_verify"))) {
            s.Verify = key == QLatin1String("/verify");
            // Only the key alone: "/verify:no" must not silently mean yes.
            if (!value.isEmpty())
                s.BadValue = BadValueText(key, value, {QStringLiteral("/verify"), QStringLiteral("/not_verify")});
        } else if (restore && key == QLatin1String("/restore_file"))
            s.RestoreFile = true;
        else if (restore && key == QLatin1String("/not_restore_file"))
            s.RestoreFile = false;
        else if (restore && key == QLatin1String("/replace_db"))
            s.ReplaceDB = true;
        else if (restore && key == QLatin1String("/not_replace_db"))
            s.ReplaceDB = false;
        else if (key == QLatin1String("/db_name")) {
            // A bare "/db_name" without a colon also arrives here with an empty value; DBNameGiven
            // keeps that apart from an absent key, and CheckOptions refuses it.
            s.DBName = value;
            s.DBNameGiven = true;
        } else if (key == QLatin1String("/file")) {
            s.File = value;
            s.FileGiven = true;
        } else if (key == QLatin1String("/file_udl"))
            s.FileUdl = value;
        else if (key == QLatin1String("/install_dir"))
            s.InstallDir = value;
        else if (key == QLatin1String("/connection_string"))
            s.ConnectionString = value;
        else if (!backup && key == QLatin1String("/path_db"))
            s.PathDB = value;
        else if (!backup && key == QLatin1String("/position")) {
            // A number of a set in the file, counted from 1; anything else would restore another set.
            bool ok = false;
            // toInt also fails on text and on numbers too large for an int. "2" gives 2; "0",
            // "-1", "abc" and an empty value all give 0 and are refused, because 0 stands for the
            // last set and must come only from leaving the key out.
            const int position = value.toInt(&ok);
            s.Position = ok && position > 0 ? position : 0;
            if (s.Position == 0)
                s.BadValue = BadValueText(key, value, {QStringLiteral("/position:1, /position:2, … (номер копии в файле)")});
        } else if (key == QLatin1String("/silent")) {
            s.Silent = true;
            // Only the key alone: "/silent:no" must not silently mean yes.
            if (!value.isEmpty())
                s.BadValue = BadValueText(key, value, {QStringLiteral("/silent")});
        } else if (key == QLatin1String("/on_files_error")) {
            const bool stop = value.compare(QLatin1String("stop"), Qt::CaseInsensitive) == 0;
            const bool go = value.compare(QLatin1String("continue"), Qt::CaseInsensitive) == 0;
            // Anything but "stop" clears the flag, so a later "continue" undoes an earlier "stop";
            // a value that is neither is refused through BadValue.
            s.StopOnFilesError = stop;
            if (!stop && !go)
                s.BadValue = BadValueText(key, value, {QStringLiteral("/on_files_error:continue"), QStringLiteral("/on_files_error:stop")});
        } else if (!OptionKeys(Kind).contains(key)) {
            // Branches tied to an operation let foreign keys fall through to this point:
            // "/path_db" on a backup is not read above, is missing from that operation's list and
            // is therefore named as unknown.
            s.UnknownKeys << key;
        }
    }
    return s;
}

// The checks come before the connection, so a missing file name costs no login. PrepareConnection
// must run before the call to BackupDB, as it completes DBName and InstallDir in the settings
// passed on.
OperationOutcome BackupFromCommandLine(const OperationContext& Context, const QStringList& Arguments)
{
    CommandSettings s = ReadCommandSettings(CommandKind::Backup, Arguments);
    CheckOptions(s);
    ExpandPaths(s);
    Require(s.File, QStringLiteral("Не указан файл резервной копии (/file)."));
    PrepareConnection(Context, s);
    // Verify stays unset unless /verify or /not_verify was given, and the saved setting then
    // decides. A given key wins in both directions.
    return BackupDB(Context, {.DBName = s.DBName, .InstallDir = s.InstallDir, .BackupFile = s.File, .AddFiles = s.AddFile, .ShowWindow = s.ShowForm, .Verify = s.Verify.value_or(Context.Settings.VerifyBackup)});
}

OperationOutcome RestoreFromCommandLine(const OperationContext& Context, const QStringList& Arguments)
{
    CommandSettings s = ReadCommandSettings(CommandKind::Restore, Arguments);
    CheckOptions(s);
    ExpandPaths(s);
    Require(s.File, QStringLiteral("Не указан файл резервной копии (/file)."));
    Require(s.PathDB, QStringLiteral("Не указана папка для файлов базы данных (/path_db)."));
    PrepareConnection(Context, s);
    // The question about an older copy is switched off, as nobody may be there to answer it. The
    // choice carries no identity, only a position, so without /position it is 0 and the last set
    // of the file is taken.
    return RestoreDB(Context, {.DBName = s.DBName, .BackupFile = s.File, .AskBeforeOlder = false, .ShowWindow = s.ShowForm, .Extract = s.RestoreFile, .Replace = s.ReplaceDB, .InstallDir = s.InstallDir, .RestoreFolder = s.PathDB, .Choice = {s.Position, QString()}});
}

namespace {

// The one type, together with volatile, that a signal handler may portably write. It is shared by
// the whole process, so only one guarded run should be active at a time.
volatile std::sig_atomic_t Interrupted = 0;

// Only sets the flag: throwing, allocating or writing to a stream is not allowed inside a signal
// handler. InterruptibleProgress does the rest on the normal path of the program.
extern "C" void OnInterrupt(int)
{
    Interrupted = 1;
}

// While a test restore runs, Ctrl+C or a termination request (a scheduled task stopped) does not end
// the process at once: it cancels the statement under way at the next poll, so that the scratch
// database is still dropped. The handlers before are restored afterwards.
class InterruptGuard {
public:
    InterruptGuard()
    {
        // Cleared before the handlers go in: a request left from an earlier run would cancel this
        // one at once, and clearing afterwards could lose a request that had just come.
        Interrupted = 0;
        Int_ = std::signal(SIGINT, OnInterrupt);
        Term_ = std::signal(SIGTERM, OnInterrupt);
    }
    ~InterruptGuard()
    {
        // SIG_ERR is what signal returns on failure and is no handler to put back, so the default
        // action is used in its place.
        std::signal(SIGINT, Int_ == SIG_ERR ? SIG_DFL : Int_);
        std::signal(SIGTERM, Term_ == SIG_ERR ? SIG_DFL : Term_);
    }
    // A copy would put the earlier handlers back a second time, possibly while the first guard is
    // still needed.
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    void (*Int_)(int);
    void (*Term_)(int);
};

// Passes everything to the wrapped progress and adds the cancellation. It works only if the
// operation polls ProcessPendingMessages, and only while an InterruptGuard is alive to set the
// flag. The wrapped object is held by reference and must outlive this one.
class InterruptibleProgress final : public IOperationProgress {
public:
    explicit InterruptibleProgress(IOperationProgress& Inner)
        : Inner_(Inner)
    {
    }

    void StartOperation(const QString& Title) override { Inner_.StartOperation(Title); }
    void FinishOperation() override { Inner_.FinishOperation(); }
    void ShowPercent(int Percent, qint64 MillisecondsLeft) override { Inner_.ShowPercent(Percent, MillisecondsLeft); }
    void ProcessPendingMessages() override
    {
        // The inner progress is served first, so its window stays responsive even on the poll that
        // cancels. The flag is not cleared by throwing, so a later poll throws again.
        Inner_.ProcessPendingMessages();
        if (Interrupted != 0)
            throw MyException(QString(), QStringLiteral("Прервано по запросу (Ctrl+C или завершение процесса)."));
    }

private:
    IOperationProgress& Inner_;
};

}  // namespace

OperationOutcome TestRestoreFromCommandLine(const OperationContext& Context, const QStringList& Arguments)
{
    CommandSettings s = ReadCommandSettings(CommandKind::VerifyBackup, Arguments);
    CheckOptions(s);
    ExpandPaths(s);
    Require(s.File, QStringLiteral("Не указан файл резервной копии (/file)."));
    // No database name is required here, since the backup is restored into a scratch database and
    // not over the named one.
    PrepareConnection(Context, s, false);
    const QString folder = s.PathDB.isEmpty() ? Context.Settings.Fields.RestoreToDirectory : s.PathDB;
    Require(folder, QStringLiteral("Не указана папка для временной базы (/path_db)."));
    // Installed only after connecting, so until then a signal has its earlier effect. It is
    // declared before the progress wrapper and lives to the end of the function, covering the
    // whole restore.
    const InterruptGuard interrupts;
    InterruptibleProgress progress(Context.Progress);
    // The core's settings as the options above left them (a connection string's catalogue names
    // the database a backup without one is restored for).
    const OperationContext context{Context.Core, Context.Dialogs, progress, Context.Owner, Context.Report, CoreSettings(Context.Core)};
    const TestRestoreResult result
        = TestRestoreDB(context, {.BackupFile = s.File, .ScratchFolder = folder, .ShowWindow = s.ShowForm, .Choice = {s.Position, QString()}});
    if (result.Clean())
        return OperationOutcome::Done;
    // Errors found in the backup are a result, not an exception: their text goes into the report,
    // and RunCommandLine prints it when it sees Failed.
    if (Context.Report)
        *Context.Report = TestRestoreText(result);
    return OperationOutcome::Failed;
}

// A scheduled backup counts as silent even without the key. For the others the options are read in
// full, so "/SILENT" at any place after the operation is found.
bool IsSilentCommand(const QStringList& Arguments)
{
    const std::optional<CommandKind> kind = CommandOf(Arguments);
    return kind && (*kind == CommandKind::ScheduledBackup || ReadCommandSettings(*kind, Arguments).Silent);
}

// Binds the error stream to the standard error; the other overload does the work and lets a caller
// collect the text elsewhere.
std::optional<int> RunCommandLine(const OperationContext& Context, const QStringList& Arguments)
{
    QTextStream err(stderr);
    return RunCommandLine(Context, Arguments, err);
}

std::optional<int> RunCommandLine(const OperationContext& Context, const QStringList& Arguments, QTextStream& Err)
{
    const std::optional<CommandKind> kind = CommandOf(Arguments);
    if (!kind)
        return std::nullopt;
    // Read here for the unknown keys, /silent and /show_form; the operations called below parse
    // the same arguments again for themselves.
    const CommandSettings settings = ReadCommandSettings(*kind, Arguments);
    // Ignored as the callers may pass them, but named, so that a misspelt key shows in a task's log.
    for (const QString& key : settings.UnknownKeys)
        Err << QStringLiteral("Неизвестный ключ пропущен: ") << key << Qt::endl;
    if (*kind == CommandKind::ScheduledBackup) {
        // A stopped task or timer (SIGTERM) or Ctrl+C cancels the run at its next poll, as for the test
        // restore: the run removes its temporary file, deletes nothing and logs the stop.
        const InterruptGuard interrupts;
        InterruptibleProgress progress(Context.Progress);
        // Leaves before the try block below, so the scheduled run supplies its own exit code, and
        // an exception from it goes on to the caller.
        return ScheduledBackupFromCommandLine({Context.Core, Context.Dialogs, progress, Context.Owner, Context.Report, Context.Settings},
                                              settings, Err);
    }
    QString report;
    OperationContext context = Context;
    // The operation writes its report into this local text, so that it can be printed here once
    // the outcome is known. The caller's own Report is not filled on this path.
    context.Report = &report;
    try {
        const OperationOutcome outcome = *kind == CommandKind::Backup    ? BackupFromCommandLine(context, Arguments)
                                         : *kind == CommandKind::Restore ? RestoreFromCommandLine(context, Arguments)
                                                                         : TestRestoreFromCommandLine(context, Arguments);
        if (outcome == OperationOutcome::Failed) {
            // Shown already in the window or on the console when the final information was asked for.
            if (!settings.ShowForm)
                Err << ConsoleText(report) << Qt::endl;
            return ExitFailed;
        }
        if (outcome == OperationOutcome::Incomplete) {
            // A silent run with the final information has already told it there.
            if (!(settings.Silent && settings.ShowForm))
                Err << ConsoleText(report) << Qt::endl;
            return ExitIncomplete;
        }
        // Without /silent a No to going on ends the run as done, as it always has.
        return settings.Silent && outcome == OperationOutcome::Stopped ? ExitStopped : ExitDone;
    } catch (const std::exception& error) {
        // An exception can leave the operation's progress open, so it is ended before the error is
        // shown.
        Context.Progress.FinishOperation();
        ShowException(Context.Dialogs, ExceptionMessage(error), Context.Owner);
        return ExitFailed;
    }
}

bool AsksForUsage(const QStringList& Arguments)
{
    if (Arguments.size() < 2)
        return false;
    const QString first = Arguments[1].toLower();
    return first == QLatin1String("-help") || first == QLatin1String("--help") || first == QLatin1String("/?");
}

QString UsageText()
{
    // The keys and exit codes are written out by hand: a change to OptionKeys, to the options'
    // meaning or to the exit constants has to be repeated in this text.
    return QStringLiteral(
        "Использование:\n"
        "  kestrum                                   окно программы\n"
        "  kestrum -backup_db /file:ФАЙЛ [ключи]     резервная копия базы\n"
        "  kestrum -restore_db /file:ФАЙЛ /path_db:ПАПКА [ключи]\n"
        "                                            восстановление базы из копии\n"
        "  kestrum -verify_backup /file:ФАЙЛ [ключи] проверка копии восстановлением во временную базу\n"
        "  kestrum -scheduled_backup [ключи]         плановая копия по разделу [schedule] settings.ini\n"
        "Ключи (без учета регистра; последний из повторенных действует):\n"
        "  /silent                           без окон и без дисплея: сообщения в stdout, ошибки в stderr\n"
        "  /show_form, /not_show_form        окно хода работы и итоговое сообщение\n"
        "  /db_name:ИМЯ                      база данных\n"
        "  /file:ФАЙЛ                        файл резервной копии\n"
        "  /path_db:ПАПКА                    папка файлов базы (восстановление, проверка)\n"
        "  /install_dir:ПАПКА                папка установки программы\n"
        "  /file_udl:ФАЙЛ                    файл подключения (.udl)\n"
        "  /connection_string:СТРОКА         строка подключения OLE DB\n"
        "  /add_file, /not_add_file          копия: сохранить файлы программы в базе\n"
        "  /verify, /not_verify              копия: с контрольными суммами и проверкой сервером\n"
        "  /on_files_error:continue|stop     копия с /silent: если файлы программы не сохранились\n"
        "  /restore_file, /not_restore_file  восстановление: записать файлы программы\n"
        "  /replace_db, /not_replace_db      восстановление: заменить существующую базу\n"
        "  /position:N                       восстановление, проверка: копия № N в файле (по умолчанию последняя)\n"
        "Коды завершения: 0 выполнено; 1 ошибка; 2 остановлено по /on_files_error:stop;\n"
        "3 выполнено, но файлы программы сохранены или записаны не все;\n"
        "4 плановая копия сделана и проверена, но манифест или удаление старых копий не выполнены.");
}

std::optional<QString> NoWindowText(const QStringList& Arguments, bool CanShowWindows)
{
    // The test for a silent run also means that an operation found further down is one without
    // /silent, which is why the advice there is to add that key.
    if (CanShowWindows || IsSilentCommand(Arguments))
        return std::nullopt;
    const QString nobody = QStringLiteral("Окна программы здесь не показать: нет дисплея или интерактивного рабочего стола.");
    QString reason;
    if (AsksForUsage(Arguments)) {
        // Asked for: the usage alone.
    } else if (CommandOf(Arguments)) {
        reason = nobody + QStringLiteral("\nДобавьте ключ /silent или запустите программу в графическом сеансе.");
    } else if (Arguments.size() < 2) {
        reason = nobody + QStringLiteral("\nУкажите операцию с ключом /silent или запустите программу в графическом сеансе.");
    } else {
        // The argument as plain text, bounded: a scheduled task's log is no place for a megabyte.
        constexpr qsizetype shown = 100;
        // Works on a copy, as it may be cut: an argument of 250 characters is shown as its first
        // 100 and an ellipsis.
        QString first = Arguments[1];
        if (first.size() > shown)
            first = first.left(shown) + QStringLiteral("…");
        reason = QLatin1Char('"') + first + QStringLiteral("\" — не операция командной строки.\n") + nobody;
    }
    // An empty reason means the usage was asked for, so it stands alone without the two line
    // breaks in front.
    return reason.isEmpty() ? UsageText() : reason + QStringLiteral("\n\n") + UsageText();
}

MessageResult ConsoleDialogs::ShowMessage(const MessageRequest& Request)
{
    // Every icon other than these two goes to the error stream, which keeps warnings and questions
    // visible when the standard output is discarded.
    const bool information = Request.Icon == MessageIcon::Information || Request.Icon == MessageIcon::None;
    QTextStream& stream = information ? Out_ : Err_;
    stream << ConsoleText(Request.Text);
    if (Request.Buttons == MessageButtons::YesNo)
        stream << (Answer_ == MessageResult::Yes ? " -> yes" : " -> no");
    stream << Qt::endl;
    // The answer fixed at construction is returned without waiting for input, so an unattended run
    // cannot hang on a question. Requests with other buttons get Ok.
    if (Request.Buttons == MessageButtons::YesNo)
        return Answer_;
    return MessageResult::Ok;
}

void ConsoleProgress::StartOperation(const QString& Title)
{
    // Set below zero so that a new operation can print 0% again, even after an earlier one ended
    // at 100.
    LastPercent_ = -1;
    Out_ << Title << Qt::endl;
}

void ConsoleProgress::ShowPercent(int Percent, qint64 MillisecondsLeft)
{
    // Drops repeated and falling values: 37, 37, 36, 38 prints only 37 and 38, which keeps a
    // frequently polled operation from flooding the log.
    if (Percent <= LastPercent_)
        return;
    LastPercent_ = Percent;
    Out_ << Percent << '%';
    // A time of zero or less is left out, and the line then holds the percentage alone.
    if (MillisecondsLeft > 0)
        Out_ << " (осталось " << TimeLeftText(MillisecondsLeft) << ')';
    // endl also flushes, so a log being followed shows each step as it happens.
    Out_ << Qt::endl;
}

}  // namespace kestrum::tool
