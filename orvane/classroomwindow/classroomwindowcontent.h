#pragma once

#include "orvane/http/courseinfo.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QObject;
class QWidget;

namespace OV {

class ClassroomReplay;
class ClassroomWindow;
class PeerView;
struct PenSample;

// One pen the USB pen engine has found: its name and 0 while found, 1 once opened.
struct PenDevice
{
    QString name;
    int state = 0;
};

// What fills a classroom window. The window class lives below the camera, board and tool
// libraries, which read it; the title bar, the strip, the canvas frame and the rest live above
// them. One content object is made for each window, through the factory registered with
// ClassroomWindow::setContentFactory, and calls on the parts the window holds go through it.
// Every part is made with the window as its parent; a null part is simply absent. The
// defaults make nothing and do nothing.
class ClassroomWindowContent
{
public:
    ClassroomWindowContent() = default;
    virtual ~ClassroomWindowContent() = default;
    ClassroomWindowContent(const ClassroomWindowContent &) = delete;
    ClassroomWindowContent &operator=(const ClassroomWindowContent &) = delete;

    // --- construction, called in this order ---
    // The end-of-class monitor; its warning goes to onShowClassOverNotification.
    virtual QObject *createMonitor(ClassroomWindow &window);
    // The title bar, wired to the window's title-bar handlers.
    virtual QWidget *createTitlebar(ClassroomWindow &window);
    // A new camera strip (also after a rebuild), wired to the window's strip slots.
    virtual QWidget *createCameraView(ClassroomWindow &window);
    // The frame that holds the canvas; canvasOf gives the canvas inside it.
    virtual QWidget *createCanvasFrame(ClassroomWindow &window);
    virtual QWidget *canvasOf(QWidget *canvasFrame) const;
    // The hidden device pop-up.
    virtual QWidget *createDevicePopup(ClassroomWindow &window);
    // The lines of the AI item file (none: no AI item box) and the board's choice among them.
    virtual QStringList aiItems() const;
    virtual void setCurrentAiItem(const QString &item);
    // The canvas's free tile cells start empty with every window.
    virtual void resetTileArea();

    // --- the room ---
    // What entering the room does beyond storing the course and the ticket.
    virtual void enterRoom(ClassroomWindow &window, const CourseInfo &course, const QString &ticket);
    virtual void stopMonitor(QObject *monitor);

    // --- operations on the parts ---
    virtual void setTitlebarFullScreenState(QWidget *titlebar, int state);
    // Horizontal, sized to its tiles.
    virtual void setStripHorizontal(QWidget *strip);
    virtual QVector<unsigned int> cameraUidOrder(const QWidget *strip) const;
    virtual void setCanvasFullScreen(QWidget *canvasFrame, QWidget *canvas, bool fullScreen);
    virtual void updateCanvasCourseInfo(QWidget *canvas, const CourseInfo &course);
    virtual void reservePeerView(QWidget *canvas, PeerView *view);
    virtual void placePeerViewOnCanvas(QWidget *canvas, PeerView *view, const QRect &geometry);
    // The class-over banner, made and placed but not shown.
    virtual QWidget *createClassOverBanner(ClassroomWindow &window, int remainingSecs);
    // The pop-up list of found pens under the pen button; its choice goes to OnBlePenSelected,
    // its search button to OnBleViewSearchClick.
    virtual QWidget *createPenPicker(ClassroomWindow &window);
    virtual void showPenDevices(QWidget *picker, const QVector<PenDevice> &devices, int selected);

    // --- pens ---
    // The title bar's pen indicator.
    virtual void setPenConnected(QWidget *titlebar, bool connected);
    // Pen input for the canvas, called on the pen threads.
    virtual void postPenSample(QWidget *canvas, const PenSample *sample);
    virtual void postPenDown(QWidget *canvas);
    virtual void postPenUp(QWidget *canvas);

    // --- replay ---
    // What a replay window does with its recording; null: nothing.
    virtual std::unique_ptr<ClassroomReplay> createReplay(ClassroomWindow &window);
    // The canvas follows the player: paused, resumed, and emptied before a seek rebuilds it.
    virtual void pauseCanvas(QWidget *canvas);
    virtual void resumeCanvas(QWidget *canvas);
    virtual void resetCanvas(QWidget *canvas);

    // --- teardown, from the window's destructor ---
    // Before the pen engine goes: team map, tiles, gadgets, board data and views.
    virtual void releaseClassParts();
    // After it: the tools' defaults.
    virtual void resetToolDefaults();
};

} // namespace OV
