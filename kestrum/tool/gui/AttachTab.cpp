/*
 * Lets the user attach, detach and re-attach database files and keeps a list of the attached
 * databases. A handler copies what it needs from the controls, posts a job to the session's
 * thread, and touches the controls again only in the job's completion callback. RefreshListDB
 * reads the list into an AttachListReading, which ShowList puts into the table; detach and
 * re-attach pass through it again by way of RefreshAndSelect. The current row of ListDB decides
 * which database is acted on and whether isFileInDB is enabled. Refreshing_ mutes the row signal
 * while the table is rebuilt.
 */
#include "tool/gui/AttachTab.h"

#include "tool/core/AttachOperations.h"
#include "tool/core/Dialogs.h"
#include "tool/gui/Bold.h"
#include "tool/gui/FileEdit.h"
#include "tool/gui/SessionJob.h"
#include "tool/gui/TFormSchedule.h"
#include "utils/MyUtils.h"
#include "tool/core/ToolCore.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>

#include <exception>
#include <memory>

namespace kestrum::tool {

namespace {

// X and Y are relative to Parent, which also owns the label and deletes it, so callers may ignore
// the returned pointer.
QLabel* MakeLabel(const QString& Text, QWidget* Parent, int X, int Y)
{
    auto* label = new QLabel(Text, Parent);
    label->move(X, Y);
    return label;
}

}  // namespace

AttachTab::AttachTab(ToolCore& Core, IDialogs& Dialogs, QWidget* Parent)
    : QWidget(Parent)
    , Core_(Core)
    , Dialogs_(Dialogs)
{
    auto* attachBox = new QGroupBox(this);
    attachBox->setGeometry(4, 2, 623, 150);
    MakeLabel(QStringLiteral("Имя базы данных"), attachBox, 10, 10);
    DBName = new QComboBox(attachBox);
    DBName->setEditable(true);
    // A typed name is used as it stands and is not added to the drop-down list on Enter.
    DBName->setInsertPolicy(QComboBox::NoInsert);
    DBName->setGeometry(10, 26, 260, 22);
    bAttachDB = new QPushButton(QStringLiteral("&Подключить базу"), attachBox);
    MakeBold(bAttachDB);
    bAttachDB->setGeometry(433, 24, 180, 26);
    MakeLabel(QStringLiteral("Файл данных (mdf)"), attachBox, 10, 54);
    DBFileName = new TFileEdit(TFileEdit::Kind::File, Dialogs, attachBox);
    DBFileName->SetFilter(QStringLiteral("Файл данных|*.MDF|All files (*.*)|*.*"), QStringLiteral("sql"));
    DBFileName->setGeometry(10, 70, 603, 22);
    MakeLabel(QStringLiteral("Журнал транзакций (ldf)"), attachBox, 10, 98);
    DBLogFileName = new TFileEdit(TFileEdit::Kind::File, Dialogs, attachBox);
    DBLogFileName->SetFilter(QStringLiteral("Журнал транзакций|*.LDF|All files (*.*)|*.*"), QStringLiteral("sql"));
    DBLogFileName->setGeometry(10, 114, 603, 22);

    auto* listBox = new QGroupBox(this);
    listBox->setGeometry(4, 156, 623, 215);
    MakeLabel(QStringLiteral("Подключенные базы"), listBox, 10, 8);
    // Starts with the same single row without items that ShowList leaves for an empty list;
    // SelectedName() is empty on it.
    ListDB = new QTableWidget(1, 2, listBox);
    ListDB->setGeometry(10, 24, 484, 148);
    ListDB->horizontalHeader()->hide();
    ListDB->verticalHeader()->hide();
    ListDB->setColumnWidth(0, 112);
    ListDB->setColumnWidth(1, 350);
    ListDB->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ListDB->verticalHeader()->setDefaultSectionSize(18);
    ListDB->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListDB->setSelectionMode(QAbstractItemView::SingleSelection);
    ListDB->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListDB->setWordWrap(false);
    BDeleteDB = new QPushButton(QStringLiteral("&Отключить базу"), listBox);
    BDeleteDB->setGeometry(502, 24, 111, 26);
    BReConnectDB = new QPushButton(QStringLiteral("&Переподключить базу"), listBox);
    BReConnectDB->setGeometry(502, 56, 111, 40);
    // The caption is long for the column; let it wrap on two lines.
    BReConnectDB->setText(QStringLiteral("&Переподключить\nбазу"));
    isFileInDB = new QCheckBox(QStringLiteral("Добавить файлы в базу"), listBox);
    MakeBold(isFileInDB);
    isFileInDB->setGeometry(10, 180, 220, 22);
    // Stays disabled until a check on the session's thread has found that the selected row is the
    // product database.
    isFileInDB->setEnabled(false);
    BBackupDB = new QPushButton(QStringLiteral("Создать резервную копию"), listBox);
    MakeBold(BBackupDB);
    BBackupDB->setGeometry(263, 178, 211, 26);
    isVerifyBackup = new QCheckBox(QStringLiteral("Проверить копию"), listBox);
    isVerifyBackup->setGeometry(482, 180, 130, 22);
    BSchedule = new QPushButton(QStringLiteral("Расписание\nкопий…"), listBox);
    BSchedule->setGeometry(502, 104, 111, 40);

    // Wraps a handler so that what it throws ends in RunGuarded and does not escape into Qt's
    // event loop. window() is evaluated at the click, when the tab already sits in its final
    // window, not while it is being constructed.
    const auto guarded = [this](auto Action) { return [this, Action] { RunGuarded(Dialogs_, window(), Action); }; };
    connect(bAttachDB, &QPushButton::clicked, this, guarded([this] { bAttachDBClick(); }));
    connect(BDeleteDB, &QPushButton::clicked, this, guarded([this] { BDeleteDBClick(); }));
    connect(BReConnectDB, &QPushButton::clicked, this, guarded([this] { BReConnectDBClick(); }));
    connect(BSchedule, &QPushButton::clicked, this, guarded([this] { BScheduleClick(); }));
    connect(ListDB, &QTableWidget::cellDoubleClicked, this, guarded([this] { ListDBDblClick(); }));
    // ListDBClick, also when the row is changed with the keyboard.
    connect(ListDB, &QTableWidget::currentCellChanged, this, [this](int Row, int, int PreviousRow, int) {
        // The signal also fires when only the column changes, which needs no new question to the
        // server. During a rebuild the answer for the new row comes with the reading itself.
        if (!Refreshing_ && Row != PreviousRow)
            CheckProductDB();
    });
    connect(DBName, &QComboBox::currentTextChanged, this,
            [this](const QString& Text) { RunGuarded(Dialogs_, window(), [this, &Text] { DBNameChange(Text); }); });
    ListDB->installEventFilter(this);
}

void AttachTab::BScheduleClick()
{
    // The dialog reads and writes settings.ini, the manifest and the run log; no database work.
    ScheduleDialogEnvironment environment;
    // The name is appended without a separator, so GetAppDir() has to end with one.
    environment.SettingsFile = GetAppDir() + QStringLiteral("settings.ini");
    // Qt returns the path with forward slashes; on Windows this turns them into backslashes.
    environment.Executable = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    environment.UsesSqlLogin = !Core_.Panel().IsAuthorization;
    TFormSchedule dialog(Dialogs_, environment, window());
    dialog.exec();
}

QString AttachTab::SelectedName() const
{
    // item() gives null both when there is no current row (-1) and on the placeholder row, which
    // has no items; both cases yield an empty name.
    const QTableWidgetItem* item = ListDB->item(ListDB->currentRow(), 0);
    return item != nullptr ? item->text() : QString();
}

QString AttachTab::SelectedFile() const
{
    const QTableWidgetItem* item = ListDB->item(ListDB->currentRow(), 1);
    return item != nullptr ? item->text() : QString();
}

void AttachTab::AddRow(const QString& Name, const QString& FileName)
{
    // The old row count is the index of the new row: with 3 rows, the count becomes 4 and the
    // items go into row 3. The table takes ownership of the items.
    const int row = ListDB->rowCount();
    ListDB->setRowCount(row + 1);
    ListDB->setItem(row, 0, new QTableWidgetItem(Name));
    ListDB->setItem(row, 1, new QTableWidgetItem(FileName));
}

// What a reading of the list finds on the session's thread.
struct AttachListReading {
    // Without a value when no list was read, for instance because the job failed first; ShowList
    // then shows one empty row.
    std::optional<QList<AttachedDatabase>> Databases;
    // The row to select, already limited to the size of the new list.
    int Row = 0;
    bool Product = false;
};

bool AttachTab::SessionFree() const
{
    return !Core_.Session().Busy() && !Core_.Session().AttemptPending();
}

void AttachTab::RefreshListDB(std::function<void()> Then)
{
    // While the session works (an attempt, a job) the list waits for the next refresh.
    if (!SessionFree()) {
        // Callers hang their messages on Then, so it has to run here too, or the outcome of a
        // detach would never be shown.
        if (Then)
            Then();
        return;
    }
    // No current row (-1) counts as row 0.
    const int current = std::max(ListDB->currentRow(), 0);
    const QString product = Core_.Settings()._DBNameFileAdd;
    // Shared by the job and its completion callback, which run one after the other, so the reading
    // needs no lock and outlives this function.
    auto reading = std::make_shared<AttachListReading>();
    PostJob(
        Core_, Dialogs_, window(),
        [reading, current, product](const OperationContext& Context) {
            DbConnection& connection = Context.Core.Connection();
            reading->Databases = ListAttachedDatabases(connection);
            const qsizetype count = reading->Databases ? std::max<qsizetype>(reading->Databases->size(), 1) : 1;
            // Keeps the selection inside the new list. With row 4 selected and 3 databases left,
            // count is 3 and the row becomes 2; with an empty list count is 1 and the row is 0.
            reading->Row = static_cast<int>(std::min<qsizetype>(current, count - 1));
            // Whether the row to be selected is the product database, asked while the session has it.
            if (reading->Databases && reading->Row < reading->Databases->size() && !product.isEmpty())
                reading->Product = tool::CheckProductDB(connection, reading->Databases->at(reading->Row).Name, product);
        },
        [this, reading, Then = std::move(Then)](std::exception_ptr Error) {
            // Runs after an error as well: whatever was read before it is shown, then Then runs,
            // and the error is passed on last, when the list is already up to date.
            ShowList(*reading);
            if (Then)
                Then();
            ShowJobError(Dialogs_, window(), Error);
        });
}

void AttachTab::ShowList(const AttachListReading& Reading)
{
    {
        Refreshing_ = true;
        // Clears the flag when the block is left, even by an exception; a flag left set would mute
        // the row signal for good.
        struct Reset {
            bool& Flag;
            ~Reset() { Flag = false; }
        } reset{Refreshing_};
        ListDB->clearContents();
        ListDB->setRowCount(0);
        if (Reading.Databases) {
            for (const AttachedDatabase& database : *Reading.Databases)
                AddRow(database.Name, database.FileName);
        }
        // Never fewer than one row.
        if (ListDB->rowCount() == 0)
            ListDB->setRowCount(1);
        // Still inside the muted block, so selecting the row does not post a second product check.
        ListDB->setCurrentCell(std::min(Reading.Row, ListDB->rowCount() - 1), 0);
    }
    if (Reading.Product && !SelectedName().isEmpty())
        isFileInDB->setEnabled(true);
    else
        DisableFileInDB();
}

void AttachTab::DisableFileInDB()
{
    // Unticks as well as disables, so a tick made for one database does not carry over to another.
    isFileInDB->setChecked(false);
    isFileInDB->setEnabled(false);
}

void AttachTab::CheckProductDB()
{
    const QString name = SelectedName();
    const QString product = Core_.Settings()._DBNameFileAdd;
    // An empty product name means that no database can match, so the server is not asked. A busy
    // session gives the same result: the box is off.
    if (name.isEmpty() || product.isEmpty() || !SessionFree()) {
        DisableFileInDB();
        return;
    }
    auto isProduct = std::make_shared<bool>(false);
    PostJob(
        Core_, Dialogs_, window(),
        [isProduct, name, product](const OperationContext& Context) {
            *isProduct = tool::CheckProductDB(Context.Core.Connection(), name, product);
        },
        [this, isProduct, name](std::exception_ptr) {
            // The row may have changed meanwhile; its own check follows.
            if (*isProduct && SelectedName() == name)
                isFileInDB->setEnabled(true);
            else
                DisableFileInDB();
        });
}

void AttachTab::bAttachDBClick()
{
    // The fields are read here because the job runs on the session's thread, where widgets must
    // not be touched. Later typing does not affect the running job.
    const QString name = DBName->currentText();
    const QString dataFile = DBFileName->FileName();
    const QString logFile = DBLogFileName->FileName();
    const bool registerLogin = Core_.Panel().IsAuthorization;
    PostJob(
        Core_, Dialogs_, window(),
        [name, dataFile, logFile, registerLogin](const OperationContext& Context) {
            AttachDB(Context.Core.Connection(), name, dataFile, logFile, registerLogin);
        },
        [this, name, dataFile](std::exception_ptr Error) {
            if (Error) {
                ShowJobError(Dialogs_, window(), Error);
                return;
            }
            // The new row is added from the values the job was given, without reading the list
            // again. Selecting it fires the row signal, which starts the product check for it.
            AddRow(name, dataFile);
            ListDB->setCurrentCell(ListDB->rowCount() - 1, 0);
            ShowInformation(Dialogs_, QStringLiteral("База подключена"), window());
        });
}

// Index may lie past the end after a detach: if the last of 5 rows (index 4) was removed, 4 rows
// remain and row 3 is selected.
void AttachTab::RefreshAndSelect(int Index, std::function<void()> Then)
{
    RefreshListDB([this, Index, Then = std::move(Then)] {
        ListDB->setCurrentCell(std::min(Index, ListDB->rowCount() - 1), 0);
        if (Then)
            Then();
    });
}

void AttachTab::BDeleteDBClick()
{
    const int row = ListDB->currentRow();
    // Row and name are taken before the question, so the answer applies to the database the
    // question names.
    const QString name = SelectedName();
    if (row < 0 || name.isEmpty())
        return;
    Core_.Session().RequireFree();
    if (!AskYesNo(Dialogs_, QStringLiteral("Вы действительно хотете отключить базу данных \"") + name + QStringLiteral("\"?"),
                  QStringLiteral("Вынимание"), window()))
        return;
    PostJob(
        Core_, Dialogs_, window(), [name](const OperationContext& Context) { DetachDB(Context.Core.Connection(), name); },
        [this, row](std::exception_ptr Error) { RefreshAndSelect(row, [this, Error] { ShowJobError(Dialogs_, window(), Error); }); });
}

void AttachTab::BReConnectDBClick()
{
    const int row = ListDB->currentRow();
    const QString name = SelectedName();
    // The data file comes from the list and not from the entry fields above, which may hold the
    // paths of another database.
    const QString file = SelectedFile();
    if (row < 0 || name.isEmpty())
        return;
    const bool registerLogin = Core_.Panel().IsAuthorization;
    PostJob(
        Core_, Dialogs_, window(),
        [name, file, registerLogin](const OperationContext& Context) {
            ReattachDB(Context.Core.Connection(), name, file, registerLogin);
        },
        [this, row](std::exception_ptr Error) {
            // The selection returns to the same row index, limited to the rows there are, before
            // either message appears.
            RefreshAndSelect(row, [this, Error] {
                if (Error)
                    ShowJobError(Dialogs_, window(), Error);
                else
                    ShowInformation(Dialogs_, QStringLiteral("База переподключена"), window());
            });
        });
}

void AttachTab::ListDBDblClick()
{
    if (ListDB->currentRow() < 0)
        return;
    // The path is as the server sees it, so with a remote server the folder may not exist on this
    // machine; the double click then does nothing.
    const QString folder = ExtractFilePath(SelectedFile());
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        Dialogs_.OpenFolder(folder);
}

void AttachTab::CopySelectedRow()
{
    // The tab character lets a spreadsheet paste name and file into two cells.
    QApplication::clipboard()->setText(SelectedName() + QLatin1Char('\t') + SelectedFile());
}

void AttachTab::DBNameChange(const QString& Text)
{
    const std::optional<KnownDatabasePaths> paths = Core_.Settings()._ListDBPath.Find(Text);
    // For an unknown name the file fields keep what they hold, so typing a new name does not wipe
    // paths already chosen.
    if (!paths)
        return;
    const ProposedFiles files = ProposeDatabaseFiles(*paths);
    DBFileName->SetFileName(files.DataFile);
    DBLogFileName->SetFileName(files.LogFile);
}

void AttachTab::TabShow()
{
    DBName->setFocus();
    RunGuarded(Dialogs_, window(), [this] { RefreshListDB(); });
}

void AttachTab::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    // Spontaneous show events come from the window system, such as when a minimized window is
    // restored; they neither move the focus nor read the list again.
    if (!Event->spontaneous())
        TabShow();
}

bool AttachTab::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == ListDB && Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_C && key->modifiers().testFlag(Qt::ControlModifier)) {
            CopySelectedRow();
            // Reporting the key as handled keeps it from the table, whose own copy would put only
            // the current cell on the clipboard.
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

}  // namespace kestrum::tool
