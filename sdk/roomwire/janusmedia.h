#pragma once

// Camera and microphone of a room through a Janus VideoRoom (an SFU) with WebRTC on this side
// through GStreamer's webrtcbin. One VideoRoom room per class room (created by the first to
// join, with a secret and a PIN derived from the configured secret); each participant publishes
// one feed named by its uid (VP8 camera pictures from the frame, Opus sound) and subscribes to
// the feeds of the room's other members. Everything with the gateway runs on the media thread;
// GStreamer's threads only post work to it. A lost gateway is noticed by the long poll and the
// room is joined again (publishing included) once it answers.

#include "sdk/roomwire/devices/soundlevel.h"
#include "sdk/roomwire/janusapi.h"
#include "sdk/roomwire/redisvideo.h"
#include "sdk/roomwire/roomwire.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

typedef struct _GstElement GstElement;

namespace RoomWire {

// What the media side needs of its frame: the video side's pictures and members, and word of
// the gateway.
class MediaHost : public VideoHost {
public:
    // The gateway is up (media flows through it) or not (the frame's own video path serves).
    // first: the first answer since the room was entered; later changes are losses and returns.
    virtual void mediaState(bool up, bool first) = 0;
    // The gateway cannot be used at all for this room (wrong address or secret).
    virtual void mediaFailed(unsigned code) = 0;
};

// A feed's display name: "<uid>" for the camera, "<uid>:1" for the screen. False otherwise.
bool parseFeedDisplay(const std::string &display, unsigned *uid, unsigned char *pic);

class JanusMedia {
public:
    JanusMedia(MediaHost &host, const MediaServer &server);
    ~JanusMedia();
    JanusMedia(const JanusMedia &) = delete;
    JanusMedia &operator=(const JanusMedia &) = delete;

    // Watching only (before setRoom): nothing is published and the room is not joined; the
    // camera feeds of the members (isMember) are read from the room's participant list, sound
    // dropped. For class watching.
    void setWatchOnly() { m_watchOnly = true; }
    bool watchOnly() const { return m_watchOnly; }
    // The room entered (room 0: left).
    void setRoom(unsigned room, unsigned uid);
    // Camera pictures are sent while on; the feed stays published (others keep the last one).
    void setCamera(bool on);
    void setMic(bool on);
    // The screen's pictures go out as a feed of their own ("<uid>:1") at the capture's size
    // while on.
    void setScreen(bool on, int width, int height);
    void setFps(int fps) { m_fps = fps > 0 && fps <= 60 ? fps : 15; }
    // 0..255 as the speaker volume, for every remote sound.
    void setSpeakerVolume(int volume);
    void setRemoteMuted(unsigned uid, bool muted);
    // 0..100 of the remote uid's decoded sound; 0 when none.
    int level(unsigned uid);
    bool up() const { return m_up; }
    // Remote uids whose pictures have arrived through the gateway.
    std::set<unsigned> receiving();
    void stop();

    static bool available();

    // For GStreamer's callbacks.
    void postFromStream(std::function<void()> task);
    void trickleFor(uint64_t handle, unsigned mline, const std::string &candidate);
    void sendOffer(uint64_t handle, const std::string &jsep);
    void sendAnswer(uint64_t handle, const std::string &jsep);
    void picture(unsigned uid, unsigned char pic, VideoFrame &frame);
    void addSpeaker(unsigned uid, GstElement *volume);

private:
public:
    struct Peer;
    struct Feed;

private:
    void post(std::function<void()> task);
    void run();
    void pollLoop(uint64_t session);
    void connect();
    void lost(const std::string &why);
    void tearDown();
    void handle(const JanusReply &event);
    void publishers(const JanusReply &data);
    void addPublishers(const std::vector<JanusReply> &publishers);
    void listPublishers();
    void subscribe(uint64_t feed, unsigned uid, unsigned char pic);
    std::string roomPin() const;
    bool joinPublisher(unsigned char pic, std::string *error);
    bool startPublishing(unsigned char pic);
    void syncScreen();
    void dropFeed(uint64_t feed);
    void retryPending();
    void startNegotiation(Peer &peer);
    void answerFeed(Feed &feed, const std::string &sdp);
    void trickle(uint64_t handle, unsigned mline, const std::string &candidate);
    JanusReply request(uint64_t handle, const std::string &members, std::string *error);
    JanusReply message(uint64_t handle, const std::string &body, const std::string &jsep, std::string *error);
    uint64_t attach(std::string *error);
    void sendTick();
    void applyVolumesLocked();
    void dropSpeakerLocked(unsigned uid);
    void log(int level, const std::string &text) { m_host.logLine(level, "media: " + text); }

    MediaHost &m_host;
    const MediaServer m_server;
    std::unique_ptr<JanusHttp> m_http;
    std::unique_ptr<JanusHttp> m_pollHttp;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
    std::thread m_poller;
    std::thread m_sender;
    std::atomic<bool> m_senderStop{false};

    // The media thread's own.
    unsigned m_room = 0;
    unsigned m_uid = 0;
    uint64_t m_session = 0;
    // The camera's and the screen's feeds; the peers are replaced under m_mutex (the sender
    // reads them).
    struct Publisher {
        uint64_t handle = 0;
        uint64_t feed = 0;
        std::unique_ptr<Peer> peer;
        unsigned long long serial = 0;
    };
    Publisher m_pub[2];
    unsigned long long m_publisherSerial = 0;
    std::map<uint64_t, std::unique_ptr<Feed>> m_feeds;
    // Feeds (uid, picture) of uids not yet in the user list.
    std::map<uint64_t, std::pair<unsigned, unsigned char>> m_pendingFeeds;
    std::set<uint64_t> m_ignoredFeeds;
    std::atomic<bool> m_watchOnly{false};
    std::chrono::steady_clock::time_point m_listAt;
    bool m_everUp = false;
    bool m_failed = false;
    bool m_reportedUnreachable = false;
    std::chrono::steady_clock::time_point m_retryAt;
    unsigned long long m_generation = 0;

    std::atomic<bool> m_up{false};
    std::atomic<bool> m_camera{false};
    std::atomic<bool> m_screen{false};
    std::atomic<int> m_screenWidth{1280};
    std::atomic<int> m_screenHeight{720};
    std::atomic<bool> m_mic{false};
    std::atomic<int> m_fps{15};
    std::atomic<int> m_volume{255};

    std::mutex m_levelMutex;
    std::map<unsigned, std::shared_ptr<Devices::SoundLevelMeter>> m_levels;
    std::set<unsigned> m_muted;
    std::map<unsigned, GstElement *> m_speakers; // each remote sound's volume element (a reference)
    std::set<unsigned> m_receiving;
};

} // namespace RoomWire
