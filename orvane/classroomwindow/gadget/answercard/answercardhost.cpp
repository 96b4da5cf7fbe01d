/*
 * Creates the one answer card that fits the local user's role, passes sync actions to it and tears
 * it down. Room messages are decoded by routeAnswerCardCommands() and given to the room, whose
 * signal_sync_answer_card brings actions to the host. Everything hangs on m_card: while it is
 * null, actions are dropped and open() does nothing.
 */
#include "orvane/classroomwindow/gadget/answercard/answercardhost.h"

#include "orvane/classroomwindow/gadget/answercard/answercardstudent.h"
#include "orvane/classroomwindow/gadget/answercard/answercardteacher.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QDebug>
#include <QWidget>

namespace OV {

void routeAnswerCardCommands(ZoneFrameWrapper *room, QObject *context)
{
    // Messages that don't decode to an answer card command are ignored. The connection ends with
    // the room or the context, so the captured room pointer can't outlive its object.
    QObject::connect(room, &ZoneFrameWrapper::signal_on_ctrl_message, context,
                     [room](uint sender, uint, uchar, const QByteArray &text) {
                         if (const auto cmd = cmdCast<AnswerCardSyncCmd>(parseCmd(text)))
                             room->OnSyncAnswerCard(sender, *cmd);
                     });
}

AnswerCardHost::AnswerCardHost(ZoneFrameWrapper *room, QWidget *canvas, QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_canvas(canvas)
{
    connect(room, &ZoneFrameWrapper::signal_sync_answer_card, this, &AnswerCardHost::OnSyncAnswerCard);
}

AnswerCardHost::~AnswerCardHost()
{
    // Done here while the host is still whole, rather than left to QObject's deletion of children,
    // which would skip close().
    closeInteractionWindows();
}

AnswerCard *AnswerCardHost::createAnswerCard(const AnswerCardGadgetStatus &status)
{
    // A second card is refused until closeInteractionWindows() has run. Null is also returned when
    // the local user can't be read or has another identity.
    if (m_card)
        return nullptr;
    RoomWire::IZoneFrame *frame = m_room ? m_room->zoneFrame() : nullptr;
    RoomWire::UserInfo me;
    if (!frame || frame->localUser(me) != 0)
        return nullptr;
    AnswerCard *card = nullptr;
    switch (me.identity) {
    case RoomWire::kIdentityTeacher:
        card = new AnswerCardTeacher(m_room, this);
        break;
    case RoomWire::kIdentityStudent:
        card = new AnswerCardStudent(m_room, this);
        break;
    case RoomWire::kIdentityAssistant:
        card = new AnswerCardAdmin(m_room, this);
        break;
    default:
        return nullptr;
    }
    // Stored before init(), so that a call reaching the host during init() already finds the card.
    m_card = card;
    card->init(status, m_canvas);
    return card;
}

void AnswerCardHost::open()
{
    if (m_card)
        m_card->open();
}

void AnswerCardHost::OnSyncAnswerCard(AnswerCardSyncCmd cmd)
{
    if (!m_card) {
        qInfo() << "AnswerCardHost: action" << cmd.type << "before the card exists, dropped";
        return;
    }
    // The card gets the address of this call's own copy, valid only until the call returns.
    m_card->onSyncCmd(&cmd);
}

void AnswerCardHost::closeInteractionWindows()
{
    if (!m_card)
        return;
    // The card closes while it is still intact, then is deleted. With m_card null again, a
    // repeated call does nothing and createAnswerCard() can build a new card.
    m_card->close();
    delete m_card.data();
    m_card = nullptr;
}

} // namespace OV
