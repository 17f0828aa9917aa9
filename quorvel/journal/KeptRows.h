#pragma once

#include "journal/JournalRecord.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The form of a file of journal rows kept aside at the program's end, while another program held the journal:
// a header line "QUORVEL-KEPT-JOURNAL-ROWS 1 <SHA-256 of the rest>" and a UTF-8 JSON object with the file's
// id and every field of every row. Qt's JSON keeps any text exactly (Cyrillic, zero characters, a lone
// surrogate) and leaves the file readable by a person.
namespace quorvel {

// The rows of one such file, in the order they were to be written.
struct KeptRows {
    QString Id;  // a UUID without braces; the journal remembers it once the rows are written
    std::vector<JournalRecord> Rows;
};

// What a file may hold: a file larger, or with more rows, is not read (nor written).
constexpr qsizetype kMaxKeptRowsBytes = 256 * 1024 * 1024;
constexpr qsizetype kMaxKeptRows = 100000;

// The file's bytes (their size is checked by the writer).
QByteArray KeptRowsBytes(const KeptRows& kept);

// The rows of a file's bytes; nothing, with the reason in Russian, when the bytes are not such a file whole
// (another header or version, a checksum that does not match, a field missing, of another type or out of range,
// anything more than the format has).
std::optional<KeptRows> ReadKeptRows(const QByteArray& bytes, QString& error);

}  // namespace quorvel
