#pragma once

// The SQL console's result: the records of a query, copied once when it opens and held packed (the
// texts one after another in large blocks, a small slot per field), so the query and its connection
// are free at once and a view asks only for the rows it shows.

#include "DbConnection.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kestrum::tool {

class SqlResultModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Replaces the content by the records of an open query, from its current record to its last.
    void Load(DbQuery& Query);
    void Clear();
    // Whether a result is held (also one without records).
    bool IsOpen() const { return _Open; }

    QStringList ColumnNames() const { return _Names; }
    qint64 RecordCount() const;
    // The field's text in its editing form: empty for NULL, binary data as "0x" and hexadecimal digits.
    QString Text(qint64 Row, int Column) const;
    bool IsNull(qint64 Row, int Column) const;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    // NULL shows as an empty cell on a grey background, unlike an empty text.
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
    struct Slot {
        std::uint32_t Block;
        std::uint32_t Offset;
        std::uint32_t Length;  // NullLength for NULL
    };
    static constexpr std::uint32_t NullLength = UINT32_MAX;
    static constexpr size_t BlockUnits = 256 * 1024;

    void Append(const QString& Text, bool Null);
    const Slot& At(qint64 Row, int Column) const
    {
        return _Slots[static_cast<size_t>(Row) * static_cast<size_t>(_Names.size()) + static_cast<size_t>(Column)];
    }

    bool _Open = false;
    QStringList _Names;
    std::vector<std::vector<char16_t>> _Blocks;
    std::vector<Slot> _Slots;
};

}  // namespace kestrum::tool
