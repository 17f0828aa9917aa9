#include "windows/JournalModel.h"

#include <QSqlRecord>

namespace quorvel {

namespace {

QString ShownTime(const QString& stored)
{
    return QDateTime::fromString(stored, Qt::ISODateWithMs).toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

}  // namespace

JournalModel::JournalModel(JournalStore& store, QObject* parent)
    : QSqlQueryModel(parent)
    , store_(store)
{
}

void JournalModel::SetFilter(const JournalFilter& filter)
{
    filter_ = filter;
    Refresh();
}

void JournalModel::Refresh()
{
    // The old query is finished first: while its rows are not all fetched it keeps SQLite's read transaction,
    // and a new query on the same connection would see the journal as it was then, without the rows written
    // since. (A copy shares the model's result; clearing the model instead would lose the hidden columns.)
    QSqlQuery running = query();
    running.finish();
    setQuery(store_.DocumentsQuery(filter_, sortColumn_, order_));
}

void JournalModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= static_cast<int>(DocumentColumn::Count))
        return;
    sortColumn_ = static_cast<DocumentColumn>(column);
    order_ = order;
    Refresh();
}

QVariant JournalModel::data(const QModelIndex& index, int role) const
{
    const QVariant value = QSqlQueryModel::data(index, role);
    if (role != Qt::DisplayRole)
        return value;
    if (index.column() == static_cast<int>(DocumentColumn::LastTime))
        return ShownTime(value.toString());
    if (index.column() == static_cast<int>(DocumentColumn::LastOperation))
        return JournalOperationCaption(value.toString());
    return value;
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QSqlQueryModel::headerData(section, orientation, role);
    static const char16_t* const captions[] = {u"Дата и время", u"Номер", u"Статус", u"Вид", u"Файл", u"Операция",
                                               u"Итог", u"Сервер", u"Путь", u"Ключ", u"SHA-256"};
    if (section >= 0 && section < static_cast<int>(std::size(captions)))
        return QString::fromUtf16(captions[section]);
    return QSqlQueryModel::headerData(section, orientation, role);
}

std::vector<JournalDocument> JournalModel::AllDocuments()
{
    while (canFetchMore())
        fetchMore();
    std::vector<JournalDocument> documents;
    documents.reserve(static_cast<std::size_t>(rowCount()));
    for (int row = 0; row < rowCount(); ++row)
        documents.push_back(Document(row));
    return documents;
}

JournalDocument JournalModel::Document(int row) const
{
    return DocumentFromRow(record(row));
}

}  // namespace quorvel
