#pragma once

// The rows of a whole result, as a query keeps them once it has read them: the texts and binary
// values packed one after another in large blocks, and a small slot per field saying where its
// value lies, so that a million rows cost their data and twelve bytes a field rather than an
// allocation each, and nothing is copied again as the result grows.

#include "sqlserver/odbc/OdbcStatement.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace kestrum::odbc {

// Values of one kind packed in blocks; a value never spans two blocks.
template <typename Unit>
class PackedValues {
public:
    struct Place {
        std::uint32_t Block;
        std::uint32_t Offset;
    };

    Place Add(const Unit* Data, size_t Size);
    const Unit* At(Place Where) const { return Blocks_[Where.Block].data() + Where.Offset; }
    void Clear() { Blocks_.clear(); }

private:
    static constexpr size_t BlockUnits = 256 * 1024;
    std::vector<std::vector<Unit>> Blocks_;
};

class ResultRows {
public:
    void Reset(const std::vector<Column>& Columns);
    // Copies a fetched row (as RowReader fills it) to the end.
    void Append(const Row& Values);

    qint64 Count() const { return Columns_.empty() ? 0 : static_cast<qint64>(Slots_.size() / Columns_.size()); }
    bool IsNull(qint64 RowNumber, size_t Column) const { return Slot(RowNumber, Column).Length == NullLength; }
    // The value of a text column; empty for NULL.
    QString Text(qint64 RowNumber, size_t Column) const;
    // The value of a binary column; empty for NULL.
    QByteArray Bytes(qint64 RowNumber, size_t Column) const;

private:
    static constexpr std::uint32_t NullLength = UINT32_MAX;
    struct FieldSlot {
        PackedValues<char16_t>::Place Where;
        std::uint32_t Length;
    };
    const FieldSlot& Slot(qint64 RowNumber, size_t Column) const
    {
        return Slots_[static_cast<size_t>(RowNumber) * Columns_.size() + Column];
    }

    std::vector<bool> Columns_;  // binary or not, per column
    PackedValues<char16_t> Text_;
    PackedValues<char> Data_;
    std::vector<FieldSlot> Slots_;
};

}  // namespace kestrum::odbc
