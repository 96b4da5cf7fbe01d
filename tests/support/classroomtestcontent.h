#pragma once

// A classroom window for tests that need one without the program's title bar, strip and
// canvas: plain parts of chosen sizes, or the test's own strip and canvas, opened through
// ClassroomWindow::open as the program opens its windows.

#include "orvane/classroomwindow/classroomreplay.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/classroomwindowcontent.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

namespace OV {
namespace Test {

struct TestClassroomParts
{
    int titlebarHeight = 26;
    // The plain strip's height, when makeStrip is not given.
    int stripHeight = 150;
    // Makes the strip with the window as parent (a CameraView, say); null result: no strip.
    std::function<QWidget *(ClassroomWindow &)> makeStrip;
    // Makes the canvas inside the frame; by default a plain widget that fills the frame.
    std::function<QWidget *(QWidget *frame)> makeCanvas;
    bool withStrip = true;
    // Makes what a replay window does with its recording; unset: nothing.
    std::function<std::unique_ptr<ClassroomReplay>(ClassroomWindow &)> makeReplay;
};

// Plain parts; every call the window makes on its content is noted in calls().
class TestClassroomContent final : public ClassroomWindowContent
{
public:
    explicit TestClassroomContent(TestClassroomParts parts);

    QWidget *createTitlebar(ClassroomWindow &window) override;
    QWidget *createCameraView(ClassroomWindow &window) override;
    QWidget *createCanvasFrame(ClassroomWindow &window) override;
    QWidget *canvasOf(QWidget *canvasFrame) const override;
    void enterRoom(ClassroomWindow &window, const CourseInfo &course, const QString &ticket) override;
    void setTitlebarFullScreenState(QWidget *titlebar, int state) override;
    void setStripHorizontal(QWidget *strip) override;
    void setCanvasFullScreen(QWidget *canvasFrame, QWidget *canvas, bool fullScreen) override;
    void updateCanvasCourseInfo(QWidget *canvas, const CourseInfo &course) override;
    std::unique_ptr<ClassroomReplay> createReplay(ClassroomWindow &window) override;
    void pauseCanvas(QWidget *canvas) override;
    void resumeCanvas(QWidget *canvas) override;
    void resetCanvas(QWidget *canvas) override;
    void releaseClassParts() override;
    void resetToolDefaults() override;

    QStringList calls() const { return m_calls; }

private:
    TestClassroomParts m_parts;
    QWidget *m_canvas = nullptr;
    QStringList m_calls;
};

// The window open() gave. reset() deletes it without closing it (the room it is in stays
// joined for the next test); a window closed meanwhile deletes itself.
class OpenedClassroom
{
public:
    OpenedClassroom() = default;
    explicit OpenedClassroom(ClassroomWindow *window) : m_window(window) {}
    OpenedClassroom(OpenedClassroom &&other) noexcept : m_window(other.m_window) { other.m_window = nullptr; }
    OpenedClassroom &operator=(OpenedClassroom &&other) noexcept;
    ~OpenedClassroom() { reset(); }
    OpenedClassroom(const OpenedClassroom &) = delete;
    OpenedClassroom &operator=(const OpenedClassroom &) = delete;

    void reset();
    ClassroomWindow *get() const { return m_window; }
    ClassroomWindow *operator->() const { return m_window; }
    explicit operator bool() const { return m_window; }

private:
    QPointer<ClassroomWindow> m_window;
};

// Installs a TestClassroomContent for the windows made afterwards; the content of the window
// made last is lastTestContent() (null before). Restores nothing on its own: tests that also
// open real windows register the real content again.
void installTestContent(const TestClassroomParts &parts);
TestClassroomContent *lastTestContent();

// open() with the test content of parts (live unless said otherwise).
OpenedClassroom openTestClassroom(const TestClassroomParts &parts, const CourseInfo &course = CourseInfo(),
                                  const QString &ticket = QString(), ClassMode mode = kClassModeLive);

} // namespace Test
} // namespace OV
