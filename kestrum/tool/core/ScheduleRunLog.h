#pragma once

// The run log the scheduled backup appends to beside its manifest (kestrum_schedule.log): one line
// per run, the start in UTC, a tab, the exit code, a tab, the summary. The file is outside input:
// only its end is read, and lines that are not of that form are counted and left out.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace kestrum::tool {

// The end of the log that is read; older runs are not shown.
inline constexpr qint64 RunLogTailBytes = 256 * 1024;
// The longest line taken; a summary is one line of a few hundred characters.
inline constexpr qsizetype RunLogLineLimit = 4096;

struct RunLogEntry {
    QDateTime Started;  // UTC
    int ExitCode = 0;
    QString Summary;
};

struct RunLog {
    std::vector<RunLogEntry> Entries;  // in the file's order
    int BadLines = 0;
    QString Error;  // the file could not be read; empty when it was (or is not there yet)
};

// The lines of Tail; FromMiddle: the bytes begin inside the file, so their first line is a piece.
RunLog ParseRunLog(const QByteArray& Tail, bool FromMiddle);
// The end of Folder's run log; no file is an empty log.
RunLog ReadRunLog(const QString& Folder);

}  // namespace kestrum::tool
