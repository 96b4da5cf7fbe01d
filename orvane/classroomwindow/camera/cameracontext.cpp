/*
 * Answers each lookup by testing one flag, m_processWide: the default context forwards to the
 * program's singletons, while a participant's context hands out its own pointers and lazily built
 * objects. The readers at the end take the window from window(), so they follow the same branch,
 * and they return default-constructed values when it is null. Room and window are held through
 * QPointer, so they read as null once destroyed.
 */
#include "orvane/classroomwindow/camera/cameracontext.h"

#include "orvane/classroomwindow/camera/peerviewarea.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/classroomwindow/camera/pkusergroupmap.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/common/room/zoneframewrapper.h"

namespace OV {

CameraContext *CameraContext::defaultContext()
{
    // Built on the first call and kept until the program exits, so callers must not delete the
    // pointer.
    static CameraContext context;
    return &context;
}

CameraContext::CameraContext()
    : QObject(nullptr)
    , m_processWide(true)
{
}

CameraContext::CameraContext(ZoneFrameWrapper *room, QObject *parent)
    : QObject(parent)
    , m_room(room)
{
}

// Members are destroyed in reverse order of declaration, so without an explicit reset m_area would
// go before m_peerViews.
CameraContext::~CameraContext()
{
    // The registry's tiles may still ask for the grid while the registry goes.
    m_peerViews.reset();
}

ZoneFrameWrapper *CameraContext::room() const
{
    return m_processWide ? ZoneFrameWrapper::instance() : m_room.data();
}

PeerViewManager *CameraContext::peerViews()
{
    if (m_processWide)
        return PeerViewManager::instance();
    if (!m_peerViews)
        m_peerViews.reset(new PeerViewManager(this));
    return m_peerViews.get();
}

PeerViewManager *CameraContext::existingPeerViews() const
{
    return m_processWide ? PeerViewManager::existing() : m_peerViews.get();
}

PeerViewArea &CameraContext::area()
{
    if (m_processWide)
        return PeerViewArea::instance();
    if (!m_area)
        m_area = std::make_unique<PeerViewArea>(this);
    return *m_area;
}

PKUserGroupMap &CameraContext::pkGroups()
{
    if (m_processWide)
        return PKUserGroupMap::instance();
    if (!m_pkGroups)
        m_pkGroups.reset(new PKUserGroupMap);
    return *m_pkGroups;
}

ClassroomWindow *CameraContext::window() const
{
    return m_processWide ? ClassroomWindow::current() : m_window.data();
}

// Has no effect on the process-wide context, whose window is whatever ClassroomWindow::current()
// returns.
void CameraContext::setWindow(ClassroomWindow *window)
{
    if (!m_processWide)
        m_window = window;
}

CourseInfo CameraContext::courseInfo() const
{
    const ClassroomWindow *w = window();
    return w ? w->courseInfo() : CourseInfo();
}

QSize CameraContext::canvasSize() const
{
    const ClassroomWindow *w = window();
    return w ? w->canvasSize() : QSize();
}

QPoint CameraContext::canvasPos() const
{
    const ClassroomWindow *w = window();
    return w ? w->canvasPos() : QPoint();
}

QSize CameraContext::cameraViewSize() const
{
    const ClassroomWindow *w = window();
    return w ? w->cameraViewSize() : QSize();
}

QSize CameraContext::titlebarSize() const
{
    const ClassroomWindow *w = window();
    return w ? w->titlebarSize() : QSize();
}

} // namespace OV
