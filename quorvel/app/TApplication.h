#pragma once

#include <QApplication>

namespace quorvel {

class IDialogs;

// The application object. An exception that leaves an event handler is shown in the standard error
// box and the program goes on, instead of ending it.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv, IDialogs& dialogs);
    bool notify(QObject* receiver, QEvent* event) override;

private:
    IDialogs& dialogs_;
};

}  // namespace quorvel
