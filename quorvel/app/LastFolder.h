#pragma once

#include <QString>

// The folder the last document was opened from, kept for the next start in a small file of its own in the
// user's data folder: the settings file is the administrator's and the program never writes it.
namespace quorvel {

// The file that keeps it (QStandardPaths::AppDataLocation).
QString LastFolderFile();

// The folder remembered, as a full path; empty when none is, or when it is no folder on the disk any more.
QString RememberedFolder();

// Remembers the folder of the document at documentPath, replacing the file whole (a crash leaves the old one).
// False when it could not be written; opening the document does not depend on it.
bool RememberFolderOf(const QString& documentPath);

}  // namespace quorvel
