// Whole recordings through the library's exports, against an X server and a sound server of
// the test's own, read back with ffprobe and FFmpeg's decoders.

#include "deskrectestenv.h"

#include "deskrec/deskrecimpl.h"
#include "deskrec/mediafilerecorder.h"
#include "deskrec/capture/screengrabber.h"
#include "deskrec/capture/wasaudiocapture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace MediaFileRecorder;
using namespace DeskRecTest;

namespace {

// The two colours differ by 170 in red and 140 in green, so a tolerance of 12 absorbs encoding
// losses without taking one for the other.
const QRgb kWindowColour = qRgb(200, 40, 60);
const QRgb kChangedColour = qRgb(30, 180, 90);
// The window at screen (400, 300), 200 x 150: at (300, 250) in the captured 1280 x 720.
constexpr int kWindowX = 400, kWindowY = 300, kWindowW = 200, kWindowH = 150;
// 100 and 50 are the left and top of the captured rectangle; the picture checks go wrong if that
// rectangle moves and these don't.
constexpr int kInFrameX = kWindowX - 100, kInFrameY = kWindowY - 50;

// Lets a recording run: the time passing is what is recorded.
void RecordUntil(const QElapsedTimer &clock, int ms)
{
    // The target counts from the start of the clock, not from the call, so time spent between two
    // calls doesn't add up over a test.
    while (clock.elapsed() < ms)
        QTest::qWait(5);
}

double StreamSeconds(const QJsonObject &stream)
{
    // ffprobe writes the duration as a string. A missing one becomes 0 and fails the length
    // checks.
    return stream.value("duration").toString().toDouble();
}

using Recorder = std::unique_ptr<IDeskRec, void (*)(IDeskRec *)>;

// A recorder of the usual settings into `path`, recording once it is returned (its clock
// starts when StartRecord returns); null when it did not start.
Recorder StartedRecorder(const QString &path)
{
    // The deleter travels with the pointer, so a test that leaves early on a failed check still
    // destroys its recorder.
    Recorder rec(CreateDeskRec(), &DestroyDeskRec);
    const RecordInfo info = MakeRecordInfo(path);
    // StartRecord() returns non-zero even when only one source failed, so a recorder handed back
    // here has all its sources running.
    if (rec->SetRecordInfo(&info) != 0 || rec->StartRecord() != 0)
        rec.reset();
    return rec;
}

bool StrictlyRising(const std::vector<double> &v)
{
    for (size_t i = 1; i < v.size(); ++i) {
        if (!(v[i] > v[i - 1]))
            return false;
    }
    // An empty list counts as a failure; otherwise a stream without packets would pass.
    return !v.empty();
}

// Strength of one frequency between two times of the file. The first sample lies at soundStart,
// not at zero, so that is taken off before times become sample indexes. With a start of 0 and
// 44100 Hz, 0.3 to 1.3 s is 44100 samples from index 13230.
double ToneIn(const DecodedMedia &m, double fromS, double toS, double hz)
{
    const double offset = m.soundStart;
    // A time before the first sample would be negative and can't be turned into a size_t, so it is
    // held at 0.
    const size_t from = size_t(std::max(0.0, (fromS - offset) * m.soundRate));
    const size_t count = size_t((toS - fromS) * m.soundRate);
    return ToneAmplitude(m.sound, from, count, hz, m.soundRate);
}

} // namespace

class TestDeskRecRecord : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void recordsScreenMicAndSpeaker();
    void suspendedTimeIsLeftOut();
    void micThatCannotOpen();
    void micStreamKilledMidRecording();
    void stopWhileMicReconnects();
    void serversVanishMidRecording();

private:
    QString file(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

    QTemporaryDir m_dir;
    DisplayServer m_display;
    SoundServer m_sound;
    ColourWindow m_window;
};

void TestDeskRecRecord::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // For looking at the files after a failure.
    if (qEnvironmentVariableIsSet("DESKREC_TEST_KEEP")) {
        // cleanup() looks at this same setting to decide whether to save each test's log beside
        // the recordings.
        m_dir.setAutoRemove(false);
        qInfo("recordings in %s", qPrintable(m_dir.path()));
    }
    Log::install();
    QVERIFY(m_display.start());
    // The microphone hears 440 Hz and the speaker tone is 1000 Hz, so the two sources can be told
    // apart once mixed into one track.
    QVERIFY(m_sound.start(440));
    QVERIFY(m_window.show(kWindowX, kWindowY, kWindowW, kWindowH, kWindowColour));
}

void TestDeskRecRecord::cleanupTestCase()
{
    m_sound.stop();
    m_display.stop();
}

void TestDeskRecRecord::init()
{
    Log::clear();
    m_window.setColour(kWindowColour);
    // The interval is shared by all captures and some tests change it, so it is put back before
    // each test, as is the window's colour.
    CWASAudioCapture::SetReconnectIntervalMs(CWASAudioCapture::kDefaultReconnectIntervalMs);
}

void TestDeskRecRecord::cleanup()
{
    // Done here and not in the tests, since this also runs after a failed check; a tone left
    // playing would be heard in the next recording.
    m_sound.stopTone();
    if (!m_dir.autoRemove()) {
        QFile log(m_dir.filePath(QString(QTest::currentTestFunction()) + ".log"));
        if (log.open(QIODevice::WriteOnly))
            log.write(Log::lines().join('\n').toUtf8());
    }
}

void TestDeskRecRecord::recordsScreenMicAndSpeaker()
{
    const QString path = file("full.mp4");
    // This test goes through the exported MR_ functions from creation to destruction; the others
    // call the recorder directly.
    std::unique_ptr<IDeskRec, void (*)(IDeskRec *)> owner(MR_CreateDeskRec(), &MR_DestroyDeskRec);
    IDeskRec *rec = owner.get();
    QVERIFY(rec);
    const RecordInfo info = MakeRecordInfo(path);
    QCOMPARE(MR_SetRecordInfo(rec, &info), 0);
    QCOMPARE(MR_StartRecord(rec), 0);
    // The recording clock starts when the call returns.
    QElapsedTimer clock;
    clock.start();
    RecordUntil(clock, 1500);
    // A colour change and a tone, started together.
    QVERIFY(m_sound.playTone(1000));
    m_window.setColour(kChangedColour);
    RecordUntil(clock, 3000);
    QCOMPARE(MR_StopRecord(rec), 0);

    ProbeResult probe;
    QString error;
    QVERIFY2(Probe(path, &probe, &error), qPrintable(error));
    QCOMPARE(probe.videoStreams, 1);
    QCOMPARE(probe.audioStreams, 1);
    QCOMPARE(probe.video.value("codec_name").toString(), QString("h264"));
    QCOMPARE(probe.video.value("pix_fmt").toString(), QString("yuv420p"));
    QCOMPARE(probe.video.value("width").toInt(), 1280);
    QCOMPARE(probe.video.value("height").toInt(), 720);
    QCOMPARE(probe.audio.value("codec_name").toString(), QString("aac"));
    QCOMPARE(probe.audio.value("sample_rate").toString(), QString("44100"));
    QCOMPARE(probe.audio.value("channels").toInt(), 2);
    const double videoSeconds = StreamSeconds(probe.video);
    const double audioSeconds = StreamSeconds(probe.audio);
    QVERIFY2(std::fabs(videoSeconds - 3.0) <= 0.2, qPrintable(QString::number(videoSeconds)));
    QVERIFY2(std::fabs(audioSeconds - 3.0) <= 0.2, qPrintable(QString::number(audioSeconds)));
    const int frames = probe.video.value("nb_read_frames").toString().toInt();
    // 3 s at 15 frames a second make 45.
    QVERIFY2(std::abs(frames - 45) <= 3, qPrintable(QString::number(frames)));

    double changedAt = -1;
    bool placeChecked = false;
    DecodedMedia media;
    // Called for each decoded picture. A failing check inside leaves only this lambda, but Qt has
    // marked the test as failed by then.
    QVERIFY(Decode(path, &media, [&](double pts, const QImage &image) {
        const QRgb centre = image.pixel(kInFrameX + kWindowW / 2, kInFrameY + kWindowH / 2);
        // One picture is enough, taken after the start has settled and before the colour changes
        // at about 1.5 s.
        if (!placeChecked && pts > 0.5 && pts < 1.4) {
            placeChecked = true;
            // Inside the window's corners, and just outside them.
            QVERIFY(ColourNear(centre, kWindowColour, 12));
            // The points keep a few pixels from the window's edge, because compression and the
            // halved colour resolution of yuv420p blur the border.
            QVERIFY(ColourNear(image.pixel(kInFrameX + 4, kInFrameY + 4), kWindowColour, 12));
            QVERIFY(ColourNear(image.pixel(kInFrameX + kWindowW - 5, kInFrameY + kWindowH - 5), kWindowColour, 12));
            QVERIFY(ColourNear(image.pixel(kInFrameX - 5, kInFrameY + 4), qRgb(0, 0, 0), 12));
            QVERIFY(ColourNear(image.pixel(kInFrameX + 4, kInFrameY - 5), qRgb(0, 0, 0), 12));
            QVERIFY(ColourNear(image.pixel(kInFrameX + kWindowW + 4, kInFrameY + kWindowH + 4), qRgb(0, 0, 0), 12));
        }
        if (changedAt < 0 && ColourNear(centre, kChangedColour, 12))
            changedAt = pts;
    }));
    // Without this, a file with no picture between 0.5 and 1.4 s would skip the place checks
    // unnoticed.
    QVERIFY(placeChecked);
    QVERIFY(StrictlyRising(media.videoPacketPts));
    QVERIFY(StrictlyRising(media.audioPacketPts));
    QCOMPARE(media.soundRate, 44100);

    // The microphone's sine throughout, the speaker's tone only after it started.
    QVERIFY(ToneIn(media, 0.3, 1.3, 440) > 0.02);
    QVERIFY(ToneIn(media, 2.0, 2.9, 440) > 0.02);
    // Level of the tone once it is fully on. The checks below are relative to it, so they don't
    // depend on the playback volume.
    const double steady = ToneIn(media, 2.0, 2.9, 1000);
    QVERIFY2(steady > 0.1, qPrintable(QString::number(steady)));
    QVERIFY(ToneIn(media, 0.3, 1.3, 1000) < steady / 10);

    // The change shows in the picture and in the sound at the same moment of the file.
    QVERIFY(changedAt > 1.3 && changedAt < 1.8);
    double toneAt = -1;
    for (double t = 1.0; t < 2.5; t += 0.005) {
        // The 20 ms window holds twenty whole periods of 1000 Hz. The level reaches half of steady
        // when the tone fills about half the window, so the onset is put at its middle, t + 0.01.
        if (ToneIn(media, t, t + 0.02, 1000) > steady / 2) {
            toneAt = t + 0.01;
            break;
        }
    }
    // If no onset was found toneAt is still -1, more than 2 s from any accepted changedAt, and
    // this fails. At 15 frames a second the picture alone can be 67 ms late.
    QVERIFY2(std::fabs(toneAt - changedAt) <= 0.15,
             qPrintable(QString("picture %1 s, sound %2 s").arg(changedAt).arg(toneAt)));
}

void TestDeskRecRecord::suspendedTimeIsLeftOut()
{
    const QString path = file("suspended.mp4");
    Recorder rec = StartedRecorder(path);
    QVERIFY(rec);
    QElapsedTimer clock;
    clock.start();
    RecordUntil(clock, 700);
    QCOMPARE(rec->SuspendRecord(), 0);
    RecordUntil(clock, 1400);
    QCOMPARE(rec->ResumeRecord(), 0);
    RecordUntil(clock, 2100);
    QCOMPARE(rec->StopRecord(), 0);
    ProbeResult probe;
    QString error;
    QVERIFY2(Probe(path, &probe, &error), qPrintable(error));
    const double seconds = probe.format.value("duration").toString().toDouble();
    // 700 ms before the pause and 700 ms after it make 1.4 s. With the pause left in, the file
    // would last about 2.1 s.
    QVERIFY2(seconds > 1.2 && seconds < 1.65, qPrintable(QString::number(seconds)));
    const int frames = probe.video.value("nb_read_frames").toString().toInt();
    // 1.4 s at 15 frames a second is 21, give or take 3.
    QVERIFY2(frames >= 18 && frames <= 24, qPrintable(QString::number(frames)));
}

void TestDeskRecRecord::micThatCannotOpen()
{
    const QString path = file("nomic.mp4");
    // Already playing when the recording starts, so the speaker can be heard from the beginning of
    // the file.
    QVERIFY(m_sound.playTone(1000));
    auto *mic = new CWASAudioCapture(DEV_MIC);
    mic->SetDevice(99);
    // Put together by hand because the microphone needs a device number that can't be opened,
    // while the other parts are the real ones.
    CDeskRec rec(new CMediaFileRecorder, new CScreenGdiGrabber, mic,
                 new CWASAudioCapture(DEV_SPEAKER));
    const RecordInfo info = MakeRecordInfo(path);
    QCOMPARE(rec.SetRecordInfo(&info), 0);
    // 8 reports the missing microphone; screen and speaker are recorded all the same.
    QCOMPARE(rec.StartRecord(), 8);
    // The recording clock starts when the call returns.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(Log::contains("3 Start mic capture failed"));
    RecordUntil(clock, 1200);
    QCOMPARE(rec.StopRecord(), 0);
    ProbeResult probe;
    QString error;
    QVERIFY2(Probe(path, &probe, &error), qPrintable(error));
    QCOMPARE(probe.videoStreams, 1);
    QCOMPARE(probe.audioStreams, 1);
    QVERIFY(probe.video.value("nb_read_frames").toString().toInt() >= 15);
    DecodedMedia media;
    QVERIFY(Decode(path, &media));
    QVERIFY(ToneIn(media, 0.3, 1.0, 1000) > 0.1);
    // Without the microphone its sine must be absent, which shows that the sound in the file is
    // the speaker's alone.
    QVERIFY(ToneIn(media, 0.3, 1.0, 440) < 0.01);
}

void TestDeskRecRecord::micStreamKilledMidRecording()
{
    // Short enough for the microphone to be back well before 2.2 s, where the last check listens
    // for it.
    CWASAudioCapture::SetReconnectIntervalMs(500);
    const QString path = file("reconnect.mp4");
    Recorder rec = StartedRecorder(path);
    QVERIFY(rec);
    QElapsedTimer clock;
    clock.start();
    RecordUntil(clock, 600);
    // Only the microphone's stream is ended. The sound server stays up, so a reconnection can
    // succeed.
    QVERIFY(m_sound.killSourceOutput("deskrec mic"));
    QTRY_VERIFY(Log::contains("3 ProcessCaptureData failed, devType: 0"));
    QVERIFY(Log::contains("2 Start reconnecting, devType: 0"));
    QTRY_VERIFY_WITH_TIMEOUT(Log::contains("1 Reconnect succeed!, devType: 0"), 3000);
    // Guards the test's own timing: a later reconnection would leave too little sound for the last
    // check.
    QVERIFY(clock.elapsed() < 2000);
    RecordUntil(clock, 3000);
    QCOMPARE(rec->StopRecord(), 0);
    ProbeResult probe;
    QString error;
    QVERIFY2(Probe(path, &probe, &error), qPrintable(error));
    const int frames = probe.video.value("nb_read_frames").toString().toInt();
    QVERIFY2(std::abs(frames - 45) <= 3, qPrintable(QString::number(frames)));
    // The sound track keeps its full length although the microphone was away for part of it.
    QVERIFY(std::fabs(StreamSeconds(probe.audio) - 3.0) <= 0.2);
    DecodedMedia media;
    QVERIFY(Decode(path, &media));
    QVERIFY(ToneIn(media, 0.1, 0.5, 440) > 0.02);
    // The microphone is heard again after the reconnection.
    QVERIFY(ToneIn(media, 2.2, 2.9, 440) > 0.02);
}

void TestDeskRecRecord::stopWhileMicReconnects()
{
    // A minute can't pass before the stop at about 1 s, so StopRecord() is sure to meet a
    // microphone still waiting to reconnect.
    CWASAudioCapture::SetReconnectIntervalMs(60000);
    const QString path = file("stopreconnect.mp4");
    Recorder rec = StartedRecorder(path);
    QVERIFY(rec);
    QElapsedTimer clock;
    clock.start();
    RecordUntil(clock, 500);
    QVERIFY(m_sound.killSourceOutput("deskrec mic"));
    QTRY_VERIFY(Log::contains("2 Start reconnecting, devType: 0"));
    RecordUntil(clock, 1000);
    QCOMPARE(rec->StopRecord(), 0);
    QVERIFY(Log::contains("2 CWASAudioCapture: Stop Reconnecting"));
    ProbeResult probe;
    QString error;
    QVERIFY2(Probe(path, &probe, &error), qPrintable(error));
    QCOMPARE(probe.videoStreams, 1);
    QCOMPARE(probe.audioStreams, 1);
}

void TestDeskRecRecord::serversVanishMidRecording()
{
    const QString path = file("vanish.mp4");
    // The recorder finds its sound server through this variable, so it is saved before a second
    // server is started and put back for later tests.
    const QByteArray mainSound = qgetenv("PULSE_SERVER");
    {
        DisplayServer display;
        SoundServer sound;
        // Smaller than the main screen but still large enough for the captured rectangle, which
        // ends at column 1380 and row 770.
        QVERIFY(display.start(1600, 900));
        QVERIFY(sound.start(440));
        CWASAudioCapture::SetReconnectIntervalMs(200);
        Recorder rec = StartedRecorder(path);
        QVERIFY(rec);
        QElapsedTimer clock;
        clock.start();
        RecordUntil(clock, 1000);
        display.process().stop();
        sound.stop();
        QTRY_VERIFY(Log::contains("3 CScreenGdiGrabber: connection to the X server lost, capture ends"));
        QTRY_VERIFY(Log::contains("3 ProcessCaptureData failed, devType: 0"));
        // Device type 0 is the microphone and 1 the speaker; both must notice the loss.
        QTRY_VERIFY(Log::contains("3 ProcessCaptureData failed, devType: 1"));
        RecordUntil(clock, 1500);
        QCOMPARE(rec->StopRecord(), 0);
        // The recorder goes before the display it was connected to is cleared away.
        rec.reset();
        display.stop();
    }
    qputenv("PULSE_SERVER", mainSound);
    // What was recorded before is in a finished, playable file.
    ProbeResult probe;
    QString error;
    QVERIFY2(Probe(path, &probe, &error), qPrintable(error));
    const int frames = probe.video.value("nb_read_frames").toString().toInt();
    // The picture ends with the X server at about 1 s, which makes 15 frames. Going on until the
    // stop at 1.5 s would have made about 22.
    QVERIFY2(frames >= 12 && frames <= 18, qPrintable(QString::number(frames)));
    DecodedMedia media;
    QVERIFY(Decode(path, &media));
    // Ends at 0.8 s, clear of the moment the sound server went away.
    QVERIFY(ToneIn(media, 0.2, 0.8, 440) > 0.02);
}

QTEST_GUILESS_MAIN(TestDeskRecRecord)
#include "tst_deskrec_record.moc"
