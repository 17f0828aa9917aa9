/*
 * Makes folder links as symbolic links and passes on QFile::link's result.
 */
#include "tests/utils/FolderLink.h"

#include <QFile>

namespace utilstest {

bool MakeFolderLink(const QString& Target, const QString& Link)
{
    return QFile::link(Target, Link);
}

}  // namespace utilstest
