#pragma once

#include "orvane/classroomwindow/classroomwindowcontent.h"

namespace OV {

class CameraView;
class CanvasView;

// What fills the program's classroom window: the title bar, the camera strip, the canvas
// frame, the device pop-up, the AI items of the board, the end-of-class monitor and banner,
// the pen picker, and the class's parts to release when the window goes.
class ClassroomRoomContent final : public ClassroomWindowContent
{
public:
    ClassroomRoomContent() = default;

    QObject *createMonitor(ClassroomWindow &window) override;
    QWidget *createTitlebar(ClassroomWindow &window) override;
    QWidget *createCameraView(ClassroomWindow &window) override;
    QWidget *createCanvasFrame(ClassroomWindow &window) override;
    QWidget *canvasOf(QWidget *canvasFrame) const override;
    QWidget *createDevicePopup(ClassroomWindow &window) override;
    QStringList aiItems() const override;
    void setCurrentAiItem(const QString &item) override;
    void resetTileArea() override;

    void enterRoom(ClassroomWindow &window, const CourseInfo &course, const QString &ticket) override;
    void stopMonitor(QObject *monitor) override;

    void setTitlebarFullScreenState(QWidget *titlebar, int state) override;
    void setStripHorizontal(QWidget *strip) override;
    QVector<unsigned int> cameraUidOrder(const QWidget *strip) const override;
    void setCanvasFullScreen(QWidget *canvasFrame, QWidget *canvas, bool fullScreen) override;
    void pauseCanvas(QWidget *canvas) override;
    void resumeCanvas(QWidget *canvas) override;
    void resetCanvas(QWidget *canvas) override;
    void updateCanvasCourseInfo(QWidget *canvas, const CourseInfo &course) override;
    void reservePeerView(QWidget *canvas, PeerView *view) override;
    void placePeerViewOnCanvas(QWidget *canvas, PeerView *view, const QRect &geometry) override;
    QWidget *createClassOverBanner(ClassroomWindow &window, int remainingSecs) override;
    QWidget *createPenPicker(ClassroomWindow &window) override;
    void showPenDevices(QWidget *picker, const QVector<PenDevice> &devices, int selected) override;
    std::unique_ptr<ClassroomReplay> createReplay(ClassroomWindow &window) override;
    void setPenConnected(QWidget *titlebar, bool connected) override;
    void postPenSample(QWidget *canvas, const PenSample *sample) override;
    void postPenDown(QWidget *canvas) override;
    void postPenUp(QWidget *canvas) override;

    void releaseClassParts() override;
    void resetToolDefaults() override;
};

// Makes every classroom window opened afterwards hold the program's parts. The program calls
// it once at start-up; tests that open real windows call it too.
void registerClassroomRoomContent();

} // namespace OV
