// The system services on Linux: XDG folders for the user's folders, /opt for programs, a .reg file
// for the registry, "<file>.version" beside a file for its version, statvfs for free space.

#include "utils/platform/Platform.h"
#include "utils/platform/RegFile.h"

#include "utils/MyException.h"
#include "utils/MyUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/statvfs.h>

namespace kestrum::platform {

namespace {

const QString ShellFoldersKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
const QString ProgramsFolder = QStringLiteral("/opt");
const QString SystemFolder = QStringLiteral("/usr/bin");

QString StandardFolder(QStandardPaths::StandardLocation Location)
{
    return QStandardPaths::writableLocation(Location);
}

// The file that stands for the registry: $KESTRUM_REGISTRY_FILE, else kestrum.reg beside the program.
QString RegistryFileName(const Platform& Self)
{
    const QString configured = qEnvironmentVariable("KESTRUM_REGISTRY_FILE");
    if (!configured.isEmpty())
        return configured;
    return QFileInfo(Self.ExecutablePath()).absolutePath() + QStringLiteral("/kestrum.reg");
}

class PlatformLinux final : public Platform {
public:
    QChar PathDelimiter() const override { return QLatin1Char('/'); }

    QString ExecutablePath() const override { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

    std::optional<QString> TempPath() const override
    {
        // $TMPDIR or /tmp; empty when that folder does not exist.
        const QString path = QDir::tempPath();
        if (path.isEmpty())
            return std::nullopt;
        return path;
    }

    std::optional<QString> ShellFolder(int Csidl, bool, bool CreateIfMissing) const override
    {
        QString folder;
        switch (Csidl) {
        case CSIDL_PERSONAL:
            folder = StandardFolder(QStandardPaths::DocumentsLocation);
            break;
        case CSIDL_APPDATA:
        case CSIDL_LOCAL_APPDATA:
            folder = StandardFolder(QStandardPaths::GenericDataLocation);
            break;
        case CSIDL_PROGRAM_FILES:
            folder = ProgramsFolder;
            break;
        default:
            // Among them the 32-bit program folder: there is one folder of programs, as on 32-bit Windows.
            return std::nullopt;
        }
        if (folder.isEmpty())
            return std::nullopt;
        if (CreateIfMissing && !QDir().mkpath(folder))
            return std::nullopt;
        return folder;
    }

    std::optional<QString> NamedShellFolder(quint32 Root, const QString& ValueName) const override
    {
        // A registry file may name the folders as Windows would; otherwise the XDG folders stand in.
        if (const std::optional<QString> named = RegistryString(Root, ShellFoldersKey, ValueName);
            named && !named->isEmpty())
            return named;
        if (Root != static_cast<quint32>(RootKey::CurrentUser))
            return std::nullopt;
        if (ValueName.compare(QStringLiteral("AppData"), Qt::CaseInsensitive) == 0
            || ValueName.compare(QStringLiteral("Local AppData"), Qt::CaseInsensitive) == 0)
            return StandardFolder(QStandardPaths::GenericDataLocation);
        if (ValueName.compare(QStringLiteral("Personal"), Qt::CaseInsensitive) == 0)
            return StandardFolder(QStandardPaths::DocumentsLocation);
        if (ValueName.compare(QStringLiteral("Desktop"), Qt::CaseInsensitive) == 0)
            return StandardFolder(QStandardPaths::DesktopLocation);
        return std::nullopt;
    }

    std::optional<QString> RegistryString(quint32 Root, const QString& KeyPath,
                                          const QString& ValueName) const override
    {
        const quint32 index = Root - RootKeyBase;
        if (Root < RootKeyBase || index >= RootKeyNames.size())
            return std::nullopt;
        const std::optional<RegFile> reg = RegFile::Load(RegistryFileName(*this));
        if (!reg)
            return std::nullopt;
        QString key = RootKeyNames[index];
        if (!KeyPath.isEmpty())
            key += QLatin1Char('\\') + KeyPath;
        return reg->ReadString(key, ValueName);
    }

    bool IsWow64() const override { return false; }

    QString FileVersion(const QString& FileName) const override
    {
        // The version stands in a text file beside the file: "<file>.version" with a line FileVersion=...
        const QString versionFile = FileName + QStringLiteral(".version");
        if (!QFileInfo::exists(versionFile))
            return QString();
        QFile file(versionFile);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            throw Exception(file.errorString());
        const QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw Exception(file.errorString());
        for (const QString& line : QString::fromUtf8(data).split(QLatin1Char('\n'))) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals > 0 && line.left(equals).trimmed() == QStringLiteral("FileVersion"))
                return line.mid(equals + 1).trimmed();
        }
        return QString();
    }

    qint64 DiskFreeBytes(const QString& Path) const override
    {
        if (Path.isEmpty())
            return -1;
        // The path may name a file still to be written: its nearest existing folder lies on the same volume.
        QString existing = QFileInfo(Path).absoluteFilePath();
        while (!QFileInfo::exists(existing)) {
            const QString up = QFileInfo(existing).absolutePath();
            if (up == existing)
                return -1;
            existing = up;
        }
        struct statvfs volume {};
        if (statvfs(QFile::encodeName(existing).constData(), &volume) != 0)
            return -1;
        return static_cast<qint64>(volume.f_bfree) * static_cast<qint64>(volume.f_frsize);
    }

    std::optional<QString> SystemDirectory() const override { return SystemFolder; }
};

}  // namespace

const Platform& Native()
{
    static const PlatformLinux platform;
    return platform;
}

}  // namespace kestrum::platform
