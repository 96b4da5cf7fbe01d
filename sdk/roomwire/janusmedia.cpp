/*
 * Carries a room's camera, screen and sound over a Janus gateway, speaking its HTTP interface and
 * running one GStreamer webrtcbin pipeline per published or received feed. The media thread in run
 * owns the session, the handles and the feeds; public setters, the long-poll thread and GStreamer
 * callbacks hand it work through post, and it runs the tasks in order. Connecting leads from
 * session to handle, room and join, after which publishers send an offer and subscribers answer
 * the gateway's. A third thread, sendTick, feeds the publishers' appsrcs. m_mutex guards the task
 * queue and what the threads share of the publishers and the poll connection, m_levelMutex the
 * meters, speakers and receiving set.
 */
#include "sdk/roomwire/janusmedia.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace RoomWire {

namespace {

using Clock = std::chrono::steady_clock;

// Requests block the media thread, so one that gets no reply holds up the queued tasks for as long
// as this.
constexpr int kRequestTimeoutMs = 5000;
// Kept above the gateway's idle answer time, because pollLoop gives the session up at the first
// poll that fails.
constexpr int kPollTimeoutMs = 40000; // the gateway answers an idle long poll after 30 s
// The pause before run connects again after a failed attempt or a lost session.
constexpr int kRetryMs = 1000;

// Read from the steady clock, so a change of the wall time cannot disturb the meters. onSound and
// level must both use it, since one stamps the samples and the other asks for the level at a
// moment.
int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

bool gstReady()
{
    // A function-local static is initialised once even when several threads arrive together.
    // gst_init_check returns false on failure, where gst_init would end the process.
    static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
    return ready;
}

bool hasElement(const char *name)
{
    // The lookup returns a reference of its own, which has to be given back; asking for the
    // factory avoids making an element.
    GstElementFactory *factory = gst_element_factory_find(name);
    if (!factory)
        return false;
    gst_object_unref(factory);
    return true;
}

// A PulseAudio server answers (pulsesink reaches READY); probed once.
bool pulseAvailable()
{
    static const bool available = [] {
        GstElement *sink = gst_element_factory_make("pulsesink", nullptr);
        if (!sink)
            return false;
        const bool ok = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
        // An element must be back in the NULL state before its last reference goes, also when
        // reaching READY failed.
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
        return ok;
    }();
    return available;
}

std::string sdpText(GstWebRTCSessionDescription *desc)
{
    // The text is allocated by GLib, so it is copied into the string and released with g_free. A
    // null text gives an empty string.
    gchar *text = gst_sdp_message_as_text(desc->sdp);
    std::string out(text ? text : "");
    g_free(text);
    return out;
}

// Returns a description the caller must free, or null when the text does not parse or has no media
// section.
GstWebRTCSessionDescription *parseSdp(const std::string &text, GstWebRTCSDPType type)
{
    GstSDPMessage *sdp = nullptr;
    if (gst_sdp_message_new(&sdp) != GST_SDP_OK)
        return nullptr;
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8 *>(text.data()), guint(text.size()), sdp)
            != GST_SDP_OK
        || gst_sdp_message_medias_len(sdp) == 0) {
        // Until gst_webrtc_session_description_new takes the message over, it belongs to this
        // function and has to be freed on failure.
        gst_sdp_message_free(sdp);
        return nullptr;
    }
    return gst_webrtc_session_description_new(type, sdp);
}

// The tone a participant sends when there is no microphone to capture (or one is asked for).
int toneHz()
{
    // Unset, unreadable or out-of-range values give 0, which means that no tone was asked for:
    // "1000" gives 1000, while "20" and "abc" both give 0.
    const char *env = std::getenv("ROOMWIRE_MEDIA_TONE");
    const int hz = env ? std::atoi(env) : 0;
    return hz >= 50 && hz <= 8000 ? hz : 0;
}

} // namespace

// Reads the names that joinPublisher writes: "42" is uid 42 with picture 0, "42:1" is uid 42 with
// picture 1. "42:", "42:0" and "0" are refused, and the outputs are written only on success.
bool parseFeedDisplay(const std::string &display, unsigned *uid, unsigned char *pic)
{
    // The longest accepted name has ten digits plus ":1", which makes 12 characters.
    if (display.empty() || display.size() > 12)
        return false;
    const auto colon = display.find(':');
    // Without a colon, find returns npos and substr takes the whole name as the number.
    const std::string number = display.substr(0, colon);
    if (number.empty() || number.size() > 10 || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Ten digits can exceed 32 bits, as 9999999999 does, but they fit in 64, so the value is read
    // wide and checked before it is narrowed.
    const unsigned long long value = std::strtoull(number.c_str(), nullptr, 10);
    if (value == 0 || value > 0xFFFFFFFFull)
        return false;
    unsigned char p = 0;
    if (colon != std::string::npos) {
        if (display.substr(colon + 1) != "1")
            return false;
        p = 1;
    }
    *uid = unsigned(value);
    *pic = p;
    return true;
}

// One webrtcbin pipeline and the gateway handle it speaks through. Callbacks from GStreamer's
// threads hold the link and do nothing once it is cut.
struct JanusMedia::Peer {
    // What a callback needs to know about its peer. It is shared with the signal handlers and
    // posted tasks, so it can still be read after the Peer itself is gone.
    struct Link {
        JanusMedia *media = nullptr;
        uint64_t handle = 0;
        unsigned uid = 0; // the remote uid and picture (subscribers)
        unsigned char pic = 0;
        // Atomic because the media thread clears it while GStreamer's threads read it.
        std::atomic<bool> alive{true};
    };
    std::shared_ptr<Link> link = std::make_shared<Link>();
    GstElement *pipeline = nullptr;
    GstElement *webrtc = nullptr;
    // Null for subscribers, which is how startNegotiation tells the side that offers from the side
    // that answers.
    GstElement *camera = nullptr; // publishers' appsrc
    GstElement *mic = nullptr;    // publishers' volume

    // The link is cut first so that callbacks still running stop handing on work. Then the
    // pipeline goes to NULL, which stops its streaming threads, and the references are released
    // last. The child elements each carry a reference of their own besides the pipeline's.
    ~Peer()
    {
        link->alive = false;
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            if (camera)
                gst_object_unref(camera);
            if (mic)
                gst_object_unref(mic);
            if (webrtc)
                gst_object_unref(webrtc);
            gst_object_unref(pipeline);
        }
    }
};

// A subscription held in m_feeds under its feed id. peer stays null from the join until the
// gateway's offer arrives and answerFeed builds the pipeline.
struct JanusMedia::Feed {
    uint64_t id = 0;
    unsigned uid = 0;
    unsigned char pic = 0;
    uint64_t handle = 0;
    std::unique_ptr<Peer> peer;
};

bool JanusMedia::available()
{
    // Looks for the elements whose plugins may be absent from an installation: WebRTC itself, the
    // VP8 and Opus encoders, and libnice's source, which webrtcbin needs for ICE.
    return gstReady() && hasElement("webrtcbin") && hasElement("vp8enc") && hasElement("opusenc")
           && hasElement("nicesrc");
}

JanusMedia::JanusMedia(MediaHost &host, const MediaServer &server)
    : m_host(host), m_server(server), m_http(std::make_unique<JanusHttp>(server))
{
    // GStreamer is initialised before either thread starts, since both may use it.
    gstReady();
    m_thread = std::thread([this] { run(); });
    m_sender = std::thread([this] { sendTick(); });
}

JanusMedia::~JanusMedia()
{
    stop();
}

// Ends both threads; run tears the session down on its way out, so the gateway has been told to
// destroy it when this returns. It must not be called from a MediaHost callback on the media
// thread, which would then join itself.
void JanusMedia::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Makes a second call harmless, such as the destructor's after an explicit stop.
        if (m_stopping && !m_thread.joinable())
            return;
        m_stopping = true;
        // The poller may be deep in a long poll, and run's tearDown joins it, so the poll is
        // broken off here.
        if (m_pollHttp)
            m_pollHttp->abort();
    }
    m_wake.notify_all();
    m_senderStop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_sender.joinable())
        m_sender.join();
}

// Queues a task for the media thread and returns without waiting. Once stopping has begun, tasks
// are dropped, so nobody may rely on a task having run.
void JanusMedia::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_all();
}

void JanusMedia::setRoom(unsigned room, unsigned uid)
{
    post([this, room, uid] {
        // Repeating the current room and uid keeps the running session instead of dropping the
        // sound and pictures for a reconnect.
        if (room == m_room && uid == m_uid)
            return;
        tearDown();
        m_room = room;
        m_uid = uid;
        m_everUp = false;
        // A new room clears an earlier refusal, which otherwise keeps run from connecting. With
        // room 0 the teardown still happens but nothing connects afterwards.
        m_failed = false;
        m_reportedUnreachable = false;
        m_retryAt = Clock::now();
    });
}

void JanusMedia::setCamera(bool on)
{
    // Only the flag changes: the camera's publisher stays joined, and sendTick stops or resumes
    // pushing pictures at its next tick.
    m_camera = on;
}

void JanusMedia::setScreen(bool on, int width, int height)
{
    // The size is stored before the task is posted, because startPublishing builds the screen's
    // pipeline from it. A zero or negative size leaves the previous one in place.
    if (on && width > 0 && height > 0) {
        m_screenWidth = width;
        m_screenHeight = height;
    }
    m_screen = on;
    post([this] { syncScreen(); });
}

void JanusMedia::setMic(bool on)
{
    m_mic = on;
    // The task reads m_mic when it runs, so with several quick toggles the last state wins. If
    // there is no publisher yet, startPublishing applies the flag when it builds one.
    post([this] {
        if (m_pub[0].peer && m_pub[0].peer->mic)
            g_object_set(m_pub[0].peer->mic, "mute", m_mic.load() ? FALSE : TRUE, nullptr);
    });
}

void JanusMedia::setSpeakerVolume(int volume)
{
    // The range 0 to 255 is mapped to a gain of 0.0 to 1.0, so 51 becomes 0.2.
    m_volume = std::clamp(volume, 0, 255);
    std::lock_guard<std::mutex> lock(m_levelMutex);
    applyVolumesLocked();
}

void JanusMedia::setRemoteMuted(unsigned uid, bool muted)
{
    // The mute is kept by uid and may be set before that participant has a speaker; addSpeaker
    // applies it later. tearDown leaves the set alone, so mutes outlast a reconnect.
    std::lock_guard<std::mutex> lock(m_levelMutex);
    if (muted)
        m_muted.insert(uid);
    else
        m_muted.erase(uid);
    applyVolumesLocked();
}

// The caller holds m_levelMutex, which keeps the volume elements in m_speakers from being released
// during the loop.
void JanusMedia::applyVolumesLocked()
{
    for (const auto &speaker : m_speakers) {
        const bool muted = m_muted.count(speaker.first) != 0;
        g_object_set(speaker.second, "volume", muted ? 0.0 : m_volume.load() / 255.0, nullptr);
    }
}

int JanusMedia::level(unsigned uid)
{
    std::lock_guard<std::mutex> lock(m_levelMutex);
    const auto it = m_levels.find(uid);
    // A uid without a meter counts as silent.
    return it == m_levels.end() ? 0 : it->second->level(nowMs());
}

std::set<unsigned> JanusMedia::receiving()
{
    // Returns a copy, so the caller can walk it while streaming threads go on adding to the
    // original.
    std::lock_guard<std::mutex> lock(m_levelMutex);
    return m_receiving;
}

// --- the media thread ------------------------------------------------------------------------

void JanusMedia::run()
{
    // The lock is held only to look at the queue and to wait. Tasks and the periodic steps run
    // without it, since they block on HTTP and take m_mutex themselves.
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        if (!m_tasks.empty()) {
            // The task is moved out before unlocking, so that a post arriving meanwhile can change
            // the queue freely. The continue drains the queue before any connecting or listing is
            // done.
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        lock.unlock();
        if (m_room != 0 && m_session == 0 && !m_failed && Clock::now() >= m_retryAt)
            connect();
        if (m_session != 0 && m_watchOnly && Clock::now() >= m_listAt)
            listPublishers();
        if (m_session != 0)
            retryPending();
        lock.lock();
        // A task may have come in while the lock was released, so the queue is checked again
        // before sleeping. The 200 ms limit is what lets m_retryAt, m_listAt and membership
        // changes take effect without a wake-up.
        if (m_tasks.empty() && !m_stopping)
            m_wake.wait_for(lock, std::chrono::milliseconds(200));
    }
    lock.unlock();
    tearDown();
}

// Handle 0 addresses the session itself: session 7 gives "/7", and handle 9 in it gives "/7/9".
// members is the inside of a JSON object, without its braces.
JanusReply JanusMedia::request(uint64_t handle, const std::string &members, std::string *error)
{
    std::string path = "/" + std::to_string(m_session);
    if (handle)
        path += "/" + std::to_string(handle);
    return m_http->post(path, members, kRequestTimeoutMs, error);
}

// body and jsep are complete JSON values; an empty jsep leaves the member out. An "ack" reply
// means only that the request was taken, and the result then arrives as an event through pollLoop.
JanusReply JanusMedia::message(uint64_t handle, const std::string &body, const std::string &jsep, std::string *error)
{
    std::string members = "\"janus\":\"message\",\"body\":" + body;
    if (!jsep.empty())
        members += ",\"jsep\":" + jsep;
    return request(handle, members, error);
}

// Returns 0 on failure with the reason in error, which must not be null. A transport error already
// written there is kept, and otherwise the gateway's own reason is used.
uint64_t JanusMedia::attach(std::string *error)
{
    JanusReply reply = request(0, "\"janus\":\"attach\",\"plugin\":\"janus.plugin.videoroom\"", error);
    if (reply.text("janus") != "success") {
        if (error->empty())
            *error = "the media server " + m_server.url + " refused a handle: " + reply.text("error.reason");
        return 0;
    }
    return uint64_t(reply.number("data.id"));
}

void JanusMedia::connect()
{
    std::string error;
    JanusReply created = m_http->post("", "\"janus\":\"create\"", kRequestTimeoutMs, &error);
    if (created.text("janus") != "success" || created.number("data.id") <= 0) {
        // A readable reply without a session is a refusal and stops further attempts through
        // m_failed. No readable reply means the server was not reached, and run tries again after
        // kRetryMs.
        const bool refused = created.valid();
        if (refused)
            error = "the media server " + m_server.url + " refused the session (code "
                    + std::to_string(created.number("error.code")) + ": " + created.text("error.reason") + ")";
        log(3, error);
        m_retryAt = Clock::now() + std::chrono::milliseconds(kRetryMs);
        if (refused) {
            // A wrong secret does not mend itself: the class goes on without media.
            m_failed = true;
            m_host.mediaFailed(kErrorMediaRefused);
        } else if (!m_everUp && !m_reportedUnreachable) {
            // Reported once; connecting goes on, and media starts when the server answers.
            m_host.mediaFailed(kErrorMediaUnreachable);
            m_reportedUnreachable = true;
        }
        return;
    }
    m_session = uint64_t(created.number("data.id"));
    ++m_generation;
    {
        // Assigning to a std::thread that is still joinable ends the program, so an earlier poller
        // is joined first, and its poll is aborted so that the join does not wait for it.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pollHttp)
            m_pollHttp->abort();
    }
    if (m_poller.joinable())
        m_poller.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Polling gets a connection of its own, so a waiting long poll does not stand in the way
        // of requests. It is replaced only after the join, because pollLoop keeps a plain pointer
        // to it.
        m_pollHttp = std::make_unique<JanusHttp>(m_server);
    }
    // The poller gets the session id by value, since m_session belongs to the media thread and
    // changes on teardown. The id also marks which session an event came from.
    const uint64_t session = m_session;
    m_poller = std::thread([this, session] { pollLoop(session); });

    const uint64_t first = attach(&error);
    if (!first) {
        lost(error);
        return;
    }
    if (m_watchOnly) {
        // The handle only asks for the participant list: no room is made, nobody joins.
        m_pub[0].handle = first;
        // Taken before m_everUp is set, so the host can tell the first connection to a room from a
        // later reconnect.
        const bool firstUp = !m_everUp;
        m_everUp = true;
        m_up = true;
        m_listAt = Clock::now();
        log(1, "watching the media room through " + m_server.url);
        m_host.mediaState(true, firstUp);
        return;
    }
    // The room's secret and pin are derived from the server secret and the room number, so nothing
    // has to be passed between participants.
    const std::string secret = derivedMediaKey(m_server.secret, "room-secret", m_room);
    const std::string create = "{\"request\":\"create\",\"room\":" + std::to_string(m_room)
                               + ",\"admin_key\":" + jsonQuoted(m_server.secret)
                               + ",\"secret\":" + jsonQuoted(secret) + ",\"pin\":" + jsonQuoted(roomPin())
                               + ",\"publishers\":64,\"audiocodec\":\"opus\",\"videocodec\":\"vp8\""
                                 ",\"record\":false,\"notify_joining\":false}";
    JanusReply made = message(first, create, std::string(), &error);
    const int64_t code = made.number("plugindata.data.error_code");
    // Code 427 is let through like "created", and the join follows. Other outcomes end the session
    // through lost, and run starts over after the retry pause.
    if (!made.valid() || (made.text("plugindata.data.videoroom") != "created" && code != 427)) {
        if (made.valid())
            error = "the media server refused the room (code " + std::to_string(code) + ")";
        lost(error);
        return;
    }
    // Set before joining so that joinPublisher uses this handle instead of attaching a second one.
    // Media counts as up only when the "joined" event comes in.
    m_pub[0].handle = first;
    if (!joinPublisher(0, &error))
        lost(error);
}

std::string JanusMedia::roomPin() const
{
    // Creating the room, joining it and subscribing all take the pin from here, so they agree as
    // long as they use the same room.
    return derivedMediaKey(m_server.secret, "room-pin", m_room);
}

// Sends the join for picture 0 or 1 and returns once the gateway has taken it. The pipeline is
// built later, when handle sees "joined" from this handle.
bool JanusMedia::joinPublisher(unsigned char pic, std::string *error)
{
    Publisher &pub = m_pub[pic];
    if (!pub.handle)
        pub.handle = attach(error);
    if (!pub.handle)
        return false;
    // The other participants read this with parseFeedDisplay: uid 42 joins as "42" for the camera
    // and "42:1" for the screen.
    const std::string display = std::to_string(m_uid) + (pic ? ":1" : "");
    const std::string join = "{\"request\":\"join\",\"ptype\":\"publisher\",\"room\":" + std::to_string(m_room)
                             + ",\"pin\":" + jsonQuoted(roomPin()) + ",\"display\":" + jsonQuoted(display) + "}";
    JanusReply ack = message(pub.handle, join, std::string(), error);
    if (ack.text("janus") != "ack" && ack.text("janus") != "success") {
        if (ack.valid())
            *error = "the media server refused the join";
        return false;
    }
    return true;
}

// The screen's feed comes and goes with the screen share; the camera's stays while in the room.
void JanusMedia::syncScreen()
{
    // The screen joins only after the camera has. A share turned on earlier is picked up when
    // handle calls this after the camera's "joined" event, which also restores the share after a
    // reconnect.
    if (m_session == 0 || !m_up)
        return;
    Publisher &pub = m_pub[1];
    if (m_screen && !pub.handle) {
        std::string error;
        if (!joinPublisher(1, &error))
            log(3, error);
    } else if (!m_screen && pub.handle) {
        const uint64_t handle = pub.handle;
        {
            // sendTick looks at the publishers from its own thread, so they are changed under the
            // lock. The handle is copied beforehand because the detach still needs it.
            std::lock_guard<std::mutex> lock(m_mutex);
            pub.peer.reset();
            pub.feed = 0;
            pub.handle = 0;
        }
        std::string ignored;
        request(handle, "\"janus\":\"detach\"", &ignored);
    }
}

bool JanusMedia::startPublishing(unsigned char pic)
{
    Publisher &pub = m_pub[pic];
    auto peer = std::make_unique<Peer>();
    peer->link->media = this;
    peer->link->handle = pub.handle;
    // A late picture is worth less than a fresh one: the leaky queue holds two and throws the
    // older away when the encoder falls behind, and block=false keeps sendTick from being stalled
    // by the screen or the camera.
    std::string description =
        "webrtcbin name=w bundle-policy=max-bundle "
        "appsrc name=cam is-live=true format=time do-timestamp=true block=false max-bytes=8000000 "
        "! queue leaky=downstream max-size-buffers=2 ! videoconvert ! videoscale ";
    if (pic == 1) {
        // The screen at the size its capture was opened with.
        const int w = std::clamp(m_screenWidth.load() & ~1, 16, 1920);
        // I420 halves the chroma planes, so odd sizes are rounded down: 1081 becomes 1080. Width
        // and height are each limited to 16 to 1920 on their own.
        const int h = std::clamp(m_screenHeight.load() & ~1, 16, 1920);
        description += "! video/x-raw,width=" + std::to_string(w) + ",height=" + std::to_string(h) + " ";
    }
    // The settings favour delay over quality: no look-ahead, and a keyframe at least every 30
    // frames so that a new viewer soon has a picture to start from. The caps at the end must name
    // the same payload type as the payloader.
    description += "! vp8enc deadline=1 cpu-used=8 lag-in-frames=0 keyframe-max-dist=30 end-usage=cbr "
                   "target-bitrate=" + std::string(pic ? "1500000" : "800000")
                   + " error-resilient=partitions ! rtpvp8pay pt=96 picture-id-mode=15-bit "
                     "! application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000 ! w. ";
    if (pic == 0) {
        const int tone = toneHz();
        // With no tone asked for and a PulseAudio server present, the microphone is used.
        // Otherwise a sine is sent, at the requested pitch or else at 440 Hz, so the audio part of
        // the offer exists either way.
        const std::string source = tone == 0 && pulseAvailable()
                                       ? std::string("pulsesrc do-timestamp=true")
                                       : "audiotestsrc is-live=true wave=sine volume=0.4 freq="
                                             + std::to_string(tone ? tone : 440);
        description += source
                       + " ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! volume name=mic "
                         "! opusenc bitrate=32000 frame-size=20 ! rtpopuspay pt=111 "
                         "! application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000 ! w.";
    }
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch can return a pipeline and an error together when it was only partly built,
    // so both are checked and both released.
    if (!pipeline || error) {
        log(3, std::string("the publishing pipeline cannot be made: ") + (error ? error->message : "?"));
        if (error)
            g_error_free(error);
        if (pipeline)
            gst_object_unref(pipeline);
        return false;
    }
    peer->pipeline = pipeline;
    // Each lookup by name returns a new reference, which ~Peer gives back. The screen's pipeline
    // has no "mic", so that pointer stays null there.
    peer->webrtc = gst_bin_get_by_name(GST_BIN(pipeline), "w");
    peer->camera = gst_bin_get_by_name(GST_BIN(pipeline), "cam");
    peer->mic = gst_bin_get_by_name(GST_BIN(pipeline), "mic");
    if (peer->mic)
        g_object_set(peer->mic, "mute", m_mic.load() ? FALSE : TRUE, nullptr);
    // The signal handlers must be in place before the pipeline plays, or the first negotiation
    // request could be missed.
    startNegotiation(*peer);
    {
        // From here sendTick can see the peer. The new serial tells it that this appsrc has no
        // caps yet, even if the picture size is unchanged.
        std::lock_guard<std::mutex> lock(m_mutex);
        pub.peer = std::move(peer);
        pub.serial = ++m_publisherSerial;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    return true;
}

void JanusMedia::pollLoop(uint64_t session)
{
    JanusHttp *http = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The pointer stays good for the whole loop, because connect replaces the object only
        // after joining this thread.
        http = m_pollHttp.get();
    }
    while (true) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return;
        }
        std::vector<JanusReply> events;
        std::string error;
        if (!http->poll(session, kPollTimeoutMs, &events, &error)) {
            // The loss is handled on the media thread, since lost joins this one. The session
            // check discards a failure that belongs to a session already replaced.
            post([this, session, error] {
                if (session == m_session)
                    lost(error);
            });
            return;
        }
        for (JanusReply &event : events) {
            // std::function needs a task that can be copied, so the moved reply is held through a
            // shared_ptr.
            auto shared = std::make_shared<JanusReply>(std::move(event));
            post([this, session, shared] {
                if (session == m_session)
                    handle(*shared);
            });
        }
    }
}

void JanusMedia::lost(const std::string &why)
{
    log(3, why.empty() ? std::string("the media server was lost") : why);
    // Read before tearDown clears it: the host is told of a loss only if it had been told that
    // media was up.
    const bool wasUp = m_up;
    tearDown();
    m_retryAt = Clock::now() + std::chrono::milliseconds(kRetryMs);
    if (wasUp)
        m_host.mediaState(false, false);
}

// Ends the poller, the peers and the session, in that order, and leaves m_room and m_uid alone so
// that run can connect again. It joins m_poller, so it must not run on that thread, nor with
// m_mutex or m_levelMutex held.
void JanusMedia::tearDown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pollHttp)
            m_pollHttp->abort();
    }
    if (m_poller.joinable())
        m_poller.join();
    // Destroying the feeds waits for their streaming threads, and those take m_levelMutex in
    // picture, so this has to happen before that lock is taken below.
    m_feeds.clear();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Publisher &pub : m_pub)
            pub = Publisher();
    }
    if (m_session != 0) {
        std::string ignored;
        // The path needs m_session, so it is cleared afterwards. The result is ignored and the
        // wait kept to a second, because the session is abandoned in any case.
        m_http->post("/" + std::to_string(m_session), "\"janus\":\"destroy\"", 1000, &ignored);
    }
    m_session = 0;
    m_pendingFeeds.clear();
    m_ignoredFeeds.clear();
    m_up = false;
    std::lock_guard<std::mutex> lock(m_levelMutex);
    m_levels.clear();
    m_receiving.clear();
    while (!m_speakers.empty())
        dropSpeakerLocked(m_speakers.begin()->first);
}

// --- negotiation -----------------------------------------------------------------------------

namespace {

// Carries a C++ callback through GStreamer's C promise interface, for answers as well as offers.
struct OfferCall {
    std::function<void(GstWebRTCSessionDescription *)> done;
};

void freeCall(gpointer data)
{
    delete static_cast<OfferCall *>(data);
}

// Runs when the promise changes state and passes the description to done, or null if none was
// produced. The description is freed right after done returns, so the callback must take what it
// needs as text.
void onDescription(GstPromise *promise, gpointer user)
{
    auto *call = static_cast<OfferCall *>(user);
    GstWebRTCSessionDescription *desc = nullptr;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        const GstStructure *reply = gst_promise_get_reply(promise);
        if (reply) {
            if (gst_structure_has_field(reply, "offer"))
                gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
            else if (gst_structure_has_field(reply, "answer"))
                gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
        }
    }
    call->done(desc);
    if (desc)
        gst_webrtc_session_description_free(desc);
    // Drops the reference made in createDescription. With the last one freeCall deletes call, so
    // nothing may touch it after this line.
    gst_promise_unref(promise);
}

void createDescription(GstElement *webrtc, const char *signal, std::function<void(GstWebRTCSessionDescription *)> done)
{
    // The call goes with the promise, also when it is never answered.
    auto *call = new OfferCall{std::move(done)};
    GstPromise *promise = gst_promise_new_with_change_func(onDescription, call, freeCall);
    g_signal_emit_by_name(webrtc, signal, nullptr, promise);
}

std::string jsepText(const char *type, const std::string &sdp)
{
    return std::string("{\"type\":\"") + type + "\",\"sdp\":" + jsonQuoted(sdp) + "}";
}

} // namespace

// Sorts an event by the handle it came from: first the two publishers, then the feeds. It runs on
// the media thread, so it may change both without further locking against other events.
void JanusMedia::handle(const JanusReply &event)
{
    const std::string kind = event.text("janus");
    const uint64_t sender = uint64_t(event.number("sender"));
    if (kind == "keepalive" || kind == "ack" || kind == "webrtcup" || kind == "media" || kind == "slowlink")
        return;
    if (kind == "timeout") {
        // lost clears m_feeds and the handles, hence the return straight after it.
        lost("the media server timed the session out");
        return;
    }
    if (kind == "hangup" || kind == "detached") {
        for (auto &entry : m_feeds) {
            if (entry.second->handle == sender) {
                const uint64_t feed = entry.first;
                // Copied before dropFeed destroys the entry. The pending entry is written after
                // the drop, because dropFeed also erases the feed from m_pendingFeeds, and the
                // next retryPending subscribes again.
                const std::pair<unsigned, unsigned char> who{entry.second->uid, entry.second->pic};
                log(2, "a feed's connection ended (" + event.text("reason") + "); it is taken again");
                dropFeed(feed);
                m_pendingFeeds[feed] = who;
                break;
            }
        }
        return;
    }
    if (kind != "event" || !event.has("plugindata.data")) {
        log(2, "an event of the media server was dropped (" + (kind.empty() ? std::string("no kind") : kind) + ")");
        return;
    }
    const std::string what = event.text("plugindata.data.videoroom");
    const std::string jsepType = event.text("jsep.type");
    const std::string sdp = event.text("jsep.sdp");
    if (event.has("plugindata.data.error_code")) {
        log(3, "the media server reported error " + std::to_string(event.number("plugindata.data.error_code")));
        // A subscription refused (the feed went away meanwhile) is given up.
        for (const auto &entry : m_feeds) {
            if (entry.second->handle == sender) {
                dropFeed(entry.first);
                // dropFeed has erased the entry under the iterator, so the loop must end here.
                break;
            }
        }
        return;
    }

    for (unsigned char pic = 0; pic < 2; ++pic) {
        Publisher &pub = m_pub[pic];
        // An unused publisher has handle 0, so an event without a sender must not be allowed to
        // match it.
        if (sender == 0 || sender != pub.handle)
            continue;
        if (what == "joined") {
            // Stored before the list of publishers is read, so that addPublishers recognises this
            // feed as our own and skips it.
            pub.feed = uint64_t(event.number("plugindata.data.id"));
            if (pic == 0)
                publishers(event);
            // Publishing starts once joined; the offer goes out from the negotiation callback.
            if (!startPublishing(pic) || pic != 0)
                return;
            const bool first = !m_everUp;
            m_everUp = true;
            m_up = true;
            log(1, "joined the media room through " + m_server.url);
            m_host.mediaState(true, first);
            syncScreen();
            return;
        }
        if (jsepType == "answer" && pub.peer) {
            GstWebRTCSessionDescription *answer = parseSdp(sdp, GST_WEBRTC_SDP_TYPE_ANSWER);
            if (!answer) {
                log(3, "the media server's answer was not a usable SDP; dropped");
                return;
            }
            g_signal_emit_by_name(pub.peer->webrtc, "set-remote-description", answer, nullptr);
            gst_webrtc_session_description_free(answer);
        }
        // The room's news is taken from the camera's handle alone, so the screen's handle does not
        // process it a second time.
        if (pic != 0)
            return;
        publishers(event);
        // An id that is not held does no harm, since dropFeed returns when it finds nothing.
        if (event.has("plugindata.data.unpublished"))
            dropFeed(uint64_t(event.number("plugindata.data.unpublished")));
        if (event.has("plugindata.data.leaving"))
            dropFeed(uint64_t(event.number("plugindata.data.leaving")));
        return;
    }

    for (auto &entry : m_feeds) {
        Feed &feed = *entry.second;
        if (feed.handle != sender)
            continue;
        // This is the gateway's reply to subscribe's join, and here the gateway is the one that
        // offers.
        if (what == "attached" && jsepType == "offer")
            answerFeed(feed, sdp);
        return;
    }
}

// Candidates go to the gateway as they are found (trickle), then an end marker.
namespace {

using PeerLink = std::shared_ptr<JanusMedia::Peer::Link>;

// Gives each signal connection its own heap copy of the shared link, which freeBox deletes when
// the handler is disconnected.
PeerLink *boxed(const PeerLink &link)
{
    return new PeerLink(link);
}

void freeBox(gpointer data, GClosure *)
{
    delete static_cast<PeerLink *>(data);
}

} // namespace

void JanusMedia::trickle(uint64_t handle, unsigned mline, const std::string &candidate)
{
    // A posted candidate may be overtaken by a teardown, after which there is no session to send
    // it to.
    if (m_session == 0 || handle == 0)
        return;
    std::string error;
    // An empty candidate stands for the end of the candidates, and mline is then unused.
    const std::string body = candidate.empty()
                                 ? std::string("\"janus\":\"trickle\",\"candidate\":{\"completed\":true}")
                                 : "\"janus\":\"trickle\",\"candidate\":{\"sdpMLineIndex\":" + std::to_string(mline)
                                       + ",\"candidate\":" + jsonQuoted(candidate) + "}";
    request(handle, body, &error);
}

namespace {

// Called on a GStreamer thread, so the candidate is copied and the request left to the media
// thread. The link is checked again there: peers are destroyed on that same thread, so the second
// answer cannot change before the request is made.
void onCandidate(GstElement *, guint mline, gchar *candidate, gpointer user)
{
    const PeerLink link = *static_cast<PeerLink *>(user);
    if (!link->alive || !candidate)
        return;
    const std::string text(candidate);
    const uint64_t handle = link->handle;
    JanusMedia *media = link->media;
    media->postFromStream([media, link, handle, mline, text] {
        if (link->alive)
            media->trickleFor(handle, mline, text);
    });
}

void onGathering(GstElement *webrtc, GParamSpec *, gpointer user)
{
    const PeerLink link = *static_cast<PeerLink *>(user);
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    // The property also changes when gathering starts, and only its completion is passed on. Tasks
    // run in order, so the end marker follows the candidates posted before it.
    if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE || !link->alive)
        return;
    JanusMedia *media = link->media;
    const uint64_t handle = link->handle;
    media->postFromStream([media, link, handle] {
        if (link->alive)
            media->trickleFor(handle, 0, std::string());
    });
}

} // namespace

void JanusMedia::postFromStream(std::function<void()> task)
{
    post(std::move(task));
}

void JanusMedia::trickleFor(uint64_t handle, unsigned mline, const std::string &candidate)
{
    trickle(handle, mline, candidate);
}

namespace {

void onNegotiationNeeded(GstElement *webrtc, gpointer user)
{
    const PeerLink link = *static_cast<PeerLink *>(user);
    if (!link->alive)
        return;
    // The offer is set locally before it is sent, which is also what starts the gathering of
    // candidates. webrtcbin runs this callback on its own thread, so only the SDP text crosses to
    // the media thread.
    createDescription(webrtc, "create-offer", [webrtc, link](GstWebRTCSessionDescription *offer) {
        if (!offer || !link->alive)
            return;
        g_signal_emit_by_name(webrtc, "set-local-description", offer, nullptr);
        const std::string jsep = jsepText("offer", sdpText(offer));
        JanusMedia *media = link->media;
        const uint64_t handle = link->handle;
        media->postFromStream([media, link, handle, jsep] {
            if (link->alive)
                media->sendOffer(handle, jsep);
        });
    });
}

} // namespace

// Sends the offer with the "configure" request. The gateway's answer is not in this reply but
// comes as an event, which handle applies to the publisher's webrtcbin.
void JanusMedia::sendOffer(uint64_t handle, const std::string &jsep)
{
    std::string error;
    JanusReply ack = message(handle, "{\"request\":\"configure\",\"audio\":true,\"video\":true}", jsep, &error);
    if (!ack.valid())
        lost(error);
}

void JanusMedia::startNegotiation(Peer &peer)
{
    g_signal_connect_data(peer.webrtc, "on-ice-candidate", G_CALLBACK(onCandidate), boxed(peer.link), freeBox,
                          GConnectFlags(0));
    g_signal_connect_data(peer.webrtc, "notify::ice-gathering-state", G_CALLBACK(onGathering), boxed(peer.link),
                          freeBox, GConnectFlags(0));
    // Subscribers answer offers and must not make their own, so only a peer with a camera source
    // listens for this.
    if (peer.camera)
        g_signal_connect_data(peer.webrtc, "on-negotiation-needed", G_CALLBACK(onNegotiationNeeded),
                              boxed(peer.link), freeBox, GConnectFlags(0));
}

// --- publishers of the room and the feeds taken from them -----------------------------------

void JanusMedia::publishers(const JanusReply &event)
{
    addPublishers(event.objects("plugindata.data.publishers"));
}

// Watching: who publishes now, asked of the room (a watcher hears no events of the room).
void JanusMedia::listPublishers()
{
    constexpr int kListMs = 500;
    // Set before the request, so a slow reply does not push the next listing back. Because run may
    // sleep 200 ms, the real spacing can be somewhat longer.
    m_listAt = Clock::now() + std::chrono::milliseconds(kListMs);
    std::string error;
    const JanusReply reply = message(
        m_pub[0].handle, "{\"request\":\"listparticipants\",\"room\":" + std::to_string(m_room) + "}",
        std::string(), &error);
    if (!reply.valid()) {
        lost(error.empty() ? std::string("the media server did not list the room") : error);
        return;
    }
    std::vector<JanusReply> publishing;
    // No such room yet (nobody has joined it): nobody publishes.
    if (reply.text("plugindata.data.videoroom") == "participants") {
        std::vector<JanusReply> participants = reply.objects("plugindata.data.participants");
        for (JanusReply &participant : participants) {
            if (participant.number("publisher") == 1)
                publishing.push_back(std::move(participant));
        }
    }
    // Feeds no longer listed are dropped and new ones added: holding 5 and 7 while 7 and 9 are
    // listed drops 5, keeps 7 and takes 9.
    std::set<uint64_t> listed;
    for (const JanusReply &publisher : publishing)
        listed.insert(uint64_t(publisher.number("id")));
    // Collected first and dropped afterwards, because dropFeed erases from both maps being walked.
    std::vector<uint64_t> gone;
    for (const auto &entry : m_feeds) {
        if (!listed.count(entry.first))
            gone.push_back(entry.first);
    }
    for (const auto &entry : m_pendingFeeds) {
        if (!listed.count(entry.first))
            gone.push_back(entry.first);
    }
    for (uint64_t feed : gone)
        dropFeed(feed);
    addPublishers(publishing);
}

void JanusMedia::addPublishers(const std::vector<JanusReply> &list)
{
    for (const JanusReply &publisher : list) {
        const uint64_t feed = uint64_t(publisher.number("id"));
        unsigned uid = 0;
        unsigned char pic = 0;
        // Skips our own feeds and those already held or turned down. A pending feed is not
        // skipped; its entry is simply written again.
        if (feed == 0 || feed == m_pub[0].feed || feed == m_pub[1].feed || m_feeds.count(feed)
            || m_ignoredFeeds.count(feed))
            continue;
        // Our own uid is refused as well, so a participant does not hear or see itself under a
        // feed id left from an earlier session. Remembering the id keeps the message from being
        // logged at each listing.
        if (!parseFeedDisplay(publisher.text("display"), &uid, &pic) || uid == m_uid) {
            log(2, "a feed without a participant's name was ignored");
            m_ignoredFeeds.insert(feed);
            continue;
        }
        // A watcher reads cameras only.
        if (m_watchOnly && pic != 0) {
            m_ignoredFeeds.insert(feed);
            continue;
        }
        // New feeds go through the pending map, so retryPending is the one place that checks
        // membership before subscribing.
        m_pendingFeeds[feed] = {uid, pic};
    }
    retryPending();
}

void JanusMedia::retryPending()
{
    // A participant gone from the room's user list loses its feed here, whatever the gateway
    // still thinks of its connection.
    std::vector<std::pair<uint64_t, std::pair<unsigned, unsigned char>>> gone;
    for (const auto &entry : m_feeds) {
        if (!m_host.isMember(entry.second->uid))
            gone.push_back({entry.first, {entry.second->uid, entry.second->pic}});
    }
    for (const auto &feed : gone) {
        dropFeed(feed.first);
        // dropFeed clears the pending entry too, so it is put back afterwards. The loop below
        // keeps it waiting while isMember says no.
        m_pendingFeeds[feed.first] = feed.second; // taken again if it comes back
    }
    for (auto it = m_pendingFeeds.begin(); it != m_pendingFeeds.end();) {
        if (!m_host.isMember(it->second.first)) {
            ++it;
            continue;
        }
        const uint64_t feed = it->first;
        const auto who = it->second;
        // The entry is erased and the iterator moved on before subscribing, because subscribe may
        // call dropFeed, which erases from this map as well.
        it = m_pendingFeeds.erase(it);
        subscribe(feed, who.first, who.second);
    }
}

void JanusMedia::subscribe(uint64_t feedId, unsigned uid, unsigned char pic)
{
    std::string error;
    const uint64_t handle = attach(&error);
    if (!handle) {
        log(3, error);
        return;
    }
    auto feed = std::make_unique<Feed>();
    feed->id = feedId;
    feed->uid = uid;
    feed->pic = pic;
    feed->handle = handle;
    // Stored before the join is sent, so that a refusal can go through dropFeed, which also
    // detaches the handle.
    m_feeds[feedId] = std::move(feed);
    const std::string join = "{\"request\":\"join\",\"ptype\":\"subscriber\",\"room\":" + std::to_string(m_room)
                             + ",\"pin\":" + jsonQuoted(roomPin())
                             + ",\"streams\":[{\"feed\":" + std::to_string(feedId) + "}]}";
    JanusReply ack = message(handle, join, std::string(), &error);
    if (!ack.valid() || ack.text("janus") == "error")
        dropFeed(feedId);
}

// Ends a subscription, or a wait for one, and may be called with an unknown id. What is needed
// later is copied out before the entry is erased.
void JanusMedia::dropFeed(uint64_t feedId)
{
    const auto it = m_feeds.find(feedId);
    m_pendingFeeds.erase(feedId);
    if (it == m_feeds.end())
        return;
    const unsigned uid = it->second->uid;
    const unsigned char pic = it->second->pic;
    const uint64_t handle = it->second->handle;
    // This stops the feed's pipeline. It has to come before m_levelMutex is taken, because the
    // streaming threads being waited for take that lock in picture.
    m_feeds.erase(it);
    std::string ignored;
    request(handle, "\"janus\":\"detach\"", &ignored);
    // Meter, speaker and receiving state go with the camera's feed, so closing a screen leaves the
    // same participant's sound alone.
    if (pic != 0)
        return;
    std::lock_guard<std::mutex> lock(m_levelMutex);
    m_levels.erase(uid);
    m_receiving.erase(uid);
    dropSpeakerLocked(uid);
}

namespace {

// The context of one callback. The pad handler, the picture sink and the sound probe each own a
// separate copy and delete it through their own release function.
struct Receiver {
    PeerLink link;
    std::shared_ptr<Devices::SoundLevelMeter> meter;
    JanusMedia *media = nullptr;
};

// Called on a streaming thread for each decoded picture. No sample can be had at the end of the
// stream or while stopping, and that is not treated as an error.
GstFlowReturn onPicture(GstAppSink *sink, gpointer user)
{
    auto *receiver = static_cast<Receiver *>(user);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    GstVideoInfo info;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstCaps *caps = gst_sample_get_caps(sample);
    if (receiver->link->alive && buffer && caps && gst_video_info_from_caps(&info, caps)) {
        GstVideoFrame mapped;
        if (gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) {
            VideoFrame frame;
            // The planes are lent, not copied, so deliverPicture must finish with them or copy
            // them before it returns. Strides may be wider than the picture and are passed along.
            frame.y = static_cast<uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
            frame.u = static_cast<uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 1));
            frame.v = static_cast<uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 2));
            frame.y_stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0);
            frame.u_stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 1);
            frame.v_stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 2);
            frame.width = GST_VIDEO_FRAME_WIDTH(&mapped);
            frame.height = GST_VIDEO_FRAME_HEIGHT(&mapped);
            receiver->media->picture(receiver->link->uid, receiver->link->pic, frame);
            // The frame only pointed into the mapped buffer.
            frame.y = frame.u = frame.v = nullptr;
            gst_video_frame_unmap(&mapped);
        }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstPadProbeReturn onSound(GstPad *, GstPadProbeInfo *info, gpointer user)
{
    auto *receiver = static_cast<Receiver *>(user);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // The caps before this point fix one channel of 32-bit float at 48 kHz, so 20 ms arrive as
        // 3840 bytes, which is 960 samples.
        const int frames = int(map.size / sizeof(float));
        receiver->meter->add(reinterpret_cast<const float *>(map.data), frames, 1, 48000, nowMs());
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
}

void freeReceiver(gpointer data)
{
    delete static_cast<Receiver *>(data);
}

// Runs on a GStreamer thread when webrtcbin has a new stream, and attaches the branch that fits
// its kind. Sink pads and streams other than audio and video are passed over.
void onPad(GstElement *webrtc, GstPad *pad, gpointer user)
{
    auto *receiver = static_cast<Receiver *>(user);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || !receiver->link->alive)
        return;
    // The pad may not have settled its caps yet, and then those it could carry are asked for
    // instead.
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure *s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    const char *media = s ? gst_structure_get_string(s, "media") : nullptr;
    // Copied into a string because media points into the caps, which are released next.
    const std::string kind = media ? media : "";
    if (caps)
        gst_caps_unref(caps);
    // Pictures keep only the newest frame, so a slow host sees fewer of them instead of older
    // ones. A watcher's sound ends undecoded in a fakesink, since a pad left unlinked would make
    // the stream fail. Without PulseAudio the sound is still decoded and measured, but not played.
    std::string description;
    if (kind == "video")
        description = "rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=I420 "
                      "! appsink name=pictures sync=false max-buffers=1 drop=true";
    else if (kind == "audio" && receiver->media->watchOnly())
        description = "fakesink sync=false async=false";
    else if (kind == "audio")
        description = std::string("rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample "
                                  "! audio/x-raw,format=F32LE,rate=48000,channels=1 ! volume name=speaker ! ")
                      + (pulseAvailable() ? "pulsesink sync=false" : "fakesink sync=true");
    else
        return;
    GError *error = nullptr;
    // TRUE gives the bin a ghost pad for its open end, which is the "sink" pad linked below.
    GstElement *bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (!bin || error) {
        if (error)
            g_error_free(error);
        return;
    }
    GstElement *pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
    gst_bin_add(GST_BIN(pipeline), bin);
    // A copy for the new branch, because receiver itself belongs to the pad-added handler and
    // serves later pads too.
    auto *branch = new Receiver{receiver->link, receiver->meter, receiver->media};
    if (kind == "audio" && receiver->media->watchOnly()) {
        delete branch;
    } else if (kind == "video") {
        GstElement *sink = gst_bin_get_by_name(GST_BIN(bin), "pictures");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = onPicture;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, branch, freeReceiver);
        gst_object_unref(sink);
    } else {
        GstElement *volume = gst_bin_get_by_name(GST_BIN(bin), "speaker");
        receiver->media->addSpeaker(receiver->link->uid, volume);
        // The probe sits before the volume element, so the level shows what the participant sends
        // even when muted or turned down here.
        GstPad *sinkPad = gst_element_get_static_pad(volume, "sink");
        gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, onSound, branch, freeReceiver);
        gst_object_unref(sinkPad);
        gst_object_unref(volume);
    }
    // The bin must be running before the pad is linked, or the first buffers would meet an element
    // that does not accept data yet.
    gst_element_sync_state_with_parent(bin);
    GstPad *binPad = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, binPad);
    gst_object_unref(binPad);
    gst_object_unref(pipeline);
}

} // namespace

void JanusMedia::picture(unsigned uid, unsigned char pic, VideoFrame &frame)
{
    if (pic == 0) {
        // The lock covers only the set and is released before the host is called, so the host may
        // ask for level or receiving from inside its callback.
        std::lock_guard<std::mutex> lock(m_levelMutex);
        m_receiving.insert(uid);
    }
    m_host.deliverPicture(uid, pic, frame);
}

// Keeps its own reference to the volume element, replacing one left from an earlier branch, and at
// once applies the current volume and mute.
void JanusMedia::addSpeaker(unsigned uid, GstElement *volume)
{
    std::lock_guard<std::mutex> lock(m_levelMutex);
    auto &slot = m_speakers[uid];
    if (slot)
        gst_object_unref(slot);
    slot = GST_ELEMENT(gst_object_ref(volume));
    applyVolumesLocked();
}

// The caller holds m_levelMutex. An unknown uid is ignored.
void JanusMedia::dropSpeakerLocked(unsigned uid)
{
    const auto it = m_speakers.find(uid);
    if (it == m_speakers.end())
        return;
    gst_object_unref(it->second);
    m_speakers.erase(it);
}

// Builds the receiving pipeline for a feed, applies the gateway's offer and has an answer made and
// sent. It runs on the media thread, while pads and pictures arrive on GStreamer's.
void JanusMedia::answerFeed(Feed &feed, const std::string &sdp)
{
    GstWebRTCSessionDescription *offer = parseSdp(sdp, GST_WEBRTC_SDP_TYPE_OFFER);
    if (!offer) {
        log(3, "a feed's offer from the media server was not a usable SDP; dropped");
        return;
    }
    auto peer = std::make_unique<Peer>();
    peer->link->media = this;
    peer->link->handle = feed.handle;
    peer->link->uid = feed.uid;
    peer->link->pic = feed.pic;
    peer->pipeline = gst_pipeline_new(nullptr);
    peer->webrtc = gst_element_factory_make("webrtcbin", nullptr);
    // A class on a network of its own: 80 ms of jitter buffer instead of the default 200.
    g_object_set(peer->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 80u, nullptr);
    // The extra reference leaves one for the pipeline and one for ~Peer, which releases both.
    gst_bin_add(GST_BIN(peer->pipeline), GST_ELEMENT(gst_object_ref(peer->webrtc)));
    std::shared_ptr<Devices::SoundLevelMeter> meter;
    {
        // The meter is shared between the map, where level reads it, and the sound probe, so it
        // stays valid for the probe even after the map entry is erased.
        std::lock_guard<std::mutex> lock(m_levelMutex);
        auto &slot = m_levels[feed.uid];
        if (!slot)
            slot = std::make_shared<Devices::SoundLevelMeter>();
        meter = slot;
    }
    auto *receiver = new Receiver{peer->link, meter, this};
    // Connected before the offer is applied, since applying it is what leads to the pads.
    g_signal_connect_data(peer->webrtc, "pad-added", G_CALLBACK(onPad), receiver,
                          [](gpointer data, GClosure *) { delete static_cast<Receiver *>(data); }, GConnectFlags(0));
    startNegotiation(*peer);
    gst_element_set_state(peer->pipeline, GST_STATE_PLAYING);
    // Copied out because peer is empty after the move on the next lines.
    GstElement *webrtc = peer->webrtc;
    const PeerLink link = peer->link;
    feed.peer = std::move(peer);

    // Interrupting the promise means not waiting for its result. webrtcbin works through its
    // operations in order, so the answer below is still made from this offer.
    GstPromise *promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, "set-remote-description", offer, promise);
    gst_promise_interrupt(promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(offer);
    createDescription(webrtc, "create-answer", [webrtc, link](GstWebRTCSessionDescription *answer) {
        if (!answer || !link->alive)
            return;
        g_signal_emit_by_name(webrtc, "set-local-description", answer, nullptr);
        const std::string jsep = jsepText("answer", sdpText(answer));
        JanusMedia *media = link->media;
        const uint64_t handle = link->handle;
        media->postFromStream([media, link, handle, jsep] {
            if (link->alive)
                media->sendAnswer(handle, jsep);
        });
    });
}

// "start" carries the answer and asks the gateway to begin sending. A failure is logged and
// touches one feed, whereas a failed offer ends the session.
void JanusMedia::sendAnswer(uint64_t handle, const std::string &jsep)
{
    std::string error;
    message(handle, "{\"request\":\"start\"}", jsep, &error);
    if (!error.empty())
        log(3, error);
}

// --- the camera's pictures -------------------------------------------------------------------

namespace {

// The picture into a new buffer of tightly packed I420 planes (even sizes).
GstBuffer *packedI420(const VideoFrame &frame, int w, int h)
{
    // For 160 x 120 this is 19200 bytes of luma and twice 4800 of chroma, 28800 together. w and h
    // must be even and no larger than the frame.
    const size_t ySize = size_t(w) * h;
    const size_t cSize = size_t(w / 2) * (h / 2);
    GstBuffer *out = gst_buffer_new_allocate(nullptr, ySize + 2 * cSize, nullptr);
    GstMapInfo map;
    if (!gst_buffer_map(out, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(out);
        return nullptr;
    }
    uint8_t *dst = map.data;
    // Copied row by row because the source's stride may be wider than its picture, while the
    // output has no padding.
    for (int row = 0; row < h; ++row)
        std::memcpy(dst + size_t(row) * w, frame.y + size_t(row) * frame.y_stride, size_t(w));
    dst += ySize;
    for (int row = 0; row < h / 2; ++row)
        std::memcpy(dst + size_t(row) * (w / 2), frame.u + size_t(row) * frame.u_stride, size_t(w / 2));
    dst += cSize;
    for (int row = 0; row < h / 2; ++row)
        std::memcpy(dst + size_t(row) * (w / 2), frame.v + size_t(row) * frame.v_stride, size_t(w / 2));
    gst_buffer_unmap(out, &map);
    // The buffer belongs to the caller, who passes it on to the appsrc.
    return out;
}

// A black picture of width x height in buffer.
void blackPicture(std::vector<uint8_t> &buffer, VideoFrame &frame, int width, int height)
{
    const size_t ySize = size_t(width) * height;
    const size_t cSize = size_t(width / 2) * (height / 2);
    // In video range black is luma 16 with both chroma values at 128. assign sets the luma plane
    // and resize fills only the bytes it adds. The frame points into buffer and holds until the
    // buffer is changed again.
    buffer.assign(ySize, 16);
    buffer.resize(ySize + 2 * cSize, 128);
    frame.y = buffer.data();
    frame.u = frame.y + ySize;
    frame.v = frame.u + cSize;
    frame.width = width;
    frame.height = height;
    frame.y_stride = width;
    frame.u_stride = frame.v_stride = width / 2;
}

} // namespace

// The sender thread: at each tick it pushes one picture to each publisher that wants one. It stays
// clear of the media thread's tasks, so a slow request does not halt the pictures.
void JanusMedia::sendTick()
{
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> blackBuffer;
    unsigned sequence = 0;
    // Per picture: the size and the publisher whose appsrc has the caps.
    int width[2] = {0, 0};
    int height[2] = {0, 0};
    unsigned long long captioned[2] = {0, 0};
    auto next = Clock::now();
    while (!m_senderStop) {
        // At 15 frames a second the step is 66 ms; a rate below 1 is treated as 1 to avoid
        // dividing by zero.
        next += std::chrono::milliseconds(1000 / std::max(1, m_fps.load()));
        const auto now = Clock::now();
        // After a delay the schedule restarts from now, instead of sending a burst to catch up.
        if (next < now)
            next = now;
        std::this_thread::sleep_until(next);
        const bool wanted[2] = {m_camera.load(), m_screen.load()};
        if (!m_up)
            continue;
        GstElement *sources[2] = {nullptr, nullptr};
        unsigned long long serials[2] = {0, 0};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int pic = 0; pic < 2; ++pic) {
                // A new publisher gets one picture even with the camera closed: its offer (and
                // with it the sound) waits for the picture's caps.
                if (m_pub[pic].peer && m_pub[pic].peer->camera
                    && (wanted[pic] || m_pub[pic].serial != captioned[pic])) {
                    // The reference keeps the appsrc alive after the lock is released, even if the
                    // media thread drops the publisher meanwhile. It is given back at the end of
                    // the loop below.
                    sources[pic] = GST_ELEMENT(gst_object_ref(m_pub[pic].peer->camera));
                    serials[pic] = m_pub[pic].serial;
                }
            }
        }
        if (!sources[0] && !sources[1])
            continue;
        VideoFrame frame;
        // One picture is made per tick, and the camera and the screen both send it when both are
        // on.
        if (wanted[0] || wanted[1])
            m_host.makePicture(buffer, frame, ++sequence);
        for (int pic = 0; pic < 2; ++pic) {
            GstElement *source = sources[pic];
            if (!source)
                continue;
            VideoFrame black;
            const VideoFrame *picture = &frame;
            if (!wanted[pic]) {
                // Keeps the size last sent, so closing the camera around a reconnect does not
                // change the format; before any picture it is 160 x 120.
                blackPicture(blackBuffer, black, width[pic] ? width[pic] : 160, height[pic] ? height[pic] : 120);
                picture = &black;
            }
            if (picture->y && picture->width > 1 && picture->height > 1) {
                const int w = picture->width & ~1;
                const int h = picture->height & ~1;
                // Caps are set on a new size and also for a new publisher, whose appsrc has none.
                // If no usable picture came, captioned stays behind and the next tick tries again.
                if (w != width[pic] || h != height[pic] || serials[pic] != captioned[pic]) {
                    GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width",
                                                        G_TYPE_INT, w, "height", G_TYPE_INT, h, "framerate",
                                                        GST_TYPE_FRACTION, m_fps.load(), 1, nullptr);
                    gst_app_src_set_caps(GST_APP_SRC(source), caps);
                    gst_caps_unref(caps);
                    width[pic] = w;
                    height[pic] = h;
                    captioned[pic] = serials[pic];
                }
                // The push takes over the buffer, so it is not released here.
                if (GstBuffer *out = packedI420(*picture, w, h))
                    gst_app_src_push_buffer(GST_APP_SRC(source), out);
            }
            gst_object_unref(source);
        }
    }
}

} // namespace RoomWire
