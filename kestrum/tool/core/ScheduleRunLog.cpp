/*
 * Reads the end of the run log and turns its lines into entries. ReadRunLog picks the bytes,
 * ParseRunLog splits them and ParseLine judges each line. A bad line is counted and the rest go
 * on; a file that cannot be opened or positioned is reported in Error.
 */
#include "tool/core/ScheduleRunLog.h"

#include "tool/core/ScheduledBackup.h"
#include "utils/MyUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <optional>

namespace kestrum::tool {

namespace {

std::optional<RunLogEntry> ParseLine(const QByteArray& Line)
{
    if (Line.size() > RunLogLineLimit)
        return std::nullopt;
    const QString line = QString::fromUtf8(Line).trimmed();
    const qsizetype first = line.indexOf(QLatin1Char('\t'));
    // Only the first two tabs separate fields; later ones belong to the summary and become blanks
    // below.
    const qsizetype second = first < 0 ? -1 : line.indexOf(QLatin1Char('\t'), first + 1);
    if (second < 0)
        return std::nullopt;
    RunLogEntry entry;
    const QString moment = line.left(first);
    // In 2026-12-17T02:00:00Z the T is at 10 and the Z at 19. Testing the length first keeps both
    // indexes in range.
    if (moment.size() != 20 || moment[10] != QLatin1Char('T') || moment[19] != QLatin1Char('Z'))
        return std::nullopt;
    entry.Started = QDateTime(QDate::fromString(moment.left(10), QStringLiteral("yyyy-MM-dd")),
                              QTime::fromString(moment.mid(11, 8), QStringLiteral("HH:mm:ss")), QTimeZone::utc());
    bool number = false;
    entry.ExitCode = line.mid(first + 1, second - first - 1).toInt(&number);
    if (!entry.Started.isValid() || !number || entry.ExitCode < 0 || entry.ExitCode > 255)
        return std::nullopt;
    entry.Summary = line.mid(second + 1);
    // Shown as plain text; a control character has no business on a label.
    for (QChar& c : entry.Summary) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return entry;
}

}  // namespace

RunLog ParseRunLog(const QByteArray& Tail, bool FromMiddle)
{
    RunLog log;
    QList<QByteArray> lines = Tail.split('\n');
    // The cut may fall inside a line, so the first piece is dropped even when it happens to be
    // whole.
    if (FromMiddle && !lines.isEmpty())
        lines.removeFirst();
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        if (std::optional<RunLogEntry> entry = ParseLine(line))
            log.Entries.push_back(std::move(*entry));
        else
            ++log.BadLines;
    }
    return log;
}

RunLog ReadRunLog(const QString& Folder)
{
    const QString path = IncludeTrailingPathDelimiter(Folder) + RunLogFileName;
    QFile file(path);
    // No log yet is no error: the result is empty, with Error clear.
    if (!QFileInfo(path).isFile())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        RunLog log;
        log.Error = file.errorString();
        return log;
    }
    const qint64 size = file.size();
    const bool fromMiddle = size > RunLogTailBytes;
    if (fromMiddle && !file.seek(size - RunLogTailBytes)) {
        RunLog log;
        log.Error = file.errorString();
        return log;
    }
    // The read is bounded as well, so lines added meanwhile cannot make it larger.
    return ParseRunLog(file.read(RunLogTailBytes), fromMiddle);
}

}  // namespace kestrum::tool
