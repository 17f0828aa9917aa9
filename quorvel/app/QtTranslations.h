#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QCoreApplication;
class QTranslator;

namespace quorvel {

// The program speaks Russian whatever the system's language: Qt's own texts (the buttons of message boxes,
// the open dialog) are taken from Qt's Russian translation, found in Qt's translations folder (Debian:
// qt6-translations-l10n) or in "translations" beside the program (Windows). Installs it in application and
// returns it; null, quietly, when no translation file is found.
std::unique_ptr<QTranslator> LoadQtTranslations(QCoreApplication& application);
// The same, searching the given folders in order.
std::unique_ptr<QTranslator> LoadQtTranslations(QCoreApplication& application, const QStringList& folders);

// The folders searched, in order.
QStringList QtTranslationFolders();

}  // namespace quorvel
