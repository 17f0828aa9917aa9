#pragma once

// The services of the operating system that the utilities need. One implementation per platform
// (PlatformWindows.cpp, PlatformLinux.cpp) is chosen by the build; tests may put their own in place.

#include <QString>

#include <optional>

namespace kestrum::platform {

class Platform {
public:
    virtual ~Platform() = default;

    // Separator of folders in file-system paths.
    virtual QChar PathDelimiter() const = 0;
    // Full path of the running program's executable.
    virtual QString ExecutablePath() const = 0;
    // The user's temporary folder as the system gives it; nullopt when it cannot be had.
    virtual std::optional<QString> TempPath() const = 0;
    // A shell folder by its CSIDL number. WithOwner: asked on behalf of the main window.
    // CreateIfMissing: the folder is created when absent. nullopt on failure.
    virtual std::optional<QString> ShellFolder(int Csidl, bool WithOwner, bool CreateIfMissing) const = 0;
    // A named per-user shell folder ("AppData", "Personal", ...) of the given root; nullopt when unknown.
    virtual std::optional<QString> NamedShellFolder(quint32 Root, const QString& ValueName) const = 0;
    // A registry string value: nullopt when the key cannot be opened, empty when the value is missing.
    // Raises an Exception when the value exists but holds no text.
    virtual std::optional<QString> RegistryString(quint32 Root, const QString& KeyPath,
                                                  const QString& ValueName) const = 0;
    // True when this 32-bit process runs on 64-bit Windows.
    virtual bool IsWow64() const = 0;
    // The "FileVersion" text of an existing file's version information; empty when it has none.
    // May raise; the caller wraps the message.
    virtual QString FileVersion(const QString& FileName) const = 0;
    // Free bytes of the volume holding the path (all of them, not the caller's quota); -1 on failure.
    virtual qint64 DiskFreeBytes(const QString& Path) const = 0;
    // The system folder; nullopt when it cannot be had.
    virtual std::optional<QString> SystemDirectory() const = 0;
};

// The platform in use: the one of the build unless a test has put another in place.
const Platform& Current();

// The implementation of the build platform (defined in the platform file).
const Platform& Native();

// Puts another platform in place while it lives (tests only).
class ScopedPlatform {
public:
    explicit ScopedPlatform(const Platform& Replacement);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    const Platform* Previous_;
};

}  // namespace kestrum::platform
