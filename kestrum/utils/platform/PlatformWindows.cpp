// The system services on Windows: shell folders, the registry (the default view of the process),
// version resources, IsWow64Process and the volume's free space.

#include "platform/Platform.h"

#include "MyException.h"
#include "MyUtils.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kestrum::platform {

namespace {

constexpr DWORD PathBufferLength = MAX_PATH;

const wchar_t* Wide(const QString& Text)
{
    return reinterpret_cast<const wchar_t*>(Text.utf16());
}

QString FromWide(const wchar_t* Text, qsizetype Length = -1)
{
    return QString::fromWCharArray(Text, Length);
}

// Closes an open registry key when it goes out of scope.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey()
    {
        if (_Key != nullptr)
            RegCloseKey(_Key);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool Open(HKEY Root, const QString& Path)
    {
        return RegOpenKeyExW(Root, Wide(Path), 0, KEY_READ, &_Key) == ERROR_SUCCESS;
    }
    HKEY Get() const { return _Key; }

private:
    HKEY _Key = nullptr;
};

HKEY RootHandle(quint32 Root)
{
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(Root)));
}

// A string value of an open key: empty when missing; raises when it holds no text.
QString ReadString(HKEY Key, const QString& ValueName)
{
    DWORD type = 0;
    DWORD size = 0;
    const LONG probe = RegQueryValueExW(Key, Wide(ValueName), nullptr, &type, nullptr, &size);
    if (probe == ERROR_FILE_NOT_FOUND)
        return QString();
    if (probe != ERROR_SUCCESS)
        throw Exception(QStringLiteral("Failed to get data for '") + ValueName + QLatin1Char('\''));
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw Exception(QStringLiteral("Invalid data type for '") + ValueName + QLatin1Char('\''));
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD read = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegQueryValueExW(Key, Wide(ValueName), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &read)
        != ERROR_SUCCESS)
        throw Exception(QStringLiteral("Failed to get data for '") + ValueName + QLatin1Char('\''));
    return FromWide(buffer.data());
}

class PlatformWindows final : public Platform {
public:
    QChar PathDelimiter() const override { return QLatin1Char('\\'); }

    QString ExecutablePath() const override
    {
        std::vector<wchar_t> buffer(32768, L'\0');
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        return FromWide(buffer.data(), static_cast<qsizetype>(length));
    }

    std::optional<QString> TempPath() const override
    {
        wchar_t buffer[PathBufferLength + 1] = {};
        const DWORD length = GetTempPathW(PathBufferLength, buffer);
        if (length == 0 || length > PathBufferLength)
            return std::nullopt;
        return FromWide(buffer, static_cast<qsizetype>(length));
    }

    std::optional<QString> ShellFolder(int Csidl, bool WithOwner, bool CreateIfMissing) const override
    {
        wchar_t buffer[PathBufferLength + 1] = {};
        const HWND owner = WithOwner ? GetActiveWindow() : nullptr;
        if (!SHGetSpecialFolderPathW(owner, buffer, Csidl, CreateIfMissing ? TRUE : FALSE))
            return std::nullopt;
        return FromWide(buffer);
    }

    std::optional<QString> NamedShellFolder(quint32 Root, const QString& ValueName) const override
    {
        RegistryKey key;
        if (!key.Open(RootHandle(Root),
                      QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders")))
            return std::nullopt;
        return ReadString(key.Get(), ValueName);
    }

    std::optional<QString> RegistryString(quint32 Root, const QString& KeyPath,
                                          const QString& ValueName) const override
    {
        // The default view of this 32-bit process: no KEY_WOW64_64KEY.
        RegistryKey key;
        if (!key.Open(RootHandle(Root), KeyPath))
            return std::nullopt;
        return ReadString(key.Get(), ValueName);
    }

    bool IsWow64() const override
    {
        using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        if (kernel == nullptr)
            return false;
        // GetProcAddress gives a generic function pointer; going through void(*)() says the cast is meant.
        const auto isWow64Process = reinterpret_cast<IsWow64ProcessFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(kernel, "IsWow64Process")));
        if (isWow64Process == nullptr)
            return false;
        BOOL wow64 = FALSE;
        return isWow64Process(GetCurrentProcess(), &wow64) && wow64;
    }

    QString FileVersion(const QString& FileName) const override
    {
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(Wide(FileName), &handle);
        if (size == 0)
            return QString();
        std::vector<BYTE> info(size);
        if (!GetFileVersionInfoW(Wide(FileName), 0, size, info.data()))
            return QString();

        QString language;
        void* translation = nullptr;
        UINT translationLength = 0;
        if (VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &translation, &translationLength)
            && translationLength >= sizeof(DWORD)) {
            DWORD entry = 0;
            std::memcpy(&entry, translation, sizeof entry);
            // Language in the low word, code page in the high one: written language first.
            const DWORD swapped = (entry << 16) | (entry >> 16);
            language = QStringLiteral("%1").arg(static_cast<qulonglong>(swapped), 8, 16, QLatin1Char('0')).toUpper();
        }
        void* version = nullptr;
        UINT versionLength = 0;
        const QString query = QStringLiteral("\\StringFileInfo\\") + language + QStringLiteral("\\FileVersion");
        if (!VerQueryValueW(info.data(), Wide(query), &version, &versionLength) || versionLength == 0)
            return QString();
        return FromWide(static_cast<const wchar_t*>(version));
    }

    qint64 DiskFreeBytes(const QString& Path) const override
    {
        ULARGE_INTEGER available{};
        ULARGE_INTEGER total{};
        ULARGE_INTEGER free{};
        if (!GetDiskFreeSpaceExW(Wide(Path), &available, &total, &free))
            return -1;
        return static_cast<qint64>(free.QuadPart);
    }

    std::optional<QString> SystemDirectory() const override
    {
        wchar_t buffer[PathBufferLength + 1] = {};
        const UINT length = GetSystemDirectoryW(buffer, PathBufferLength);
        if (length == 0 || length > PathBufferLength)
            return std::nullopt;
        return FromWide(buffer, static_cast<qsizetype>(length));
    }
};

}  // namespace

const Platform& Native()
{
    static const PlatformWindows platform;
    return platform;
}

}  // namespace kestrum::platform
