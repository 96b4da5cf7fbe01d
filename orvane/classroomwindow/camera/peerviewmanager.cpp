/*
 * Keeps a table from user id to tile and passes room events, sound levels and video frames on to
 * the right tile. Room signals go through tileFor to a setter of the tile, a timer polls the
 * levels, and the video filter callbacks end in deliver. The table is guarded by m_tableLock:
 * deliver shares it, the other users take it exclusively. Key 0 holds the main speaker's
 * placeholder until bindMainSpeaker moves it to the teacher's id. The filters follow the room's
 * frame through watchFrame and unwatchFrame.
 */
#include "orvane/classroomwindow/camera/peerviewmanager.h"

#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/peerview.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QTimer>

#include <chrono>

namespace OV {

namespace {
PeerViewManager *s_manager = nullptr;
}

PeerViewManager *PeerViewManager::instance()
{
    if (!s_manager)
        s_manager = new PeerViewManager(CameraContext::defaultContext());
    return s_manager;
}

PeerViewManager *PeerViewManager::existing()
{
    return s_manager;
}

void PeerViewManager::destroyInstance()
{
    PeerViewManager *manager = s_manager;
    // Cleared before the delete, so existing() already returns null for code that runs during the
    // destruction.
    s_manager = nullptr;
    delete manager;
}

PeerViewManager::PeerViewManager(CameraContext *context)
    : QObject(nullptr)
    , m_context(CameraContext::orDefault(context))
    , m_room(m_context->room())
{
    // Registered by name so that these types can be carried by queued signal connections.
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<OV::PeerView *>("OV::PeerView*");
    ZoneFrameWrapper *room = m_room.data();
    if (room) {
        // Direct: the filters come off before the frame stops, on the thread that stops it.
        connect(room, &ZoneFrameWrapper::frameStarted, this, &PeerViewManager::watchFrame, Qt::DirectConnection);
        connect(room, &ZoneFrameWrapper::frameStopping, this, &PeerViewManager::unwatchFrame, Qt::DirectConnection);
        // A frame that is already running sent its start signal before the connection was made, so
        // it is picked up here.
        if (RoomWire::IZoneFrame *frame = room->zoneFrame())
            watchFrame(frame);
        connect(room, &ZoneFrameWrapper::signal_user_handup, this, &PeerViewManager::OnUserHandup);
        connect(room, &ZoneFrameWrapper::signal_on_user_mic_state_change, this,
                &PeerViewManager::OnUserMicStateChange);
        connect(room, &ZoneFrameWrapper::signal_on_user_stage_state_change, this,
                &PeerViewManager::OnUserStageStateChange);
        connect(room, &ZoneFrameWrapper::signal_on_user_chat_state_change, this,
                &PeerViewManager::OnUserChatStateChange);
        connect(room, &ZoneFrameWrapper::signal_on_user_kick_state_change, this,
                &PeerViewManager::OnUserKickStateChange);
        connect(room, &ZoneFrameWrapper::signal_on_user_auth_state_change, this,
                &PeerViewManager::OnUserAuthStateChange);
        connect(room, &ZoneFrameWrapper::signal_on_user_head_state_change, this,
                &PeerViewManager::OnUserHeadStateChange);
        connect(room, &ZoneFrameWrapper::signal_on_user_pen_state_change, this,
                &PeerViewManager::OnUserPenStateChange);
        connect(room, &ZoneFrameWrapper::signal_user_afk_state_changed, this,
                &PeerViewManager::OnUserAFKStateChanged);
        connect(room, &ZoneFrameWrapper::signal_user_dev_auth_state_changed, this,
                &PeerViewManager::OnUserDeviceAuthStateChanged);
        connect(room, &ZoneFrameWrapper::signal_on_del_user, this, &PeerViewManager::OnUserDeleted);
    }

    m_levelTimer = new QTimer(this);
    m_levelTimer->setInterval(kLevelIntervalMs);
    m_levelTimer->setSingleShot(false);
    connect(m_levelTimer, &QTimer::timeout, this, &PeerViewManager::updateLevels);
    m_levelTimer->start();
}

PeerViewManager::~PeerViewManager()
{
    m_levelTimer->stop();
    // The filters are on a running frame only: a stopping frame took them off already.
    if (RoomWire::IZoneFrame *frame = m_frame.load())
        unwatchFrame(frame);
    std::lock_guard<std::shared_mutex> lock(m_tableLock);
    m_tiles.clear();
}

void PeerViewManager::watchFrame(RoomWire::IZoneFrame *frame)
{
    // A frame that is already watched is left alone, so the filters are not added to it twice.
    if (!frame || m_frame.load() == frame)
        return;
    if (RoomWire::IZoneFrame *old = m_frame.load())
        unwatchFrame(old);
    // Stored before the filters are added: on_local_video_frame reads m_frame and would drop
    // pictures that arrive while it is null.
    m_frame.store(frame);
    frame->addLocalVideoFilter(this);
    frame->addRemoteVideoFilter(this);
}

void PeerViewManager::unwatchFrame(RoomWire::IZoneFrame *frame)
{
    if (!frame || m_frame.load() != frame)
        return;
    // Removing a filter waits for its running callbacks, which take the table lock: never
    // remove while holding it.
    frame->removeLocalVideoFilter(this);
    frame->removeRemoteVideoFilter(this);
    // Cleared last, so a local callback still running during the removal finds its frame.
    m_frame.store(nullptr);
}

// Enters a tile and starts its appearance; onPeerViewAppeared takes over when that ends. If the id
// already has a tile, the new one is neither entered, connected nor animated, and its owner is not
// told.
void PeerViewManager::addPeerView(uint32_t uid, PeerView *view)
{
    if (!view)
        return;
    {
        std::lock_guard<std::shared_mutex> lock(m_tableLock);
        if (m_tiles.contains(uid))
            return;
        m_tiles.insert(uid, view);
    }
    ++m_insertions;
    // Connected before the animation starts, so its end is not missed. The unique connection keeps
    // a tile that is added again from reporting twice.
    connect(view, &PeerView::signal_appearAnimationFinsihed, this,
            &PeerViewManager::onPeerViewAppeared, Qt::UniqueConnection);
    view->playAppearAnimation();
}

// Enters the placeholder under key 0. No appearance is played here, so this call does not lead to
// newPeerViewAdded.
void PeerViewManager::addMainSpeakerPlaceholder(PeerView *view)
{
    if (!view)
        return;
    std::lock_guard<std::shared_mutex> lock(m_tableLock);
    if (m_tiles.contains(0))
        return;
    m_tiles.insert(0, view);
    ++m_insertions;
}

PeerView *PeerViewManager::bindMainSpeaker(const RoomWire::UserInfo &teacher)
{
    PeerView *view = nullptr;
    {
        std::lock_guard<std::shared_mutex> lock(m_tableLock);
        view = m_tiles.value(0, nullptr);
    }
    if (!view)
        return nullptr;
    // Called with the lock released: the mutex is not recursive, so a call from the tile back into
    // the manager would block. The tile also knows its user before the table sends it that user's
    // frames.
    view->setUserInfo(teacher);
    {
        std::lock_guard<std::shared_mutex> lock(m_tableLock);
        m_tiles.insert(teacher.uid, view);
        // With a uid of 0 the entry just written is the placeholder itself, and removing it would
        // lose the tile.
        if (teacher.uid != 0)
            m_tiles.remove(0);
    }
    emit realTeacherAdded(teacher.uid);
    return view;
}

// The reverse of bindMainSpeaker: the tile moves back to key 0 under one lock, then is emptied
// outside it. It stays in the table, ready to be bound again.
void PeerViewManager::unbindMainSpeaker(uint32_t uid)
{
    PeerView *view = nullptr;
    {
        std::lock_guard<std::shared_mutex> lock(m_tableLock);
        view = m_tiles.value(uid, nullptr);
        if (!view || uid == 0)
            return;
        m_tiles.insert(0, view);
        m_tiles.remove(uid);
    }
    view->setUserInfo(RoomWire::UserInfo());
    view->resetToNotInRoom();
}

// The entry goes first, so no new event or frame finds the tile while it leaves. A tile on the
// canvas and one in the strip then take different ways out.
void PeerViewManager::removePeerView(uint32_t uid)
{
    PeerView *view = nullptr;
    {
        std::lock_guard<std::shared_mutex> lock(m_tableLock);
        view = m_tiles.value(uid, nullptr);
        m_tiles.remove(uid);
    }
    if (!view)
        return;
    if (view->location() == PeerView::OnCanvas)
        view->leaveCanvasAndDelete();
    else
        view->playHideAnimation();
}

void PeerViewManager::forgetPeerView(PeerView *view)
{
    std::lock_guard<std::shared_mutex> lock(m_tableLock);
    // Searches by pointer, since a tile may stand under a key other than its user's id, and
    // removes each entry that matches. The tile itself is not called. erase() returns the next
    // entry, so that branch does not advance.
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (it.value() == view)
            it = m_tiles.erase(it);
        else
            ++it;
    }
}

bool PeerViewManager::hasPeerView(uint32_t uid) const
{
    std::lock_guard<std::shared_mutex> lock(m_tableLock);
    return m_tiles.contains(uid);
}

int PeerViewManager::peerViewCount() const
{
    std::lock_guard<std::shared_mutex> lock(m_tableLock);
    return m_tiles.size();
}

PeerView *PeerViewManager::peerView(uint32_t uid) const
{
    std::lock_guard<std::shared_mutex> lock(m_tableLock);
    if (PeerView *view = m_tiles.value(uid, nullptr))
        return view;
    // Until the teacher is bound, the course host's id finds the placeholder under key 0, so
    // events for the host are not dropped.
    if (uid != 0 && m_context->window() && m_context->courseInfo().host_uid == uid)
        return m_tiles.value(0, nullptr);
    return nullptr;
}

// Collects the tiles in the order of the hash, which is not a defined one.
QVector<PeerView *> PeerViewManager::canvasPeerViews() const
{
    QVector<PeerView *> result;
    std::lock_guard<std::shared_mutex> lock(m_tableLock);
    for (PeerView *view : m_tiles) {
        if (view->location() == PeerView::OnCanvas)
            result.push_back(view);
    }
    return result;
}

void PeerViewManager::setOrientation(int orientation, int lineY)
{
    QList<PeerView *> tiles;
    {
        std::lock_guard<std::shared_mutex> lock(m_tableLock);
        tiles = m_tiles.values();
    }
    // Works on a copy with the lock released, so a tile may call the manager from its setter
    // without blocking itself.
    for (PeerView *view : tiles)
        view->setOrientation(orientation, lineY);
}

void PeerViewManager::clearPKGroups()
{
    QList<PeerView *> tiles;
    {
        std::lock_guard<std::shared_mutex> lock(m_tableLock);
        tiles = m_tiles.values();
    }
    for (PeerView *view : tiles)
        view->setPKGroup(-1);
}

void PeerViewManager::setPeerViewPKGroup(uint32_t uid, int team)
{
    if (uid == 0 || team < 0) {
        qWarning("PeerViewManager::setPeerViewPKGroup wrong group");
        return;
    }
    if (PeerView *view = peerView(uid))
        view->setPKGroup(team);
}

// Common lookup of the room event handlers; what is used for the log line only. An event for a
// user without a tile is dropped here and not repeated later.
PeerView *PeerViewManager::tileFor(uint uid, const char *what) const
{
    PeerView *view = peerView(uid);
    if (!view)
        qDebug() << "PeerViewManager:" << what << "for" << uid << "without a tile, dropped";
    return view;
}

void PeerViewManager::OnUserDeleted(RoomWire::UserInfo info)
{
    m_deviceAuth.remove(info.uid);
    m_awayUsers.remove(info.uid);
}

void PeerViewManager::OnUserHandup(uint32_t uid)
{
    if (PeerView *view = tileFor(uid, "hand-up"))
        view->startHandupBlink();
}

void PeerViewManager::OnUserMicStateChange(uint uid, bool set)
{
    if (PeerView *view = tileFor(uid, "microphone"))
        view->setMicState(set);
}

void PeerViewManager::OnUserStageStateChange(uint uid, bool set)
{
    if (PeerView *view = tileFor(uid, "stage"))
        view->setStageState(set);
}

void PeerViewManager::OnUserChatStateChange(uint uid, bool set)
{
    if (PeerView *view = tileFor(uid, "chat"))
        view->setChatState(set);
}

void PeerViewManager::OnUserKickStateChange(uint uid, bool set)
{
    if (PeerView *view = tileFor(uid, "kick"))
        view->setKickState(set);
}

void PeerViewManager::OnUserAuthStateChange(uint uid, bool set)
{
    if (PeerView *view = tileFor(uid, "authorisation"))
        view->setAuthorized(set);
}

void PeerViewManager::OnUserHeadStateChange(uint uid, bool set)
{
    if (PeerView *view = tileFor(uid, "big head"))
        view->setHeadState(set);
}

void PeerViewManager::OnUserPenStateChange(uint uid, bool set)
{
    if (PeerView *view = tileFor(uid, "pen"))
        view->setPenAuthorized(set);
}

void PeerViewManager::OnUserAFKStateChanged(uint uid, uint state)
{
    // Only state 1 counts as away. The set is updated before the lookup, so it also holds users
    // who have no tile yet.
    if (state == 1)
        m_awayUsers.insert(uid);
    else
        m_awayUsers.remove(uid);
    if (PeerView *view = tileFor(uid, "away state"))
        view->setAFKState(state);
}

void PeerViewManager::OnUserDeviceAuthStateChanged(uint uid, uint stateBits)
{
    // Zero bits remove the entry, so a missing entry means the same as 0.
    if (stateBits != 0)
        m_deviceAuth.insert(uid, stateBits);
    else
        m_deviceAuth.remove(uid);
    if (PeerView *view = tileFor(uid, "device authorisation"))
        view->setDeviceAuthState(stateBits);
}

void PeerViewManager::OnVideoData(uint32_t uid, RoomWire::VideoFrame video_data)
{
    deliver(uid, video_data);
}

// Lets an existing tile fall at once. Otherwise the user is invited to the stage and marked as
// pending, and onPeerViewAppeared makes the tile fall once it has appeared.
void PeerViewManager::makePeerViewFall(uint32_t uid)
{
    if (PeerView *view = peerView(uid)) {
        view->tryFall();
        return;
    }
    // Marked before the invitation is sent, so a tile that appears during the call already finds
    // the mark.
    m_pendingStage.insert(uid);
    // A refused invitation must not stay pending, or the tile would fall whenever it appears.
    if (!m_room || m_room->setUserStage(uid, true, m_autoOpenMic) != 0) {
        qWarning() << "PeerViewManager: the stage invitation of" << uid << "was refused";
        m_pendingStage.remove(uid);
    }
}

void PeerViewManager::onPeerViewAppeared()
{
    // sender() is set only while a signal is being handled; on a direct call it is null and
    // nothing happens.
    auto *view = qobject_cast<PeerView *>(sender());
    if (!view)
        return;
    const uint32_t uid = view->uid();
    if (!m_pendingStage.contains(uid)) {
        emit newPeerViewAdded(uid, view);
        return;
    }
    // A pending tile falls instead of being announced with newPeerViewAdded. The mark is then
    // removed, so it works once.
    view->tryFall();
    m_pendingStage.remove(uid);
}

void PeerViewManager::updateLevels()
{
    RoomWire::IZoneFrame *frame = m_frame.load();
    if (!frame)
        return;
    RoomWire::UserInfo me;
    const bool haveMe = frame->localUser(me) == 0;
    QList<uint32_t> keys;
    QList<PeerView *> tiles;
    {
        std::lock_guard<std::shared_mutex> lock(m_tableLock);
        // keys() and values() of an unchanged hash come in the same order. Both are copied under
        // one lock, so index i means the same user in each list.
        keys = m_tiles.keys();
        tiles = m_tiles.values();
    }
    for (int i = 0; i < keys.size(); ++i) {
        const int raw = (haveMe && keys[i] == me.uid) ? frame->micLevel()
                                                      : frame->remoteAudioLevel(keys[i]);
        // Keeps the low 16 bits: a raw value of 70000 becomes 70000 - 65536 = 4464.
        const uint level = uint(raw) & 0xFFFFu;
        tiles[i]->setVolume(int(level));
    }
}

void PeerViewManager::deliver(uint32_t uid, const RoomWire::VideoFrame &frame)
{
    // Video threads share the lock: they only read the table, and never wait for each other.
    std::shared_lock<std::shared_mutex> lock(m_tableLock, std::defer_lock);
    // The wait is timed only when measuring is on, so the normal path does not read the clock.
    if (m_measureLock.load(std::memory_order_relaxed)) {
        const auto start = std::chrono::steady_clock::now();
        lock.lock();
        const auto waited = std::chrono::steady_clock::now() - start;
        ++m_lockWaits;
        m_lockWaitNs += quint64(std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count());
    } else {
        lock.lock();
    }
    // A lookup through a const reference cannot detach the hash, which would be a write under a
    // shared lock.
    const QHash<uint32_t, PeerView *> &tiles = m_tiles;
    const auto it = tiles.constFind(uid);
    if (it != tiles.constEnd())
        it.value()->setVideoFrame(frame);
}

void PeerViewManager::on_local_video_frame(unsigned char pic_id, RoomWire::VideoFrame *frame)
{
    RoomWire::IZoneFrame *room = m_frame.load();
    if (pic_id != 0 || !frame || !room)
        return;
    // A local picture comes without a user id, so the frame is asked for it. If that fails, the
    // picture is dropped.
    RoomWire::UserInfo me;
    if (room->localUser(me) != 0)
        return;
    deliver(me.uid, *frame);
}

void PeerViewManager::on_remote_video_frame(unsigned uid, unsigned char pic_id,
                                            RoomWire::VideoFrame *frame)
{
    // Pictures with an id other than 0 are ignored, as on the local path.
    if (pic_id != 0 || !frame)
        return;
    deliver(uid, *frame);
}

} // namespace OV
