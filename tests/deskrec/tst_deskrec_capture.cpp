// The sound captures: PulseAudio against a server of the test's own, ALSA reading a generated
// file through its file plug-in.

#include "deskrectestenv.h"

#include "deskrec/capture/wasaudiocapture.h"
#include "deskrec/waveaudiocapture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <mutex>

using namespace MediaFileRecorder;
using namespace DeskRecTest;

namespace {

// Gathers what a capture delivers so that a test can examine it while the capture is still
// running. OnAudioData appends under the mutex; sound() and format() take the same mutex and
// return copies, and the atomic total can be polled without it. lastType and blockSizes are read
// without a lock, so the tests touch them only after Stop() has returned.
class SoundCollector final : public IAudioCaptureDataCb
{
public:
    // `samples` counts per channel, so sample i of channel c sits at i * channels + c in the
    // interleaved data. Format 4 is read as float, any other format as 16-bit integers scaled by
    // 1/32768, so 16384 becomes 0.5.
    void OnAudioData(const unsigned char *data, int samples, DEV_TYPE type,
                     const AudioFormat *format) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lastType = type;
        lastFormat = *format;
        blockSizes.push_back(samples);
        // The layout is a code, not a channel count: 1 is one channel, and any other code is read
        // as two interleaved channels.
        const int channels = format->channel_layout == 1 ? 1 : 2;
        for (int i = 0; i < samples; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) {
                if (format->sample_fmt == 4)
                    sum += reinterpret_cast<const float *>(data)[i * channels + c];
                else
                    sum += reinterpret_cast<const int16_t *>(data)[i * channels + c] / 32768.0f;
            }
            // The mean keeps a tone that is equal in both channels at its own amplitude: 0.2 and
            // 0.6 give 0.4.
            mono.push_back(sum / float(channels));
        }
        // Raised after the samples are stored, so a test that sees total reach N finds at least N
        // samples in sound().
        total += samples;
    }
    std::vector<float> sound()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return mono;
    }
    AudioFormat format()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lastFormat;
    }

    std::mutex mutex;
    std::atomic<int64_t> total{0};
    std::vector<float> mono;
    std::vector<int> blockSizes;
    AudioFormat lastFormat{0, 0, 0};
    DEV_TYPE lastType = DEV_MIC;
};

// Amplitude of a tone in the last `seconds` of what was collected.
double TailTone(SoundCollector &c, double hz, int rate, double seconds)
{
    const std::vector<float> s = c.sound();
    const size_t n = size_t(seconds * rate);
    // Too little sound gives 0, which keeps a waiting "greater than" check polling. It would also
    // pass a "less than" check, so those come after a wait for enough samples: 0.2 s at 44100 Hz
    // needs 8820.
    if (s.size() < n)
        return 0;
    return ToneAmplitude(s, s.size() - n, n, hz, rate);
}

} // namespace

// Qt Test runs the slots in declaration order, with init() before each. The tests share one sound
// server, found through PULSE_SERVER, so a test that redirects that variable has to put it back
// for those that follow.
class TestDeskRecCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void defaultReconnectInterval();
    void micDeliversTheSource();
    void speakerDeliversWhatTheSinkPlays();
    void speakerKeepsTheSinkRunning();
    void registration();
    void stopAndStartStates();
    void chosenDevice();
    void reconnectsAfterStreamKilled();
    void stopWhileReconnecting();
    void factoryFallsBackWithoutServer();
    void serverVanishes();

    void alsaBlocksOfFileTone();
    void alsaStates();
    void alsaMissingDevice();

private:
    SoundServer m_server;
    QTemporaryDir m_dir;
};

void TestDeskRecCapture::initTestCase()
{
    Log::install();
    QVERIFY(m_dir.isValid());
    // ALSA reads its configuration once: point it at a file plug-in over a generated tone.
    const QString raw = m_dir.filePath("tone.raw");
    QFile tone(raw);
    QVERIFY(tone.open(QIODevice::WriteOnly));
    // Three seconds of mono sound, 144000 samples. The peak of 12000 is about 0.37 of full scale,
    // which is why alsaBlocksOfFileTone can ask for more than 0.3.
    std::vector<int16_t> samples(48000 * 3);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(12000 * std::sin(2 * M_PI * 660.0 * double(i) / 48000.0));
    tone.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * 2));
    tone.close();
    QFile config(m_dir.filePath("asound.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The default device discards what is played and takes what is captured from the raw file. The
    // null device below it stands where a sound card would be, so no hardware is needed.
    config.write(QStringLiteral("pcm.!default {\n type file\n slave.pcm \"silence\"\n"
                                " file \"/dev/null\"\n infile \"%1\"\n format \"raw\"\n}\n"
                                "pcm.silence {\n type null\n}\n")
                     .arg(raw)
                     .toUtf8());
    // Closing writes out the buffered text; it has to happen before the first capture makes ALSA
    // read the file.
    config.close();
    qputenv("ALSA_CONFIG_PATH", config.fileName().toLocal8Bit());
    QVERIFY(m_server.start(440));
}

void TestDeskRecCapture::cleanupTestCase()
{
    m_server.stop();
}

// The reconnect interval is static and outlives each capture object, so it is reset here rather
// than at the end of a test, which a failed check would skip. Clearing the log lets contains() and
// count() see only the current test's lines.
void TestDeskRecCapture::init()
{
    Log::clear();
    CWASAudioCapture::SetReconnectIntervalMs(CWASAudioCapture::kDefaultReconnectIntervalMs);
}

void TestDeskRecCapture::defaultReconnectInterval()
{
    QCOMPARE(CWASAudioCapture::ReconnectIntervalMs(), 3000);
}

void TestDeskRecCapture::micDeliversTheSource()
{
    CWASAudioCapture mic(DEV_MIC);
    SoundCollector sound;
    QCOMPARE(mic.AddDataCb(&sound), 0);
    QCOMPARE(mic.Start(), 0);
    QVERIFY(Log::contains("1 WASAudioCapture: Start capture succeed, type: 0"));
    QVERIFY(Log::contains("1 CWASAudioCapture: InitCapture, type: 0"));
    // A quarter of a second is 11025 samples, enough for the 8820 that TailTone reads below.
    QTRY_VERIFY(sound.total >= 44100 / 4);
    QCOMPARE(mic.Stop(), 0);
    const AudioFormat f = sound.format();
    QCOMPARE(f.sample_rate, 44100);
    QCOMPARE(f.sample_fmt, 4);
    QCOMPARE(f.channel_layout, 1); // the test's microphone is mono
    QCOMPARE(sound.lastType, DEV_MIC);
    QVERIFY(TailTone(sound, 440, 44100, 0.2) > 0.05);
    QVERIFY(TailTone(sound, 1000, 44100, 0.2) < 0.01);
}

void TestDeskRecCapture::speakerDeliversWhatTheSinkPlays()
{
    QVERIFY(m_server.playTone(1000));
    CWASAudioCapture speaker(DEV_SPEAKER);
    SoundCollector sound;
    QCOMPARE(speaker.AddDataCb(&sound), 0);
    QCOMPARE(speaker.Start(), 0);
    QVERIFY(Log::contains("1 WASAudioCapture: Start capture succeed, type: 1"));
    QTRY_VERIFY(sound.total >= 44100 / 2);
    // The player and the capture start independently, so the tail is polled until the tone has
    // filled enough of it.
    QTRY_VERIFY(TailTone(sound, 1000, 44100, 0.2) > 0.1);
    QCOMPARE(speaker.Stop(), 0);
    m_server.stopTone();
    const AudioFormat f = sound.format();
    QCOMPARE(f.sample_rate, 44100);
    QCOMPARE(f.sample_fmt, 4);
    QCOMPARE(f.channel_layout, 2);
    QCOMPARE(sound.lastType, DEV_SPEAKER);
    QVERIFY(TailTone(sound, 440, 44100, 0.2) < 0.01);
}

void TestDeskRecCapture::speakerKeepsTheSinkRunning()
{
    // Counts the playback streams that carry the keep-alive name; each comparison adds 0 or 1.
    // Output that is not valid JSON parses to an empty array and counts as 0.
    auto keepAliveInputs = [this] {
        int n = 0;
        const QJsonArray inputs =
            QJsonDocument::fromJson(m_server.pactl({"--format=json", "list", "sink-inputs"})).array();
        for (const QJsonValue &v : inputs)
            n += v.toObject().value("properties").toObject().value("media.name").toString()
                    == "deskrec keep-alive";
        return n;
    };
    CWASAudioCapture speaker(DEV_SPEAKER);
    SoundCollector sound;
    QCOMPARE(speaker.AddDataCb(&sound), 0);
    QCOMPARE(keepAliveInputs(), 0);
    QCOMPARE(speaker.Start(), 0);
    QCOMPARE(keepAliveInputs(), 1);
    // Nothing else plays, yet the monitor delivers (silence).
    QTRY_VERIFY(sound.total >= 44100 / 4);
    QCOMPARE(speaker.Stop(), 0);
    // Polled, because the server's list may still show the stream for a moment after Stop()
    // returns.
    QTRY_COMPARE(keepAliveInputs(), 0);
    // The microphone has no playback stream.
    CWASAudioCapture mic(DEV_MIC);
    QCOMPARE(mic.Start(), 0);
    QCOMPARE(keepAliveInputs(), 0);
    QCOMPARE(mic.Stop(), 0);
}

void TestDeskRecCapture::registration()
{
    CWASAudioCapture mic(DEV_MIC);
    SoundCollector a, b;
    QCOMPARE(mic.AddDataCb(&a), 0);
    QCOMPARE(mic.AddDataCb(&a), -1);
    QCOMPARE(mic.AddDataCb(nullptr), -1);
    QCOMPARE(mic.RemoveDataCb(&b), -1);
    QCOMPARE(mic.AddDataCb(&b), 0);
    QCOMPARE(mic.Start(), 0);
    QTRY_VERIFY(a.total > 0 && b.total > 0);
    QCOMPARE(mic.RemoveDataCb(&b), 0);
    // Read right after the removal: from here on b must not receive another block. The wait for a
    // to gain more than 4410 samples, a tenth of a second, gives a stray delivery time to show.
    const int64_t seen = b.total;
    const int64_t aSeen = a.total;
    QTRY_VERIFY(a.total > aSeen + 4410);
    QCOMPARE(b.total.load(), seen);
    QCOMPARE(mic.Stop(), 0);
}

void TestDeskRecCapture::stopAndStartStates()
{
    CWASAudioCapture mic(DEV_MIC);
    QCOMPARE(mic.Stop(), -1);
    QVERIFY(Log::contains("3 CWASAudioCapture: Capture hasn't been started"));
    QCOMPARE(mic.Start(), 0);
    QCOMPARE(mic.Start(), -1);
    QVERIFY(Log::contains("3 CWASAudioCapture: Capture already started"));
    QCOMPARE(mic.Stop(), 0);
    // Each start opens the device afresh.
    SoundCollector sound;
    QCOMPARE(mic.AddDataCb(&sound), 0);
    QCOMPARE(mic.Start(), 0);
    QTRY_VERIFY(sound.total > 0);
    QCOMPARE(mic.Stop(), 0);
    // Two successful starts give two lines; the refused second Start() must not have reached the
    // device.
    QCOMPARE(Log::count("CWASAudioCapture: InitCapture, type: 0"), 2);
}

void TestDeskRecCapture::chosenDevice()
{
    CWASAudioCapture mic(DEV_MIC);
    // Setting an index does not check that the device exists; Start() finds out. The failed start
    // must leave the object usable, since the same one starts with index 0 below.
    QCOMPARE(mic.SetDevice(5), 0);
    QCOMPARE(mic.Start(), -1);
    QVERIFY(Log::contains("3 CWASAudioCapture: Get default capture device failed"));
    QVERIFY(Log::contains("3 CWASAudioCapture: InitCapture failed"));
    // Index 0 among the sources that are not monitors: the test's microphone.
    QCOMPARE(mic.SetDevice(0), 0);
    SoundCollector sound;
    QCOMPARE(mic.AddDataCb(&sound), 0);
    QCOMPARE(mic.Start(), 0);
    QTRY_VERIFY(sound.total >= 4410);
    QCOMPARE(mic.Stop(), 0);
    QCOMPARE(sound.format().channel_layout, 1);
    CWASAudioCapture speaker(DEV_SPEAKER);
    QCOMPARE(speaker.SetDevice(0), 0);
    QCOMPARE(speaker.Start(), 0);
    QCOMPARE(speaker.Stop(), 0);
}

void TestDeskRecCapture::reconnectsAfterStreamKilled()
{
    CWASAudioCapture::SetReconnectIntervalMs(300);
    CWASAudioCapture mic(DEV_MIC);
    SoundCollector sound;
    QCOMPARE(mic.AddDataCb(&sound), 0);
    QCOMPARE(mic.Start(), 0);
    QTRY_VERIFY(sound.total >= 4410);
    QVERIFY(m_server.killSourceOutput("deskrec mic"));
    QTRY_VERIFY(Log::contains("3 ProcessCaptureData failed, devType: 0"));
    QVERIFY(Log::contains("2 Start reconnecting, devType: 0"));
    QTRY_VERIFY_WITH_TIMEOUT(Log::contains("1 Reconnect succeed!, devType: 0"), 3000);
    QVERIFY(!mic.reconnecting());
    // After 4410 further samples, the 0.1 s tail checked below, also 4410 samples, lies wholly in
    // sound that arrived after the reconnect.
    const int64_t after = sound.total;
    QTRY_VERIFY(sound.total >= after + 4410);
    QVERIFY(TailTone(sound, 440, 44100, 0.1) > 0.05);
    QCOMPARE(mic.Stop(), 0);
    // The reconnect had already finished, so this Stop() must not take the path that
    // stopWhileReconnecting checks.
    QVERIFY(!Log::contains("Stop Reconnecting"));
}

void TestDeskRecCapture::stopWhileReconnecting()
{
    // With a minute between attempts, Stop() can return within two seconds only if it interrupts
    // the wait instead of sitting it out.
    CWASAudioCapture::SetReconnectIntervalMs(60000);
    CWASAudioCapture mic(DEV_MIC);
    QCOMPARE(mic.Start(), 0);
    QVERIFY(m_server.killSourceOutput("deskrec mic"));
    QTRY_VERIFY(mic.reconnecting());
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(mic.Stop(), 0);
    QVERIFY(timer.elapsed() < 2000);
    QVERIFY(!mic.reconnecting());
    QVERIFY(Log::contains("1 Reconnect thread: Receive stop signal,exit,devType: 0"));
    QVERIFY(Log::contains("2 CWASAudioCapture: Stop Reconnecting"));
    // A later start and stop work as usual.
    CWASAudioCapture::SetReconnectIntervalMs(CWASAudioCapture::kDefaultReconnectIntervalMs);
    SoundCollector sound;
    QCOMPARE(mic.AddDataCb(&sound), 0);
    QCOMPARE(mic.Start(), 0);
    QTRY_VERIFY(sound.total > 0);
    QCOMPARE(mic.Stop(), 0);
    QCOMPARE(mic.Stop(), -1);
}

void TestDeskRecCapture::factoryFallsBackWithoutServer()
{
    IAudioCapture *capture = CreateAudioCapture(DEV_MIC);
    QVERIFY(dynamic_cast<CWASAudioCapture *>(capture));
    DestroyAudioCatpure(capture);
    // Kept so that the main server can be put back; the socket named next does not exist, which
    // makes the factory choose the ALSA capture.
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", QFile::encodeName(m_dir.filePath("no-such-socket")).prepend("unix:"));
    capture = CreateAudioCapture(DEV_MIC);
    QVERIFY(dynamic_cast<CWAVEAudioCapture *>(capture));
    DestroyAudioCatpure(capture);
    qputenv("PULSE_SERVER", server);
}

void TestDeskRecCapture::serverVanishes()
{
    // Saved before the second server starts and restored once the inner block has destroyed the
    // capture and that server, so later tests reach the main one.
    const QByteArray mainServer = qgetenv("PULSE_SERVER");
    {
        SoundServer second;
        QVERIFY(second.start(880));
        CWASAudioCapture::SetReconnectIntervalMs(200);
        CWASAudioCapture mic(DEV_MIC);
        SoundCollector sound;
        QCOMPARE(mic.AddDataCb(&sound), 0);
        QCOMPARE(mic.Start(), 0);
        QTRY_VERIFY(sound.total > 0);
        second.stop();
        QTRY_VERIFY(Log::contains("3 ProcessCaptureData failed, devType: 0"));
        // Retried and refused while the server is gone; never reported as running.
        QTRY_VERIFY(Log::count("3 CWASAudioCapture: connect to the sound server failed") >= 2);
        QVERIFY(mic.reconnecting());
        QCOMPARE(mic.Stop(), 0);
    }
    qputenv("PULSE_SERVER", mainServer);
}

void TestDeskRecCapture::alsaBlocksOfFileTone()
{
    CWAVEAudioCapture mic(DEV_MIC);
    SoundCollector sound;
    QCOMPARE(mic.AddDataCb(&sound), 0);
    QCOMPARE(mic.Start(), 0);
    QVERIFY(Log::contains("1 WAVEAudioCapture: Start capture succeed!"));
    // Half a second is 24000 samples, exactly the span that the tone checks below read from the
    // start.
    QTRY_VERIFY(sound.total >= 48000 / 2);
    QCOMPARE(mic.Stop(), 0);
    QVERIFY(Log::contains("CWAVEAudioCapture: CaptureThreadProc receives stop signal"));
    const AudioFormat f = sound.format();
    QCOMPARE(f.sample_rate, 48000);
    QCOMPARE(f.sample_fmt, 2);
    QCOMPARE(f.channel_layout, 1);
    // Each delivered block must hold 480 samples, which is 10 ms at 48000 Hz.
    for (int size : sound.blockSizes)
        QCOMPARE(size, 480);
    const std::vector<float> s = sound.sound();
    QVERIFY(ToneAmplitude(s, 0, 24000, 660, 48000) > 0.3);
    QVERIFY(ToneAmplitude(s, 0, 24000, 440, 48000) < 0.02);
}

void TestDeskRecCapture::alsaStates()
{
    CWAVEAudioCapture speaker(DEV_SPEAKER);
    QCOMPARE(speaker.Start(), -1);
    CWAVEAudioCapture mic(DEV_MIC);
    QCOMPARE(mic.Stop(), -1);
    SoundCollector a;
    QCOMPARE(mic.AddDataCb(&a), 0);
    QCOMPARE(mic.AddDataCb(&a), -1);
    QCOMPARE(mic.Start(), 0);
    QCOMPARE(mic.Start(), -1);
    QVERIFY(Log::contains("3 CWAVEAudioCapture: Already running"));
    QCOMPARE(mic.Stop(), 0);
    QCOMPARE(mic.Stop(), -1);
    QCOMPARE(mic.Start(), 0);
    QTRY_VERIFY(a.total > 0);
    QCOMPARE(mic.RemoveDataCb(&a), 0);
    QCOMPARE(mic.RemoveDataCb(&a), -1);
    QCOMPARE(mic.Stop(), 0);
}

void TestDeskRecCapture::alsaMissingDevice()
{
    CWAVEAudioCapture mic(DEV_MIC);
    // As with the PulseAudio capture, the index is accepted here and the missing device shows only
    // when Start() tries to open it.
    QCOMPARE(mic.SetDevice(7), 0);
    QCOMPARE(mic.Start(), -1);
    QVERIFY(Log::contains("3 CWAVEAudioCapture: Open wave in handle failed,res: "));
    QVERIFY(Log::contains("3 CWAVEAudioCapture: InitMic failed"));
}

QTEST_GUILESS_MAIN(TestDeskRecCapture)
#include "tst_deskrec_capture.moc"
