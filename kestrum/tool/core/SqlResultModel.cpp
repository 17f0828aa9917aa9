#include "SqlResultModel.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <limits>

namespace kestrum::tool {

namespace {

void AppendLength(QByteArray& Packed, quint64 Value)
{
    while (Value >= 0x80) {
        Packed += static_cast<char>((Value & 0x7F) | 0x80);
        Value >>= 7;
    }
    Packed += static_cast<char>(Value);
}

}  // namespace

void SqlResultModel::Load(DbQuery& Query)
{
    // Read first, so a failure leaves the shown result as it was.
    SqlResultModel loaded;
    for (int column = 0; column < Query.FieldCount(); ++column)
        loaded._Names << Query.FieldName(column);
    const int columns = static_cast<int>(loaded._Names.size());
    QByteArray packed;
    for (; !Query.Eof(); Query.Next()) {
        packed.resize(0);
        for (int column = 0; column < columns; ++column) {
            if (Query.FieldIsNull(column)) {
                AppendLength(packed, 0);
                continue;
            }
            const QByteArray text = Query.FieldText(column).toUtf8();
            AppendLength(packed, static_cast<quint64>(text.size()) + 1);
            packed += text;
        }
        loaded.AddRecord(packed);
    }

    beginResetModel();
    _Open = true;
    _Names = std::move(loaded._Names);
    _Blocks = std::move(loaded._Blocks);
    _Records = std::move(loaded._Records);
    endResetModel();
}

void SqlResultModel::Clear()
{
    beginResetModel();
    _Open = false;
    _Names.clear();
    _Blocks.clear();
    _Records.clear();
    endResetModel();
}

void SqlResultModel::AddRecord(const QByteArray& Packed)
{
    const auto size = static_cast<size_t>(Packed.size());
    if (_Blocks.empty() || _Blocks.back().capacity() - _Blocks.back().size() < size) {
        _Blocks.emplace_back();
        _Blocks.back().reserve(std::max(BlockBytes, size));
    }
    std::vector<unsigned char>& block = _Blocks.back();
    _Records.push_back((static_cast<std::uint64_t>(_Blocks.size() - 1) << 32) | block.size());
    block.insert(block.end(), Packed.begin(), Packed.end());
}

const unsigned char* SqlResultModel::Record(qint64 Row) const
{
    const std::uint64_t where = _Records[static_cast<size_t>(Row)];
    return _Blocks[where >> 32].data() + (where & 0xFFFFFFFFu);
}

qsizetype SqlResultModel::FieldLength(const unsigned char*& Field)
{
    quint64 value = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char byte = *Field++;
        value |= static_cast<quint64>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            break;
    }
    return static_cast<qsizetype>(value) - 1;
}

qint64 SqlResultModel::RecordCount() const
{
    return static_cast<qint64>(_Records.size());
}

QString SqlResultModel::Text(qint64 Row, int Column) const
{
    const unsigned char* field = Record(Row);
    for (int column = 0;; ++column) {
        const qsizetype length = FieldLength(field);
        if (column == Column)
            return length < 0 ? QString() : QString::fromUtf8(reinterpret_cast<const char*>(field), length);
        field += std::max<qsizetype>(length, 0);
    }
}

bool SqlResultModel::IsNull(qint64 Row, int Column) const
{
    const unsigned char* field = Record(Row);
    for (int column = 0;; ++column) {
        const qsizetype length = FieldLength(field);
        if (column == Column)
            return length < 0;
        field += std::max<qsizetype>(length, 0);
    }
}

void SqlResultModel::AppendLine(QString& Line, qint64 Row) const
{
    const unsigned char* field = Record(Row);
    for (int column = 0; column < _Names.size(); ++column) {
        if (column > 0)
            Line += QLatin1Char('\t');
        const qsizetype length = FieldLength(field);
        if (length > 0) {
            const auto* text = reinterpret_cast<const char*>(field);
            // ASCII text appends without a temporary string.
            if (std::all_of(field, field + length, [](unsigned char Byte) { return Byte < 0x80; }))
                Line += QLatin1StringView(text, length);
            else
                Line += QString::fromUtf8(text, length);
            field += length;
        }
    }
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
