// Text routines on paths: delimiters, folder and extension parts, replacement, "\.." resolution.
// On Windows both "\" and "/" separate folders; elsewhere only "/".

#include "utils/MyUtils.h"
#include "utils/platform/Platform.h"

#include <algorithm>

namespace kestrum {

namespace {

// Whether the delimiter of the platform means Windows: "\", where "/" separates folders as well
// (Windows takes both, and Qt hands out paths with "/").
bool WindowsPaths(QChar Delimiter)
{
    return Delimiter == QLatin1Char('\\');
}

bool IsDelimiter(QChar c, QChar Delimiter)
{
    return c == Delimiter || (WindowsPaths(Delimiter) && c == QLatin1Char('/'));
}

// Characters that end the folder part of a path: a delimiter, and the drive colon on Windows.
bool IsFolderEnd(QChar c, QChar Delimiter)
{
    return IsDelimiter(c, Delimiter) || (WindowsPaths(Delimiter) && c == QLatin1Char(':'));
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
    if (!Path.isEmpty() && IsDelimiter(Path.back(), delimiter))
        return Path;
    // A path goes on with the delimiter it is written with, so one from Qt keeps its slashes.
    for (qsizetype i = Path.size() - 1; i >= 0; --i) {
        if (IsDelimiter(Path[i], delimiter))
            return Path + Path[i];
    }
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
    // "\..\" segments; on Windows "/" separates them as well ("C:/a/b/../c"), elsewhere "/" is
    // the file system's own business.
    const QChar backslash = QLatin1Char('\\');
    const bool slashes = WindowsPaths(PathDelimiter());
    const auto isSeparator = [&](QChar c) { return c == backslash || (slashes && c == QLatin1Char('/')); };
    QString text = Path;
    qsizetype from = std::max<qsizetype>(Start, 1) - 1;
    for (;;) {
        qsizetype hit = from;
        while (hit + 2 < text.size() && !(isSeparator(text[hit]) && text[hit + 1] == QLatin1Char('.') && text[hit + 2] == QLatin1Char('.')))
            ++hit;
        if (hit + 2 >= text.size())
            return text;
        // Only a whole ".." segment counts: the dots must be followed by a separator.
        if (hit + 3 >= text.size() || !isSeparator(text[hit + 3])) {
            from = hit + 3;
            continue;
        }
        qsizetype folderStart = hit - 1;
        while (folderStart >= 0 && !isSeparator(text[folderStart]))
            --folderStart;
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
