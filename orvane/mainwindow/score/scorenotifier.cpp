/*
 * Receives score pushes as a message id and JSON text, parses the text into the struct that
 * belongs to the id and emits it by value. The constructor does all the wiring, so an instance
 * listens from then on, and it keeps no state between messages.
 */
#include "orvane/mainwindow/score/scorenotifier.h"

#include "orvane/websocket/websocketjobdispatcher.h"

#include <QtDebug>

namespace OV {

namespace {

template <typename T>
T parsePayload(const QByteArray &bytes)
{
    T value;
    // parseJson leaves what it read before a bad value; a document that is no JSON leaves
    // the defaults. Either way the message is still reported.
    if (!parseJson(bytes, &value))
        qWarning() << "ScoreNotifier: payload read only in part";
    return value;
}

} // namespace

ScoreNotifier::ScoreNotifier(QObject *parent) : QObject(parent)
{
    // Registered types can be copied into a queued event, which a receiver living in another
    // thread relies on.
    qRegisterMetaType<GetScoreCardNotifyResp>();
    qRegisterMetaType<GetGiftItemNotifyResp>();
    qRegisterMetaType<GetAvailableGiftListResponse>();
    qRegisterMetaType<FinishedChooseGiftNotifyResp>();
    connect(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::scoreNotify, this,
            &ScoreNotifier::onScoreNotify);
}

ScoreNotifier::~ScoreNotifier() = default;

void ScoreNotifier::onScoreNotify(WebSocketMsgId id, const QString &msgData)
{
    const QByteArray bytes = msgData.toUtf8();
    // Each case ties an id to one payload type and one signal, and the two must agree. Other ids
    // are dropped without a log line.
    switch (id) {
    case WS_MsgID_ScoreCard_Noti:
        emit studentGetScoreCard(parsePayload<GetScoreCardNotifyResp>(bytes));
        break;
    case WS_MsgID_GiftItem_Noti:
        emit getGiftItem(parsePayload<GetGiftItemNotifyResp>(bytes));
        break;
    case WS_MsgID_ChooseScoreGiftTips_Noti:
        qInfo().noquote() << "OV::WS_MsgID_ChooseScoreGiftTips_Noti :" << msgData;
        emit studentNeedChooseGift(parsePayload<GetAvailableGiftListResponse>(bytes));
        break;
    case WS_MsgID_FinishedChooseGift_Noti:
        emit teacherWhenStudentFinishChooseGift(parsePayload<FinishedChooseGiftNotifyResp>(bytes));
        break;
    default:
        break;
    }
}

} // namespace OV
