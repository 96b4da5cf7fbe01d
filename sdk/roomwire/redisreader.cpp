// The room's streams as the frame's event thread reads them: one XREAD at a time on the read
// link, its entries merged into the room's order and applied to the table, each as the usual
// callback.

#include "sdk/roomwire/redisroom.h"

#include "sdk/roomwire/hub.h"
#include "sdk/roomwire/redislayout.h"
#include "sdk/roomwire/roomrules.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <climits>

namespace RoomWire {

using namespace RedisLayout;
using namespace RedisWire;

namespace {

// XREAD applies COUNT to each stream separately. handleStreams() compares against the same number
// to tell that a stream was cut short, so request and test have to share this constant.
constexpr size_t kReadCount = 1000;
constexpr int kReadRetryMs = 100;

// Encodes a command in the Redis wire format, since sendRaw() takes finished bytes. {"GET", "a"}
// becomes *2, $3, GET, $1, a, each ended by CR LF. The lengths go in front, so an argument may
// hold any bytes.
std::string command(const std::vector<std::string> &args)
{
    std::string out = "*" + std::to_string(args.size()) + "\r\n";
    for (const std::string &a : args)
        out += "$" + std::to_string(a.size()) + "\r\n" + a + "\r\n";
    return out;
}

} // namespace

// XREAD wants all the keys and then all the ids, paired by position. Both loops walk the unchanged
// m_positions, which keeps the pairs matched. BLOCK 0 lets the server hold the answer until
// something is written; readReady() picks it up.
bool RedisRoom::sendRead()
{
    std::vector<std::string> args{"XREAD", "COUNT", std::to_string(kReadCount), "BLOCK", "0", "STREAMS"};
    // Six words come before the keys, then a key and an id for each stream: three streams make 12
    // arguments.
    args.reserve(6 + 2 * m_positions.size());
    for (const auto &p : m_positions)
        args.push_back(p.first);
    for (const auto &p : m_positions)
        args.push_back(p.second);
    return m_read.sendRaw(command(args));
}

// Keeps one XREAD under way: the first call sends it, and each reply handled sends the next. True
// means that a request is out and its answer, or the rest of it, is still to come.
bool RedisRoom::readReady(bool readable)
{
    // The first call comes before anything was asked.
    if (!readable)
        return sendRead() || readLost();
    if (!m_read.fill())
        return readLost();
    // One fill() can bring less than a reply or complete one, so take() is asked until it has no
    // more.
    for (;;) {
        Reply reply = m_read.take();
        if (!reply) {
            // No reply on an open link is just an incomplete one, and the next readable call goes
            // on with it. On a broken link the bytes made no sense.
            if (m_read.isOpen())
                return true;
            dropped(Drop::WrongType, "what the read link got");
            return readLost();
        }
        if (reply->type == REDIS_REPLY_ERROR) {
            const std::string error = replyString(reply.get());
            Redirect redirect;
            if (parseRedirect(error, &redirect) || error.rfind("TRYAGAIN", 0) == 0)
                return readMoved(); // a cluster's slot moves: the worker follows it
            // Credentials that stopped working (moved out), or a server that refuses.
            log(3, "the room server refused to be read: " + error);
            return readLost();
        }
        std::vector<StreamEntries> streams;
        Drop why = Drop::None;
        if (readStreams(reply.get(), &streams, &why))
            handleStreams(streams);
        else
            dropped(why, "a read of the room");
        // Has to follow handleStreams(), which moves the positions on; asked earlier, the server
        // would send the same entries again.
        if (!sendRead())
            return readLost();
    }
}

// Following a redirect means waiting for another node, which is left to the worker. The flag is
// set under the queue's mutex, and the worker woken before it is released.
bool RedisRoom::readMoved()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_readMoved = true;
    wakeWorkerLocked();
    return false;
}

// Ends in one of three ways: a reply restarts the event thread's reading, TRYAGAIN leaves it
// paused with a time for the next attempt, and anything else gives the link up through linkLost().
void RedisRoom::followRead()
{
    // The watch has ended: the reader is the worker's until it starts again. One read that
    // follows the redirect (the link moves to the node that now holds the room, or asks the
    // one taking it over), then the event thread reads on.
    stopReading();
    // Unlike sendRead(), this waits at most 100 ms on the server. command() blocks until the reply
    // is there, so BLOCK 0 would hold the worker in a quiet room until somebody wrote. Running out
    // of time gives nil, which readStreams() accepts.
    std::vector<std::string> args{"XREAD", "COUNT", std::to_string(kReadCount), "BLOCK", "100", "STREAMS"};
    for (const auto &p : m_positions)
        args.push_back(p.first);
    for (const auto &p : m_positions)
        args.push_back(p.second);
    Reply reply = m_read.command(args);
    if (!reply) {
        linkLost("following the room to another node");
        return;
    }
    std::vector<StreamEntries> streams;
    Drop why = Drop::None;
    if (reply->type == REDIS_REPLY_ERROR) {
        const std::string error = replyString(reply.get());
        if (error.rfind("TRYAGAIN", 0) == 0) {
            // The room's keys are halfway to another node, which refuses reads of several
            // keys: each stream on its own (a missing one is asked of the node taking it
            // over), and so on every little while until the move is done.
            if (!readStreamsOneByOne())
                return;
            std::lock_guard<std::mutex> lock(m_queueMutex);
            // Returns without startReading(), so the event thread stays off the link until the
            // retry.
            m_readPaused = true;
            m_readRetry = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadRetryMs);
            return;
        }
        log(3, "the room server refused to be read: " + error);
        linkLost("following the room to another node");
        return;
    }
    if (readStreams(reply.get(), &streams, &why))
        handleStreams(streams);
    else
        dropped(why, "a read of the room");
    startReading();
}

// Returns false only when the link is lost. An answer that cannot be used is passed over: that
// stream's position has not moved, so its entries can still be asked for.
bool RedisRoom::readStreamsOneByOne()
{
    std::vector<std::vector<std::string>> asks;
    // There is no BLOCK here: the replies come back in order, and one quiet stream would hold up
    // those behind it.
    for (const auto &p : m_positions)
        asks.push_back({"XREAD", "COUNT", std::to_string(kReadCount), "STREAMS", p.first, p.second});
    std::vector<Reply> replies = m_read.pipeline(asks);
    if (replies.size() != asks.size()) {
        linkLost("following the room to another node");
        return false;
    }
    std::vector<StreamEntries> streams;
    for (const Reply &reply : replies) {
        std::vector<StreamEntries> one;
        Drop why = Drop::None;
        if (reply && reply->type == REDIS_REPLY_ERROR)
            continue; // asked again next time
        if (!readStreams(reply.get(), &one, &why)) {
            dropped(why, "a read of the room");
            continue;
        }
        for (StreamEntries &stream : one)
            streams.push_back(std::move(stream));
    }
    // The answers are handled together so they are merged by sequence. One call per stream would
    // apply all of one writer's entries before an earlier one of the next writer.
    handleStreams(streams);
    return true;
}

// Merges the streams by sequence number and applies the entries in that order. Say one stream came
// back full, ending at 1500, and another holds 1400, 1600 and 1700: everything up to 1500 is
// applied, the second stream's position stops at 1400, and 1600 and 1700 come again with the next
// read, after whatever the first still has below them.
void RedisRoom::handleStreams(std::vector<StreamEntries> &streams)
{
    struct Item {
        unsigned long long seq;
        size_t stream;
        size_t entry;
    };
    std::vector<Item> items;
    std::vector<StreamName> names(streams.size());
    std::vector<bool> known(streams.size(), false);
    // A stream that filled its count may hold more: nothing after its last entry is handed
    // on this time, so the order across streams holds.
    unsigned long long bound = ULLONG_MAX;
    const unsigned room = m_room;
    for (size_t s = 0; s < streams.size(); ++s) {
        // The key must also be one that is being read, so that setting its position below never
        // adds a stream.
        known[s] = parseStreamKey(room, streams[s].key, &names[s]) && names[s].kind != StreamKind::Video
                   && m_positions.count(streams[s].key);
        if (!known[s]) {
            dropped(Drop::UnknownStream, streams[s].key);
            continue;
        }
        unsigned long long last = 0;
        for (size_t e = 0; e < streams[s].entries.size(); ++e) {
            unsigned long long seq = 0;
            // An entry whose id is not the room's keeps its place in its stream.
            if (!parseEntryId(streams[s].entries[e].id, &seq))
                seq = last;
            // Ids 5-0, 5-1 and 8-0 count as 5, 5 and 8: the malformed one stays behind its
            // predecessor and is dropped when its turn comes.
            last = seq;
            items.push_back({seq, s, e});
        }
        if (streams[s].entries.size() >= kReadCount)
            bound = std::min(bound, last);
    }
    // Entries of equal sequence must keep the order they were pushed in; swapped, they could set a
    // stream's position back.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item &a, const Item &b) { return a.seq < b.seq; });
    unsigned long long seen = m_seenSeq;
    for (const Item &item : items) {
        if (item.seq > bound)
            break;
        const StreamEntries &stream = streams[item.stream];
        const Entry &entry = stream.entries[item.entry];
        // Moves on before the entry is parsed, so one that gets dropped is not read again. The map
        // is looked up by key each time because admit() may add streams to it during this loop.
        m_positions[stream.key] = entry.id;
        // Counts every entry passed in the two key logs, the dropped ones included: index 0 is the
        // open log, 1 the teacher's.
        if (names[item.stream].kind == StreamKind::KvOpen)
            ++m_kvLog[0].read;
        else if (names[item.stream].kind == StreamKind::KvTeacher)
            ++m_kvLog[1].read;
        Event event;
        Drop why = Drop::None;
        if (!parseEntry(names[item.stream], entry, &event, &why)) {
            dropped(why, stream.key);
            continue;
        }
        apply(event);
        seen = std::max(seen, event.seq);
    }
    // Published once the batch is applied, so whoever sees a number here can count on the effects
    // of the entries handled up to it.
    m_seenSeq = seen;
    // Taken after the number is stored: a waiter that tests m_seenSeq under this mutex either sees
    // the new value or is already waiting when the wake comes.
    std::lock_guard<std::mutex> fence(m_fenceMutex);
    m_fenceWake.notify_all();
}

// Only the first drop of a kind in a minute is described; the rest are counted. apply() calls this
// with m_tableMutex held, so it must not lock that one.
void RedisRoom::dropped(Drop why, const std::string &what)
{
    unsigned long long suppressed = 0;
    if (!m_drops.take(int(why), &suppressed))
        return;
    log(2, std::string("dropped ") + dropText(why) + " (" + what + ")"
               + (suppressed ? ", and " + std::to_string(suppressed) + " more in the last minute"
                             : std::string()));
}

// Admission makes an entry in the table but not a present member; that takes a Join. A repeated
// admission only refreshes order and identity.
void RedisRoom::admit(unsigned uid, unsigned identity, unsigned long long order, unsigned long long seq)
{
    const unsigned room = m_room;
    std::lock_guard<std::mutex> table(m_tableMutex);
    Member &m = m_members[uid];
    const bool fresh = !m.admitted;
    m.admitted = true;
    m.order = order;
    m.info.uid = uid;
    m.info.identity = identity;
    if (uid == m_me)
        m_identity = identity;
    // The streams start at the admission's own number: admitted at 40, a member is read from after
    // 40. emplace leaves a position that already exists as it is.
    if (fresh) {
        // What the newcomer writes comes after its admission.
        m_positions.emplace(messagesKey(room, uid), entryId(seq));
        // This client's own records are not read back. Its message stream is, since its own joins,
        // state changes and fences arrive that way.
        if (uid != m_me)
            m_positions.emplace(recordsKey(room, uid), entryId(seq));
    }
}

// joinSeq is the join the caller saw. If that was 12 and the member has joined again at 20,
// nothing happens. The entry stays in the table as admitted, so a later Join needs no new
// admission.
void RedisRoom::removeMember(unsigned uid, unsigned long long joinSeq)
{
    UserInfo info;
    unsigned send = 0;
    {
        std::lock_guard<std::mutex> table(m_tableMutex);
        const auto it = m_members.find(uid);
        // Back again since it was found gone: it stays.
        if (it == m_members.end() || !it->second.present || it->second.joinSeq != joinSeq)
            return;
        it->second.present = false;
        info = it->second.info;
        send = it->second.send;
        it->second.send = 0;
    }
    // Pictures still playing are stopped before the user is reported gone. A mask of 2 stops
    // picture 1 only.
    for (unsigned char pic = 0; pic < 2; ++pic) {
        if (send & (1u << pic))
            emit([pic, uid](IWBZoneEvent *ev) { ev->on_vch_stop_play(pic, uid); });
    }
    emit([info](IWBZoneEvent *ev) { ev->on_del_user(info); });
}

// Each case checks and changes the table under m_tableMutex, copies what the callback needs, and
// emits after letting go of the lock. The lambdas hold copies, not references into the table or
// the event.
void RedisRoom::apply(const Event &e)
{
    const unsigned me = m_me;
    const unsigned room = m_room;
    const unsigned sender = e.sender;
    // The caller must hold m_tableMutex.
    auto present = [this](unsigned uid) {
        const auto it = m_members.find(uid);
        return it != m_members.end() && it->second.present;
    };
    switch (e.kind) {
    case Event::Admit:
        admit(e.uid, e.identity, e.order, e.seq);
        return;
    case Event::Seats: {
        std::lock_guard<std::mutex> table(m_tableMutex);
        m_seats = e.seats;
        return;
    }
    case Event::RoomMode:
    case Event::Mode: {
        {
            std::lock_guard<std::mutex> table(m_tableMutex);
            // Only a mode written by a member is checked for the right to set it. RoomMode comes
            // from the room's own stream, which has no sender.
            if (e.kind == Event::Mode && !isController(identityLocked(sender))) {
                dropped(Drop::BadEntry, "a room mode from uid " + std::to_string(sender) + ", who may not");
                return;
            }
            m_mode = e.mode;
            m_roomState = e.roomState;
        }
        const auto mode = static_cast<unsigned short>(e.mode);
        const auto state = static_cast<unsigned short>(e.roomState);
        emit([room, mode, state](IWBZoneEvent *ev) { ev->on_room_state_change_notify(room, mode, state); });
        return;
    }
    case Event::Join: {
        UserInfo info;
        unsigned send = 0;
        {
            std::lock_guard<std::mutex> table(m_tableMutex);
            const auto it = m_members.find(sender);
            if (it == m_members.end() || !it->second.admitted) {
                dropped(Drop::BadEntry, "a join of uid " + std::to_string(sender) + ", whom the room did not admit");
                return;
            }
            Member &m = it->second;
            const bool was = m.present;
            m.present = true;
            m.info.name = e.name;
            m.info.state = e.state;
            m.send = e.send;
            m.joinSeq = e.seq;
            // A repeated join, or this client's own, updates the table without a callback. The new
            // joinSeq still counts: it is what keeps a late removal from taking the member out.
            if (was || sender == me)
                return;
            info = m.info;
            send = m.send;
        }
        emit([info](IWBZoneEvent *ev) { ev->on_remote_user_add(info); });
        for (unsigned char pic = 0; pic < 2; ++pic) {
            if (send & (1u << pic))
                emit([pic, sender](IWBZoneEvent *ev) { ev->on_vch_start_play(pic, sender); });
        }
        return;
    }
    case Event::Leave: {
        unsigned long long joinSeq = 0;
        {
            std::lock_guard<std::mutex> table(m_tableMutex);
            const auto it = m_members.find(sender);
            if (sender == me || it == m_members.end())
                return;
            joinSeq = it->second.joinSeq;
        }
        // Called with the lock released, as removeMember() takes the same non-recursive mutex.
        // joinSeq carries over what was seen in between.
        removeMember(sender, joinSeq);
        return;
    }
    case Event::Ctrl:
    case Event::Chat: {
        // Receiver 0 means everyone. Our own messages come back on our own stream and are skipped.
        if (sender == me || (e.receiver != 0 && e.receiver != me))
            return;
        {
            std::lock_guard<std::mutex> table(m_tableMutex);
            if (!present(sender)) {
                dropped(Drop::BadEntry, "a message from uid " + std::to_string(sender) + ", who is not in the room");
                return;
            }
        }
        const bool chat = e.kind == Event::Chat;
        const unsigned receiver = e.receiver;
        const auto priority = static_cast<unsigned char>(e.priority);
        const std::string data = e.data;
        emit([=](IWBZoneEvent *ev) {
            const auto length = static_cast<unsigned short>(data.size());
            if (chat)
                ev->on_chat_message(sender, receiver, priority, data.data(), length);
            else
                ev->on_ctrl_message(sender, receiver, priority, data.data(), length);
        });
        return;
    }
    case Event::Graph:
    case Event::Record: {
        if (sender == me)
            return;
        unsigned identity = 0;
        {
            std::lock_guard<std::mutex> table(m_tableMutex);
            if (!present(sender)) {
                dropped(Drop::BadEntry, "a whiteboard record from uid " + std::to_string(sender)
                                            + ", who is not in the room");
                return;
            }
            identity = identityLocked(sender);
        }
        uint64_t stroke = 0;
        // m_strokes gathers the ids of the kept records that make up a stroke, and a permitted
        // erase forgets them. Only kept records add to it, and only passing ones erase.
        if (e.kind == Event::Record && inkStroke(e.data, sender, &stroke)) {
            std::lock_guard<std::mutex> lock(m_strokeMutex);
            m_strokes[stroke].push_back(entryId(e.seq));
        } else if (e.kind == Event::Graph && eraseStroke(e.data, &stroke)
                   && mayEraseStroke(sender, identity, stroke)) {
            std::lock_guard<std::mutex> lock(m_strokeMutex);
            m_strokes.erase(stroke);
        }
        m_sink.whiteboardHeard(sender, e.kind == Event::Record, e.data);
        return;
    }
    case Event::State: {
        const unsigned uid = e.uid;
        {
            std::lock_guard<std::mutex> table(m_tableMutex);
            // identityLocked(sender) is the identity the table holds, so the right to change a
            // state does not rest on anything in the entry.
            if (!mayChangeState(identityLocked(sender), sender, uid)) {
                dropped(Drop::BadEntry, "a state change of uid " + std::to_string(uid) + " from uid "
                                            + std::to_string(sender) + ", who may not");
                return;
            }
            const auto it = m_members.find(uid);
            if (it == m_members.end() || !it->second.present) {
                dropped(Drop::BadEntry, "a state change of uid " + std::to_string(uid) + ", who is not in the room");
                return;
            }
            // The entry brings the complete state after the change, which is stored as it is; bits
            // only says which callbacks are due, and set whether they went on or off.
            it->second.info.state = e.state;
        }
        const bool on = e.set;
        for (unsigned bit : kUserStateBits) {
            if (!(e.bits & bit))
                continue;
            emit([=](IWBZoneEvent *ev) { sendUserBitEvent(ev, bit, uid, on); });
            if (bit == kStateMic) {
                emit([=](IWBZoneEvent *ev) {
                    if (uid == me)
                        on ? ev->on_open_local_mic_notify() : ev->on_close_local_mic_notify();
                    else
                        on ? ev->on_open_remote_mic_notify(uid) : ev->on_close_remote_mic_notify(uid);
                });
            } else if (bit == kStateStage && uid == me) {
                // Going on stage asks this client to send its camera; leaving stops it.
                emit([on](IWBZoneEvent *ev) { on ? ev->on_vch_start_record(0, 0) : ev->on_vch_stop_record(0); });
            } else if (bit == kStateMovedOut && on) {
                emit([uid](IWBZoneEvent *ev) { ev->on_kickout_notify(uid); });
            }
        }
        return;
    }
    case Event::Play: {
        if (sender == me)
            return;
        {
            std::lock_guard<std::mutex> table(m_tableMutex);
            const auto it = m_members.find(sender);
            if (it == m_members.end() || !it->second.present)
                return;
            // Playing picture 1 on a mask of 1 gives 3, and stopping picture 0 then gives 2.
            // parseMessage() has limited pic to 0 or 1.
            if (e.set)
                it->second.send |= 1u << e.pic;
            else
                it->second.send &= ~(1u << e.pic);
        }
        const auto pic = static_cast<unsigned char>(e.pic);
        const bool on = e.set;
        emit([pic, sender, on](IWBZoneEvent *ev) {
            on ? ev->on_vch_start_play(pic, sender) : ev->on_vch_stop_play(pic, sender);
        });
        return;
    }
    case Event::Fence:
        // Does nothing to the table, but handleStreams() still counts its number into m_seenSeq
        // and wakes those waiting on m_fenceWake.
        return;
    case Event::ClassOver:
        emit([](IWBZoneEvent *ev) { ev->on_class_over(); });
        return;
    case Event::KvSet:
    case Event::KvDelete: {
        const unsigned k = e.key;
        // The callback's first argument uses the same numbers as the log's "o" field: 1 for a set,
        // 2 for a delete, which has no value to pass.
        if (e.kind == Event::KvSet) {
            m_knownKeys.insert(k);
            const std::string value = e.data;
            emit([k, value](IWBZoneEvent *ev) { ev->on_kv_op_notify(1, k, value.data(), int(value.size())); });
        } else {
            m_knownKeys.erase(k);
            emit([k](IWBZoneEvent *ev) { ev->on_kv_op_notify(2, k, nullptr, 0); });
        }
        return;
    }
    }
}

} // namespace RoomWire
