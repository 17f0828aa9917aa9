// The system services on Windows: shell folders, the registry (the default view of the process),
// version resources, IsWow64Process and the volume's free space.

#include "utils/platform/Platform.h"

#include "utils/MyException.h"
#include "utils/MyUtils.h"
#include "utils/platform/WinApi.h"

#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <vector>

namespace kestrum::platform {

namespace {

// The size, terminating zero included, that the calls below are told; their buffers hold one
// element more.
constexpr DWORD PathBufferLength = MAX_PATH;

// With a Length of -1 the text ends at its terminating zero; the callers here pass the length the
// system returned, and 0 gives an empty string.
QString FromWide(const wchar_t* Text, qsizetype Length = -1)
{
    return QString::fromWCharArray(Text, Length);
}

std::wstring WideString(const QString& Text)
{
    return Text.toStdWString();
}

// The predefined root keys are 32-bit values sign-extended to the size of a pointer, so the cast
// goes through the signed LONG: 0x80000001 stays as it is in a 32-bit process and becomes
// 0xFFFFFFFF80000001 in a 64-bit one, equal to HKEY_CURRENT_USER.
HKEY RootHandle(quint32 Root)
{
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(Root)));
}

// A string value: empty when missing, nothing when the key is missing; raises when it holds no text.
std::optional<QString> ReadString(HKEY Root, const QString& KeyPath, const QString& ValueName)
{
    using Status = winapi::RegistryText::Status;
    const winapi::RegistryText value = winapi::ReadRegistryText(Root, WideString(KeyPath), WideString(ValueName));
    switch (value.State) {
    case Status::NoKey:
        return std::nullopt;
    case Status::Missing:
        return QString();
    case Status::NotText:
        throw Exception(QStringLiteral("Invalid data type for '") + ValueName + QLatin1Char('\''));
    case Status::Failed:
        throw Exception(QStringLiteral("Failed to get data for '") + ValueName + QLatin1Char('\''));
    case Status::Text:
        break;
    }
    // A stored text that is empty also gives an empty string, so isEmpty() does not tell it from a
    // missing value.
    return QString::fromStdWString(value.Text);
}

class PlatformWindows final : public Platform {
public:
    QChar PathDelimiter() const override { return QLatin1Char('\\'); }

    QString ExecutablePath() const override
    {
        // Room for the longest extended path, 32767 characters and the zero, so no retry with a
        // larger buffer is needed. On failure the length is 0 and the result is an empty string.
        std::vector<wchar_t> buffer(32768, L'\0');
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        return FromWide(buffer.data(), static_cast<qsizetype>(length));
    }

    std::optional<QString> TempPath() const override
    {
        wchar_t buffer[PathBufferLength + 1] = {};
        const DWORD length = GetTempPathW(PathBufferLength, buffer);
        // When the buffer is too small the call returns the size it needs, zero included: a path
        // of 260 characters gives 261, which is over 260, and the unfilled buffer is not used.
        if (length == 0 || length > PathBufferLength)
            return std::nullopt;
        return FromWide(buffer, static_cast<qsizetype>(length));
    }

    std::optional<QString> ShellFolder(int Csidl, bool WithOwner, bool CreateIfMissing) const override
    {
        const std::optional<std::wstring> folder = winapi::SpecialFolder(Csidl, WithOwner, CreateIfMissing);
        if (!folder)
            return std::nullopt;
        return QString::fromStdWString(*folder);
    }

    std::optional<QString> NamedShellFolder(quint32 Root, const QString& ValueName) const override
    {
        // A missing key gives nullopt and a missing value an empty string; no other folder is
        // tried in their place.
        return ReadString(RootHandle(Root),
                          QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
                          ValueName);
    }

    std::optional<QString> RegistryString(quint32 Root, const QString& KeyPath,
                                          const QString& ValueName) const override
    {
        // The default view of this 32-bit process: no KEY_WOW64_64KEY.
        return ReadString(RootHandle(Root), KeyPath, ValueName);
    }

    // The function is looked up at run time, so the program does not depend on kernel32.dll
    // exporting it; where it is absent the answer is false.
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
        // A failed call counts as false; wow64 is looked at only after the call has succeeded.
        return isWow64Process(GetCurrentProcess(), &wow64) && wow64;
    }

    QString FileVersion(const QString& FileName) const override
    {
        return QString::fromStdWString(winapi::FileVersion(WideString(FileName)));
    }

    qint64 DiskFreeBytes(const QString& Path) const override
    {
        return winapi::DiskFreeBytes(WideString(Path));
    }

    std::optional<QString> SystemDirectory() const override
    {
        wchar_t buffer[PathBufferLength + 1] = {};
        const UINT length = GetSystemDirectoryW(buffer, PathBufferLength);
        // As in TempPath, 0 means failure and a value over the limit is the size needed, not a
        // length written.
        if (length == 0 || length > PathBufferLength)
            return std::nullopt;
        return FromWide(buffer, static_cast<qsizetype>(length));
    }
};

}  // namespace

const Platform& Native()
{
    // Built once, on the first call, even when several threads make that call together; the
    // reference stays valid until statics are destroyed at exit.
    static const PlatformWindows platform;
    return platform;
}

}  // namespace kestrum::platform
