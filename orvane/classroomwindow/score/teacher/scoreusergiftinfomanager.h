#pragma once

#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/http/scorepayloads.h"

#include <QMap>
#include <QObject>
#include <QVector>

namespace OV {

// The state of one student's row in the teacher's gift table.
namespace ScoreGiftState {
enum Value : int {
    None = 0,
    Chosen = 1,
    Reminding = 2,
    NeedRemind = 3,
    Choosing = 4,
    GotFinalGift = 5,
};
} // namespace ScoreGiftState

// One student of the course with the student's gift and presence.
class ScoreUserGiftInfoItem final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ScoreUserGiftInfoItem)

public:
    ScoreUserGiftInfoItem(const UserGiftInfo &info, QObject *parent);
    ~ScoreUserGiftInfoItem() override;

    int state() const { return m_state; }
    // Always reports the change, even to the same state.
    void setState(int state);
    bool hasGift() const { return !m_giftName.isEmpty(); }
    bool canRemind() const { return m_giftName.isEmpty() && m_state == ScoreGiftState::NeedRemind; }
    QString stateText() const;
    bool isInClass() const { return m_inClass; }
    void setAbsent(bool absent);

    qint64 giftId() const { return m_giftId; }
    QString giftName() const { return m_giftName; }
    QString giftUrl() const { return m_giftUrl; }
    QString memberName() const { return m_memberName; }
    QString photoUrl() const { return m_photoUrl; }
    unsigned int uid() const { return m_uid; }
    bool gotFinalGift() const { return m_gotFinalGift; }

    void setGiftName(const QString &name) { m_giftName = name; }
    void clearGift();

signals:
    void itemStateChanged();
    void inClassStateChanged(bool absent);

private:
    qint64 m_giftId;
    QString m_giftName;
    QString m_giftUrl;
    QString m_memberName;
    QString m_photoUrl;
    unsigned int m_uid;
    bool m_gotFinalGift;
    int m_state = ScoreGiftState::None;
    bool m_inClass = false;
};

// The teacher's roster: one item per student of the course, kept current from the roster
// reply, push messages, room events and the teacher's reminders.
class ScoreUserGiftInfoManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ScoreUserGiftInfoManager)

public:
    explicit ScoreUserGiftInfoManager(ZoneFrameWrapper *room, QObject *parent = nullptr);
    ~ScoreUserGiftInfoManager() override;

    void setUserGiftInfos(const GetUserGiftInfoResponse &reply);
    QVector<ScoreUserGiftInfoItem *> items() const;
    ScoreUserGiftInfoItem *item(unsigned int uid) const { return m_items.value(uid, nullptr); }
    QVector<unsigned int> uidsToRemind() const;
    bool noneHasGift() const;

public slots:
    void onUserAdded(RoomWire::UserInfo user);
    void onUserRemoved(RoomWire::UserInfo user);
    void onGiftItemReceived(OV::GetGiftItemNotifyResp resp);
    void setChosenGift(uint uid, const QString &giftName);
    void onWaitRemindResponse(uint uid);
    void onRemindFailed(uint uid);

private:
    ZoneFrameWrapper *m_room;
    QMap<unsigned int, ScoreUserGiftInfoItem *> m_items;
};

} // namespace OV
