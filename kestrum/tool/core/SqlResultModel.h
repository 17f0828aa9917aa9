#pragma once

// The SQL console's result: the records of a query, copied once as it is read and held packed, so the
// connection is free at once and a view asks only for the rows it shows. A record is its fields one
// after another in large blocks, each as its length (a variable-length number, 0 for NULL) and its
// UTF-8 text; per record only where it starts is kept. A million short records cost little more
// than their text.

#include "DbConnection.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kestrum::tool {

class SqlResultModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Replaces the content by the records of an open query, from its current record to its last. On
    // an error the content stays as it was.
    void Load(DbQuery& Query);
    void Clear();
    // Whether a result is held (also one without records).
    bool IsOpen() const { return _Open; }

    QStringList ColumnNames() const { return _Names; }
    qint64 RecordCount() const;
    // The field's text in its editing form: empty for NULL, binary data as "0x" and hexadecimal digits.
    QString Text(qint64 Row, int Column) const;
    bool IsNull(qint64 Row, int Column) const;
    // Appends the record's field texts joined by tabs.
    void AppendLine(QString& Line, qint64 Row) const;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    // NULL shows as an empty cell on a grey background, unlike an empty text.
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
    // Where a record's fields start.
    const unsigned char* Record(qint64 Row) const;
    // Reads the length of the field at Field and moves past it; -1 for NULL.
    static qsizetype FieldLength(const unsigned char*& Field);
    void AddRecord(const QByteArray& Packed);

    static constexpr size_t BlockBytes = 1024 * 1024;

    bool _Open = false;
    QStringList _Names;
    std::vector<std::vector<unsigned char>> _Blocks;
    // Block number in the high 32 bits, offset in the low ones.
    std::vector<std::uint64_t> _Records;
};

}  // namespace kestrum::tool
