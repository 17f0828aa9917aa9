// Folders of the system and the user, registry values, version and volume information.

#include "utils/MyException.h"
#include "utils/MyUtils.h"
#include "utils/platform/Platform.h"

#include <QFileInfo>

namespace kestrum {

// GetRegistryValue turns the position of a name here into a root number by adding it to
// RootKeyBase, so HKEY_LOCAL_MACHINE at index 2 gives RootKeyBase + 2. Reordering or inserting
// entries would send lookups to a different root.
const std::array<QString, 7> RootKeyNames = {
    QStringLiteral("HKEY_CLASSES_ROOT"),
    QStringLiteral("HKEY_CURRENT_USER"),
    QStringLiteral("HKEY_LOCAL_MACHINE"),
    QStringLiteral("HKEY_USERS"),
    QStringLiteral("HKEY_PERFORMANCE_DATA"),
    QStringLiteral("HKEY_CURRENT_CONFIG"),
    QStringLiteral("HKEY_DYN_DATA"),
};

QString GetAppDir()
{
    return ExtractFilePath(platform::Current().ExecutablePath());
}

QString GetTempDir()
{
    return IncludeTrailingPathDelimiter(platform::Current().TempPath().value_or(QString()));
}

// Gives an empty string when the platform reports no such folder; otherwise the path ends with a
// delimiter.
QString GetProgramFilesDir()
{
    const platform::Platform& system = platform::Current();
    const std::optional<QString> folder = system.ShellFolder(CSIDL_PROGRAM_FILES, true, false);
    if (!folder)
        return QString();
    // Under WOW64 the suffix is cut out wherever it occurs, so "C:\Program Files (x86)\" becomes
    // "C:\Program Files\".
    QString result = IncludeTrailingPathDelimiter(*folder);
    // A 32-bit program on 64-bit Windows is given the (x86) folder: it wants the native one.
    if (system.IsWow64())
        result.remove(QStringLiteral(" (x86)"));
    return result;
}

// When the platform knows no separate x86 folder, the answer is that of GetProgramFilesDir, which
// may itself be empty.
QString GetProgramFilesX86Dir()
{
    const std::optional<QString> folder = platform::Current().ShellFolder(CSIDL_PROGRAM_FILESX86, true, false);
    if (!folder)
        return GetProgramFilesDir();
    return IncludeTrailingPathDelimiter(*folder);
}

QString GetSpecialFolderPath(int Csidl)
{
    return IncludeTrailingPathDelimiter(platform::Current().ShellFolder(Csidl, false, true).value_or(QString()));
}

QString GetShellFolderPath(RootKey Root, const QString& ValueName)
{
    return IncludeTrailingPathDelimiter(
        platform::Current().NamedShellFolder(static_cast<quint32>(Root), ValueName).value_or(QString()));
}

QString GetAppDataDir()
{
    return GetShellFolderPath(RootKey::CurrentUser, QStringLiteral("AppData"));
}

// Splits Spec at its first and last backslash into root, key path and value name:
// "HKEY_CURRENT_USER\Software\Tool\Path" gives the root at index 1, the key "Software\Tool" and
// the value "Path". The root name is matched without regard to case. A Spec without a backslash,
// an unknown root and a value the platform can't supply all give an empty string.
QString GetRegistryValue(const QString& Spec)
{
    const QChar backslash = QLatin1Char('\\');
    const qsizetype rootEnd = Spec.indexOf(backslash);
    if (rootEnd < 0)
        return QString();
    const QString rootName = Spec.left(rootEnd).toLower();
    std::optional<quint32> root;
    for (std::size_t i = 0; i < RootKeyNames.size(); ++i) {
        if (RootKeyNames[i].toLower() == rootName) {
            root = RootKeyBase + static_cast<quint32>(i);
            break;
        }
    }
    if (!root)
        return QString();
    const QString rest = Spec.mid(rootEnd + 1);
    const qsizetype valueStart = rest.lastIndexOf(backslash);
    // With no further backslash valueStart is -1: the key path is empty and mid(0) takes the whole
    // rest as the value name. A trailing backslash leaves the value name empty instead.
    const QString keyPath = valueStart < 0 ? QString() : rest.left(valueStart);
    const QString valueName = rest.mid(valueStart + 1);
    return platform::Current().RegistryString(*root, keyPath, valueName).value_or(QString());
}

bool IsWow64()
{
    return platform::Current().IsWow64();
}

// An empty name, a missing file and a folder give an empty string without asking the platform. A
// standard exception raised on the way is rethrown as Exception with the file name put before its
// text.
QString GetFileApprVersion(const QString& FileName)
{
    try {
        const QFileInfo info(FileName);
        if (FileName.isEmpty() || !info.exists() || info.isDir())
            return QString();
        return platform::Current().FileVersion(FileName);
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("GetFileApprVersion : \"") + FileName + QStringLiteral("\" ")
                        + ExceptionMessage(e));
    }
}

qint64 GetDiskFreeSize(const QString& Path)
{
    return platform::Current().DiskFreeBytes(Path);
}

QString GetSystemDir()
{
    return IncludeTrailingPathDelimiter(platform::Current().SystemDirectory().value_or(QString()));
}

}  // namespace kestrum
