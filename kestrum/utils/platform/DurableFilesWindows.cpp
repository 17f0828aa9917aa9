/*
 * Flushes a file to the disk and renames one over another through the Windows API.
 */
#include "utils/platform/DurableFiles.h"

#include <QDir>

#include <windows.h>

namespace kestrum::platform {

namespace {

std::wstring DurableNativePath(const QString& Path)
{
    return QDir::toNativeSeparators(Path).toStdWString();
}

}  // namespace

bool SyncFileToDisk(const QString& FileName)
{
    // FlushFileBuffers needs a handle with write access, though nothing is written here;
    // OPEN_EXISTING makes a missing file fail rather than be created.
    const HANDLE file = ::CreateFileW(DurableNativePath(FileName).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = ::FlushFileBuffers(file) != 0;
    ::CloseHandle(file);
    return flushed;
}

bool ReplaceFileDurably(const QString& From, const QString& To)
{
    // Write-through holds the return until the move is on the disk.
    return ::MoveFileExW(DurableNativePath(From).c_str(), DurableNativePath(To).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
           != 0;
}

}  // namespace kestrum::platform
