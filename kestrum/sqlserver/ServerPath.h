#pragma once

// Paths that the server opens (backup files, database folders) are the server's paths. Only a path
// that is a full local path of this system is treated as a local one (its folder made here);
// anything else, such as "D:\Data" seen from Linux, is left to the server and joined with the
// server's own delimiter.

#include <QString>

namespace kestrum {

// A full path of this system's file system. On Windows that is a drive's or a share's path
// ("C:\Data", "C:/Data", "\\server\share"); "\Data" hangs on whichever drive is current, and
// "/var/opt/mssql" is more likely a Linux server's own path.
bool IsLocalPath(const QString& Path);

// The path as a statement gives it to the server and a message shows it to the user: a path of this
// system in the system's own form (on Windows with backslashes, as SQL Server records it and the
// user knows it, though Qt hands out slashes), a path of the server's own as written.
QString ServerPathText(const QString& Path);

// The delimiter the path is written with: "\" for a drive letter or a path with backslashes, "/"
// for one with slashes, this system's own otherwise.
QChar ServerPathDelimiter(const QString& Path);

// Folder with the delimiter of its kind at its end.
QString WithServerDelimiter(const QString& Folder);

}  // namespace kestrum
