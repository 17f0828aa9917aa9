#pragma once

#include "journal/KeptRows.h"

#include <QString>
#include <QStringList>

// The files of rows kept aside beside a journal ("journal.sqlite.kept-<UTC time>-<process id>.json" in the
// journal's folder): written whole by a program that ends while another program holds the journal, read
// back by the next start, which writes their rows to the journal and only then removes them.
namespace quorvel {

// Writes the rows to a new file beside the journal, whole or not at all; false with error. path names the
// file either way. A file this program would not read back is not written.
bool WriteKeptRowsFile(const QString& journalPath, const KeptRows& kept, QString& path, QString& error);

// The files kept beside the journal, oldest first.
QStringList KeptRowsFiles(const QString& journalPath);

enum class KeptFileState {
    Read,
    Gone,        // removed meanwhile (another program wrote its rows)
    Unreadable,  // there, but it could not be read: left for a later start
    Damaged      // not such a file whole (see ReadKeptRows)
};

struct KeptFile {
    KeptFileState State = KeptFileState::Gone;
    KeptRows Rows;
    QString Error;
};

// Reads one file, no more than kMaxKeptRowsBytes of it.
KeptFile ReadKeptRowsFile(const QString& path);

// Renames a file that is not to be trusted aside (beside it, never over another file), so that it is neither
// read again nor lost; the new path, or empty when it could not be renamed.
QString MoveKeptFileAside(const QString& path);

}  // namespace quorvel
