/*
 * Checks a received presentation control message and passes it to the window it names. The order
 * is fixed: parse, read the courseware id, check the sender, and only then look up the window and
 * apply the command, so a refused sender never reaches a view.
 */
#include "orvane/classroomwindow/canvas/ppt/pptcontroldispatch.h"

#include "orvane/classroomwindow/canvas/ppt/pptprotocol.h"
#include "orvane/classroomwindow/canvas/ppt/pptwebengineview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "sdk/roomwire/roomwire.h"

#include <QDebug>

namespace OV {

bool dispatchPPTControlMessage(ZoneFrameWrapper *room, uint sender, const QByteArray &text,
                               const PPTViewLookup &findView)
{
    const std::shared_ptr<BaseCmd> cmd = parseCmd(text);
    if (!cmd || (cmd->type != CmdPPTTriggerSync && cmd->type != CmdPPTH5TriggerSync
                 && cmd->type != CmdPPTH5QueueTriggerSync))
        return false;
    // The flag matters for the plain trigger only; the two H5 types leave it at 0, and the
    // permission check does not read it for them.
    int cwId = -1;
    int flag = 0;
    if (const auto t = cmdCast<PPTTriggerSyncCommand>(cmd)) {
        cwId = t->cw_id;
        flag = t->flag;
    } else if (const auto h = cmdCast<PPTH5TriggerSyncCommand>(cmd)) {
        cwId = h->cw_id;
    } else if (const auto q = cmdCast<PPTH5QueueTriggerSyncCommand>(cmd)) {
        cwId = q->cw_id;
    } else {
        qWarning() << "ppt control message unreadable, type:" << cmd->type << "from:" << sender;
        return false;
    }
    RoomWire::UserInfo user;
    // Identity and state come from the room's user list, not from the message. findUser() must run
    // before the permission check, since it fills in user; a missing room or unknown sender counts
    // as refused.
    if (!room || !room->findUser(sender, user)
        || !pptControlSenderAllowed(cmd->type, flag, user.identity, user.state)) {
        qWarning() << "ppt control message dropped, type:" << cmd->type << "from:" << sender
                   << "identity:" << user.identity;
        return false;
    }
    // An empty lookup function is treated like an unknown window.
    PPTWebEngineView *view = findView ? findView(cwId) : nullptr;
    if (!view) {
        qWarning().noquote() << "Can't find the target ppt view for ppt trigger cmd: " + QString::number(cwId);
        return false;
    }
    if (const auto t = cmdCast<PPTTriggerSyncCommand>(cmd))
        view->ApplyPPTTriggerCmd(*t);
    else if (const auto h = cmdCast<PPTH5TriggerSyncCommand>(cmd))
        view->ApplyPPTH5TriggerCmd(*h);
    else if (const auto q = cmdCast<PPTH5QueueTriggerSyncCommand>(cmd))
        view->ApplyPPTH5QueueTriggerCmd(*q);
    return true;
}

} // namespace OV
