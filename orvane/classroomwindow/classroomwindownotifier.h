#pragma once

#include "orvane/http/scorepayloads.h"

#include <QObject>

namespace OV {

class ClassroomWindow;

// Turns the classroom window's life into announcements, so that the push channel, the
// courseware pre-download, the main window and the supervision window follow it without
// holding a pointer to the window. One per process; GUI thread only.
class ClassroomWindowNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ClassroomWindowNotifier)

public:
    static ClassroomWindowNotifier &instance();

    // Called once by ClassroomWindow::open with the address of the current-window pointer,
    // right after the new window is shown. The notifier clears that pointer when the window
    // closes, before any listener of the close signals runs.
    void watch(ClassroomWindow **currentWindow);

signals:
    void currentClassroomWindowChanged(const OV::ClassroomWindow *wnd);
    void classroomWindowClosed();
    void closeForforceLogout();
    void classroomCourseOver();
    // Carried for the score cards; nothing listens to it.
    void chooseGiftDidFinish(const OV::AvailableGiftInfo &info);

private:
    ClassroomWindowNotifier();

    bool m_forceLogout = false;
};

} // namespace OV
