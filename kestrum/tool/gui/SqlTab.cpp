/*
 * Drives a page where SQL is typed, run and its result edited in a grid. The console prepares a
 * run on the window's thread, PostJob carries it to the session's thread, and the completion puts
 * the outcome into the model and the controls. The model holds at most one pending record; steps
 * that would lose it, such as a new query or another database, first go through
 * ResolvePendingRecord and continue at once or after the post. UpdateNavigator derives the button
 * states from the model, so it follows each change of the pending record.
 */
#include "tool/gui/SqlTab.h"

#include "tool/gui/CellEditorDelegate.h"
#include "tool/core/Dialogs.h"
#include "tool/gui/ResultGrid.h"
#include "tool/gui/SessionJob.h"
#include "tool/core/SqlConsole.h"
#include "tool/core/ToolCore.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace kestrum::tool {

namespace {

constexpr int ButtonHeight = 25;
// A column measured wider than this (a long value, even shortened) is narrowed to it.
constexpr int MaxColumnWidth = 400;
// Named once because the triggers are taken from the grid while the session is busy and put back
// afterwards.
constexpr QAbstractItemView::EditTriggers EditTriggers = QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed;

// A drop-down list whose items are filled just before it opens (DBNameDropDown).
class DropDownBox final : public QComboBox {
public:
    DropDownBox(std::function<void()> OnDropDown, QWidget* Parent)
        : QComboBox(Parent)
        , OnDropDown_(std::move(OnDropDown))
    {
    }

    void showPopup() override
    {
        // Filled before the base class opens the list, so the popup is laid out with the fresh
        // items.
        OnDropDown_();
        QComboBox::showPopup();
    }

private:
    std::function<void()> OnDropDown_;
};

// The values index the list from NavigatorActions, so their order must match the table in
// BuildNavigator. UpdateNavigator also loops over First to Last and Insert to Cancel: a button
// added inside one of these ranges is treated as a browsing or an editing one.
enum NavigatorButton {
    First,
    Prior,
    Next,
    Last,
    Insert,
    Delete,
    Edit,
    Post,
    Cancel,
    Refresh
};

}  // namespace

// Wraps a member function as a slot that runs inside RunGuarded. The tab is captured as a plain
// pointer; the connections name the tab as their context object, so Qt drops them when it is
// destroyed.
template <typename Action>
std::function<void()> SqlTab::Guarded(Action Handler)
{
    return [this, Handler] { RunGuarded(Dialogs_, this, [this, &Handler] { (this->*Handler)(); }); };
}

SqlTab::SqlTab(ToolCore& Core, IDialogs& Dialogs, std::function<QStringList()> AttachedNames, QWidget* Parent)
    : QWidget(Parent)
    , DBNameSQL(new DropDownBox([this] { RunGuarded(Dialogs_, this, [this] { DBNameDropDown(); }); }, this))
    , BOpenSQL(new QPushButton(QStringLiteral("Выполнить запрос"), this))
    , BExecSQL(new QPushButton(QStringLiteral("Выполнить апдейт"), this))
    , SQLText(new QPlainTextEdit(this))
    , LWorkRecordCount(new QLabel(QStringLiteral("0"), this))
    , DBNavigator(new QToolBar(this))
    , ListLRecord(new ResultGrid(this))
    , BCopyBuffer(new QPushButton(QStringLiteral("Копировать в буфер"), this))
    , BSaveExcel(new QPushButton(QStringLiteral("Сохранить в Excel"), this))
    , Core_(Core)
    , Dialogs_(Dialogs)
    , AttachedNames_(std::move(AttachedNames))
    , Console_(std::make_unique<SqlConsole>(Core))
{
    DBNameSQL->setMinimumWidth(200);
    BCopyBuffer->setToolTip(QStringLiteral("Можно вставить в Microsoft Excel"));
    BCopyBuffer->setFixedSize(131, ButtonHeight);
    BSaveExcel->setFixedSize(113, ButtonHeight);

    ListLRecord->setModel(&Console_->Result());
    // A long or multi-line text is edited whole, never in a one-line edit that would cut it.
    ListLRecord->setItemDelegate(new CellEditorDelegate(ListLRecord));
    ListLRecord->horizontalHeader()->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    ListLRecord->verticalHeader()->setDefaultSectionSize(18);
    ListLRecord->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListLRecord->setSelectionMode(QAbstractItemView::SingleSelection);
    // Only the cells of an editable result open an editor (the model's flags say which).
    ListLRecord->setEditTriggers(EditTriggers);
    ListLRecord->setWordWrap(false);
    ListLRecord->horizontalHeader()->setResizeContentsPrecision(1000);
    // Needs the model set above: it ends in UpdateNavigator, which reads the result and the grid's
    // current cell.
    BuildNavigator();

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("База"), this));
    top->addWidget(DBNameSQL);
    top->addWidget(BOpenSQL);
    top->addWidget(BExecSQL);
    top->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(DBNavigator);
    middle->addStretch();
    middle->addWidget(LWorkRecordCount);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top);
    layout->addWidget(SQLText, 2);
    layout->addLayout(middle);
    layout->addWidget(ListLRecord, 3);
    // The export buttons are placed by TabSQLQueryResize, below the grid.
    layout->addSpacing(ButtonHeight + 4);

    // The box is watched for gaining focus and the grid for keys; showEvent adds the top-level
    // window, watched for its closing.
    DBNameSQL->installEventFilter(this);
    ListLRecord->installEventFilter(this);
    connect(DBNameSQL, &QComboBox::textActivated, this,
            [this](const QString& Name) { RunGuarded(Dialogs_, this, [this, &Name] { DBNameSQLChange(Name); }); });
    connect(BOpenSQL, &QPushButton::clicked, this, Guarded(&SqlTab::BOpenSQLClick));
    connect(BExecSQL, &QPushButton::clicked, this, Guarded(&SqlTab::BExecSQLClick));
    connect(BCopyBuffer, &QPushButton::clicked, this, Guarded(&SqlTab::BCopyBufferClick));
    connect(BSaveExcel, &QPushButton::clicked, this, Guarded(&SqlTab::BSaveExcelClick));
    SqlResultModel* result = &Console_->Result();
    connect(result, &QAbstractItemModel::modelReset, this, [this] { UpdateNavigator(); });
    connect(result, &QAbstractItemModel::rowsInserted, this, [this] { UpdateNavigator(); });
    connect(result, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateNavigator(); });
    connect(result, &QAbstractItemModel::dataChanged, this, [this] { UpdateNavigator(); });
    // While the session works (a query, a post) the result stays as it is: nothing is typed or started.
    connect(&Core_.Session(), &DbSession::busyChanged, this, [this](bool Busy) {
        // The end of a job does not by itself bring the navigator back: it stays disabled while a
        // connection attempt is running.
        DBNavigator->setEnabled(!Busy && !Core_.AttemptRunning());
        ListLRecord->setEditTriggers(Busy ? QAbstractItemView::NoEditTriggers : EditTriggers);
    });
    // The console learns of the edit when the editor opens, before any typed text has been
    // committed to the model.
    ListLRecord->OnEditorOpened = [this](int Row) {
        RunGuarded(Dialogs_, this, [this, Row] {
            Console_->StartEdit(Row);
            UpdateNavigator();
        });
    };
    // setModel gives the view a new selection model, so this connection has to come after it;
    // setting another model later would need it made again.
    connect(ListLRecord->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& Current, const QModelIndex& Previous) {
                CurrentRowChanged(Current.row(), Previous.row());
            });
}

// Defined here, where SqlConsole is a complete type, which deleting it through the unique_ptr
// requires.
SqlTab::~SqlTab() = default;

void SqlTab::BuildNavigator()
{
    DBNavigator->setOrientation(Qt::Horizontal);
    const struct {
        const char16_t* Glyph;
        const char16_t* Hint;
    } buttons[] = {
        {u"|◀", u"Первая запись"},
        {u"◀", u"Предыдущая запись"},
        {u"▶", u"Следующая запись"},
        {u"▶|", u"Последняя запись"},
        {u"+", u"Вставить запись"},
        {u"−", u"Удалить запись"},
        {u"▲", u"Изменить запись"},
        {u"✓", u"Сохранить изменения"},
        {u"✗", u"Отменить изменения"},
        {u"↻", u"Обновить"},
    };
    for (const auto& button : buttons) {
        QAction* action = DBNavigator->addAction(QString::fromUtf16(button.Glyph));
        action->setToolTip(QString::fromUtf16(button.Hint));
    }
    // The plain hints are saved once. UpdateNavigator builds each editing tooltip from them anew,
    // so the read-only reason replaces the earlier one instead of piling up.
    const QList<QAction*> actions = NavigatorActions();
    for (const QAction* action : actions)
        NavigatorHints_ << action->toolTip();
    // With no current cell CurrentRow is -1, so Prior gives max(-2, 0) = 0 and Next gives -1 + 1 =
    // 0: both go to the first record. Next on the last record is held there by the clamp in
    // GoToRecord.
    connect(actions[First], &QAction::triggered, this, [this] { GoToRecord(0); });
    connect(actions[Prior], &QAction::triggered, this, [this] { GoToRecord(std::max(CurrentRow() - 1, 0)); });
    connect(actions[Next], &QAction::triggered, this, [this] { GoToRecord(CurrentRow() + 1); });
    connect(actions[Last], &QAction::triggered, this, [this] { GoToRecord(Console_->Result().rowCount() - 1); });
    connect(actions[Insert], &QAction::triggered, this, Guarded(&SqlTab::InsertRecord));
    connect(actions[Delete], &QAction::triggered, this, Guarded(&SqlTab::DeleteRecord));
    connect(actions[Edit], &QAction::triggered, this, Guarded(&SqlTab::EditRecord));
    connect(actions[Post], &QAction::triggered, this, Guarded(&SqlTab::PostRecord));
    connect(actions[Cancel], &QAction::triggered, this, Guarded(&SqlTab::CancelRecord));
    connect(actions[Refresh], &QAction::triggered, this, Guarded(&SqlTab::RefreshResult));
    UpdateNavigator();
}

QList<QAction*> SqlTab::NavigatorActions() const
{
    return DBNavigator->actions();
}

int SqlTab::CurrentRow() const
{
    return ListLRecord->currentIndex().isValid() ? ListLRecord->currentIndex().row() : -1;
}

// Recomputes the whole button state, so it can be called at any time and as often as needed. For
// an open, editable result with no rows and nothing pending, just Insert and Refresh are enabled.
// Once a record is pending, Insert and Edit go off and Post and Cancel come on, while Delete
// depends on the rows alone.
void SqlTab::UpdateNavigator()
{
    const QList<QAction*> actions = NavigatorActions();
    const SqlResultModel& result = Console_->Result();
    const bool rows = result.rowCount() > 0;
    const bool editable = result.IsEditable();
    const bool pending = result.Pending().has_value();
    for (int browse = First; browse <= Last; ++browse)
        actions[browse]->setEnabled(rows);
    actions[Insert]->setEnabled(editable && !pending);
    actions[Delete]->setEnabled(editable && rows);
    actions[Edit]->setEnabled(editable && rows && !pending);
    actions[Post]->setEnabled(pending);
    actions[Cancel]->setEnabled(pending);
    actions[Refresh]->setEnabled(result.IsOpen());
    // A read-only result says why on each editing button.
    const QString reason = result.ReadOnlyReason();
    for (int editing = Insert; editing <= Cancel; ++editing)
        actions[editing]->setToolTip(reason.isEmpty() ? NavigatorHints_[editing]
                                                      : NavigatorHints_[editing] + QStringLiteral(". ") + reason);
    // A model reset leaves the view without a current cell; the first record is chosen so that the
    // record commands have a row to work on.
    if (rows && !ListLRecord->currentIndex().isValid())
        GoToRecord(0);
}

void SqlTab::GoToRecord(int Row)
{
    const int rows = Console_->Result().rowCount();
    if (rows == 0)
        return;
    // The column is kept when moving between records; without a current cell it is -1 and becomes
    // 0. The row is clamped: with 5 rows, 5 goes to 4 and -1 goes to 0.
    const int column = std::max(ListLRecord->currentIndex().column(), 0);
    ListLRecord->setCurrentIndex(Console_->Result().index(std::clamp(Row, 0, rows - 1), column));
}

void SqlTab::TabSQLQueryShow()
{
    SQLText->setFocus();
    Console_->Show();
    DBNameDropDown();
}

void SqlTab::DBNameDropDown()
{
    QStringList names;
    for (const QString& name : AttachedNames_()) {
        if (!name.isEmpty())
            names << name;
    }
    // Refilling the box is not a choice of the user, so its signals are held back until the list
    // and its index are set.
    const QSignalBlocker blocker(DBNameSQL);
    DBNameSQL->clear();
    DBNameSQL->addItems(names);
    // The index is looked up in the filtered list, which has the same order as the items; one
    // found among the unfiltered names could point at the wrong item.
    DBNameSQL->setCurrentIndex(Console_->DropDownIndex(names));
}

void SqlTab::DBNameEnter()
{
    // Taken when the box gains the focus, before a new name can be picked: this is the name the
    // box returns to when the user decides to stay.
    Console_->RememberedDBName = DBNameSQL->currentText();
}

// Runs after the box already shows the new name, while RememberedDBName still holds the old one.
// The switch happens at once when nothing is pending or the changes are dropped, later from the
// post's continuation when they are saved, and not at all when the user cancels.
void SqlTab::DBNameSQLChange(const QString& Name)
{
    // The user went back, or the record could not be posted: the box shows the database kept.
    const auto keep = [this] {
        const QSignalBlocker blocker(DBNameSQL);
        DBNameSQL->setCurrentIndex(DBNameSQL->findText(Console_->RememberedDBName));
    };
    const auto change = [this, Name, keep] {
        bool changed = false;
        RunGuarded(Dialogs_, this, [&] {
            UseDatabase(Name);
            changed = true;
        });
        if (!changed)
            keep();
    };
    bool asked = false;
    // Covers an exception out of ResolvePendingRecord: asked is then still false, and the old name
    // is put back before the error travels on.
    const auto restore = qScopeGuard([&asked, &keep] {
        if (!asked)
            keep();
    });
    const Resolution resolution = ResolvePendingRecord(change, keep);
    asked = true;
    if (resolution == Resolution::Resolved)
        change();
    else if (resolution == Resolution::Kept)
        keep();
}

void SqlTab::UseDatabase(const QString& Name)
{
    // The connection's current database changes on the session's thread, as every call on it.
    SqlConsole* console = Console_.get();
    console->RememberedDBName = Name;
    PostJob(Core_, Dialogs_, this, [console, Name](const OperationContext& Context) {
        Context.Core.Connection().SetDefaultDatabase(Name);
    });
}

// Commits an open editor first, so text still being typed belongs to the record asked about.
// Resolved tells the caller to go on now and Kept to stay; neither calls a callback. With Posting
// exactly one outcome is reported through WhenPosted or WhenKept, usually after this has returned
// but before it when there turns out to be nothing to send.
SqlTab::Resolution SqlTab::ResolvePendingRecord(std::function<void()> WhenPosted, std::function<void()> WhenKept)
{
    ListLRecord->FinishEditing(true);
    if (!Console_->Result().Pending())
        return Resolution::Resolved;
    const MessageResult answer = Dialogs_.ShowMessage(
        {this, QStringLiteral("Запись изменена, но не сохранена. Сохранить изменения?"), QStringLiteral("Внимание"),
         MessageIcon::Question, MessageButtons::YesNoCancel});
    if (answer == MessageResult::Yes) {
        PostPending([this, WhenPosted = std::move(WhenPosted), WhenKept = std::move(WhenKept)](bool Posted) {
            // A successful post is not enough: the waiting step also needs that no record is
            // pending at this moment, or it would lose that one.
            if (Posted && !Console_->Result().Pending()) {
                if (WhenPosted)
                    WhenPosted();
            } else if (WhenKept) {
                WhenKept();
            }
        });
        return Resolution::Posting;
    }
    if (answer == MessageResult::No) {
        CancelRecord();
        return Resolution::Resolved;
    }
    return Resolution::Kept;
}

// Does nothing unless the console says the shown result was read elsewhere than over the given
// connection. Otherwise the result is closed, but not before its pending record is settled.
// WhenLeft runs only after a post; on Resolved the caller goes on by itself, and on Kept the
// result stays open.
SqlTab::Resolution SqlTab::LeaveConnection(const QString& ConnectString, const QString& Provider, std::function<void()> WhenLeft,
                                           std::function<void()> WhenKept)
{
    if (!Console_->ResultReadElsewhere(ConnectString, Provider))
        return Resolution::Resolved;
    const auto leave = [this] {
        Console_->CloseResult();
        UpdateNavigator();
    };
    const Resolution resolution = ResolvePendingRecord(
        [leave, WhenLeft = std::move(WhenLeft)] {
            leave();
            if (WhenLeft)
                WhenLeft();
        },
        std::move(WhenKept));
    // On Posting the result must stay open until the record is written, so there the continuation
    // above closes it.
    if (resolution == Resolution::Resolved)
        leave();
    return resolution;
}

void SqlTab::SetCurrentCellNull()
{
    const QModelIndex cell = ListLRecord->currentIndex();
    if (!cell.isValid() || !(Console_->Result().flags(cell) & Qt::ItemIsEditable))
        return;
    // The open editor is finished before the value is set, since text committed later would
    // overwrite the NULL. Row and column are kept as numbers because a model index may not outlive
    // the changes a post brings.
    ListLRecord->FinishEditing(true);
    const int row = cell.row();
    const int column = cell.column();
    AfterOtherPosted(row, [this, row, column] {
        Console_->StartEdit(row);
        // nullopt stands for NULL, which is not the same value as an empty string.
        Console_->Result().SetValue(row, column, std::nullopt);
        UpdateNavigator();
    });
}

// Calls Then at once when no other record is pending, otherwise after that record has been posted.
// If the post fails, Then is dropped and the record stays the user's concern. InsertRecord passes
// -1, a number no row of the grid has.
void SqlTab::AfterOtherPosted(qint64 Row, std::function<void()> Then)
{
    // Another record being edited is written first (on the session's thread), as leaving it does.
    if (!Console_->PendingOtherThan(Row)) {
        Then();
        return;
    }
    PostPending([this, Then = std::move(Then)](bool Posted) {
        // This runs from the event loop, outside the guard of the click that began it, so Then
        // gets a guard of its own.
        if (Posted && !Console_->Result().Pending())
            RunGuarded(Dialogs_, this, Then);
    });
}

void SqlTab::BOpenSQLClick()
{
    // The box and the text are read when run is called, so after a post the query uses what they
    // hold at that moment.
    const auto run = [this] { RunQuery(DBNameSQL->currentText(), SQLText->toPlainText()); };
    if (ResolvePendingRecord([this, run] { RunGuarded(Dialogs_, this, run); }) == Resolution::Resolved)
        run();
}

namespace {

const QString RunningQuery = QStringLiteral("Выполняется запрос…");
const QString CancelledRun = QStringLiteral("Выполнение отменено.");

// Runs Work on the session's thread with the progress window showing and Query cancellable from
// it; the query is let go there too, before the job ends.
void RunCancellable(const OperationContext& Context, std::unique_ptr<DbQuery>& Query, const std::function<void()>& Work)
{
    DbSession& session = Context.Core.Session();
    // Made here, on the thread that runs it, so that the cancel can reach it from the start.
    if (!Query)
        Query = Context.Core.Connection().CreateQuery();
    // The canceller keeps a plain pointer to the query. On both ways out it is therefore cleared
    // before the query is destroyed; in the other order a late cancel could reach a deleted
    // object.
    DbQuery* query = Query.get();
    session.SetCanceller([query] { query->Cancel(); });
    ProgressWindowGuard window(Context.Progress, true, RunningQuery);
    try {
        // A cancel asked before the canceller was set.
        session.ThrowIfCancelled();
        Work();
    } catch (...) {
        session.SetCanceller(nullptr);
        Query.reset();
        throw;
    }
    session.SetCanceller(nullptr);
    Query.reset();
}

}  // namespace

// Works in three steps: BeginQuery here, ReadQuery on the session's thread, FinishQuery back here,
// where the grid may be touched. Then is called only when the query succeeded; after an error or a
// cancel FinishQuery is skipped too.
void SqlTab::RunQuery(const QString& DBName, const QString& Text, std::function<void()> Then)
{
    // Asked before BeginQuery, so that a session that is not free stops the call before the
    // console has begun a run.
    Core_.Session().RequireFree();
    // The callbacks are std::function objects, whose captures must be copyable, so the unique_ptr
    // is turned into a shared one. It also keeps the run alive for whichever of the two lambdas is
    // released last.
    const std::shared_ptr<QueryRun> run(Console_->BeginQuery(DBName, Text).release());
    SqlConsole* console = Console_.get();
    PostJob(
        Core_, Dialogs_, this,
        [run, console](const OperationContext& Context) { RunCancellable(Context, run->Query, [&] { console->ReadQuery(*run); }); },
        [this, run, Then = std::move(Then)](std::exception_ptr Error) {
            if (Error) {
                // The session's flag decides here, not the kind of error: whatever a cancelled
                // query raised becomes a note in the label instead of an error box.
                if (Core_.Session().CancelRequested())
                    LWorkRecordCount->setText(CancelledRun);
                else
                    ShowJobError(Dialogs_, this, Error);
                return;
            }
            Console_->FinishQuery(*run);
            // Measured on the first thousand rows at most (the view's precision) and on the shortened texts
            // of long values, so a big result stays quick.
            ListLRecord->resizeColumnsToContents();
            // A column measured at 650 is set to 400, one at 120 keeps its 120.
            for (int column = 0; column < Console_->Result().columnCount(); ++column)
                ListLRecord->setColumnWidth(column, std::min(ListLRecord->columnWidth(column), MaxColumnWidth));
            // Whether the result can be edited is known only once it has been read.
            UpdateNavigator();
            // Further result sets of a batch are not shown; the count label says so.
            if (const int more = Console_->MoreResultSets(); more > 0)
                LWorkRecordCount->setText(QStringLiteral("Показан первый набор данных из %1.").arg(more + 1));
            if (Then)
                Then();
        });
}

// Repeats the text and database the shown result came from, not what the edit and the box hold
// now. The row number is taken before the query and restored after it: row 9 of a result that now
// has 6 rows becomes row 5.
void SqlTab::RefreshResult()
{
    const auto refresh = [this] {
        if (!Console_->Result().IsOpen())
            return;
        const int row = CurrentRow();
        RunQuery(Console_->ShownDBName(), Console_->ShownText(), [this, row] {
            GoToRecord(row);
            UpdateNavigator();
        });
    };
    if (ResolvePendingRecord([this, refresh] { RunGuarded(Dialogs_, this, refresh); }) == Resolution::Resolved)
        refresh();
}

void SqlTab::InsertRecord()
{
    ListLRecord->FinishEditing(true);
    // A record pending elsewhere is posted first; the rows stay where they are.
    const int row = std::max(CurrentRow(), 0);
    AfterOtherPosted(-1, [this, row] {
        Console_->StartInsert(row);
        // The editor opens on the current cell, so the grid has to move to the inserted row before
        // edit is called.
        GoToRecord(row);
        ListLRecord->edit(ListLRecord->currentIndex());
        UpdateNavigator();
    });
}

void SqlTab::DeleteRecord()
{
    const int row = CurrentRow();
    if (row < 0 || !AskYesNo(Dialogs_, QStringLiteral("Удалить запись?"), QStringLiteral("Подтверждение"), this))
        return;
    // What was typed in the open editor is dropped, as the record is about to go.
    ListLRecord->FinishEditing(false);
    AfterOtherPosted(row, [this, row] {
        // No run means there is nothing to send to the server, so just the view is brought up to
        // date.
        std::unique_ptr<EditRun> run = Console_->PrepareDelete(row);
        if (!run) {
            GoToRecord(row);
            UpdateNavigator();
            return;
        }
        // The same row number then shows the record that followed; after deleting the last of 5
        // rows, row 4 is clamped to 3. If the delete fails, the grid stays on the record.
        RunEdit(
            std::move(run), [this](EditRun& Run) { Console_->FinishDelete(Run); }, [this, row](bool) { GoToRecord(row); });
    });
}

void SqlTab::EditRecord()
{
    const int row = CurrentRow();
    AfterOtherPosted(row, [this, row] {
        // Opening the editor leads through OnEditorOpened to a second StartEdit for the same row,
        // so StartEdit has to accept being repeated.
        Console_->StartEdit(row);
        ListLRecord->edit(ListLRecord->currentIndex());
        UpdateNavigator();
    });
}

void SqlTab::PostRecord()
{
    PostPending({});
}

// Commits the open editor, so its text is part of what is sent, and then posts the record. Then
// receives true when there was nothing to send or the post was finished, false when finishing it
// failed. If PreparePost raises, Then is not called at all; callers that must react to this, such
// as CurrentRowChanged, have to notice it themselves.
void SqlTab::PostPending(std::function<void(bool Posted)> Then)
{
    ListLRecord->FinishEditing(true);
    std::unique_ptr<EditRun> run;
    {
        // The grid shows the outcome either way: the record written, or put back when refused.
        const auto update = qScopeGuard([this] { UpdateNavigator(); });
        run = Console_->PreparePost();
    }
    if (!run) {
        if (Then)
            Then(true);
        return;
    }
    RunEdit(
        std::move(run), [this](EditRun& Run) { Console_->FinishPost(Run); }, std::move(Then));
}

// Runs the prepared change on the session's thread and Finish on the window's. Done is true only
// when Finish returned without raising. Then comes last, after the navigator is up to date,
// because it may start the next job.
void SqlTab::RunEdit(std::unique_ptr<EditRun> Run, std::function<void(EditRun&)> Finish, std::function<void(bool Done)> Then)
{
    const std::shared_ptr<EditRun> run(Run.release());
    SqlConsole* console = Console_.get();
    PostJob(
        Core_, Dialogs_, this, [run, console](const OperationContext&) { console->RunEdit(*run); },
        [this, run, Finish = std::move(Finish), Then = std::move(Then)](std::exception_ptr) {
            bool done = false;
            RunGuarded(Dialogs_, this, [&] {
                Finish(*run);
                done = true;
            });
            UpdateNavigator();
            if (Then)
                Then(done);
        });
}

void SqlTab::CancelRecord()
{
    // The editor is closed without committing; its text would otherwise be written into the record
    // being put back.
    ListLRecord->FinishEditing(false);
    // Read before the cancel, which may change the rows and with them the current cell; GoToRecord
    // clamps a row that no longer exists.
    const int row = CurrentRow();
    Console_->Cancel();
    GoToRecord(row);
    UpdateNavigator();
}

// Posts the pending record when the grid leaves it. With row 3 pending, a move from 3 to 5 posts
// it, while a move from 5 to 3 does nothing.
void SqlTab::CurrentRowChanged(int Current, int Previous)
{
    const std::optional<PendingRecord>& pending = Console_->Result().Pending();
    if (!pending || pending->Row != Previous || Current == Previous)
        return;
    // A record the server refused stays pending; the grid goes back to it.
    const auto back = [this] {
        if (const auto& still = Console_->Result().Pending())
            GoToRecord(static_cast<int>(still->Row));
    };
    // Tells two refusals apart. When PostPending raises, started stays false and its callback does
    // not run, so the return is arranged below; a failure after sending comes later through
    // Posted.
    bool started = false;
    RunGuarded(Dialogs_, this, [this, &started, back] {
        PostPending([back](bool Posted) {
            if (!Posted)
                back();
        });
        started = true;
    });
    // Refused before it was sent: back once this move is over.
    if (!started && Console_->Result().Pending())
        QTimer::singleShot(0, this, back);
}

void SqlTab::BExecSQLClick()
{
    Core_.Session().RequireFree();
    const std::shared_ptr<StatementRun> run(Console_->BeginStatement(DBNameSQL->currentText(), SQLText->toPlainText()).release());
    SqlConsole* console = Console_.get();
    PostJob(
        Core_, Dialogs_, this,
        [run, console](const OperationContext& Context) { RunCancellable(Context, run->Query, [&] { console->RunStatement(*run); }); },
        [this, run](std::exception_ptr Error) {
            // A statement cancelled may have done part of its work: the server's count is not known.
            if (Error && !Core_.Session().CancelRequested()) {
                ShowJobError(Dialogs_, this, Error);
                return;
            }
            // An error that gets this far belongs to a cancelled run. A statement that ended
            // before the cancel took hold has no error and still shows its count.
            LWorkRecordCount->setText(Error ? CancelledRun : RecordCountText(run->Count));
        });
}

void SqlTab::BCopyBufferClick()
{
    const QString text = ExportText(Console_->Result());
    QGuiApplication::clipboard()->setText(text);
    // The grid ends on the last record; for an empty result the row is -1 and GoToRecord returns
    // without moving.
    GoToRecord(Console_->Result().rowCount() - 1);
}

void SqlTab::BSaveExcelClick()
{
    FileRequest request;
    request.Owner = this;
    request.Filter = QStringLiteral("Microsoft Excel|*.xls|Все файлы|*.*");
    request.DefaultExt = QStringLiteral("xls");
    request.Title = QStringLiteral("Укажите файл");
    // The file is asked for before the encoding, and writing starts only after both answers, so
    // giving up at either question leaves the disk untouched.
    const std::optional<QString> file = Dialogs_.SaveFile(request);
    if (!file)
        return;
    // A character the code page has no place for would be written as a stand-in byte: the user
    // chooses UTF-8 instead, or nothing is written.
    const bool inUtf8 = !Console_->ExportFitsCodePage();
    if (inUtf8
        && !AskYesNo(Dialogs_,
                     QStringLiteral("В результате есть символы, которых нет в кодировке файла Excel. "
                                    "Сохранить файл в кодировке UTF-8 (Excel её откроет)?"),
                     QStringLiteral("Внимание"), this))
        return;
    Console_->SaveToFile(*file, inUtf8);
    GoToRecord(Console_->Result().rowCount() - 1);
}

// Places the buttons from the right edge: at a width of 800 the Excel button, 113 wide, goes to
// 800 - 113 - 10 = 677 and the copy button, 131 wide, to 677 - 131 - 5 = 541. They take 25 + 5 =
// 30 pixels from the bottom, within the 29 of spacing and 6 of margin that the layout keeps free.
void SqlTab::TabSQLQueryResize()
{
    const int top = height() - BSaveExcel->height() - 5;
    BSaveExcel->move(width() - BSaveExcel->width() - 10, top);
    BCopyBuffer->move(BSaveExcel->x() - BCopyBuffer->width() - 5, height() - BCopyBuffer->height() - 5);
}

void SqlTab::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    // The top-level window can change when the tab gets another parent, so the filter moves along
    // with it. A tab that is itself the window gets no filter on itself.
    if (WatchedWindow_ != window()) {
        if (WatchedWindow_ != nullptr)
            WatchedWindow_->removeEventFilter(this);
        WatchedWindow_ = window();
        if (WatchedWindow_ != this)
            WatchedWindow_->installEventFilter(this);
    }
    RunGuarded(Dialogs_, this, [this] { TabSQLQueryShow(); });
}

void SqlTab::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    TabSQLQueryResize();
}

bool SqlTab::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == DBNameSQL && Event->type() == QEvent::FocusIn)
        DBNameEnter();
    if (Watched == ListLRecord && Event->type() == QEvent::KeyPress)
        return GridKey(*static_cast<QKeyEvent*>(Event));
    if (Watched == WatchedWindow_ && Event->type() == QEvent::Close) {
        // Closing the window with a record pending asks first; Cancel keeps the window open, and Yes
        // closes it once the record is written.
        Resolution resolution = Resolution::Kept;
        // The post may end after the window is gone, hence the QPointer. Its close() sends a new
        // Close event through this filter, which lets it pass once nothing is pending.
        const QPointer<QWidget> window(WatchedWindow_);
        RunGuarded(Dialogs_, this, [this, &resolution, window] {
            resolution = ResolvePendingRecord([window] {
                if (window)
                    window->close();
            });
        });
        if (resolution != Resolution::Resolved) {
            Event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

bool SqlTab::GridKey(const QKeyEvent& Key)
{
    // The keys of a data grid: Insert adds a record, Ctrl+Delete deletes one, Escape puts back the
    // record being edited (an open cell editor takes Escape itself first); Ctrl+0 sets a cell NULL.
    // While the navigator is disabled (a connection attempt runs) they do nothing, as its buttons.
    if (Key.key() == Qt::Key_0 && Key.modifiers() == Qt::ControlModifier) {
        if (DBNavigator->isEnabled())
            RunGuarded(Dialogs_, this, [this] { SetCurrentCellNull(); });
        // Ctrl+0 is consumed even while the navigator is disabled, so it cannot reach the grid as
        // the start of typing.
        return true;
    }
    const QList<QAction*> actions = NavigatorActions();
    QAction* action = nullptr;
    if (Key.key() == Qt::Key_Insert && Key.modifiers() == Qt::NoModifier)
        action = actions[Insert];
    else if (Key.key() == Qt::Key_Delete && Key.modifiers() == Qt::ControlModifier)
        action = actions[Delete];
    else if (Key.key() == Qt::Key_Escape && Key.modifiers() == Qt::NoModifier)
        action = actions[Cancel];
    // Disabling the toolbar leaves the enabled state of its actions alone, so both are tested. A
    // key that is not used goes on to the grid, for example Escape with no record pending.
    if (action == nullptr || !action->isEnabled() || !DBNavigator->isEnabled())
        return false;
    action->trigger();
    return true;
}

}  // namespace kestrum::tool
