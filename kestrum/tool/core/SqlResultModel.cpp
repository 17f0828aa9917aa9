/*
 * Holds a query's result in packed form, serves it to table views, tracks one record being edited
 * and encodes lines for an export. Load packs rows into a temporary model, and Adopt swaps them in
 * between reset signals. Reads go from a record's entry in Records_ to its bytes in Blocks_, but
 * Text, IsNull and ShownText look at Pending_ first. The packed bytes are append-only: a changed
 * record is packed anew and its entry redirected. Line export and record comparison use the stored
 * values, so typed values reach them only after CommitPending.
 */
#include "tool/core/SqlResultModel.h"

#include <QBrush>
#include <QColor>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>
#include <limits>

namespace kestrum::tool {

namespace {

// Seven bits go into each byte, lowest first, with the high bit set while more follow. 300 becomes
// 0xAC 0x02: its low seven bits are 0x2C, plus 0x80, then 300 >> 7 is 2. FieldLength reads this
// back.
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
    // The stored number is the length plus one, which keeps NULL (0) apart from an empty text (1).
    if (Text == nullptr) {
        AppendLength(Packed, 0);
        return;
    }
    const qsizetype size = Text->size();
    if (IsAscii(*Text)) {
        // In ASCII, UTF-16 units and UTF-8 bytes are equal in number, so the length can be written
        // before the bytes.
        AppendLength(Packed, static_cast<quint64>(size) + 1);
        const qsizetype start = Packed.size();
        Packed.resize(start + size);
        char* out = Packed.data() + start;
        for (const QChar c : *Text)
            *out++ = static_cast<char>(c.unicode());
        return;
    }
    QStringEncoder utf8(QStringConverter::Utf8);
    // requiredSpace gives only an upper bound. The true length is known after encoding and has to
    // precede the bytes, so the text is encoded aside first.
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

// Back_ takes the name from Encoder_, not from the parameter, which has been moved from by then.
// This relies on Encoder_ being declared before Back_.
ExportEncoder::ExportEncoder(QStringEncoder Encoder)
    : Encoder_(std::move(Encoder))
    , Utf8_(QStringConverter::Utf8, QStringConverter::Flag::Stateless)
    , Back_(Encoder_.name(), QStringConverter::Flag::Stateless)
{
    QByteArray ascii;
    // Tries the codes from 1 up. Where char is signed, the step past 127 turns negative and ends
    // the loop.
    for (char c = 1; c > 0; ++c)
        ascii += c;
    KeepsAscii_ = Encoder_.encode(QString::fromLatin1(ascii)) == ascii;
    // The probe must leave no state behind, so that the export's first text starts a fresh stream.
    Encoder_.resetState();
}

// A character the code page lacks is replaced on encoding, so the text decoded back differs from
// Text. The check resets Encoder_'s state, so it belongs before the export's output, not in the
// middle of it.
bool ExportEncoder::Holds(QStringView Text)
{
    if (KeepsAscii_ && IsAscii(Text))
        return true;
    QByteArray encoded;
    Append(encoded, Text);
    Encoder_.resetState();
    if (!Back_.isValid())
        return true;  // nothing to check against
    const QString back = Back_.decode(encoded);
    Back_.resetState();
    return back == Text;
}

bool ExportEncoder::HoldsUtf8(QByteArrayView Utf8)
{
    if (KeepsAscii_ && IsAscii(Utf8))
        return true;
    return Holds(QString::fromUtf8(Utf8));
}

// Grows Out to the upper bound, encodes straight into it, then trims to where the encoder stopped.
// The encoder's state carries over from one call to the next.
void ExportEncoder::Append(QByteArray& Out, QStringView Text)
{
    const qsizetype start = Out.size();
    Out.resize(start + Encoder_.requiredSpace(Text.size()));
    char* end = Encoder_.appendToBuffer(Out.data() + start, Text);
    Out.resize(end - Out.constData());
}

void ExportEncoder::AppendUtf8(QByteArray& Out, QByteArrayView Utf8)
{
    if (KeepsAscii_ && IsAscii(Utf8)) {
        Out.append(Utf8);
        return;
    }
    // UTF-16 takes no more units than UTF-8 takes bytes.
    if (Scratch_.size() < Utf8.size())
        Scratch_.resize(Utf8.size());
    // Scratch_ only grows and may hold the rest of a longer field, so the text's length comes from
    // the returned end, not from Scratch_.size().
    const QChar* end = Utf8_.appendToBuffer(Scratch_.data(), Utf8);
    Append(Out, QStringView(Scratch_.constData(), end - Scratch_.constData()));
}

void SqlResultModel::Load(DbQuery& Query)
{
    // Read first, so a failure leaves the shown result as it was.
    SqlResultModel loaded;
    for (int column = 0; column < Query.FieldCount(); ++column) {
        loaded.Names_ << Query.FieldName(column);
        loaded.BinaryColumns_.push_back(Query.FieldIsBinary(column));
    }
    const int columns = static_cast<int>(loaded.Names_.size());
    QByteArray packed;
    QByteArray scratch;
    for (; !Query.Eof(); Query.Next()) {
        // Emptied, not replaced, so the buffer's memory serves the next record too.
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
    // The fields change between the two reset signals, so an attached view drops its old indexes
    // and never reads half of one result and half of another.
    beginResetModel();
    Open_ = true;
    Names_ = std::move(Loaded.Names_);
    Blocks_ = std::move(Loaded.Blocks_);
    Records_ = std::move(Loaded.Records_);
    BinaryColumns_ = std::move(Loaded.BinaryColumns_);
    // Editability belongs to the previous result's columns. SetEditable and SetTextColumns
    // therefore have to come after Load or Adopt.
    EditableColumns_.clear();
    TextColumns_.clear();
    ReadOnlyReason_.clear();
    Pending_.reset();
    endResetModel();
}

void SqlResultModel::SetEditable(std::vector<bool> EditableColumns)
{
    EditableColumns_ = std::move(EditableColumns);
    // Padded with false or cut to the column count, because flags indexes this vector by column
    // without a check.
    EditableColumns_.resize(static_cast<size_t>(Names_.size()));
    ReadOnlyReason_.clear();
}

void SqlResultModel::SetTextColumns(std::vector<bool> TextColumns)
{
    TextColumns_ = std::move(TextColumns);
}

// What SetTextColumns gave wins; a column beyond that list falls back to the query's binary flag,
// and one unknown to both counts as text.
bool SqlResultModel::IsTextColumn(int Column) const
{
    const auto at = static_cast<size_t>(Column);
    if (at < TextColumns_.size())
        return TextColumns_[at];
    return at >= BinaryColumns_.size() || !BinaryColumns_[at];
}

void SqlResultModel::Close()
{
    beginResetModel();
    Open_ = false;
    Names_.clear();
    Blocks_.clear();
    Records_.clear();
    BinaryColumns_.clear();
    EditableColumns_.clear();
    TextColumns_.clear();
    ReadOnlyReason_.clear();
    Pending_.reset();
    endResetModel();
}

void SqlResultModel::ReplaceRecord(qint64 Row, const std::vector<FieldValue>& Values)
{
    // Pack runs before the element on the left is looked up (C++17 order of assignment), which
    // matters because Pack may reallocate Records_. The old bytes stay in their block, unused,
    // until the result is replaced or closed.
    Records_[static_cast<size_t>(Row)] = Pack(Values);
    RowChanged(Row);
}

std::vector<qint64> SqlResultModel::RecordsHolding(const std::vector<int>& Fields, const std::vector<FieldValue>& Values,
                                                   qint64 Except) const
{
    // The wanted values are turned into UTF-8 once, so stored fields can be compared as bytes
    // without decoding any record.
    std::vector<std::optional<QByteArray>> wanted(Values.size());
    for (const int field : Fields) {
        if (const FieldValue& value = Values[static_cast<size_t>(field)])
            wanted[static_cast<size_t>(field)] = value->toUtf8();
    }
    std::vector<qint64> rows;
    for (qint64 row = 0; row < RecordCount(); ++row) {
        // A pending insert is stored as a placeholder of NULLs and would falsely match a search
        // for NULLs. A pending edit is compared by its stored values.
        if (row == Except || (Pending_ && Pending_->Inserted && Pending_->Row == row))
            continue;
        const bool same = std::all_of(Fields.begin(), Fields.end(), [&](int Field) {
            const std::optional<QByteArrayView> stored = StoredField(row, Field);
            const std::optional<QByteArray>& value = wanted[static_cast<size_t>(Field)];
            // NULL matches only NULL here, unlike in an SQL comparison; an empty text is not NULL.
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
    // Must happen while the row can still be put back: an inserted record disappears, an edited
    // one shows its stored values again.
    CancelPending();
    EditableColumns_.clear();
    ReadOnlyReason_ = Reason;
}

// A record never spans two blocks. If it does not fit in the last block, the space left there
// stays unused and a new block is opened. One larger than the usual size gets a block of exactly
// its own size: a first record of 100000 bytes gets 100000, not 65536.
void SqlResultModel::AddRecord(const QByteArray& Packed)
{
    const auto size = static_cast<size_t>(Packed.size());
    if (Blocks_.empty() || Blocks_.back().Capacity - Blocks_.back().Size < size) {
        const size_t capacity = std::max(Blocks_.empty() ? FirstBlockBytes : BlockBytes, size);
        Blocks_.push_back(Block{AllocateBlock(capacity), 0, capacity});
    }
    Block& block = Blocks_.back();
    // Block 2 at offset 0x10 is listed as 0x0000000200000010. The offset is taken before Size
    // grows, so it points at the record's first byte.
    Records_.push_back((static_cast<std::uint64_t>(Blocks_.size() - 1) << 32) | block.Size);
    std::memcpy(block.Data.get() + block.Size, Packed.constData(), size);
    block.Size += size;
}

const unsigned char* SqlResultModel::Record(qint64 Row) const
{
    const std::uint64_t where = Records_[static_cast<size_t>(Row)];
    return Blocks_[where >> 32].Data.get() + (where & 0xFFFFFFFFu);
}

// Undoes AppendLength and the added one: 0xAC 0x02 gives 0x2C + (2 << 7) = 300, so the text has
// 299 bytes. Field must stand at the start of a field and is left at the first byte of its text.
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
    return static_cast<qint64>(Records_.size());
}

// Fields have no index of their own, so the ones before Column are stepped over. Column must exist
// in the record, since nothing else ends the loop. The view points into the block, not to a copy.
std::optional<QByteArrayView> SqlResultModel::StoredField(qint64 Row, int Column) const
{
    const unsigned char* field = Record(Row);
    for (int column = 0;; ++column) {
        const qsizetype length = FieldLength(field);
        if (column == Column)
            return length < 0 ? std::nullopt : std::optional(QByteArrayView(field, length));
        // NULL has length -1 and no bytes, so the step is kept from going backwards.
        field += std::max<qsizetype>(length, 0);
    }
}

// Walks the record once, where a StoredField call per column would start from the first field each
// time. The record must have been packed with one field per name in Names_.
template <typename Visit>
void SqlResultModel::ForEachStoredField(qint64 Row, Visit&& VisitField) const
{
    const unsigned char* field = Record(Row);
    for (int column = 0; column < Names_.size(); ++column) {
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
    // The row being edited answers with its typed values. NULL and an empty text look the same
    // here; IsNull tells them apart.
    if (Pending_ && Pending_->Row == Row)
        return Pending_->Values[static_cast<size_t>(Column)].value_or(QString());
    const std::optional<QByteArrayView> field = StoredField(Row, Column);
    return field ? QString::fromUtf8(*field) : QString();
}

bool SqlResultModel::IsNull(qint64 Row, int Column) const
{
    if (Pending_ && Pending_->Row == Row)
        return !Pending_->Values[static_cast<size_t>(Column)].has_value();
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
    // Values needs an entry for each column, because readers take the number of fields from
    // Names_.
    for (const FieldValue& value : Values)
        AppendField(packed, value ? &*value : nullptr, scratch);
    AddRecord(packed);
    // AddRecord listed it as the last record; the caller puts it where it belongs.
    const std::uint64_t where = Records_.back();
    Records_.pop_back();
    return where;
}

void SqlResultModel::RowChanged(qint64 Row)
{
    emit dataChanged(index(static_cast<int>(Row), 0), index(static_cast<int>(Row), columnCount() - 1));
    // The row's header changes too: it carries the mark of a pending record.
    emit headerDataChanged(Qt::Vertical, static_cast<int>(Row), static_cast<int>(Row));
}

void SqlResultModel::StartEdit(qint64 Row)
{
    // Starting again on the same row keeps what has been typed so far.
    if (Pending_ && Pending_->Row == Row)
        return;
    // Another pending record is dropped; an inserted one before Row takes its row with it.
    if (Pending_ && Pending_->Inserted && Pending_->Row < Row)
        --Row;
    // Cancelled before StoredValues reads the row, when Row already has its new number: with an
    // insert pending at 2, row 5 becomes row 4.
    CancelPending();
    PendingRecord pending;
    pending.Row = Row;
    pending.Values = StoredValues(Row);
    pending.Changed.assign(pending.Values.size(), false);
    Pending_ = std::move(pending);
    emit headerDataChanged(Qt::Vertical, static_cast<int>(Row), static_cast<int>(Row));
}

void SqlResultModel::StartInsert(qint64 Row)
{
    if (Pending_ && Pending_->Inserted && Pending_->Row < Row)
        --Row;
    CancelPending();
    // Clamped after the cancel, which may have shortened the list. A Row equal to the record count
    // appends.
    Row = std::clamp<qint64>(Row, 0, RecordCount());
    const std::vector<FieldValue> empty(static_cast<size_t>(Names_.size()));
    // The new row needs stored bytes as well, since StoredField reads them even while it is
    // pending. They are packed before beginInsertRows because Pack lengthens Records_ for a
    // moment.
    const std::uint64_t where = Pack(empty);
    beginInsertRows({}, static_cast<int>(Row), static_cast<int>(Row));
    Records_.insert(Records_.begin() + Row, where);
    // Set before endInsertRows, so a view that reacts to the signal already finds the row pending.
    Pending_ = PendingRecord{Row, true, empty, std::vector<bool>(empty.size(), false)};
    endInsertRows();
}

void SqlResultModel::SetValue(qint64 Row, int Column, const FieldValue& Value)
{
    StartEdit(Row);
    const auto column = static_cast<size_t>(Column);
    // An equal value changes nothing, but the record stays pending from StartEdit.
    if (Pending_->Values[column] == Value)
        return;
    Pending_->Values[column] = Value;
    // Stays set even if the old value is typed again later.
    Pending_->Changed[column] = true;
    // The row is taken from Pending_, since StartEdit may have moved it by dropping an earlier
    // insert.
    const QModelIndex cell = index(static_cast<int>(Pending_->Row), Column);
    emit dataChanged(cell, cell);
}

void SqlResultModel::CommitPending()
{
    if (!Pending_)
        return;
    const qint64 row = Pending_->Row;
    const std::vector<FieldValue> values = std::move(Pending_->Values);
    // Cleared before RowChanged, so views answering the signal read the stored record and the
    // header loses its mark.
    Pending_.reset();
    Records_[static_cast<size_t>(row)] = Pack(values);
    RowChanged(row);
}

void SqlResultModel::CancelPending()
{
    if (!Pending_)
        return;
    const PendingRecord pending = std::move(*Pending_);
    Pending_.reset();
    if (pending.Inserted)
        RemoveRecord(pending.Row);
    else
        RowChanged(pending.Row);
}

void SqlResultModel::RemoveRecord(qint64 Row)
{
    // A pending edit of the removed row goes with it; one further down moves up with its row.
    if (Pending_ && Pending_->Row == Row)
        Pending_.reset();
    beginRemoveRows({}, static_cast<int>(Row), static_cast<int>(Row));
    Records_.erase(Records_.begin() + Row);
    if (Pending_ && Pending_->Row > Row)
        --Pending_->Row;
    endRemoveRows();
}

void SqlResultModel::AppendLine(QString& Line, qint64 Row) const
{
    ForEachStoredField(Row, [&Line](int Column, const std::optional<QByteArrayView>& Field) {
        if (Column > 0)
            Line += QLatin1Char('\t');
        // NULL and an empty text both leave nothing between the tabs: 1, NULL, x gives "1", two
        // tabs, "x".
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
    for (const QString& name : Names_) {
        if (!Encoder.Holds(name))
            return false;
    }
    bool fits = true;
    for (qint64 row = 0; row < RecordCount() && fits; ++row) {
        // The walk cannot be broken off, so after the first misfit the remaining fields of the
        // record are passed over unchecked.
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
            // Separators need encoding too where ASCII is not kept: in UTF-16 a tab takes two
            // bytes.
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
    return Parent.isValid() ? 0 : static_cast<int>(Names_.size());
}

QVariant SqlResultModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid())
        return {};
    switch (Role) {
    // Only the display is shortened. An editor has to start from the whole text, or the cut form
    // would be saved as the value.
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
    // IsEditable comes first because EditableColumns_ is empty for a read-only result and must not
    // be indexed then.
    if (Index.isValid() && IsEditable() && EditableColumns_[static_cast<size_t>(Index.column())]
        && !TooLongToEdit(Index.row(), Index.column()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool SqlResultModel::setData(const QModelIndex& Index, const QVariant& Value, int Role)
{
    if (!Index.isValid() || Role != Qt::EditRole || !(flags(Index) & Qt::ItemIsEditable))
        return false;
    // One record at a time: another one pending is posted or cancelled first.
    if (Pending_ && Pending_->Row != Index.row())
        return false;
    FieldValue value;
    if (!Value.isNull())
        value = Value.toString();
    // Emptying "abc" in a text column stores an empty text; emptying a number stores NULL.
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

// Counts the bytes that begin a character, so nothing has to be decoded.
qsizetype CharacterCount(QByteArrayView Utf8)
{
    return std::count_if(Utf8.begin(), Utf8.end(), [](char Byte) { return (static_cast<unsigned char>(Byte) & 0xC0) != 0x80; });
}

QString Shortened(const QString& Start, qsizetype Length, bool Binary)
{
    // A binary text is "0x" and two digits per byte: 1002 characters are reported as 500 bytes.
    return Start + (Binary ? QStringLiteral("… (всего %1 байт)").arg((Length - 2) / 2) : QStringLiteral("… (всего %1 символов)").arg(Length));
}

}  // namespace

QString SqlResultModel::ShownText(qint64 Row, int Column) const
{
    const bool binary = static_cast<size_t>(Column) < BinaryColumns_.size() && BinaryColumns_[static_cast<size_t>(Column)];
    if (Pending_ && Pending_->Row == Row) {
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
    if (static_cast<size_t>(Column) >= BinaryColumns_.size() || !BinaryColumns_[static_cast<size_t>(Column)])
        return false;
    const std::optional<QByteArrayView> field = StoredField(Row, Column);
    // Hexadecimal digits take one byte each, so the stored size is the character count. 16382
    // bytes of data make 32766 characters and can be edited; 16383 make 32768 and cannot.
    return field && field->size() > MaxEditedBinaryChars;
}

QVariant SqlResultModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Role != Qt::DisplayRole)
        return {};
    if (Orientation == Qt::Horizontal)
        return Section < Names_.size() ? QVariant(Names_[Section]) : QVariant();
    // The record being edited is marked, a new one has no number yet.
    if (Pending_ && Pending_->Row == Section)
        return Pending_->Inserted ? QStringLiteral("*") : QStringLiteral("%1 ✎").arg(Section + 1);
    // Sections count from 0 and the numbers shown from 1.
    return Section + 1;
}

}  // namespace kestrum::tool
