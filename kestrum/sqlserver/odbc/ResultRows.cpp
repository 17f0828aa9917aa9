/*
 * Keeps a whole result in memory: Reset() fixes which columns are binary, then Append() adds rows
 * in order. Each value goes to the text or the binary blocks, and its place and length go to
 * Slots_. Slots lie row by row, so Text() and Bytes() find a field by arithmetic alone: row 2,
 * column 1 of three columns is slot 7.
 */
#include "sqlserver/odbc/ResultRows.h"

#include "sqlserver/db/DatabaseError.h"

#include <algorithm>

namespace kestrum::odbc {

template <typename Unit>
typename PackedValues<Unit>::Place PackedValues<Unit>::Add(const Unit* Data, size_t Size)
{
    // With BlockUnits at 262144, a block holding 262000 units has 144 left: a value of 200 opens a
    // new block and those 144 stay unused. Since a block is never filled past its reserved
    // capacity, its units never move.
    if (Blocks_.empty() || Blocks_.back().capacity() - Blocks_.back().size() < Size) {
        // A value longer than a block gets a block of its own size.
        Blocks_.emplace_back();
        Blocks_.back().reserve(std::max(BlockUnits, Size));
    }
    std::vector<Unit>& block = Blocks_.back();
    const Place where{static_cast<std::uint32_t>(Blocks_.size() - 1), static_cast<std::uint32_t>(block.size())};
    block.insert(block.end(), Data, Data + Size);
    return where;
}

template class PackedValues<char16_t>;
template class PackedValues<char>;

void ResultRows::Reset(const std::vector<Column>& Columns)
{
    Columns_.assign(Columns.size(), false);
    for (size_t i = 0; i < Columns.size(); ++i)
        Columns_[i] = Columns[i].Binary;
    Text_.Clear();
    Data_.Clear();
    Slots_.clear();
    Slots_.shrink_to_fit();
}

void ResultRows::Append(const Row& Values)
{
    for (size_t i = 0; i < Columns_.size(); ++i) {
        const Field& field = Values[i];
        if (field.Null) {
            // NULL takes a slot too, or every later field would be found at the wrong index.
            Slots_.push_back({{0, 0}, NullLength});
            continue;
        }
        const size_t size = static_cast<size_t>(Columns_[i] ? field.Bytes.size() : field.Text.size());
        // The largest 32-bit number marks NULL, so a real length has to stay below it.
        if (size >= NullLength)
            throw DatabaseError(QStringLiteral("Значение поля слишком велико."));
        PackedValues<char16_t>::Place where{};
        if (Columns_[i]) {
            const auto place = Data_.Add(field.Bytes.constData(), size);
            where = {place.Block, place.Offset};
        } else {
            where = Text_.Add(reinterpret_cast<const char16_t*>(field.Text.constData()), size);
        }
        Slots_.push_back({where, static_cast<std::uint32_t>(size)});
    }
}

QString ResultRows::Text(qint64 RowNumber, size_t Column) const
{
    const FieldSlot& slot = Slot(RowNumber, Column);
    if (slot.Length == NullLength)
        return {};
    return QString(reinterpret_cast<const QChar*>(Text_.At(slot.Where)), static_cast<qsizetype>(slot.Length));
}

QByteArray ResultRows::Bytes(qint64 RowNumber, size_t Column) const
{
    const FieldSlot& slot = Slot(RowNumber, Column);
    if (slot.Length == NullLength)
        return {};
    return QByteArray(Data_.At({slot.Where.Block, slot.Where.Offset}), static_cast<qsizetype>(slot.Length));
}

}  // namespace kestrum::odbc
