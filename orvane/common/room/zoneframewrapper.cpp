/*
 * Owns the running connection between the application and the room SDK: it creates or borrows a
 * frame, starts and stops it, and re-emits the SDK's callbacks as Qt signals. Nothing reaches the
 * signals until init() succeeds, and uninit(), which the destructor also runs, ends the flow. Each
 * handler copies pointer arguments into Qt values before it emits, because receivers on other
 * threads run after the callback has returned. Two handlers gather a snapshot over several calls
 * and emit it once at the end. The queries ask the frame afresh on each call and give an empty,
 * false or zero answer without one.
 */
#include "orvane/common/room/zoneframewrapper.h"

#include "base/log.h"

#include <QDebug>
#include <QStandardPaths>

#include <map>

namespace OV {

namespace {

// Copies SDK memory into a Qt value before the callback returns; a null or negative
// buffer reads as empty.
QByteArray copyBytes(const void *data, qint64 length)
{
    if (!data || length <= 0)
        return QByteArray();
    // The bytes are copied by length, so embedded zero bytes survive. Callers pass int or unsigned
    // short lengths, so narrowing back to int loses nothing.
    return QByteArray(static_cast<const char *>(data), int(length));
}

// Decodes zero-terminated UTF-8. A null pointer gives a null QString, which receivers see as empty
// text.
QString textOf(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace

void roomWireLogCallback(int level, const char *text)
{
    // Checked first because the conversion below would turn null into a bare prefix line.
    if (!text)
        return;
    const QString line = QStringLiteral("ROOMWIRE: ") + QString::fromUtf8(text);
    // noquote() keeps Qt from wrapping the line in quotation marks and escaping its contents.
    switch (level) {
    case 1: qInfo().noquote() << line; break;
    case 2: qWarning().noquote() << line; break;
    case 3: qCritical().noquote() << line; break;
    default: break;
    }
}

ZoneFrameWrapper *ZoneFrameWrapper::s_instance = nullptr;

// Creates the wrapper on first use but does not start it; the caller still has to run init(). The
// pointer has no lock, so creation and destruction must not overlap with other calls.
ZoneFrameWrapper *ZoneFrameWrapper::instance()
{
    if (!s_instance)
        s_instance = new ZoneFrameWrapper;
    return s_instance;
}

ZoneFrameWrapper *ZoneFrameWrapper::existing()
{
    return s_instance;
}

// The pointer is cleared only after the delete, so existing() still returns the wrapper while its
// destructor emits frameStopping. Calling this with no instance does nothing, and a later
// instance() makes a fresh, unstarted wrapper.
void ZoneFrameWrapper::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

// Leaves m_outsideFrame null, which is how init() and uninit() know that the frame is theirs to
// create and destroy.
ZoneFrameWrapper::ZoneFrameWrapper() : QObject(nullptr) {}

ZoneFrameWrapper::ZoneFrameWrapper(RoomWire::IZoneFrame *frame, QObject *parent)
    : QObject(parent)
    , m_outsideFrame(frame)
{
}

ZoneFrameWrapper::~ZoneFrameWrapper()
{
    // The SDK must not call back into a deleted wrapper.
    uninit();
}

// Returns true only when this very call started the SDK; a call on a running wrapper returns false
// and changes nothing. After a failed start m_initialised stays false, so init() may be tried
// again.
bool ZoneFrameWrapper::init()
{
    if (m_initialised)
        return false;

    bool started = false;
    // A borrowed frame wins over creating one, and the same m_outsideFrame test decides at every
    // later point whether the frame is destroyed.
    m_frame = m_outsideFrame ? m_outsideFrame : RoomWire::create_zone_frame();
    if (m_frame) {
        const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // The data directory is handed over before the frame's init(), so it is already set when
        // the SDK starts.
        m_frame->setDataDir(dataDir.toLocal8Bit().toStdString());
        if (m_frame->init(this, &roomWireLogCallback, this, 1) == 0) {
            started = true;
        } else {
            qWarning() << "ZoneFrameWrapper: the room SDK did not start";
            if (!m_outsideFrame)
                RoomWire::destroy_zone_frame();
            // Cleared on failure so that the queries, which test m_frame alone, report no frame
            // instead of using one that never started or is already destroyed.
            m_frame = nullptr;
        }
    } else {
        qWarning() << "ZoneFrameWrapper: the room SDK gave no frame";
    }

    // Signals queued from SDK threads to another thread have their arguments copied through Qt's
    // meta-type system, which must know these types. This runs after a failed start too, and
    // registering a type again is harmless.
    qRegisterMetaType<QMultiMap<qint32, QByteArray>>("QMultiMap<qint32, QByteArray>");
    qRegisterMetaType<QVector<uint>>("QVector<uint>");
    qRegisterMetaType<RoomWire::VideoFrame>("VideoFrame");
    qRegisterMetaType<RoomWire::UserInfo>("UserInfo");
    qRegisterMetaType<QMap<unsigned, QByteArray>>("QMap<unsigned, QByteArray>");
    qRegisterMetaType<AnswerCardSyncCmd>("OV::AnswerCardSyncCmd");

    // Set before the signal, so a slot connected directly to frameStarted already finds a running
    // wrapper and can reach the frame through zoneFrame().
    m_initialised = started;
    if (started)
        emit frameStarted(m_frame);
    return started;
}

// Does nothing unless init() succeeded, so an explicit call followed by the destructor stops the
// frame once. The order is: tell listeners, stop the SDK, free the frame, forget it.
void ZoneFrameWrapper::uninit()
{
    if (!m_initialised)
        return;
    // Emitted while the frame is still running and m_frame still set, because listeners need a
    // live frame to take their filters off.
    emit frameStopping(m_frame);
    // The frame's uninit returns once no callback is running, so freeing afterwards is safe.
    m_frame->uninit();
    // A borrowed frame is stopped but left to its owner.
    if (!m_outsideFrame)
        RoomWire::destroy_zone_frame();
    m_initialised = false;
    m_frame = nullptr;
}

// A student with uid 42 and name Ann gives "42/Ann".
QString ZoneFrameWrapper::localStudentKey() const
{
    RoomWire::UserInfo me;
    // The order of the tests matters: identity means something only after localUser() has returned
    // 0 and filled the record.
    if (!m_frame || m_frame->localUser(me) != 0 || me.identity != RoomWire::kIdentityStudent)
        return QString();
    return QString::number(me.uid) + QLatin1Char('/') + QString::fromStdString(me.name);
}

bool ZoneFrameWrapper::isLocalTeacher() const
{
    RoomWire::UserInfo me;
    return m_frame && m_frame->localUser(me) == 0 && me.identity == RoomWire::kIdentityTeacher;
}

// Tests the board bit in the user's state and ignores identity, so it holds for whoever has that
// bit, teacher or student.
bool ZoneFrameWrapper::isLocalUserAuthorized() const
{
    RoomWire::UserInfo me;
    return m_frame && m_frame->localUser(me) == 0 && (me.state & RoomWire::kStateBoard);
}

// Adds the local user, if a student, to the students among the remote users. A local teacher with
// two remote students and one remote assistant gives 2; a local student in the same room gives 3.
int ZoneFrameWrapper::studentCount() const
{
    if (!m_frame)
        return 0;
    int count = 0;
    RoomWire::UserInfo me;
    if (m_frame->localUser(me) == 0 && me.identity == RoomWire::kIdentityStudent)
        ++count;
    std::map<unsigned, RoomWire::UserInfo> others;
    // If the remote list can't be read, the result is the local user's share alone, 0 or 1.
    if (m_frame->remoteUsers(others) == 0) {
        for (const auto &entry : others) {
            if (entry.second.identity == RoomWire::kIdentityStudent)
                ++count;
        }
    }
    return count;
}

// Tries the local user first, then asks the frame. On false, out is left as the caller passed it,
// because the lookup fills a separate record that is copied only on success.
bool ZoneFrameWrapper::findUser(uint uid, RoomWire::UserInfo &out) const
{
    if (!m_frame)
        return false;
    RoomWire::UserInfo me;
    if (m_frame->localUser(me) == 0 && me.uid == uid) {
        out = me;
        return true;
    }
    // One user by uid: a lookup per message must not copy the whole room.
    RoomWire::UserInfo found;
    if (m_frame->findUser(uid, found) != 0)
        return false;
    out = found;
    return true;
}

// --- room events ---------------------------------------------------------------------------

void ZoneFrameWrapper::on_connect_notify(unsigned result, unsigned, unsigned, unsigned room_mode,
                                         unsigned char room_state)
{
    // The result goes out for failures too; everything after it belongs to a successful
    // connection. Receivers then get the local user, if the frame knows one, and last the room's
    // initial state.
    emit signal_on_connect_notify(result);
    if (result != 0)
        return;
    RoomWire::IZoneFrame *frame = m_frame;
    RoomWire::UserInfo me;
    if (frame && frame->localUser(me) == 0)
        emit signal_on_local_user_add(me);
    // Both flags are stored before the room-state signal, so a receiver that asks
    // isAnswerSheetMode() in response sees the new mode. They are atomic because this runs on an
    // SDK thread while the GUI thread reads them.
    m_answerSheetMode = (room_mode & RoomWire::kRoomAnswerSheet) != 0;
    m_autoMicOnStage = (room_mode & RoomWire::kRoomAutoMicOnStage) != 0;
    // Without a frame the room id is sent as 0. The mode is narrowed to 16 bits for the signal,
    // while the flags above were taken from the full value.
    emit signal_on_room_state_init_notify(frame ? frame->roomId() : 0, ushort(room_mode),
                                          ushort(room_state));
}

void ZoneFrameWrapper::on_disconnect_notify()
{
    emit signal_on_disconnect_notify();
}

void ZoneFrameWrapper::on_reconnect_notify(uint64_t notify_code)
{
    // Converts to Qt's own 64-bit name, the type the signal declares; uint64_t can be a different
    // type of the same width.
    emit signal_on_reconnect_notify(qulonglong(notify_code));
}

void ZoneFrameWrapper::on_remote_user_add(const RoomWire::UserInfo &user)
{
    emit signal_on_remote_user_add(user);
}

void ZoneFrameWrapper::on_del_user(const RoomWire::UserInfo &user)
{
    emit signal_on_del_user(user);
}

void ZoneFrameWrapper::on_open_local_mic_notify()
{
    emit signal_on_open_local_mic_notify();
}

void ZoneFrameWrapper::on_close_local_mic_notify()
{
    emit signal_on_close_local_mic_notify();
}

void ZoneFrameWrapper::on_open_remote_mic_notify(unsigned uid)
{
    emit signal_on_open_remote_mic_notify(uid);
}

void ZoneFrameWrapper::on_close_remote_mic_notify(unsigned uid)
{
    emit signal_on_close_remote_mic_notify(uid);
}

void ZoneFrameWrapper::on_mic_queue_notify(const unsigned *ids, int count)
{
    // The SDK's array is copied element by element, keeping its order. A null array or a count of
    // zero or less still emits, with an empty queue, so receivers learn that nobody is waiting.
    QVector<uint> queue;
    if (ids && count > 0) {
        queue.reserve(count);
        for (int i = 0; i < count; ++i)
            queue.append(ids[i]);
    }
    emit signal_on_mic_queue_notify(queue);
}

void ZoneFrameWrapper::on_ctrl_message(unsigned sender, unsigned receiver, unsigned char priority,
                                       const char *data, unsigned short length)
{
    emit signal_on_ctrl_message(sender, receiver, priority, copyBytes(data, length));
}

void ZoneFrameWrapper::on_chat_message(unsigned sender, unsigned receiver, unsigned char priority,
                                       const char *data, unsigned short length)
{
    emit signal_on_chat_message(sender, receiver, priority, copyBytes(data, length));
}

void ZoneFrameWrapper::on_blob_data(unsigned sender, unsigned receiver, unsigned short token,
                                    const char *data, int length)
{
    emit signal_on_blob_data(sender, receiver, token, copyBytes(data, length));
}

void ZoneFrameWrapper::on_blob_data_progress(int type, unsigned id, unsigned short token,
                                             int progress, int estimate_len)
{
    emit signal_on_blob_data_progress(type, id, token, progress, estimate_len);
}

void ZoneFrameWrapper::on_room_state_change_notify(unsigned room_id, unsigned short room_mode,
                                                   unsigned short room_state)
{
    // Recomputed from the whole mode on every change, so a cleared bit switches the flag off as
    // surely as a set bit switches it on. As on connecting, this comes before the signal.
    m_answerSheetMode = (room_mode & RoomWire::kRoomAnswerSheet) != 0;
    m_autoMicOnStage = (room_mode & RoomWire::kRoomAutoMicOnStage) != 0;
    emit signal_on_room_state_change_notify(room_id, room_mode, room_state);
}

// Ignored: no signal carries this event.
void ZoneFrameWrapper::on_room_reserved_notify(unsigned, unsigned) {}

void ZoneFrameWrapper::on_user_mic_state_change(unsigned uid, bool set)
{
    emit signal_on_user_mic_state_change(uid, set);
}

void ZoneFrameWrapper::on_user_stage_state_change(unsigned uid, bool set)
{
    emit signal_on_user_stage_state_change(uid, set);
}

void ZoneFrameWrapper::on_user_chat_state_change(unsigned uid, bool set)
{
    emit signal_on_user_chat_state_change(uid, set);
}

void ZoneFrameWrapper::on_user_kick_state_change(unsigned uid, bool set)
{
    emit signal_on_user_kick_state_change(uid, set);
}

void ZoneFrameWrapper::on_user_auth_state_change(unsigned uid, bool set)
{
    emit signal_on_user_auth_state_change(uid, set);
}

void ZoneFrameWrapper::on_user_head_state_change(unsigned uid, bool set)
{
    emit signal_on_user_head_state_change(uid, set);
}

void ZoneFrameWrapper::on_user_pen_state_change(unsigned uid, bool set)
{
    emit signal_on_user_pen_state_change(uid, set);
}

void ZoneFrameWrapper::on_kickout_notify(unsigned uid)
{
    emit signal_on_kickout_notify(uid);
}

void ZoneFrameWrapper::on_error(unsigned code)
{
    emit signal_on_error(code);
}

void ZoneFrameWrapper::on_lock_notify()
{
    emit signal_on_lock_notify();
}

void ZoneFrameWrapper::on_graph_data(unsigned uid, const char *data, int length)
{
    emit signal_on_graph_data(uid, copyBytes(data, length));
}

// Collects one record per kSyncMore call and delivers the lot on kSyncComplete, whose own uid and
// data are not read. If uid 7 sends A and then B, the snapshot lists B before A under 7, so a
// receiver replaying strokes in order must walk them backwards. Other statuses leave the collected
// records in place.
void ZoneFrameWrapper::on_graph_sync_data(RoomWire::SyncStatus status, int uid, const char *data,
                                          int length)
{
    if (status == RoomWire::kSyncMore) {
        // insert() puts the record ahead of the writer's earlier ones: newest first per uid.
        m_graphSnapshot.insert(uid, copyBytes(data, length));
    } else if (status == RoomWire::kSyncComplete) {
        QMultiMap<qint32, QByteArray> snapshot;
        // Swapping empties the member without copying, so the next synchronisation starts from
        // nothing. A completion with no records before it emits an empty map.
        snapshot.swap(m_graphSnapshot);
        emit signal_on_graph_sync_data(snapshot);
    }
}

void ZoneFrameWrapper::on_publish_notify(unsigned char key, const char *data, int length)
{
    emit signal_on_publish_notify(key, copyBytes(data, length));
}

void ZoneFrameWrapper::on_state_info(const char *text)
{
    emit signal_on_state_info(textOf(text));
}

void ZoneFrameWrapper::on_vch_connect_notify(int res)
{
    emit signal_on_vch_connect_notify(res);
}

void ZoneFrameWrapper::on_vch_error_notify(int res)
{
    emit signal_on_vch_error_notify(res);
}

void ZoneFrameWrapper::on_vch_disconnect_notify()
{
    emit signal_on_vch_disconnect_notify();
}

void ZoneFrameWrapper::on_vch_start_record(unsigned char pic_id, int res)
{
    emit signal_on_vch_start_record(pic_id, res);
}

void ZoneFrameWrapper::on_vch_stop_record(unsigned char pic_id)
{
    emit signal_on_vch_stop_record(pic_id);
}

// The SDK names the picture first; the signals name the user first.
void ZoneFrameWrapper::on_vch_start_play(unsigned char pic_id, unsigned uid)
{
    emit signal_on_vch_start_play(uid, pic_id);
}

void ZoneFrameWrapper::on_vch_stop_play(unsigned char pic_id, unsigned uid)
{
    emit signal_on_vch_stop_play(uid, pic_id);
}

void ZoneFrameWrapper::on_vch_state(unsigned recv_bandwidth, unsigned send_bandwidth)
{
    emit signal_on_vch_state(recv_bandwidth, send_bandwidth);
}

void ZoneFrameWrapper::on_vch_adjust(unsigned char pic_id, unsigned rate, int flag)
{
    emit signal_on_vch_adjust(pic_id, rate, flag);
}

void ZoneFrameWrapper::on_kv_op_notify(unsigned operation, unsigned key, const char *data,
                                       int length)
{
    emit signal_on_kv_op_notify(operation, key, copyBytes(data, length));
}

// Works like the graph snapshot but holds one value per key: a key that arrives twice keeps its
// later value. The map is ordered by key, not by arrival.
void ZoneFrameWrapper::on_kv_sync_notify(RoomWire::SyncStatus status, unsigned key,
                                         unsigned char *data, int length)
{
    if (status == RoomWire::kSyncMore) {
        const QByteArray value = copyBytes(data, length);
        m_storeSnapshot.insert(key, value);
        // Logs each record as it arrives, with the value passed through logValueText() instead of
        // written raw.
        qInfo().noquote() << QStringLiteral("on_kv_sync_notify key=") + QString::number(key)
                                 + QStringLiteral(",value=") + logValueText(value);
    } else if (status == RoomWire::kSyncComplete) {
        QMap<uint, QByteArray> snapshot;
        // Takes the finished set and leaves the member empty before emitting, so entries of one
        // synchronisation never leak into the next.
        snapshot.swap(m_storeSnapshot);
        emit signal_on_kv_sync_notify(snapshot);
    }
}

void ZoneFrameWrapper::on_class_over()
{
    emit signal_on_class_over();
}

void ZoneFrameWrapper::on_rep_read_notify(unsigned replay_times, int64_t replay_start_ts)
{
    emit signal_on_rep_read_notify(replay_times, qlonglong(replay_start_ts));
}

void ZoneFrameWrapper::on_rep_reading(unsigned process)
{
    emit signal_on_rep_reading(process);
}

void ZoneFrameWrapper::on_rep_playing(unsigned curr_time)
{
    emit signal_on_rep_playing(curr_time);
}

void ZoneFrameWrapper::on_rep_seeking(unsigned process)
{
    emit signal_on_rep_seeking(process);
}

void ZoneFrameWrapper::on_rep_seek_notify(unsigned result)
{
    emit signal_on_rep_seek_notify(result);
}

void ZoneFrameWrapper::on_rep_finished_notify()
{
    emit signal_on_rep_finished_notify();
}

void ZoneFrameWrapper::on_atomic_id_notify(unsigned char type, unsigned base, unsigned limit)
{
    // The type is widened from a byte to match the signal; base and limit pass through unchecked.
    emit signal_on_atomic_id_notify(uint(type), base, limit);
}

// --- device events -------------------------------------------------------------------------

void ZoneFrameWrapper::on_dev_state_changed(const char *dev_name, unsigned new_state)
{
    // The name is decoded during the callback, since a queued receiver would otherwise hold a
    // pointer into SDK memory. A null name still sends the signal, with empty text.
    emit signal_on_dev_state_changed(textOf(dev_name), new_state);
}

void ZoneFrameWrapper::on_dev_added(const char *dev_name)
{
    emit signal_on_dev_added(textOf(dev_name));
}

void ZoneFrameWrapper::on_dev_removed(const char *dev_name)
{
    emit signal_on_dev_removed(textOf(dev_name));
}

void ZoneFrameWrapper::on_default_device_changed(const char *dev_name, unsigned flow,
                                                 unsigned role)
{
    emit signal_on_default_device_changed(textOf(dev_name), flow, role);
}

void ZoneFrameWrapper::on_open_mic_failed()
{
    emit signal_on_open_mic_failed();
}

void ZoneFrameWrapper::on_open_speaker_failed()
{
    emit signal_on_open_speaker_failed();
}

void ZoneFrameWrapper::on_recording_error()
{
    emit signal_on_recording_error();
}

void ZoneFrameWrapper::on_playing_error()
{
    emit signal_on_playing_error();
}

} // namespace OV
