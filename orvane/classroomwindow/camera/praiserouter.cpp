/*
 * Routes praises in two stages joined by the room's own signal. A received command is only checked
 * and handed to the room; counting, the tile and userPraised wait until the room reports the
 * praise back through signal_user_praised. Counting in the first stage as well would count a
 * received praise twice.
 */
#include "orvane/classroomwindow/camera/praiserouter.h"

#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/peerpraiseview.h"
#include "orvane/classroomwindow/camera/peerview.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/room/zoneframewrapper.h"

namespace OV {

PraiseRouter::PraiseRouter(ZoneFrameWrapper *room, QObject *parent, CameraContext *context)
    : QObject(parent), m_room(room), m_context(CameraContext::orDefault(context))
{
    connect(room, &ZoneFrameWrapper::signal_on_ctrl_message, this,
            [this](uint sender, uint, uchar, const QByteArray &text) { onCtrlMessage(sender, text); });
    connect(room, &ZoneFrameWrapper::signal_user_praised, this, &PraiseRouter::onUserPraised);
}

PraiseRouter::~PraiseRouter() = default;

int PraiseRouter::praisesOf(uint uid) const
{
    return m_counts.value(uid, 0);
}

void PraiseRouter::onCtrlMessage(uint sender, const QByteArray &text)
{
    if (const auto cmd = cmdCast<PraiseCmd>(parseCmd(text))) {
        // The command's uid is signed, so it is checked before the cast: -1 would turn into
        // 4294967295.
        if (cmd->uid <= 0) {
            qWarning() << "PraiseRouter: dropped a praise for uid" << cmd->uid;
            return;
        }
        m_room->OnUserPraised(sender, uint(cmd->uid));
    }
}

void PraiseRouter::onUserPraised(uint uid)
{
    RoomWire::UserInfo who;
    if (!m_room->findUser(uid, who)) {
        qWarning() << "PraiseRouter: dropped a praise for" << uid << "who is not in the room";
        return;
    }
    PeerPraiseView::increasePraiseCount();
    const int count = ++m_counts[uid];
    // The registry or the tile may not exist; the praise is still counted and announced.
    if (PeerViewManager *manager = m_context->existingPeerViews()) {
        if (PeerView *view = manager->peerView(uid))
            view->setPraised();
    }
    emit userPraised(uid, count);
}

} // namespace OV
