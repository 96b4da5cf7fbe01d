/*
 * Builds the parts of a classroom window, connects them to it and passes the window's requests on
 * to them. The create methods make each part a child of the window, apart from the replay object,
 * which the caller owns. The window hands parts back as plain widgets, so most methods cast to the
 * real type first and do nothing if the part is absent or of another kind. enterRoom fills the
 * parts with the course and, outside replay, joins the room. This class has no state of its own;
 * what outlives a window sits in shared instances, which releaseClassParts clears.
 */
#include "orvane/classroomwindow/room/classroomroomcontent.h"

#include "base/widgets/custommsgbox.h"
#include "orvane/classroomwindow/room/roomstrings.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"
#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "orvane/classroomwindow/camera/cameraview.h"
#include "orvane/classroomwindow/camera/canvaspeerviewhost.h"
#include "orvane/classroomwindow/camera/deviceselectionwidget.h"
#include "orvane/classroomwindow/camera/peerpraiseview.h"
#include "orvane/classroomwindow/camera/peerview.h"
#include "orvane/classroomwindow/camera/peerviewarea.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/classroomwindow/camera/pkusergroupmap.h"
#include "orvane/classroomwindow/canvas/hub/canvasstandard.h"
#include "orvane/classroomwindow/canvas/hub/canvasview.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/replay/classroomreplaymode.h"
#include "orvane/classroomwindow/gadget/gadgetsmanager.h"
#include "orvane/classroomwindow/room/classovernotificationwidget.h"
#include "orvane/classroomwindow/room/classroommonitor.h"
#include "orvane/classroomwindow/room/classroompenpicker.h"
#include "orvane/classroomwindow/room/classroomrouting.h"
#include "orvane/classroomwindow/room/classroomwndtitlebar.h"
#include "orvane/http/coursehttphelper.h"

#include <QDateTime>
#include <QPointer>

namespace OV {

namespace {

// A window title shows "[*]" only when it is doubled; course names are shown as they are.
QString plainWindowTitle(QString title)
{
    // Qt takes a single "[*]" as the place of the modified mark, so "Maths [*]" is passed as
    // "Maths [*][*]" and appears as it was written.
    return title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

// The strip's hand-overs reach the canvas through the window; the canvas itself follows only
// the tile manager's registrations (a new manager comes with every new strip).
void followTiles(CanvasView *canvas)
{
    // There is no canvas yet when the strip is built first; createCanvasFrame then makes the link.
    if (canvas)
        canvas->peerViewHost()->followPeerViewManager();
}

} // namespace

// Only creates and connects the monitor; nothing is timed until its start() is called.
QObject *ClassroomRoomContent::createMonitor(ClassroomWindow &window)
{
    auto *monitor = new ClassroomMonitor(&window);
    QObject::connect(monitor, &ClassroomMonitor::showClassOverNotification, &window,
                     &ClassroomWindow::onShowClassOverNotification);
    return monitor;
}

// The end-class button is not connected here: its receiver is the routing, which createCanvasFrame
// makes later.
QWidget *ClassroomRoomContent::createTitlebar(ClassroomWindow &window)
{
    auto *bar = new ClassroomWndTitlebar(window.mode(), &window);
    using T = ClassroomWndTitlebar;
    using C = ClassroomWindow;
    QObject::connect(bar, &T::signal_minimizeClicked, &window, &C::OnTitleBarMinimizeClicked);
    QObject::connect(bar, &T::signal_maximizeClicked, &window, &C::OnTitleBarMaximizeClicked);
    QObject::connect(bar, &T::signal_closeClicked, &window, [w = &window] { w->close(); });
    QObject::connect(bar, &T::signal_blePenClicked, &window, &C::OnBlePenClicked);
    QObject::connect(bar, &T::signal_devSelectClicked, &window, &C::OnDevSelectClicked);
    return bar;
}

QWidget *ClassroomRoomContent::createCameraView(ClassroomWindow &window)
{
    auto *strip = new CameraView(&window);
    QObject::connect(strip, &CameraView::signal_peerViewForward, &window,
                     &ClassroomWindow::onPeerViewForward);
    QObject::connect(strip, &CameraView::signal_peerViewDirectMove, &window,
                     &ClassroomWindow::onPeerViewDirectMove);
    QObject::connect(strip, &CameraView::signal_userPraisedChanged, &window,
                     [w = &window](int uid, int count) {
                         emit w->signal_userPraiseCountChanged(uint(uid), count);
                     });
    // Sized to its tiles from the start: the window's first size depends on its height.
    strip->adjustStripSize();
    // Covers a strip built while a canvas already exists, which has to follow the new strip's tile
    // manager.
    followTiles(qobject_cast<CanvasView *>(window.canvas()));
    return strip;
}

QWidget *ClassroomRoomContent::createCanvasFrame(ClassroomWindow &window)
{
    auto *frame = new CanvasBGView(window.mode(), &window);
    QObject::connect(frame, &CanvasBGView::signal_canvasPosChanged, &window,
                     &ClassroomWindow::OnCanvasPosChanged);
    // The counterpart of the link in createCameraView: whichever of strip and canvas is made
    // second connects the two.
    if (window.cameraView())
        followTiles(frame->canvasView());
    // The window's room events go through the routing, which lives as long as the window.
    auto *routing = new ClassroomRoomRouting(window.roomWrapper(), frame->canvasView(), &window, &window);
    // The title bar has to exist by now, or its end-class click stays unconnected.
    if (auto *bar = qobject_cast<ClassroomWndTitlebar *>(window.titlebar()))
        QObject::connect(bar, &ClassroomWndTitlebar::signal_endClassClicked, routing,
                         &ClassroomRoomRouting::OnEndClassClicked);
    return frame;
}

// Gives null for a null frame as well, since qobject_cast passes null through.
QWidget *ClassroomRoomContent::canvasOf(QWidget *canvasFrame) const
{
    auto *frame = qobject_cast<CanvasBGView *>(canvasFrame);
    return frame ? frame->canvasView() : nullptr;
}

QWidget *ClassroomRoomContent::createDevicePopup(ClassroomWindow &window)
{
    return new DeviceSeletionWidget(&window);
}

// The AI items and the current one live in the shared board data, not in a window, and
// releaseClassParts resets that data.
QStringList ClassroomRoomContent::aiItems() const
{
    return BoardGlobalData::instance()->aiItems();
}

void ClassroomRoomContent::setCurrentAiItem(const QString &item)
{
    BoardGlobalData::instance()->setCurrentAiItem(item);
}

void ClassroomRoomContent::resetTileArea()
{
    PeerViewArea::instance().resize(QSize());
}

std::unique_ptr<ClassroomReplay> ClassroomRoomContent::createReplay(ClassroomWindow &window)
{
    return std::make_unique<ClassroomReplayMode>(window);
}

// A replay only gets its titles and course and returns before any join or praise request. A live
// class gets the same first, then joins the room, then asks for the praise counts. A missing title
// bar or canvas is skipped without stopping the rest.
void ClassroomRoomContent::enterRoom(ClassroomWindow &window, const CourseInfo &course,
                                     const QString &ticket)
{
    auto *bar = qobject_cast<ClassroomWndTitlebar *>(window.titlebar());
    auto *canvas = qobject_cast<CanvasView *>(window.canvas());
    if (window.mode() == kClassModeReplay) {
        const QString title = course.course_name + QStringLiteral(" - ") + roomText("IDS_COURSE_REPLAY");
        if (bar)
            bar->setTitle(title);
        window.setWindowTitle(plainWindowTitle(title));
        if (canvas)
            canvas->SetCourseInfo(course);
        return;
    }

    QString title = course.course_name;
    // The invite code is added for the title bar only; the window title below uses the bare course
    // name.
    if (course.classmode == 2)
        title += roomText("IDS_CLASSROOM_INVITE_CODE_TITLE").arg(course.invite_code);
    if (bar)
        bar->setTitle(title);
    window.setWindowTitle(plainWindowTitle(course.course_name));
    if (canvas)
        canvas->SetCourseInfo(course);

    RoomWire::JoinInfo join;
    window.buildJoinInfo(course, ticket, join);
    RoomWire::IZoneFrame *frame = window.roomFrame();
    // A missing room frame counts as a failed join, so the user gets the same message in both
    // cases.
    const int result = frame ? frame->connectRoom(&join) : -1;
    if (result != 0) {
        // A failed connect is still followed by leaveRoom, on the same frame.
        if (frame)
            frame->leaveRoom();
        // The window may be gone by the time the message box calls back; the guard is then null
        // and nothing is closed.
        QPointer<ClassroomWindow> guard(&window);
        CustomMsgBox::showMessage(&window, roomText("IDS_TIP"), roomText("IDS_ENTER_CLASSROOM_FAILED"),
                                  [guard] {
                                      if (guard)
                                          guard->close();
                                  });
    }
    // The praise counts come whether or not the join went through.
    if (course.praiseEnabled) {
        // One helper serves one request: it deletes itself on the reply or on a network error, and
        // as a child of the window it goes with it at the latest.
        auto *client = new CourseHttpHelper(&window);
        // Limit and count are static, shared by the praise views. Zeroing them before the request
        // keeps an earlier class's numbers from lasting until the reply, or for good if the
        // request fails.
        PeerPraiseView::setPraiseLimit(0);
        PeerPraiseView::setPraiseCount(0);
        QPointer<ClassroomWindow> guard(&window);
        QObject::connect(client, &CourseHttpHelper::getPraiseReply, &window,
                         [guard, client](QSharedPointer<GetPraiseResponse> reply) {
                             client->deleteLater();
                             // The strip is looked up when the reply arrives, not captured
                             // beforehand, because it may have been replaced in the meantime.
                             auto *strip = guard ? qobject_cast<CameraView *>(guard->cameraView()) : nullptr;
                             if (strip && reply)
                                 strip->applyPraiseData(*reply);
                         });
        QObject::connect(client, &CourseHttpHelper::getPraiseNetError, client, &QObject::deleteLater);
        GetPraiseRequest request;
        request.course_id = course.course_id;
        client->getPraiseRequest(request);
    }
}

void ClassroomRoomContent::stopMonitor(QObject *monitor)
{
    if (auto *m = qobject_cast<ClassroomMonitor *>(monitor))
        m->stop();
}

void ClassroomRoomContent::setTitlebarFullScreenState(QWidget *titlebar, int state)
{
    if (auto *bar = qobject_cast<ClassroomWndTitlebar *>(titlebar))
        bar->setFullScreenState(state);
}

// The orientation is set first, so that the strip is then sized for its horizontal layout.
void ClassroomRoomContent::setStripHorizontal(QWidget *strip)
{
    if (auto *view = qobject_cast<CameraView *>(strip)) {
        view->setOrientation(0);
        view->adjustStripSize();
    }
}

// Without a strip the order is empty, which looks the same to the caller as a strip with no tiles.
QVector<unsigned int> ClassroomRoomContent::cameraUidOrder(const QWidget *strip) const
{
    auto *view = qobject_cast<const CameraView *>(strip);
    return view ? view->uidOrder() : QVector<unsigned int>();
}

// Frame and canvas are handled separately: the frame changes its background, the canvas its own
// full-screen state, and either one is updated even if the other is missing.
void ClassroomRoomContent::setCanvasFullScreen(QWidget *canvasFrame, QWidget *canvas, bool fullScreen)
{
    if (auto *frame = qobject_cast<CanvasBGView *>(canvasFrame)) {
        if (fullScreen)
            frame->setFullScreenBackground();
        else
            frame->setNormalBackground();
    }
    if (auto *view = qobject_cast<CanvasView *>(canvas)) {
        if (fullScreen)
            view->setFullScreen();
        else
            view->clearFullScreen();
    }
}

// Goes through UpdateCourseInfo, while enterRoom hands over the first course with SetCourseInfo.
void ClassroomRoomContent::updateCanvasCourseInfo(QWidget *canvas, const CourseInfo &course)
{
    if (auto *view = qobject_cast<CanvasView *>(canvas))
        view->UpdateCourseInfo(course);
}

void ClassroomRoomContent::pauseCanvas(QWidget *canvas)
{
    if (auto *view = qobject_cast<CanvasView *>(canvas))
        view->Pause();
}

void ClassroomRoomContent::resumeCanvas(QWidget *canvas)
{
    if (auto *view = qobject_cast<CanvasView *>(canvas))
        view->Resume();
}

void ClassroomRoomContent::resetCanvas(QWidget *canvas)
{
    if (auto *view = qobject_cast<CanvasView *>(canvas))
        view->Reset();
}

void ClassroomRoomContent::reservePeerView(QWidget *canvas, PeerView *view)
{
    if (auto *c = qobject_cast<CanvasView *>(canvas))
        c->peerViewHost()->reservePeerView(view, false);
}

void ClassroomRoomContent::placePeerViewOnCanvas(QWidget *canvas, PeerView *view,
                                                 const QRect &geometry)
{
    if (auto *c = qobject_cast<CanvasView *>(canvas))
        c->peerViewHost()->placePeerViewOnCanvas(view, geometry);
}

// The banner deletes itself when it closes, so a caller that keeps the pointer needs a guarded one
// such as QPointer.
QWidget *ClassroomRoomContent::createClassOverBanner(ClassroomWindow &window, int remainingSecs)
{
    return new ClassOverNotificationWidget(remainingSecs, &window);
}

// The picker starts out empty and showing its searching label; showPenDevices fills it. The index
// that reaches OnBlePenSelected counts in the list shown last.
QWidget *ClassroomRoomContent::createPenPicker(ClassroomWindow &window)
{
    auto *picker = new ClassroomPenPicker(&window);
    QObject::connect(picker, &ClassroomPenPicker::penSelected, &window,
                     &ClassroomWindow::OnBlePenSelected);
    QObject::connect(picker, &ClassroomPenPicker::searchClicked, &window,
                     &ClassroomWindow::OnBleViewSearchClick);
    return picker;
}

void ClassroomRoomContent::showPenDevices(QWidget *picker, const QVector<PenDevice> &devices,
                                          int selected)
{
    if (auto *p = qobject_cast<ClassroomPenPicker *>(picker))
        p->setDevices(devices, selected);
}

void ClassroomRoomContent::setPenConnected(QWidget *titlebar, bool connected)
{
    if (auto *bar = qobject_cast<ClassroomWndTitlebar *>(titlebar))
        bar->setPenConnected(connected);
}

// On the pen threads. The canvas is the CanvasView canvasOf gave this window.
void ClassroomRoomContent::postPenSample(QWidget *canvas, const PenSample *sample)
{
    // The cast is unchecked, so any widget other than a CanvasView would be undefined behaviour;
    // only null is caught. The sample is read in full during this call and its pointer is not
    // passed on. The time stamp is taken here, on the calling thread.
    if (canvas && sample)
        static_cast<CanvasView *>(canvas)->postPenPoint(sample->flags, QPointF(sample->currentX, sample->currentY),
                                                        QPointF(sample->previousX, sample->previousY),
                                                        int(sample->pressure), QDateTime::currentMSecsSinceEpoch());
}

void ClassroomRoomContent::postPenDown(QWidget *canvas)
{
    if (canvas)
        static_cast<CanvasView *>(canvas)->postPenDown();
}

void ClassroomRoomContent::postPenUp(QWidget *canvas)
{
    if (canvas)
        static_cast<CanvasView *>(canvas)->postPenUp();
}

// These instances are shared by the whole process, so this clears the class state of any other
// open window too. The tile manager is destroyed rather than emptied, which is why a canvas has to
// be linked again through followTiles after a new strip is made.
void ClassroomRoomContent::releaseClassParts()
{
    PKUserGroupMap::instance().clear();
    PeerViewManager::destroyInstance();
    GadgetsManager::instance()->reset();
    BoardGlobalData::instance()->reset();
    BoardViewManager::instance()->clear();
}

void ClassroomRoomContent::resetToolDefaults()
{
    resetShapeToolDefaults();
}

// The factory gives each window its own content object. It is asked for a window's parts, so it
// has to be set before the first real window is opened.
void registerClassroomRoomContent()
{
    registerCanvasCoursewares();
    ClassroomWindow::setContentFactory(
        [](ClassroomWindow &) { return std::make_unique<ClassroomRoomContent>(); });
}

} // namespace OV
