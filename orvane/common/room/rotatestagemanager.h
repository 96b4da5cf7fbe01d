#pragma once

#include "orvane/common/room/roommetatypes.h"
#include "sdk/roomwire/roomwire.h"

#include <QObject>
#include <QTimer>
#include <QVector>

#include <cstdint>
#include <list>

namespace OV {

class ZoneFrameWrapper;

// Cycles the students through the seats of the stage on the teacher's client: every interval
// the next waiting student is called on stage and, when the stage is full, the first student
// who may be rotated out is sent back. Three seconds before each call the waiting student is
// asked to start the camera, so the picture is ready by the time the student is on stage.
// Acts only through the wrapper (stage requests, pre-open command) and the frame's user
// queries. GUI thread only.
class RotateStageManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(RotateStageManager)

public:
    // Intervals below this many seconds leave no room for the camera to start early.
    static constexpr int kPreOpenLeadSeconds = 3;

    // `secondMs` is the length of one interval second (1000; tests shorten it).
    explicit RotateStageManager(ZoneFrameWrapper *wrapper, int secondMs = 1000);
    ~RotateStageManager() override;

    bool start(int seconds, int defaultSeatCount, const QVector<uint> &users);
    void stop();
    bool isRunning() const { return m_running; }
    int interval() const { return m_interval; }
    int seatLimit() const { return m_seatLimit; }

    // The stage check of a manual stage call: may free a seat by sending a rotatable user
    // back; false when the stage is full of users who may not be rotated out.
    bool canGoOnStage(uint uid);
    bool pinUser(uint uid);
    bool unpinUser(uint uid);

    // For diagnostics and tests.
    QVector<uint> stageUsers() const;
    QVector<uint> waitingUsers() const;
    bool isPinned(uint uid) const;
    // The running timers' periods in ms, -1 while a timer is stopped.
    int rotationTimerMs() const;
    int preOpenTimerMs() const;

public slots:
    void OnRotateTimeout();
    void OnPreOpenCameraTimeout();
    void OnAddUser(RoomWire::UserInfo user_info);
    void OnDelUser(RoomWire::UserInfo user_info);
    void OnUserStageStateChanged(uint32_t uid, bool on_stage);
    void OnUserHeadStateChanged(uint32_t uid, bool big_head);
    void OnUserAuthStateChanged(uint32_t uid, bool set);
    void OnUserPenStateChanged(uint32_t uid, bool set);

private:
    struct StageEntry
    {
        uint uid = 0;
        bool pinned = false;
        // Asked to leave and not yet reported off the stage: holds no seat and is not
        // asked again.
        bool leaving = false;
    };

    void placeUser(const RoomWire::UserInfo &user);
    bool addToStage(uint uid, bool pinned);
    void removeFromLists(uint uid);
    void refreshPinned(uint uid);
    // Asks the first rotatable user to leave the stage; false when there is none.
    bool sendOffFirstRotatable();
    int occupiedSeats() const;
    bool hasRotatable() const;
    bool isStageFull() const { return occupiedSeats() >= m_seatLimit; }
    // An unreadable user reads as an empty record (identity 0, no bits).
    RoomWire::UserInfo readUser(uint uid) const;
    uint localUid() const;
    void schedulePreOpen();

    ZoneFrameWrapper *m_wrapper = nullptr;
    const int m_secondMs;
    bool m_running = false;
    int m_seatLimit = 0;
    int m_interval = 0;
    QTimer m_rotationTimer;
    // Single shot, restarted with every rotation step so that it always fires the same lead
    // time before the next call.
    QTimer m_preOpenTimer;
    std::list<StageEntry> m_stage;
    std::list<uint> m_waiting;
};

} // namespace OV
