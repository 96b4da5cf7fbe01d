#pragma once

#include "base/widgets/movableframelessdlg.h"
#include "orvane/classroomwindow/classmode.h"
#include "orvane/http/courseinfo.h"

#include <QPoint>
#include <QRect>
#include <QSize>

namespace OV {

// The classroom window. Shadowed dialogs recognise it by class name and follow its
// full-screen state through the two signals.
class ClassroomWindow : public MovableFramelessDlg
{
    Q_OBJECT

public:
    explicit ClassroomWindow(QWidget *parent = nullptr);
    explicit ClassroomWindow(ClassMode mode, QWidget *parent = nullptr);
    ~ClassroomWindow() override;

    // Live class or replay, fixed at construction.
    ClassMode mode() const { return m_mode; }

    // Covers the primary screen less 1 px of height, so the task bar can still appear.
    void enterFullScreen();
    void restoreNormalWindow();
    bool isInFullScreen() const { return m_inFullScreen; }

    // The open classroom window (the first one made and still alive), or null.
    static ClassroomWindow *current();

    // What the camera tiles and the tools read of the window. The parts that lay the window
    // out keep them up to date through the setters.
    CourseInfo courseInfo() const { return m_courseInfo; }
    void setCourseInfo(const CourseInfo &info) { m_courseInfo = info; }
    QSize canvasSize() const { return m_canvasSize; }
    void setCanvasSize(const QSize &size) { m_canvasSize = size; }
    QPoint canvasPos() const { return m_canvasPos; }
    void setCanvasPos(const QPoint &pos) { m_canvasPos = pos; }
    QSize cameraViewSize() const { return m_cameraViewSize; }
    void setCameraViewSize(const QSize &size) { m_cameraViewSize = size; }
    QSize titlebarSize() const { return m_titlebarSize; }
    void setTitlebarSize(const QSize &size) { m_titlebarSize = size; }

signals:
    void signal_close();
    void signal_endClass();
    void signal_forceLogout_close();
    void signal_enterFullScreen();
    void signal_restoreNormalWindow();
    // A participant's praise count after a praise.
    void signal_userPraiseCountChanged(uint uid, int praiseCount);

private:
    ClassMode m_mode = kClassModeLive;
    CourseInfo m_courseInfo;
    QSize m_canvasSize;
    QPoint m_canvasPos;
    QSize m_cameraViewSize;
    QSize m_titlebarSize;
    bool m_inFullScreen = false;
    QRect m_normalGeometry;

    Q_DISABLE_COPY(ClassroomWindow)
};

} // namespace OV
