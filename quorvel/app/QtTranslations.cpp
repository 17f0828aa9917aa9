/*
 * Tries the folders in order and hands over the first translator that both loads and installs.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace quorvel {

QStringList QtTranslationFolders()
{
    return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
}

std::unique_ptr<QTranslator> LoadQtTranslations(QCoreApplication& application)
{
    return LoadQtTranslations(application, QtTranslationFolders());
}

std::unique_ptr<QTranslator> LoadQtTranslations(QCoreApplication& application, const QStringList& folders)
{
    for (const QString& folder : folders) {
        auto translator = std::make_unique<QTranslator>();
        // A file that loads but cannot be installed counts as not found, and the next folder is
        // tried. The caller must keep the result: destroying a QTranslator removes it from the
        // application.
        if (translator->load(QStringLiteral("qtbase_ru"), folder) && application.installTranslator(translator.get()))
            return translator;
    }
    return nullptr;
}

}  // namespace quorvel
