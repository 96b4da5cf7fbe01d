/*
 * Holds the rooms of the in-process hub and turns every change to them into events for the frames
 * of the people inside. A typical change updates the Room first, then tells its recorder if one
 * runs, then posts a callback to the frames concerned, whose queues run it later. Room pointers
 * and references are used without locking here, so callers hold the hub mutex; the background
 * thread that ends the recordings of deserted rooms takes it itself. Helpers at either end replay
 * a room's snapshot to a newcomer and draw the generated camera picture.
 */
#include "sdk/roomwire/hub.h"

#include "sdk/roomwire/frame.h"
#include "sdk/roomwire/recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace RoomWire {

namespace {

// Participants without a frame are skipped, since they have nowhere to post to. Each frame gets
// its own copy of fn and runs it later, so fn must capture by value and hold nothing that points
// into the room.
template<typename Fn>
void toEveryFrame(Room &room, Fn fn, unsigned except = 0)
{
    for (const Participant &p : room.users) {
        if (p.frame && p.info.uid != except)
            p.frame->post(fn);
    }
}

} // namespace

// Also the order in which a mask with several bits is applied, and so the order of the resulting
// events. Bits outside this table are ignored by changeUserState.
const unsigned kUserStateBits[7] = {kStateMic,   kStateStage,   kStateChat, kStateMovedOut,
                                    kStateBoard, kStateBigHead, kStatePen};

void sendUserBitEvent(IWBZoneEvent *ev, unsigned bit, unsigned uid, bool set)
{
    switch (bit) {
    case kStateMic: ev->on_user_mic_state_change(uid, set); break;
    case kStateStage: ev->on_user_stage_state_change(uid, set); break;
    case kStateChat: ev->on_user_chat_state_change(uid, set); break;
    case kStateMovedOut: ev->on_user_kick_state_change(uid, set); break;
    case kStateBoard: ev->on_user_auth_state_change(uid, set); break;
    case kStateBigHead: ev->on_user_head_state_change(uid, set); break;
    case kStatePen: ev->on_user_pen_state_change(uid, set); break;
    default: break;
    }
}

// The order is the contract: the connection first, then the whiteboard records, then the key
// store, each part closed by its own kSyncComplete. An empty room still sends both closing calls,
// so a client can wait for them.
void deliverSnapshot(IWBZoneEvent *ev, const Snapshot &snapshot)
{
    ev->on_connect_notify(0, snapshot.uid, snapshot.room, snapshot.mode, snapshot.state);
    for (const auto &record : snapshot.records)
        ev->on_graph_sync_data(kSyncMore, int(record.first), record.second.data(),
                               int(record.second.size()));
    for (const auto &view : snapshot.recordViews)
        ev->on_graph_sync_data(kSyncMore, int(view.writer), view.data, int(view.length));
    ev->on_graph_sync_data(kSyncComplete, 0, nullptr, 0);
    for (const auto &entry : snapshot.store) {
        // The callback takes a writable pointer while the snapshot is const, so it gets a copy
        // that lives only until the call returns.
        std::string value = entry.second;
        ev->on_kv_sync_notify(kSyncMore, entry.first,
                              reinterpret_cast<unsigned char *>(&value[0]), int(value.size()));
    }
    ev->on_kv_sync_notify(kSyncComplete, 0, nullptr, 0);
}

// The result points into room.users, so use it before that container changes. Null means that
// nobody with this uid is in the room.
Participant *Room::find(unsigned uid)
{
    for (Participant &p : users) {
        if (p.info.uid == uid)
            return &p;
    }
    return nullptr;
}

Hub &Hub::instance()
{
    static Hub hub;
    return hub;
}

Hub::Hub()
{
    const char *soloEnv = std::getenv("ROOMWIRE_SOLO");
    solo = soloEnv && std::string(soloEnv) == "1";
}

// Asking for an unknown room creates it, so this never fails and the id is set on each call.
Room &Hub::room(unsigned id)
{
    Room &r = rooms[id];
    r.id = id;
    return r;
}

// A fixed entry in identities wins over the ticket, and a ticket without a known identity means
// student.
unsigned Hub::identityFor(unsigned uid, const std::string &ticket) const
{
    auto it = identities.find(uid);
    if (it != identities.end())
        return it->second;
    // "identity=N", or "identity":N in the sandbox's JSON tickets.
    for (const std::string marker : {"identity=", "\"identity\":"}) {
        const size_t at = ticket.find(marker);
        if (at == std::string::npos)
            continue;
        // Parsing stops at the first character that is not a digit, so text after the number does
        // no harm. A number that is none of the three identities falls through to the next marker.
        const unsigned long value = std::strtoul(ticket.c_str() + at + marker.size(), nullptr, 10);
        if (value == kIdentityTeacher || value == kIdentityAssistant || value == kIdentityStudent)
            return unsigned(value);
    }
    return kIdentityStudent;
}

// The newcomer must already be in room.users, because noteOccupancy counts from that list. The
// newcomer's own frame is left out of the event.
void Hub::announceUserAdded(Room &room, const Participant &who)
{
    const UserInfo info = who.info;
    if (room.recorder)
        room.recorder->userJoined(info);
    noteOccupancy(room);
    toEveryFrame(room, [info](IWBZoneEvent *ev) { ev->on_remote_user_add(info); }, info.uid);
}

// Call this once the user is out of room.users, or noteOccupancy still counts the leaver's frame.
// For that reason info must not refer to the removed entry.
void Hub::announceUserRemoved(Room &room, const UserInfo &info)
{
    // Stops go out before on_del_user, so a client ends each picture while it still knows the
    // user. The picture id is copied before the erase invalidates the entry.
    for (auto it = room.senders.begin(); it != room.senders.end();) {
        if (it->first == info.uid) {
            const unsigned char pic = it->second;
            toEveryFrame(room, [uid = info.uid, pic](IWBZoneEvent *ev) { ev->on_vch_stop_play(pic, uid); });
            it = room.senders.erase(it);
        } else {
            ++it;
        }
    }
    if (room.recorder)
        room.recorder->userLeft(info.uid);
    noteOccupancy(room);
    toEveryFrame(room, [info](IWBZoneEvent *ev) { ev->on_del_user(info); });
}

void Hub::deliverCtrl(Room &room, bool chat, unsigned sender, unsigned receiver,
                      unsigned char priority, const std::string &data)
{
    // Recorded before routing, so a message to an absent user, to a bot or to the sender itself is
    // in the recording although no frame receives it.
    if (room.recorder) {
        if (chat)
            room.recorder->chat(sender, receiver, priority, data);
        else
            room.recorder->control(sender, receiver, priority, data);
    }
    auto fn = [=](IWBZoneEvent *ev) {
        const auto length = static_cast<unsigned short>(data.size());
        if (chat)
            ev->on_chat_message(sender, receiver, priority, data.data(), length);
        else
            ev->on_ctrl_message(sender, receiver, priority, data.data(), length);
    };
    // Receiver 0 means everyone but the sender.
    if (receiver == 0) {
        toEveryFrame(room, fn, sender);
        return;
    }
    if (receiver == sender)
        return;
    Participant *target = room.find(receiver);
    if (target && target->frame)
        target->frame->post(std::move(fn));
}

void Hub::deliverGraph(Room &room, unsigned sender, bool keep, const std::string &record)
{
    const Participant *who = room.find(sender);
    uint64_t stroke = 0;
    // If a stroke was kept as three ink records, a permitted erase removes all three and adds
    // nothing. An erase the sender may not make goes to the other branch and is kept like any
    // record. Either way the recorder and the other frames get the record itself.
    if (keep && eraseStroke(record, &stroke)
        && mayEraseStroke(sender, who ? who->info.identity : 0, stroke)) {
        // An erased stroke leaves what late joiners read, and so does its erase.
        auto &kept = room.keptRecords;
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [stroke](const std::pair<unsigned, std::string> &r) {
                                      uint64_t inked = 0;
                                      return inkStroke(r.second, r.first, &inked) && inked == stroke;
                                  }),
                   kept.end());
    } else if (keep) {
        room.keptRecords.emplace_back(sender, record);
    }
    if (room.recorder)
        room.recorder->whiteboard(sender, keep, record);
    toEveryFrame(room, [=](IWBZoneEvent *ev) {
        ev->on_graph_data(sender, record.data(), int(record.size()));
    }, sender);
}

void Hub::storeSet(Room &room, unsigned key, const std::string &value)
{
    room.store[key] = value;
    if (room.recorder)
        room.recorder->storeSet(key, value);
    // The writer is not left out, so it sees its own write come back. The first argument is 1 for
    // a set and 2 for a delete.
    toEveryFrame(room, [=](IWBZoneEvent *ev) {
        ev->on_kv_op_notify(1, key, value.data(), int(value.size()));
    });
}

void Hub::storeDelete(Room &room, unsigned key)
{
    // Deleting a key that is not there changes nothing but is still recorded and announced.
    room.store.erase(key);
    if (room.recorder)
        room.recorder->storeDelete(key);
    toEveryFrame(room, [=](IWBZoneEvent *ev) { ev->on_kv_op_notify(2, key, nullptr, 0); });
}

// The state is changed first, then the general event goes to everyone, then the events special to
// the bit. There is no test for an unchanged bit, so setting it twice announces it twice.
void Hub::applyBit(Room &room, Participant &who, unsigned bit, bool set)
{
    if (set)
        who.info.state |= bit;
    else
        who.info.state &= ~bit;
    const unsigned uid = who.info.uid;
    if (room.recorder)
        room.recorder->userState(uid, bit, set);
    toEveryFrame(room, [=](IWBZoneEvent *ev) { sendUserBitEvent(ev, bit, uid, set); });

    // The owner of the microphone gets the local event and everyone else the remote one.
    if (bit == kStateMic) {
        if (who.frame) {
            who.frame->post([set](IWBZoneEvent *ev) {
                set ? ev->on_open_local_mic_notify() : ev->on_close_local_mic_notify();
            });
        }
        toEveryFrame(room, [=](IWBZoneEvent *ev) {
            set ? ev->on_open_remote_mic_notify(uid) : ev->on_close_remote_mic_notify(uid);
        }, uid);
    } else if (bit == kStateStage) {
        // Going on stage asks the user's client to send its camera; leaving stops it.
        if (who.frame) {
            who.frame->post([set](IWBZoneEvent *ev) {
                set ? ev->on_vch_start_record(0, 0) : ev->on_vch_stop_record(0);
            });
        } else {
            // A participant without a frame has no client to ask, so its camera is switched in the
            // room directly.
            setSending(room, uid, 0, set);
        }
    } else if (bit == kStateMovedOut && set) {
        // Clearing the bit sends only the general state event.
        toEveryFrame(room, [uid](IWBZoneEvent *ev) { ev->on_kickout_notify(uid); });
    }
}

bool Hub::isController(Room &room, unsigned uid)
{
    const Participant *who = room.find(uid);
    return who && RoomWire::isController(who->info.identity);
}

// The same rule as the Redis room's: only a teacher or an assistant writes the teacher's keys,
// whatever other identity a client joins with.
bool Hub::mayWriteKey(Room &room, unsigned writer, unsigned key)
{
    // A writer who is not in the room has no identity to judge, so only keys outside the teacher's
    // side are open to it.
    const Participant *who = room.find(writer);
    return who ? RoomWire::mayWriteKey(who->info.identity, key) : !teacherSideKey(key);
}

// Returns 0 when the request was accepted, even if no known bit was in it, and -1 for an unknown
// op, an absent target or a caller without the right.
int Hub::changeUserState(Room &room, unsigned caller, int op, unsigned uid, unsigned bits)
{
    if (op == kOpSet || op == kOpClear) {
        Participant *who = room.find(uid);
        if (!who)
            return -1;
        // Only a teacher or an assistant changes another user's state.
        if (uid != caller && !isController(room, caller))
            return -1;
        for (unsigned bit : kUserStateBits) {
            if (bits & bit)
                applyBit(room, *who, bit, op == kOpSet);
        }
        return 0;
    }
    if (op == kOpSetAll || op == kOpClearAll) {
        if (!isController(room, caller))
            return -1;
        // With both the microphone and chat bits given, two mode events go out; the second is
        // built from the mode the first one left, so it carries both changes. No user's own state
        // is touched by these two bits.
        const bool set = op == kOpSetAll;
        // The all-users microphone value is the room's chat prohibition.
        if (bits & kStateMic) {
            const unsigned mode = set ? (room.mode | kRoomChatProhibited)
                                      : (room.mode & ~unsigned(kRoomChatProhibited));
            changeRoomMode(room, mode);
        }
        // The all-users chat value is the room's answer-sheet flag, not every user's chat.
        if (bits & kStateChat) {
            const unsigned mode = set ? (room.mode | kRoomAnswerSheet)
                                      : (room.mode & ~unsigned(kRoomAnswerSheet));
            changeRoomMode(room, mode);
        }
        for (Participant &who : room.users) {
            for (unsigned bit : kUserStateBits) {
                if (bit != kStateMic && bit != kStateChat && (bits & bit))
                    applyBit(room, who, bit, set);
            }
        }
        return 0;
    }
    return -1;
}

void Hub::changeRoomMode(Room &room, unsigned mode)
{
    room.mode = mode;
    const unsigned id = room.id;
    const unsigned char state = room.state;
    if (room.recorder)
        room.recorder->roomMode(mode, state);
    toEveryFrame(room, [=](IWBZoneEvent *ev) {
        ev->on_room_state_change_notify(id, static_cast<unsigned short>(mode), state);
    });
}

// Only a real change is announced: turning on a picture that is already in senders returns early.
// The sender's own frame gets no event.
void Hub::setSending(Room &room, unsigned uid, unsigned char pic, bool on)
{
    const auto key = std::make_pair(uid, pic);
    if (on == (room.senders.count(key) != 0))
        return;
    if (on)
        room.senders.insert(key);
    else
        room.senders.erase(key);
    toEveryFrame(room, [=](IWBZoneEvent *ev) {
        on ? ev->on_vch_start_play(pic, uid) : ev->on_vch_stop_play(pic, uid);
    }, uid);
}

// Bots go straight into the room, without join events or recorder calls. Their null frame means
// they receive nothing and do not count as occupants.
void Hub::fillWithBots(Room &room, const Participant &joiner)
{
    const bool joinerTeaches = joiner.info.identity == kIdentityTeacher;
    std::vector<UserInfo> bots;
    if (joinerTeaches) {
        bots.push_back({900001, kStateChat, kIdentityStudent, "Student Bot 1"});
        bots.push_back({900002, kStateChat, kIdentityStudent, "Student Bot 2"});
    } else {
        bots.push_back({900000, kStateStage | kStateMic | kStateChat, kIdentityTeacher,
                        "Teacher Bot"});
        bots.push_back({900001, kStateChat, kIdentityStudent, "Student Bot 1"});
    }
    for (const UserInfo &bot : bots) {
        room.users.push_back({bot, nullptr});
        room.senders.insert({bot.uid, 0});
    }
}

void Hub::startRecordingFor(Room &room, const std::string &ticket)
{
    // One recording at a time, and none once the class is over. A failed start leaves recorder
    // null, so the room runs on unrecorded and a later call may try again.
    if (room.recorder || room.classOver || !RecorderSettings::ticketWantsRecording(ticket))
        return;
    const std::string folder = RecorderSettings::folder();
    if (folder.empty())
        return;
    std::string error;
    room.recorder = RoomRecorder::start(room, folder, RecorderSettings::clock(), &error);
    if (!room.recorder) {
        std::fprintf(stderr, "roomwire: room %u is not recorded: %s\n", room.id, error.c_str());
        return;
    }
    // The thread is started with the first recording and then serves every room; the flag keeps it
    // from being started twice.
    std::lock_guard<std::mutex> lock(m_reaperMutex);
    if (!m_reaperWanted) {
        m_reaperWanted = true;
        m_reaper = std::thread([this] { reapIdleRecordings(); });
    }
}

void Hub::noteOccupancy(Room &room)
{
    if (!room.recorder)
        return;
    // Only participants with a frame count, so a room with nothing but bots is empty and its idle
    // time runs.
    const bool empty = std::none_of(room.users.begin(), room.users.end(),
                                    [](const Participant &p) { return p.frame != nullptr; });
    room.recorder->setEmpty(empty);
    if (empty)
        m_reaperWake.notify_all();
}

// The flag comes first so that startRecordingFor refuses from then on. The recording is finished
// before the frames hear that the class is over.
void Hub::endClass(Room &room)
{
    room.classOver = true;
    finishRecording(room, true);
    toEveryFrame(room, [](IWBZoneEvent *ev) { ev->on_class_over(); });
}

void Hub::finishRecording(Room &room, bool classOver)
{
    if (!room.recorder)
        return;
    if (classOver)
        room.recorder->classOver();
    std::string error;
    // An empty path means failure. The recorder is dropped in both cases, which makes a second
    // call do nothing.
    const std::string path = room.recorder->finish(&error);
    room.recorder.reset();
    if (path.empty())
        std::fprintf(stderr, "roomwire: the recording of room %u is lost: %s\n", room.id,
                     error.c_str());
    else
        finishedRecordings.push_back(path);
}

void Hub::reapIdleRecordings()
{
    std::unique_lock<std::mutex> wait(m_reaperMutex);
    while (!m_reaperStop) {
        // Looked at a few times a second, and at once when a room empties.
        m_reaperWake.wait_for(wait, std::chrono::milliseconds(50));
        if (m_reaperStop)
            break;
        // startRecordingFor takes this mutex while its caller holds the hub's. Holding it here
        // while waiting for the hub mutex would reverse that order and could deadlock.
        wait.unlock();
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            const auto now = std::chrono::steady_clock::now();
            const auto idle = RecorderSettings::idleTimeout();
            for (auto &entry : rooms) {
                std::chrono::steady_clock::time_point since;
                if (entry.second.recorder && entry.second.recorder->emptySince(&since)
                    && now - since >= idle)
                    finishRecording(entry.second, false);
            }
        }
        wait.lock();
    }
}

Hub::~Hub()
{
    {
        // The lock is released before the join, since the thread needs this mutex to wake and see
        // the flag. Once it has stopped, the rooms can be walked without the hub mutex.
        std::lock_guard<std::mutex> lock(m_reaperMutex);
        m_reaperStop = true;
    }
    m_reaperWake.notify_all();
    if (m_reaper.joinable())
        m_reaper.join();
    for (auto &entry : rooms)
        finishRecording(entry.second, false);
}

// A level fixed in levels wins even for an inactive user. Otherwise silence is 0 and an active
// user swings between 10 and 70 about every two seconds, with the uid shifting the phase.
int Hub::levelFor(unsigned uid, bool active) const
{
    auto it = levels.find(uid);
    if (it != levels.end())
        return it->second;
    if (!active)
        return 0;
    using namespace std::chrono;
    const double t = duration<double>(steady_clock::now().time_since_epoch()).count();
    return int(40 + 30 * std::sin(t * 3.0 + uid));
}

// The frame's planes point into buffer, so it must outlive the frame and not be resized meanwhile.
// Sizes of zero or less become 2.
void makeTestPattern(std::vector<uint8_t> &buffer, VideoFrame &frame, unsigned uid,
                     unsigned sequence, int width, int height)
{
    width = width > 0 ? width : 2;
    height = height > 0 ? height : 2;
    // Rounded up so odd sizes keep their last column and row: 5 by 3 gives chroma planes of 3 by
    // 2, and a buffer of 15 + 6 + 6 = 27 bytes.
    const int chromaW = (width + 1) / 2;
    const int chromaH = (height + 1) / 2;
    const size_t ySize = size_t(width) * height;
    const size_t cSize = size_t(chromaW) * chromaH;
    buffer.resize(ySize + 2 * cSize);
    uint8_t *y = buffer.data();
    uint8_t *u = y + ySize;
    uint8_t *v = u + cSize;
    // A moving bar on a uid-tinted background, so a viewer can tell senders and motion apart.
    const int bar = int(sequence % unsigned(width));
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col)
            y[size_t(row) * width + col] = std::abs(col - bar) < 4 ? 235 : uint8_t(64 + (row * 64) / height);
    }
    // Tints stay within 64 to 191. Uid 2 gives u = 64 + 74 = 138 and v = 64 + 54 = 118; uids that
    // differ by 128 look alike.
    std::fill(u, u + cSize, uint8_t(64 + (uid * 37) % 128));
    std::fill(v, v + cSize, uint8_t(64 + (uid * 91) % 128));
    frame.y = y;
    frame.u = u;
    frame.v = v;
    frame.width = width;
    frame.height = height;
    frame.y_stride = width;
    frame.u_stride = chromaW;
    frame.v_stride = chromaW;
}

} // namespace RoomWire
