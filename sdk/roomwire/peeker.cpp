#include "sdk/roomwire/eventqueue.h"
#include "sdk/roomwire/hub.h"
#include "sdk/roomwire/redislayout.h"
#include "sdk/roomwire/redislink.h"
#include "sdk/roomwire/redismessages.h"
#include "sdk/roomwire/redisvideo.h"
#include "sdk/roomwire/roomwire.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace RoomWire {

namespace {

using Stream = std::pair<unsigned, unsigned>; // (teacher uid, room)

// Class watching: the camera picture of every watched uid in each room it teaches, without
// joining the room. What both backends share: the watched set, the streams found, the events.
class Peeker : public IPeekFrameWork {
public:
    Peeker() : m_slot(std::make_shared<SinkSlot>()) { m_queue.start(); }
    ~Peeker() override { m_queue.stop(); }

    // Waits for an event that runs on the sink replaced, so that sink hears nothing more
    // (unless called from an event: that one is the caller's own).
    void setEventSink(IPeekEvent *sink) override
    {
        std::unique_lock<std::mutex> lock(m_slot->mutex);
        m_slot->sink = sink;
        if (m_queue.isQueueThread())
            return;
        m_slot->done.wait(lock, [&] { return !m_slot->calling || m_slot->calling == sink; });
    }

    // Ends the threads that deliver (the backend's first), then the events: none runs once
    // this returns, nor is any queued later. The sink and filter are let go first, so an event
    // or picture already on its way finds nobody.
    void shutdown()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_filter = nullptr;
        }
        setEventSink(nullptr);
        stopThreads();
        m_queue.stop();
    }

    int startPeek(unsigned uid, const char *host, unsigned short port, int count,
                  const unsigned *uids, IPeekerFilter *filter) override
    {
        if (count < 0 || (count > 0 && !uids))
            return -1;
        if (!host || !*host || port == 0) {
            // Nothing to connect to: the caller hears it like any failed connection.
            post([](IPeekEvent *sink) { sink->on_connect_notify(1); });
            return -1;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_uid = uid;
            m_filter = filter;
            m_watched.clear();
            m_watched.insert(uids, uids + count);
            m_started = true;
        }
        return begin(host, port);
    }

    int updatePeekList(bool flush, int count, const unsigned *uids) override
    {
        if (count < 0 || (count > 0 && !uids))
            return -1;
        std::vector<Stream> kept;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_watched.clear();
            m_watched.insert(uids, uids + count);
            for (auto it = m_streams.begin(); it != m_streams.end();) {
                if (m_watched.count(it->first)) {
                    kept.push_back(*it);
                    ++it;
                    continue;
                }
                postStoppedLocked(*it);
                it = m_streams.erase(it);
            }
        }
        changed(flush ? kept : std::vector<Stream>());
        return 0;
    }

    // A picture of a stream; dropped unless that stream is being watched.
    void deliver(unsigned uid, unsigned room, const VideoFrame &frame)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_filter || !m_streams.count({uid, room}))
            return;
        VideoFrame view;
        view.y = frame.y;
        view.u = frame.u;
        view.v = frame.v;
        view.width = frame.width;
        view.height = frame.height;
        view.y_stride = frame.y_stride;
        view.u_stride = frame.u_stride;
        view.v_stride = frame.v_stride;
        m_filter->on_peek_video_frame(uid, room, std::move(view));
    }

protected:
    // Ends the backend's threads; nothing of the backend runs once it returns.
    virtual void stopThreads() = 0;
    // Starts the backend (the peek list is set).
    virtual int begin(const std::string &host, unsigned short port) = 0;
    // The watched set changed; restart the streams listed (flush).
    virtual void changed(const std::vector<Stream> &restart) { (void)restart; }

    std::set<unsigned> watchedCopy()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_watched;
    }

    // The streams that exist now among the watched uids: those gone stop, the new ones start.
    // Returns the streams started.
    std::vector<Stream> setStreams(const std::set<Stream> &found)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Stream> started;
        for (auto it = m_streams.begin(); it != m_streams.end();) {
            if (found.count(*it)) {
                ++it;
                continue;
            }
            postStoppedLocked(*it);
            it = m_streams.erase(it);
        }
        for (const Stream &s : found) {
            if (m_watched.count(s.first) && m_streams.insert(s).second)
                started.push_back(s);
        }
        return started;
    }

    // The sink is the one set when the event runs, not when it was posted.
    void post(std::function<void(IPeekEvent *)> fn)
    {
        // The slot is shared: an event that destroys the peeker still finds it afterwards.
        m_queue.post([slot = m_slot, fn = std::move(fn)] {
            IPeekEvent *sink = nullptr;
            {
                std::lock_guard<std::mutex> lock(slot->mutex);
                sink = slot->sink;
                slot->calling = sink;
            }
            if (!sink)
                return;
            fn(sink);
            std::lock_guard<std::mutex> lock(slot->mutex);
            slot->calling = nullptr;
            slot->done.notify_all();
        });
    }

    unsigned uid()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_uid;
    }

    EventQueue m_queue;

private:
    // The sink, and the one an event runs on now (on the queue's thread).
    struct SinkSlot {
        std::mutex mutex;
        std::condition_variable done;
        IPeekEvent *sink = nullptr;
        IPeekEvent *calling = nullptr;
    };

    void postStoppedLocked(const Stream &s)
    {
        post([s](IPeekEvent *sink) { sink->on_peek_stopped(s.first, s.second); });
    }

    const std::shared_ptr<SinkSlot> m_slot;
    // Guards everything below, and is held while the filter runs.
    std::mutex m_mutex;
    IPeekerFilter *m_filter = nullptr;
    unsigned m_uid = 0;
    bool m_started = false;
    std::set<unsigned> m_watched;
    std::set<Stream> m_streams;
};

// In process: the hub's rooms. A teacher's frame hands its own camera picture over from its
// video thread (PeekTap); a scripted teacher's picture is drawn here, as its room's frames draw it.
class HubPeeker final : public Peeker {
public:
    HubPeeker() : m_ticker([this] { tick(); }) {}
    ~HubPeeker() override { m_ticker.stop(); }

private:
    void stopThreads() override { m_ticker.stop(); }
    int begin(const std::string &, unsigned short) override
    {
        post([](IPeekEvent *sink) { sink->on_connect_notify(0); });
        m_ticker.start();
        return 0;
    }

    void tick()
    {
        const std::set<unsigned> watched = watchedCopy();
        std::set<Stream> found;
        std::vector<Stream> scripted;
        {
            Hub &hub = Hub::instance();
            std::lock_guard<std::recursive_mutex> lock(hub.mutex);
            for (const auto &entry : hub.rooms) {
                const Room &room = entry.second;
                if (room.classOver)
                    continue;
                for (const Participant &p : room.users) {
                    const unsigned uid = p.info.uid;
                    if (p.info.identity != kIdentityTeacher || !watched.count(uid)
                        || !room.senders.count({uid, 0}))
                        continue;
                    found.insert({uid, room.id});
                    if (!p.frame)
                        scripted.push_back({uid, room.id});
                }
            }
        }
        setStreams(found);
        ++m_sequence;
        for (const Stream &s : scripted) {
            VideoFrame frame;
            makeLookPicture(m_buffer, frame, s.first, m_sequence);
            deliver(s.first, s.second, frame);
        }
    }

    Ticker m_ticker;
    std::vector<uint8_t> m_buffer;
    unsigned m_sequence = 0;
};

// Over the room server: the monitor address names it (the password is the configured one).
// Each teacher's rooms come from the index the teachers' frames keep (hostingKey), checked
// against the teacher's lease; each room's pictures are read and decoded as a frame reads them,
// without joining: nothing is written.
class RedisPeeker final : public Peeker {
public:
    ~RedisPeeker() override { stopThreads(); }

private:
    void stopThreads() override
    {
        {
            std::lock_guard<std::mutex> lock(m_watchMutex);
            m_stopping = true;
            m_wake.notify_all();
        }
        m_link.shutdown();
        if (m_watcher.joinable())
            m_watcher.join();
        // Every decoder thread has ended before the peeker goes.
        m_rooms.clear();
    }

    static constexpr int kLookMs = 250;
    static constexpr int kConnectTimeoutMs = 2000;

    class RoomVideo final : public VideoHost {
    public:
        RoomVideo(RedisPeeker &peeker, unsigned room, unsigned uid, const RoomServer &server)
            : m_peeker(peeker), m_room(room), m_video(*this)
        {
            m_video.setRoom(room, uid, server);
        }
        ~RoomVideo() override { m_video.stop(); }
        RedisVideo &video() { return m_video; }

    private:
        void makePicture(std::vector<uint8_t> &, VideoFrame &frame, unsigned) override { frame = VideoFrame(); }
        // The peeker sends nothing, a screen least of all.
        int capturedScreen(std::vector<uint8_t> &, VideoFrame &) override { return 0; }
        void deliverPicture(unsigned uid, unsigned char pic, VideoFrame &frame) override
        {
            if (pic == 0)
                m_peeker.deliver(uid, m_room, frame);
        }
        // Only the teachers' own streams are read.
        bool isMember(unsigned) override { return true; }
        void logLine(int, const std::string &) override {}

        RedisPeeker &m_peeker;
        const unsigned m_room;
        RedisVideo m_video;
    };

    int begin(const std::string &host, unsigned short port) override
    {
        RoomServer server = configuredRoomServer();
        server.host = host;
        server.port = port;
        {
            std::lock_guard<std::mutex> lock(m_watchMutex);
            m_server = server;
            if (m_watcher.joinable()) {
                m_wake.notify_all();
                return 0;
            }
        }
        m_watcher = std::thread([this] { watchLoop(); });
        return 0;
    }

    void changed(const std::vector<Stream> &restart) override
    {
        std::lock_guard<std::mutex> lock(m_watchMutex);
        m_restart.insert(m_restart.end(), restart.begin(), restart.end());
        m_wake.notify_all();
    }

    void watchLoop()
    {
        bool connected = false;
        bool reported = false;
        for (;;) {
            RoomServer server;
            std::vector<Stream> restart;
            {
                std::unique_lock<std::mutex> lock(m_watchMutex);
                if (m_stopping)
                    return;
                server = m_server;
                restart.swap(m_restart);
            }
            if (!m_link.isOpen()) {
                std::string error;
                const bool ok = m_link.open(server, kConnectTimeoutMs, &error) == RedisLink::Result::Ok;
                if (ok != connected || !reported) {
                    if (!ok && connected)
                        post([](IPeekEvent *sink) { sink->on_disconnect_notify(); });
                    else
                        post([ok](IPeekEvent *sink) { sink->on_connect_notify(ok ? 0 : 1); });
                    reported = true;
                }
                connected = ok;
            }
            if (connected)
                look(server, restart);
            std::unique_lock<std::mutex> lock(m_watchMutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(kLookMs),
                            [this] { return m_stopping || !m_restart.empty(); });
        }
    }

    // One look at where the watched teachers teach, and the streams changed to match.
    void look(const RoomServer &server, const std::vector<Stream> &restart)
    {
        const std::set<unsigned> watched = watchedCopy();
        std::vector<std::vector<std::string>> ask;
        for (unsigned uid : watched)
            ask.push_back({"SMEMBERS", RedisLayout::hostingKey(uid)});
        std::vector<Reply> replies = ask.empty() ? std::vector<Reply>() : m_link.pipeline(ask);
        if (replies.size() != ask.size()) {
            m_link.close();
            return;
        }
        std::vector<Stream> candidates;
        auto uid = watched.begin();
        for (const Reply &reply : replies) {
            const redisReply *r = reply.get();
            if (r && r->type == REDIS_REPLY_ARRAY) {
                for (size_t i = 0; i < r->elements; ++i) {
                    unsigned room = 0;
                    if (RedisWire::parseU32(replyString(r->element[i]), &room) && room != 0)
                        candidates.push_back({*uid, room});
                }
            }
            ++uid;
        }
        // A crashed teacher's entry stays in the index: the lease tells.
        std::vector<std::vector<std::string>> alive;
        for (const Stream &s : candidates)
            alive.push_back({"EXISTS", RedisLayout::liveKey(s.second, s.first)});
        std::vector<Reply> leases = alive.empty() ? std::vector<Reply>() : m_link.pipeline(alive);
        if (leases.size() != alive.size()) {
            m_link.close();
            return;
        }
        std::set<Stream> found;
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (leases[i] && leases[i]->type == REDIS_REPLY_INTEGER && leases[i]->integer == 1)
                found.insert(candidates[i]);
        }
        setStreams(found);
        // The streams played now: those watched and found (setStreams dropped the others).
        std::map<unsigned, std::set<unsigned>> wanted; // room -> uids
        for (const Stream &s : found) {
            if (watched.count(s.first))
                wanted[s.second].insert(s.first);
        }
        std::vector<std::unique_ptr<RoomVideo>> gone;
        for (auto it = m_rooms.begin(); it != m_rooms.end();) {
            const auto w = wanted.find(it->first);
            if (w == wanted.end()) {
                gone.push_back(std::move(it->second.video));
                it = m_rooms.erase(it);
                continue;
            }
            for (unsigned teacher : it->second.playing) {
                if (!w->second.count(teacher))
                    it->second.video->video().play(teacher, 0, false);
            }
            ++it;
        }
        for (const auto &w : wanted) {
            auto at = m_rooms.find(w.first);
            if (at == m_rooms.end()) {
                at = m_rooms.emplace(w.first, Watched()).first;
                at->second.video = std::make_unique<RoomVideo>(*this, w.first, uid_(), server);
            }
            for (unsigned teacher : w.second) {
                const bool again = std::find(restart.begin(), restart.end(), Stream{teacher, w.first}) != restart.end();
                if (again && at->second.playing.count(teacher))
                    at->second.video->video().play(teacher, 0, false);
                at->second.video->video().play(teacher, 0, true);
            }
            at->second.playing = w.second;
        }
        // Joins their threads, which may be inside deliver: no lock is held here.
        gone.clear();
    }

    unsigned uid_() { return uid(); }

    struct Watched {
        std::unique_ptr<RoomVideo> video;
        std::set<unsigned> playing;
    };

    std::mutex m_watchMutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    RoomServer m_server;
    std::vector<Stream> m_restart;
    std::thread m_watcher;
    // The watcher's own.
    RedisLink m_link;
    std::map<unsigned, Watched> m_rooms;
};

std::mutex g_peekerMutex;
Peeker *g_peeker = nullptr;
std::atomic<bool> g_peeking{false};

} // namespace

namespace PeekTap {

bool watching()
{
    return g_peeking.load(std::memory_order_relaxed);
}

void deliver(unsigned uid, unsigned room, const VideoFrame &frame)
{
    // Held while the filter runs, so destroy_peeker waits for this picture.
    std::lock_guard<std::mutex> lock(g_peekerMutex);
    if (g_peeker)
        g_peeker->deliver(uid, room, frame);
}

} // namespace PeekTap

IPeekFrameWork *create_peeker()
{
    std::lock_guard<std::mutex> lock(g_peekerMutex);
    if (!g_peeker) {
        if (configuredRoomServer().configured())
            g_peeker = new RedisPeeker;
        else
            g_peeker = new HubPeeker;
        g_peeking = true;
    }
    return g_peeker;
}

void destroy_peeker()
{
    Peeker *peeker = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_peekerMutex);
        std::swap(peeker, g_peeker);
        g_peeking = false;
    }
    if (peeker)
        peeker->shutdown();
    delete peeker;
}

} // namespace RoomWire
