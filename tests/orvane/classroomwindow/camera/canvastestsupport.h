#pragma once

// A classroom window laid out as the program does it: title bar height, the camera strip below
// it and a plain widget as the canvas under the strip, with the canvas's tile duties attached.

#include "orvane/classroomwindow/camera/cameraview.h"
#include "orvane/classroomwindow/camera/cameraviewlayout.h"
#include "orvane/classroomwindow/camera/canvaspeerviewhost.h"
#include "orvane/classroomwindow/camera/peerviewarea.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "tests/orvane/classroomwindow/camera/cameratestsupport.h"
#include "tests/support/classroomtestcontent.h"
#include "tests/support/crossthreadspy.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSignalSpy>

#include <memory>

namespace OV {
namespace Test {

constexpr int kTitleHeight = 40;

struct ClassroomRig
{
    OpenedClassroom window;
    CameraView *strip = nullptr;
    QWidget *canvas = nullptr;
    CanvasPeerViewHost *host = nullptr;

    void build(const QSize &canvasSize)
    {
        PeerViewArea::instance().resize(QSize()); // a new window empties the grid
        TestClassroomParts parts;
        parts.titlebarHeight = kTitleHeight;
        parts.makeStrip = [this](ClassroomWindow &w) {
            strip = new CameraView(&w);
            return strip;
        };
        parts.makeCanvas = [this, canvasSize](QWidget *frame) {
            canvas = new QWidget(frame);
            canvas->setObjectName(QStringLiteral("TestCanvas"));
            canvas->setAutoFillBackground(true);
            QPalette p = canvas->palette();
            p.setColor(QPalette::Window, QColor(250, 250, 250));
            canvas->setPalette(p);
            host = new CanvasPeerViewHost(canvas);
            host->attachCameraView(strip);
            canvas->resize(canvasSize); // the first resize fills the grid
            return canvas;
        };
        window = openTestClassroom(parts);
        window->resize(1600, 1100);
        window->show();
    }

    PeerView *tile(uint uid) const { return PeerViewManager::instance()->peerView(uid); }
};

inline void sendMouse(QWidget *w, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global), button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A left-button drag of w from one global point to another in steps, as a hand would.
inline void drag(QWidget *w, const QPoint &from, const QPoint &to, int steps = 10)
{
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
        const QPoint g = from + (to - from) * i / steps;
        sendMouse(w, QEvent::MouseMove, g, Qt::NoButton, Qt::LeftButton);
    }
    sendMouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

inline void doubleClick(QWidget *w)
{
    const QPoint g = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
    sendMouse(w, QEvent::MouseButtonPress, g, Qt::LeftButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, g, Qt::LeftButton, Qt::NoButton);
    sendMouse(w, QEvent::MouseButtonDblClick, g, Qt::LeftButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, g, Qt::LeftButton, Qt::NoButton);
}

inline uint roomStateOf(uint uid)
{
    RoomWire::UserInfo who;
    return ZoneFrameWrapper::instance()->findUser(uid, who) ? who.state : 0u;
}

// The last camera layout a participant's wrapper received, or null; deleted gives an empty one
// with deleted set.
struct SeenLayout
{
    bool deleted = false;
    std::shared_ptr<UserCameraStateCmd> cmd;
};

inline SeenLayout lastLayout(const CrossThreadSpy &spy)
{
    SeenLayout seen;
    const QList<QVariantList> rows = spy.rows();
    for (int i = rows.size() - 1; i >= 0; --i) {
        const QVariantList &args = rows.at(i);
        if (args.at(1).toUInt() != CanvasPeerViewHost::kCameraLayoutKey)
            continue;
        if (args.at(0).toUInt() == 2) {
            seen.deleted = true;
            return seen;
        }
        seen.cmd = cmdCast<UserCameraStateCmd>(parseCmd(args.at(2).toByteArray()));
        return seen;
    }
    return seen;
}

// The entry of uid in a layout, by value; uid 0 when there is none.
inline UserCameraState entryFor(const std::shared_ptr<UserCameraStateCmd> &cmd, uint uid)
{
    if (cmd) {
        for (const UserCameraState &e : cmd->data) {
            if (uint(e.uid) == uid)
                return e;
        }
    }
    return UserCameraState();
}

inline UserCameraState lastEntry(const CrossThreadSpy &spy, uint uid)
{
    return entryFor(lastLayout(spy).cmd, uid);
}

} // namespace Test
} // namespace OV
