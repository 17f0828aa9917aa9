#include "sqlserver/odbc/ResultRows.h"

#include "sqlserver/db/DatabaseError.h"

#include <algorithm>

namespace kestrum::odbc {

template <typename Unit>
typename PackedValues<Unit>::Place PackedValues<Unit>::Add(const Unit* Data, size_t Size)
{
    if (_Blocks.empty() || _Blocks.back().capacity() - _Blocks.back().size() < Size) {
        // A value longer than a block gets a block of its own size.
        _Blocks.emplace_back();
        _Blocks.back().reserve(std::max(BlockUnits, Size));
    }
    std::vector<Unit>& block = _Blocks.back();
    const Place where{static_cast<std::uint32_t>(_Blocks.size() - 1), static_cast<std::uint32_t>(block.size())};
    block.insert(block.end(), Data, Data + Size);
    return where;
}

template class PackedValues<char16_t>;
template class PackedValues<char>;

void ResultRows::Reset(const std::vector<Column>& Columns)
{
    _Columns.assign(Columns.size(), false);
    for (size_t i = 0; i < Columns.size(); ++i)
        _Columns[i] = Columns[i].Binary;
    _Text.Clear();
    _Data.Clear();
    _Slots.clear();
    _Slots.shrink_to_fit();
}

void ResultRows::Append(const Row& Values)
{
    for (size_t i = 0; i < _Columns.size(); ++i) {
        const Field& field = Values[i];
        if (field.Null) {
            _Slots.push_back({{0, 0}, NullLength});
            continue;
        }
        const size_t size = static_cast<size_t>(_Columns[i] ? field.Bytes.size() : field.Text.size());
        if (size >= NullLength)
            throw DatabaseError(QStringLiteral("Значение поля слишком велико."));
        PackedValues<char16_t>::Place where{};
        if (_Columns[i]) {
            const auto place = _Data.Add(field.Bytes.constData(), size);
            where = {place.Block, place.Offset};
        } else {
            where = _Text.Add(reinterpret_cast<const char16_t*>(field.Text.constData()), size);
        }
        _Slots.push_back({where, static_cast<std::uint32_t>(size)});
    }
}

QString ResultRows::Text(qint64 RowNumber, size_t Column) const
{
    const FieldSlot& slot = Slot(RowNumber, Column);
    if (slot.Length == NullLength)
        return {};
    return QString(reinterpret_cast<const QChar*>(_Text.At(slot.Where)), static_cast<qsizetype>(slot.Length));
}

QByteArray ResultRows::Bytes(qint64 RowNumber, size_t Column) const
{
    const FieldSlot& slot = Slot(RowNumber, Column);
    if (slot.Length == NullLength)
        return {};
    return QByteArray(_Data.At({slot.Where.Block, slot.Where.Offset}), static_cast<qsizetype>(slot.Length));
}

}  // namespace kestrum::odbc
