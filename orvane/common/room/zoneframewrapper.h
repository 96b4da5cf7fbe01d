#pragma once

#include "orvane/common/protocol/commands.h"
#include "orvane/common/room/roommetatypes.h"
#include "orvane/http/statistic.h"
#include "sdk/roomwire/roomwire.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

namespace OV {

class RotateStageManager;

// The room SDK's log sink: SDK levels 1, 2 and 3 become INFO, WARNING and ERROR lines with the
// prefix "ROOMWIRE: "; other levels are dropped. The text is never used as a format.
void roomWireLogCallback(int level, const char *text);

// The text of a room SDK error code; codes without a text of their own give the unknown-error
// text.
QString zoneErrorText(uint code);

// The process's one gateway to the room SDK. Creates and releases the SDK frame, and turns
// every SDK callback into a signal. Callbacks run on SDK threads, where the wrapper only copies
// the arguments and emits; receivers on the GUI thread get the signals queued.
class ZoneFrameWrapper final : public QObject,
                               public RoomWire::IWBZoneEvent,
                               public RoomWire::IEndpointDevEventCB
{
    Q_OBJECT

public:
    static ZoneFrameWrapper *instance();
    // The program's wrapper if one exists; never makes one.
    static ZoneFrameWrapper *existing();
    static void destroyInstance();

    // A wrapper over a frame the caller made (another participant of the same process, such
    // as a frame from RoomWire::Control::createFrame()). The caller keeps the frame and frees
    // it after the wrapper; init() starts it and uninit() stops it without freeing it.
    explicit ZoneFrameWrapper(RoomWire::IZoneFrame *frame, QObject *parent = nullptr);
    ~ZoneFrameWrapper() override;

    bool init();
    void uninit();
    RoomWire::IZoneFrame *zoneFrame() const { return m_frame; }

    bool isLocalTeacher() const;
    bool isLocalUserAuthorized() const;
    int studentCount() const;
    bool findUser(uint uid, RoomWire::UserInfo &out) const;
    // The local user's key for the class-tool service, "uid/name", for a student; empty for
    // anyone else or without a local user.
    QString localStudentKey() const;

    bool isAnswerSheetMode() const { return m_answerSheetMode.load(); }
    // The room's flag that gives a user called on stage the microphone too.
    bool isAutoMicOnStage() const { return m_autoMicOnStage.load(); }

    // --- room actions, GUI thread ---
    // Results are the SDK's: 0 done, -1 (or any other value) not done; -1 also when there is
    // no frame. Statistics events are posted only for what was done.

    int SendCtrlMsg(uint receiver, ushort priority, const BaseCmd *command);
    int SendChatMsg(uint receiver, ushort priority, const ChatEvent *event);
    int KVSet(uint key, const BaseCmd *command);
    // The command already serialised.
    int KVSet(uint key, const QByteArray &json);
    int KVDelete(uint key);
    // The local praise effect (signal_user_praised) follows only a praise that was sent.
    int GivePraise(uint uid);
    void OnUserPraised(uint uid);
    // A received praise command; `sender` is the uid the room reports for it. Only a teacher
    // or an assistant may praise: anybody else's praise is logged and dropped.
    bool OnUserPraised(uint sender, uint uid);
    // True only when the hand-up went out; the local hand-up signal follows only then.
    bool SendHandup();
    // A received hand-up command; `sender` is the uid the room reports for it.
    void OnUserHandup(uint sender, uint uid);
    // A received answer-card command; `sender` is the uid the room reports for it. The start,
    // end and close of a card come only from a teacher or an assistant, an answer only from a
    // student; anything else is logged and dropped. A start from an older peer that carries
    // the correct answers keeps only which questions are multiple choice. True when
    // signal_sync_answer_card went out.
    bool OnSyncAnswerCard(uint sender, AnswerCardSyncCmd cmd);
    int SendReportEcho(uint uid);
    int sendPreOpenCameraMsg(uint uid);
    void preOpenCamera();

    void requestObjectIdRange();
    void requestZOrderId();

    int setUserMic(uint uid, bool on);
    // While stage rotation runs, calling a user on stage may first send a rotatable user back;
    // when the stage is full of users who stay, the call is refused (-1) and nothing is sent.
    int setUserStage(uint uid, bool on, bool withMic);
    int setUserChat(uint uid, bool on);
    // Refused while answer-sheet mode is on (signal_answer_sheet_authorization_error).
    int setUserAuthorized(uint uid, bool on);
    int setUserPenAuthorized(uint uid, bool on);
    int setUserHeadState(uint uid, bool on);
    int kickOutUser(uint uid);
    int setAllMicrophonesClosed(bool close);
    int setAllOnStage(bool on);
    int setAnswerSheetMode(bool on);

    // Only the teacher may start; the manager is created on the first call.
    bool startRotateStage(int seconds, QVector<uint> users);
    void stopRotateStage();
    void setRotating(bool rotating) { m_rotating = rotating; }
    bool isRotating() const { return m_rotating; }
    bool pinRotationUser(uint uid);
    bool unpinRotationUser(uint uid);
    RotateStageManager *rotateStageManager() const { return m_rotation; }

    // Test seams: where statistics events go (the statistics service when unset), and the
    // length of one second of the rotation intervals for managers created afterwards.
    using StatisticPoster = std::function<void(const Statistic::EventData &)>;
    void setStatisticPoster(StatisticPoster poster) { m_statisticPoster = std::move(poster); }
    // A usage event of the classroom about uid, posted where the wrapper posts its own:
    // Param1 is the acting user's uid, Param2 param2.
    void postUsageEvent(int eventId, uint uid, const QString &param2 = QString());
    void setRotateStageSecondMs(int ms) { m_rotationSecondMs = ms; }

signals:
    // The frame has started (init) and is about to stop (uninit, also from the destructor),
    // on the thread that starts or stops it. Whoever put filters on the frame takes them off
    // on the second.
    void frameStarted(RoomWire::IZoneFrame *frame);
    void frameStopping(RoomWire::IZoneFrame *frame);
    void signal_on_connect_notify(uint result);
    void signal_on_room_state_init_notify(uint room_id, ushort room_mode, ushort room_state);
    void signal_on_room_state_change_notify(uint room_id, ushort room_mode, ushort room_state);
    void signal_on_local_user_add(RoomWire::UserInfo user_info);
    void signal_on_disconnect_notify();
    void signal_on_reconnect_notify(qulonglong notify_code);
    void signal_on_remote_user_add(RoomWire::UserInfo user_info);
    void signal_on_del_user(RoomWire::UserInfo user_info);
    void signal_on_open_local_mic_notify();
    void signal_on_close_local_mic_notify();
    void signal_on_open_remote_mic_notify(uint uid);
    void signal_on_close_remote_mic_notify(uint uid);
    void signal_on_mic_queue_notify(QVector<uint> ids_vec);
    void signal_on_ctrl_message(uint sender_id, uint reciver_id, uchar pri, QByteArray txt);
    void signal_on_chat_message(uint sender_id, uint reciver_id, uchar pri, QByteArray txt);
    void signal_on_blob_data(uint sender_id, uint receiver_id, ushort token, QByteArray data);
    void signal_on_blob_data_progress(int type, uint id, ushort token, int progress,
                                      int estimate_len);
    void signal_on_user_mic_state_change(uint uid, bool set);
    void signal_on_user_stage_state_change(uint uid, bool set);
    void signal_on_user_chat_state_change(uint uid, bool set);
    void signal_on_user_kick_state_change(uint uid, bool set);
    void signal_on_user_auth_state_change(uint uid, bool set);
    void signal_on_user_head_state_change(uint uid, bool set);
    void signal_on_user_pen_state_change(uint uid, bool set);
    void signal_on_kickout_notify(uint uid);
    void signal_on_error(uint code);
    void signal_on_lock_notify();
    void signal_on_graph_data(uint uid, QByteArray graph_data);
    void signal_on_graph_sync_data(QMultiMap<qint32, QByteArray> data);
    void signal_on_kv_op_notify(uint operation, uint key, QByteArray data);
    void signal_on_kv_sync_notify(QMap<uint, QByteArray> kv_data);
    void signal_on_publish_notify(uchar key, QByteArray val);
    void signal_on_state_info(QString info);
    void signal_on_vch_connect_notify(int res);
    void signal_on_vch_error_notify(int res);
    void signal_on_vch_disconnect_notify();
    void signal_on_vch_start_record(uchar pic_id, int res);
    void signal_on_vch_stop_record(uchar pic_id);
    void signal_on_vch_start_play(uint uid, uchar pic_id);
    void signal_on_vch_stop_play(uint uid, uchar pic_id);
    void signal_on_vch_state(uint recv_bandwidth, uint send_bandwidth);
    void signal_on_vch_adjust(uchar pic_id, uint rate, int flag);
    void signal_on_dev_state_changed(QString dev_name, uint new_state);
    void signal_on_dev_added(QString dev_name);
    void signal_on_dev_removed(QString dev_name);
    void signal_on_default_device_changed(QString dev_name, uint flow, uint role);
    void signal_on_open_mic_failed();
    void signal_on_open_speaker_failed();
    void signal_on_recording_error();
    void signal_on_playing_error();
    void signal_on_class_over();
    void signal_user_handup(uint uid);
    void signal_user_praised(uint uid);
    void signal_sync_answer_card(OV::AnswerCardSyncCmd cmd);
    void signal_sync_score(OV::ScoreSyncCmd cmd);
    void signal_on_rep_read_notify(uint replay_times, qlonglong replay_start_ts);
    void signal_on_rep_reading(uint process);
    void signal_on_rep_playing(uint curr_time);
    void signal_on_rep_seeking(uint process);
    void signal_on_rep_seek_notify(uint result);
    void signal_on_rep_finished_notify();
    void signal_on_atomic_id_notify(uint type, uint intbase, uint limit);
    void signal_answer_sheet_authorization_error();
    void signal_user_afk_state_changed(uint uid, uint state);
    void signal_user_dev_auth_state_changed(uint uid, uint state);

public:
    // RoomWire::IWBZoneEvent, on SDK threads.
    void on_connect_notify(unsigned result, unsigned uid, unsigned room_id, unsigned room_mode,
                           unsigned char room_state) override;
    void on_disconnect_notify() override;
    void on_reconnect_notify(uint64_t notify_code) override;
    void on_remote_user_add(const RoomWire::UserInfo &user) override;
    void on_del_user(const RoomWire::UserInfo &user) override;
    void on_open_local_mic_notify() override;
    void on_close_local_mic_notify() override;
    void on_open_remote_mic_notify(unsigned uid) override;
    void on_close_remote_mic_notify(unsigned uid) override;
    void on_mic_queue_notify(const unsigned *ids, int count) override;
    void on_ctrl_message(unsigned sender, unsigned receiver, unsigned char priority,
                         const char *data, unsigned short length) override;
    void on_chat_message(unsigned sender, unsigned receiver, unsigned char priority,
                         const char *data, unsigned short length) override;
    void on_blob_data(unsigned sender, unsigned receiver, unsigned short token, const char *data,
                      int length) override;
    void on_blob_data_progress(int type, unsigned id, unsigned short token, int progress,
                               int estimate_len) override;
    void on_room_state_change_notify(unsigned room_id, unsigned short room_mode,
                                     unsigned short room_state) override;
    void on_room_reserved_notify(unsigned value1, unsigned value2) override;
    void on_user_mic_state_change(unsigned uid, bool set) override;
    void on_user_stage_state_change(unsigned uid, bool set) override;
    void on_user_chat_state_change(unsigned uid, bool set) override;
    void on_user_kick_state_change(unsigned uid, bool set) override;
    void on_user_auth_state_change(unsigned uid, bool set) override;
    void on_user_head_state_change(unsigned uid, bool set) override;
    void on_user_pen_state_change(unsigned uid, bool set) override;
    void on_kickout_notify(unsigned uid) override;
    void on_error(unsigned code) override;
    void on_lock_notify() override;
    void on_graph_data(unsigned uid, const char *data, int length) override;
    void on_graph_sync_data(RoomWire::SyncStatus status, int uid, const char *data,
                            int length) override;
    void on_publish_notify(unsigned char key, const char *data, int length) override;
    void on_state_info(const char *text) override;
    void on_vch_connect_notify(int res) override;
    void on_vch_error_notify(int res) override;
    void on_vch_disconnect_notify() override;
    void on_vch_start_record(unsigned char pic_id, int res) override;
    void on_vch_stop_record(unsigned char pic_id) override;
    void on_vch_start_play(unsigned char pic_id, unsigned uid) override;
    void on_vch_stop_play(unsigned char pic_id, unsigned uid) override;
    void on_vch_state(unsigned recv_bandwidth, unsigned send_bandwidth) override;
    void on_vch_adjust(unsigned char pic_id, unsigned rate, int flag) override;
    void on_kv_op_notify(unsigned operation, unsigned key, const char *data, int length) override;
    void on_kv_sync_notify(RoomWire::SyncStatus status, unsigned key, unsigned char *data,
                           int length) override;
    void on_class_over() override;
    void on_rep_read_notify(unsigned replay_times, int64_t replay_start_ts) override;
    void on_rep_reading(unsigned process) override;
    void on_rep_playing(unsigned curr_time) override;
    void on_rep_seeking(unsigned process) override;
    void on_rep_seek_notify(unsigned result) override;
    void on_rep_finished_notify() override;
    void on_atomic_id_notify(unsigned char type, unsigned base, unsigned limit) override;

    // RoomWire::IEndpointDevEventCB, on SDK threads.
    void on_dev_state_changed(const char *dev_name, unsigned new_state) override;
    void on_dev_added(const char *dev_name) override;
    void on_dev_removed(const char *dev_name) override;
    void on_default_device_changed(const char *dev_name, unsigned flow, unsigned role) override;
    void on_open_mic_failed() override;
    void on_open_speaker_failed() override;
    void on_recording_error() override;
    void on_playing_error() override;

private:
    ZoneFrameWrapper();
    Q_DISABLE_COPY(ZoneFrameWrapper)

    // Posts event `eventId` about `uid`; Param1 is `param1`.
    void postStatistic(int eventId, uint uid, const QString &param1 = QString());
    void sendStatistic(const Statistic::EventData &event);
    // The acting user's uid as text (Param1 of most events): the logged-in user for the
    // process frame, the frame's local user for a frame of another participant.
    QString actingUidText() const;
    uint actingUid() const;
    // One user-state call; -1 without a frame.
    int changeUserState(int op, uint uid, uint bits);
    // Posts `eventId` about `uid` with the acting uid when `result` says the call was made.
    int postIfDone(int result, int eventId, uint uid);

    bool m_initialised = false;
    // Set for a wrapper over a caller's frame: never created or freed here.
    RoomWire::IZoneFrame *m_outsideFrame = nullptr;
    // Set on the GUI thread before the SDK starts calling back and cleared after it stopped.
    RoomWire::IZoneFrame *m_frame = nullptr;
    // Touched only by their own snapshot callback, which the SDK calls from one thread.
    QMultiMap<qint32, QByteArray> m_graphSnapshot;
    QMap<uint, QByteArray> m_storeSnapshot;
    RotateStageManager *m_rotation = nullptr;
    bool m_rotating = false;
    int m_rotationSecondMs = 1000;
    StatisticPoster m_statisticPoster;
    // Written on SDK threads, read on the GUI thread.
    std::atomic<bool> m_answerSheetMode{false};
    std::atomic<bool> m_autoMicOnStage{false};

    static ZoneFrameWrapper *s_instance;
};

} // namespace OV

Q_DECLARE_METATYPE(OV::AnswerCardSyncCmd)
