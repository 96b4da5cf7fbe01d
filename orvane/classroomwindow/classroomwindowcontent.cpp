/*
 * Gives every virtual of the window content a harmless base result: creators hand back null, list
 * queries hand back empty containers, and operations on parts ignore their arguments. A subclass
 * can therefore override just the parts it provides. The bodies here keep no state and read no
 * argument, so null widgets pass through them and the calls depend on no order among themselves.
 * An override takes on both concerns itself: null parts, and the construction and teardown order
 * of the window.
 */
#include "orvane/classroomwindow/classroomwindowcontent.h"

#include "orvane/classroomwindow/classroomreplay.h"

namespace OV {

QObject *ClassroomWindowContent::createMonitor(ClassroomWindow &) { return nullptr; }
QWidget *ClassroomWindowContent::createTitlebar(ClassroomWindow &) { return nullptr; }
QWidget *ClassroomWindowContent::createCameraView(ClassroomWindow &) { return nullptr; }
QWidget *ClassroomWindowContent::createCanvasFrame(ClassroomWindow &) { return nullptr; }
QWidget *ClassroomWindowContent::canvasOf(QWidget *) const { return nullptr; }
QWidget *ClassroomWindowContent::createDevicePopup(ClassroomWindow &) { return nullptr; }
QStringList ClassroomWindowContent::aiItems() const { return {}; }
void ClassroomWindowContent::setCurrentAiItem(const QString &) {}
void ClassroomWindowContent::resetTileArea() {}
void ClassroomWindowContent::enterRoom(ClassroomWindow &, const CourseInfo &, const QString &) {}
void ClassroomWindowContent::stopMonitor(QObject *) {}
void ClassroomWindowContent::setTitlebarFullScreenState(QWidget *, int) {}
void ClassroomWindowContent::setStripHorizontal(QWidget *) {}
QVector<unsigned int> ClassroomWindowContent::cameraUidOrder(const QWidget *) const { return {}; }
void ClassroomWindowContent::setCanvasFullScreen(QWidget *, QWidget *, bool) {}
void ClassroomWindowContent::updateCanvasCourseInfo(QWidget *, const CourseInfo &) {}
void ClassroomWindowContent::reservePeerView(QWidget *, PeerView *) {}
void ClassroomWindowContent::placePeerViewOnCanvas(QWidget *, PeerView *, const QRect &) {}
QWidget *ClassroomWindowContent::createClassOverBanner(ClassroomWindow &, int) { return nullptr; }
QWidget *ClassroomWindowContent::createPenPicker(ClassroomWindow &) { return nullptr; }
void ClassroomWindowContent::showPenDevices(QWidget *, const QVector<PenDevice> &, int) {}
// unique_ptr's deleter needs the complete type wherever it is instantiated, which is what the
// include of classroomreplay.h provides.
std::unique_ptr<ClassroomReplay> ClassroomWindowContent::createReplay(ClassroomWindow &) { return nullptr; }
void ClassroomWindowContent::pauseCanvas(QWidget *) {}
void ClassroomWindowContent::resumeCanvas(QWidget *) {}
void ClassroomWindowContent::resetCanvas(QWidget *) {}
void ClassroomWindowContent::releaseClassParts() {}
void ClassroomWindowContent::resetToolDefaults() {}

void ClassroomWindowContent::setPenConnected(QWidget *, bool) {}
// The empty body needs no hand-over between threads; an override that touches the widget does,
// because Qt widgets belong to the GUI thread.
void ClassroomWindowContent::postPenSample(QWidget *, const PenSample *) {}
void ClassroomWindowContent::postPenDown(QWidget *) {}
void ClassroomWindowContent::postPenUp(QWidget *) {}

} // namespace OV
