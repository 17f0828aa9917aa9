#include "app/LastFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace quorvel {

namespace {

// A path is a few hundred bytes; a larger file is not one this program wrote.
constexpr qint64 kMaxFolderFileBytes = 64 * 1024;

}  // namespace

QString LastFolderFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("last-folder.txt"));
}

QString RememberedFolder()
{
    QFile file(LastFolderFile());
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFolderFileBytes)
        return {};
    const QString folder = QString::fromUtf8(file.read(kMaxFolderFileBytes)).trimmed();
    // Anything in the file is taken only as the name of a folder that is there now.
    const QFileInfo info(folder);
    if (folder.isEmpty() || info.isRelative() || !info.isDir())
        return {};
    return info.absoluteFilePath();
}

bool RememberFolderOf(const QString& documentPath)
{
    const QString folder = QFileInfo(documentPath).absolutePath();
    const QString path = LastFolderFile();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(folder.toUtf8());
    return file.commit();
}

}  // namespace quorvel
