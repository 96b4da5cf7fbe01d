/*
 * Holds one item per student and moves it between gift states. The roster reply sets the starting
 * state and presence; afterwards room events change presence, and pushes and reminders change the
 * state, with the item looked up by uid and unknown uids ignored. Items announce changes by
 * signals the table model listens to, so their data must be in place before the state is set.
 */
#include "orvane/classroomwindow/score/teacher/scoreusergiftinfomanager.h"

#include "orvane/mainwindow/score/scoretext.h"

namespace OV {

ScoreUserGiftInfoItem::ScoreUserGiftInfoItem(const UserGiftInfo &info, QObject *parent)
    : QObject(parent)
    , m_giftId(info.gift_id)
    , m_giftName(info.gift_name)
    , m_giftUrl(info.gift_url)
    , m_memberName(info.mem_name)
    , m_photoUrl(info.photo_url)
    , m_uid(info.uid)
    , m_gotFinalGift(info.is_get_max_period_gift)
{
}

ScoreUserGiftInfoItem::~ScoreUserGiftInfoItem() = default;

void ScoreUserGiftInfoItem::setState(int state)
{
    m_state = state;
    emit itemStateChanged();
}

// Reminding and NeedRemind share one text; they differ in canRemind(), which is true for
// NeedRemind without a gift name. An unknown state gives an empty string.
QString ScoreUserGiftInfoItem::stateText() const
{
    switch (m_state) {
    case ScoreGiftState::None:
        return scoreText("IDS_NONE_GIFT");
    case ScoreGiftState::Chosen:
        return m_giftName;
    case ScoreGiftState::Reminding:
    case ScoreGiftState::NeedRemind:
        return scoreText("IDS_REMIND_GIFT");
    case ScoreGiftState::Choosing:
        return scoreText("IDS_GIFT_CHOICING");
    case ScoreGiftState::GotFinalGift:
        return scoreText("IDS_GET_MAX_PERIOD_GIFT");
    default:
        return QString();
    }
}

void ScoreUserGiftInfoItem::setAbsent(bool absent)
{
    m_inClass = !absent;
    emit inClassStateChanged(absent);
}

// Emits nothing itself; the caller follows with setState(), which makes listeners read the item
// again.
void ScoreUserGiftInfoItem::clearGift()
{
    m_giftName.clear();
    m_giftUrl.clear();
    m_giftId = 0;
}

ScoreUserGiftInfoManager::ScoreUserGiftInfoManager(ZoneFrameWrapper *room, QObject *parent)
    : QObject(parent), m_room(room)
{
    if (m_room) {
        connect(m_room, &ZoneFrameWrapper::signal_on_remote_user_add, this, &ScoreUserGiftInfoManager::onUserAdded);
        connect(m_room, &ZoneFrameWrapper::signal_on_del_user, this, &ScoreUserGiftInfoManager::onUserRemoved);
    }
}

ScoreUserGiftInfoManager::~ScoreUserGiftInfoManager() = default;

void ScoreUserGiftInfoManager::setUserGiftInfos(const GetUserGiftInfoResponse &reply)
{
    // Whether anyone has a gift must be known before the first state is set. With names "Star" and
    // "" the second student becomes NeedRemind; with both empty, both become None.
    bool noGiftAtAll = true;
    for (const UserGiftInfo &info : reply.infos)
        noGiftAtAll = noGiftAtAll && info.gift_name.isEmpty();
    for (const UserGiftInfo &info : reply.infos) {
        auto *item = new ScoreUserGiftInfoItem(info, this);
        RoomWire::UserInfo user;
        // Without a room, or with an identity other than student, the item counts as absent.
        const bool present = m_room && m_room->findUser(info.uid, user) && user.identity == RoomWire::kIdentityStudent;
        item->setAbsent(!present);
        if (info.gift_name.isEmpty())
            item->setState(noGiftAtAll ? ScoreGiftState::None : ScoreGiftState::NeedRemind);
        else
            item->setState(info.is_get_max_period_gift ? ScoreGiftState::GotFinalGift : ScoreGiftState::Chosen);
        // A repeated uid replaces the earlier item. deleteLater() keeps the old object alive until
        // control returns to the event loop, so pointers in use further up the call stack stay
        // valid; its destroyed signal then removes the table row.
        if (ScoreUserGiftInfoItem *old = m_items.value(info.uid, nullptr))
            old->deleteLater();
        m_items.insert(info.uid, item);
    }
}

QVector<ScoreUserGiftInfoItem *> ScoreUserGiftInfoManager::items() const
{
    QVector<ScoreUserGiftInfoItem *> all;
    all.reserve(m_items.size());
    for (ScoreUserGiftInfoItem *item : m_items)
        all << item;
    return all;
}

QVector<unsigned int> ScoreUserGiftInfoManager::uidsToRemind() const
{
    QVector<unsigned int> uids;
    for (ScoreUserGiftInfoItem *item : m_items) {
        if (item->isInClass() && !item->hasGift())
            uids << item->uid();
    }
    return uids;
}

bool ScoreUserGiftInfoManager::noneHasGift() const
{
    for (ScoreUserGiftInfoItem *item : m_items) {
        if (item->hasGift())
            return false;
    }
    return true;
}

void ScoreUserGiftInfoManager::onUserAdded(RoomWire::UserInfo user)
{
    ScoreUserGiftInfoItem *item = this->item(user.uid);
    if (!item)
        return;
    // Someone who joins while marked Choosing becomes open to a reminder again.
    if (item->state() == ScoreGiftState::Choosing)
        item->setState(ScoreGiftState::NeedRemind);
    if (user.identity == RoomWire::kIdentityStudent)
        item->setAbsent(false);
}

void ScoreUserGiftInfoManager::onUserRemoved(RoomWire::UserInfo user)
{
    if (ScoreUserGiftInfoItem *item = this->item(user.uid))
        item->setAbsent(true);
}

void ScoreUserGiftInfoManager::onGiftItemReceived(GetGiftItemNotifyResp resp)
{
    ScoreUserGiftInfoItem *item = this->item(resp.uid);
    if (!item)
        return;
    // The name must be empty before the state is announced, since canRemind() needs both
    // NeedRemind and no gift name.
    item->clearGift();
    item->setState(resp.is_get_max_period_gift ? ScoreGiftState::GotFinalGift : ScoreGiftState::NeedRemind);
}

void ScoreUserGiftInfoManager::setChosenGift(uint uid, const QString &giftName)
{
    ScoreUserGiftInfoItem *item = this->item(uid);
    if (!item)
        return;
    // A repeated notice for a student already in Chosen changes neither name nor state.
    if (item->state() != ScoreGiftState::None && item->state() != ScoreGiftState::Choosing)
        return;
    item->setGiftName(giftName);
    item->setState(ScoreGiftState::Chosen);
}

// Reminding makes canRemind() false, which disables the row's button while the request is under
// way; onRemindFailed() restores NeedRemind so that the teacher can try again.
void ScoreUserGiftInfoManager::onWaitRemindResponse(uint uid)
{
    if (ScoreUserGiftInfoItem *item = this->item(uid))
        item->setState(ScoreGiftState::Reminding);
}

void ScoreUserGiftInfoManager::onRemindFailed(uint uid)
{
    if (ScoreUserGiftInfoItem *item = this->item(uid))
        item->setState(ScoreGiftState::NeedRemind);
}

} // namespace OV
