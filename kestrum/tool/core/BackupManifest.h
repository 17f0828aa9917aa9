#pragma once

// The manifest of the scheduled backups: a small JSON file beside them that records each backup
// the scheduled run made and verified (file name, size, SHA-256, moment in UTC, server, database,
// LSNs). It is the record of truth for retention: msdb's history names the temporary file the
// server wrote, and a file's time on disk follows the clock. Written whole and atomically.

#include <QDateTime>
#include <QString>

#include <vector>

namespace kestrum::tool {

inline const QString ManifestFileName = QStringLiteral("kestrum_backups.json");

struct ManifestEntry {
    // The order of the runs: each entry gets one more than the largest before it, whatever the clock
    // said, so the newest backup is the one with the largest sequence.
    qint64 Sequence = 0;
    QString File;  // a plain name in the manifest's folder
    qint64 Size = 0;
    QString Sha256;    // lower-case hex
    QDateTime Moment;  // UTC, the run's start
    QString Server;
    QString Database;
    QString Type = QStringLiteral("FULL");
    QString FirstLsn;
    QString LastLsn;
    QString BackupSetGuid;
    bool Verified = false;
};

struct BackupManifest {
    std::vector<ManifestEntry> Entries;

    qint64 NextSequence() const;
    // The entry naming File (compared as the file system of this platform compares names), or null.
    const ManifestEntry* Find(const QString& File) const;
};

// A name that stays in its folder: not empty, no separator, not "." or "..".
bool IsPlainFileName(const QString& Name);

QByteArray ManifestJson(const BackupManifest& Manifest);
// Raises MyException naming Source when the text is no manifest of this program.
BackupManifest ParseManifest(const QByteArray& Json, const QString& Source);

// The manifest of Folder; an empty one when the folder has none. Raises when it cannot be read or
// is damaged: nothing may then be deleted on its word.
BackupManifest ReadManifest(const QString& Folder);
// Writes the manifest to a new file beside it, flushed to the disk, then puts it in place of the old
// one in one step: a crash leaves the old manifest or the new one, never half of one. Raises.
void WriteManifest(const QString& Folder, const BackupManifest& Manifest);

}  // namespace kestrum::tool
