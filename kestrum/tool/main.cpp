// Kestrum, the database setup tool.
#include "utils/gui/CenterForm.h"
#include "tool/core/CommandLine.h"
#include "tool/core/Dialogs.h"
#include "utils/MyException.h"
#include "utils/MyUtils.h"
#include "utils/platform/Desktop.h"
#include "sqlserver/odbc/OdbcConnection.h"
#include "tool/gui/QtDialogs.h"
#include "tool/gui/TFormDB.h"
#include "tool/gui/TFormStatus.h"
#include "tool/core/ToolCore.h"
#include "tool/gui/Translations.h"
#include "tool/help/HelpKey.h"

#include <QApplication>
#include <QLabel>
#include <QRect>
#include <QTextStream>

#include <exception>
#include <optional>

namespace {

// A backup or restore with /silent: no window and no display, messages on the console.
int RunSilent(int argc, char* argv[])
{
    using namespace kestrum::tool;
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    const CommandSettings settings = ReadCommandSettings(*CommandOf(arguments), arguments);
    ConsoleDialogs dialogs(out, err, settings.StopOnFilesError ? MessageResult::No : MessageResult::Yes);
    ConsoleProgress progress(out);
    kestrum::OdbcConnection connection;
    ToolCore core(connection);
    core.SetConnectionFactory([] { return std::make_unique<kestrum::OdbcConnection>(); });
    // The operation checks its options first and then makes the run's only connection attempt.
    core.DeferConnect();
    try {
        core.StartFormCreate(kestrum::GetAppDir());
        core.FinishFormCreate();
    } catch (const std::exception& error) {
        // As in the window: the start-up's error is told and the run goes on.
        ShowException(dialogs, kestrum::ExceptionMessage(error));
    }
    // The operation is a job of the session, as the window's are; this thread only waits for its end.
    int code = ExitFailed;
    // With the settings as the start-up left them, as a window's job takes them when it is posted.
    core.Session().Post(
        [&, settings = core.Settings()] {
            code = RunCommandLine({core, dialogs, progress, nullptr, nullptr, settings}, arguments, err).value_or(ExitFailed);
        },
        [](std::exception_ptr) { QCoreApplication::quit(); });
    QCoreApplication::exec();
    return code;
}

QStringList ArgumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The window's run; the exit code.
int RunWindow(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(kestrum::tool::ApplicationTitle());
    kestrum::tool::LoadQtTranslations(application);

    kestrum::tool::QtDialogs dialogs;
    kestrum::OdbcConnection connection;
    kestrum::tool::ToolCore core(connection);
    core.SetConnectionFactory([] { return std::make_unique<kestrum::OdbcConnection>(); });
    // A command line's operation checks its options first and then makes the run's only attempt.
    if (kestrum::tool::CommandOf(QCoreApplication::arguments()))
        core.DeferConnect();
    kestrum::tool::TFormDB formDB(core, dialogs, kestrum::GetAppDir());
    kestrum::SetMainForm(&formDB);
    kestrum::tool::TFormStatus formStatus;
    formDB.SetStatusForm(&formStatus);
    if (formDB.isCommandCMD())
        return formDB.CommandExitCode();
    kestrum::tool::HelpKey help;
    // The "?" stands at the right of the connection panel, under "Обновить подключение".
    kestrum::tool::AddHelpButton(help, formDB.LDBConnect->parentWidget(), QRect(611, 78, 24, 22));
    formDB.show();
    return QApplication::exec();
}

// The run chosen by the command line; the exit code.
int Run(int argc, char* argv[])
{
    const QStringList arguments = ArgumentsOf(argc, argv);
    if (kestrum::tool::IsSilentCommand(arguments))
        return RunSilent(argc, argv);
    // Decided before the toolkit starts, which would abort without a display; a window nobody sees
    // would wait for ever. A scheduled task gets the reason, the usage and an exit code instead.
    if (const std::optional<QString> refusal = kestrum::tool::NoWindowText(arguments, kestrum::platform::CanShowWindows(arguments))) {
        QTextStream(stderr) << *refusal << Qt::endl;
        return kestrum::tool::ExitFailed;
    }
    return RunWindow(argc, argv);
}

}  // namespace

int main(int argc, char* argv[])
{
    return Run(argc, argv);
}
