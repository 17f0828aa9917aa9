#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>

// A modal window is shown with exec(), which returns only when it closes: the test's steps for it are queued
// before the call. When the window is shown, inspect runs and the window is closed.
inline void CloseWhenShown(QDialog& window, std::function<void()> inspect = {})
{
    auto* timer = new QTimer(&window);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, &window, [timer, &window, inspect] {
        if (!window.isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        if (inspect)
            inspect();
        window.done(QDialog::Rejected);
    });
    timer->start();
}
