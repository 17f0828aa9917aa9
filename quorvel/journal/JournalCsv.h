#pragma once

#include "journal/JournalStore.h"

namespace quorvel {

// Writes the documents as CSV for a spreadsheet: UTF-8 with a byte-order mark, a header line, fields in
// quotes where needed, lines ended by CR LF. A field that a spreadsheet would take for a formula (it begins
// with "=", "+", "-" or "@": text from a server could) gets a leading apostrophe. The file is written whole
// beside its place and then put there, so a failure leaves the old file. False with error.
bool WriteDocumentsCsv(const std::vector<JournalDocument>& documents, const QString& path, QString& error);

// The CSV text of the same, as written (without the byte-order mark).
QString DocumentsCsvText(const std::vector<JournalDocument>& documents);

}  // namespace quorvel
