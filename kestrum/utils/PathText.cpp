// Text routines on paths: delimiters, folder and extension parts, replacement, "\.." resolution.

#include "utils/MyUtils.h"
#include "utils/platform/Platform.h"

#include <algorithm>

namespace kestrum {

namespace {

// Characters that end the folder part of a path: the path delimiter, and the drive colon on Windows.
bool IsFolderEnd(QChar c, QChar delimiter)
{
    return c == delimiter || (delimiter == QLatin1Char('\\') && c == QLatin1Char(':'));
}

// Position (0-based) of Old in Text from the 1-based Start, or -1; Start outside the text finds nothing.
qsizetype FindFrom(const QString& Text, const QString& Old, qsizetype Start)
{
    if (Start < 1 || Start > Text.size())
        return -1;
    return Text.indexOf(Old, Start - 1);
}

}  // namespace

QChar PathDelimiter()
{
    return platform::Current().PathDelimiter();
}

QString IncludeTrailingPathDelimiter(const QString& Path)
{
    const QChar delimiter = PathDelimiter();
    if (Path.endsWith(delimiter))
        return Path;
    return Path + delimiter;
}

QString ExtractFilePath(const QString& FileName)
{
    const QChar delimiter = PathDelimiter();
    for (qsizetype i = FileName.size() - 1; i >= 0; --i) {
        if (IsFolderEnd(FileName[i], delimiter))
            return FileName.left(i + 1);
    }
    return QString();
}

QString ExtractFileExt(const QString& FileName)
{
    const QChar delimiter = PathDelimiter();
    for (qsizetype i = FileName.size() - 1; i >= 0; --i) {
        if (FileName[i] == QLatin1Char('.'))
            return FileName.mid(i);
        if (IsFolderEnd(FileName[i], delimiter))
            break;
    }
    return QString();
}

QString ReplaceAllText(const QString& NewText, const QString& OldText, const QString& Source, qsizetype Start)
{
    QString result = Source;
    if (OldText.isEmpty()) {
        result.insert(std::clamp<qsizetype>(Start - 1, 0, result.size()), NewText);
        return result;
    }
    // When the new text holds the old one, searching on inside it would never end: skip over it.
    const qsizetype step = NewText.contains(OldText) ? NewText.size() : 0;
    qsizetype hit = FindFrom(result, OldText, Start);
    while (hit >= 0) {
        result.replace(hit, OldText.size(), NewText);
        hit = FindFrom(result, OldText, hit + 1 + step);
    }
    return result;
}

QString ReplaceFirstText(const QString& NewText, const QString& OldText, const QString& Source, qsizetype Start)
{
    QString result = Source;
    if (OldText.isEmpty()) {
        result.insert(std::clamp<qsizetype>(Start - 1, 0, result.size()), NewText);
        return result;
    }
    const qsizetype hit = FindFrom(result, OldText, Start);
    if (hit >= 0)
        result.replace(hit, OldText.size(), NewText);
    return result;
}

QString ResolveParentRefs(const QString& Path, qsizetype Start)
{
    static const QString parentRef = QStringLiteral("\\..");
    const QChar backslash = QLatin1Char('\\');
    QString text = Path;
    qsizetype from = std::max<qsizetype>(Start, 1) - 1;
    for (;;) {
        const qsizetype hit = text.indexOf(parentRef, from);
        if (hit < 0)
            return text;
        // Only a whole ".." segment counts: the dots must be followed by a backslash.
        if (hit + 3 >= text.size() || text[hit + 3] != backslash) {
            from = hit + 3;
            continue;
        }
        const qsizetype folderStart = hit > 0 ? text.lastIndexOf(backslash, hit - 1) : -1;
        // Nothing to climb out of (the path's first part, or a ".." kept earlier): left as written
        // for the file system to resolve.
        if (folderStart < 0 || QStringView(text).sliced(folderStart + 1, hit - folderStart - 1) == u"..") {
            from = hit + 3;
            continue;
        }
        text = text.left(folderStart) + text.mid(hit + 3);
        from = folderStart;
    }
}

}  // namespace kestrum
