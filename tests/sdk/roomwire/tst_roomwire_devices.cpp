// The room stand-in's real devices against a sound server of the test's own (a null sink and a
// sine source), and the parts of the device layer one by one: the level meter, the WAV reader,
// the picture conversions and the device names.

#include "deskrec/capture/channellayout.h"
#include "deskrec/capture/wasaudiocapture.h"
#include "sdk/roomwire/devices/camerapictures.h"
#include "sdk/roomwire/devices/devicenames.h"
#include "sdk/roomwire/devices/framedevices.h"
#include "sdk/roomwire/devices/soundlevel.h"
#include "sdk/roomwire/devices/v4l2camera.h"
#include "sdk/roomwire/devices/wavclip.h"
#include "sdk/roomwire/roomwire.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/sdk/roomwire/recordingsink.h"
#include "tests/sdk/roomwire/redisserver.h"
#include "tests/support/sanitizerslowdown.h"
#include "tests/support/soundserver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

using namespace RoomWire;
using OV::Test::kSanitizerSlowdown;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The frame's log lines (the log is a plain function, so the lines gather here).
std::mutex g_logMutex;
// Guarded by g_logMutex and shared by every Client, whose frames all log through collectLog.
// init() empties it before each test and each data row, so a test that counts lines sees only
// those written since then.
QStringList g_log;

// Handed to each frame as its log function. The lock lets a frame log from whatever thread it
// likes while logLines() copies the list; the first argument is dropped, as the tests look at the
// text alone.
void collectLog(int, const char *text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log << QString::fromUtf8(text);
}

QStringList logLines()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log;
}

void clearLog()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
}

// A frame together with the sink that receives its events. The sink has to outlive the frame: the
// destructor's body destroys the frame first, and the sink member goes only after that.
struct Client {
    RecordingSink sink;
    IZoneFrame *frame = nullptr;

    Client()
    {
        frame = Control::createFrame();
        frame->init(&sink, &collectLog, &sink, 1);
    }
    ~Client() { Control::destroyFrame(frame); }
    // The identity does not travel in JoinInfo: it is registered with Control under the uid before
    // the connect. The result is only connectRoom's own answer; a test that needs the finished
    // connection waits for "connect(0" in the sink.
    int join(unsigned room, unsigned uid, unsigned identity)
    {
        Control::setIdentity(uid, identity);
        JoinInfo join;
        join.uid = uid;
        join.room_id = room;
        join.course_id = "course-1";
        join.user_name = "user";
        return frame->connectRoom(&join);
    }

    QStringList mics() { return names(frame->micCount(), &IZoneFrame::micName); }
    QStringList speakers() { return names(frame->speakerCount(), &IZoneFrame::speakerName); }
    QStringList cameras() { return names(frame->cameraCount(), &IZoneFrame::cameraName); }
    // Index -1 asks for the device in use instead of a list entry. A non-zero answer becomes a
    // null QString, which compares equal to an empty one. The buffer holds the longest name, 127
    // bytes, and its terminator.
    QString inUse(int (IZoneFrame::*nameOf)(int, char *))
    {
        char name[128] = {};
        return (frame->*nameOf)(-1, name) == 0 ? QString::fromUtf8(name) : QString();
    }

private:
    // The member pointer lets one loop serve the microphones, speakers and cameras. The count is
    // read once, so an index that no longer answers 0 by the time it is asked is left out and the
    // list may be shorter than count.
    QStringList names(int count, int (IZoneFrame::*nameOf)(int, char *))
    {
        QStringList out;
        for (int i = 0; i < count; ++i) {
            char name[128] = {};
            if ((frame->*nameOf)(i, name) == 0)
                out << QString::fromUtf8(name);
        }
        return out;
    }
};

// Everything the sound server plays on a sink, read from the sink's monitor, mixed down to mono.
class MonitorRecorder final : public MediaFileRecorder::IAudioCaptureDataCb
{
public:
    // DEV_SPEAKER makes the capture read what the named sink plays, not a microphone. The
    // constructor only sets things up; blocks arrive after start().
    explicit MonitorRecorder(const std::string &sink) : m_capture(MediaFileRecorder::DEV_SPEAKER)
    {
        m_capture.SetDeviceName(sink);
        m_capture.AddDataCb(this);
    }
    // The stop belongs in the destructor's body: members are destroyed in reverse order, so
    // m_samples and m_mutex would go before m_capture, and a block delivered in between would use
    // them after their end.
    ~MonitorRecorder() override { m_capture.Stop(); }
    bool start() { return m_capture.Start() == 0; }

    // samples counts frames, each holding one float per channel, interleaved. The channels are
    // averaged, so a stereo frame of 0.2 and 0.6 is kept as 0.4. One value is stored per frame,
    // which makes an index in m_samples a time: index / rate seconds after the capture's first
    // frame.
    void OnAudioData(const unsigned char *data, int samples, MediaFileRecorder::DEV_TYPE,
                     const MediaFileRecorder::AudioFormat *format) override
    {
        // At least one channel, so that a layout code counted as 0 channels neither divides by
        // zero below nor drops the samples.
        const int channels = std::max(1, MediaFileRecorder::ChannelCountForCode(format->channel_layout));
        const float *in = reinterpret_cast<const float *>(data);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rate = format->sample_rate;
        for (int i = 0; i < samples; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += in[i * channels + c];
            m_samples.push_back(sum / float(channels));
        }
    }
    // 0 until the first block has come. Rate and samples are written under one lock, so once this
    // is positive the samples of that first block are in place too.
    int rate()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rate;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples.size();
    }
    // A copy, clamped at both ends: with 1000 samples held, range(900, 200) gives the last 100 and
    // range(1200, 10) gives none. The result can be shorter than asked, so callers that need a
    // full stretch wait on size() first.
    std::vector<float> range(size_t from, size_t count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        from = std::min(from, m_samples.size());
        count = std::min(count, m_samples.size() - from);
        return std::vector<float>(m_samples.begin() + long(from), m_samples.begin() + long(from + count));
    }

private:
    MediaFileRecorder::CWASAudioCapture m_capture;
    std::mutex m_mutex;
    int m_rate = 0;
    std::vector<float> m_samples;
};

// The first sample from `from` on that is not silence; 0 while there is none.
size_t soundOnset(MonitorRecorder &recorder, size_t from)
{
    // The whole size as the count is more than what is left after `from`; range() cuts it to the
    // samples that exist.
    const std::vector<float> heard = recorder.range(from, recorder.size());
    for (size_t i = 0; i < heard.size(); ++i) {
        // 0.01 of full scale is -40 dBFS, well under the clip's sound yet above the 1e-3 RMS that
        // the tests accept as silence.
        if (std::abs(heard[i]) > 0.01f)
            return from + i;
    }
    // 0 doubles as "nothing yet", so callers poll until the result is positive. The speaker test
    // takes `from` after the first block has arrived, which keeps a real onset away from index 0.
    return 0;
}

// No samples give 0, the same as silence. A test that wants to prove silence must therefore first
// make sure that the stretch it measures has been recorded.
double rmsOf(const std::vector<float> &samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// samples (at rate) brought to the clip's rate by linear interpolation.
std::vector<float> resampled(const std::vector<float> &samples, int rate, int toRate)
{
    std::vector<float> out;
    // Source samples per output sample: 48000 to 16000 gives 3, 44100 to 16000 gives 2.75625. In
    // the second case output 1 lies between samples 2 and 3 and is 0.24375 of the former plus
    // 0.75625 of the latter.
    const double step = double(rate) / toRate;
    // The bound keeps samples[i + 1] inside the vector, so the output ends just before the last
    // source sample, and an input of one sample or none gives an empty result.
    for (double at = 0; at + 1 < double(samples.size()); at += step) {
        const size_t i = size_t(at);
        const double f = at - double(i);
        out.push_back(float(samples[i] * (1 - f) + samples[i + 1] * f));
    }
    return out;
}

// The best normalised correlation of one loop's length of what was heard with the looping clip
// at any shift: near 1 when the clip is what plays.
double loopCorrelation(const std::vector<float> &heard, const std::vector<float> &clip)
{
    const size_t n = clip.size();
    // Fewer samples than one loop cannot be compared and count as no match, so the caller has to
    // pass at least clip.size() of them. What lies beyond that length is ignored.
    if (heard.size() < n || n == 0)
        return 0;
    // A whole loop holds the same energy at any shift, so the clip's norm is needed only once.
    // Dividing by both norms removes the volume: a clip heard at half level sums to 0.5 E, and 0.5
    // E / sqrt(0.25 E * E) is 1 again.
    double heardNorm = 0, clipNorm = 0;
    for (size_t i = 0; i < n; ++i) {
        heardNorm += double(heard[i]) * heard[i];
        clipNorm += double(clip[i]) * clip[i];
    }
    // Silence on either side would divide 0 by 0; it counts as no match.
    if (heardNorm <= 0 || clipNorm <= 0)
        return 0;
    // Starting at 0 means that a signal which only correlates negatively reports 0, not a negative
    // value.
    double best = 0;
    for (size_t shift = 0; shift < n; ++shift) {
        double sum = 0;
        for (size_t i = 0; i < n; ++i) {
            // The clip is read as a ring: with n = 100 and shift = 50, i = 70 reads clip[20]. One
            // subtraction is enough because i and shift are both below n, and it spares a division
            // in a loop that runs n * n times.
            const size_t j = i + shift < n ? i + shift : i + shift - n;
            sum += double(heard[i]) * clip[j];
        }
        best = std::max(best, sum);
    }
    return best / std::sqrt(heardNorm * clipNorm);
}

// Output that does not parse as a JSON array gives an empty array, so the lookups built on this
// find nothing and streamsNamed() counts 0 instead of failing.
QJsonArray pactlList(OV::Test::SoundServer &server, const QString &what)
{
    return QJsonDocument::fromJson(server.pactl({"-f", "json", "list", what})).array();
}

// name is the server's internal name, such as rec_sink; the description is what the frame shows as
// the device's name. A null string means there is no such device, which the tests check before
// they compare with it.
QString descriptionOf(OV::Test::SoundServer &server, const QString &what, const QString &name)
{
    for (const QJsonValue &v : pactlList(server, what)) {
        if (v.toObject().value("name").toString() == name)
            return v.toObject().value("description").toString();
    }
    return QString();
}

// Streams of the server's clients other than its own readers: the sink inputs and source
// outputs the stand-in has open.
int streamsNamed(OV::Test::SoundServer &server, const QString &what, const QString &mediaName)
{
    int n = 0;
    for (const QJsonValue &v : pactlList(server, what)) {
        // A missing object or key reads as an empty value at each step, so a stream without a
        // media.name simply does not match.
        if (v.toObject().value("properties").toObject().value("media.name").toString() == mediaName)
            ++n;
    }
    return n;
}

// A sink's volume in percent as the server reports it (first channel).
int sinkPercent(OV::Test::SoundServer &server, const QString &sink)
{
    const QString text = QString::fromUtf8(server.pactl({"get-sink-volume", sink}));
    // The first percentage in the output is taken. Without one the result is -1, which equals none
    // of the percentages a test expects.
    const QRegularExpressionMatch m = QRegularExpression(R"((\d+)%)").match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The test pattern's moving bar: the first brightest column of the middle row; -1 near either
// side, where the bar is cut and its first column stands still.
int barColumn(const VideoFrame &frame)
{
    // Rows are y_stride bytes apart, which may be more than the width; the search below covers the
    // width only, so padding cannot pass for the bar.
    const uint8_t *row = frame.y + size_t(frame.height / 2) * size_t(frame.y_stride);
    // max_element returns the first of equal values, so a bar several columns wide is reported by
    // its left edge.
    const int column = int(std::max_element(row, row + frame.width) - row);
    // For a picture 320 wide, columns 8 to 304 are reported, and 0 to 7 and 305 to 319 give -1.
    // barSteps() leaves out every pair with a -1 in it.
    return column < 8 || column > frame.width - 16 ? -1 : column;
}

// Notes a few numbers about each local picture instead of keeping the picture. Every entry carries
// the count of marks set before it, so that a test can flip a switch, call mark() and then look
// only at later pictures through stepsAfter().
class LocalPictures final : public ILocalVideoFilter
{
public:
    struct Seen {
        int width = 0;
        int height = 0;
        int bar = 0;
        // Counted along the middle row. The plain pattern has two values there, bar and
        // background; smoothing blends them at the bar's edges and so adds more.
        int distinctLuma = 0;
        long long after = 0; // the marks set before it
    };
    void on_local_video_frame(unsigned char pic, VideoFrame *frame) override
    {
        if (pic != 0 || !frame || !frame->y)
            return;
        const uint8_t *row = frame->y + size_t(frame->height / 2) * size_t(frame->y_stride);
        const std::set<uint8_t> values(row, row + frame->width);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back({frame->width, frame->height, barColumn(*frame), int(values.size()),
                          m_marks});
    }
    // Takes the same lock as the picture callback, so each picture falls clearly on one side of
    // the mark.
    void mark()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_marks;
    }
    // A copy, so a test can walk through it while further pictures arrive.
    std::vector<Seen> seen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
    long long m_marks = 0;
};

// The receiving side's counterpart of LocalPictures, keeping the bar's column per picture and the
// latest width. The width is 0 until a picture has come, and barSteps() divides by it, so callers
// wait for bars first.
class RemotePictures final : public IRemoteVideoFilter
{
public:
    void on_remote_video_frame(unsigned, unsigned char pic, VideoFrame *frame) override
    {
        if (pic != 0 || !frame || !frame->y)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bars.push_back(barColumn(*frame));
        m_width = frame->width;
    }
    std::vector<int> bars()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bars;
    }
    int width()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_width;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_bars;
    int m_width = 0;
};

// Steps of the bar between pictures, wrapped into (-width/2, width/2].
std::vector<int> barSteps(const std::vector<int> &bars, int width)
{
    std::vector<int> steps;
    for (size_t i = 1; i < bars.size(); ++i) {
        // A picture whose bar stood near a side yields no step, neither from the one before nor to
        // the one after. The list can therefore be shorter than the number of pictures less one,
        // which is why the tests wait on the count of steps.
        if (bars[i] < 0 || bars[i - 1] < 0)
            continue;
        // The pattern's bar comes round again, so the shorter way is taken. At width 320, going
        // from 300 to 10 is -290, which becomes +30; going from 10 to 300 is +290, which becomes
        // -30. Without this a wrap would look like a long move the other way.
        int step = (bars[i] - bars[i - 1]) % width;
        if (step > width / 2)
            step -= width;
        if (step <= -width / 2)
            step += width;
        steps.push_back(step);
    }
    return steps;
}

// The bar's steps in the pictures seen after the given marks; the picture being made during the
// switch may be either way, so the first is left out.
std::vector<int> stepsAfter(LocalPictures &pictures, long long marks)
{
    std::vector<int> bars;
    for (const auto &seen : pictures.seen()) {
        // A picture seen after a later mark counts as well, so this is everything since the given
        // mark. Four steps take at least six pictures: one is dropped, and the five bars that
        // remain give four differences.
        if (seen.after >= marks)
            bars.push_back(seen.bar);
    }
    if (!bars.empty())
        bars.erase(bars.begin());
    // 320 is the width at which the tests that use this open the camera; another width there would
    // wrap the steps wrongly.
    return barSteps(bars, 320);
}

QString stepsText(const std::vector<int> &steps)
{
    QStringList out;
    for (int s : steps)
        out << QString::number(s);
    return out.join(' ');
}

// An empty list is no proof of a direction, while all_of alone would be true for it.
bool allSteps(const std::vector<int> &steps, int step)
{
    return !steps.empty() && std::all_of(steps.begin(), steps.end(), [&](int s) { return s == step; });
}

bool hasVideoDevices()
{
    // Device nodes are not regular files, and QDir lists them only with the System filter.
    return !QDir("/dev").entryList({"video*"}, QDir::System).isEmpty();
}

// --- WAV files --------------------------------------------------------------------------------

void put16(QByteArray &out, int v)
{
    // WAV numbers are little-endian, low byte first: 0x1234 becomes 34 12, and the sample -2
    // becomes FE FF.
    out.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, int(v & 0xffff));
    put16(out, int(v >> 16));
}

// declared: the size the chunk claims, when it is not the body's.
QByteArray chunk(const QByteArray &id, const QByteArray &body, qint64 declared = -1)
{
    QByteArray out = id;
    // declared is 64 bits wide so that a claimed size such as 0xFFFFFFFE can be passed and still
    // be told from the -1 that means "the body's own size".
    put32(out, quint32(declared >= 0 ? declared : body.size()));
    out += body;
    // RIFF chunks start at even offsets. The filler byte is not part of the size: a body of "abc"
    // declares 3 and takes up 4 bytes.
    if (body.size() % 2)
        out.append('\0');
    return out;
}

// The body of a "fmt " chunk. The byte rate and the frame size are derived from the other fields:
// 16-bit stereo at 8000 Hz gives 32000 bytes a second and 4 bytes a frame. The values are not
// checked, so rows can ask for no channels, no rate or 12 bits.
QByteArray fmtBody(int format, int channels, int rate, int bits, int validBits = 0)
{
    QByteArray out;
    put16(out, format);
    put16(out, channels);
    put32(out, quint32(rate));
    put32(out, quint32(rate * channels * bits / 8));
    put16(out, channels * bits / 8);
    put16(out, bits);
    // The extensible form adds its own length and then 22 bytes: 2 for the valid bits, 4 for the
    // speaker mask and 16 for the sub-format. The mask is 4 (front centre) for mono, otherwise 3
    // (front left and right).
    if (format == 0xFFFE) {
        put16(out, 22);
        put16(out, validBits ? validBits : bits);
        put32(out, channels == 1 ? 4 : 3);
        // The PCM sub-format GUID.
        const unsigned char guid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        out.append(reinterpret_cast<const char *>(guid), 16);
    }
    return out;
}

QByteArray riff(const QByteArray &chunks, int declared = -1)
{
    QByteArray out = "RIFF";
    // The RIFF size counts everything after itself, so the four bytes of "WAVE" are added to the
    // chunks.
    put32(out, quint32(declared >= 0 ? declared : chunks.size() + 4));
    return out + "WAVE" + chunks;
}

// Samples of full scale +1/2 and -1/2 in each width.
QByteArray halfScaleSamples(int bits)
{
    QByteArray out;
    const int bytes = bits / 8;
    for (int sign : {1, -1}) {
        // 8-bit WAV samples are unsigned around 128, so the two halves are 192 and 64. The wider
        // formats are signed.
        if (bits == 8) {
            out.append(char(128 + sign * 64));
            continue;
        }
        // Half of full scale is 2^(bits - 2): 16384 of 32768 for 16 bits, 4194304 of 8388608 for
        // 24. The bytes follow low first, and the negative value keeps its two's complement form
        // when cut to the sample's width.
        const qint64 v = sign * (qint64(1) << (bits - 2));
        for (int b = 0; b < bytes; ++b)
            out.append(char((v >> (8 * b)) & 0xff));
    }
    return out;
}

// A mono 16-bit file of a tone.
QByteArray toneWav(int rate, int frames, double hz)
{
    QByteArray data;
    for (int i = 0; i < frames; ++i)
        put16(data, int(std::lround(16000 * std::sin(2 * kPi * hz * i / rate))));
    return riff(chunk("fmt ", fmtBody(1, 1, rate, 16)) + chunk("data", data));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Runs against one sound server that initTestCase() starts and the tests share, so a test puts
// back what it changes on rec_mic and rec_sink and unloads the modules it loaded. Qt Test runs the
// slots in the order of their declaration, and standInsWithoutASoundServer stops the server for
// good: a new test that needs sound has to stand before it.
class TestRoomWireDevices : public QObject
{
    Q_OBJECT

    OV::Test::SoundServer m_server;
    QString m_testWav;
    std::vector<float> m_clip;

    // Waits until the frame lists a device of that name.
    bool waitForListed(Client &client, QStringList (Client::*list)(), const QString &name)
    {
        QElapsedTimer timer;
        timer.start();
        // New devices reach the frame's list some time after the server has them, so the list is
        // polled every 20 ms for up to 5 seconds. qWait keeps the event loop running meanwhile.
        while (timer.elapsed() < 5000) {
            if ((client.*list)().contains(name))
                return true;
            QTest::qWait(20);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QStandardPaths::findExecutable("pulseaudio").size(), "pulseaudio is not installed");
        QVERIFY(m_server.start());
        m_testWav = QStringLiteral(OV_TEST_WAV);
        Devices::WavClip clip;
        std::string error;
        QVERIFY2(Devices::readWavFile(m_testWav.toStdString(), &clip, &error), error.c_str());
        // The speaker test compares this clip sample by sample with a mono mix, which the
        // interleaved samples of a stereo file would not match.
        QCOMPARE(clip.channels, 1);
        m_clip = clip.samples;
    }
    void cleanupTestCase() { m_server.stop(); }

    // Runs before every test and every data row. These settings belong to Control and not to a
    // Client, so without the reset they would carry over from one test to the next. The log is
    // emptied last, which also drops lines logged during the resets.
    void init()
    {
        Control::clearFailures();
        Control::resetHub();
        Control::setSoloMode(false);
        Control::setVideoRate(30);
        Control::setVideoSize(320, 240);
        for (auto kind : {Control::DeviceKind::Mic, Control::DeviceKind::Speaker,
                          Control::DeviceKind::Camera})
            Control::useMachineDevices(kind);
        clearLog();
    }

    // The server's sources (its monitors left out) and sinks by their descriptions, the defaults
    // in use; a name over 127 bytes is cut at a character boundary; two sinks of one description
    // are told apart.
    void listsAreTheServersDevices()
    {
        Client client;
        const QString mic = descriptionOf(m_server, "sources", "rec_mic");
        const QString speaker = descriptionOf(m_server, "sinks", "rec_sink");
        QVERIFY(!mic.isEmpty());
        QVERIFY(!speaker.isEmpty());
        QStringList monitors;
        for (const QJsonValue &v : pactlList(m_server, "sources")) {
            // A null sink brings a monitor source along. The check below that some were found
            // keeps the later search for them among the microphones from passing for want of
            // anything to look for.
            if (v.toObject().value("name").toString().endsWith(".monitor"))
                monitors << v.toObject().value("description").toString();
        }
        QVERIFY(!monitors.isEmpty());

        const QStringList mics = client.mics();
        QCOMPARE(mics, QStringList{mic});
        for (const QString &monitor : monitors)
            QVERIFY2(!mics.contains(monitor), qPrintable(monitor));
        QCOMPARE(client.inUse(&IZoneFrame::micName), mic);
        QVERIFY2(client.speakers().contains(speaker), qPrintable(client.speakers().join('|')));
        QCOMPARE(client.inUse(&IZoneFrame::speakerName), speaker);

        // 50 three-byte characters: 150 bytes, of which 42 characters fit.
        const QString longName = QString(50, QChar(0x58F0));
        // pactl answers with the module's index, which is kept to unload exactly this module
        // later; a null answer means that the command failed.
        const QByteArray module = m_server.pactl(
            {"load-module", "module-null-sink", "sink_name=long_sink",
             "sink_properties=device.description=" + longName});
        QVERIFY(!module.isNull());
        const QString cut = longName.left(42);
        QVERIFY2(waitForListed(client, &Client::speakers, cut), qPrintable(client.speakers().join('|')));
        QCOMPARE(cut.toUtf8().size(), 126);
        // A second sink of the same description is the same name with a number.
        const QByteArray twin = m_server.pactl(
            {"load-module", "module-null-sink", "sink_name=long_twin",
             "sink_properties=device.description=" + longName});
        QVERIFY(!twin.isNull());
        // The number needs room: one character fewer.
        const QString twinName = cut.left(cut.size() - 1) + " (2)";
        // 41 characters take 123 bytes and " (2)" takes 4, together exactly the limit. With 42
        // characters it would be 130.
        QCOMPARE(twinName.toUtf8().size(), 127);
        QVERIFY(waitForListed(client, &Client::speakers, twinName));
        QVERIFY(client.speakers().contains(cut));

        const QByteArray twinBytes = twinName.toUtf8();
        // Choosing by the numbered name must reach the second sink; the name in use shows that the
        // two are kept apart beyond the listing.
        client.frame->selectSpeaker(twinBytes.constData(), twinBytes.size());
        QCOMPARE(client.inUse(&IZoneFrame::speakerName), twinName);
        m_server.pactl({"unload-module", QString::fromUtf8(module.trimmed())});
        m_server.pactl({"unload-module", QString::fromUtf8(twin.trimmed())});
        QTRY_VERIFY(!client.speakers().contains(twinName));
        // A chosen device that is gone leaves the default in use.
        QCOMPARE(client.inUse(&IZoneFrame::speakerName), speaker);
    }

    // The level of the sine source (-6 dBFS) as the bars show it, for the microphone test and
    // for the class microphone; muting the source brings it down, stopping to 0.
    void micLevelIsTheSource_data()
    {
        QTest::addColumn<bool>("classMic");
        QTest::newRow("microphone test") << false;
        QTest::newRow("class microphone") << true;
    }
    void micLevelIsTheSource()
    {
        QFETCH(bool, classMic);
        Client client;
        QCOMPARE(client.join(40, 100, kIdentityStudent), 0);
        // Milliseconds the level may take to follow the source, stretched for builds with
        // sanitizers, which run slower.
        const int limit = 400 * kSanitizerSlowdown;
        QElapsedTimer timer;
        timer.start();
        if (classMic)
            client.frame->startLocalAudio();
        else
            QCOMPARE(client.frame->startMicTest(1), 0);
        // On the bars -60 dBFS is 0 and full scale is 100. The source's -9 dBFS comes to 100 * (1
        // - 9 / 60) = 85, so 60 is clearly the tone and not noise, with room for a window that is
        // still filling.
        QTRY_VERIFY_WITH_TIMEOUT(client.frame->micLevel() >= 60, limit);
        // The timer was started before the microphone was opened, so this also counts the time
        // spent inside the start call, which the macro's own timeout leaves out.
        QVERIFY2(timer.elapsed() <= limit, qPrintable(QString::number(timer.elapsed())));
        // RMS of a sine of half scale: -9 dBFS, 85 on the bars.
        QVERIFY2(client.frame->micLevel() <= 90, qPrintable(QString::number(client.frame->micLevel())));

        QVERIFY(!m_server.pactl({"set-source-mute", "rec_mic", "1"}).isNull());
        timer.restart();
        QTRY_VERIFY_WITH_TIMEOUT(client.frame->micLevel() <= 5, limit);
        QVERIFY2(timer.elapsed() <= limit, qPrintable(QString::number(timer.elapsed())));
        // The source is shared with the next row and the later tests, so the mute has to be
        // undone. The level coming back also shows that the drop was the mute and not a stream
        // that had ended.
        m_server.pactl({"set-source-mute", "rec_mic", "0"});
        QTRY_VERIFY_WITH_TIMEOUT(client.frame->micLevel() >= 60, limit);

        if (classMic)
            client.frame->stopLocalAudio();
        else
            client.frame->stopMicTest();
        // The level has to be 0 as soon as the stop returns, while the server may take a moment to
        // drop the stream, so only the next check waits.
        QCOMPARE(client.frame->micLevel(), 0);
        QTRY_COMPARE(streamsNamed(m_server, "source-outputs", "deskrec mic"), 0);
    }

    // The test sound plays on the chosen sink (the default, or another one), looping, and is
    // the file's sound; the other sink hears nothing; after the stop the sink is silent.
    void speakerTestPlaysOnTheSink_data()
    {
        QTest::addColumn<bool>("otherSink");
        QTest::newRow("default sink") << false;
        QTest::newRow("chosen sink") << true;
    }
    void speakerTestPlaysOnTheSink()
    {
        QFETCH(bool, otherSink);
        Client client;
        // Loaded in both rows, because the default sink's row also needs a second sink that must
        // stay silent.
        const QByteArray module = m_server.pactl({"load-module", "module-null-sink", "sink_name=other_sink",
                                                  "sink_properties=device.description=OtherSpeaker"});
        QVERIFY(!module.isNull());
        QVERIFY(waitForListed(client, &Client::speakers, "OtherSpeaker"));
        if (otherSink)
            client.frame->selectSpeaker("OtherSpeaker", 12);
        const QString sink = otherSink ? "other_sink" : "rec_sink";
        MonitorRecorder heard(sink.toStdString());
        MonitorRecorder elsewhere(otherSink ? "rec_sink" : "other_sink");
        QVERIFY(heard.start());
        QVERIFY(elsewhere.start());
        // The rate is unknown until the first block. Everything after this is measured in the
        // monitor's own samples, so the rate has to be read first.
        QTRY_VERIFY(heard.rate() > 0);
        const int rate = heard.rate();

        // Positions in the two recordings before the test sound starts; what was recorded up to
        // here is left out of the checks.
        const size_t before = heard.size();
        const size_t elsewhereBefore = elsewhere.size();
        QCOMPARE(client.frame->startSpeakerTest(m_testWav.toUtf8().constData()), 0);
        // One loop's length from a tenth of a second after the sound began, through the loop's
        // seam, is the file at some shift when the file plays looping.
        const size_t loop = size_t(rate) * m_clip.size() / 16000;
        size_t onset = 0;
        QTRY_VERIFY_WITH_TIMEOUT((onset = soundOnset(heard, before)) > 0, 5000);
        const size_t from = onset + size_t(rate) / 10;
        QTRY_VERIFY_WITH_TIMEOUT(heard.size() >= from + loop + size_t(rate) / 50, 10000);
        QVERIFY(client.frame->speakerLevel() > 30);
        // A hundredth of a second more than one loop is read, because rounding and the end of the
        // interpolation could otherwise leave fewer samples than the clip has, and
        // loopCorrelation() would answer 0.
        const std::vector<float> second = resampled(heard.range(from, loop + size_t(rate) / 100), rate, 16000);
        const double correlation = loopCorrelation(second, m_clip);
        QVERIFY2(correlation > 0.9, qPrintable(QString::number(correlation)));
        // An idle sink's monitor may first answer after a long sleep.
        QTRY_VERIFY_WITH_TIMEOUT(elsewhere.size() >= elsewhereBefore + loop, 5000);
        QVERIFY(rmsOf(elsewhere.range(elsewhereBefore, loop)) < 1e-3);

        client.frame->stopSpeakerTest();
        QCOMPARE(client.frame->speakerLevel(), 0);
        // What was buffered at the stop plays out within a tenth of a second.
        const size_t stopped = heard.size() + size_t(rate) / 4;
        // The measured stretch starts a quarter of a second after the stop and is itself a quarter
        // long: at 48000 Hz, 12000 samples are skipped and the next 12000 must be silent. Waiting
        // for them first matters, as an empty range also has an RMS of 0.
        QTRY_VERIFY_WITH_TIMEOUT(heard.size() >= stopped + size_t(rate) / 4, 5000);
        const double after = rmsOf(heard.range(stopped, size_t(rate) / 4));
        QVERIFY2(after < 1e-3, qPrintable(QString::number(after)));
        QCOMPARE(streamsNamed(m_server, "sink-inputs", "speaker test"), 0);
        // The next row loads a sink of the same name and expects this one gone from the server.
        m_server.pactl({"unload-module", QString::fromUtf8(module.trimmed())});
    }

    // A file that is not a usable WAV: -1, one log line naming it, nothing plays; a test already
    // running is not taken for it.
    void badSoundFilesPlayNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exists");
        const QByteArray pcm = halfScaleSamples(16);
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("not RIFF") << QByteArray("this is text, not sound\n") << true;
        QTest::newRow("float samples")
            << riff(chunk("fmt ", fmtBody(3, 1, 16000, 32)) + chunk("data", QByteArray(64, 0))) << true;
        QTest::newRow("data chunk past the end")
            << riff(chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("data", pcm, 100000)) << true;
        QTest::newRow("fmt chunk past the end")
            << riff(chunk("fmt ", fmtBody(1, 1, 16000, 16), 4000)) << true;
        QTest::newRow("no samples")
            << riff(chunk("fmt ", fmtBody(1, 1, 16000, 16)) + chunk("data", QByteArray())) << true;
    }
    void badSoundFilesPlayNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        QTemporaryDir dir;
        const QString path = dir.filePath("bad.wav");
        // The "missing" row writes nothing, so its path names a file that does not exist.
        if (exists)
            QVERIFY(writeFile(path, bytes));
        Client client;
        QCOMPARE(client.frame->startSpeakerTest(path.toUtf8().constData()), -1);
        // The path lies in a fresh temporary directory, so filtering by it picks out the lines
        // about this very file and no others.
        QTRY_COMPARE(logLines().filter(path).size(), 1);
        QCOMPARE(client.frame->speakerLevel(), 0);
        QCOMPARE(streamsNamed(m_server, "sink-inputs", "speaker test"), 0);
        Control::flush(client.frame);
        // Counted again after the flush, so that a second line arriving late would fail the test.
        QCOMPARE(logLines().filter(path).size(), 1);
    }

    // The volume of the sink in use, both ways.
    void speakerVolumeIsTheSinks_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("percent");
        QTest::newRow("silent") << 0 << 0;
        QTest::newRow("half") << 128 << 50;
        QTest::newRow("full") << 255 << 100;
    }
    void speakerVolumeIsTheSinks()
    {
        QFETCH(int, volume);
        QFETCH(int, percent);
        Client client;
        client.frame->setSpeakerVolume(volume);
        // 128 of 255 is 50.2 percent, which the server reports as 50. The read-back must
        // nevertheless be the 128 that was set.
        QTRY_COMPARE(sinkPercent(m_server, "rec_sink"), percent);
        QCOMPARE(client.frame->speakerVolume(), volume);
        // Set by someone else (the desktop's mixer): read back from the sink.
        m_server.pactl({"set-sink-volume", "rec_sink", QString::number(100 - percent) + "%"});
        // The same scale the other way: the "silent" row now sets 100 percent and expects 255, the
        // "full" row sets 0 and expects 0, and 50 percent is 127.5, rounded to 128.
        QTRY_COMPARE(client.frame->speakerVolume(), int(std::lround((100 - percent) * 255 / 100.0)));
        // rec_sink is shared by the tests, so it goes back to full volume.
        m_server.pactl({"set-sink-volume", "rec_sink", "100%"});
    }

    // A device unplugged during its test: the test stops, on_dev_removed names it, and nothing
    // goes on playing or recording on another device.
    void deviceGoneDuringItsTest_data()
    {
        QTest::addColumn<bool>("mic");
        QTest::newRow("microphone") << true;
        QTest::newRow("speaker") << false;
    }
    void deviceGoneDuringItsTest()
    {
        QFETCH(bool, mic);
        Client client;
        const QString name = mic ? "GoneMicrophone" : "GoneSpeaker";
        const QByteArray module = m_server.pactl(
            mic ? QStringList{"load-module", "module-null-source", "source_name=gone_dev",
                              "description=" + name}
                : QStringList{"load-module", "module-null-sink", "sink_name=gone_dev",
                              "sink_properties=device.description=" + name});
        QVERIFY(!module.isNull());
        QVERIFY(waitForListed(client, mic ? &Client::mics : &Client::speakers, name));
        QTRY_COMPARE(client.sink.count("devadded(" + name + ")"), 1);
        const QByteArray bytes = name.toUtf8();
        const QString what = mic ? "source-outputs" : "sink-inputs";
        const QString stream = mic ? "deskrec mic" : "speaker test";
        if (mic) {
            client.frame->selectMic(bytes.constData(), bytes.size());
            QCOMPARE(client.frame->startMicTest(1), 0);
        } else {
            client.frame->selectSpeaker(bytes.constData(), bytes.size());
            QCOMPARE(client.frame->startSpeakerTest(m_testWav.toUtf8().constData()), 0);
            // Sound must really be playing before the sink is unplugged, or the level of 0 checked
            // afterwards would prove nothing. The null source delivers silence, so for the
            // microphone the open stream below has to serve as the sign.
            QTRY_VERIFY(client.frame->speakerLevel() > 0);
        }
        QTRY_COMPARE(streamsNamed(m_server, what, stream), 1);

        m_server.pactl({"unload-module", QString::fromUtf8(module.trimmed())});
        QTRY_COMPARE(client.sink.count("devremoved(" + name + ")"), 1);
        QCOMPARE(client.frame->speakerLevel(), 0);
        QCOMPARE(client.frame->micLevel(), 0);
        // The streams are counted over the whole server and not per device, so one that had moved
        // to the default device would be found here as well.
        QTRY_COMPARE(streamsNamed(m_server, what, stream), 0);
        Control::flush(client.frame);
        // Repeated after the flush to catch a stream that is opened again once the removal has
        // been handled.
        QCOMPARE(streamsNamed(m_server, what, stream), 0);
        QCOMPARE(client.sink.count("devremoved("), 1);
        QVERIFY(!(mic ? client.mics() : client.speakers()).contains(name));
    }

    // Without a camera on the machine the moving pattern is the camera, at the asked size.
    void cameraIsThePatternWithoutVideoDevices()
    {
        if (hasVideoDevices())
            QSKIP("this machine has a /dev/video* device: see cameraIsTheV4l2Device");
        Control::setVideoSize(640, 480);
        Client client;
        QCOMPARE(client.cameras(), QStringList{Devices::kPatternCameraName});
        QCOMPARE(client.frame->startCameraTest(), 0);
        LocalPictures pictures;
        client.frame->addLocalVideoFilter(&pictures);
        // The filter is given pictures of the size in this rectangle, 320 x 240, not of the 640 x
        // 480 set above.
        Rect rect{0, 0, 320, 240};
        client.frame->openCamera(&rect);
        QTRY_VERIFY(pictures.seen().size() >= 3);
        // The filter is an object on the stack that dies before the client does, so the frame has
        // to let go of it first. Reading the list afterwards also means that it no longer grows.
        client.frame->removeLocalVideoFilter(&pictures);
        for (const auto &seen : pictures.seen()) {
            QCOMPARE(seen.width, 320);
            QCOMPARE(seen.height, 240);
        }
        client.frame->stopCameraTest();
        client.frame->closeCamera();
    }

    // Runs only where listV4l2Cameras() finds something. The first camera's label must be the
    // first listed name, and its pictures must come at the size of the opened rectangle. A real
    // camera may be slow to start, hence the longer wait; only the last picture's size is checked.
    void cameraIsTheV4l2Device()
    {
        const std::vector<Devices::CameraDevice> cameras = Devices::listV4l2Cameras();
        if (cameras.empty())
            QSKIP("no V4L2 camera on this machine: the pattern case runs instead");
        Client client;
        QCOMPARE(client.cameras().value(0), QString::fromStdString(cameras.front().label));
        QCOMPARE(client.frame->startCameraTest(), 0);
        LocalPictures pictures;
        client.frame->addLocalVideoFilter(&pictures);
        Rect rect{0, 0, 320, 240};
        client.frame->openCamera(&rect);
        QTRY_VERIFY_WITH_TIMEOUT(pictures.seen().size() >= 3, 10000);
        client.frame->removeLocalVideoFilter(&pictures);
        QCOMPARE(pictures.seen().back().width, 320);
        QCOMPARE(pictures.seen().back().height, 240);
        client.frame->stopCameraTest();
        client.frame->closeCamera();
    }

    // The mirror switch turns the local pictures round from the next picture on, and back; the
    // beauty switch softens the bar's edges.
    void mirrorAndBeautyTakeEffectAtOnce()
    {
        if (hasVideoDevices())
            QSKIP("follows the test pattern's bar; this machine's camera shows something else");
        Client client;
        LocalPictures pictures;
        client.frame->addLocalVideoFilter(&pictures);
        Rect rect{0, 0, 320, 240};
        client.frame->openCamera(&rect);
        QTRY_VERIFY(stepsAfter(pictures, 0).size() >= 4);

        // The pattern moves its bar one column to the right per picture, so every step is exactly
        // 1 and a lost or repeated picture would show.
        QVERIFY2(allSteps(stepsAfter(pictures, 0), 1), qPrintable(stepsText(stepsAfter(pictures, 0))));
        for (const auto &seen : pictures.seen())
            QCOMPARE(seen.distinctLuma, 2);

        // The switch comes before the mark. The other way round, several pictures made before the
        // switch could count as later ones, and stepsAfter() leaves out just one.
        client.frame->setMirror(true);
        pictures.mark();
        QTRY_VERIFY(stepsAfter(pictures, 1).size() >= 4);
        // In a mirrored picture the bar travels left, one column at a time.
        QVERIFY2(allSteps(stepsAfter(pictures, 1), -1), qPrintable(stepsText(stepsAfter(pictures, 1))));

        client.frame->setMirror(false);
        // Both switches change together. The step of 1 shows that the mirror is off again, and the
        // extra brightness values at the end show that the smoothing is on.
        client.frame->setBeautyEnabled(true);
        pictures.mark();
        QTRY_VERIFY(stepsAfter(pictures, 2).size() >= 4);
        QVERIFY2(allSteps(stepsAfter(pictures, 2), 1), qPrintable(stepsText(stepsAfter(pictures, 2))));
        const auto seen = pictures.seen();
        QVERIFY(seen.back().distinctLuma > 2);
        client.frame->removeLocalVideoFilter(&pictures);
        client.frame->closeCamera();
    }

    // What the room sends of the own camera is the device layer's picture: a peer on the room
    // server sees it mirrored.
    void sentPicturesAreTheLocalPictures()
    {
        if (hasVideoDevices())
            QSKIP("follows the test pattern's bar; this machine's camera shows something else");
        if (!RedisServer::available())
            QSKIP("redis-server is not installed");
        RedisServer server;
        QVERIFY2(server.start(), server.output().constData());
        // Set before the clients are created, so that their frames find the test's own server.
        qputenv("ROOMWIRE_SERVER", server.url());
        qputenv("ROOMWIRE_PASSWORD", server.password());
        {
            // The inner block ends both clients while the server still runs and the variables are
            // still set; they are cleared only after that.
            Client teacher;
            Client student;
            QCOMPARE(teacher.join(50, 100, kIdentityTeacher), 0);
            QCOMPARE(student.join(50, 200, kIdentityStudent), 0);
            QTRY_COMPARE(teacher.sink.count("connect(0"), 1);
            QTRY_COMPARE(student.sink.count("connect(0"), 1);
            teacher.frame->setMirror(true);
            Rect rect{0, 0, 320, 240};
            teacher.frame->openCamera(&rect);
            teacher.frame->startRecord(0);
            RemotePictures pictures;
            student.frame->addRemoteVideoFilter(&pictures);
            // 100 is the uid the teacher joined with.
            student.frame->startPlay(100, 0);
            QTRY_VERIFY_WITH_TIMEOUT(pictures.bars().size() >= 6, 10000);
            student.frame->removeRemoteVideoFilter(&pictures);
            const std::vector<int> steps = barSteps(pictures.bars(), pictures.width());
            // Leftwards: the pattern's bar moves right, the mirrored one left (a dropped picture
            // makes a longer step, never one the other way).
            const int leftwards = int(std::count_if(steps.begin(), steps.end(), [](int s) { return s < 0; }));
            // Six pictures give at most five steps, and one of them may fail to go left. A step of
            // 0, from a repeated picture, does not count as leftward either.
            QVERIFY2(leftwards >= int(steps.size()) - 1, qPrintable(QString::number(leftwards)));
            teacher.frame->closeCamera();
        }
        qunsetenv("ROOMWIRE_SERVER");
        qunsetenv("ROOMWIRE_PASSWORD");
    }

    // --- the parts -----------------------------------------------------------------------------

    void levelScale_data()
    {
        QTest::addColumn<double>("rms");
        QTest::addColumn<int>("level");
        QTest::newRow("full scale") << 1.0 << 100;
        QTest::newRow("above full scale") << 2.0 << 100;
        // The scale is 100 * (1 + dB / 60), rounded and held between 0 and 100: -20 dB gives 66.7
        // and so 67, -40 dB gives 33.3 and so 33. Silence has no finite decibel value and must
        // still come out as 0.
        QTest::newRow("-20 dBFS") << 0.1 << 67;
        QTest::newRow("-40 dBFS") << 0.01 << 33;
        QTest::newRow("-60 dBFS") << 0.001 << 0;
        QTest::newRow("below -60 dBFS") << 0.0001 << 0;
        QTest::newRow("silence") << 0.0 << 0;
    }
    void levelScale()
    {
        QFETCH(double, rms);
        QFETCH(int, level);
        QCOMPARE(Devices::SoundLevelMeter::levelForRms(rms), level);
    }

    // The meter hears the last 100 ms only: a loud start is forgotten once 100 ms of silence
    // followed, and a meter nobody feeds falls to 0.
    void meterWindow_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("blockFrames");
        QTest::newRow("48 kHz stereo, 10 ms blocks") << 48000 << 2 << 480;
        QTest::newRow("44.1 kHz mono, odd blocks") << 44100 << 1 << 333;
        QTest::newRow("16 kHz mono, one big block") << 16000 << 1 << 16000;
    }
    void meterWindow()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, blockFrames);
        Devices::SoundLevelMeter meter;
        // The meter takes the time as an argument, so the test moves its own clock and does not
        // have to sleep.
        int64_t now = 1000;
        std::vector<float> block(size_t(blockFrames) * size_t(channels));
        int frame = 0;
        // Feeds the given number of frames in blocks, the last one shorter if need be: one second
        // at 44100 in blocks of 333 is 132 full blocks and one of 144. The frame counter runs on
        // between blocks and calls, which keeps the sine free of jumps.
        const auto feed = [&](double amplitude, int frames) {
            for (int done = 0; done < frames; done += blockFrames) {
                const int n = std::min(blockFrames, frames - done);
                for (int i = 0; i < n; ++i, ++frame) {
                    for (int c = 0; c < channels; ++c)
                        block[size_t(i * channels + c)] = float(amplitude * std::sin(2 * kPi * 440 * frame / rate));
                }
                // Whole milliseconds only: 480 frames at 48000 are 10, while 333 at 44100 are 7.55
                // and move the clock by 7.
                now += int64_t(n) * 1000 / rate;
                meter.add(block.data(), n, channels, rate, now);
            }
        };
        feed(0.5, rate); // one second of a -6 dBFS sine: -9 dBFS RMS
        QVERIFY2(std::abs(meter.level(now) - 85) <= 1, qPrintable(QString::number(meter.level(now))));
        feed(0.0, rate / 10);
        QCOMPARE(meter.level(now), 0);
        feed(0.5, rate / 5);
        QVERIFY(meter.level(now) >= 84);
        // No new samples here, only a later time: once the last block is older than kStaleMs, the
        // level is 0 although the meter still holds a loud stretch.
        QCOMPARE(meter.level(now + Devices::SoundLevelMeter::kStaleMs + 1), 0);
    }

    void wavFormats_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("frames");
        for (int bits : {8, 16, 24, 32}) {
            QTest::addRow("%d-bit", bits)
                << riff(chunk("fmt ", fmtBody(1, 1, 8000, bits)) + chunk("data", halfScaleSamples(bits)))
                << 1 << 2;
            QTest::addRow("%d-bit extensible", bits)
                << riff(chunk("fmt ", fmtBody(0xFFFE, 1, 8000, bits)) + chunk("data", halfScaleSamples(bits)))
                << 1 << 2;
        }
        // The same two samples as in the mono rows, read here as the left and right halves of a
        // single frame.
        QTest::newRow("stereo")
            << riff(chunk("fmt ", fmtBody(1, 2, 8000, 16)) + chunk("data", halfScaleSamples(16)))
            << 2 << 1;
        // "abc" is stored with a filler byte. A reader that skips only the declared 3 bytes would
        // look for the data chunk one byte too early.
        QTest::newRow("odd-sized chunk before the data")
            << riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("LIST", "abc")
                    + chunk("data", halfScaleSamples(16)))
            << 1 << 2;
        QTest::newRow("trailing chunk after the data")
            << riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", halfScaleSamples(16))
                    + chunk("id3 ", "tags"))
            << 1 << 2;
    }
    void wavFormats()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, channels);
        QFETCH(int, frames);
        Devices::WavClip clip;
        std::string error;
        QVERIFY2(Devices::parseWav(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                   size_t(bytes.size()), &clip, &error),
                 error.c_str());
        QCOMPARE(clip.rate, 8000);
        QCOMPARE(clip.channels, channels);
        QCOMPARE(clip.frames(), frames);
        // Two values in every row, either two mono frames or one stereo frame.
        QCOMPARE(clip.samples.size(), size_t(2));
        // The tolerance allows for either way of scaling: an 8-bit 64 is 0.5 when divided by 128
        // and 0.504 when divided by 127.
        QVERIFY(std::abs(clip.samples[0] - 0.5f) < 0.01f);
        QVERIFY(std::abs(clip.samples[1] + 0.5f) < 0.01f);
    }

    void wavRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray fmt = chunk("fmt ", fmtBody(1, 1, 8000, 16));
        const QByteArray data = chunk("data", halfScaleSamples(16));
        QTest::newRow("empty") << QByteArray();
        // The length is given because the literal contains zero bytes, at which a QByteArray made
        // from the bare text would end.
        QTest::newRow("RIFF but not WAVE") << QByteArray("RIFF\x10\0\0\0AVI ", 12) + fmt;
        QTest::newRow("float") << riff(chunk("fmt ", fmtBody(3, 1, 8000, 32)) + chunk("data", QByteArray(8, 0)));
        QTest::newRow("12-bit") << riff(chunk("fmt ", fmtBody(1, 1, 8000, 12)) + data);
        QTest::newRow("no channels") << riff(chunk("fmt ", fmtBody(1, 0, 8000, 16)) + data);
        QTest::newRow("no rate") << riff(chunk("fmt ", fmtBody(1, 1, 0, 16)) + data);
        QTest::newRow("no data chunk") << riff(fmt);
        QTest::newRow("data past the end") << riff(fmt + chunk("data", halfScaleSamples(16), 0x7ffffff0));
        // The LIST body starts at byte 44, and 44 + 0xFFFFFFFE is 42 in 32 bits. A sum kept in 32
        // bits would thus pass the check against the end and step backwards in the file.
        QTest::newRow("chunk size wraps")
            << riff(fmt + chunk("LIST", "abcd", 0xFFFFFFFE) + data);
        // The chunk states its true size of 10, so it fits in the file and must be refused for
        // lacking the bits field.
        QTest::newRow("fmt chunk too short") << riff(chunk("fmt ", fmtBody(1, 1, 8000, 16).left(10)) + data);
        // One byte, where a mono 16-bit frame takes two.
        QTest::newRow("half a sample frame") << riff(fmt + chunk("data", QByteArray(1, 0)));
        QTest::newRow("truncated header") << QByteArray("RIFF\x24\0\0\0WA", 10);
    }
    void wavRefused()
    {
        QFETCH(QByteArray, bytes);
        Devices::WavClip clip;
        std::string error;
        QVERIFY(!Devices::parseWav(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                   size_t(bytes.size()), &clip, &error));
        // A refusal has to give its reason, as the speaker test's log line depends on callers
        // having something to report.
        QVERIFY(!error.empty());
    }

    // A file over the size limit is refused before it is read.
    void wavTooLarge()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("big.wav"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file starts as a proper WAV of 60 bytes, so its size is the one thing left to
        // refuse. Growing it to one byte over the limit tests the smallest size that is too large.
        QVERIFY(file.write(toneWav(8000, 8, 440)) > 0);
        QVERIFY(file.resize(Devices::kMaxWavBytes + 1));
        file.close();
        Devices::WavClip clip;
        std::string error;
        QVERIFY(!Devices::readWavFile(file.fileName().toStdString(), &clip, &error));
        // The word ties the refusal to the size and not to some other complaint about the
        // contents.
        QVERIFY2(QString::fromStdString(error).contains("large"), error.c_str());
    }

    // A camera that changes its picture size or format gets a new converter; a steady one keeps
    // its converter; the content survives the conversion.
    void scalerFollowsTheSource()
    {
        Devices::PictureScaler scaler;
        std::vector<uint8_t> out;
        VideoFrame frame;
        // Makes a picture of one colour, Y 150, U 90 and V 200, in the asked format and converts
        // it to 320 x 240. Two bytes a pixel are what YUYV needs; the planar format uses three
        // quarters of that.
        const auto convertFlat = [&](int width, int height, int format) {
            std::vector<uint8_t> source(size_t(width) * size_t(height) * 2, 0);
            const uint8_t *planes[4] = {};
            int strides[4] = {};
            if (format == AV_PIX_FMT_YUYV422) {
                // YUYV packs two pixels into four bytes in the order Y, U, Y, V, the two pixels
                // sharing their colour.
                for (size_t i = 0; i < source.size(); i += 4) {
                    source[i] = 150;
                    source[i + 1] = 90;
                    source[i + 2] = 150;
                    source[i + 3] = 200;
                }
                planes[0] = source.data();
                strides[0] = width * 2;
            } else {
                const size_t luma = size_t(width) * size_t(height);
                std::fill(source.begin(), source.begin() + long(luma), uint8_t(150));
                // Fills to the end, and the next line overwrites the part from the V plane on. At
                // 800 x 600 the planes start at 0, 480000 and 600000.
                std::fill(source.begin() + long(luma), source.end(), uint8_t(90));
                std::fill(source.begin() + long(luma + luma / 4), source.end(), uint8_t(200));
                planes[0] = source.data();
                planes[1] = source.data() + luma;
                planes[2] = source.data() + luma + luma / 4;
                strides[0] = width;
                strides[1] = strides[2] = width / 2;
            }
            return scaler.convert(planes, strides, width, height, format, 320, 240, out, &frame);
        };
        QVERIFY(convertFlat(640, 480, AV_PIX_FMT_YUYV422));
        QVERIFY(convertFlat(640, 480, AV_PIX_FMT_YUYV422));
        QCOMPARE(scaler.scalersMade(), 1);
        QVERIFY(convertFlat(800, 600, AV_PIX_FMT_YUYV422));
        QCOMPARE(scaler.scalersMade(), 2);
        // Same size as before, so only the format can be what calls for the third converter.
        QVERIFY(convertFlat(800, 600, AV_PIX_FMT_YUV420P));
        QCOMPARE(scaler.scalersMade(), 3);
        QCOMPARE(frame.width, 320);
        QCOMPARE(frame.height, 240);
        QVERIFY(std::abs(int(frame.y[0]) - 150) <= 2);
        // The last pixel of the last row, to show that the whole picture was written and not just
        // its start.
        QVERIFY(std::abs(int(frame.y[size_t(239) * size_t(frame.y_stride) + 319]) - 150) <= 2);
        QVERIFY(std::abs(int(frame.u[0]) - 90) <= 2);
        QVERIFY(std::abs(int(frame.v[0]) - 200) <= 2);
        // Refused: no size, one too large, an unknown format.
        QVERIFY(!scaler.convert(nullptr, nullptr, 0, 0, AV_PIX_FMT_YUV420P, 320, 240, out, &frame));
        QVERIFY(!convertFlat(Devices::kMaxCameraSide + 2, 2, AV_PIX_FMT_YUYV422));
    }

    // Mirror: the first column of every plane becomes the last, for even and odd widths.
    void mirrorMovesTheFirstColumnToTheLast_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("even") << 8 << 4;
        QTest::newRow("odd") << 7 << 5;
        QTest::newRow("one column") << 1 << 3;
    }
    void mirrorMovesTheFirstColumnToTheLast()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        std::vector<uint8_t> buffer;
        VideoFrame frame;
        Devices::layoutI420(buffer, width, height, &frame);
        // Chroma is halved and rounded up: a 7 x 5 picture has chroma planes of 4 x 3.
        const int chromaW = (width + 1) / 2, chromaH = (height + 1) / 2;
        // Gives each pixel of a plane its own value, row * 16 + column above a base. Over the rows
        // of this test luma stays within 0 to 70, U within 100 to 135 and V within 180 to 215, so
        // a pixel from the wrong place or plane would show.
        const auto fill = [](uint8_t *plane, int stride, int w, int h, int base) {
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    plane[r * stride + c] = uint8_t(base + r * 16 + c);
        };
        fill(frame.y, frame.y_stride, width, height, 0);
        fill(frame.u, frame.u_stride, chromaW, chromaH, 100);
        fill(frame.v, frame.v_stride, chromaW, chromaH, 180);
        Devices::mirrorPicture(frame);
        // Column c must hold what was in column w - 1 - c. With 7 columns, 0 and 6 trade places
        // and 3 stays; a single column stays as it was.
        const auto check = [](const uint8_t *plane, int stride, int w, int h, int base) {
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    if (plane[r * stride + c] != uint8_t(base + r * 16 + (w - 1 - c)))
                        return false;
            return true;
        };
        QVERIFY(check(frame.y, frame.y_stride, width, height, 0));
        QVERIFY(check(frame.u, frame.u_stride, chromaW, chromaH, 100));
        QVERIFY(check(frame.v, frame.v_stride, chromaW, chromaH, 180));
    }

    // Smoothing leaves a flat picture alone and softens a lone bright spot.
    void smoothing()
    {
        std::vector<uint8_t> buffer, scratch;
        VideoFrame frame;
        Devices::layoutI420(buffer, 6, 6, &frame);
        std::fill(buffer.begin(), buffer.end(), uint8_t(100));
        Devices::smoothPicture(frame, scratch);
        QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](uint8_t v) { return v == 100; }));
        frame.y[2 * frame.y_stride + 2] = 190;
        Devices::smoothPicture(frame, scratch);
        // Half the spot and half the 3 x 3 mean (100 + 90 / 9).
        QCOMPARE(int(frame.y[2 * frame.y_stride + 2]), 150);
        // The pixel beside the spot is 100 with a mean of 110, hence 105. The next one is two
        // columns from the spot, outside its 3 x 3 square, and keeps its 100.
        QCOMPARE(int(frame.y[2 * frame.y_stride + 3]), 105);
        QCOMPARE(int(frame.y[2 * frame.y_stride + 4]), 100);
        QCOMPARE(int(frame.u[0]), 100);
    }

    void namesCutAtACharacterBoundary_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bytes");
        QTest::newRow("short") << QString("USB Camera") << 10;
        QTest::newRow("127 ASCII bytes") << QString(127, 'a') << 127;
        QTest::newRow("200 ASCII bytes") << QString(200, 'a') << 127;
        QTest::newRow("three-byte characters") << QString(50, QChar(0x9EA6)) << 126;
        // 125 + 4 bytes pass the limit of 127, and as the character cannot be split the name ends
        // at 125. The row below is the other side of it: 125 + 2 just fits.
        QTest::newRow("four-byte character across the limit")
            << QString(125, 'a') + QString::fromUcs4(U"\U0001F3A4") << 125;
        QTest::newRow("two-byte character ending at the limit") << QString(125, 'a') + QChar(0xE9) << 127;
    }
    void namesCutAtACharacterBoundary()
    {
        QFETCH(QString, name);
        QFETCH(int, bytes);
        const std::string fitted = Devices::fitDeviceName(name.toStdString());
        QCOMPARE(int(fitted.size()), bytes);
        QVERIFY(name.toStdString().compare(0, fitted.size(), fitted) == 0);
        // Whole characters only: it reads back as a prefix of the name.
        QVERIFY(name.startsWith(QString::fromStdString(fitted)));
        QVERIFY(!QString::fromStdString(fitted).contains(QChar::ReplacementCharacter));
        // The cut name is passed as already taken, which forces the number. The result must still
        // keep to the limit, so long names lose further characters to make room for it.
        const std::string twice = Devices::uniqueDeviceName(name.toStdString(), {fitted});
        QVERIFY(twice.size() <= Devices::kMaxDeviceNameBytes);
        QVERIFY2(QString::fromStdString(twice).endsWith(" (2)"), twice.c_str());
    }

    // Last: the server goes away, and the stand-ins take its place, or nothing with fallbacks
    // off.
    void standInsWithoutASoundServer_data()
    {
        QTest::addColumn<bool>("fallbacks");
        QTest::newRow("stand-ins") << true;
        QTest::newRow("fallbacks off") << false;
    }
    void standInsWithoutASoundServer()
    {
        QFETCH(bool, fallbacks);
        // The server is not started again: the second row and cleanupTestCase() stop one that has
        // already stopped.
        m_server.stop();
        // Set before the client is created, so that its frame starts with this choice.
        qputenv("ROOMWIRE_DEVICE_FALLBACKS", fallbacks ? "1" : "0");
        Client client;
        const int limit = 2000 * kSanitizerSlowdown;
        if (fallbacks) {
            QTRY_COMPARE_WITH_TIMEOUT(client.mics(), QStringList{Devices::kSyntheticMicName}, limit);
            QCOMPARE(client.speakers(), QStringList{Devices::kNullSpeakerName});
            QCOMPARE(client.frame->startMicTest(1), 0);
            // The synthetic tone swells and fades between about 30 and 85.
            QTRY_VERIFY(client.frame->micLevel() > 20);
            QVERIFY(client.frame->micLevel() <= 90);
            QCOMPARE(client.frame->startSpeakerTest(m_testWav.toUtf8().constData()), 0);
            QTRY_VERIFY(client.frame->speakerLevel() > 30);
            QCOMPARE(client.frame->speakerVolume() >= 0, true);
            client.frame->stopSpeakerTest();
            client.frame->stopMicTest();
            QCOMPARE(client.frame->speakerLevel(), 0);
            QCOMPARE(client.frame->micLevel(), 0);
            if (!hasVideoDevices())
                QCOMPARE(client.cameras(), QStringList{Devices::kPatternCameraName});
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(client.mics(), QStringList(), limit);
            QCOMPARE(client.speakers(), QStringList());
            // Without a device the start calls must answer -1 rather than report success and
            // deliver nothing.
            QCOMPARE(client.frame->startMicTest(1), -1);
            QCOMPARE(client.frame->startSpeakerTest(m_testWav.toUtf8().constData()), -1);
            QCOMPARE(client.inUse(&IZoneFrame::micName), QString());
            if (!hasVideoDevices()) {
                QCOMPARE(client.cameras(), QStringList());
                QCOMPARE(client.frame->startCameraTest(), -1);
            }
        }
        qunsetenv("ROOMWIRE_DEVICE_FALLBACKS");
    }
};

// No window is opened, so the test runs on a QCoreApplication and needs no display. The moc output
// is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRoomWireDevices)
#include "tst_roomwire_devices.moc"
