/*
 * Looks for Qt's Russian translation in three folders in turn and installs the first one that
 * loads.
 */
#include "tool/gui/Translations.h"

#include "utils/MyUtils.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kestrum::tool {

bool LoadQtTranslations(QCoreApplication& Application)
{
    const QString appDir = GetAppDir();
    for (const QString& folder : {appDir + QStringLiteral("translations"), appDir,
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        // The application owns the translator, which must outlive this function to stay in effect;
        // one that fails to load is deleted at once.
        auto* translator = new QTranslator(&Application);
        if (translator->load(QStringLiteral("qtbase_ru"), folder))
            return QCoreApplication::installTranslator(translator);
        delete translator;
    }
    return false;
}

}  // namespace kestrum::tool
