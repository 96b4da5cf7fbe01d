/*
 * Answers a courseware window's questions about its surroundings from one of two places. Room
 * wrapper, canvas size and the conversions built on it go to the board context in both cases.
 * Counters and classroom window depend on m_processWide: the program's context passes them to the
 * OV functions and ClassroomWindow::current(), while a participant's context keeps them in its own
 * members, so its counting leaves the others alone.
 */
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/common/protocol/vocabulary.h"

namespace OV {

CoursewareContext *CoursewareContext::defaultContext()
{
    // Built on the first call, by the one constructor that sets m_processWide, and kept until the
    // program exits.
    static CoursewareContext context;
    return &context;
}

CoursewareContext::CoursewareContext()
    : QObject(nullptr)
    , m_processWide(true)
    , m_board(BoardContext::defaultContext())
{
}

CoursewareContext::CoursewareContext(BoardContext *board, QObject *parent)
    : QObject(parent)
    , m_board(board ? board : BoardContext::defaultContext())
{
}

CoursewareContext::~CoursewareContext() = default;

ZoneFrameWrapper *CoursewareContext::room() const
{
    return m_board->room();
}

QSize CoursewareContext::canvasSize() const
{
    return m_board->canvasSize();
}

void CoursewareContext::setCanvasSize(const QSize &size)
{
    m_board->setCanvasSize(size);
}

int CoursewareContext::pixelToLogicalY(int y) const
{
    // The second argument multiplies and the third divides: on a canvas 540 pixels high, y = 270
    // gives 270 * 10800 / 540 = 5400. The inverse below swaps the two.
    return scaleCanvasUnits(y, kLogicalCanvasHeight, canvasSize().height());
}

int CoursewareContext::logicalToPixelY(int y) const
{
    return scaleCanvasUnits(y, canvasSize().height(), kLogicalCanvasHeight);
}

double CoursewareContext::logicalToPixelXF(double x) const
{
    return scaleCanvasUnitsF(x, canvasSize().width(), kLogicalCanvasWidth);
}

double CoursewareContext::logicalToPixelYF(double y) const
{
    return scaleCanvasUnitsF(y, canvasSize().height(), kLogicalCanvasHeight);
}

ushort CoursewareContext::currentCoursewareId() const
{
    return m_processWide ? OV::currentCoursewareId() : m_coursewareId;
}

ushort CoursewareContext::nextCoursewareId()
{
    // Counted up before it is returned, so a participant's first id is 11, not 10.
    return m_processWide ? OV::nextCoursewareId() : ++m_coursewareId;
}

void CoursewareContext::setCurrentCoursewareId(ushort id)
{
    if (m_processWide)
        OV::setCurrentCoursewareId(id);
    else
        m_coursewareId = id;
}

ushort CoursewareContext::currentZOrder() const
{
    return m_processWide ? OV::currentCoursewareZOrder() : m_zOrder;
}

ushort CoursewareContext::nextZOrder()
{
    return m_processWide ? OV::nextCoursewareZOrder() : ++m_zOrder;
}

void CoursewareContext::setCurrentZOrder(ushort zOrder)
{
    if (m_processWide)
        OV::setCurrentCoursewareZOrder(zOrder);
    else
        m_zOrder = zOrder;
}

ClassroomWindow *CoursewareContext::classroomWindow() const
{
    return m_processWide ? ClassroomWindow::current() : m_window.data();
}

void CoursewareContext::setClassroomWindow(ClassroomWindow *window)
{
    if (!m_processWide)
        m_window = window;
}

} // namespace OV
