/*
 * Holds what the answer card roles share: the question data, the binding to a room and the sending
 * of sync actions. A card owns its proxy and its sync helper as child objects, and status updates
 * from the proxy arrive at the virtual onAnswerCardStatusUpdated() of the concrete role. Outgoing
 * actions all pass through AnswerSyncHelper::send(), which reports a failure in the log.
 */
#include "orvane/classroomwindow/gadget/answercard/answercard.h"

#include "orvane/classroomwindow/gadget/answercard/answerhttpproxy.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QDebug>
#include <QWidget>

#include <string>

namespace OV {

bool AnswerCard::PrepareData::isMultiple(int question) const
{
    // An explicit flag wins, even over a longer result. With no flags and results "A" and "BC",
    // question 0 gives false and question 1 gives true; an index outside both lists gives false.
    if (question >= 0 && question < multiple.size())
        return multiple.at(question);
    return question >= 0 && question < results.size() && results.at(question).size() > 1;
}

QVector<bool> AnswerCard::PrepareData::multipleFlags() const
{
    // The length follows the options, so the list has one flag per question even when "multiple"
    // is shorter or empty.
    QVector<bool> flags;
    for (int i = 0; i < options.size(); ++i)
        flags.append(isMultiple(i));
    return flags;
}

QStringList toStringList(const QVector<QString> &list)
{
    QStringList out;
    out.reserve(list.size());
    for (const QString &s : list)
        out.append(s);
    return out;
}

AnswerCard::AnswerCard(ZoneFrameWrapper *room, QObject *parent)
    : QObject(parent)
    , m_room(room)
{
    // The static makes this run once per process, at the first card. Qt needs the type registered
    // before a queued connection can carry it, and it looks types up by name, hence the shorter
    // spelling too.
    static const bool registered = [] {
        qRegisterMetaType<AnswerCard::PrepareData>("AnswerCard::PrepareData");
        qRegisterMetaType<AnswerCard::PrepareData>();
        return true;
    }();
    Q_UNUSED(registered)
    m_proxy = new AnswerHttpProxy(room, QString(), this);
    m_sync = new AnswerSyncHelper(room, this);
    connect(m_proxy, &AnswerHttpProxy::answercardStatusUpdated, this, &AnswerCard::onAnswerCardStatusUpdated);
}

AnswerCard::~AnswerCard() = default;

ZoneFrameWrapper *AnswerCard::room() const
{
    return m_room ? m_room : ZoneFrameWrapper::instance();
}

void AnswerCard::init(const AnswerCardGadgetStatus &status, QWidget *parent)
{
    QString key;
    if (RoomWire::IZoneFrame *frame = room()->zoneFrame())
        key = QString::fromStdString(frame->roomKey());
    // The course id and the parent are set before the status is handed on, since the role's
    // override may need both. The key stays empty when the room has no frame.
    m_proxy->setCourseId(key);
    m_parent = parent;
    onAnswerCardStatusUpdated(status);
    // The QPointer forgets a destroyed parent by itself.
}

AnswerSyncHelper::AnswerSyncHelper(ZoneFrameWrapper *room, QObject *parent)
    : QObject(parent)
    , m_room(room)
{
}

AnswerSyncHelper::~AnswerSyncHelper() = default;

int AnswerSyncHelper::send(AnswerCardSyncCmd &cmd)
{
    // Resolved at each send, so a helper built without a room uses the program's wrapper of that
    // moment.
    ZoneFrameWrapper *room = m_room ? m_room : ZoneFrameWrapper::instance();
    const int result = room->SendCtrlMsg(0, 0, &cmd);
    if (result != 0)
        qWarning() << "AnswerSyncHelper: action" << cmd.type << "not sent:" << result;
    return result;
}

void AnswerSyncHelper::syncPrepareCard()
{
    AnswerCardSyncCmd cmd;
    cmd.type = AnswerPrepareCard;
    cmd.options = m_data.options;
    cmd.multiple = m_data.multipleFlags();
    send(cmd);
    // The local signal carries the whole data, results included, and is emitted whatever send()
    // returned. setPrepareData() has to come first, or an empty card goes out.
    emit prepareCardSync(m_data);
}

void AnswerSyncHelper::syncCommitAnswer()
{
    AnswerCardSyncCmd cmd;
    cmd.type = AnswerCommitAnswer;
    send(cmd);
    emit commitAnswerSync();
}

void AnswerSyncHelper::syncEndAnswer(const QStringList &results)
{
    AnswerCardSyncCmd cmd;
    cmd.type = AnswerEndAnswer;
    cmd.results = results;
    send(cmd);
}

void AnswerSyncHelper::syncDestroyCard()
{
    AnswerCardSyncCmd cmd;
    cmd.type = AnswerDestroyCard;
    send(cmd);
}

} // namespace OV
