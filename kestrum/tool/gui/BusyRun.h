#pragma once

// Long database work off the window's thread. The work runs on a thread of its own while a modal busy
// window ("Отменить") keeps the program's windows painting and takes the user's input, so nothing else
// reaches the connection meanwhile.

#include <QString>

#include <functional>

class QWidget;

namespace kestrum::tool {

struct BusyOutcome {
    bool Cancelled = false;  // the user asked to cancel
    bool Completed = false;  // the work ran to its end without an error (also when cancelled too late)
};

// Runs Work on another thread and waits for its end with the busy window showing Text. The user's
// "Отменить" calls Cancel (on this thread, again every 200 ms until the work ends). An error of Work
// is raised here, unless the user cancelled: then the work's error is the cancel's own and is dropped.
BusyOutcome RunWhileBusy(QWidget* Owner, const QString& Text, const std::function<void()>& Work,
                         const std::function<void()>& Cancel);

}  // namespace kestrum::tool
