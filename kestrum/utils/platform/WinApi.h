#pragma once

// The Windows API calls of the platform layer, in plain wide strings and without Qt, so that they can
// be built and tested on their own with any Windows compiler (PlatformWindows.cpp wraps them).

#include <windows.h>

#include <optional>
#include <string>

namespace kestrum::platform::winapi {

// A registry string value of Root\KeyPath, read in the default view of the process.
struct RegistryText {
    enum class Status {
        NoKey,    // the key cannot be opened
        Missing,  // the key exists, the value does not
        NotText,  // the value exists but is no REG_SZ or REG_EXPAND_SZ
        Failed,   // the value exists but cannot be read
        Text,
    };
    Status State = Status::NoKey;
    std::wstring Text;
};
RegistryText ReadRegistryText(HKEY Root, const std::wstring& KeyPath, const std::wstring& ValueName);

// A shell folder by CSIDL; nothing when the shell knows none.
std::optional<std::wstring> SpecialFolder(int Csidl, bool WithOwner, bool CreateIfMissing);

// The "FileVersion" string of a file's version resource in its first translation; empty when none.
std::wstring FileVersion(const std::wstring& FileName);

// Free bytes of the volume that holds Path; -1 when it cannot be asked.
long long DiskFreeBytes(const std::wstring& Path);

// Whether the process's window station is the interactive one, whose desktop a user sees. A service
// and a task run whether the user is logged on or not get a station of their own that nobody sees;
// there a window waits for ever. True when the station cannot be asked (the window decides then).
bool InteractiveWindowStation();

}  // namespace kestrum::platform::winapi
