#include "TApplication.h"

#include "Dialogs.h"

#include <exception>

namespace quorvel {

TApplication::TApplication(int& argc, char** argv, IDialogs& dialogs) : QApplication(argc, argv), dialogs_(dialogs) {}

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
