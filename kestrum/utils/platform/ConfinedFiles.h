#pragma once

// Files written below a folder and files read for storing, with the checks made on the disk itself
// rather than on the text of a path: a link never leads a write out of the folder, a folder is
// never replaced, no permission change follows a link, and opening a pipe or a device never blocks.
// One implementation per platform (ConfinedFilesLinux.cpp, ConfinedFilesWindows.cpp).

#include <QByteArray>
#include <QFile>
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

enum class OpenStatus {
    Opened,
    NotRegular,  // a link, pipe, socket, device or folder: never waited for, left closed
    Failed,      // could not be opened (the reason in Error)
};

struct OpenOutcome {
    OpenStatus Status = OpenStatus::Failed;
    QString Error;
};

// Opens a regular file for reading into File, which then owns it. A link is not followed and the
// file is opened without blocking (a pipe put in its place is refused, never waited for); others
// may go on reading and writing it.
OpenOutcome OpenRegularFile(QFile& File, const QString& FileName);

}  // namespace kestrum::platform
