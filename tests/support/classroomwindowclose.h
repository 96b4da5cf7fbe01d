#pragma once

// Closing a classroom window in a test and waiting until Qt has deleted it.

#include "orvane/classroomwindow/classroomwindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>

namespace OV {
namespace Test {

// Waits until Qt has deleted a window that is closing.
inline bool waitDeleted(const QPointer<ClassroomWindow> &window)
{
    QDeadlineTimer deadline(5000);
    while (window && !deadline.hasExpired()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return !window;
}

// Closes the open window, if any, and waits until Qt has deleted it.
inline bool closeCurrentWindow()
{
    QPointer<ClassroomWindow> window = ClassroomWindow::current();
    if (!window)
        return true;
    window->close();
    return waitDeleted(window) && !ClassroomWindow::current();
}

} // namespace Test
} // namespace OV
