// The main window's backup and restore handlers: they gather the controls' values and post the
// core's operations to the session; the progress window follows them.

#include "tool/gui/AttachTab.h"
#include "tool/core/Dialogs.h"
#include "tool/gui/FileEdit.h"
#include "utils/MyUtils.h"
#include "tool/core/RestoreOperations.h"
#include "tool/gui/RestoreTab.h"
#include "tool/gui/SessionJob.h"
#include "tool/gui/TFormDB.h"
#include "tool/gui/TFormStatus.h"
#include "tool/core/TestRestore.h"
#include "tool/core/ToolCore.h"
#include "sqlserver/ServerPath.h"

#include <QCheckBox>
#include <QDate>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace kestrum::tool {

namespace {

const QChar Quote = QLatin1Char('"');

}  // namespace

// Runs in the constructor after the tabs and Timer1 exist, since connect needs them. The four
// click handlers let exceptions out, the refusal of RequireConnectionFree among them; RunGuarded
// catches them here, so none escapes through Qt's signal dispatch.
void TFormDB::WireBackupRestore()
{
    connect(TabAttachDB->BBackupDB, &QPushButton::clicked, this,
            [this] { RunGuarded(Dialogs_, this, [this] { BBackupDBClick(); }); });
    connect(TabRestoreDB->BRestoreDB, &QPushButton::clicked, this,
            [this] { RunGuarded(Dialogs_, this, [this] { BRestoreDBClick(); }); });
    connect(TabRestoreDB->BTestRestoreDB, &QPushButton::clicked, this,
            [this] { RunGuarded(Dialogs_, this, [this] { BTestRestoreDBClick(); }); });
    connect(TabRestoreDB->BBackupHistory, &QPushButton::clicked, this,
            [this] { RunGuarded(Dialogs_, this, [this] { BBackupHistoryClick(); }); });
    TabRestoreDB->BackupFileName->AfterDialog = [this] { BackupFileNameAfterDialog(); };
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

// FinishStartUp calls this with an empty File when it has nothing to propose; the field then stays
// empty and Timer1 is not started.
void TFormDB::ShowLastBackupFile(const QString& File)
{
    // Tested again although FinishStartUp tested it too: the user may have filled the field while
    // the job was asking the server.
    if (!TabRestoreDB->BackupFileName->FileName().isEmpty())
        return;
    TabRestoreDB->BackupFileName->SetFileName(File);
    BackupFileNameAfterDialog();
}

void TFormDB::BBackupDBClick()
{
    // Refuses before the file dialog opens, so the user is not asked for a file that could not be
    // used.
    RequireConnectionFree();
    const QString name = TabAttachDB->SelectedName();
    if (name.isEmpty())
        return;
    // The proposal is the install folder, the database's name and today's date: for a base Shop on
    // 5 March 2024 it ends in Shop_050324.bak. A second backup on the same day is proposed under
    // the same name.
    FileRequest request{this, QStringLiteral("Файл резервной копии|*.bak|Все файлы|*.*"), QStringLiteral("bak"),
                        IncludeTrailingPathDelimiter(Core_.Settings()._InstallDir) + name + QStringLiteral("_")
                            + QDate::currentDate().toString(QStringLiteral("ddMMyy")) + QStringLiteral(".bak"),
                        QStringLiteral("Укажите имя файла для резервной копии")};
    const std::optional<QString> file = Dialogs_.SaveFile(request);
    if (!file)
        return;
    // The controls are read here, on the window's thread, and captured by value: the job runs on
    // the session's thread, after this handler may have returned.
    const bool addFiles = TabAttachDB->isFileInDB->isChecked();
    const bool verify = TabAttachDB->isVerifyBackup->isChecked();
    const QString installDir = Core_.Settings()._InstallDir;
    PostJob(Core_, Dialogs_, this, [name, installDir, file = *file, addFiles, verify](const OperationContext& Context) {
        BackupDB(Context, {.DBName = name, .InstallDir = installDir, .BackupFile = file, .AddFiles = addFiles, .ShowWindow = true, .Verify = verify});
    });
}

void TFormDB::BRestoreDBClick()
{
    RequireConnectionFree();
    const QString name = TabRestoreDB->RestoreDBName->text();
    const QString file = TabRestoreDB->BackupFileName->FileName();
    const QString folder = TabRestoreDB->RestoreToDirectory->FileName();
    const QString question = QStringLiteral("Вы хотите восстановить базу данных ") + Quote + name + Quote
                             + QStringLiteral("\r\n") + QStringLiteral("из файла резервной копии ") + Quote + file + Quote
                             + QStringLiteral("\r\n") + QStringLiteral("и поместить ее в папку ") + Quote + folder + Quote
                             + QStringLiteral("?") + QStringLiteral("\r\n");
    if (Dialogs_.ShowMessage({this, question, AttentionCaption, MessageIcon::Warning, MessageButtons::YesNo})
        != MessageResult::Yes)
        return;

    const bool replace = TabRestoreDB->isReplaceDB->isChecked();
    // The check uses the names listed on the attach tab at this moment, not a fresh query. A
    // refusal ends the handler before anything is posted.
    if (const std::optional<QString> refusal = ExistingDatabaseMessage(name, AttachedNames(), replace)) {
        Dialogs_.ShowMessage({this, *refusal, AttentionCaption, MessageIcon::Warning, MessageButtons::Ok});
        return;
    }
    const BackupSetChoice history = HistoryChoice(file);
    const bool extract = TabRestoreDB->isRestoreFromDB->isChecked();
    const QString installDir = Core_.Settings()._InstallDir;
    // The job works on copies only. ChooseBackupSetOf is static, so it needs nothing of the window
    // while on the session's thread.
    PostJob(Core_, Dialogs_, this, [=](const OperationContext& Context) {
        BackupSetChoice choice;
        if (!ChooseBackupSetOf(Context, file, history, choice))
            return;
        RestoreDB(Context, {.DBName = name, .BackupFile = file, .AskBeforeOlder = true, .ShowWindow = true, .Extract = extract, .Replace = replace, .InstallDir = installDir, .RestoreFolder = folder, .Choice = choice});
    });
}

// The comparison is exact, so any edit of the path, even of its case, sets the history's choice
// aside. The members are not cleared by that: typing the same path again brings the choice back.
BackupSetChoice TFormDB::HistoryChoice(const QString& File) const
{
    if (HistoryFile_.isEmpty() || File != HistoryFile_)
        return {};
    return {HistoryPosition_, HistoryGuid_};
}

// True with Choice.Position left at 0 means that no particular set was picked and the restore goes
// on without one. Only a dismissed question gives false, and the callers then end the job quietly.
bool TFormDB::ChooseBackupSetOf(const OperationContext& Context, const QString& File, const BackupSetChoice& History,
                                BackupSetChoice& Choice)
{
    if (History.Position != 0) {
        // The restore checks that the file still holds this very set.
        Choice = History;
        return true;
    }
    Choice = {};
    // The expanded path serves the checks and the question here; the callers pass the path as
    // typed to the restore. A non-empty path that is not local skips the file test, and its sets
    // are read straight away.
    const QString file = ExpandPathMacros(File);
    // A file that is not there is reported by the restore itself.
    if ((file.isEmpty() || IsLocalPath(file)) && !QFileInfo(file).isFile())
        return true;
    const std::vector<BackupSetInfo> sets = ReadBackupSetsOf(file, Context.Core.Connection());
    if (sets.size() < 2)
        return true;
    const std::optional<int> chosen = Context.Dialogs.ChooseBackupSet(Context.Owner, file, sets);
    if (!chosen)
        return false;
    Choice.Position = *chosen;
    // The answer is a set's position in the file, not an index into the list: with sets at
    // positions 1 and 3, the answer 3 matches the second element. Its Guid goes along so that the
    // restore can recognise the set.
    for (const BackupSetInfo& set : sets) {
        if (set.Position == Choice.Position)
            Choice.Guid = set.Guid;
    }
    return true;
}

void TFormDB::BTestRestoreDBClick()
{
    RequireConnectionFree();
    // Nothing of the server's is replaced: the restore goes under a new name and is dropped again.
    const QString file = TabRestoreDB->BackupFileName->FileName();
    const QString folder = TabRestoreDB->RestoreToDirectory->FileName();
    // A set chosen in the history applies to the trial restore just as to the real one.
    const BackupSetChoice history = HistoryChoice(file);
    PostJob(Core_, Dialogs_, this, [=](const OperationContext& Context) {
        BackupSetChoice choice;
        if (!ChooseBackupSetOf(Context, file, history, choice))
            return;
        TestRestoreDB(Context, {.BackupFile = file, .ScratchFolder = folder, .ShowWindow = true, .Choice = choice});
    });
}

// The job fills the shared list and the completion reads it afterwards, so the two do not overlap.
// The shared pointer keeps the list alive once this handler has returned.
void TFormDB::BBackupHistoryClick()
{
    RequireConnectionFree();
    const QString name = Core_.Settings()._CurrentDBName;
    // The server may answer slowly (a long history, file checks on network paths): the progress
    // window shows meanwhile and its "Отменить" cancels the query under way.
    auto rows = std::make_shared<std::vector<BackupHistoryRow>>();
    PostJob(
        Core_, Dialogs_, this,
        [name, rows](const OperationContext& Context) {
            DbSession& session = Context.Core.Session();
            HistoryCanceller canceller;
            // Set before the check for an earlier cancel: in the opposite order, a cancel falling
            // between the two would be missed by both.
            session.SetCanceller([&canceller] { canceller.Cancel(); });
            ProgressWindowGuard window(Context.Progress, true, QStringLiteral("Читается история резервных копий…"));
            try {
                // A cancel asked before the canceller was set.
                session.ThrowIfCancelled();
                *rows = ReadBackupHistory(Context.Core.Connection(), name, &canceller);
            } catch (...) {
                // The session's callback refers to the local canceller, so it must be removed
                // before the job's frame goes; a later Cancel() would otherwise call into a dead
                // object. The normal path does the same below.
                session.SetCanceller(nullptr);
                throw;
            }
            session.SetCanceller(nullptr);
        },
        [this, name, rows](std::exception_ptr Error) {
            // A cancelled reading says nothing more.
            if (Error) {
                // Both tests are needed: a cancelled query may surface as an ordinary server
                // error, which only CancelRequested() then reveals as the user's own doing.
                if (!IsCancelled(Error) && !Core_.Session().CancelRequested())
                    ShowJobError(Dialogs_, this, Error);
                return;
            }
            if (rows->empty()) {
                ShowInformation(Dialogs_,
                                QStringLiteral("В истории сервера нет резервных копий базы ") + Quote + name + Quote + QStringLiteral("."),
                                this);
                return;
            }
            // Nothing is restored yet: the file, position and identity are kept together for
            // HistoryChoice at the next restore. Dismissing the window leaves the field and any
            // earlier choice as they were.
            if (const std::optional<BackupHistoryRow> row = Dialogs_.ChooseBackup(this, name, *rows)) {
                TabRestoreDB->BackupFileName->SetFileName(row->File);
                HistoryFile_ = row->File;
                HistoryPosition_ = row->Position;
                HistoryGuid_ = row->SetGuid;
            }
        });
}

void TFormDB::BackupFileNameAfterDialog()
{
    // Starting a running timer restarts its 500 ms, so calls in quick succession end in a single
    // tidying of the path.
    if (!TabRestoreDB->BackupFileName->FileName().isEmpty())
        Timer1->start();
}

void TFormDB::Timer1Timer()
{
    // The field is read at the timeout, so what the user typed during the delay is kept and tidied
    // too.
    const QString text = TabRestoreDB->BackupFileName->FileName();
    if (!text.isEmpty())
        TabRestoreDB->BackupFileName->SetFileName(CollapseBackslashes(text));
    Timer1->stop();
}

}  // namespace kestrum::tool
