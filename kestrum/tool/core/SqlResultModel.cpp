#include "tool/core/SqlResultModel.h"

#include <QBrush>
#include <QColor>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>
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

bool IsAscii(QStringView Text)
{
    return std::all_of(Text.begin(), Text.end(), [](QChar C) { return C.unicode() < 0x80; });
}

// Appends a field: NULL as the length 0, a text as its UTF-8 length plus one and its bytes. Scratch
// is reused space for a text that is not ASCII, so no field costs an allocation of its own.
void AppendField(QByteArray& Packed, const QString* Text, QByteArray& Scratch)
{
    if (Text == nullptr) {
        AppendLength(Packed, 0);
        return;
    }
    const qsizetype size = Text->size();
    if (IsAscii(*Text)) {
        AppendLength(Packed, static_cast<quint64>(size) + 1);
        const qsizetype start = Packed.size();
        Packed.resize(start + size);
        char* out = Packed.data() + start;
        for (const QChar c : *Text)
            *out++ = static_cast<char>(c.unicode());
        return;
    }
    QStringEncoder utf8(QStringConverter::Utf8);
    Scratch.resize(utf8.requiredSpace(size));
    const qsizetype bytes = utf8.appendToBuffer(Scratch.data(), *Text) - Scratch.data();
    AppendLength(Packed, static_cast<quint64>(bytes) + 1);
    Packed.append(Scratch.constData(), bytes);
}

bool IsAscii(QByteArrayView Bytes)
{
    return std::all_of(Bytes.begin(), Bytes.end(), [](char Byte) { return static_cast<unsigned char>(Byte) < 0x80; });
}

}  // namespace

ExportEncoder::ExportEncoder(QStringEncoder Encoder)
    : _Encoder(std::move(Encoder))
    , _Utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless)
    , _Back(_Encoder.name(), QStringConverter::Flag::Stateless)
{
    QByteArray ascii;
    for (char c = 1; c > 0; ++c)
        ascii += c;
    _KeepsAscii = _Encoder.encode(QString::fromLatin1(ascii)) == ascii;
    _Encoder.resetState();
}

bool ExportEncoder::Holds(QStringView Text)
{
    if (_KeepsAscii && IsAscii(Text))
        return true;
    QByteArray encoded;
    Append(encoded, Text);
    _Encoder.resetState();
    if (!_Back.isValid())
        return true;  // nothing to check against
    const QString back = _Back.decode(encoded);
    _Back.resetState();
    return back == Text;
}

bool ExportEncoder::HoldsUtf8(QByteArrayView Utf8)
{
    if (_KeepsAscii && IsAscii(Utf8))
        return true;
    return Holds(QString::fromUtf8(Utf8));
}

void ExportEncoder::Append(QByteArray& Out, QStringView Text)
{
    const qsizetype start = Out.size();
    Out.resize(start + _Encoder.requiredSpace(Text.size()));
    char* end = _Encoder.appendToBuffer(Out.data() + start, Text);
    Out.resize(end - Out.constData());
}

void ExportEncoder::AppendUtf8(QByteArray& Out, QByteArrayView Utf8)
{
    if (_KeepsAscii && IsAscii(Utf8)) {
        Out.append(Utf8);
        return;
    }
    // UTF-16 takes no more units than UTF-8 takes bytes.
    if (_Scratch.size() < Utf8.size())
        _Scratch.resize(Utf8.size());
    const QChar* end = _Utf8.appendToBuffer(_Scratch.data(), Utf8);
    Append(Out, QStringView(_Scratch.constData(), end - _Scratch.constData()));
}

void SqlResultModel::Load(DbQuery& Query)
{
    // Read first, so a failure leaves the shown result as it was.
    SqlResultModel loaded;
    for (int column = 0; column < Query.FieldCount(); ++column) {
        loaded._Names << Query.FieldName(column);
        loaded._BinaryColumns.push_back(Query.FieldIsBinary(column));
    }
    const int columns = static_cast<int>(loaded._Names.size());
    QByteArray packed;
    QByteArray scratch;
    for (; !Query.Eof(); Query.Next()) {
        packed.resize(0);
        for (int column = 0; column < columns; ++column) {
            if (Query.FieldIsNull(column)) {
                AppendField(packed, nullptr, scratch);
                continue;
            }
            const QString text = Query.FieldText(column);
            AppendField(packed, &text, scratch);
        }
        loaded.AddRecord(packed);
    }
    Adopt(loaded);
}

void SqlResultModel::Adopt(SqlResultModel& Loaded)
{
    beginResetModel();
    _Open = true;
    _Names = std::move(Loaded._Names);
    _Blocks = std::move(Loaded._Blocks);
    _Records = std::move(Loaded._Records);
    _BinaryColumns = std::move(Loaded._BinaryColumns);
    _EditableColumns.clear();
    _TextColumns.clear();
    _ReadOnlyReason.clear();
    _Pending.reset();
    endResetModel();
}

void SqlResultModel::SetEditable(std::vector<bool> EditableColumns)
{
    _EditableColumns = std::move(EditableColumns);
    _EditableColumns.resize(static_cast<size_t>(_Names.size()));
    _ReadOnlyReason.clear();
}

void SqlResultModel::SetTextColumns(std::vector<bool> TextColumns)
{
    _TextColumns = std::move(TextColumns);
}

bool SqlResultModel::IsTextColumn(int Column) const
{
    const auto at = static_cast<size_t>(Column);
    if (at < _TextColumns.size())
        return _TextColumns[at];
    return at >= _BinaryColumns.size() || !_BinaryColumns[at];
}

void SqlResultModel::Close()
{
    beginResetModel();
    _Open = false;
    _Names.clear();
    _Blocks.clear();
    _Records.clear();
    _BinaryColumns.clear();
    _EditableColumns.clear();
    _TextColumns.clear();
    _ReadOnlyReason.clear();
    _Pending.reset();
    endResetModel();
}

void SqlResultModel::ReplaceRecord(qint64 Row, const std::vector<FieldValue>& Values)
{
    _Records[static_cast<size_t>(Row)] = Pack(Values);
    RowChanged(Row);
}

std::vector<qint64> SqlResultModel::RecordsHolding(const std::vector<int>& Fields, const std::vector<FieldValue>& Values,
                                                   qint64 Except) const
{
    std::vector<std::optional<QByteArray>> wanted(Values.size());
    for (const int field : Fields) {
        if (const FieldValue& value = Values[static_cast<size_t>(field)])
            wanted[static_cast<size_t>(field)] = value->toUtf8();
    }
    std::vector<qint64> rows;
    for (qint64 row = 0; row < RecordCount(); ++row) {
        if (row == Except || (_Pending && _Pending->Inserted && _Pending->Row == row))
            continue;
        const bool same = std::all_of(Fields.begin(), Fields.end(), [&](int Field) {
            const std::optional<QByteArrayView> stored = StoredField(row, Field);
            const std::optional<QByteArray>& value = wanted[static_cast<size_t>(Field)];
            if (!stored || !value)
                return !stored && !value;
            return *stored == QByteArrayView(*value);
        });
        if (same)
            rows.push_back(row);
    }
    return rows;
}

void SqlResultModel::SetReadOnly(const QString& Reason)
{
    CancelPending();
    _EditableColumns.clear();
    _ReadOnlyReason = Reason;
}

void SqlResultModel::AddRecord(const QByteArray& Packed)
{
    const auto size = static_cast<size_t>(Packed.size());
    if (_Blocks.empty() || _Blocks.back().Capacity - _Blocks.back().Size < size) {
        const size_t capacity = std::max(_Blocks.empty() ? FirstBlockBytes : BlockBytes, size);
        _Blocks.push_back(Block{AllocateBlock(capacity), 0, capacity});
    }
    Block& block = _Blocks.back();
    _Records.push_back((static_cast<std::uint64_t>(_Blocks.size() - 1) << 32) | block.Size);
    std::memcpy(block.Data.get() + block.Size, Packed.constData(), size);
    block.Size += size;
}

const unsigned char* SqlResultModel::Record(qint64 Row) const
{
    const std::uint64_t where = _Records[static_cast<size_t>(Row)];
    return _Blocks[where >> 32].Data.get() + (where & 0xFFFFFFFFu);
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

std::optional<QByteArrayView> SqlResultModel::StoredField(qint64 Row, int Column) const
{
    const unsigned char* field = Record(Row);
    for (int column = 0;; ++column) {
        const qsizetype length = FieldLength(field);
        if (column == Column)
            return length < 0 ? std::nullopt : std::optional(QByteArrayView(field, length));
        field += std::max<qsizetype>(length, 0);
    }
}

template <typename Visit>
void SqlResultModel::ForEachStoredField(qint64 Row, Visit&& VisitField) const
{
    const unsigned char* field = Record(Row);
    for (int column = 0; column < _Names.size(); ++column) {
        const qsizetype length = FieldLength(field);
        if (length < 0) {
            VisitField(column, std::optional<QByteArrayView>());
            continue;
        }
        VisitField(column, std::optional(QByteArrayView(field, length)));
        field += length;
    }
}

QString SqlResultModel::Text(qint64 Row, int Column) const
{
    if (_Pending && _Pending->Row == Row)
        return _Pending->Values[static_cast<size_t>(Column)].value_or(QString());
    const std::optional<QByteArrayView> field = StoredField(Row, Column);
    return field ? QString::fromUtf8(*field) : QString();
}

bool SqlResultModel::IsNull(qint64 Row, int Column) const
{
    if (_Pending && _Pending->Row == Row)
        return !_Pending->Values[static_cast<size_t>(Column)].has_value();
    return !StoredField(Row, Column).has_value();
}

std::vector<FieldValue> SqlResultModel::StoredValues(qint64 Row) const
{
    std::vector<FieldValue> values;
    ForEachStoredField(Row, [&values](int, const std::optional<QByteArrayView>& Field) {
        values.push_back(Field ? FieldValue(QString::fromUtf8(*Field)) : std::nullopt);
    });
    return values;
}

std::uint64_t SqlResultModel::Pack(const std::vector<FieldValue>& Values)
{
    QByteArray packed;
    QByteArray scratch;
    for (const FieldValue& value : Values)
        AppendField(packed, value ? &*value : nullptr, scratch);
    AddRecord(packed);
    // AddRecord listed it as the last record; the caller puts it where it belongs.
    const std::uint64_t where = _Records.back();
    _Records.pop_back();
    return where;
}

void SqlResultModel::RowChanged(qint64 Row)
{
    emit dataChanged(index(static_cast<int>(Row), 0), index(static_cast<int>(Row), columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, static_cast<int>(Row), static_cast<int>(Row));
}

void SqlResultModel::StartEdit(qint64 Row)
{
    if (_Pending && _Pending->Row == Row)
        return;
    // Another pending record is dropped; an inserted one before Row takes its row with it.
    if (_Pending && _Pending->Inserted && _Pending->Row < Row)
        --Row;
    CancelPending();
    PendingRecord pending;
    pending.Row = Row;
    pending.Values = StoredValues(Row);
    pending.Changed.assign(pending.Values.size(), false);
    _Pending = std::move(pending);
    emit headerDataChanged(Qt::Vertical, static_cast<int>(Row), static_cast<int>(Row));
}

void SqlResultModel::StartInsert(qint64 Row)
{
    if (_Pending && _Pending->Inserted && _Pending->Row < Row)
        --Row;
    CancelPending();
    Row = std::clamp<qint64>(Row, 0, RecordCount());
    const std::vector<FieldValue> empty(static_cast<size_t>(_Names.size()));
    const std::uint64_t where = Pack(empty);
    beginInsertRows({}, static_cast<int>(Row), static_cast<int>(Row));
    _Records.insert(_Records.begin() + Row, where);
    _Pending = PendingRecord{Row, true, empty, std::vector<bool>(empty.size(), false)};
    endInsertRows();
}

void SqlResultModel::SetValue(qint64 Row, int Column, const FieldValue& Value)
{
    StartEdit(Row);
    const auto column = static_cast<size_t>(Column);
    if (_Pending->Values[column] == Value)
        return;
    _Pending->Values[column] = Value;
    _Pending->Changed[column] = true;
    const QModelIndex cell = index(static_cast<int>(_Pending->Row), Column);
    emit dataChanged(cell, cell);
}

void SqlResultModel::CommitPending()
{
    if (!_Pending)
        return;
    const qint64 row = _Pending->Row;
    const std::vector<FieldValue> values = std::move(_Pending->Values);
    _Pending.reset();
    _Records[static_cast<size_t>(row)] = Pack(values);
    RowChanged(row);
}

void SqlResultModel::CancelPending()
{
    if (!_Pending)
        return;
    const PendingRecord pending = std::move(*_Pending);
    _Pending.reset();
    if (pending.Inserted)
        RemoveRecord(pending.Row);
    else
        RowChanged(pending.Row);
}

void SqlResultModel::RemoveRecord(qint64 Row)
{
    if (_Pending && _Pending->Row == Row)
        _Pending.reset();
    beginRemoveRows({}, static_cast<int>(Row), static_cast<int>(Row));
    _Records.erase(_Records.begin() + Row);
    if (_Pending && _Pending->Row > Row)
        --_Pending->Row;
    endRemoveRows();
}

void SqlResultModel::AppendLine(QString& Line, qint64 Row) const
{
    ForEachStoredField(Row, [&Line](int Column, const std::optional<QByteArrayView>& Field) {
        if (Column > 0)
            Line += QLatin1Char('\t');
        if (!Field || Field->isEmpty())
            return;
        // ASCII text appends without a temporary string.
        if (IsAscii(*Field))
            Line += QLatin1StringView(*Field);
        else
            Line += QString::fromUtf8(*Field);
    });
}

bool SqlResultModel::FitsEncoder(ExportEncoder& Encoder) const
{
    for (const QString& name : _Names) {
        if (!Encoder.Holds(name))
            return false;
    }
    bool fits = true;
    for (qint64 row = 0; row < RecordCount() && fits; ++row) {
        ForEachStoredField(row, [&fits, &Encoder](int, const std::optional<QByteArrayView>& Field) {
            if (fits && Field && !Encoder.HoldsUtf8(*Field))
                fits = false;
        });
    }
    return fits;
}

void SqlResultModel::AppendEncodedLine(QByteArray& Out, qint64 Row, ExportEncoder& Encoder) const
{
    ForEachStoredField(Row, [&Out, &Encoder](int Column, const std::optional<QByteArrayView>& Field) {
        if (Column > 0) {
            if (Encoder.KeepsAscii())
                Out += '\t';
            else
                Encoder.Append(Out, u"\t");
        }
        if (Field && !Field->isEmpty())
            Encoder.AppendUtf8(Out, *Field);
    });
    if (Encoder.KeepsAscii())
        Out += "\r\n";
    else
        Encoder.Append(Out, u"\r\n");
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
        return ShownText(Index.row(), Index.column());
    case Qt::EditRole:
        return Text(Index.row(), Index.column());
    case Qt::BackgroundRole:
        if (IsNull(Index.row(), Index.column()))
            return QBrush(QColor(0xE0, 0xE0, 0xE0));
        return {};
    case Qt::ToolTipRole:
        if (IsNull(Index.row(), Index.column()))
            return QStringLiteral("NULL");
        if (IsEditable() && TooLongToEdit(Index.row(), Index.column()))
            return QStringLiteral("Двоичное значение слишком длинное, чтобы изменять его в таблице; "
                                  "его можно изменить запросом.");
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags SqlResultModel::flags(const QModelIndex& Index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(Index);
    if (Index.isValid() && IsEditable() && _EditableColumns[static_cast<size_t>(Index.column())]
        && !TooLongToEdit(Index.row(), Index.column()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool SqlResultModel::setData(const QModelIndex& Index, const QVariant& Value, int Role)
{
    if (!Index.isValid() || Role != Qt::EditRole || !(flags(Index) & Qt::ItemIsEditable))
        return false;
    // One record at a time: another one pending is posted or cancelled first.
    if (_Pending && _Pending->Row != Index.row())
        return false;
    FieldValue value;
    if (!Value.isNull())
        value = Value.toString();
    if (value && value->isEmpty() && (IsNull(Index.row(), Index.column()) || !IsTextColumn(Index.column())))
        value.reset();
    SetValue(Index.row(), Index.column(), value);
    return true;
}

namespace {

// How much of Utf8 holds whole characters up to Bytes bytes.
qsizetype WholeCharacters(QByteArrayView Utf8, qsizetype Bytes)
{
    while (Bytes > 0 && Bytes < Utf8.size() && (static_cast<unsigned char>(Utf8[Bytes]) & 0xC0) == 0x80)
        --Bytes;
    return Bytes;
}

qsizetype CharacterCount(QByteArrayView Utf8)
{
    return std::count_if(Utf8.begin(), Utf8.end(), [](char Byte) { return (static_cast<unsigned char>(Byte) & 0xC0) != 0x80; });
}

QString Shortened(const QString& Start, qsizetype Length, bool Binary)
{
    return Start + (Binary ? QStringLiteral("… (всего %1 байт)").arg((Length - 2) / 2)
                           : QStringLiteral("… (всего %1 символов)").arg(Length));
}

}  // namespace

QString SqlResultModel::ShownText(qint64 Row, int Column) const
{
    const bool binary = static_cast<size_t>(Column) < _BinaryColumns.size() && _BinaryColumns[static_cast<size_t>(Column)];
    if (_Pending && _Pending->Row == Row) {
        const QString text = Text(Row, Column);
        if (text.size() <= ShownChars)
            return text;
        return Shortened(text.left(ShownChars), text.size(), binary);
    }
    const std::optional<QByteArrayView> field = StoredField(Row, Column);
    if (!field)
        return {};
    // Only the start is decoded: a value of megabytes is never turned whole into text to be painted.
    if (field->size() <= ShownChars)
        return QString::fromUtf8(*field);
    const QString start = QString::fromUtf8(field->first(WholeCharacters(*field, ShownChars)));
    return Shortened(start, CharacterCount(*field), binary);
}

bool SqlResultModel::TooLongToEdit(qint64 Row, int Column) const
{
    // Judged by the value as read, also while its record is being edited.
    if (static_cast<size_t>(Column) >= _BinaryColumns.size() || !_BinaryColumns[static_cast<size_t>(Column)])
        return false;
    const std::optional<QByteArrayView> field = StoredField(Row, Column);
    return field && field->size() > MaxEditedBinaryChars;
}

QVariant SqlResultModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Role != Qt::DisplayRole)
        return {};
    if (Orientation == Qt::Horizontal)
        return Section < _Names.size() ? QVariant(_Names[Section]) : QVariant();
    // The record being edited is marked, a new one has no number yet.
    if (_Pending && _Pending->Row == Section)
        return _Pending->Inserted ? QStringLiteral("*") : QStringLiteral("%1 ✎").arg(Section + 1);
    return Section + 1;
}

}  // namespace kestrum::tool
