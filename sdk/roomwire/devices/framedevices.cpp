#include "sdk/roomwire/devices/framedevices.h"

#include "deskrec/capture/log.h"
#include "sdk/roomwire/devices/devicenames.h"
#include "sdk/roomwire/devices/soundsessions.h"
#include "sdk/roomwire/devices/v4l2camera.h"
#include "sdk/roomwire/devices/wavclip.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace RoomWire {
namespace Devices {

const char *const kSyntheticMicName = "Synthetic microphone (no microphone found)";
const char *const kNullSpeakerName = "Null speaker (no speaker found)";
const char *const kPatternCameraName = "Test pattern camera (no camera found)";

namespace {

// A camera would come out as Output, so callers settle the camera case before asking.
AudioDirection directionOf(Kind kind)
{
    return kind == Kind::Mic ? AudioDirection::Input : AudioDirection::Output;
}

// The recorder's capture logs through one process-wide callback: its lines go to the first
// frame whose devices are alive.
std::mutex g_captureLogMutex;
std::vector<DeviceHost *> g_captureLogHosts;

void captureLog(MediaFileRecorder::SDK_LOG_LEVEL level, const wchar_t *message)
{
    if (level == MediaFileRecorder::LOG_DETAIL || !message)
        return;
    std::string text;
    std::mbstate_t state{};
    char bytes[8];
    for (const wchar_t *p = message; *p; ++p) {
        // Converted by the C library's current locale; a character it cannot express becomes "?"
        // and the rest of the line still follows.
        const size_t n = std::wcrtomb(bytes, *p, &state);
        text.append(n == size_t(-1) ? "?" : std::string(bytes, n));
    }
    std::lock_guard<std::mutex> lock(g_captureLogMutex);
    if (!g_captureLogHosts.empty())
        g_captureLogHosts.front()->deviceLog(int(level), "capture: " + text);
}

} // namespace

FrameDevices::FrameDevices(DeviceHost *host) : m_host(host), m_pulse(PulseDevices::instance())
{
    {
        std::lock_guard<std::mutex> lock(g_captureLogMutex);
        if (g_captureLogHosts.empty())
            MediaFileRecorder::SetLogCallbackImpl(&captureLog);
        g_captureLogHosts.push_back(host);
    }
    m_listener = m_pulse->addListener(
        [this](const std::vector<AudioChange> &changes) { onAudioChanges(changes); });
}

FrameDevices::~FrameDevices()
{
    // The sessions stop first, with m_micUses at 0, so a change still being delivered restarts
    // nothing. removeListener() then waits for that delivery, and it must run without m_mutex
    // because onAudioChanges() takes it.
    shutdown();
    m_pulse->removeListener(m_listener);
    std::lock_guard<std::mutex> lock(g_captureLogMutex);
    g_captureLogHosts.erase(std::remove(g_captureLogHosts.begin(), g_captureLogHosts.end(), m_host),
                            g_captureLogHosts.end());
}

void FrameDevices::shutdown()
{
    // The order m_mutex before m_cameraMutex is the one select() and setCameraWanted() use; the
    // reverse here could deadlock with them.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_micUses = 0;
    m_mic.reset();
    m_speaker.reset();
    std::lock_guard<std::mutex> camera(m_cameraMutex);
    m_cameraWanted = false;
    m_source = CameraSource::None;
    m_camera.reset();
}

void FrameDevices::log(int level, const std::string &text)
{
    m_host->deviceLog(level, text);
}

std::vector<FrameDevices::Entry> FrameDevices::entriesLocked(Kind kind)
{
    std::vector<Entry> out;
    if (kind == Kind::Camera) {
        for (const CameraDevice &camera : listV4l2Cameras())
            out.push_back({Entry::V4l2, camera.id, camera.label});
    } else if (m_pulse->ensureConnected()) {
        for (const AudioDevice &device : m_pulse->devices(directionOf(kind)))
            out.push_back({Entry::Sound, device.id, device.label});
    }
    if (out.empty() && deviceFallbacksEnabled()) {
        const char *name = kind == Kind::Mic       ? kSyntheticMicName
                           : kind == Kind::Speaker ? kNullSpeakerName
                                                   : kPatternCameraName;
        out.push_back({Entry::StandIn, std::string(), name});
    }
    return out;
}

// Looks the device up afresh each time, so a choice whose device is gone stays in m_chosen and
// takes effect again once the name is listed. With "B" chosen and "A" the default, unplugging B
// gives A, and a lookup after B's return gives B. False, with out untouched, when nothing is
// listed.
bool FrameDevices::inUseLocked(Kind kind, Entry *out)
{
    const std::vector<Entry> entries = entriesLocked(kind);
    if (entries.empty())
        return false;
    const std::string &chosen = m_chosen[int(kind)];
    const std::string fallback = kind == Kind::Camera ? std::string() : m_pulse->defaultId(directionOf(kind));
    const auto pick = [&](auto match) {
        const auto it = std::find_if(entries.begin(), entries.end(), match);
        if (it == entries.end())
            return false;
        *out = *it;
        return true;
    };
    if (!chosen.empty() && pick([&](const Entry &e) { return e.name == chosen; }))
        return true;
    if (!fallback.empty() && pick([&](const Entry &e) { return e.id == fallback; }))
        return true;
    *out = entries.front();
    return true;
}

int FrameDevices::count(Kind kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kept so that the indexes the caller goes on to pass to name() still mean the same devices
    // after a change.
    m_listed[int(kind)] = entriesLocked(kind);
    return int(m_listed[int(kind)].size());
}

int FrameDevices::name(Kind kind, int index, char out[128])
{
    if (!out)
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry entry;
    if (index == -1) {
        if (!inUseLocked(kind, &entry))
            return -1;
    } else {
        std::vector<Entry> &listed = m_listed[int(kind)];
        if (listed.empty())
            listed = entriesLocked(kind);
        if (index < 0 || index >= int(listed.size()))
            return -1;
        entry = listed[size_t(index)];
    }
    // At most 127 bytes, so the closing zero fits in out's 128.
    const std::string text = fitDeviceName(entry.name);
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return 0;
}

// Matches the full listed name and leaves m_listed alone. The index comes back even if the
// restarted device then fails to start; the choice is kept all the same.
int FrameDevices::select(Kind kind, const std::string &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::vector<Entry> entries = entriesLocked(kind);
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const Entry &e) { return e.name == name; });
    if (it == entries.end())
        return -1;
    m_chosen[int(kind)] = name;
    // m_micUses rather than m_mic decides, so a microphone still wanted after a failed start is
    // tried again on the new device.
    if (kind == Kind::Mic && m_micUses)
        restartMicLocked();
    else if (kind == Kind::Speaker && m_speaker)
        restartSpeakerLocked();
    else if (kind == Kind::Camera) {
        std::lock_guard<std::mutex> camera(m_cameraMutex);
        restartCameraLocked();
    }
    return int(it - entries.begin());
}

// --- microphone -----------------------------------------------------------------------------

bool FrameDevices::restartMicLocked()
{
    // The old session goes before the new one opens, and the id is cleared with it, so a failed
    // start leaves neither a session nor an id that onAudioChanges() could match.
    m_mic.reset();
    m_micId.clear();
    Entry entry;
    if (!inUseLocked(Kind::Mic, &entry))
        return false;
    std::unique_ptr<SoundSession> mic;
    if (entry.type == Entry::Sound)
        mic = std::make_unique<PulseMicrophone>(entry.id);
    else
        mic = std::make_unique<SyntheticMicrophone>();
    if (!mic->start()) {
        log(3, "the microphone \"" + entry.name + "\" does not start");
        return false;
    }
    m_mic = std::move(mic);
    m_micId = entry.id;
    return true;
}

// One session serves both uses, with a bit for each. Test and class together make 1 | 2 = 3;
// stopMic(kMicTest) leaves 2 and the microphone runs on, and it closes when the value reaches 0.
int FrameDevices::startMic(MicUse use)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const unsigned before = m_micUses;
    m_micUses |= use;
    if (m_mic)
        return 0;
    if (restartMicLocked())
        return 0;
    m_micUses = before;
    return -1;
}

void FrameDevices::stopMic(MicUse use)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_micUses &= ~unsigned(use);
    if (m_micUses == 0) {
        m_mic.reset();
        m_micId.clear();
    }
}

int FrameDevices::micLevel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mic ? m_mic->level() : 0;
}

// --- speaker --------------------------------------------------------------------------------

bool FrameDevices::restartSpeakerLocked()
{
    m_speaker.reset();
    m_speakerId.clear();
    Entry entry;
    if (!m_clip || !inUseLocked(Kind::Speaker, &entry))
        return false;
    std::unique_ptr<SoundSession> speaker;
    if (entry.type == Entry::Sound)
        speaker = std::make_unique<PulseSpeaker>(entry.id, m_clip);
    else
        speaker = std::make_unique<NullSpeaker>(m_clip);
    if (!speaker->start()) {
        log(3, "the speaker \"" + entry.name + "\" does not play");
        return false;
    }
    m_speaker = std::move(speaker);
    m_speakerId = entry.id;
    return true;
}

int FrameDevices::startSpeakerTest(const std::string &wavPath)
{
    // The file is read before the lock is taken, so other calls do not wait for the disk, and an
    // unusable file leaves a running test as it was.
    auto clip = std::make_shared<WavClip>();
    std::string error;
    if (!readWavFile(wavPath, clip.get(), &error)) {
        log(2, "startSpeakerTest: " + error + ": " + wavPath);
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clip = std::move(clip);
    return restartSpeakerLocked() ? 0 : -1;
}

void FrameDevices::stopSpeakerTest()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_speaker.reset();
    m_speakerId.clear();
    m_clip.reset();
}

bool FrameDevices::speakerTestRunning()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_speaker != nullptr;
}

int FrameDevices::speakerLevel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_speaker ? m_speaker->level() : 0;
}

// --- volumes ----------------------------------------------------------------------------------

int FrameDevices::volume(Kind kind)
{
    Entry entry;
    {
        // The lock covers only the choice of the device; the query below waits for the server's
        // answer on a copy of the entry, without holding up other calls of this frame.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (kind == Kind::Camera || !inUseLocked(kind, &entry) || entry.type != Entry::Sound)
            return -1;
    }
    return m_pulse->volume(directionOf(kind), entry.id);
}

bool FrameDevices::setVolume(Kind kind, int volume255)
{
    Entry entry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (kind == Kind::Camera || !inUseLocked(kind, &entry) || entry.type != Entry::Sound)
            return false;
    }
    return m_pulse->setVolume(directionOf(kind), entry.id, volume255);
}

bool FrameDevices::inUseIsStandIn(Kind kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry entry;
    return !inUseLocked(kind, &entry) || entry.type == Entry::StandIn;
}

// --- changes of the sound server's devices ---------------------------------------------------

void FrameDevices::onAudioChanges(const std::vector<AudioChange> &changes)
{
    // Collected under the lock and delivered after it is released: the host may call back into
    // this object, and std::mutex cannot be taken twice by one thread.
    struct Notice {
        bool added;
        Kind kind;
        std::string name;
        bool ended;
    };
    std::vector<Notice> notices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const AudioChange &change : changes) {
            const Kind kind = change.direction == AudioDirection::Input ? Kind::Mic : Kind::Speaker;
            bool ended = false;
            if (!change.added && kind == Kind::Mic && m_mic && m_micId == change.device.id) {
                // A test of a microphone that went ends; the class microphone goes on with
                // whatever is in use now.
                ended = (m_micUses & kMicTest) != 0;
                m_micUses &= ~unsigned(kMicTest);
                m_mic.reset();
                m_micId.clear();
                // The catalog stored its new lists before this notice was queued, so the lookup
                // does not fall on a stale entry. Uses of 3 have dropped to 2 here and restart; a
                // test alone has dropped from 1 to 0 and does not.
                if (m_micUses)
                    restartMicLocked();
            } else if (!change.added && kind == Kind::Speaker && m_speaker
                       && m_speakerId == change.device.id) {
                ended = true;
                m_speaker.reset();
                m_speakerId.clear();
                // Without the clip nothing can resume the test when the speaker comes back.
                m_clip.reset();
            }
            notices.push_back({change.added, kind, change.device.label, ended});
        }
    }
    for (const Notice &notice : notices) {
        if (notice.added)
            m_host->deviceAdded(notice.kind, notice.name);
        else
            m_host->deviceRemoved(notice.kind, notice.name, notice.ended);
    }
}

// --- camera ----------------------------------------------------------------------------------

int FrameDevices::checkCamera()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry entry;
    if (!inUseLocked(Kind::Camera, &entry))
        return -1;
    if (entry.type == Entry::V4l2 && !cameraAccessible(entry.id)) {
        log(3, "the camera \"" + entry.name + "\" cannot be opened");
        return -1;
    }
    return 0;
}

void FrameDevices::setCameraWanted(bool wanted, bool patternOnly)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::lock_guard<std::mutex> camera(m_cameraMutex);
    m_cameraWanted = wanted;
    m_patternOnly = patternOnly;
    restartCameraLocked();
}

// Needs both mutexes: inUseLocked() reads the choices under m_mutex, and the video threads use the
// fields set here under m_cameraMutex. Not wanted gives None, a V4L2 device in use gives V4l2, and
// other wanted cases give Pattern.
void FrameDevices::restartCameraLocked()
{
    Entry entry;
    const bool v4l2 = m_cameraWanted && !m_patternOnly && inUseLocked(Kind::Camera, &entry)
        && entry.type == Entry::V4l2;
    // Keeps the open camera if it is still the right one, so its pictures do not break off; a lost
    // one with the same id is opened anew.
    if (v4l2 && m_camera && m_camera->id() == entry.id && !m_camera->lost())
        return;
    m_camera.reset();
    m_cameraName.clear();
    m_source = !m_cameraWanted ? CameraSource::None : v4l2 ? CameraSource::V4l2 : CameraSource::Pattern;
    if (!v4l2)
        return;
    DeviceHost *host = m_host;
    m_camera = std::make_unique<V4l2Camera>(
        entry.id, [host](int level, const std::string &text) { host->deviceLog(level, text); });
    m_cameraName = entry.name;
    m_camera->start();
}

namespace {

// frame shows the planes of view, owning nothing.
void showPlanes(VideoFrame &frame, const VideoFrame &view)
{
    frame.y = view.y;
    frame.u = view.u;
    frame.v = view.v;
    frame.width = view.width;
    frame.height = view.height;
    frame.y_stride = view.y_stride;
    frame.u_stride = view.u_stride;
    frame.v_stride = view.v_stride;
}

} // namespace

bool FrameDevices::localPicture(std::vector<uint8_t> &buffer, VideoFrame &frame,
                                const Rect &capture, const PatternMaker &pattern)
{
    std::string lost;
    {
        std::lock_guard<std::mutex> lock(m_cameraMutex);
        // A capture with either side zero or less means no size was asked, and the source's own
        // size is taken. 0 x 720 therefore counts as not asked.
        const bool asked = capture.w > 0 && capture.h > 0;
        bool ok = false;
        if (m_source == CameraSource::V4l2 && m_camera) {
            if (m_camera->lost()) {
                lost = m_cameraName;
                m_camera.reset();
                m_cameraName.clear();
                // Lost matches neither branch on later calls, so the removal is told once; the
                // state lasts until a restart or shutdown sets another.
                m_source = CameraSource::Lost;
            } else if (const AVFrame *picture = m_camera->newestPicture()) {
                const int width = asked ? capture.w : picture->width;
                const int height = asked ? capture.h : picture->height;
                ok = m_scaler.convert(*picture, width, height, buffer, &frame);
            }
        } else if (m_source == CameraSource::Pattern) {
            // The pattern is drawn at its own size; another asked size is converted to.
            VideoFrame drawn;
            pattern(m_patternBuffer, drawn);
            if (!asked || (drawn.width == capture.w && drawn.height == capture.h)) {
                // The planes move with the storage.
                buffer.swap(m_patternBuffer);
                showPlanes(frame, drawn);
                ok = frame.y != nullptr;
            } else {
                const uint8_t *planes[] = {drawn.y, drawn.u, drawn.v, nullptr};
                const int strides[] = {drawn.y_stride, drawn.u_stride, drawn.v_stride, 0};
                ok = m_scaler.convert(planes, strides, drawn.width, drawn.height,
                                      AV_PIX_FMT_YUV420P, capture.w, capture.h, buffer, &frame);
            }
        }
        // Both work in place on the converted or drawn output, so the camera's own picture stays
        // unaltered. The switches are atomics read per picture and take effect with the next one.
        if (ok && m_mirror)
            mirrorPicture(frame);
        if (ok && m_beauty)
            smoothPicture(frame, m_smoothScratch);
        if (lost.empty())
            return ok;
    }
    // Told with m_cameraMutex released, so the host can call setCameraWanted() from here.
    m_host->deviceRemoved(Kind::Camera, lost, true);
    return false;
}

} // namespace Devices
} // namespace RoomWire
