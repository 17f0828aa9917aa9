/*
 * Loads the translations while the application object is being built, then stands between Qt's
 * event delivery and the handlers to catch what they throw.
 */
#include "app/TApplication.h"

#include "app/Dialogs.h"
#include "app/QtTranslations.h"

#include <QTranslator>

#include <exception>

namespace quorvel {

TApplication::TApplication(int& argc, char** argv, IDialogs& dialogs)
    : QApplication(argc, argv)
    , dialogs_(dialogs)
    , qtTranslator_(LoadQtTranslations(*this))
{
}

// Defined here because destroying the unique_ptr needs the complete QTranslator, which the header
// only declares.
TApplication::~TApplication() = default;

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(dialogs_, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(dialogs_, QString());
    }
    return false;
}

}  // namespace quorvel
