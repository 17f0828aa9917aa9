#include "SqlTab.h"

#include "Dialogs.h"
#include "SqlConsole.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace kestrum::tool {

namespace {

constexpr int ButtonHeight = 25;

// A drop-down list whose items are filled just before it opens (DBNameDropDown).
class DropDownBox final : public QComboBox {
public:
    DropDownBox(std::function<void()> OnDropDown, QWidget* Parent)
        : QComboBox(Parent), _OnDropDown(std::move(OnDropDown))
    {
    }

    void showPopup() override
    {
        _OnDropDown();
        QComboBox::showPopup();
    }

private:
    std::function<void()> _OnDropDown;
};

const QString ReadOnlyReason =
    QStringLiteral("Результат открыт только для просмотра: изменение записей в консоли не поддерживается");

}  // namespace

template <typename Action>
std::function<void()> SqlTab::Guarded(Action Handler)
{
    return [this, Handler] { RunGuarded(_Dialogs, this, [this, &Handler] { (this->*Handler)(); }); };
}

SqlTab::SqlTab(ToolCore& Core, IDialogs& Dialogs, std::function<QStringList()> AttachedNames, QWidget* Parent)
    : QWidget(Parent)
    , DBNameSQL(new DropDownBox([this] { RunGuarded(_Dialogs, this, [this] { DBNameDropDown(); }); }, this))
    , BOpenSQL(new QPushButton(QStringLiteral("Выполнить запрос"), this))
    , BExecSQL(new QPushButton(QStringLiteral("Выполнить апдейт"), this))
    , SQLText(new QPlainTextEdit(this))
    , LWorkRecordCount(new QLabel(QStringLiteral("0"), this))
    , DBNavigator(new QToolBar(this))
    , ListLRecord(new QTableView(this))
    , BCopyBuffer(new QPushButton(QStringLiteral("Копировать в буфер"), this))
    , BSaveExcel(new QPushButton(QStringLiteral("Сохранить в Excel"), this))
    , _Dialogs(Dialogs)
    , _AttachedNames(std::move(AttachedNames))
    , _Console(std::make_unique<SqlConsole>(Core))
{
    DBNameSQL->setMinimumWidth(200);
    BCopyBuffer->setToolTip(QStringLiteral("Можно вставить в Microsoft Excel"));
    BCopyBuffer->setFixedSize(131, ButtonHeight);
    BSaveExcel->setFixedSize(113, ButtonHeight);

    ListLRecord->setModel(&_Console->Result());
    ListLRecord->horizontalHeader()->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    ListLRecord->verticalHeader()->setDefaultSectionSize(18);
    ListLRecord->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListLRecord->setSelectionMode(QAbstractItemView::SingleSelection);
    ListLRecord->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListLRecord->setWordWrap(false);
    ListLRecord->horizontalHeader()->setResizeContentsPrecision(1000);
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

    DBNameSQL->installEventFilter(this);
    connect(DBNameSQL, &QComboBox::textActivated, this,
            [this](const QString& Name) { RunGuarded(_Dialogs, this, [this, &Name] { DBNameSQLChange(Name); }); });
    connect(BOpenSQL, &QPushButton::clicked, this, Guarded(&SqlTab::BOpenSQLClick));
    connect(BExecSQL, &QPushButton::clicked, this, Guarded(&SqlTab::BExecSQLClick));
    connect(BCopyBuffer, &QPushButton::clicked, this, Guarded(&SqlTab::BCopyBufferClick));
    connect(BSaveExcel, &QPushButton::clicked, this, Guarded(&SqlTab::BSaveExcelClick));
    connect(&_Console->Result(), &QAbstractItemModel::modelReset, this, [this] { UpdateNavigator(); });
}

SqlTab::~SqlTab() = default;

void SqlTab::BuildNavigator()
{
    DBNavigator->setOrientation(Qt::Horizontal);
    const struct {
        const char16_t* Glyph;
        const char16_t* Hint;
    } buttons[] = {
        {u"|◀", u"Первая запись"}, {u"◀", u"Предыдущая запись"}, {u"▶", u"Следующая запись"},
        {u"▶|", u"Последняя запись"}, {u"+", u"Вставить запись"}, {u"−", u"Удалить запись"},
        {u"▲", u"Изменить запись"}, {u"✓", u"Сохранить изменения"}, {u"✗", u"Отменить изменения"},
        {u"↻", u"Обновить"},
    };
    for (const auto& button : buttons) {
        QAction* action = DBNavigator->addAction(QString::fromUtf16(button.Glyph));
        action->setToolTip(QString::fromUtf16(button.Hint));
    }
    const QList<QAction*> actions = NavigatorActions();
    const auto current = [this] { return ListLRecord->currentIndex().isValid() ? ListLRecord->currentIndex().row() : -1; };
    connect(actions[0], &QAction::triggered, this, [this] { GoToRecord(0); });
    connect(actions[1], &QAction::triggered, this, [this, current] { GoToRecord(std::max(current() - 1, 0)); });
    connect(actions[2], &QAction::triggered, this, [this, current] { GoToRecord(current() + 1); });
    connect(actions[3], &QAction::triggered, this, [this] { GoToRecord(_Console->Result().rowCount() - 1); });
    for (int editing = 4; editing <= 8; ++editing)
        actions[editing]->setToolTip(actions[editing]->toolTip() + QStringLiteral(". ") + ReadOnlyReason);
    connect(actions[9], &QAction::triggered, this, Guarded(&SqlTab::RefreshResult));
    UpdateNavigator();
}

QList<QAction*> SqlTab::NavigatorActions() const
{
    return DBNavigator->actions();
}

void SqlTab::UpdateNavigator()
{
    const QList<QAction*> actions = NavigatorActions();
    const bool rows = _Console->Result().rowCount() > 0;
    for (int browse = 0; browse < 4; ++browse)
        actions[browse]->setEnabled(rows);
    for (int editing = 4; editing <= 8; ++editing)
        actions[editing]->setEnabled(false);
    actions[9]->setEnabled(_Console->Result().IsOpen());
    if (rows && !ListLRecord->currentIndex().isValid())
        GoToRecord(0);
}

void SqlTab::GoToRecord(int Row)
{
    const int rows = _Console->Result().rowCount();
    if (rows == 0)
        return;
    const int column = std::max(ListLRecord->currentIndex().column(), 0);
    ListLRecord->setCurrentIndex(_Console->Result().index(std::clamp(Row, 0, rows - 1), column));
}

void SqlTab::TabSQLQueryShow()
{
    SQLText->setFocus();
    _Console->Show();
    DBNameDropDown();
}

void SqlTab::DBNameDropDown()
{
    QStringList names;
    for (const QString& name : _AttachedNames()) {
        if (!name.isEmpty())
            names << name;
    }
    const QSignalBlocker blocker(DBNameSQL);
    DBNameSQL->clear();
    DBNameSQL->addItems(names);
    DBNameSQL->setCurrentIndex(_Console->DropDownIndex(names));
}

void SqlTab::DBNameEnter()
{
    _Console->RememberedDBName = DBNameSQL->currentText();
}

void SqlTab::DBNameSQLChange(const QString& Name)
{
    _Console->ChangeDatabase(Name);
}

void SqlTab::BOpenSQLClick()
{
    _Console->OpenQuery(DBNameSQL->currentText(), SQLText->toPlainText());
    // Measured on the first thousand rows at most (the view's precision), so a big result stays quick.
    ListLRecord->resizeColumnsToContents();
}

void SqlTab::RefreshResult()
{
    const int row = ListLRecord->currentIndex().row();
    _Console->Refresh();
    GoToRecord(row);
}

void SqlTab::BExecSQLClick()
{
    LWorkRecordCount->setText(_Console->ExecStatement(DBNameSQL->currentText(), SQLText->toPlainText()));
}

void SqlTab::BCopyBufferClick()
{
    const QString text = ExportText(_Console->Result());
    QGuiApplication::clipboard()->setText(text);
    GoToRecord(_Console->Result().rowCount() - 1);
}

void SqlTab::BSaveExcelClick()
{
    FileRequest request;
    request.Owner = this;
    request.Filter = QStringLiteral("Microsoft Excel|*.xls|Все файлы|*.*");
    request.DefaultExt = QStringLiteral("xls");
    request.Title = QStringLiteral("Укажите файл");
    const std::optional<QString> file = _Dialogs.SaveFile(request);
    if (!file)
        return;
    _Console->SaveToFile(*file);
    GoToRecord(_Console->Result().rowCount() - 1);
}

void SqlTab::TabSQLQueryResize()
{
    const int top = height() - BSaveExcel->height() - 5;
    BSaveExcel->move(width() - BSaveExcel->width() - 10, top);
    BCopyBuffer->move(BSaveExcel->x() - BCopyBuffer->width() - 5, height() - BCopyBuffer->height() - 5);
}

void SqlTab::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    RunGuarded(_Dialogs, this, [this] { TabSQLQueryShow(); });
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
    return QWidget::eventFilter(Watched, Event);
}

}  // namespace kestrum::tool
