#pragma once

// What the room action and rotation tests share: the wrapper joined to a hub room as a
// chosen identity, a logged-in user, a recorder of statistics events and of log lines.

#include "orvane/common/currentusersession.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/http/statistic.h"
#include "sdk/roomwire/roomwirecontrol.h"

#include <QCoreApplication>
#include <QPair>
#include <QStringList>
#include <QtTest>

#include <mutex>
#include <string>
#include <vector>

namespace OV {
namespace Test {

// "EventID/UID/Param1" for each posted event, in order; the other fields must stay default.
struct StatisticRecorder
{
    QStringList events;
    int nonDefaultFields = 0;

    void install(ZoneFrameWrapper *w)
    {
        w->setStatisticPoster([this](const Statistic::EventData &e) {
            events << QStringLiteral("%1/%2/%3").arg(e.EventID).arg(e.UID).arg(e.Param1);
            if (e.RoomID || e.ClassID || !e.CourseID.isEmpty() || e.Result || !e.Param2.isEmpty()
                || !e.Param3.isEmpty() || !e.ExtraData.isEmpty())
                ++nonDefaultFields;
        });
    }
};

struct LogRecorder
{
    inline static std::mutex mutex;
    inline static QList<QPair<QtMsgType, QString>> lines;
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &msg)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.append({type, msg});
    }
    static void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
    }
    static QStringList take(const QString &prefix)
    {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList out;
        for (const auto &line : lines) {
            if (line.second.startsWith(prefix))
                out << QString::number(int(line.first)) + QLatin1Char(' ') + line.second;
        }
        return out;
    }
};

inline QString logLine(QtMsgType type, const QString &text)
{
    return QString::number(int(type)) + QLatin1Char(' ') + text;
}

// The frame's calls whose text starts with one of `prefixes`.
inline QStringList callsOf(RoomWire::IZoneFrame *frame, const QStringList &prefixes)
{
    QStringList out;
    if (!frame)
        return out;
    for (const std::string &call : RoomWire::Control::callLog(frame)) {
        const QString text = QString::fromStdString(call);
        for (const QString &prefix : prefixes) {
            if (text.startsWith(prefix)) {
                out << text;
                break;
            }
        }
    }
    return out;
}

// Joins the process wrapper to `room` as `uid` with `identity`, logged in as the same uid.
inline ZoneFrameWrapper *joinedWrapper(unsigned room, unsigned uid, unsigned identity)
{
    ZoneFrameWrapper *w = ZoneFrameWrapper::instance();
    if (!w->zoneFrame() && !w->init())
        return nullptr;
    RoomWire::Control::setIdentity(uid, identity);
    RoomWire::JoinInfo info;
    info.uid = uid;
    info.room_id = room;
    info.course_id = "c-" + std::to_string(room);
    info.user_name = "me";
    if (w->zoneFrame()->connectRoom(&info) != 0)
        return nullptr;
    RoomWire::Control::flush(w->zoneFrame());
    QCoreApplication::processEvents();
    if (!CurrentUserSession::instance())
        CurrentUserSession::create(QStringLiteral("13800000001"));
    CurrentUserSession::instance()->setUid(int(uid));
    RoomWire::Control::clearCallLog(w->zoneFrame());
    return w;
}

inline void resetRoomWorld()
{
    ZoneFrameWrapper::instance()->uninit();
    ZoneFrameWrapper::destroyInstance();
    RoomWire::Control::clearFailures();
    RoomWire::Control::resetHub();
    CurrentUserSession::destroy();
    LogRecorder::clear();
}

} // namespace Test
} // namespace OV
