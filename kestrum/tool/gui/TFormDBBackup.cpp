// The main window's backup and restore handlers: they gather the controls' values and call the
// core's operations with the progress window.

#include "tool/gui/AttachTab.h"
#include "tool/gui/BusyRun.h"
#include "tool/core/Dialogs.h"
#include "tool/gui/FileEdit.h"
#include "utils/MyUtils.h"
#include "tool/core/RestoreOperations.h"
#include "tool/gui/RestoreTab.h"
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

// Progress of a window without a progress window: nothing is shown.
class NoProgress final : public IOperationProgress {
public:
    void StartOperation(const QString&) override {}
    void FinishOperation() override {}
    void ProcessPendingMessages() override {}
};

template <typename Operation>
void WithProgress(TFormStatus* Status, QWidget* MainForm, Operation&& operation)
{
    if (Status) {
        FormStatusProgress progress(*Status, MainForm);
        operation(progress);
    } else {
        NoProgress progress;
        operation(progress);
    }
}

}  // namespace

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

void TFormDB::ShowLastBackupFile()
{
    // The connection attempt ran in the background: a file the user gave meanwhile stays.
    if (Core_.State() != ConnectionState::Connected || !TabRestoreDB->BackupFileName->FileName().isEmpty())
        return;
    try {
        TabRestoreDB->BackupFileName->SetFileName(GetLastBackupFile(Core_.Connection(), Core_._CurrentDBName));
    } catch (const std::exception&) {
        // The start-up goes on without a proposal.
        return;
    }
    BackupFileNameAfterDialog();
}

void TFormDB::BBackupDBClick()
{
    RequireConnectionFree();
    const QString name = TabAttachDB->SelectedName();
    if (name.isEmpty())
        return;
    FileRequest request{this, QStringLiteral("Файл резервной копии|*.bak|Все файлы|*.*"), QStringLiteral("bak"),
                        IncludeTrailingPathDelimiter(Core_._InstallDir) + name + QStringLiteral("_")
                            + QDate::currentDate().toString(QStringLiteral("ddMMyy")) + QStringLiteral(".bak"),
                        QStringLiteral("Укажите имя файла для резервной копии")};
    const std::optional<QString> file = Dialogs_.SaveFile(request);
    if (!file)
        return;
    const bool addFiles = TabAttachDB->isFileInDB->isChecked();
    const bool verify = TabAttachDB->isVerifyBackup->isChecked();
    WithProgress(Status_, this, [&](IOperationProgress& Progress) {
        BackupDB({Core_, Dialogs_, Progress, this}, name, Core_._InstallDir, *file, addFiles, true, verify);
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
    if (const std::optional<QString> refusal = ExistingDatabaseMessage(name, AttachedNames(), replace)) {
        Dialogs_.ShowMessage({this, *refusal, AttentionCaption, MessageIcon::Warning, MessageButtons::Ok});
        return;
    }
    BackupSetChoice choice;
    if (!ChooseBackupSetOf(file, choice.Position, choice.Guid))
        return;
    const bool extract = TabRestoreDB->isRestoreFromDB->isChecked();
    WithProgress(Status_, this, [&](IOperationProgress& Progress) {
        RestoreDB({Core_, Dialogs_, Progress, this}, name, file, true, true, extract, replace, Core_._InstallDir, folder, {},
                  choice);
    });
}

bool TFormDB::ChooseBackupSetOf(const QString& File, int& Position, QString& Guid)
{
    if (!HistoryFile_.isEmpty() && File == HistoryFile_) {
        // The restore checks that the file still holds this very set.
        Position = HistoryPosition_;
        Guid = HistoryGuid_;
        return true;
    }
    Position = 0;
    Guid.clear();
    const QString file = ExpandPathMacros(File);
    // A file that is not there is reported by the restore itself.
    if ((file.isEmpty() || IsLocalPath(file)) && !QFileInfo(file).isFile())
        return true;
    const std::vector<BackupSetInfo> sets = ReadBackupSetsOf(file, Core_.Connection());
    if (sets.size() < 2)
        return true;
    const std::optional<int> chosen = Dialogs_.ChooseBackupSet(this, file, sets);
    if (!chosen)
        return false;
    Position = *chosen;
    for (const BackupSetInfo& set : sets) {
        if (set.Position == Position)
            Guid = set.Guid;
    }
    return true;
}

void TFormDB::BTestRestoreDBClick()
{
    RequireConnectionFree();
    // Nothing of the server's is replaced: the restore goes under a new name and is dropped again.
    const QString file = TabRestoreDB->BackupFileName->FileName();
    const QString folder = TabRestoreDB->RestoreToDirectory->FileName();
    BackupSetChoice choice;
    if (!ChooseBackupSetOf(file, choice.Position, choice.Guid))
        return;
    WithProgress(Status_, this, [&](IOperationProgress& Progress) {
        TestRestoreDB({Core_, Dialogs_, Progress, this}, file, folder, true, choice);
    });
}

void TFormDB::BBackupHistoryClick()
{
    RequireConnectionFree();
    const QString name = Core_._CurrentDBName;
    // The server may answer slowly (a long history, file checks on network paths): the window
    // stays served and the user may cancel.
    std::vector<BackupHistoryRow> rows;
    HistoryCanceller canceller;
    const BusyOutcome outcome = RunWhileBusy(
        this, QStringLiteral("Читается история резервных копий…"),
        [this, &name, &rows, &canceller] { rows = ReadBackupHistory(Core_.Connection(), name, &canceller); },
        [&canceller] { canceller.Cancel(); });
    if (!outcome.Completed || outcome.Cancelled)
        return;
    if (rows.empty()) {
        ShowInformation(Dialogs_, QStringLiteral("В истории сервера нет резервных копий базы ") + Quote + name + Quote + QStringLiteral("."),
                        this);
        return;
    }
    if (const std::optional<BackupHistoryRow> row = Dialogs_.ChooseBackup(this, name, rows)) {
        TabRestoreDB->BackupFileName->SetFileName(row->File);
        HistoryFile_ = row->File;
        HistoryPosition_ = row->Position;
        HistoryGuid_ = row->SetGuid;
    }
}

void TFormDB::BackupFileNameAfterDialog()
{
    if (!TabRestoreDB->BackupFileName->FileName().isEmpty())
        Timer1->start();
}

void TFormDB::Timer1Timer()
{
    const QString text = TabRestoreDB->BackupFileName->FileName();
    if (!text.isEmpty())
        TabRestoreDB->BackupFileName->SetFileName(CollapseBackslashes(text));
    Timer1->stop();
}

}  // namespace kestrum::tool
