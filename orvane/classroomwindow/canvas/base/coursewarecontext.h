#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

namespace OV {

class BoardContext;
class ClassroomWindow;
class ZoneFrameWrapper;

// Everything a courseware window knows of its participant: the board context its board views
// are made over (with the participant's room wrapper and the canvas size that logical units
// are measured against), the courseware-id and z-order counters of its canvas, and the
// classroom window whose canvas takes its picture uploads. Windows reach these in no other
// way, so several participants' windows can live in one process.
//
// defaultContext() is the program's: BoardContext::defaultContext() (so
// ZoneFrameWrapper::instance() and the vocabulary's canvas size), the vocabulary's counters
// and ClassroomWindow::current().
class CoursewareContext final : public QObject
{
    Q_OBJECT

public:
    static CoursewareContext *defaultContext();
    static CoursewareContext *orDefault(CoursewareContext *context) { return context ? context : defaultContext(); }

    // A participant's context over its board context (not owned; it must outlive the context
    // and every window made over it). The counters start at 10 and 1, as a new canvas sets them.
    explicit CoursewareContext(BoardContext *board, QObject *parent = nullptr);
    ~CoursewareContext() override;

    bool isProcessWide() const { return m_processWide; }
    BoardContext *boardContext() const { return m_board; }
    // The board context's wrapper; null for a participant whose wrapper has gone.
    ZoneFrameWrapper *room() const;

    // The board context's canvas size in pixels.
    QSize canvasSize() const;
    void setCanvasSize(const QSize &size);

    // Between pixels of the canvas and the logical canvas of 19200 × 10800 units; an axis of
    // size 0 leaves its values unchanged. The integer forms multiply first (64 bits) and
    // truncate toward zero.
    int pixelToLogicalY(int y) const;
    int logicalToPixelY(int y) const;
    double logicalToPixelXF(double x) const;
    double logicalToPixelYF(double y) const;

    // The canvas's counters; they wrap from 65535 to 0.
    ushort currentCoursewareId() const;
    ushort nextCoursewareId();
    void setCurrentCoursewareId(ushort id);
    ushort currentZOrder() const;
    ushort nextZOrder();
    void setCurrentZOrder(ushort zOrder);

    // ClassroomWindow::current() for the program's context; the one set for a participant
    // (not owned; null until set).
    ClassroomWindow *classroomWindow() const;
    void setClassroomWindow(ClassroomWindow *window);

private:
    CoursewareContext();
    Q_DISABLE_COPY(CoursewareContext)

    bool m_processWide = false;
    BoardContext *m_board = nullptr;
    ushort m_coursewareId = 10;
    ushort m_zOrder = 1;
    QPointer<ClassroomWindow> m_window;
};

} // namespace OV
