/*
 * Relays a window's close, forced-logout and end-of-class signals through one process-wide object.
 * A forced logout sets a flag first, and the close handler then reads that flag to choose which
 * close signal to emit.
 */
#include "orvane/classroomwindow/classroomwindownotifier.h"

#include "orvane/classroomwindow/classroomwindow.h"

namespace OV {

ClassroomWindowNotifier::ClassroomWindowNotifier() = default;

ClassroomWindowNotifier &ClassroomWindowNotifier::instance()
{
    static ClassroomWindowNotifier notifier;
    return notifier;
}

void ClassroomWindowNotifier::watch(ClassroomWindow **currentWindow)
{
    if (!currentWindow || !*currentWindow)
        return;
    ClassroomWindow *window = *currentWindow;
    connect(window, &ClassroomWindow::signal_close, this, [this, currentWindow, window] {
        // A late close of an earlier window must not clear the pointer of a newer one.
        if (*currentWindow == window)
            *currentWindow = nullptr;
        if (!m_forceLogout) {
            emit classroomWindowClosed();
        } else {
            // Cleared so that the next window's close counts as an ordinary one again.
            m_forceLogout = false;
            emit closeForforceLogout();
        }
    });
    connect(window, &ClassroomWindow::signal_forceLogout_close, this,
            [this] { m_forceLogout = true; });
    connect(window, &ClassroomWindow::signal_endClass, this,
            [this] { emit classroomCourseOver(); });
    if (window->mode() == kClassModeLive)
        emit currentClassroomWindowChanged(window);
}

} // namespace OV
