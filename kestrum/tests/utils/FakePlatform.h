/*
 * Stands in for the operating system so that path, folder and registry code can be tested with
 * Windows-like answers on any host. A test changes the public fields before calling the code under
 * test, and the overrides read them at each call. Registry reads and shell folder requests are
 * also logged, so a test can check what was asked as well as what came of it.
 */
#pragma once

// A Windows-like set of system services whose answers each test chooses.

#include "utils/platform/Platform.h"

#include "utils/MyException.h"

#include <QMap>

#include <functional>

namespace kestrum::fakes {

class FakePlatform : public platform::Platform {
public:
    struct RegistryEntry {
        quint32 Root;
        QString Key;
        QString Value;
    };

    QChar Delimiter = QLatin1Char('\\');
    QString Executable = QStringLiteral("C:\\Kestrum\\kestrum.exe");
    std::optional<QString> Temp = QStringLiteral("C:\\Temp");
    // Taking a key out of this map makes ShellFolder answer nullopt for it.
    QMap<int, QString> ShellFolders = {
        {38, QStringLiteral("C:\\Program Files (x86)")},
        {42, QStringLiteral("C:\\Program Files (x86)")},
        {5, QStringLiteral("C:\\Users\\u\\Documents")},
    };
    QMap<QString, QString> NamedFolders = {{QStringLiteral("AppData"), QStringLiteral("C:\\Users\\u\\AppData\\Roaming")}};
    // Registry: "root|key|value" (key and value lower-cased) -> text; NonText values raise.
    QMap<QString, QString> Registry;
    // Holds ids in the form RegistryId builds, not bare value names.
    QStringList NonText;
    bool Wow64 = true;
    std::function<QString(const QString&)> Version = [](const QString&) { return QString(); };
    std::optional<QString> System = QStringLiteral("C:\\Windows\\system32");

    // Mutable because the overrides that append to these logs are const.
    mutable QList<RegistryEntry> RegistryReads;
    mutable QList<std::pair<int, bool>> ShellFolderCreates;

    // Builds the lookup key for Registry and NonText. The root is written in hexadecimal without a
    // prefix, so root 0x10, key "Soft\App" and value "Path" give "10|soft\app|path". Entries a
    // test adds with capitals in them would not be found.
    static QString RegistryId(quint32 Root, const QString& Key, const QString& Value)
    {
        return QString::number(Root, 16) + QLatin1Char('|') + Key.toLower() + QLatin1Char('|') + Value.toLower();
    }

    QChar PathDelimiter() const override { return Delimiter; }
    QString ExecutablePath() const override { return Executable; }
    std::optional<QString> TempPath() const override { return Temp; }
    std::optional<QString> ShellFolder(int Csidl, bool, bool CreateIfMissing) const override
    {
        // Logged before the lookup, so requests for folders that are not in the map are recorded
        // too.
        ShellFolderCreates.append({Csidl, CreateIfMissing});
        if (!ShellFolders.contains(Csidl))
            return std::nullopt;
        return ShellFolders.value(Csidl);
    }
    std::optional<QString> NamedShellFolder(quint32, const QString& ValueName) const override
    {
        // An unknown name gives an empty string inside the optional, not nullopt as ShellFolder
        // does; callers have to tell the two apart.
        if (!NamedFolders.contains(ValueName))
            return QString();
        return NamedFolders.value(ValueName);
    }
    std::optional<QString> RegistryString(quint32 Root, const QString& KeyPath, const QString& ValueName) const override
    {
        RegistryReads.append({Root, KeyPath, ValueName});
        const QString id = RegistryId(Root, KeyPath, ValueName);
        if (NonText.contains(id))
            throw Exception(QStringLiteral("Invalid data type for '") + ValueName + QLatin1Char('\''));
        // A missing entry also comes back as a present but null string, because QMap gives a
        // default value for an unknown id.
        return Registry.value(id);
    }
    bool IsWow64() const override { return Wow64; }
    QString FileVersion(const QString& FileName) const override { return Version(FileName); }
    qint64 DiskFreeBytes(const QString&) const override { return 42; }
    std::optional<QString> SystemDirectory() const override { return System; }
};

}  // namespace kestrum::fakes
