#pragma once

// What the supervision tests share: pushed class notices through the push dispatcher, and a
// class-list reply as the supervision client would deliver it.

#include "orvane/supervisionwindow/supervisioncoursedata.h"
#include "orvane/websocket/websocketjobdispatcher.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace OV {
namespace Test {

inline void pushSupervision(int id, const SupervisionCourseInfo &info)
{
    const QJsonObject obj{{"host_uid", qint64(info.host_uid)}, {"room_id", info.room_id},
                          {"course_id", info.course_id},       {"nick_name", info.nick_name},
                          {"subject", info.subject},           {"course_time", qint64(info.course_time)}};
    WebSocketJobDispatcher::instance()->dispatch(uint(id), QString::fromUtf8(QJsonDocument(obj).toJson()));
}

inline void replyCourses(SupervisionCourseManager &manager, const QVector<SupervisionCourseInfo> &courses)
{
    auto *client = manager.findChild<SupervisionHttpHelper *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(client);
    emit client->fetchCourseFinished(courses);
}

} // namespace Test
} // namespace OV
