#pragma once

// Folder links for the tests of the file search: the file system's own links, which QFile::link makes
// only on Linux (on Windows it makes a shell shortcut, a file).

#include <QString>

namespace utilstest {

// Makes Link a link to the folder Target; false when this system made none.
bool MakeFolderLink(const QString& Target, const QString& Link);

}  // namespace utilstest
