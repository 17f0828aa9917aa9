// Confined writes and shared reads on Windows: reparse points (symbolic links, junctions) are
// looked at, never written through, and a folder on the way must really lie inside the root.

#include "utils/platform/ConfinedFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <string>

namespace kestrum::platform {

namespace {

// A file handle, closed on every way out.
class FileHandle {
public:
    explicit FileHandle(HANDLE Handle)
        : Handle_(Handle)
    {
    }
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle& operator=(FileHandle&& Other) noexcept
    {
        if (this != &Other) {
            Close();
            Handle_ = Other.Handle_;
            Other.Handle_ = INVALID_HANDLE_VALUE;
        }
        return *this;
    }

    HANDLE Get() const { return Handle_; }
    bool Valid() const { return Handle_ != INVALID_HANDLE_VALUE; }
    bool Close()
    {
        const HANDLE handle = Handle_;
        Handle_ = INVALID_HANDLE_VALUE;
        return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
    }

private:
    HANDLE Handle_;
};

std::wstring Wide(const QString& Path)
{
    return QDir::toNativeSeparators(Path).toStdWString();
}

QString SystemError(DWORD Error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, Error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = length > 0 ? QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed()
                                 : QStringLiteral("ошибка %1").arg(Error);
    if (text)
        LocalFree(text);
    return message;
}

WriteOutcome Failure(DWORD Error)
{
    return {WriteStatus::Failed, SystemError(Error)};
}

bool Inside(const QString& Root, const QString& Path)
{
    return Path.compare(Root, Qt::CaseInsensitive) == 0
           || Path.startsWith(Root + QLatin1Char('/'), Qt::CaseInsensitive);
}

// Gives To the owner, the group and the access list of From (its protection from inheritance too).
DWORD CopySecurity(const QString& From, const QString& To)
{
    PSID owner = nullptr;
    PSID group = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD result = GetNamedSecurityInfoW(Wide(From).c_str(), SE_FILE_OBJECT, parts, &owner, &group, &dacl, nullptr, &descriptor);
    if (result != ERROR_SUCCESS)
        return result;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool isProtected = GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED) != 0;
    std::wstring to = Wide(To);
    result = SetNamedSecurityInfoW(to.data(), SE_FILE_OBJECT,
                                   parts | (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION),
                                   owner, group, dacl, nullptr);
    LocalFree(descriptor);
    return result;
}

}  // namespace

WriteOutcome WriteFileBelow(const QString& Root, const QString& RelativePath, const QByteArray& Data,
                            const RemoveOldFile& RemoveFile)
{
    const QString root = QFileInfo(Root).canonicalFilePath();
    if (root.isEmpty())
        return Failure(ERROR_PATH_NOT_FOUND);
    const QStringList parts = RelativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {WriteStatus::Outside, QString()};
    for (const QString& part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return {WriteStatus::Outside, QString()};
    }

    QString folder = root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString path = folder + QLatin1Char('/') + parts[i];
        const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            if (!CreateDirectoryW(Wide(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return Failure(GetLastError());
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return Failure(ERROR_DIRECTORY);
        }
        // A junction or link to a folder inside the root is fine; one that leads out is not.
        const QString real = QFileInfo(path).canonicalFilePath();
        if (real.isEmpty() || !Inside(root, real))
            return {WriteStatus::Outside, QString()};
        folder = real;
    }

    const QString target = folder + QLatin1Char('/') + parts.last();
    const DWORD old = GetFileAttributesW(Wide(target).c_str());
    const bool exists = old != INVALID_FILE_ATTRIBUTES;
    if (exists && (old & FILE_ATTRIBUTE_DIRECTORY) != 0 && (old & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return {WriteStatus::FolderInTheWay, QString()};

    QString temporary;
    FileHandle file(INVALID_HANDLE_VALUE);
    for (int attempt = 0; attempt < 16 && !file.Valid(); ++attempt) {
        temporary = folder + QStringLiteral("/.kst")
                    + QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, QLatin1Char('0'));
        file = FileHandle(CreateFileW(Wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.Valid() && GetLastError() != ERROR_FILE_EXISTS)
            return Failure(GetLastError());
    }
    if (!file.Valid())
        return Failure(ERROR_FILE_EXISTS);
    auto discard = [&](DWORD Error) {
        file.Close();
        DeleteFileW(Wide(temporary).c_str());
        return Failure(Error);
    };
    const char* next = Data.constData();
    qsizetype left = Data.size();
    while (left > 0) {
        const DWORD piece = static_cast<DWORD>(std::min<qsizetype>(left, 1 << 20));
        DWORD written = 0;
        if (!WriteFile(file.Get(), next, piece, &written, nullptr))
            return discard(GetLastError());
        next += written;
        left -= written;
    }
    if (!file.Close())
        return discard(GetLastError());
    // The owner, group and access list of the file replaced: a service's file written by an
    // administrator must stay the service's to read. Where they cannot be kept the old file stays.
    if (exists && (old & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        const DWORD kept = CopySecurity(target, temporary);
        if (kept != ERROR_SUCCESS)
            return discard(kept);
    }

    if (exists) {
        // The attributes of the entry itself (a link's, not its target's) are reset, then the old
        // file is deleted, or moved aside when it is in use.
        if ((old & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_NORMAL);
        const bool removed = RemoveFile ? RemoveFile(target) : DeleteFileW(Wide(target).c_str()) != 0;
        if (!removed) {
            const std::wstring aside = Wide(target + QStringLiteral("___"));
            DeleteFileW(aside.c_str());
            if (GetFileAttributesW(aside.c_str()) != INVALID_FILE_ATTRIBUTES
                || !MoveFileExW(Wide(target).c_str(), aside.c_str(), 0))
                return discard(ERROR_SHARING_VIOLATION);
        }
    }
    if (!MoveFileExW(Wide(temporary).c_str(), Wide(target).c_str(), MOVEFILE_REPLACE_EXISTING))
        return discard(GetLastError());
    return {WriteStatus::Written, QString()};
}

OpenOutcome OpenRegularFile(QFile& File, const QString& FileName)
{
    // Windows has no pipes among a folder's files; links and junctions are refused like on Linux.
    const DWORD attributes = GetFileAttributesW(Wide(FileName).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {OpenStatus::Failed, SystemError(GetLastError())};
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
        return {OpenStatus::NotRegular, QString()};
    File.close();
    File.setFileName(FileName);
    // Qt opens files for reading with reading and writing by others allowed.
    if (!File.open(QIODevice::ReadOnly))
        return {OpenStatus::Failed, File.errorString()};
    return {OpenStatus::Opened, QString()};
}

}  // namespace kestrum::platform
