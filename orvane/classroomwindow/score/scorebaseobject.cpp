/*
 * Turns score commands from the room into congratulation banners on the host widget. A control
 * message is parsed, receiveScoreSync checks it against the room's user list and cleans it, and
 * onScoreSync shows it at once or queues it behind the current banner. Each banner's closed signal
 * pulls the next from the queue. m_banner marks the display as busy, so it has to be reset when
 * the queue runs out.
 */
#include "orvane/classroomwindow/score/scorebaseobject.h"

#include "orvane/classroomwindow/score/congratulationwidget.h"
#include "orvane/common/picture/picturecache.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/http/scorehttphelper.h"
#include "orvane/mainwindow/score/scorenotifier.h"

#include <QWidget>
#include <QtDebug>

#include <algorithm>

namespace OV {

ScoreBaseObject::ScoreBaseObject(QObject *parent, ScoreEnvironment environment)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_client(new ScoreHttpHelper(this))
    , m_notifier(new ScoreNotifier(this))
{
    // With a parent that is no widget, m_host stays null and no banners are shown, but commands
    // are still checked.
    if (parent && parent->isWidgetType())
        m_host = static_cast<QWidget *>(parent);
    // The command carries its sender only in the room's own message, so the object reads
    // control messages itself rather than a pre-parsed signal without the sender.
    if (ZoneFrameWrapper *room = m_environment.roomOrDefault()) {
        connect(room, &ZoneFrameWrapper::signal_on_ctrl_message, this,
                [this](uint sender, uint, uchar, const QByteArray &text) { onCtrlMessage(sender, text); });
    }
}

ScoreBaseObject::~ScoreBaseObject() = default;

void ScoreBaseObject::onCtrlMessage(uint sender, const QByteArray &text)
{
    // Other kinds of command fail the cast and are ignored without a log line.
    if (const auto cmd = cmdCast<ScoreSyncCmd>(parseCmd(text)))
        receiveScoreSync(sender, *cmd);
}

bool ScoreBaseObject::receiveScoreSync(uint senderUid, const ScoreSyncCmd &cmd)
{
    ZoneFrameWrapper *room = m_environment.roomOrDefault();
    RoomWire::UserInfo sender;
    // The order matters: sender is filled by findUser, so its identity is read only after the
    // lookup succeeds.
    if (!room || !room->findUser(senderUid, sender) || sender.identity != RoomWire::kIdentityStudent) {
        qWarning() << "ScoreBaseObject: dropped a score command from" << senderUid << "who is no student in the room";
        return false;
    }
    // A student with uid 7 announcing a gift for uid 9 is dropped here.
    if (cmd.uid != senderUid) {
        qWarning() << "ScoreBaseObject: dropped a score command of" << senderUid << "for" << cmd.uid;
        return false;
    }
    // The sender chooses neither the name others read nor the host every client fetches from.
    ScoreSyncCmd checked = cmd;
    checked.user_name = QString::fromStdString(sender.name);
    // A picture from another host costs only the picture; the banner is still shown with the name.
    if (!PictureCache::isOnHostOf(cmd.item_url, m_environment.scoreApiUrlOrDefault())) {
        if (!cmd.item_url.isEmpty())
            qWarning() << "ScoreBaseObject: the picture of" << senderUid << "is not on the score service's host, not fetched";
        checked.item_url.clear();
    }
    // The call is virtual, so an override also receives the checked copy, not the raw command.
    onScoreSync(checked);
    return true;
}

void ScoreBaseObject::onScoreSync(const ScoreSyncCmd &cmd)
{
    GetGiftItemNotifyResp record;
    record.uid = cmd.uid;
    record.user_name = cmd.user_name;
    record.item_url = cmd.item_url;
    record.is_get_max_period_gift = false;
    if (!m_host) {
        qInfo() << "ScoreBaseObject: no canvas, the congratulation is not shown";
        return;
    }
    if (m_banner) {
        // Only the waiting banners are compared, not the one on screen. While a student's banner
        // is showing, a second command from them is queued and a third is dropped.
        const bool waiting = std::any_of(m_queue.cbegin(), m_queue.cend(), [&record](const GetGiftItemNotifyResp &queued) {
            return queued.uid == record.uid;
        });
        // With about 3.2 s per banner, a full queue of 10 keeps the last one waiting up to some 32
        // s.
        if (waiting || m_queue.size() >= kMaxQueuedBanners) {
            ++m_droppedBanners;
            if (!m_dropLogged)
                qWarning() << "ScoreBaseObject: congratulations come faster than they are shown, dropped from" << record.uid;
            m_dropLogged = true;
            return;
        }
        m_queue.append(record);
        return;
    }
    showBanner(record);
}

// Does nothing by default; subclasses may override it.
void ScoreBaseObject::onPKResultWidgetDestroyed()
{
}

void ScoreBaseObject::showBanner(const GetGiftItemNotifyResp &record)
{
    if (!m_host)
        return;
    // The host is the parent, so a banner still on screen goes away with the canvas.
    auto *banner = new CongratulationWidget(record, m_host);
    m_banner = banner;
    connect(banner, &CongratulationWidget::closed, this, &ScoreBaseObject::showNextBanner);
    banner->show();
    emit bannerShown(banner);
}

void ScoreBaseObject::showNextBanner()
{
    if (m_queue.isEmpty()) {
        // Running empty ends the burst, so the next drop is logged again; the drop count is kept.
        m_dropLogged = false;
        // The closing banner is still alive at this point, so the QPointer has not cleared itself.
        // Left set, it would make a new command queue up behind a banner that will not signal
        // again.
        m_banner = nullptr;
        return;
    }
    showBanner(m_queue.takeFirst());
}

} // namespace OV
