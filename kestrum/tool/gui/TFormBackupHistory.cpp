#include "tool/gui/TFormBackupHistory.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kestrum::tool {

namespace {

QTableWidgetItem* Cell(const QString& Text)
{
    // QTableWidgetItem shows its text as it is: no markup is ever interpreted.
    auto* item = new QTableWidgetItem(Text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setToolTip(Text);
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
    title->setTextFormat(Qt::PlainText);
    title->setText(QStringLiteral("Резервные копии базы \"") + DBName + QStringLiteral("\" по истории сервера (новые сверху):"));
    layout->addWidget(title);

    Grid = new QTableWidget(static_cast<int>(Rows_.size()), 7, this);
    Grid->setHorizontalHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Тип"), QStringLiteral("Размер"),
                                     QStringLiteral("Файл"), QStringLiteral("Описание"), QStringLiteral("Контр. суммы"),
                                     QStringLiteral("Файл на сервере")});
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 6);
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setWordWrap(false);
    for (int row = 0; row < static_cast<int>(Rows_.size()); ++row) {
        const BackupHistoryRow& backup = Rows_[static_cast<std::size_t>(row)];
        Grid->setItem(row, DateColumn, Cell(backup.FinishDate));
        Grid->setItem(row, TypeColumn, Cell(backup.Type));
        auto* size = Cell(BackupSizeText(backup.Size));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Grid->setItem(row, SizeColumn, size);
        Grid->setItem(row, FileColumn, Cell(backup.File));
        Grid->setItem(row, DescriptionColumn, Cell(backup.Description));
        Grid->setItem(row, ChecksumColumn, Cell(backup.Checksum ? QStringLiteral("да") : QStringLiteral("нет")));
        Grid->setItem(row, OnServerColumn, Cell(FileStateText(backup.OnServer)));
    }
    Grid->resizeColumnsToContents();
    Grid->setColumnWidth(FileColumn, std::min(Grid->columnWidth(FileColumn), 360));
    Grid->setColumnWidth(DescriptionColumn, std::min(Grid->columnWidth(DescriptionColumn), 160));
    layout->addWidget(Grid);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BChoose = new QPushButton(QStringLiteral("Выбрать"), this);
    BChoose->setDefault(true);
    BChoose->setEnabled(false);
    BCancel = new QPushButton(QStringLiteral("Отмена"), this);
    buttons->addWidget(BChoose);
    buttons->addWidget(BCancel);
    layout->addLayout(buttons);

    connect(Grid, &QTableWidget::itemSelectionChanged, this, [this] { BChoose->setEnabled(!ChosenFile().isEmpty()); });
    connect(Grid, &QTableWidget::cellDoubleClicked, this, [this] {
        if (!ChosenFile().isEmpty())
            accept();
    });
    connect(BChoose, &QPushButton::clicked, this, [this] {
        if (!ChosenFile().isEmpty())
            accept();
    });
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    if (!Rows_.empty())
        Grid->selectRow(0);
}

QString TFormBackupHistory::ChosenFile() const
{
    const QList<QTableWidgetSelectionRange> ranges = Grid->selectedRanges();
    if (ranges.isEmpty())
        return QString();
    const int row = ranges.first().topRow();
    if (row < 0 || row >= static_cast<int>(Rows_.size()))
        return QString();
    return Rows_[static_cast<std::size_t>(row)].File;
}

}  // namespace kestrum::tool
