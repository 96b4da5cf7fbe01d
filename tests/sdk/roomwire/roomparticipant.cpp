// One participant of a room on the room server, as a process of its own, driven by commands on
// stdin and printing every callback on stdout:
//   roomparticipant <room> <uid> <identity> <name>      (ROOMWIRE_SERVER names the server)
// Commands, one a line: ctrl|chat <receiver> <text>, kv <key> <value>, kvdel <key>,
// graph <keep> <text>, camera on|off, screen on|off (a 640x360 capture),
// color <y> <u> <v> (of the camera's picture), play <uid> [pic], mic on|off, flush, quit; level <uid> answers the uid's sound level as its rc,
// pictures <uid> the count of the uid's pictures received. Each answers "result(<word>,<rc>)".
// Callbacks print as "event <line>", the first remote picture of each sender as
// "event frame(<uid>,<pic>,<width>x<height>,<y of the first pixel>)".

#include "sdk/roomwire/roomwire.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "sdk/roomwire/screencapture.h"
#include "tests/sdk/roomwire/recordingsink.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

using namespace RoomWire;

namespace {

std::mutex g_out;

void print(const std::string &line)
{
    std::lock_guard<std::mutex> lock(g_out);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class FirstFrames : public IRemoteVideoFilter {
public:
    void on_remote_video_frame(unsigned uid, unsigned char pic, VideoFrame *frame) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (frame)
            ++m_counts[uid];
        if (!frame || !m_seen.insert({uid, pic}).second)
            return;
        print("event frame(" + std::to_string(uid) + "," + std::to_string(pic) + ","
              + std::to_string(frame->width) + "x" + std::to_string(frame->height) + ","
              + std::to_string(frame->y ? frame->y[0] : -1) + ")");
    }

    int count(unsigned uid)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_counts[uid];
    }

private:
    std::mutex m_mutex;
    std::set<std::pair<unsigned, unsigned char>> m_seen;
    std::map<unsigned, int> m_counts;
};

// ROOMPARTICIPANT_SCREEN=pattern: the screen share sends a flat picture of the asked size
// instead of grabbing the X display, which the media tests do not need and a loaded machine's
// display may refuse.
class PatternScreen final : public ScreenCapture {
public:
    ~PatternScreen() override { stop(); }
    bool start(const Rect &rect, std::shared_ptr<ScreenPictures> out, std::string *error) override
    {
        stop();
        const std::string problem = screenRectProblem(rect, kMaxScreenSide, kMaxScreenSide);
        if (!problem.empty()) {
            *error = problem;
            return false;
        }
        m_running = true;
        m_thread = std::thread([this, rect, out] {
            while (m_running) {
                if (const std::shared_ptr<ScreenPicture> picture = out->spare(rect.w, rect.h)) {
                    std::fill(picture->planes.begin(), picture->planes.end(), uint8_t(128));
                    out->publish(picture);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kScreenFps));
            }
        });
        return true;
    }
    void stop() override
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool running() const override { return m_thread.joinable(); }

private:
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

void logLine(int level, const char *text)
{
    print("log " + std::to_string(level) + " " + (text ? text : ""));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <room> <uid> <identity> <name>\n", argv[0]);
        return 2;
    }
    const unsigned room = unsigned(std::stoul(argv[1]));
    const unsigned uid = unsigned(std::stoul(argv[2]));
    const unsigned identity = unsigned(std::stoul(argv[3]));

    const char *screen = std::getenv("ROOMPARTICIPANT_SCREEN");
    if (screen && std::string(screen) == "pattern")
        setScreenCaptureFactory([] { return std::unique_ptr<ScreenCapture>(new PatternScreen); });

    RecordingSink sink;
    sink.onLine = [](const QString &line) { print("event " + line.toStdString()); };
    FirstFrames frames;
    IZoneFrame *frame = create_zone_frame();
    if (!frame || frame->init(&sink, logLine, &sink, 1) != 0) {
        print("result(init,-1)");
        return 1;
    }
    frame->addRemoteVideoFilter(&frames);
    Control::setIdentity(uid, identity);
    JoinInfo join;
    join.uid = uid;
    join.room_id = room;
    join.course_id = "course-" + std::to_string(room);
    join.user_name = argv[4];
    print("result(join," + std::to_string(frame->connectRoom(&join)) + ")");

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        int rc = -1;
        if (word == "ctrl" || word == "chat") {
            unsigned receiver = 0;
            std::string text;
            in >> receiver;
            std::getline(in >> std::ws, text);
            rc = word == "ctrl"
                     ? frame->sendCtrlMessage(receiver, 0, text.data(), unsigned(text.size()))
                     : frame->sendChatMessage(receiver, 0, text.data(), unsigned(text.size()));
        } else if (word == "kv") {
            unsigned key = 0;
            std::string value;
            in >> std::hex >> key >> std::dec;
            std::getline(in >> std::ws, value);
            rc = frame->kvSet(key, value.data(), unsigned(value.size()));
        } else if (word == "kvdel") {
            unsigned key = 0;
            in >> std::hex >> key;
            rc = frame->kvDelete(key);
        } else if (word == "graph") {
            int keep = 0;
            std::string text;
            in >> keep;
            std::getline(in >> std::ws, text);
            rc = frame->sendGraphData(static_cast<unsigned char>(keep), text.data(),
                                      unsigned(text.size()));
        } else if (word == "camera") {
            std::string on;
            in >> on;
            Rect rect{0, 0, 160, 120};
            if (on == "on")
                frame->openCamera(&rect);
            else
                frame->closeCamera();
            rc = 0;
        } else if (word == "screen") {
            std::string on;
            in >> on;
            Rect rect{0, 0, 640, 360};
            if (on == "on")
                frame->openScreenCapture(&rect);
            else
                frame->closeScreenCapture();
            rc = 0;
        } else if (word == "color") {
            unsigned y = 0, u = 0, v = 0;
            in >> y >> u >> v;
            Control::setVideoColor(uid, static_cast<unsigned char>(y), static_cast<unsigned char>(u),
                                   static_cast<unsigned char>(v));
            rc = 0;
        } else if (word == "play") {
            unsigned sender = 0;
            unsigned pic = 0;
            in >> sender;
            in >> pic;
            frame->startPlay(sender, static_cast<unsigned char>(pic ? 1 : 0));
            rc = 0;
        } else if (word == "mic") {
            std::string on;
            in >> on;
            if (on == "on")
                frame->startLocalAudio();
            else
                frame->stopLocalAudio();
            rc = 0;
        } else if (word == "level" || word == "pictures") {
            unsigned sender = 0;
            in >> sender;
            rc = word == "level" ? frame->remoteAudioLevel(sender) : frames.count(sender);
        } else if (word == "flush") {
            Control::flush(frame);
            rc = 0;
        } else if (word == "quit") {
            break;
        }
        print("result(" + word + "," + std::to_string(rc) + ")");
    }
    frame->removeRemoteVideoFilter(&frames);
    destroy_zone_frame();
    print("result(quit,0)");
    return 0;
}
