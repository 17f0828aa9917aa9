/*
 * Runs a function on a worker thread while a nested event loop on the calling thread keeps a modal
 * progress window alive. The worker records its error or its completion, then queues a quit to the
 * loop; the caller reads both after the join, so no lock is needed. A cancel only asks: the wait
 * goes on until the work itself ends.
 */
#include "tool/gui/BusyRun.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <exception>
#include <thread>

namespace kestrum::tool {

BusyOutcome RunWhileBusy(QWidget* Owner, const QString& Text, const std::function<void()>& Work,
                         const std::function<void()>& Cancel)
{
    QProgressDialog busy(Text, QStringLiteral("Отменить"), 0, 0, Owner);
    busy.setObjectName(QStringLiteral("BusyWindow"));
    busy.setWindowTitle(QStringLiteral("Внимание"));
    busy.setWindowModality(Qt::ApplicationModal);
    busy.setMinimumDuration(0);
    busy.setAutoClose(false);
    busy.setAutoReset(false);

    BusyOutcome outcome;
    QEventLoop loop;
    // A cancel that reaches the driver before the statement is under way can be lost: asked again
    // until the work has ended.
    QTimer again;
    again.setInterval(200);
    QObject::connect(&again, &QTimer::timeout, &busy, [&Cancel] { Cancel(); });
    QObject::connect(&busy, &QProgressDialog::canceled, &busy, [&] {
        if (outcome.Cancelled)
            return;
        outcome.Cancelled = true;
        busy.setLabelText(QStringLiteral("Отмена…"));
        Cancel();
        again.start();
    });

    std::exception_ptr error;
    std::thread worker([&] {
        try {
            Work();
            outcome.Completed = true;
        } catch (...) {
            error = std::current_exception();
        }
        // Queued, so that the quit is handled inside exec; a direct call made before exec had
        // started would be lost and the wait would not end.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    busy.show();
    loop.exec();
    worker.join();
    again.stop();
    if (error && !outcome.Cancelled)
        std::rethrow_exception(error);
    return outcome;
}

}  // namespace kestrum::tool
