// File size and folder creation.

#include "utils/MyException.h"
#include "utils/MyUtils.h"

#include <QDir>
#include <QFileInfo>

namespace kestrum {

qint64 FileSizeOf(const QString& FileName)
{
    const QFileInfo info(FileName);
    if (FileName.isEmpty() || !info.exists() || info.isDir())
        throw MyException(QString(), QStringLiteral("Не найден файл по пути \"") + FileName + QStringLiteral("\"."));
    return info.size();
}

bool ForcePathDir(const QString& Path)
{
    if (Path.isEmpty())
        return false;
    try {
        // A last part with an extension names a file: its folder is wanted.
        const QString folder = ExtractFileExt(Path).isEmpty() ? Path : ExtractFilePath(Path);
        if (folder.isEmpty())
            return false;
        if (QFileInfo(folder).isDir())
            return true;
        return QDir().mkpath(folder) && QFileInfo(folder).isDir();
    } catch (...) {
        return false;
    }
}

}  // namespace kestrum
