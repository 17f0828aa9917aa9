/*
 * Picks the full backups of one database that exceed the number to keep, deletes their files and
 * lists the files the manifest does not know. PlanRetention only reads the manifest and copies
 * entries into two lists; ApplyRetention takes the second list, checks each file against its
 * entry, then changes the folder and the manifest in memory. Nothing here saves the manifest, so
 * the caller has to do that afterwards.
 */
#include "tool/core/Retention.h"

#include "utils/MyUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace kestrum::tool {

namespace {

// A longer LSN is a larger one; among equal lengths the text compares as the number does.
bool LsnBefore(const QString& Left, const QString& Right)
{
    // Plain text order would put 1000 before 999, so the lengths decide first.
    if (Left.size() != Right.size())
        return Left.size() < Right.size();
    return Left < Right;
}

// Sorts the newest first: the higher sequence wins, and on a tie the arguments are swapped for
// LsnBefore so that the larger last LSN leads.
bool NewerRun(const ManifestEntry& Left, const ManifestEntry& Right)
{
    if (Left.Sequence != Right.Sequence)
        return Left.Sequence > Right.Sequence;
    return LsnBefore(Right.LastLsn, Left.LastLsn);
}

// The file's SHA-256 in lower-case hex, or nothing when it cannot be read.
std::optional<QString> ContentSha256(const QString& Path, QString& Error)
{
    QFile file(Path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the file in pieces up to its end, so a large backup need not fit in memory; it
    // returns false when a read fails.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        Error = file.errorString();
        return std::nullopt;
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Whether the file holds the bytes the manifest recorded; otherwise why not, in Problems.
bool SameContent(const QString& Path, const QString& Sha256, const QString& Name, QStringList& Problems)
{
    QString error;
    const std::optional<QString> sha = ContentSha256(Path, error);
    // A file that cannot be read counts as different, so ApplyRetention leaves it in place.
    if (!sha) {
        Problems << Name + QStringLiteral(" — не прочитан для сверки с манифестом: ") + error + QStringLiteral("; оставлен");
        return false;
    }
    if (sha->compare(Sha256, Qt::CaseInsensitive) != 0) {
        Problems << Name + QStringLiteral(" — содержимое не то, что в манифесте (SHA-256): файл заменен, оставлен");
        return false;
    }
    return true;
}

}  // namespace

int KeptBackups(int Setting)
{
    // A setting of 1, 0 or below zero gives 2, so the cast to an unsigned size in PlanRetention
    // gets no negative number.
    return std::max(Setting, MinimumKeptBackups);
}

RetentionPlan PlanRetention(const BackupManifest& Manifest, const QString& Server, const QString& Database, int Keep)
{
    std::vector<ManifestEntry> candidates;
    for (const ManifestEntry& entry : Manifest.Entries) {
        // ApplyRetention appends the name to the folder, hence the demand for a plain file name.
        if (entry.Verified && entry.Type == QLatin1String("FULL") && IsPlainFileName(entry.File)
            && entry.Server.compare(Server, Qt::CaseInsensitive) == 0
            && entry.Database.compare(Database, Qt::CaseInsensitive) == 0)
            candidates.push_back(entry);
    }
    std::stable_sort(candidates.begin(), candidates.end(), NewerRun);
    const auto kept = static_cast<std::size_t>(KeptBackups(Keep));
    RetentionPlan plan;
    // With Keep 2 and the sequences 5, 9 and 7 the order is 9, 7, 5: the first two are kept and 5
    // is removed.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        (i < kept ? plan.Kept : plan.Removed).push_back(candidates[i]);
    return plan;
}

RetentionResult ApplyRetention(const QString& Folder, BackupManifest& Manifest, const RetentionPlan& Plan)
{
    RetentionResult result;
    const QString folder = IncludeTrailingPathDelimiter(Folder);
    // The hash reads the whole file, so it is taken only once type and size match; an entry
    // without a hash is judged by its size alone.
    for (const ManifestEntry& entry : Plan.Removed) {
        const QString path = folder + entry.File;
        const QFileInfo info(path);
        bool forget = false;
        // exists() follows a link and is false when the target is missing; the second test keeps
        // such a link from passing for a file already gone.
        if (!info.exists() && !info.isSymLink()) {
            result.Forgotten << entry.File;
            forget = true;
        } else if (info.isSymLink() || !info.isFile()) {
            result.Problems << entry.File + QStringLiteral(" — не обычный файл, оставлен");
        } else if (info.size() != entry.Size) {
            result.Problems << entry.File + QStringLiteral(" — размер ") + QString::number(info.size())
                                   + QStringLiteral(" байт, а в манифесте ") + QString::number(entry.Size)
                                   + QStringLiteral(": файл заменен, оставлен");
        } else if (!entry.Sha256.isEmpty() && !SameContent(path, entry.Sha256, entry.File, result.Problems)) {
            // Another backup of the same size under this name (an interactive backup to it): left.
        } else if (QFile file(path); !file.remove()) {
            result.Problems << entry.File + QStringLiteral(" — не удален: ") + file.errorString();
        } else {
            result.Deleted << entry.File;
            forget = true;
        }
        if (forget) {
            // The plan holds copies, so erasing here does not disturb the loop. Both fields must
            // match: a later run's entry under the same file name stays.
            std::erase_if(Manifest.Entries, [&entry](const ManifestEntry& Listed) {
                return Listed.Sequence == entry.Sequence && Listed.File == entry.File;
            });
        }
    }
    return result;
}

QStringList UnknownFiles(const QString& Folder, const BackupManifest& Manifest, const QStringList& Own)
{
    QStringList unknown;
    // QDir leaves hidden and system entries out unless they are asked for.
    const QFileInfoList files = QDir(Folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& info : files) {
        const QString name = info.fileName();
        if (Own.contains(name) || Manifest.Find(name) != nullptr || name == ManifestFileName
            || name.startsWith(ManifestFileName + QStringLiteral(".kst")))
            continue;
        unknown << name;
    }
    return unknown;
}

}  // namespace kestrum::tool
