#pragma once

#include "orvane/http/courseinfo.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>

#include <memory>

namespace OV {

class ClassroomWindow;
class PeerViewArea;
class PeerViewManager;
class PKUserGroupMap;
class ZoneFrameWrapper;

// Everything the camera tiles, the camera strip, the praise ranking and the canvas's tile
// duties know of their participant: the participant's room wrapper, its tile registry (the
// video filters and room state changes of that room), its canvas cell grid and team map, and
// what they read of the classroom window (course, canvas, camera strip and title bar). Camera
// code reaches these only through its context, so several participants' tiles can live in
// one process, and the canvas hands each participant's parts their own.
//
// defaultContext() is the program's: ZoneFrameWrapper::instance(), PeerViewManager::instance(),
// PeerViewArea::instance(), PKUserGroupMap::instance() and ClassroomWindow::current().
class CameraContext final : public QObject
{
    Q_OBJECT

public:
    static CameraContext *defaultContext();
    static CameraContext *orDefault(CameraContext *context) { return context ? context : defaultContext(); }

    // A participant's context over its wrapper (not owned). The context makes and owns the
    // participant's tile registry (on first use), cell grid and team map.
    explicit CameraContext(ZoneFrameWrapper *room, QObject *parent = nullptr);
    ~CameraContext() override;

    bool isProcessWide() const { return m_processWide; }

    // Null for a participant whose wrapper has gone.
    ZoneFrameWrapper *room() const;
    // The tile registry, made on first use.
    PeerViewManager *peerViews();
    // The registry if it exists; never makes one.
    PeerViewManager *existingPeerViews() const;
    PeerViewArea &area();
    PKUserGroupMap &pkGroups();

    // The classroom window the parts read: ClassroomWindow::current() for the program's, the
    // one set for a participant (not owned; null until set).
    ClassroomWindow *window() const;
    void setWindow(ClassroomWindow *window);

    // The window's values, or empty ones without a window.
    CourseInfo courseInfo() const;
    QSize canvasSize() const;
    QPoint canvasPos() const;
    QSize cameraViewSize() const;
    QSize titlebarSize() const;

private:
    CameraContext();
    Q_DISABLE_COPY(CameraContext)

    bool m_processWide = false;
    QPointer<ZoneFrameWrapper> m_room;
    QPointer<ClassroomWindow> m_window;
    std::unique_ptr<PeerViewManager> m_peerViews;
    std::unique_ptr<PeerViewArea> m_area;
    std::unique_ptr<PKUserGroupMap> m_pkGroups;
};

} // namespace OV
