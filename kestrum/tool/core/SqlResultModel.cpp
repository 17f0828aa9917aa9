#include "SqlResultModel.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <limits>

namespace kestrum::tool {

void SqlResultModel::Load(DbQuery& Query)
{
    // Read first, so a failure leaves the shown result as it was.
    QStringList names;
    for (int column = 0; column < Query.FieldCount(); ++column)
        names << Query.FieldName(column);
    SqlResultModel loaded;
    loaded._Names = names;
    loaded._Open = true;
    for (; !Query.Eof(); Query.Next()) {
        for (int column = 0; column < names.size(); ++column) {
            const bool null = Query.FieldIsNull(column);
            loaded.Append(null ? QString() : Query.FieldText(column), null);
        }
    }

    beginResetModel();
    _Open = true;
    _Names = std::move(loaded._Names);
    _Blocks = std::move(loaded._Blocks);
    _Slots = std::move(loaded._Slots);
    endResetModel();
}

void SqlResultModel::Clear()
{
    beginResetModel();
    _Open = false;
    _Names.clear();
    _Blocks.clear();
    _Slots.clear();
    endResetModel();
}

void SqlResultModel::Append(const QString& Text, bool Null)
{
    if (Null) {
        _Slots.push_back({0, 0, NullLength});
        return;
    }
    const auto length = static_cast<size_t>(Text.size());
    if (_Blocks.empty() || _Blocks.back().capacity() - _Blocks.back().size() < length) {
        _Blocks.emplace_back();
        _Blocks.back().reserve(std::max(BlockUnits, length));
    }
    std::vector<char16_t>& block = _Blocks.back();
    const auto offset = static_cast<std::uint32_t>(block.size());
    block.insert(block.end(), Text.utf16(), Text.utf16() + length);
    _Slots.push_back({static_cast<std::uint32_t>(_Blocks.size() - 1), offset, static_cast<std::uint32_t>(length)});
}

qint64 SqlResultModel::RecordCount() const
{
    return _Names.isEmpty() ? 0 : static_cast<qint64>(_Slots.size()) / _Names.size();
}

QString SqlResultModel::Text(qint64 Row, int Column) const
{
    const Slot& slot = At(Row, Column);
    if (slot.Length == NullLength)
        return QString();
    return QString(reinterpret_cast<const QChar*>(_Blocks[slot.Block].data() + slot.Offset),
                   static_cast<qsizetype>(slot.Length));
}

bool SqlResultModel::IsNull(qint64 Row, int Column) const
{
    return At(Row, Column).Length == NullLength;
}

int SqlResultModel::rowCount(const QModelIndex& Parent) const
{
    if (Parent.isValid())
        return 0;
    // A view counts rows in int; a larger result shows its first rows and still exports whole.
    return static_cast<int>(std::min<qint64>(RecordCount(), std::numeric_limits<int>::max()));
}

int SqlResultModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : static_cast<int>(_Names.size());
}

QVariant SqlResultModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid())
        return {};
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return Text(Index.row(), Index.column());
    case Qt::BackgroundRole:
        if (IsNull(Index.row(), Index.column()))
            return QBrush(QColor(0xE0, 0xE0, 0xE0));
        return {};
    case Qt::ToolTipRole:
        if (IsNull(Index.row(), Index.column()))
            return QStringLiteral("NULL");
        return {};
    default:
        return {};
    }
}

QVariant SqlResultModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Role != Qt::DisplayRole)
        return {};
    if (Orientation == Qt::Horizontal)
        return Section < _Names.size() ? QVariant(_Names[Section]) : QVariant();
    return Section + 1;
}

}  // namespace kestrum::tool
