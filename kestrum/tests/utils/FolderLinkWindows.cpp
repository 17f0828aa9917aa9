#include "tests/utils/FolderLink.h"

#include <QDir>

#include <windows.h>

namespace utilstest {

bool MakeFolderLink(const QString& Target, const QString& Link)
{
    // A symbolic link to a folder needs the privilege or developer mode. Wine's CreateSymbolicLinkW
    // says it succeeded but makes nothing: the link is looked for afterwards.
    const std::wstring link = QDir::toNativeSeparators(Link).toStdWString();
    if (!CreateSymbolicLinkW(link.c_str(), QDir::toNativeSeparators(Target).toStdWString().c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return false;
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace utilstest
