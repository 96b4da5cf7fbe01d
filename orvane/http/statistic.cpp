/*
 * Turns classroom events into JSON POSTs to the statistics address and logs how each one ended.
 * PostEvent needs a user session, takes room and course from the installed provider when there is
 * one, and leaves the body to eventBody. The finished handler then logs the outcome and frees the
 * reply.
 */
#include "orvane/http/statistic.h"

#include "orvane/common/currentusersession.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httpreply.h"
#include "orvane/http/httprequest.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace OV {

Statistic::Statistic(QObject *parent) : QObject(parent) {}

Statistic *Statistic::instance()
{
    static Statistic statistic;
    return &statistic;
}

void Statistic::setClassroomProvider(ClassroomProvider provider)
{
    m_classroomProvider = std::move(provider);
}

QByteArray Statistic::eventBody(const EventData &event)
{
    // QJsonObject keeps its keys sorted, so the order written here does not set the order in the
    // body.
    const QJsonObject body{
        {QStringLiteral("EventID"), event.EventID},
        {QStringLiteral("UID"), event.UID},
        {QStringLiteral("RoomID"), event.RoomID},
        {QStringLiteral("ClassID"), event.ClassID},
        {QStringLiteral("CourseID"), event.CourseID},
        {QStringLiteral("Result"), event.Result},
        {QStringLiteral("Param1"), event.Param1},
        {QStringLiteral("Param2"), event.Param2},
        {QStringLiteral("Param3"), event.Param3},
        {QStringLiteral("ExtraData"), event.ExtraData},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void Statistic::PostEvent(const EventData &event)
{
    if (!CurrentUserSession::instance()) {
        qCritical().noquote() << QStringLiteral("Statistic::PostEvent user config is null");
        return;
    }

    // The caller's event is const, so the classroom values go into a copy. With no provider, or
    // one that returns false, the caller's RoomID and CourseID are sent; ClassID is the caller's
    // in either case.
    EventData sent = event;
    ClassroomContext classroom;
    if (m_classroomProvider && m_classroomProvider(&classroom)) {
        sent.RoomID = classroom.roomId;
        sent.CourseID = classroom.courseId;
    }

    HttpRequest request;
    request.setUrl(QUrl(ServerConfig::instance().GetStatisticEventUrl()).toString());
    request.addCommonHeaders();
    request.setBody(eventBody(sent));

    HttpReply *reply = GlobalNetworkManager::instance()->post(withReplyPolicy(request), this);
    const int eventId = sent.EventID;
    // The id is captured by value because sent is gone by the time the reply finishes.
    connect(reply, &HttpReply::finished, this, [reply, eventId] {
        if (reply->isFailed()) {
            qInfo().noquote() << QStringLiteral("Statistic::PostEvent failed, event id: ")
                                     + QString::number(eventId) + QStringLiteral(" code:")
                                     + QString::number(reply->curlCode()) + QStringLiteral(" msg:")
                                     + reply->errorString();
        } else {
            qInfo().noquote() << QStringLiteral("Statistic::PostEvent succeed, event id:")
                                     + QString::number(eventId);
        }
        // The reply is still emitting finished here, so it is deleted later from the event loop,
        // not on the spot.
        reply->deleteLater();
    });
}

} // namespace OV
