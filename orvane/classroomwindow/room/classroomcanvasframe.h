#pragma once

#include "orvane/classroomwindow/classmode.h"
#include "orvane/http/courseinfo.h"

#include <QFrame>
#include <QRect>

namespace OV {

class CanvasPeerViewHost;

// Stands where the classroom canvas goes until the canvas hub replaces it: a plain area kept
// at the logical canvas's 16:9 inside its frame, with the canvas's tile duties, and the course
// it was given.
class ClassroomCanvas final : public QWidget
{
    Q_OBJECT

public:
    explicit ClassroomCanvas(QWidget *parent = nullptr);
    ~ClassroomCanvas() override;

    void SetCourseInfo(const CourseInfo &course) { m_course = course; }
    void UpdateCourseInfo(const CourseInfo &course) { m_course = course; }
    CourseInfo courseInfo() const { return m_course; }
    void setFullScreen() { m_fullScreen = true; }
    void clearFullScreen() { m_fullScreen = false; }
    bool isFullScreen() const { return m_fullScreen; }
    CanvasPeerViewHost *peerViewHost() const { return m_host; }

private:
    CourseInfo m_course;
    bool m_fullScreen = false;
    CanvasPeerViewHost *m_host = nullptr;

    Q_DISABLE_COPY(ClassroomCanvas)
};

// The frame under the title bar and the strip that holds the canvas.
class ClassroomCanvasFrame final : public QFrame
{
    Q_OBJECT

public:
    ClassroomCanvasFrame(ClassMode mode, QWidget *parent = nullptr);
    ~ClassroomCanvasFrame() override;

    ClassroomCanvas *canvasView() const { return m_canvas; }
    // The backgrounds of the two window states, chosen by the style sheet.
    void setFullScreenBackground();
    void setNormalBackground();
    bool hasFullScreenBackground() const;
    // The canvas's place in a frame of this size.
    static QRect canvasRectFor(const QSize &frame);

signals:
    void signal_canvasPosChanged(QRect rect);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setBackground(const char *state);

    ClassMode m_mode = kClassModeLive;
    ClassroomCanvas *m_canvas = nullptr;

    Q_DISABLE_COPY(ClassroomCanvasFrame)
};

} // namespace OV
