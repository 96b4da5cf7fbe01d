#pragma once

#include <QObject>
#include <QSize>

#include <memory>

namespace OV {

class BoardContext;
class BoardViewManager;
class CameraContext;
class CoursewareContext;
class GadgetsManager;
class ZoneFrameWrapper;

// What one canvas knows of its participant: the room wrapper, the board context and view
// manager, the courseware counters, the camera context and the gadgets. The canvas and
// everything it makes reach them only through it, so several canvases live in one process.
// defaultContext() is the program's (the parts' default contexts and instances).
class CanvasContext final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(CanvasContext)

public:
    static CanvasContext *defaultContext();
    static CanvasContext *orDefault(CanvasContext *context) { return context ? context : defaultContext(); }

    // A participant's context over its wrapper (not owned; it must outlive the context), which
    // makes and owns the participant's parts.
    CanvasContext(ZoneFrameWrapper *room, int localUid, QObject *parent = nullptr);
    ~CanvasContext() override;

    bool isProcessWide() const { return m_processWide; }
    ZoneFrameWrapper *room() const { return m_room; }
    BoardContext *board() const { return m_board; }
    BoardViewManager *boardViews() const { return m_boardViews; }
    CoursewareContext *coursewares() const { return m_coursewares; }
    CameraContext *cameras() const { return m_cameras; }
    GadgetsManager *gadgets() const { return m_gadgets; }

private:
    CanvasContext();

    bool m_processWide = false;
    ZoneFrameWrapper *m_room = nullptr;
    BoardContext *m_board = nullptr;
    BoardViewManager *m_boardViews = nullptr;
    CoursewareContext *m_coursewares = nullptr;
    CameraContext *m_cameras = nullptr;
    GadgetsManager *m_gadgets = nullptr;
    // A participant's own parts, in the order they go.
    std::unique_ptr<GadgetsManager> m_ownGadgets;
    std::unique_ptr<CameraContext> m_ownCameras;
    std::unique_ptr<CoursewareContext> m_ownCoursewares;
    std::unique_ptr<BoardViewManager> m_ownBoardViews;
    std::unique_ptr<BoardContext> m_ownBoard;
};

} // namespace OV
