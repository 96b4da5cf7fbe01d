#include "sdk/roomwire/eventqueue.h"
#include "sdk/roomwire/hub.h"
#include "sdk/roomwire/roomwire.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace RoomWire {

namespace {

// Class watching: connects at once and sends a test picture per watched teacher uid.
class Peeker final : public IPeekFrameWork {
public:
    Peeker() : m_video([this] { tick(); }) { m_queue.start(); }
    ~Peeker() override
    {
        m_video.stop();
        m_queue.stop();
    }

    void setEventSink(IPeekEvent *sink) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_sink = sink;
    }

    int startPeek(unsigned uid, const char *host, unsigned short port, int count,
                  const unsigned *uids, IPeekerFilter *filter) override
    {
        if (!host || port == 0 || count < 0 || (count > 0 && !uids))
            return -1;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            m_uid = uid;
            m_filter = filter;
            m_uids.assign(uids, uids + count);
            IPeekEvent *sink = m_sink;
            if (sink)
                m_queue.post([sink] { sink->on_connect_notify(0); });
        }
        m_video.start();
        return 0;
    }

    int updatePeekList(bool flush, int count, const unsigned *uids) override
    {
        if (count < 0 || (count > 0 && !uids))
            return -1;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        std::vector<unsigned> next(uids, uids + count);
        // flush replaces the list (users left out stop); otherwise the users are added.
        if (flush) {
            IPeekEvent *sink = m_sink;
            for (unsigned old : m_uids) {
                if (sink && std::find(next.begin(), next.end(), old) == next.end())
                    m_queue.post([sink, old] { sink->on_peek_stopped(old, 0); });
            }
            m_uids = next;
        } else {
            for (unsigned uid : next) {
                if (std::find(m_uids.begin(), m_uids.end(), uid) == m_uids.end())
                    m_uids.push_back(uid);
            }
        }
        return 0;
    }

private:
    void tick()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_filter)
            return;
        ++m_sequence;
        const Hub &hub = Hub::instance();
        for (unsigned uid : m_uids) {
            VideoFrame view;
            makeTestPattern(m_buffer, view, uid, m_sequence, hub.videoWidth, hub.videoHeight);
            m_filter->on_peek_video_frame(uid, 0, std::move(view));
        }
    }

    EventQueue m_queue;
    Ticker m_video;
    std::recursive_mutex m_mutex;
    IPeekEvent *m_sink = nullptr;
    IPeekerFilter *m_filter = nullptr;
    unsigned m_uid = 0;
    std::vector<unsigned> m_uids;
    std::vector<uint8_t> m_buffer;
    unsigned m_sequence = 0;
};

std::mutex g_peekerMutex;
Peeker *g_peeker = nullptr;

} // namespace

IPeekFrameWork *create_peeker()
{
    std::lock_guard<std::mutex> lock(g_peekerMutex);
    if (!g_peeker)
        g_peeker = new Peeker;
    return g_peeker;
}

void destroy_peeker()
{
    Peeker *peeker = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_peekerMutex);
        std::swap(peeker, g_peeker);
    }
    delete peeker;
}

} // namespace RoomWire
