// Recursive file search by mask.

#include "utils/MyUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace kestrum {

namespace {

// Matches one character against the set starting after "[" at Pos; Pos is left after the closing "]".
// Returns nullopt when the set has no closing bracket.
std::optional<bool> MatchSet(QStringView Mask, qsizetype& Pos, QChar C)
{
    qsizetype i = Pos;
    bool negated = false;
    if (i < Mask.size() && Mask[i] == QLatin1Char('!')) {
        negated = true;
        ++i;
    }
    bool found = false;
    for (; i < Mask.size() && Mask[i] != QLatin1Char(']'); ++i) {
        const QChar low = Mask[i];
        if (i + 2 < Mask.size() && Mask[i + 1] == QLatin1Char('-') && Mask[i + 2] != QLatin1Char(']')) {
            const QChar high = Mask[i + 2];
            if (C >= low && C <= high)
                found = true;
            i += 2;
        } else if (C == low) {
            found = true;
        }
    }
    if (i >= Mask.size())
        return std::nullopt;
    Pos = i + 1;
    return found != negated;
}

// Attribute bits of a directory entry as the search filter sees them.
int EntryAttributes(const QFileInfo& Entry)
{
    int attributes = 0;
    if (Entry.isDir())
        attributes |= faDirectory;
    if (Entry.fileName().startsWith(QLatin1Char('.')))
        attributes |= faHidden;
    if (!Entry.isDir() && !Entry.isFile())
        attributes |= faSysFile;  // devices, sockets, pipes
    if (!Entry.isWritable())
        attributes |= faReadOnly;
    return attributes;
}

// An entry passes when each of its special attributes is asked for; plain files always pass.
bool PassesFilter(int Attributes, int Filter)
{
    constexpr int special = faHidden | faSysFile | faDirectory;
    return (Attributes & special & ~Filter) == 0;
}

}  // namespace

bool MatchesMask(const QString& Name, const QString& Mask)
{
    // Iterative matching with one remembered star: on a mismatch the last star takes one more character.
    const QStringView mask(Mask);
    qsizetype n = 0;
    qsizetype m = 0;
    qsizetype starMask = -1;
    qsizetype starName = 0;
    while (n < Name.size()) {
        if (m < mask.size()) {
            const QChar c = mask[m];
            if (c == QLatin1Char('*')) {
                starMask = ++m;
                starName = n;
                continue;
            }
            if (c == QLatin1Char('?')) {
                ++m;
                ++n;
                continue;
            }
            if (c == QLatin1Char('[')) {
                qsizetype after = m + 1;
                const std::optional<bool> inSet = MatchSet(mask, after, Name[n]);
                if (inSet && *inSet) {
                    m = after;
                    ++n;
                    continue;
                }
                // A bracket without its closing one stands for itself.
                if (!inSet && Name[n] == c) {
                    ++m;
                    ++n;
                    continue;
                }
            } else if (c == Name[n]) {
                ++m;
                ++n;
                continue;
            }
        }
        if (starMask < 0)
            return false;
        m = starMask;
        n = ++starName;
    }
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

namespace {

void SearchFolder(const QString& Folder, const QString& Mask, QStringList& List, bool Recursive, bool AddFolders,
                  int AttrFilter, int MaxCount, QSet<QString>& Visited)
{
    const QString folder = IncludeTrailingPathDelimiter(Folder);
    const QDir dir(folder);
    if (!dir.exists())
        return;
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (MaxCount > 0 && List.size() >= MaxCount)
            return;
        if (!PassesFilter(EntryAttributes(entry), AttrFilter))
            continue;
        const QString path = folder + entry.fileName();
        if (entry.isDir()) {
            if (AddFolders)
                List.append(path);
            // Folders reached through a link are entered too; a folder already searched is not
            // entered again, so links leading round in a circle end.
            if (!Recursive)
                continue;
            const QString real = entry.canonicalFilePath();
            if (!real.isEmpty() && !Visited.contains(real)) {
                Visited.insert(real);
                SearchFolder(path, Mask, List, Recursive, AddFolders, AttrFilter, MaxCount, Visited);
            }
            continue;
        }
        if (MatchesMask(entry.fileName().toLower(), Mask))
            List.append(path);
    }
}

}  // namespace

void SearchFiles(const QString& Folder, const QString& Mask, QStringList& List, bool Recursive, bool AddFolders,
                 int AttrFilter, int MaxCount)
{
    QSet<QString> visited;
    const QString real = QFileInfo(Folder).canonicalFilePath();
    if (!real.isEmpty())
        visited.insert(real);
    SearchFolder(Folder, (Mask.isEmpty() ? QStringLiteral("*.*") : Mask).toLower(), List, Recursive, AddFolders,
                 AttrFilter, MaxCount, visited);
}

}  // namespace kestrum
