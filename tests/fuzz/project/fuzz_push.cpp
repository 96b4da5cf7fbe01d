// Push messages as the reliable library hands them over: the listener turns (id, bytes) into
// text on the GUI thread, the dispatcher routes it by id, and the notices' readers parse what
// is routed to them. Bytes 0-1 are the message id (byte 0 below 0x80 picks a known id), the
// rest is the message body. The coming courses' store takes the course notices as the
// program's does (emptied by a fresh list now and then, so it does not grow without end).

#include "orvane/common/loginresponse.h"
#include "orvane/http/courseinfo.h"
#include "orvane/http/jsonconverter.h"
#include "orvane/http/scorepayloads.h"
#include "orvane/mainwindow/schedule/data/coursedataholder.h"
#include "orvane/websocket/websocketjobdispatcher.h"
#include "orvane/websocket/websocketlistener.h"
#include "fuzzsupport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const uint kKnownIds[] = {101, 111, 112, 113, 114, 115, 116, 117, 118, 119,
                          120, 121, 122, 123, 124, 150, 160, 161};

struct Wiring
{
    OV::WebSocketListener listener;
    OV::CourseDataHolder courses;
    int routed = 0;
    int inputs = 0;

    void freshList()
    {
        auto list = QSharedPointer<OV::CourseListResponse>::create();
        list->code = 0;
        list->course_list_present = true;
        courses.onCourseListReply(list);
    }

    Wiring()
    {
        freshList();
        using OV::WebSocketJobDispatcher;
        WebSocketJobDispatcher *dispatcher = WebSocketJobDispatcher::instance();
        QObject::connect(&listener, &OV::WebSocketListener::messageReceived, dispatcher,
                         [dispatcher](uint msgid, const QString &text) { dispatcher->dispatch(msgid, text); });
        QObject::connect(dispatcher, &WebSocketJobDispatcher::loginResponseNotify, [this](const QString &text) {
            OV::LoginResponse response;
            response.fromJson(QJsonDocument::fromJson(text.toUtf8()).object());
            ++routed;
        });
        QObject::connect(dispatcher, &WebSocketJobDispatcher::scoreNotify, [this](OV::WebSocketMsgId id, const QString &text) {
            const QByteArray body = text.toUtf8();
            if (id == OV::WS_MsgID_ScoreCard_Noti) {
                OV::GetScoreCardNotifyResp resp;
                OV::parseJson(body, &resp);
            } else if (id == OV::WS_MsgID_GiftItem_Noti) {
                OV::GetGiftItemNotifyResp resp;
                OV::parseJson(body, &resp);
            } else if (id == OV::WS_MsgID_FinishedChooseGift_Noti) {
                OV::FinishedChooseGiftNotifyResp resp;
                OV::parseJson(body, &resp);
            }
            ++routed;
        });
        QObject::connect(dispatcher, &WebSocketJobDispatcher::fileSysNotify, [this](int, const QString &) { ++routed; });
        auto readCourse = [this](int, const QJsonObject &obj) {
            OV::CourseInfo info;
            OV::parseCourseInfoJson(obj.value(QLatin1String("course")).toObject(), &info);
            ++routed;
        };
        OV::WebSocketCourseDispatchAgent *agent = dispatcher->courseDispatchAgent();
        QObject::connect(agent, &OV::WebSocketCourseDispatchAgent::futureCourseNotify, readCourse);
        QObject::connect(agent, &OV::WebSocketCourseDispatchAgent::historyCourseUpdateNotify, readCourse);
        QObject::connect(agent, &OV::WebSocketCourseDispatchAgent::historyCourseDeleteNotify, readCourse);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OV::Fuzz::application();
    static Wiring *wiring = new Wiring;
    if (size < 2)
        return 0;
    const unsigned short msgid = data[0] < 0x80
        ? ushort(kKnownIds[data[1] % (sizeof kKnownIds / sizeof kKnownIds[0])])
        : ushort((data[0] << 8) | data[1]);
    if (++wiring->inputs % 1000 == 0)
        wiring->freshList();
    wiring->listener.on_message(msgid, reinterpret_cast<const char *>(data + 2), int(size - 2));
    QCoreApplication::sendPostedEvents();
    return 0;
}
