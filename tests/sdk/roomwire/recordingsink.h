/*
 * Implements the room and device callback interfaces by turning each callback into a short text
 * such as "mic(5,1)" and storing it next to the id of the thread that delivered it. The callbacks
 * format their arguments and pass the text to rec(), which appends to both lists under one mutex
 * and then hands the line to onLine. Tests read from other threads through lines(), count() and
 * threads(), which return copies, so a reader never holds a reference into the growing lists. The
 * two hooks are plain std::function members, to be set before callbacks can arrive.
 */
#pragma once

// A room event sink that writes every callback as one text line, with the thread it ran on,
// so tests can wait for and compare what the SDK delivered.

#include "sdk/roomwire/roomwire.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The line texts act as a format that tests compare against, so changing a word, an argument order
// or a number base here changes what those tests must expect.
class RecordingSink : public RoomWire::IWBZoneEvent, public RoomWire::IEndpointDevEventCB
{
public:
    // Runs inside on_connect_notify on the SDK thread (re-entrancy checks).
    std::function<void()> onConnect;
    // Runs with every recorded line, on the thread of the callback (helper processes print it).
    std::function<void(const QString &)> onLine;

    // Returns a copy made under the lock; callbacks that arrive later do not show up in it, so a
    // waiting test has to call again.
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // Lines starting with prefix.
    QStringList lines(const QString &prefix) const
    {
        QStringList out;
        // lines() locks, copies and unlocks before the filtering begins. Taking m_mutex in this
        // method as well would deadlock, because std::mutex is not recursive.
        for (const QString &line : lines()) {
            if (line.startsWith(prefix))
                out << line;
        }
        return out;
    }
    // The match is on plain text, so include the bracket and the comma: "mic" also counts
    // "micqueue(2)" and "micfailed()", and "mic(5" also counts "mic(55,1)", while "mic(5," counts
    // user 5 alone.
    int count(const QString &prefix) const { return lines(prefix).size(); }
    // Entry i is the thread that recorded line i. Two separate calls to lines() and threads() may
    // see different lengths if a callback lands between them.
    std::vector<std::thread::id> threads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    // Both lists are emptied under the same lock, which keeps their indexes paired for the lines
    // that follow.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
        m_threads.clear();
    }

    void on_connect_notify(unsigned result, unsigned uid, unsigned room_id, unsigned room_mode,
                           unsigned char room_state) override
    {
        // The hook runs before the line is recorded and without m_mutex held, so it may use this
        // sink's readers. Lines recorded on this thread during the hook come before
        // "connect(...)".
        if (onConnect)
            onConnect();
        rec(QStringLiteral("connect(%1,%2,%3,%4,%5)").arg(result).arg(uid).arg(room_id)
                .arg(room_mode).arg(room_state));
    }
    void on_disconnect_notify() override { rec("disconnect()"); }
    void on_reconnect_notify(uint64_t code) override { rec(QStringLiteral("reconnect(%1)").arg(code)); }
    void on_remote_user_add(const RoomWire::UserInfo &u) override { rec("useradd(" + user(u) + ")"); }
    void on_del_user(const RoomWire::UserInfo &u) override { rec("userdel(" + user(u) + ")"); }
    void on_open_local_mic_notify() override { rec("localmic(1)"); }
    void on_close_local_mic_notify() override { rec("localmic(0)"); }
    void on_open_remote_mic_notify(unsigned uid) override { rec(QStringLiteral("remotemic(%1,1)").arg(uid)); }
    void on_close_remote_mic_notify(unsigned uid) override { rec(QStringLiteral("remotemic(%1,0)").arg(uid)); }
    // Only the length is kept; the uids in the queue are not part of the line.
    void on_mic_queue_notify(const unsigned *, int count) override { rec(QStringLiteral("micqueue(%1)").arg(count)); }
    void on_ctrl_message(unsigned s, unsigned r, unsigned char p, const char *d,
                         unsigned short n) override
    {
        // The message text is filled in last on purpose. Each arg() call replaces the
        // lowest-numbered marker still present, so a "%1" inside text inserted earlier would take
        // the place of a later value.
        rec(QStringLiteral("ctrl(%1,%2,%3,%4)").arg(s).arg(r).arg(p).arg(bytes(d, n)));
    }
    void on_chat_message(unsigned s, unsigned r, unsigned char p, const char *d,
                         unsigned short n) override
    {
        rec(QStringLiteral("chat(%1,%2,%3,%4)").arg(s).arg(r).arg(p).arg(bytes(d, n)));
    }
    // The arguments are dropped, so tests can count these callbacks but not compare their
    // contents.
    void on_blob_data(unsigned, unsigned, unsigned short, const char *, int) override { rec("blob()"); }
    void on_blob_data_progress(int, unsigned, unsigned short, int, int) override { rec("blobprogress()"); }
    void on_room_state_change_notify(unsigned id, unsigned short mode, unsigned short state) override
    {
        // The mode is written in hexadecimal and the other two in decimal: id 7, mode 16, state 1
        // gives "roomstate(7,0x10,1)".
        rec(QStringLiteral("roomstate(%1,0x%2,%3)").arg(id).arg(mode, 0, 16).arg(state));
    }
    void on_room_reserved_notify(unsigned, unsigned) override { rec("reserved()"); }
    void on_user_mic_state_change(unsigned uid, bool set) override { bit("mic", uid, set); }
    void on_user_stage_state_change(unsigned uid, bool set) override { bit("stage", uid, set); }
    void on_user_chat_state_change(unsigned uid, bool set) override { bit("chat", uid, set); }
    void on_user_kick_state_change(unsigned uid, bool set) override { bit("kick", uid, set); }
    void on_user_auth_state_change(unsigned uid, bool set) override { bit("auth", uid, set); }
    void on_user_head_state_change(unsigned uid, bool set) override { bit("head", uid, set); }
    void on_user_pen_state_change(unsigned uid, bool set) override { bit("pen", uid, set); }
    void on_kickout_notify(unsigned uid) override { rec(QStringLiteral("kickout(%1)").arg(uid)); }
    void on_error(unsigned code) override { rec(QStringLiteral("error(%1)").arg(code)); }
    void on_lock_notify() override { rec("lock()"); }
    void on_graph_data(unsigned uid, const char *d, int n) override
    {
        rec(QStringLiteral("graph(%1,%2)").arg(uid).arg(bytes(d, n)));
    }
    void on_graph_sync_data(RoomWire::SyncStatus s, int uid, const char *d, int n) override
    {
        rec(QStringLiteral("graphsync(%1,%2,%3)").arg(int(s)).arg(uid).arg(bytes(d, n)));
    }
    void on_publish_notify(unsigned char, const char *, int) override { rec("publish()"); }
    void on_state_info(const char *t) override { rec(QStringLiteral("stateinfo(%1)").arg(QString::fromUtf8(t))); }
    void on_vch_connect_notify(int res) override { rec(QStringLiteral("vchconnect(%1)").arg(res)); }
    void on_vch_error_notify(int res) override { rec(QStringLiteral("vcherror(%1)").arg(res)); }
    void on_vch_disconnect_notify() override { rec("vchdisconnect()"); }
    void on_vch_start_record(unsigned char pic, int res) override
    {
        rec(QStringLiteral("startrecord(%1,%2)").arg(pic).arg(res));
    }
    void on_vch_stop_record(unsigned char pic) override { rec(QStringLiteral("stoprecord(%1)").arg(pic)); }
    void on_vch_start_play(unsigned char pic, unsigned uid) override
    {
        rec(QStringLiteral("startplay(%1,%2)").arg(pic).arg(uid));
    }
    void on_vch_stop_play(unsigned char pic, unsigned uid) override
    {
        rec(QStringLiteral("stopplay(%1,%2)").arg(pic).arg(uid));
    }
    void on_vch_state(unsigned, unsigned) override { rec("vchstate()"); }
    void on_vch_adjust(unsigned char, unsigned, int) override { rec("vchadjust()"); }
    void on_kv_op_notify(unsigned op, unsigned key, const char *d, int n) override
    {
        // The key is in hexadecimal without padding, so key 31 reads "0x1f"; the value comes last
        // for the same reason as in on_ctrl_message.
        rec(QStringLiteral("kv(%1,0x%2,%3)").arg(op).arg(key, 0, 16).arg(bytes(d, n)));
    }
    void on_kv_sync_notify(RoomWire::SyncStatus s, unsigned key, unsigned char *d, int n) override
    {
        // The cast only changes the signedness of the pointer so that bytes() can take it; the
        // data stays the same.
        rec(QStringLiteral("kvsync(%1,0x%2,%3)").arg(int(s)).arg(key, 0, 16)
                .arg(bytes(reinterpret_cast<const char *>(d), n)));
    }
    void on_class_over() override { rec("classover()"); }
    void on_rep_read_notify(unsigned times, int64_t ts) override
    {
        rec(QStringLiteral("repread(%1,%2)").arg(times).arg(ts));
    }
    void on_rep_reading(unsigned p) override { rec(QStringLiteral("repreading(%1)").arg(p)); }
    void on_rep_playing(unsigned t) override { rec(QStringLiteral("repplaying(%1)").arg(t)); }
    void on_rep_seeking(unsigned p) override { rec(QStringLiteral("repseeking(%1)").arg(p)); }
    void on_rep_seek_notify(unsigned r) override { rec(QStringLiteral("repseek(%1)").arg(r)); }
    void on_rep_finished_notify() override { rec("repfinished()"); }
    void on_atomic_id_notify(unsigned char type, unsigned base, unsigned limit) override
    {
        rec(QStringLiteral("atomic(%1,%2,%3)").arg(type).arg(base).arg(limit));
    }

    void on_dev_state_changed(const char *name, unsigned state) override
    {
        rec(QStringLiteral("devstate(%1,%2)").arg(QString::fromUtf8(name)).arg(state));
    }
    void on_dev_added(const char *name) override { rec("devadded(" + QString::fromUtf8(name) + ")"); }
    void on_dev_removed(const char *name) override { rec("devremoved(" + QString::fromUtf8(name) + ")"); }
    void on_default_device_changed(const char *, unsigned, unsigned) override { rec("devdefault()"); }
    void on_open_mic_failed() override { rec("micfailed()"); }
    void on_open_speaker_failed() override { rec("speakerfailed()"); }
    void on_recording_error() override { rec("recordingerror()"); }
    void on_playing_error() override { rec("playingerror()"); }

private:
    // Decodes exactly n bytes, so the data needs no terminating zero. A null pointer or a length
    // of zero or less gives an empty string, as in "graph(5,)".
    static QString bytes(const char *d, int n)
    {
        return d && n > 0 ? QString::fromUtf8(d, n) : QString();
    }
    // The name goes in last so that a "%" marker in it cannot catch another field. The callers add
    // the brackets by concatenation, which leaves the name untouched.
    static QString user(const RoomWire::UserInfo &u)
    {
        return QStringLiteral("%1,%2,%3,%4").arg(u.uid).arg(u.state).arg(u.identity)
            .arg(QString::fromStdString(u.name));
    }
    // Shared form of the per-user switches: the flag becomes 1 or 0, so bit("pen", 5, false)
    // records "pen(5,0)".
    void bit(const char *name, unsigned uid, bool set)
    {
        rec(QStringLiteral("%1(%2,%3)").arg(QLatin1String(name)).arg(uid).arg(set ? 1 : 0));
    }
    // Every callback ends here, possibly on different threads. One lock covers both appends and
    // the hook, so onLine sees the lines in the order they are stored.
    void rec(const QString &line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines << line;
        m_threads.push_back(std::this_thread::get_id());
        // m_mutex is still held here, so onLine must not call lines(), count(), threads(), clear()
        // or a callback of this sink: the same thread would lock the mutex twice.
        if (onLine)
            onLine(line);
    }

    // Mutable because the const readers lock it too.
    mutable std::mutex m_mutex;
    QStringList m_lines;
    std::vector<std::thread::id> m_threads;
};
