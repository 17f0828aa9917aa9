#pragma once

// Files written below a folder and files read for storing, with the checks made on the disk itself
// rather than on the text of a path: a link never leads a write out of the folder, a folder is
// never replaced, no permission change follows a link, and opening a pipe or a device never blocks.
// One implementation per platform (ConfinedFilesLinux.cpp, ConfinedFilesWindows.cpp).

#include <QByteArray>
#include <QString>

#include <functional>

namespace kestrum::platform {

enum class WriteStatus {
    Written,
    Outside,         // a folder on the way leads out of the root folder
    FolderInTheWay,  // the target is an existing folder: nothing was touched
    Failed,          // the system refused (the reason in Error); the old file, if any, is whole
};

struct WriteOutcome {
    WriteStatus Status = WriteStatus::Failed;
    QString Error;
};

// Deletes the old file before the new one takes its place; false when it cannot (a program in use),
// and the old file is then moved aside to its name followed by "___". Empty: the new file simply
// replaces the old one (on Linux a running program keeps its old copy open).
using RemoveOldFile = std::function<bool(const QString& FileName)>;

// Writes Data as the whole file RelativePath ("/" between its parts, no "." or ".." part) below
// Root, which must exist. Missing folders on the way are made; each folder on the way must really
// lie inside Root (a link to a folder inside is fine). The data goes to a new file of a short
// unique name in the target's folder, created exclusively and never through a link, which then
// replaces the target: a link at the target is replaced as an entry, never written through. A
// replaced regular file's permission bits are kept.
WriteOutcome WriteFileBelow(const QString& Root, const QString& RelativePath, const QByteArray& Data,
                            const RemoveOldFile& RemoveFile = {});

enum class ReadStatus {
    Read,
    NotRegular,  // a link, pipe, socket, device or folder: not read, never waited for
    Failed,      // could not be opened or read (the reason in Error)
};

struct ReadOutcome {
    ReadStatus Status = ReadStatus::Failed;
    QByteArray Data;
    QString Error;
};

// Reads a regular file whole. A link is not followed; the file is opened without blocking and
// others may go on reading and writing it.
ReadOutcome ReadRegularFile(const QString& FileName);

}  // namespace kestrum::platform
