#pragma once

// Paths that the server opens (backup files, database folders) are the server's paths. Only a path
// that is a full local path of this system is treated as a local one (its folder made here);
// anything else, such as "D:\Data" seen from Linux, is left to the server and joined with the
// server's own delimiter.

#include <QString>

namespace kestrum {

// A full path of this system's file system.
bool IsLocalPath(const QString& Path);

// The delimiter the path is written with: "\" for a drive letter or a path with backslashes, "/"
// for one with slashes, this system's own otherwise.
QChar ServerPathDelimiter(const QString& Path);

// Folder with the delimiter of its kind at its end.
QString WithServerDelimiter(const QString& Folder);

}  // namespace kestrum
