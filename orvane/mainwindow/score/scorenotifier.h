#pragma once

#include "orvane/http/scorepayloads.h"
#include "orvane/websocket/websocketmsgid.h"

#include <QObject>
#include <QString>

namespace OV {

// Turns the score messages of the push channel (121 to 124) into typed signals. Every owner
// makes its own; all of them hear every message. A payload that is no JSON, or whose value
// does not convert, still emits: with defaults, or with the fields read before the bad one.
class ScoreNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ScoreNotifier)

public:
    explicit ScoreNotifier(QObject *parent = nullptr);
    ~ScoreNotifier() override;

public slots:
    void onScoreNotify(OV::WebSocketMsgId id, const QString &msgData);

signals:
    void studentGetScoreCard(OV::GetScoreCardNotifyResp resp);
    void getGiftItem(OV::GetGiftItemNotifyResp resp);
    void studentNeedChooseGift(OV::GetAvailableGiftListResponse resp);
    void teacherWhenStudentFinishChooseGift(OV::FinishedChooseGiftNotifyResp resp);
};

} // namespace OV

Q_DECLARE_METATYPE(OV::GetScoreCardNotifyResp)
Q_DECLARE_METATYPE(OV::GetGiftItemNotifyResp)
Q_DECLARE_METATYPE(OV::GetAvailableGiftListResponse)
Q_DECLARE_METATYPE(OV::FinishedChooseGiftNotifyResp)
