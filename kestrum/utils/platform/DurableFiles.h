#pragma once

// Files that must survive a crash or a power cut whole: a small record written beside the data it
// describes. One implementation per platform (DurableFilesLinux.cpp, DurableFilesWindows.cpp).

#include <QString>

namespace kestrum::platform {

// Flushes the file's data to the disk; false when it cannot be opened or flushed.
bool SyncFileToDisk(const QString& FileName);

// Puts From in the place of To in one step, replacing To when it exists, and makes the change of
// the folder durable where the system allows it. False (and both files as they were) on failure.
bool ReplaceFileDurably(const QString& From, const QString& To);

}  // namespace kestrum::platform
