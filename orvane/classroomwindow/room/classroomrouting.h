#pragma once

#include "orvane/http/coursehttphelper.h"
#include "orvane/http/roomservice.h"
#include "sdk/roomwire/roomwire.h"

#include <QByteArray>
#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QLabel;
class QTimer;
class QWidget;

namespace OV {

class CanvasView;
class ClassroomWindow;
class GadgetHttpHelper;
class ZoneFrameWrapper;

// Every room event of one participant's wrapper, routed to where it belongs: control messages
// by type (with the sender checks), the store and the id ranges to the canvas and its boards,
// graph records to the board manager, users, microphones and video back to the room SDK, and,
// when it routes for a classroom window, the window's entering, rebuilding and leaving, its
// title bar and notices. The program's window routes its process-wide wrapper; a test makes
// one per participant over the participant's wrapper and canvas. GUI thread only.
class ClassroomRoomRouting final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ClassroomRoomRouting)

public:
    // What a test may replace.
    struct Seams
    {
        // Whether the machine is on a wireless network (the echo report's net type).
        std::function<bool()> wirelessProbe;
        // Posts the echo report; the window's course client by default.
        std::function<void(const EchoReportRequest &)> echoPoster;
        // The room service of a rebuild; made with the window as parent.
        std::function<QtHttpRoomService *(QObject *parent)> roomServiceFactory;
        // Pause before the first repeated reconnection request, doubled up to the second.
        int retryFirstMs = 1000;
        int retryMaxMs = 10000;
    };
    static void setDefaultSeams(const Seams &seams);

    // Routes the wrapper's events to the canvas (and its context's boards, tiles and gadgets)
    // from now on; with a window, the window's own parts too. Nothing is owned.
    ClassroomRoomRouting(ZoneFrameWrapper *room, CanvasView *canvas, ClassroomWindow *window = nullptr,
                         QObject *parent = nullptr);
    ~ClassroomRoomRouting() override;

    void setSeams(const Seams &seams) { m_seams = seams; }
    ZoneFrameWrapper *room() const { return m_room; }
    CanvasView *canvas() const;
    ClassroomWindow *window() const;
    // The local user's uid as the room knows it (the logged-in user before the join).
    uint localUid() const;
    bool isLive() const;

    // The rebuild's state, for tests.
    bool isRebuilding() const { return m_reconnect != nullptr; }
    int reconnectAttempts() const { return m_reconnectAttempts; }
    int nextRetryMs() const { return m_retryMs; }
    QWidget *rebuildMask() const;
    QLabel *networkStateLabel() const { return m_networkLabel; }
    GadgetHttpHelper *gadgetClient() const { return m_gadgetClient; }

    // Posts the echo report and shows the notice.
    void reportEcho();

public slots:
    // Entering, rebuilding and leaving.
    void OnConnectNotify(uint result);
    void OnDisconnectNotify();
    void OnReconnectNotify(qulonglong notify_code);
    void OnKickoutNotify(uint uid);
    void OnLockNotify();
    void OnClassOver();
    void OnEndClassClicked();
    void slotEndClassResponse(QSharedPointer<OV::CourseOperateResponse> response);
    void slotEndClassNetError(int code, QString msg);
    // Control messages.
    void OnCtrlMessage(uint sender_id, uint reciver_id, uchar pri, QByteArray data);
    // The store and the id ranges.
    void OnKVOpNotify(uint op, uint key, QByteArray data);
    void OnKVSyncNotify(QMap<uint, QByteArray> kv_data);
    void OnAtomicIdNotify(uint type, uint base, uint limit);
    // Board data.
    void OnGraphData(uint uid, QByteArray data);
    void OnGraphSyncData(QMultiMap<qint32, QByteArray> data);
    // Users, media, room state, errors, network.
    void OnAddLocalUser(RoomWire::UserInfo user_info);
    void OnAddRemoteUser(RoomWire::UserInfo user_info);
    void OnDelUser(RoomWire::UserInfo user_info);
    void OnOpenLocalMicNotify();
    void OnCloseLocalMicNotify();
    void OnOpenRemoteMicNotify(uint uid);
    void OnCloseRemoteMicNotify(uint uid);
    void OnMicQueueNotify(QVector<uint> ids_vec);
    void OnRoomStateInitNotify(uint room_id, ushort room_mode, ushort room_state);
    void OnRoomStateChangeNotify(uint room_id, ushort room_mode, ushort room_state);
    void OnUserAuthStateChange(uint uid, bool set);
    void OnUserHeadStateChange(uint uid, bool set);
    void OnError(uint code);
    void OnStateInfo(QString info);
    void OnVchErrorNotify(int res);
    void OnVchDisconnectNotify();
    void OnVchStartRecord(uchar pic_id, int res);
    void OnVchStopRecord(uchar pic_id);
    void OnVchStartPlay(uint uid, uchar pic_id);
    void OnVchStopPlay(uint uid, uchar pic_id);
    void OnVchAdjust(uchar pic_id, uint rate, int flag);
    // Audio devices: log lines only.
    void OnDevStateChanged(QString dev_name, uint new_state);
    void OnDevAdded(QString dev_name);
    void OnDevRemoved(QString dev_name);
    void OnDefaultDeviceChanged(QString dev_name, uint flow, uint role);
    void OnOpenMicFailed();
    void OnOpenSpeakerFailed();
    void OnRecordingError();
    void OnPlayingError();

signals:
    // The rebuild asked the room service again (after a network error), with its pause.
    void reconnectScheduled(int attempt, int delayMs);
    void rebuildMaskHidden();

private:
    bool senderIsStaff(uint sender) const;
    void applyRoomMode(ushort roomMode, bool initial);
    void updateStudentCount();
    void restoreIdRange(const QMap<uint, QByteArray> &entries);
    void fetchGadgetStates();
    void showRebuildMask();
    void hideRebuildMask();
    void sendReconnectRequest();
    void onReconnectReply(QSharedPointer<OV::ConnectRoomResponse> reply);
    void onReconnectNetError();
    void leaveRoom();
    void stopMonitor();
    // The box titled IDS_TIP (or the title given) whose confirm button closes the window.
    void showClosingBox(const QString &text, const char *titleId = "IDS_TIP");
    void toast(const QString &text, int ms);
    QWidget *noticeParent() const;
    void showNetworkStateLabel();
    void captureRect(bool big, RoomWire::Rect *rect) const;

    ZoneFrameWrapper *m_room;
    QPointer<CanvasView> m_canvas;
    QPointer<ClassroomWindow> m_window;
    Seams m_seams;
    CourseHttpHelper *m_courseClient = nullptr;
    GadgetHttpHelper *m_gadgetClient = nullptr;
    QPointer<QtHttpRoomService> m_reconnect;
    QTimer *m_retryTimer = nullptr;
    int m_reconnectAttempts = 0;
    int m_retryMs = 0;
    QPointer<QWidget> m_mask;
    QPointer<QLabel> m_maskText;
    QPointer<QWidget> m_maskMovie;
    QPointer<QLabel> m_networkLabel;
};

} // namespace OV
