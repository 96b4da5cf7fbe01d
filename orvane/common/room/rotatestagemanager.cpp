/*
 * Keeps two lists while a rotation runs, the users on stage and the students waiting, and calls up
 * the head of the queue on each tick of a repeating timer. start() fills the lists from the room;
 * after that they follow the room's user events. A tick merely sends requests, and users change
 * lists when the SDK reports their new state. Until that report a user who was sent off is marked
 * as leaving, which frees the seat for counting. Pinned users are passed over when someone has to
 * go.
 */
#include "orvane/common/room/rotatestagemanager.h"

#include "orvane/common/room/zoneframewrapper.h"

#include <QDebug>

#include <algorithm>
#include <limits>

namespace OV {

namespace {

// Rights that keep a student on stage: someone working with the board or pen, or shown large, is
// not rotated out.
constexpr uint32_t kPinningBits =
    RoomWire::kStateBoard | RoomWire::kStateBigHead | RoomWire::kStatePen;

// Long intervals must not overflow the timer's int milliseconds.
int timerMs(int seconds, int secondMs)
{
    // The product is formed in 64 bits and then capped: 3,000,000 seconds of 1000 ms would be
    // 3,000,000,000 and become 2,147,483,647.
    return int(std::min<qint64>(qint64(seconds) * secondMs, std::numeric_limits<int>::max()));
}

} // namespace

// The wrapper is the parent too, so this object does not outlive it. A secondMs below 1 is raised
// to 1, since a zero period would make the rotation timer fire on every pass of the event loop.
RotateStageManager::RotateStageManager(ZoneFrameWrapper *wrapper, int secondMs)
    : QObject(wrapper), m_wrapper(wrapper), m_secondMs(std::max(1, secondMs))
{
    m_rotationTimer.setSingleShot(false);
    m_preOpenTimer.setSingleShot(true);
    connect(&m_rotationTimer, &QTimer::timeout, this, &RotateStageManager::OnRotateTimeout);
    connect(&m_preOpenTimer, &QTimer::timeout, this, &RotateStageManager::OnPreOpenCameraTimeout);

    // The wrapper emits from SDK threads: these arrive queued on the GUI thread.
    connect(wrapper, &ZoneFrameWrapper::signal_on_remote_user_add, this,
            &RotateStageManager::OnAddUser);
    connect(wrapper, &ZoneFrameWrapper::signal_on_del_user, this, &RotateStageManager::OnDelUser);
    connect(wrapper, &ZoneFrameWrapper::signal_on_user_stage_state_change, this,
            &RotateStageManager::OnUserStageStateChanged);
    connect(wrapper, &ZoneFrameWrapper::signal_on_user_head_state_change, this,
            &RotateStageManager::OnUserHeadStateChanged);
    connect(wrapper, &ZoneFrameWrapper::signal_on_user_auth_state_change, this,
            &RotateStageManager::OnUserAuthStateChanged);
    connect(wrapper, &ZoneFrameWrapper::signal_on_user_pen_state_change, this,
            &RotateStageManager::OnUserPenStateChanged);
}

RotateStageManager::~RotateStageManager() = default;

bool RotateStageManager::start(int seconds, int defaultSeatCount, const QVector<uint> &users)
{
    if (m_running || seconds < 1 || defaultSeatCount < 1)
        return false;

    RoomWire::IZoneFrame *frame = m_wrapper->zoneFrame();
    m_interval = seconds;
    // The teacher holds one seat of the stage; an unknown count (0 or less) means the default.
    const int seats = frame ? frame->stageSeatLimit() : 0;
    // A limit of 8 leaves 7 seats to rotate. A limit of 1 leaves 0: the stage then always counts
    // as full and nobody is called up.
    m_seatLimit = seats > 0 ? seats - 1 : defaultSeatCount;

    m_stage.clear();
    m_waiting.clear();
    std::list<unsigned> roomUsers;
    if (frame)
        frame->userList(roomUsers);
    // The caller's order comes first and the rest of the room follows. With users 5, 3 and a room
    // of 3, 4, 5 the order is 5, 3, 4.
    QVector<uint> order = users;
    for (unsigned uid : roomUsers) {
        if (!users.contains(uid))
            order.append(uid);
    }
    // Listed users who are no longer in the room are skipped here. If more users are on stage than
    // there are seats, placing them already asks the earliest rotatable ones to leave.
    for (uint uid : qAsConst(order)) {
        RoomWire::UserInfo user;
        if (frame && frame->findUser(uid, user) == 0)
            placeUser(user);
    }

    m_rotationTimer.start(timerMs(m_interval, m_secondMs));
    // Must be set before schedulePreOpen(), which does nothing while the rotation is not running.
    m_running = true;
    schedulePreOpen();
    qInfo().noquote() << QStringLiteral("RotateStageManager::start interval=")
                             + QString::number(m_interval) + QStringLiteral(" seats=")
                             + QString::number(m_seatLimit);
    return true;
}

void RotateStageManager::stop()
{
    if (!m_running)
        return;
    m_rotationTimer.stop();
    m_preOpenTimer.stop();
    // Just the bookkeeping is dropped; users who are on stage stay there.
    m_stage.clear();
    m_waiting.clear();
    m_running = false;
}

void RotateStageManager::schedulePreOpen()
{
    // With an interval of 10 the camera request goes out after 7 seconds. At 3 seconds or less
    // there is no lead time left and the timer is not started.
    if (m_running && m_interval > kPreOpenLeadSeconds)
        m_preOpenTimer.start(timerMs(m_interval - kPreOpenLeadSeconds, m_secondMs));
}

// --- lists ---------------------------------------------------------------------------------

void RotateStageManager::removeFromLists(uint uid)
{
    m_stage.remove_if([uid](const StageEntry &entry) { return entry.uid == uid; });
    m_waiting.remove(uid);
}

int RotateStageManager::occupiedSeats() const
{
    // Six entries of which one is leaving occupy five seats, so the next student can be called
    // before the departure is reported.
    return int(std::count_if(m_stage.begin(), m_stage.end(),
                             [](const StageEntry &entry) { return !entry.leaving; }));
}

bool RotateStageManager::hasRotatable() const
{
    // Must use the same test as sendOffFirstRotatable(), as it predicts whether that would find
    // someone, without sending anything.
    return std::any_of(m_stage.begin(), m_stage.end(), [](const StageEntry &entry) {
        return !entry.pinned && !entry.leaving;
    });
}

bool RotateStageManager::sendOffFirstRotatable()
{
    for (StageEntry &entry : m_stage) {
        if (entry.pinned || entry.leaving)
            continue;
        const uint uid = entry.uid;
        // Marked only when the request went out, so a refused request frees no seat.
        if (m_wrapper->setUserStage(uid, false, true) == 0) {
            // Looked up again by uid, so the mark does not depend on the entry having survived the
            // call to the wrapper.
            for (StageEntry &again : m_stage) {
                if (again.uid == uid)
                    again.leaving = true;
            }
        }
        // True says that there was someone to ask, not that the request was accepted.
        return true;
    }
    return false;
}

bool RotateStageManager::addToStage(uint uid, bool pinned)
{
    // Removed first, so a user who is already listed neither appears twice nor counts against the
    // seat limit. If no seat can be had, the user ends up in neither list.
    removeFromLists(uid);
    if (isStageFull() && !sendOffFirstRotatable())
        return false;
    m_stage.push_back(StageEntry{uid, pinned, false});
    return true;
}

void RotateStageManager::placeUser(const RoomWire::UserInfo &user)
{
    // Teachers are in neither list and are never rotated. Others go by their state: on stage into
    // the stage list, otherwise students to the end of the queue, while an assistant off stage is
    // not listed.
    if (user.identity == RoomWire::kIdentityTeacher)
        return;
    if (user.state & RoomWire::kStateStage) {
        const bool pinned = user.identity == RoomWire::kIdentityAssistant
                            || (user.state & RoomWire::kStateBigHead);
        addToStage(user.uid, pinned);
        return;
    }
    if (user.identity == RoomWire::kIdentityStudent) {
        removeFromLists(user.uid);
        m_waiting.push_back(user.uid);
    }
}

RoomWire::UserInfo RotateStageManager::readUser(uint uid) const
{
    RoomWire::UserInfo user;
    RoomWire::IZoneFrame *frame = m_wrapper->zoneFrame();
    if (!frame || frame->findUser(uid, user) != 0) {
        // Reset, so that nothing a failed lookup may have written is taken for the user's state.
        user = RoomWire::UserInfo();
        user.uid = uid;
    }
    return user;
}

uint RotateStageManager::localUid() const
{
    RoomWire::UserInfo me;
    RoomWire::IZoneFrame *frame = m_wrapper->zoneFrame();
    return frame && frame->localUser(me) == 0 ? me.uid : 0;
}

// --- steps ---------------------------------------------------------------------------------

void RotateStageManager::OnRotateTimeout()
{
    if (!m_running)
        return;
    // Armed before the early returns, so the camera timer keeps step with the rotation even when
    // this tick moves nobody.
    schedulePreOpen();
    if (m_waiting.empty())
        return;
    if (isStageFull() && !sendOffFirstRotatable())
        return;
    // The student stays at the head of the queue until the SDK reports the stage change.
    m_wrapper->setUserStage(m_waiting.front(), true, m_wrapper->isAutoMicOnStage());
}

void RotateStageManager::OnPreOpenCameraTimeout()
{
    if (!m_running || m_waiting.empty())
        return;
    // With a full stage and nobody to rotate out, the next tick will call no one, so the camera is
    // left alone.
    if (isStageFull() && !hasRotatable())
        return;
    m_wrapper->sendPreOpenCameraMsg(m_waiting.front());
}

bool RotateStageManager::canGoOnStage(uint uid)
{
    if (!m_running)
        return true;
    // A user who is leaving does not count as on stage and needs a free seat like anyone else.
    const bool alreadyOnStage = std::any_of(m_stage.begin(), m_stage.end(), [uid](const StageEntry &e) {
        return e.uid == uid && !e.leaving;
    });
    if (alreadyOnStage || uid == localUid() || !isStageFull())
        return true;
    return sendOffFirstRotatable();
}

bool RotateStageManager::pinUser(uint uid)
{
    for (StageEntry &entry : m_stage) {
        if (entry.uid == uid) {
            entry.pinned = true;
            return true;
        }
    }
    return false;
}

bool RotateStageManager::unpinUser(uint uid)
{
    for (StageEntry &entry : m_stage) {
        if (entry.uid != uid)
            continue;
        // The current record decides, not the pin. An entry that does get unpinned keeps its place
        // in the list and may be the next to go.
        const RoomWire::UserInfo user = readUser(uid);
        const bool privileged = user.identity == RoomWire::kIdentityAssistant
                                || user.identity == RoomWire::kIdentityTeacher
                                || (user.state & kPinningBits);
        if (privileged)
            return false;
        entry.pinned = false;
        return true;
    }
    return false;
}

void RotateStageManager::refreshPinned(uint uid)
{
    if (!m_running)
        return;
    RoomWire::UserInfo user;
    RoomWire::IZoneFrame *frame = m_wrapper->zoneFrame();
    // Limited to students, so the pin that an assistant gets on entering the stage is not touched
    // by changes of rights.
    if (!frame || frame->findUser(uid, user) != 0 || user.identity != RoomWire::kIdentityStudent)
        return;
    // All three bits are checked together: a student who loses the pen but is still shown large
    // stays pinned. A pin set by hand goes with the next such change that leaves none of the bits.
    if (user.state & kPinningBits)
        pinUser(uid);
    else
        unpinUser(uid);
}

// --- room events ---------------------------------------------------------------------------

void RotateStageManager::OnAddUser(RoomWire::UserInfo user_info)
{
    if (m_running)
        placeUser(user_info);
}

void RotateStageManager::OnDelUser(RoomWire::UserInfo user_info)
{
    if (m_running)
        removeFromLists(user_info.uid);
}

void RotateStageManager::OnUserStageStateChanged(uint32_t uid, bool)
{
    // The fresh record decides, not the flag: several changes may have happened since.
    if (!m_running || uid == localUid())
        return;
    // Removed here as well, because placeUser() leaves the lists alone for a user it does not
    // place, such as one who has left the room. A student who comes off the stage goes to the end
    // of the queue.
    removeFromLists(uid);
    placeUser(readUser(uid));
}

void RotateStageManager::OnUserHeadStateChanged(uint32_t uid, bool)
{
    refreshPinned(uid);
}

void RotateStageManager::OnUserAuthStateChanged(uint32_t uid, bool)
{
    refreshPinned(uid);
}

void RotateStageManager::OnUserPenStateChanged(uint32_t uid, bool)
{
    refreshPinned(uid);
}

// --- inspection ----------------------------------------------------------------------------

QVector<uint> RotateStageManager::stageUsers() const
{
    // In the order in which users would be sent off, including those already asked to leave.
    QVector<uint> out;
    for (const StageEntry &entry : m_stage)
        out.append(entry.uid);
    return out;
}

QVector<uint> RotateStageManager::waitingUsers() const
{
    return QVector<uint>(m_waiting.begin(), m_waiting.end());
}

bool RotateStageManager::isPinned(uint uid) const
{
    return std::any_of(m_stage.begin(), m_stage.end(), [uid](const StageEntry &entry) {
        return entry.uid == uid && entry.pinned;
    });
}

int RotateStageManager::rotationTimerMs() const
{
    return m_rotationTimer.isActive() ? m_rotationTimer.interval() : -1;
}

int RotateStageManager::preOpenTimerMs() const
{
    return m_preOpenTimer.isActive() ? m_preOpenTimer.interval() : -1;
}

} // namespace OV
