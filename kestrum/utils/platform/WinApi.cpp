/*
 * Wraps single Windows queries: registry text, shell folders, file versions, free disk space and
 * the window station. A failed API call becomes a return value, such as a status, nullopt, an
 * empty string or -1, and the error code itself is dropped. The functions share no state and can
 * be called in any order.
 */
#include "utils/platform/WinApi.h"

#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace kestrum::platform::winapi {

namespace {

// Closes an open registry key when it goes out of scope.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey()
    {
        if (Key_ != nullptr)
            RegCloseKey(Key_);
    }
    // A copy would close the same handle a second time.
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // To be called once per object: a second successful call would overwrite Key_ and leave the
    // first handle open.
    bool Open(HKEY Root, const std::wstring& Path)
    {
        return RegOpenKeyExW(Root, Path.c_str(), 0, KEY_READ, &Key_) == ERROR_SUCCESS;
    }
    HKEY Get() const { return Key_; }

private:
    HKEY Key_ = nullptr;
};

constexpr DWORD PathBufferLength = MAX_PATH;

}  // namespace

RegistryText ReadRegistryText(HKEY Root, const std::wstring& KeyPath, const std::wstring& ValueName)
{
    using Status = RegistryText::Status;
    RegistryKey key;
    if (!key.Open(Root, KeyPath))
        return {Status::NoKey, {}};
    DWORD type = 0;
    DWORD size = 0;
    // Without a data buffer the call gives only the type and the size in bytes, which is enough to
    // tell a missing value from one that is not text.
    const LONG probe = RegQueryValueExW(key.Get(), ValueName.c_str(), nullptr, &type, nullptr, &size);
    if (probe == ERROR_FILE_NOT_FOUND)
        return {Status::Missing, {}};
    if (probe != ERROR_SUCCESS)
        return {Status::Failed, {}};
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return {Status::NotText, {}};
    // The stored text need not end with a zero: one more, zeroed, character is kept after it.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    // In bytes, not characters: a value of 6 bytes gives 6 / 2 + 1 = 4 characters, so 8 bytes. A
    // value that has outgrown this since the probe fails the read and ends as Failed.
    DWORD read = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.Get(), ValueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &read)
        != ERROR_SUCCESS)
        return {Status::Failed, {}};
    // The text ends at its first zero character. References like %NAME% in a REG_EXPAND_SZ value
    // stay unexpanded.
    return {Status::Text, std::wstring(buffer.data())};
}

std::optional<std::wstring> SpecialFolder(int Csidl, bool WithOwner, bool CreateIfMissing)
{
    wchar_t buffer[PathBufferLength + 1] = {};
    // GetActiveWindow sees only windows of the calling thread; elsewhere the owner is null.
    const HWND owner = WithOwner ? GetActiveWindow() : nullptr;
    if (!SHGetSpecialFolderPathW(owner, buffer, Csidl, CreateIfMissing ? TRUE : FALSE))
        return std::nullopt;
    return std::wstring(buffer);
}

std::wstring FileVersion(const std::wstring& FileName)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(FileName.c_str(), &handle);
    if (size == 0)
        return {};
    std::vector<BYTE> info(size);
    if (!GetFileVersionInfoW(FileName.c_str(), 0, size, info.data()))
        return {};

    std::wstring language;
    void* translation = nullptr;
    UINT translationLength = 0;
    if (VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &translation, &translationLength)
        && translationLength >= sizeof(DWORD)) {
        DWORD entry = 0;
        // Language 0x0409 with code page 0x04B0 is read as 0x04B00409; swapping the words gives
        // "040904B0", the name of the string block in the resource. The buffer holds these eight
        // digits and the closing zero.
        std::memcpy(&entry, translation, sizeof entry);
        // Language in the low word, code page in the high one: written language first.
        const DWORD swapped = (entry << 16) | (entry >> 16);
        wchar_t hex[9] = {};
        std::swprintf(hex, 9, L"%08lX", static_cast<unsigned long>(swapped));
        language = hex;
    }
    void* version = nullptr;
    UINT versionLength = 0;
    const std::wstring query = L"\\StringFileInfo\\" + language + L"\\FileVersion";
    if (!VerQueryValueW(info.data(), query.c_str(), &version, &versionLength) || versionLength == 0)
        return {};
    // The pointer leads into info, so the text is copied before that buffer is released.
    return std::wstring(static_cast<const wchar_t*>(version));
}

long long DiskFreeBytes(const std::wstring& Path)
{
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExW(Path.c_str(), &available, &total, &free))
        return -1;
    // Counts the free space of the whole volume; available would be cut to the caller's quota.
    return static_cast<long long>(free.QuadPart);
}

bool InteractiveWindowStation()
{
    // The station belongs to the process and is not closed by it.
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    if (station == nullptr || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr))
        return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace kestrum::platform::winapi
