/*
 * Tells paths of this system from paths that only the server understands, and picks the delimiter
 * for joining onto them by looking at the text alone; the disk is never consulted.
 */
#include "sqlserver/ServerPath.h"

#include "utils/MyUtils.h"

#include <QDir>

namespace kestrum {

namespace {

// The limit of 128 keeps out letters beyond ASCII, which isLetter() accepts but no drive can have.
bool HasDriveLetter(const QString& Path)
{
    return Path.size() >= 2 && Path[1] == QLatin1Char(':') && Path[0].isLetter() && Path[0].unicode() < 128;
}

}  // namespace

bool IsLocalPath(const QString& Path)
{
#ifdef Q_OS_WIN
    const auto separator = [&Path](qsizetype i) {
        return Path[i] == QLatin1Char('\\') || Path[i] == QLatin1Char('/');
    };
    // The size check comes first so that index 2 is valid. "C:" and "C:Data" fail, being relative
    // to the drive's current folder.
    return Path.size() > 2 && ((HasDriveLetter(Path) && separator(2)) || (separator(0) && separator(1)));
#else
    return !Path.isEmpty() && QDir::isAbsolutePath(Path);
#endif
}

QString ServerPathText(const QString& Path)
{
    return IsLocalPath(Path) ? QDir::toNativeSeparators(Path) : Path;
}

QChar ServerPathDelimiter(const QString& Path)
{
    // A drive letter outweighs the slashes in the text: "D:/Data" gives "\". Otherwise the
    // delimiter that occurs first decides.
    if (HasDriveLetter(Path) || Path.startsWith(QLatin1String("\\\\")))
        return QLatin1Char('\\');
    const qsizetype backslash = Path.indexOf(QLatin1Char('\\'));
    const qsizetype slash = Path.indexOf(QLatin1Char('/'));
    if (backslash >= 0 && (slash < 0 || backslash < slash))
        return QLatin1Char('\\');
    if (slash >= 0)
        return QLatin1Char('/');
    return PathDelimiter();
}

QString WithServerDelimiter(const QString& Folder)
{
    // Either delimiter at the end counts, so none is doubled. An empty Folder becomes this
    // system's delimiter alone.
    if (Folder.endsWith(QLatin1Char('\\')) || Folder.endsWith(QLatin1Char('/')))
        return Folder;
    return Folder + ServerPathDelimiter(Folder);
}

}  // namespace kestrum
