#pragma once

// The SQL console's result: the records of a query, copied once as it is read and held packed, so the
// connection is free at once and a view asks only for the rows it shows. A record is its fields one
// after another in large blocks, each as its length (a variable-length number, 0 for NULL) and its
// UTF-8 text; per record only where it starts is kept. A million short records cost little more
// than their text.

#include "tool/core/BlockMemory.h"
#include "sqlserver/db/DbConnection.h"

#include <QAbstractTableModel>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrum::tool {

// Encodes the export's text for its file: ASCII text of a code page that keeps ASCII as it is (the
// ANSI code pages, UTF-8) is copied byte for byte; anything else goes through the encoder.
class ExportEncoder {
public:
    explicit ExportEncoder(QStringEncoder Encoder);

    bool KeepsAscii() const { return KeepsAscii_; }
    // Whether the code page holds every character of Text (checked by encoding and decoding back).
    bool Holds(QStringView Text);
    bool HoldsUtf8(QByteArrayView Utf8);
    void Append(QByteArray& Out, QStringView Text);
    // Utf8 is a field's packed UTF-8 text.
    void AppendUtf8(QByteArray& Out, QByteArrayView Utf8);

private:
    QStringEncoder Encoder_;
    QStringDecoder Utf8_;
    QStringDecoder Back_;  // the code page's decoder
    bool KeepsAscii_ = false;
    QString Scratch_;
};

// A field's value in its editing form; nothing for NULL.
using FieldValue = std::optional<QString>;

// The record being edited or inserted: its values as the user has typed them so far.
struct PendingRecord {
    qint64 Row = -1;
    bool Inserted = false;
    std::vector<FieldValue> Values;
    std::vector<bool> Changed;
};

class SqlResultModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Replaces the content by the records of an open query, from its current record to its last. On
    // an error the content stays as it was.
    void Load(DbQuery& Query);
    // Whether a result is held (also one without records).
    bool IsOpen() const { return Open_; }
    // Takes over Loaded's result (Loaded is left empty), as Load would have read it.
    void Adopt(SqlResultModel& Loaded);
    // Lets go of the result: nothing is shown and an export fails as for no result.
    void Close();
    // Replaces the values of a record that is not pending.
    void ReplaceRecord(qint64 Row, const std::vector<FieldValue>& Values);
    // The records other than Except whose Fields hold Values.
    std::vector<qint64> RecordsHolding(const std::vector<int>& Fields, const std::vector<FieldValue>& Values,
                                       qint64 Except) const;

    QStringList ColumnNames() const { return Names_; }
    qint64 RecordCount() const;
    // The field's text in its editing form: empty for NULL, binary data as "0x" and hexadecimal digits.
    QString Text(qint64 Row, int Column) const;
    bool IsNull(qint64 Row, int Column) const;
    // The record as it is held, without the changes of a pending edit.
    std::vector<FieldValue> StoredValues(qint64 Row) const;
    // Appends the record's field texts joined by tabs.
    void AppendLine(QString& Line, qint64 Row) const;
    // Whether Encoder's code page holds every column name and field text.
    bool FitsEncoder(ExportEncoder& Encoder) const;
    // Appends the same line ended by CR LF, encoded for the export file.
    void AppendEncodedLine(QByteArray& Out, qint64 Row, ExportEncoder& Encoder) const;

    // Editing. A result is read-only (the reason says why) unless the columns that may be changed
    // are named; Load makes it read-only with an empty reason until then.
    void SetEditable(std::vector<bool> EditableColumns);
    // Per column: whether it holds text. An empty text typed into any other column is NULL.
    void SetTextColumns(std::vector<bool> TextColumns);
    bool IsTextColumn(int Column) const;
    void SetReadOnly(const QString& Reason);
    bool IsEditable() const { return Open_ && !EditableColumns_.empty(); }
    QString ReadOnlyReason() const { return ReadOnlyReason_; }

    // At most one record is pending: edited in place, or inserted (all NULL) before a row. Starting
    // another drops the one pending (the console posts it first).
    const std::optional<PendingRecord>& Pending() const { return Pending_; }
    void StartEdit(qint64 Row);
    void StartInsert(qint64 Row);
    // Sets a field of the pending record (starting an edit of Row when none is pending).
    void SetValue(qint64 Row, int Column, const FieldValue& Value);
    // The pending values become the record's.
    void CommitPending();
    // Drops the pending values; an inserted record goes again.
    void CancelPending();
    void RemoveRecord(qint64 Row);

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    // NULL shows as an empty cell on a grey background, unlike an empty text. A value longer than
    // ShownChars characters is shown shortened, with its full length; the editing role and the
    // export give it whole.
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    static constexpr qsizetype ShownChars = 300;
    // A binary value longer than this many characters of its "0x" form is not edited in the grid.
    static constexpr qsizetype MaxEditedBinaryChars = 32767;
    // Typing into a cell edits its record; an empty text typed over NULL leaves it NULL, and an empty
    // text in a column that does not hold text is NULL.
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;

private:
    // Where a record's fields start.
    const unsigned char* Record(qint64 Row) const;
    // A field's UTF-8 bytes as held, without a pending edit; nothing for NULL.
    std::optional<QByteArrayView> StoredField(qint64 Row, int Column) const;
    // Hands each field of the record as held to Visit(column, bytes or nothing for NULL).
    template <typename Visit>
    void ForEachStoredField(qint64 Row, Visit&& VisitField) const;
    // Reads the length of the field at Field and moves past it; -1 for NULL.
    static qsizetype FieldLength(const unsigned char*& Field);
    void AddRecord(const QByteArray& Packed);
    // Packs Values at the end of the blocks; where they start.
    std::uint64_t Pack(const std::vector<FieldValue>& Values);
    void RowChanged(qint64 Row);
    // The cell as shown: shortened when long.
    QString ShownText(qint64 Row, int Column) const;
    // A binary value too long to edit in the grid.
    bool TooLongToEdit(qint64 Row, int Column) const;

    // A small result takes a small first block; a large one goes on in blocks of two huge pages.
    static constexpr size_t FirstBlockBytes = 64 * 1024;
    static constexpr size_t BlockBytes = 2 * HugeBlockBytes;

    struct Block {
        BlockMemory Data;
        size_t Size = 0;
        size_t Capacity = 0;
    };

    bool Open_ = false;
    QStringList Names_;
    std::vector<Block> Blocks_;
    // Block number in the high 32 bits, offset in the low ones.
    std::vector<std::uint64_t> Records_;

    std::vector<bool> EditableColumns_;  // empty: read-only
    std::vector<bool> TextColumns_;      // empty: all but the binary ones hold text
    std::vector<bool> BinaryColumns_;
    QString ReadOnlyReason_;
    std::optional<PendingRecord> Pending_;
};

}  // namespace kestrum::tool
