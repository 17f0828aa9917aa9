#pragma once

#include <QApplication>

#include <memory>

class QTranslator;

namespace quorvel {

class IDialogs;

// The application object. It speaks Russian in Qt's own dialogs too, and shows an exception that leaves an
// event handler in the standard error box, going on instead of ending.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv, IDialogs& dialogs);
    ~TApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;

private:
    IDialogs& dialogs_;
    std::unique_ptr<QTranslator> qtTranslator_;
};

}  // namespace quorvel
