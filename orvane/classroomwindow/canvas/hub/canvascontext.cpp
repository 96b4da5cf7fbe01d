/*
 * Gathers the parts one canvas works with, either borrowed from the process-wide defaults or made
 * and owned for a single participant. Callers read the same plain pointers in both cases; the
 * owning pointers stay empty in the default context, which makes its destructor's resets do
 * nothing.
 */
#include "orvane/classroomwindow/canvas/hub/canvascontext.h"

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/classroomwindow/gadget/gadgetsmanager.h"
#include "orvane/common/room/zoneframewrapper.h"

namespace OV {

CanvasContext *CanvasContext::defaultContext()
{
    static CanvasContext *context = new CanvasContext();
    return context;
}

CanvasContext::CanvasContext()
    : m_processWide(true)
    , m_room(ZoneFrameWrapper::instance())
    , m_board(BoardContext::defaultContext())
    , m_boardViews(BoardViewManager::instance())
    , m_coursewares(CoursewareContext::defaultContext())
    , m_cameras(CameraContext::defaultContext())
    , m_gadgets(GadgetsManager::instance())
{
}

CanvasContext::CanvasContext(ZoneFrameWrapper *room, int localUid, QObject *parent)
    : QObject(parent)
    , m_room(room)
{
    m_ownBoard = std::make_unique<BoardContext>(room, localUid);
    m_ownBoardViews = std::make_unique<BoardViewManager>(m_ownBoard.get());
    // Board context and view manager refer to each other, so the link back can only be set once
    // both exist.
    m_ownBoard->setViewManager(m_ownBoardViews.get());
    m_ownCoursewares = std::make_unique<CoursewareContext>(m_ownBoard.get());
    m_ownCameras = std::make_unique<CameraContext>(room);
    m_ownGadgets = std::make_unique<GadgetsManager>(room);
    m_board = m_ownBoard.get();
    m_boardViews = m_ownBoardViews.get();
    m_coursewares = m_ownCoursewares.get();
    m_cameras = m_ownCameras.get();
    m_gadgets = m_ownGadgets.get();
}

CanvasContext::~CanvasContext()
{
    // Users go before what they use. The board drops its view manager before that is destroyed, so
    // it is never left with a dangling pointer.
    m_ownGadgets.reset();
    m_ownCameras.reset();
    m_ownCoursewares.reset();
    if (m_ownBoard)
        m_ownBoard->setViewManager(nullptr);
    m_ownBoardViews.reset();
    m_ownBoard.reset();
}

} // namespace OV
