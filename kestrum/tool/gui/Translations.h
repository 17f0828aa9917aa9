#pragma once

class QCoreApplication;

namespace kestrum::tool {

// Installs Qt's own Russian translations (standard buttons and dialogs) from a "translations"
// folder beside the program, the program's folder or Qt's translations folder. False, quietly,
// when none is found.
bool LoadQtTranslations(QCoreApplication& Application);

}  // namespace kestrum::tool
