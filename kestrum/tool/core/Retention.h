#pragma once

// Which scheduled backups stay: the newest N verified full backups of one server and database, in
// the order of the manifest's sequence (the order of the runs, not of file times, which follow the
// clock). Only files the manifest lists for that server and database are ever deleted; any other
// file in the folder is reported and left alone.

#include "tool/core/BackupManifest.h"

#include <QStringList>

namespace kestrum::tool {

inline constexpr int DefaultKeptBackups = 7;
// One good backup is none while the next one is being written.
inline constexpr int MinimumKeptBackups = 2;

// The number of backups to keep for a setting: never fewer than the minimum.
int KeptBackups(int Setting);

struct RetentionPlan {
    std::vector<ManifestEntry> Kept;     // newest first
    std::vector<ManifestEntry> Removed;  // newest first
};

// The verified full backups of Server and Database (names compared without regard to case) beyond the
// newest Keep (at least the minimum). Entries of other servers, databases, types and unverified
// ones are in neither list.
RetentionPlan PlanRetention(const BackupManifest& Manifest, const QString& Server, const QString& Database, int Keep);

struct RetentionResult {
    QStringList Deleted;
    QStringList Forgotten;  // gone already: their entries were dropped
    QStringList Problems;   // each: the file and why it was left
};

// Deletes the planned files from Folder and their entries from Manifest. A file is deleted only when
// it is a regular file (no link) of the size the manifest recorded; a file already gone loses its
// entry (Forgotten); any other file is left with its entry and named in Problems.
RetentionResult ApplyRetention(const QString& Folder, BackupManifest& Manifest, const RetentionPlan& Plan);

// The regular files of Folder that the manifest does not know, apart from the scheduled run's own
// files (the manifest, the run log, the lock) and the names given in Own; sorted.
QStringList UnknownFiles(const QString& Folder, const BackupManifest& Manifest, const QStringList& Own = {});

}  // namespace kestrum::tool
