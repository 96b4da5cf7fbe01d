#pragma once

#include "orvane/common/room/zoneframewrapper.h"
#include "sdk/roomwire/roomwire.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVector>

#include <atomic>
#include <mutex>
#include <shared_mutex>

class QTimer;

namespace OV {

class CameraContext;
class PeerView;

// The registry of the classroom's tiles by uid and the one entry point of camera video, room
// state changes and audio levels for them. Key 0 holds the main-speaker placeholder until it is
// bound to the teacher. The video filters run on the room SDK's threads; everything else on the
// GUI thread. The filters follow the room wrapper's frame as it starts and stops, so a
// registry made before the frame still gets video, and one going after it touches nothing.
class PeerViewManager final : public QObject,
                              public RoomWire::ILocalVideoFilter,
                              public RoomWire::IRemoteVideoFilter
{
    Q_OBJECT

public:
    static constexpr int kLevelIntervalMs = 200;

    // The program's registry, over CameraContext::defaultContext().
    static PeerViewManager *instance();
    // The manager if one exists; never creates one.
    static PeerViewManager *existing();
    static void destroyInstance();

    // A participant's registry (CameraContext::peerViews() makes it): the context's room and
    // window, read at construction and through the context.
    explicit PeerViewManager(CameraContext *context);
    ~PeerViewManager() override;

    ZoneFrameWrapper *room() const { return m_room.data(); }
    // True while the video filters are on the room's running frame.
    bool isWatchingVideo() const { return m_frame.load() != nullptr; }

    void addPeerView(uint32_t uid, PeerView *view);
    void addMainSpeakerPlaceholder(PeerView *view);
    PeerView *bindMainSpeaker(const RoomWire::UserInfo &teacher);
    void unbindMainSpeaker(uint32_t uid);
    void removePeerView(uint32_t uid);
    bool hasPeerView(uint32_t uid) const;
    int peerViewCount() const;
    int nextIndex() const { return m_insertions; }
    static uint32_t placeholderKey() { return 0; }
    PeerView *peerView(uint32_t uid) const;
    QVector<PeerView *> canvasPeerViews() const;
    void setOrientation(int orientation, int lineY);
    bool isAFK(uint32_t uid) const { return m_awayUsers.contains(uid); }
    uint32_t deviceAuthState(uint32_t uid) const { return m_deviceAuth.value(uid, 0); }
    void clearPKGroups();
    void setPeerViewPKGroup(uint32_t uid, int team);
    bool autoOpenMicOnStage() const { return m_autoOpenMic; }
    void setAutoOpenMicOnStage(bool on) { m_autoOpenMic = on; }
    bool isPending(uint32_t uid) const { return m_pendingStage.contains(uid); }
    QTimer *levelTimer() const { return m_levelTimer; }

    // A tile going away takes itself out of the table (the tile's destructor calls it), so
    // the video threads never reach a freed tile.
    void forgetPeerView(PeerView *view);

    // Lock waits of the video threads (count and total nanoseconds), for the benchmark.
    quint64 lockWaits() const { return m_lockWaits.load(); }
    quint64 lockWaitNs() const { return m_lockWaitNs.load(); }
    void setMeasureLockWait(bool on) { m_measureLock.store(on); }

    void on_local_video_frame(unsigned char pic_id, RoomWire::VideoFrame *frame) override;
    void on_remote_video_frame(unsigned uid, unsigned char pic_id,
                               RoomWire::VideoFrame *frame) override;

signals:
    void realTeacherAdded(uint32_t uid);
    void newPeerViewAdded(uint32_t uid, OV::PeerView *view);

public slots:
    void OnUserDeleted(RoomWire::UserInfo info);
    void OnUserHandup(uint32_t uid);
    void OnUserMicStateChange(uint uid, bool set);
    void OnUserStageStateChange(uint uid, bool set);
    void OnUserChatStateChange(uint uid, bool set);
    void OnUserKickStateChange(uint uid, bool set);
    void OnUserAuthStateChange(uint uid, bool set);
    void OnUserHeadStateChange(uint uid, bool set);
    void OnUserPenStateChange(uint uid, bool set);
    void OnUserAFKStateChanged(uint uid, uint state);
    void OnUserDeviceAuthStateChanged(uint uid, uint stateBits);
    void OnVideoData(uint32_t uid, RoomWire::VideoFrame video_data);
    void makePeerViewFall(uint32_t uid);
    void onPeerViewAppeared();

private:
    Q_DISABLE_COPY(PeerViewManager)

    void watchFrame(RoomWire::IZoneFrame *frame);
    void unwatchFrame(RoomWire::IZoneFrame *frame);

    void updateLevels();
    void deliver(uint32_t uid, const RoomWire::VideoFrame &frame);
    // The tile for a state change; logs and returns null when the uid has none.
    PeerView *tileFor(uint uid, const char *what) const;

    // Read by the video threads under m_tableLock; changed on the GUI thread under it.
    QHash<uint32_t, PeerView *> m_tiles;
    mutable std::shared_mutex m_tableLock;
    QTimer *m_levelTimer = nullptr;
    int m_insertions = 0;
    QSet<uint32_t> m_pendingStage;
    bool m_autoOpenMic = true;
    QSet<uint32_t> m_awayUsers;
    QMap<uint32_t, uint32_t> m_deviceAuth;
    CameraContext *m_context = nullptr;
    // Kept from construction: the destructor never asks for (and so never makes) a wrapper.
    QPointer<ZoneFrameWrapper> m_room;
    // The frame the filters are on; read by the video threads.
    std::atomic<RoomWire::IZoneFrame *> m_frame{nullptr};
    std::atomic<bool> m_measureLock{false};
    std::atomic<quint64> m_lockWaits{0};
    std::atomic<quint64> m_lockWaitNs{0};
};

} // namespace OV
