#pragma once

#include "journal/JournalStore.h"

#include <QSqlQueryModel>

namespace quorvel {

// The journal's documents for a table: the store's query, fetched by the view as it scrolls (256 rows at a
// time), re-run with ORDER BY when a column header is clicked. Times are shown in local time.
class JournalModel : public QSqlQueryModel {
    Q_OBJECT
public:
    explicit JournalModel(JournalStore& store, QObject* parent = nullptr);

    void SetFilter(const JournalFilter& filter);
    void Refresh();
    JournalDocument Document(int row) const;
    // Every row of the current filter and order, fetching what the view has not asked for yet.
    std::vector<JournalDocument> AllDocuments();

    void sort(int column, Qt::SortOrder order) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    JournalStore& store_;
    JournalFilter filter_;
    DocumentColumn sortColumn_ = DocumentColumn::LastTime;
    Qt::SortOrder order_ = Qt::DescendingOrder;
};

}  // namespace quorvel
