/*
 * Turns a push message, given as an id and its text, into Qt signals for the parts of the program
 * that react to it. The dispatcher first decides from the id alone whether the message is wanted,
 * then parses the text and either hands the JSON object to its course agent or emits a signal with
 * the raw text. The agent reads flags inside the object to tell coming courses from past ones.
 */
#include "orvane/websocket/websocketjobdispatcher.h"

#include "orvane/common/jsoninteger.h"
#include "orvane/http/jsonconverter.h"

#include <QJsonDocument>
#include <QtDebug>

namespace OV {

namespace {

// A missing key anywhere on the path, or a value that is no number, reads as 0.
int intAt(const QJsonObject &obj, std::initializer_list<const char *> path)
{
    // toObject() on a value that is no object gives an empty object, so a break early in the path
    // carries an undefined value on to the end without a check per level.
    QJsonValue value = obj;
    for (const char *key : path)
        value = value.toObject().value(QLatin1String(key));
    return readJsonInteger<int>(value).value_or(0);
}

SupervisionCourseInfo supervisionRecord(const QJsonObject &obj)
{
    SupervisionCourseInfo info;
    parseJson(QJsonDocument(obj).toJson(QJsonDocument::Compact), &info);
    return info;
}

} // namespace

WebSocketCourseDispatchAgent::WebSocketCourseDispatchAgent(QObject *parent)
    : QObject(parent)
{
}

void WebSocketCourseDispatchAgent::dispatch(uint msgid, const QJsonObject &obj)
{
    const int id = int(msgid);
    switch (msgid) {
    case WS_MsgID_CourseAdd_Noti:
    case WS_MsgID_CourseMemberAdd_Noti:
    case WS_MsgID_CourseMemberRemove_Noti:
        emit futureCourseNotify(id, obj);
        break;
    case WS_MsgID_CourseUpdate_Noti:
        // An update with flag 1 concerns a past course; other values, including a missing flag
        // read as 0, go to the coming courses.
        if (intAt(obj, {"course", "course_info", "flag"}) == 1)
            emit historyCourseUpdateNotify(id, obj);
        else
            emit futureCourseNotify(id, obj);
        break;
    case WS_MsgID_CourseDelete_Noti:
        // The delete notice has its flag at the top level of the object, while the update nests it
        // under course and course_info.
        if (intAt(obj, {"course_flag"}) == 1)
            emit historyCourseDeleteNotify(id, obj);
        else
            emit futureCourseNotify(id, obj);
        break;
    // A begin or end notice with class_type 1 is dropped; one without the field reads as 0 and is
    // passed on.
    case WS_MsgID_CourseBegin_Noti:
    case WS_MsgID_CourseEnd_Noti:
        // Notices about the other class type do not concern the schedule.
        if (intAt(obj, {"course", "course_info", "class_type"}) != 1)
            emit futureCourseNotify(id, obj);
        break;
    case WS_MsgID_HistoryListUpdate_Noti:
        emit historyListUpdatedNotify();
        break;
    case WS_MsgID_SupervisionCourseAdd_Noti:
        emit supervisionCourseAddedNotify(supervisionRecord(obj));
        break;
    case WS_MsgID_SupervisionCourseRemove_Noti:
        emit supervisionCourseRemovedNotify(supervisionRecord(obj));
        break;
    default:
        break;
    }
}

WebSocketJobDispatcher *WebSocketJobDispatcher::instance()
{
    static WebSocketJobDispatcher dispatcher;
    return &dispatcher;
}

WebSocketJobDispatcher::WebSocketJobDispatcher(QObject *parent)
    : QObject(parent)
    , m_courseAgent(new WebSocketCourseDispatchAgent(this))
{
    // Registered by name so that signals with these argument types can also cross queued
    // connections.
    qRegisterMetaType<OV::WebSocketMsgId>();
    qRegisterMetaType<OV::SupervisionCourseInfo>();
}

void WebSocketJobDispatcher::dispatch(uint msgid, const QString &text)
{
    // Ids 111 to 117 form one block, while 120, 160 and 161 lie outside it. The file notices 118
    // and 119 must stay out of this test, or the agent's default case would swallow them.
    const bool course = (msgid >= WS_MsgID_CourseAdd_Noti && msgid <= WS_MsgID_CourseMemberRemove_Noti)
                        || msgid == WS_MsgID_HistoryListUpdate_Noti
                        || msgid == WS_MsgID_SupervisionCourseAdd_Noti
                        || msgid == WS_MsgID_SupervisionCourseRemove_Noti;
    // An id has to be listed here before a case further down can see it.
    const bool routed = course || msgid == WS_MsgID_Login_Resp || msgid == WS_MsgID_FileAdd_Noti
                        || msgid == WS_MsgID_FileStatus_Noti
                        || (msgid >= WS_MsgID_ScoreCard_Noti && msgid <= WS_MsgID_FinishedChooseGift_Noti)
                        || msgid == WS_MsgID_ForceLogout_Noti;
    if (!routed) {
        qInfo().noquote() << QStringLiteral("WebSocketJobDispatcher::dispatch, dropped unknown msgid:")
                                 + QString::number(msgid);
        return;
    }
    // The forced logout and the history refresh carry nothing the client reads.
    if (msgid == WS_MsgID_ForceLogout_Noti) {
        emit forceLogoutNotify();
        return;
    }
    // Handled before the parse, so an empty or malformed text cannot get the notice dropped. The
    // agent receives an empty object, which its case for this id does not read.
    if (msgid == WS_MsgID_HistoryListUpdate_Noti) {
        m_courseAgent->dispatch(msgid, QJsonObject());
        return;
    }

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // False for text that does not parse and also for valid JSON that is an array.
    if (!document.isObject()) {
        // The text itself is not logged: a login reply may carry the token.
        qWarning().noquote() << QStringLiteral("WebSocketJobDispatcher::dispatch, dropped msgid:")
                                    + QString::number(msgid)
                                    + QStringLiteral(", not a JSON object, length:")
                                    + QString::number(text.size());
        return;
    }
    if (course) {
        m_courseAgent->dispatch(msgid, document.object());
        return;
    }
    switch (msgid) {
    case WS_MsgID_Login_Resp:
        emit loginResponseNotify(text);
        break;
    case WS_MsgID_FileAdd_Noti:
    case WS_MsgID_FileStatus_Noti:
        emit fileSysNotify(int(msgid), text);
        break;
    // What remains here is the score range 121 to 124. A newly routed id without its own case
    // would be emitted as a score notice too.
    default:
        emit scoreNotify(static_cast<WebSocketMsgId>(msgid), text);
        break;
    }
}

} // namespace OV
