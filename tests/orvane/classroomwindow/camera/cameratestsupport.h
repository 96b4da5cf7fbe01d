#pragma once

// What the tile tests share: the process's own room wrapper as the client under test (the tile
// manager and the praise counters are process-wide), other participants as plain hub frames.

#include "base/locale.h"
#include "orvane/classroomwindow/camera/peerview.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/base/video/videotestframes.h"
#include "tests/support/roomharness.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QDeadlineTimer>
#include <QTest>

#include <algorithm>
#include <string>

namespace OV {
namespace Test {

// Joins the process wrapper's frame to a hub room as uid with identity; waits for the local
// user to be readable.
inline bool joinClient(uint roomId, uint uid, uint identity, const QString &name)
{
    ZoneFrameWrapper *w = ZoneFrameWrapper::instance();
    w->setStatisticPoster([](const Statistic::EventData &) {});
    if (!w->zoneFrame() && !w->init())
        return false;
    RoomWire::Control::setIdentity(uid, identity);
    RoomWire::JoinInfo info;
    info.uid = uid;
    info.room_id = roomId;
    info.course_id = "course-" + std::to_string(roomId);
    info.course_name = "Tile class";
    info.user_name = name.toStdString();
    info.ticket = "identity=" + std::to_string(identity);
    if (w->zoneFrame()->connectRoom(&info) != 0)
        return false;
    QDeadlineTimer deadline(5000);
    RoomWire::UserInfo me;
    while (!deadline.hasExpired()) {
        RoomWire::Control::flush(w->zoneFrame());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (w->zoneFrame()->localUser(me) == 0 && me.uid == uid)
            return true;
    }
    return false;
}

// Applies the program's style sheet, so tiles are drawn as the program shows them.
inline bool applyProgramSkin()
{
    QFile skin(QStringLiteral(":/skin.css"));
    if (!skin.open(QIODevice::ReadOnly))
        return false;
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    return true;
}

inline void leaveClient()
{
    ZoneFrameWrapper *w = ZoneFrameWrapper::instance();
    if (w->zoneFrame()) {
        w->zoneFrame()->leaveRoom();
        RoomWire::Control::flush(w->zoneFrame());
    }
    QCoreApplication::processEvents();
}

inline RoomWire::UserInfo user(uint uid, uint identity, uint state, const std::string &name)
{
    RoomWire::UserInfo u;
    u.uid = uid;
    u.identity = identity;
    u.state = state;
    u.name = name;
    return u;
}

// Entries of a frame's call log that start with prefix.
inline QStringList callsStartingWith(RoomWire::IZoneFrame *frame, const std::string &prefix)
{
    QStringList out;
    for (const std::string &call : RoomWire::Control::callLog(frame)) {
        if (call.compare(0, prefix.size(), prefix) == 0)
            out << QString::fromStdString(call);
    }
    return out;
}

// Filled blocks of a tile's level bar, read from its pixels: block i from the bottom covers
// rows [h - 3 - 6i, h - 6i).
inline int litBlocks(QWidget *bar)
{
    const QImage img = bar->grab().toImage();
    int lit = 0;
    for (int i = 0; i < 8; ++i) {
        const int y = img.height() - 2 - 6 * i;
        if (y < 0)
            break;
        const QColor c = img.pixelColor(img.width() / 2, y);
        if (c.alpha() > 128 && c.blue() > 200 && c.red() < 120)
            ++lit;
    }
    return lit;
}

} // namespace Test
} // namespace OV
