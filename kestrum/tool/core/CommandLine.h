#pragma once

// The unattended command line: "-backup_db", "-restore_db" or "-verify_backup" (the test restore
// of a backup file) followed by options "/key" or
// "/key:value" (key without regard to case, a later option overriding an earlier one). With
// "/silent" nothing is shown: messages go to the standard output and error, and the exit code
// tells how the run ended.

#include "tool/core/BackupOperations.h"
#include "tool/core/CommandSettings.h"
#include "tool/core/Dialogs.h"

#include <QStringList>

#include <optional>

class QTextStream;

namespace kestrum::tool {

// The operation the first argument (after the program) asks for, or nothing.
std::optional<CommandKind> CommandOf(const QStringList& Arguments);

// The options after the first argument: key (lower-cased, with its "/") and value, left to right.
struct CommandOption {
    QString Key;
    QString Value;
};
QList<CommandOption> ParseOptions(const QStringList& Arguments);

// The keys an operation takes (with their "/", lower-case); any other key is named and ignored.
QStringList OptionKeys(CommandKind Kind);
// Reads the options as written; the paths are not expanded yet.
CommandSettings ReadCommandSettings(CommandKind Kind, const QStringList& Arguments);

// Runs the operation the arguments ask for. Errors propagate.
OperationOutcome BackupFromCommandLine(const OperationContext& Context, const QStringList& Arguments);
OperationOutcome RestoreFromCommandLine(const OperationContext& Context, const QStringList& Arguments);
// Done when the test restore found the backup sound, Failed when its check found errors.
OperationOutcome TestRestoreFromCommandLine(const OperationContext& Context, const QStringList& Arguments);

// Runs the command line when the first argument asks for an operation: its exit code, or nothing
// when the window is to run. An error is shown in the error box (on the standard error when silent);
// ignored keys and what an incomplete operation left undone go to Err.
std::optional<int> RunCommandLine(const OperationContext& Context, const QStringList& Arguments);
std::optional<int> RunCommandLine(const OperationContext& Context, const QStringList& Arguments, QTextStream& Err);

// Whether the first argument asks for the usage: "-help", "--help" or "/?" (without regard to case).
// With a display they open the window, as any other first argument that is no operation does.
bool AsksForUsage(const QStringList& Arguments);
// The short usage: the operations, the options, the exit codes.
QString UsageText();
// What a run that would open the window writes to the standard error when nobody can see a window
// (CanShowWindows false): why it does not run (nothing more when the usage was asked for), then the
// usage; the run then ends with ExitFailed. Nothing when the windows can be shown or the run is silent.
std::optional<QString> NoWindowText(const QStringList& Arguments, bool CanShowWindows);

// Whether the arguments ask for an operation with "/silent".
bool IsSilentCommand(const QStringList& Arguments);

// Dialogs of a silent run: information to Out, warnings and errors to Err, questions answered
// beforehand and written to Err with their answer; nothing is ever chosen.
class ConsoleDialogs final : public IDialogs {
public:
    ConsoleDialogs(QTextStream& Out, QTextStream& Err, MessageResult Answer)
        : Out_(Out)
        , Err_(Err)
        , Answer_(Answer)
    {
    }

    MessageResult ShowMessage(const MessageRequest& Request) override;
    std::optional<QString> OpenFile(const FileRequest&) override { return std::nullopt; }
    std::optional<QString> SaveFile(const FileRequest&) override { return std::nullopt; }
    std::optional<QString> ChooseFolder(QWidget*, const QString&) override { return std::nullopt; }
    void OpenFolder(const QString&) override {}

private:
    QTextStream& Out_;
    QTextStream& Err_;
    MessageResult Answer_;
};

// Progress of a silent run: the title, then one line per whole percent when the server tells it.
class ConsoleProgress final : public IOperationProgress {
public:
    explicit ConsoleProgress(QTextStream& Out)
        : Out_(Out)
    {
    }

    void StartOperation(const QString& Title) override;
    void FinishOperation() override {}
    void ProcessPendingMessages() override {}
    // One line per whole percent: "37% (осталось 1:05)".
    void ShowPercent(int Percent, qint64 MillisecondsLeft) override;

private:
    QTextStream& Out_;
    int LastPercent_ = -1;
};

}  // namespace kestrum::tool
