#pragma once

#include "orvane/http/supervisionhttphelper.h"
#include "orvane/websocket/websocketmsgid.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

namespace OV {

// Sorts course notices: coming courses, past courses, the history list and the supervised
// classes.
class WebSocketCourseDispatchAgent final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(WebSocketCourseDispatchAgent)

public:
    explicit WebSocketCourseDispatchAgent(QObject *parent = nullptr);

    // `obj` is the message's JSON object.
    void dispatch(uint msgid, const QJsonObject &obj);

signals:
    void futureCourseNotify(int id, const QJsonObject &obj);
    void historyCourseUpdateNotify(int id, const QJsonObject &obj);
    void historyCourseDeleteNotify(int id, const QJsonObject &obj);
    void historyListUpdatedNotify();
    void supervisionCourseAddedNotify(const OV::SupervisionCourseInfo &info);
    void supervisionCourseRemovedNotify(const OV::SupervisionCourseInfo &info);
};

// Routes every push message by id to the part of the program that cares; ids nobody handles
// and texts that are not a JSON object are logged and dropped. GUI thread only.
class WebSocketJobDispatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(WebSocketJobDispatcher)

public:
    static WebSocketJobDispatcher *instance();

    WebSocketCourseDispatchAgent *courseDispatchAgent() const { return m_courseAgent; }
    void dispatch(uint msgid, const QString &text);

signals:
    void loginResponseNotify(const QString &msgData);
    void fileSysNotify(int id, const QString &msgData);
    void forceLogoutNotify();
    void scoreNotify(OV::WebSocketMsgId id, const QString &msgData);

private:
    explicit WebSocketJobDispatcher(QObject *parent = nullptr);

    WebSocketCourseDispatchAgent *m_courseAgent = nullptr;
};

} // namespace OV
