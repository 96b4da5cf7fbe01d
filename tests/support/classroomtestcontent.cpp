/*
 * Stands in for the content of a classroom window, with plain widgets or ones the test makes, and
 * logs most of the window's calls as text in the order they come. installTestContent() registers a
 * factory that gives each new window its own content and remembers the newest one.
 * openTestClassroom() installs that factory, opens a window and wraps it in an OpenedClassroom,
 * which deletes the window when it goes out of scope.
 */
#include "tests/support/classroomtestcontent.h"

#include <QCoreApplication>
#include <QFrame>
#include <QVBoxLayout>

namespace OV {
namespace Test {

namespace {
// Not owned: it points at the content made last, and is null before the first and after that
// content's releaseClassParts().
TestClassroomContent *s_last = nullptr;
}

TestClassroomContent::TestClassroomContent(TestClassroomParts parts)
    : m_parts(std::move(parts))
{
}

QWidget *TestClassroomContent::createTitlebar(ClassroomWindow &window)
{
    auto *bar = new QFrame(&window);
    bar->setObjectName(QStringLiteral("TestTitlebar"));
    bar->setFixedHeight(m_parts.titlebarHeight);
    return bar;
}

QWidget *TestClassroomContent::createCameraView(ClassroomWindow &window)
{
    // Logged before the parts are looked at, so the call shows up even when no strip is made.
    // withStrip set to false wins over a given makeStrip.
    m_calls << QStringLiteral("createCameraView");
    if (!m_parts.withStrip)
        return nullptr;
    if (m_parts.makeStrip)
        return m_parts.makeStrip(window);
    auto *strip = new QFrame(&window);
    strip->setObjectName(QStringLiteral("TestStrip"));
    strip->setFixedHeight(m_parts.stripHeight);
    return strip;
}

QWidget *TestClassroomContent::createCanvasFrame(ClassroomWindow &window)
{
    auto *frame = new QFrame(&window);
    frame->setObjectName(QStringLiteral("TestCanvasFrame"));
    // A canvas made by the test gets no layout here, so makeCanvas has to place it in the frame
    // itself. The plain canvas is stretched over the whole frame by a layout without margins.
    if (m_parts.makeCanvas) {
        m_canvas = m_parts.makeCanvas(frame);
    } else {
        m_canvas = new QWidget(frame);
        m_canvas->setObjectName(QStringLiteral("TestCanvas"));
        auto *fill = new QVBoxLayout(frame);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(m_canvas);
    }
    return frame;
}

QWidget *TestClassroomContent::canvasOf(QWidget *) const
{
    // The frame passed in is ignored: the answer is the canvas of the latest createCanvasFrame()
    // call, or null before the first.
    return m_canvas;
}

void TestClassroomContent::enterRoom(ClassroomWindow &, const CourseInfo &course, const QString &ticket)
{
    // Course id c1 with ticket t1 is logged as enterRoom(c1,t1). Passing both to one arg() call
    // keeps a percent sign in the id from being taken as a place marker.
    m_calls << QStringLiteral("enterRoom(%1,%2)").arg(course.course_id, ticket);
}

void TestClassroomContent::setTitlebarFullScreenState(QWidget *, int state)
{
    m_calls << QStringLiteral("setTitlebarFullScreenState(%1)").arg(state);
}

void TestClassroomContent::setStripHorizontal(QWidget *)
{
    m_calls << QStringLiteral("setStripHorizontal");
}

void TestClassroomContent::setCanvasFullScreen(QWidget *, QWidget *, bool fullScreen)
{
    m_calls << QStringLiteral("setCanvasFullScreen(%1)").arg(fullScreen ? 1 : 0);
}

void TestClassroomContent::updateCanvasCourseInfo(QWidget *, const CourseInfo &course)
{
    m_calls << QStringLiteral("updateCanvasCourseInfo(%1)").arg(course.course_id);
}

std::unique_ptr<ClassroomReplay> TestClassroomContent::createReplay(ClassroomWindow &window)
{
    m_calls << QStringLiteral("createReplay");
    return m_parts.makeReplay ? m_parts.makeReplay(window) : nullptr;
}

void TestClassroomContent::pauseCanvas(QWidget *)
{
    m_calls << QStringLiteral("pauseCanvas");
}

void TestClassroomContent::resumeCanvas(QWidget *)
{
    m_calls << QStringLiteral("resumeCanvas");
}

void TestClassroomContent::resetCanvas(QWidget *)
{
    m_calls << QStringLiteral("resetCanvas");
}

void TestClassroomContent::releaseClassParts()
{
    m_calls << QStringLiteral("releaseClassParts");
    // A newer window may have set s_last to its own content by now, and that pointer must stay.
    if (s_last == this)
        s_last = nullptr;
}

void TestClassroomContent::resetToolDefaults()
{
    m_calls << QStringLiteral("resetToolDefaults");
}

OpenedClassroom &OpenedClassroom::operator=(OpenedClassroom &&other) noexcept
{
    // Without this test, assigning an object to itself would delete the window it holds. Otherwise
    // the window held so far is deleted before the other's is taken over, and the other is left
    // empty.
    if (this != &other) {
        reset();
        m_window = other.m_window;
        other.m_window = nullptr;
    }
    return *this;
}

void OpenedClassroom::reset()
{
    // The QPointer turns null when the window has already deleted itself, and deleting null does
    // nothing, so repeated resets are harmless.
    delete m_window.data();
    m_window = nullptr;
}

void installTestContent(const TestClassroomParts &parts)
{
    // The parts are captured by copy, so the caller's object may be gone by the time a window is
    // made. Function objects in them are copied too, but whatever those refer to must live on.
    ClassroomWindow::setContentFactory([parts](ClassroomWindow &) {
        auto content = std::make_unique<TestClassroomContent>(parts);
        s_last = content.get();
        return content;
    });
}

TestClassroomContent *lastTestContent()
{
    return s_last;
}

OpenedClassroom openTestClassroom(const TestClassroomParts &parts, const CourseInfo &course,
                                  const QString &ticket, ClassMode mode)
{
    // Must come before open(), because the factory serves only windows made after it is set. It
    // stays installed after this function returns.
    installTestContent(parts);
    ClassroomWindow::open(course, ticket, mode);
    return OpenedClassroom(ClassroomWindow::current());
}

} // namespace Test
} // namespace OV
