/*
 * Builds a modal-style dialog that lists a database's backups in a read-only grid and lets the
 * user pick one that can still be restored. The constructor fills the grid from Rows_ in the given
 * order, so a grid row number is also the index into Rows_; sorting or inserting grid rows would
 * break that link. The buttons, the double click and the selection handler all ask ChosenFile,
 * which goes through ChosenRow, so one test decides whether the dialog can be accepted. The caller
 * reads the same methods for the result.
 */
#include "tool/gui/TFormBackupHistory.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kestrum::tool {

namespace {

// A tooltip is shown as rich text whenever it looks like markup; the server's texts are escaped
// and their line breaks and blanks kept, so that they show as they are.
QString PlainToolTip(const QString& Text)
{
    // Empty text must stay empty: wrapped in a paragraph it would no longer count as having no
    // tooltip.
    if (Text.isEmpty())
        return QString();
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + Text.toHtmlEscaped() + QStringLiteral("</p>");
}

// The item is returned without an owner; the grid takes ownership in setItem.
QTableWidgetItem* Cell(const QString& Text, bool Choosable)
{
    // QTableWidgetItem shows its text as it is: no markup is ever interpreted.
    auto* item = new QTableWidgetItem(Text);
    // A row whose backup is gone from the file is shown greyed and cannot be selected.
    item->setFlags(Choosable ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags);
    item->setToolTip(PlainToolTip(Text));
    return item;
}

}  // namespace

TFormBackupHistory::TFormBackupHistory(const QString& DBName, const std::vector<BackupHistoryRow>& Rows, QWidget* Parent)
    : QDialog(Parent)
    , Rows_(Rows)
{
    setWindowTitle(QStringLiteral("Резервные копии базы"));
    resize(1000, 420);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(this);
    // Set before the text, so that a database name containing markup characters is shown
    // literally.
    title->setTextFormat(Qt::PlainText);
    title->setText(QStringLiteral("Резервные копии базы \"") + DBName + QStringLiteral("\" по истории сервера (новые сверху):"));
    layout->addWidget(title);

    Grid = new QTableWidget(static_cast<int>(Rows_.size()), 8, this);
    // The labels go by position while the cells are placed by the column constants, so both orders
    // and the count of 8 have to change together.
    Grid->setHorizontalHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Тип"), QStringLiteral("Размер"),
                                     QStringLiteral("Файл"), QStringLiteral("Описание"), QStringLiteral("Контр. суммы"),
                                     QStringLiteral("Файл на сервере"), QStringLiteral("№ в файле")});
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 6);
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setWordWrap(false);
    for (int row = 0; row < static_cast<int>(Rows_.size()); ++row) {
        const BackupHistoryRow& backup = Rows_[static_cast<std::size_t>(row)];
        const bool choosable = backup.Choosable();
        Grid->setItem(row, DateColumn, Cell(backup.FinishDate, choosable));
        Grid->setItem(row, TypeColumn, Cell(backup.Type, choosable));
        auto* size = Cell(BackupSizeText(backup.Size), choosable);
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Grid->setItem(row, SizeColumn, size);
        Grid->setItem(row, FileColumn, Cell(backup.File, choosable));
        Grid->setItem(row, DescriptionColumn, Cell(backup.Description, choosable));
        Grid->setItem(row, ChecksumColumn, Cell(backup.Checksum ? QStringLiteral("да") : QStringLiteral("нет"), choosable));
        Grid->setItem(row, OnServerColumn, Cell(OnServerText(backup), choosable));
        // A position of zero or less leaves the cell blank instead of showing a number.
        Grid->setItem(row, PositionColumn,
                      Cell(backup.Position > 0 ? QString::number(backup.Position) : QString(), choosable));
    }
    // Widths are measured from the contents, so this has to follow the filling loop. The two caps
    // below only shrink: a file column measured at 500 becomes 360, one at 200 stays. Text cut off
    // this way is still readable in the cell's tooltip.
    Grid->resizeColumnsToContents();
    Grid->setColumnWidth(FileColumn, std::min(Grid->columnWidth(FileColumn), 360));
    Grid->setColumnWidth(DescriptionColumn, std::min(Grid->columnWidth(DescriptionColumn), 160));
    layout->addWidget(Grid);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BChoose = new QPushButton(QStringLiteral("Выбрать"), this);
    BChoose->setDefault(true);
    // Disabled until the selection handler finds a file, which also covers an empty history.
    BChoose->setEnabled(false);
    BCancel = new QPushButton(QStringLiteral("Отмена"), this);
    buttons->addWidget(BChoose);
    buttons->addWidget(BCancel);
    layout->addLayout(buttons);

    // Connected before the first row is selected below, because that selection is what enables the
    // button initially.
    connect(Grid, &QTableWidget::itemSelectionChanged, this, [this] { BChoose->setEnabled(!ChosenFile().isEmpty()); });
    // Acts on the selection, not on the clicked cell's coordinates.
    connect(Grid, &QTableWidget::cellDoubleClicked, this, [this] {
        if (!ChosenFile().isEmpty())
            accept();
    });
    connect(BChoose, &QPushButton::clicked, this, [this] {
        if (!ChosenFile().isEmpty())
            accept();
    });
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The newest backup that can still be restored is proposed.
    for (int row = 0; row < static_cast<int>(Rows_.size()); ++row) {
        if (Rows_[static_cast<std::size_t>(row)].Choosable()) {
            // With unavailable rows 0 and 1 and a restorable row 2, row 2 is selected; if none
            // qualifies, nothing is selected and the button stays disabled.
            Grid->selectRow(row);
            break;
        }
    }
}

std::optional<BackupHistoryRow> TFormBackupHistory::ChosenRow() const
{
    const QList<QTableWidgetSelectionRange> ranges = Grid->selectedRanges();
    if (ranges.isEmpty())
        return std::nullopt;
    // Single selection of whole rows means the first range holds the one chosen row.
    const int row = ranges.first().topRow();
    // Checks the row again although greyed cells cannot be selected, so the result never depends
    // on the item flags alone.
    if (row < 0 || row >= static_cast<int>(Rows_.size()) || !Rows_[static_cast<std::size_t>(row)].Choosable())
        return std::nullopt;
    return Rows_[static_cast<std::size_t>(row)];
}

QString TFormBackupHistory::ChosenFile() const
{
    // Empty both when nothing is chosen and when the chosen backup has no file name; either way
    // the dialog cannot be accepted.
    const std::optional<BackupHistoryRow> row = ChosenRow();
    return row ? row->File : QString();
}

}  // namespace kestrum::tool
