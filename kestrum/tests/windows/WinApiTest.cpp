// The Windows API calls of Kestrum's platform layer, run on Windows (or under Wine by
// scripts/windows-check.sh). Plain checks: no test framework is built for Windows here.
#include "utils/platform/WinApi.h"

#include <shlobj.h>

#include <cstdio>
#include <string>

using namespace kestrum::platform::winapi;

namespace {

// Counts failed checks for the whole run; main turns it into the exit code.
int failures = 0;

// A failed check is counted and does not stop the run, so the checks after it still report. Code
// that cannot go on after a failure has to return by itself.
void Check(bool condition, const char* what)
{
    std::printf("%s: %s\n", condition ? "ok" : "FAILED", what);
    if (!condition)
        ++failures;
}

const wchar_t* const testKey = L"Software\\KestrumWinApiTest";

// Takes raw bytes and a size in bytes, not characters, so that a string can be stored without its
// ending zero. A write that fails is not reported here; it shows when the value is read back.
void SetValue(const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, testKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }
}

void RegistryValues()
{
    const std::wstring text = L"C:\\Данные\\Tamsel";
    // The size covers the ending zero: 16 characters and the zero, two bytes each on Windows, make
    // 34 bytes.
    SetValue(L"Path", REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    // Stored without its ending zero, as some programs write it.
    SetValue(L"Unended", REG_SZ, L"abc", 3 * sizeof(wchar_t));
    // Eight characters and the ending zero. The variable must come back as written, not replaced
    // by the temporary folder's path.
    SetValue(L"Expand", REG_EXPAND_SZ, L"%TEMP%\\x", 9 * sizeof(wchar_t));
    const DWORD number = 7;
    SetValue(L"Number", REG_DWORD, &number, sizeof number);

    using Status = RegistryText::Status;
    const RegistryText path = ReadRegistryText(HKEY_CURRENT_USER, testKey, L"Path");
    Check(path.State == Status::Text && path.Text == text, "a REG_SZ value is read with its Cyrillic letters");
    const RegistryText unended = ReadRegistryText(HKEY_CURRENT_USER, testKey, L"Unended");
    Check(unended.State == Status::Text && unended.Text == L"abc", "a REG_SZ value without its ending zero");
    const RegistryText expand = ReadRegistryText(HKEY_CURRENT_USER, testKey, L"Expand");
    Check(expand.State == Status::Text && expand.Text == L"%TEMP%\\x", "a REG_EXPAND_SZ value is read as it stands");
    Check(ReadRegistryText(HKEY_CURRENT_USER, testKey, L"Number").State == Status::NotText, "a REG_DWORD value is no text");
    // Missing means the key is there without that value; the next check expects NoKey, where the
    // key itself is absent.
    Check(ReadRegistryText(HKEY_CURRENT_USER, testKey, L"Absent").State == Status::Missing, "a missing value");
    Check(ReadRegistryText(HKEY_CURRENT_USER, L"Software\\KestrumNoSuchKey", L"Path").State == Status::NoKey,
          "a missing key");
    // Removes the key with its values, so a later run does not read what this one left.
    RegDeleteTreeW(HKEY_CURRENT_USER, testKey);
}

void ShellFolders()
{
    const std::optional<std::wstring> documents = SpecialFolder(CSIDL_PERSONAL, false, true);
    // The optional is tested before it is dereferenced, so a folder that is not found fails the
    // check and does not crash the program.
    Check(documents && !documents->empty() && GetFileAttributesW(documents->c_str()) != INVALID_FILE_ATTRIBUTES,
          "the documents folder exists");
    const std::optional<std::wstring> appData = SpecialFolder(CSIDL_APPDATA, false, false);
    // More than three characters means more than a bare drive root such as "C:\". Unlike the
    // documents folder, this one is only named, not looked up on the disk.
    Check(appData && appData->size() > 3, "the application data folder is named");
}

void FreeSpace()
{
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    Check(DiskFreeBytes(windows) > 0, "free space of the Windows folder's volume");
    // The result -1 keeps a volume that cannot be asked apart from a full one with 0 bytes free.
    // The check needs a machine where no drive Q: is present.
    Check(DiskFreeBytes(L"Q:\\no\\such\\folder") == -1, "free space of a missing volume is -1");
}

void VersionResource()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The expected text must match the version resource linked into this program, so the two have
    // to be changed together.
    Check(FileVersion(self) == L"2.5.1.120", "the version resource of this program");
    Check(FileVersion(L"C:\\no\\such\\file.exe").empty(), "a missing file has no version");
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // The number differs between systems, so only the presence of a dot is checked.
    Check(FileVersion(std::wstring(system) + L"\\kernel32.dll").find(L'.') != std::wstring::npos,
          "kernel32.dll has a dotted version");
}

// A program started on the user's desktop sees an interactive station; one switched to a station
// of its own, as a service or a task without a logged-on user runs, does not.
void WindowStations()
{
    Check(InteractiveWindowStation(), "the station of a program on the desktop is interactive");
    // Keeps the original station, which is needed to switch the process back.
    HWINSTA desktop = GetProcessWindowStation();
    HWINSTA hidden = CreateWindowStationW(L"KestrumTestStation", 0, WINSTA_ALL_ACCESS, nullptr);
    Check(hidden != nullptr, "a window station of the test's own is created");
    if (hidden == nullptr)
        return;
    if (SetProcessWindowStation(hidden)) {
        Check(!InteractiveWindowStation(), "a station of its own is not interactive");
        // The process must leave the new station before it is closed: CloseWindowStation fails for
        // the station the process is using.
        SetProcessWindowStation(desktop);
    } else {
        Check(false, "the process is moved to the station of its own");
    }
    CloseWindowStation(hidden);
    // Asks again after the switch back, which shows that the answer follows the current station
    // and is not kept from an earlier call.
    Check(InteractiveWindowStation(), "back on the desktop's station");
}

}  // namespace

int main()
{
    RegistryValues();
    ShellFolders();
    FreeSpace();
    VersionResource();
    WindowStations();
    std::printf("%d failed\n", failures);
    // The exit code is 0 only when no check failed, so a calling script can rely on it without
    // reading the output.
    return failures == 0 ? 0 : 1;
}
