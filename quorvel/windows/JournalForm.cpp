/*
 * Shows the journal of sent documents: a filtered, sortable grid on top, the operations of the
 * selected document below, and buttons that act on that document. Filter changes go through
 * ApplyFilter into the model; a model reset or a new selection then refills the history and
 * updates the buttons. The window reads the journal through a store of its own, while status
 * requests, reprints, message boxes and the file choice are left to callbacks set from outside.
 * Buttons that start a request also depend on the session being idle, and their handlers check the
 * same conditions again.
 */
#include "windows/JournalForm.h"

#include "exchange/ServerSession.h"
#include "journal/JournalCsv.h"
#include "journal/OperationJournal.h"
#include "windows/JournalModel.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Serves both as the window title and as the caption of its error messages.
const QString kCaption = QStringLiteral("Журнал отправленных документов");

// The flags leave out editing. The caller passes the item to History, which then owns and deletes
// it.
QTableWidgetItem* Cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QString HistoryOutcome(const JournalRecord& r)
{
    // The message is filled in last, so a percent sign followed by a digit inside it is not taken
    // for a placeholder. Code -3 gives "Ошибка -3: " and the message; code 0 gives the message
    // alone.
    if (!r.Succeeded())
        return r.ErrorCode != 0 ? QStringLiteral("Ошибка %1: %2").arg(r.ErrorCode).arg(r.ErrorMessage) : r.ErrorMessage;
    // Sending and storing yield a number, so that comes first and the result, if there is one,
    // follows on a new line. Other operations show just their result.
    if (r.Operation == JournalOperation::Send || r.Operation == JournalOperation::Store)
        return QStringLiteral("Получен номер ") + r.Number + (r.Result.isEmpty() ? QString() : QLatin1Char('\n') + r.Result);
    return r.Result.trimmed();
}

// The window reads through a connection of its own: never waiting long for a writer, never bringing an
// older journal forward itself (the program's journal does that on a thread of its own).
JournalOptions ReaderOptions()
{
    JournalOptions options;
    options.BusyTimeoutMs = OperationJournal::kWriteWaitMs;
    options.BringForward = false;
    return options;
}

}  // namespace

TJournalForm::TJournalForm(const QString& journalPath, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , store_(std::make_unique<JournalStore>(journalPath, ReaderOptions()))
{
    model_ = new JournalModel(*store_, this);
    // A default that can be replaced. FolderButtonClick calls it without checking, so it must not
    // be set to an empty function.
    OpenUrl = [](const QUrl& folder) { return QDesktopServices::openUrl(folder); };
    CreateComponents();
}

TJournalForm::~TJournalForm() = default;

void TJournalForm::CreateComponents()
{
    setObjectName(QStringLiteral("JournalForm"));
    setWindowTitle(kCaption);
    resize(980, 560);

    FilterEdit = new QLineEdit(this);
    FilterEdit->setObjectName(QStringLiteral("FilterEdit"));
    FilterEdit->setPlaceholderText(QStringLiteral("Номер или имя файла"));
    FilterEdit->setClearButtonEnabled(true);
    FromCheck = new QCheckBox(QStringLiteral("с"), this);
    FromDate = new QDateEdit(QDate::currentDate().addMonths(-1), this);
    ToCheck = new QCheckBox(QStringLiteral("по"), this);
    ToDate = new QDateEdit(QDate::currentDate(), this);
    for (QDateEdit* date : {FromDate, ToDate}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        // A date can be edited only once its box is ticked; ApplyFilter switches this.
        date->setEnabled(false);
    }
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("Поиск:"), this));
    filterRow->addWidget(FilterEdit, 1);
    filterRow->addWidget(new QLabel(QStringLiteral("Дата:"), this));
    filterRow->addWidget(FromCheck);
    filterRow->addWidget(FromDate);
    filterRow->addWidget(ToCheck);
    filterRow->addWidget(ToDate);

    Grid = new QTableView(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setModel(model_);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSortingEnabled(true);
    // Sorting is already on, so setting the indicator also makes the view sort the model: the
    // latest LastTime comes first.
    Grid->horizontalHeader()->setSortIndicator(static_cast<int>(DocumentColumn::LastTime), Qt::DescendingOrder);
    Grid->verticalHeader()->setDefaultSectionSize(20);
    Grid->verticalHeader()->hide();

    History = new QTableWidget(0, 4, this);
    History->setObjectName(QStringLiteral("History"));
    History->setHorizontalHeaderLabels({QStringLiteral("Дата и время"), QStringLiteral("Операция"),
                                        QStringLiteral("Номер"), QStringLiteral("Итог")});
    History->horizontalHeader()->setStretchLastSection(true);
    History->verticalHeader()->hide();
    History->setEditTriggers(QAbstractItemView::NoEditTriggers);
    History->setWordWrap(false);
    History->setToolTip(QStringLiteral("Двойной щелчок показывает итог операции целиком"));

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(Grid);
    splitter->addWidget(History);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);

    Notice = new QLabel(this);
    // Notices carry error and state texts, which must not be interpreted as markup.
    Notice->setTextFormat(Qt::PlainText);
    Notice->setWordWrap(true);

    StatusButton = new QPushButton(QStringLiteral("Запросить статус"), this);
    PrintButton = new QPushButton(QStringLiteral("Печать подтверждения"), this);
    FolderButton = new QPushButton(QStringLiteral("Открыть папку"), this);
    ExportButton = new QPushButton(QStringLiteral("Экспорт в CSV…"), this);
    CloseButton = new QPushButton(QStringLiteral("Закрыть"), this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {StatusButton, PrintButton, FolderButton, ExportButton})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(CloseButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(splitter, 1);
    layout->addWidget(Notice);
    layout->addLayout(buttons);

    // Connected after the fields have their starting values, so building the window does not run
    // the filter.
    connect(FilterEdit, &QLineEdit::textChanged, this, &TJournalForm::ApplyFilter);
    for (QCheckBox* check : {FromCheck, ToCheck})
        connect(check, &QCheckBox::toggled, this, &TJournalForm::ApplyFilter);
    for (QDateEdit* date : {FromDate, ToDate})
        connect(date, &QDateEdit::dateChanged, this, &TJournalForm::ApplyFilter);
    connect(StatusButton, &QPushButton::clicked, this, &TJournalForm::StatusButtonClick);
    connect(PrintButton, &QPushButton::clicked, this, &TJournalForm::PrintButtonClick);
    connect(FolderButton, &QPushButton::clicked, this, &TJournalForm::FolderButtonClick);
    connect(ExportButton, &QPushButton::clicked, this, &TJournalForm::ExportButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    connect(History, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { HistoryRowOpened(row); });
    // A reset empties the view's selection without a selectionChanged signal, so the history and
    // the buttons must be refreshed here as well.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        HideInnerColumns();
        ShowHistory();
        UpdateButtons();
    });
    // The selection model was created by setModel above. Giving the grid another model would
    // replace it and leave this connection behind.
    connect(Grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        ShowHistory();
        UpdateButtons();
    });

    HideInnerColumns();
    UpdateButtons();
}

// Both ends of the range are hidden, so a column added to the enumeration between Path and Count
// disappears from the grid too.
void TJournalForm::HideInnerColumns()
{
    // Again after every reset: a window opened before the journal could be read got its columns only later.
    for (int hidden = static_cast<int>(DocumentColumn::Path); hidden <= static_cast<int>(DocumentColumn::Count); ++hidden)
        Grid->hideColumn(hidden);
}

void TJournalForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the window is shown the journal is read again, so it catches up with operations
    // recorded while it was hidden.
    Refresh();
    // Sized once to the first page's contents (the rows fetched, not the whole journal).
    if (!columnsSized_ && model_->rowCount() > 0) {
        // The flag is set only when there were rows to measure. An empty journal leaves it false
        // and the next showing tries again; after that, widths set by the user are kept.
        Grid->resizeColumnsToContents();
        columnsSized_ = true;
    }
}

void TJournalForm::keyPressEvent(QKeyEvent* event)
{
    // A plain QWidget, unlike a QDialog, does not close on Escape by itself.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TJournalForm::Refresh()
{
    // Taken as a copy before the filter is applied, because a model reset drops the selection.
    const std::optional<JournalDocument> selected = SelectedDocument();
    // Not open yet: being brought forward, or held by another program when the window opened.
    if (!store_->IsOpen())
        store_->Reopen();
    ApplyFilter();
    const QString state = JournalState ? JournalState() : QString();
    if (!store_->IsOpen()) {
        // The outside state text is used only while the journal is waiting to be brought forward
        // and there is such a text; otherwise the store's own error explains why nothing can be
        // read.
        Notice->setText(store_->NeedsBringingForward() && !state.isEmpty() ? state : store_->Error());
        return;
    }
    // An empty state clears a notice left from an earlier attempt.
    Notice->setText(state);
    if (!selected)
        return;
    // The selected document keeps its place when it is among the rows fetched.
    for (int row = 0; row < model_->rowCount(); ++row) {
        // Compared by key, not by row number, since new operations or another order may have moved
        // the document. Selecting the row also refills the history.
        if (model_->Document(row).Key == selected->Key) {
            Grid->selectRow(row);
            return;
        }
    }
}

// Runs on every keystroke, tick and date change, and from Refresh. It builds the filter anew from
// the controls, so no earlier condition lingers; an unticked date leaves its bound unset.
void TJournalForm::ApplyFilter()
{
    FromDate->setEnabled(FromCheck->isChecked());
    ToDate->setEnabled(ToCheck->isChecked());
    JournalFilter filter;
    filter.Text = FilterEdit->text();
    if (FromCheck->isChecked())
        filter.From = FromDate->date();
    if (ToCheck->isChecked())
        filter.To = ToDate->date();
    model_->SetFilter(filter);
}

// Returns a copy, so handlers can go on using the document after the model changes. The grid
// allows one selected row, hence the first is the only one.
std::optional<JournalDocument> TJournalForm::SelectedDocument() const
{
    const QModelIndexList rows = Grid->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return model_->Document(rows.constFirst().row());
}

// Null is accepted and means that no request can be running. The buttons are updated at once,
// because busyChanged tells only of later changes.
void TJournalForm::SetSession(ServerSession* session)
{
    session_ = session;
    if (session_ != nullptr)
        connect(session_, &ServerSession::busyChanged, this, &TJournalForm::UpdateButtons);
    UpdateButtons();
}

bool TJournalForm::RequestsIdle() const
{
    return session_ == nullptr || !session_->Busy();
}

void TJournalForm::UpdateButtons()
{
    const std::optional<JournalDocument> document = SelectedDocument();
    // Asked on every change of the selection too: a request of another window may be running.
    const bool withNumber = document && !document->Number.isEmpty();
    // Status and print need a document number and an idle session. The folder needs only a
    // recorded path, and the export needs no selection, just an open journal. During a request,
    // then, the first two are grey while the others may stay usable.
    StatusButton->setEnabled(withNumber && RequestsIdle());
    PrintButton->setEnabled(withNumber && RequestsIdle());
    FolderButton->setEnabled(document && !document->Path.isEmpty());
    ExportButton->setEnabled(store_->IsOpen());
}

void TJournalForm::ShowHistory()
{
    // Cleared first, so with nothing selected the table stays empty instead of showing the
    // previous document's operations.
    History->setRowCount(0);
    const std::optional<JournalDocument> document = SelectedDocument();
    if (!document)
        return;
    // Texts as the list shows them: a status of a megabyte is not read, measured and drawn for one row.
    const std::vector<JournalRecord> records = store_->History(document->Key, true);
    // The rows must exist before setItem, which does not accept an item for a row outside the
    // table.
    History->setRowCount(static_cast<int>(records.size()));
    for (int row = 0; row < static_cast<int>(records.size()); ++row) {
        const JournalRecord& r = records[static_cast<std::size_t>(row)];
        History->setItem(row, 0, Cell(r.When.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))));
        // The record's id travels with the first cell, so HistoryRowOpened can fetch that
        // operation's full texts.
        History->item(row, 0)->setData(Qt::UserRole, r.Id);
        History->setItem(row, 1, Cell(JournalOperationCaption(JournalOperationName(r.Operation))));
        History->setItem(row, 2, Cell(r.Number));
        // Keeps each operation on one line: a number and a result on two lines appear as "Получен
        // номер 15 | Принят".
        History->setItem(row, 3, Cell(HistoryOutcome(r).replace(QLatin1Char('\n'), QStringLiteral(" | "))));
    }
    History->resizeColumnsToContents();
    History->scrollToBottom();
}

// Without a ShowError callback the message is dropped and the action simply ends.
void TJournalForm::Error(const QString& text)
{
    if (ShowError)
        ShowError(this, text, kCaption);
}

void TJournalForm::StatusButtonClick()
{
    const std::optional<JournalDocument> document = SelectedDocument();
    // Repeats the button's conditions, because a request may have begun since the buttons were
    // last updated.
    if (!document || document->Number.isEmpty() || !OnRequestStatus || !RequestsIdle())
        return;
    OnRequestStatus(*document);
    // Reads the journal again as soon as the callback returns, keeping the document selected if it
    // is among the fetched rows.
    Refresh();
}

void TJournalForm::HistoryRowOpened(int row)
{
    const QTableWidgetItem* first = History->item(row, 0);
    if (first == nullptr || !ShowText)
        return;
    QString result, message;
    // The table holds shortened texts, so the full ones are read from the store by the id kept in
    // the first cell.
    if (!store_->OperationTexts(first->data(Qt::UserRole).toLongLong(), result, message)) {
        Error(QStringLiteral("Не удалось прочитать операцию из журнала \"%1\".").arg(QDir::toNativeSeparators(store_->Path())));
        return;
    }
    // The message comes first and the result after it: "A" and "B" give two lines, "B" alone gives
    // one without a leading break. If both are empty, the text of the outcome cell is shown
    // instead.
    QString text = message;
    if (!result.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + result;
    ShowText(this, text.isEmpty() ? History->item(row, 3)->text() : text, QStringLiteral("Итог операции"));
}

void TJournalForm::PrintButtonClick()
{
    const std::optional<JournalDocument> document = SelectedDocument();
    if (document && !document->Number.isEmpty() && OnReprint && RequestsIdle())
        OnReprint(*document);
}

void TJournalForm::FolderButtonClick()
{
    const std::optional<JournalDocument> document = SelectedDocument();
    if (!document || document->Path.isEmpty())
        return;
    // Only the folder has to exist; the document itself may have been moved or deleted since. For
    // "C:/docs/a.xml" this opens "C:/docs".
    const QString folder = QFileInfo(document->Path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        Error(QStringLiteral("Папка \"%1\" не найдена.").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    if (!OpenUrl(QUrl::fromLocalFile(folder)))
        Error(QStringLiteral("Не удалось открыть папку \"%1\".").arg(QDir::toNativeSeparators(folder)));
}

void TJournalForm::ExportButtonClick()
{
    if (!ChooseCsvFile)
        return;
    // No value means that no file was chosen, which ends the export without a message.
    const std::optional<QString> path = ChooseCsvFile(this);
    if (!path)
        return;
    QString error;
    // Takes the documents from AllDocuments, since the grid may hold only the rows fetched so far.
    // The path and the error are filled in by one arg call, so a "%2" within the path is left
    // alone.
    if (!WriteDocumentsCsv(model_->AllDocuments(), *path, error))
        Error(QStringLiteral("Не удалось сохранить файл \"%1\": %2").arg(QDir::toNativeSeparators(*path), error));
}

}  // namespace quorvel
