// The recorder's pieces that need no X or sound server: tables, mixing, the writer fed by hand
// on an injected clock, and the recorder's state machine over stand-in parts.

#include "deskrectestenv.h"
#include "deskrecfakes.h"

#include "deskrec/audiomix.h"
#include "deskrec/bytering.h"
#include "deskrec/capture/channellayout.h"
#include "deskrec/deskrecimpl.h"
#include "deskrec/capture/log.h"
#include "deskrec/mediafilerecorder.h"
#include "deskrec/capture/wasaudiocapture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <pulse/channelmap.h>

extern "C" {
#include <libavutil/log.h>
}

using namespace MediaFileRecorder;
using namespace DeskRecTest;

namespace {

// Builds a tightly packed image, four bytes per pixel in the order blue, green, red, alpha, with
// full alpha and no padding between rows. A 64 by 48 image takes 12288 bytes, and qRgb(10, 20, 30)
// is stored as 30, 20, 10, 255. This matches kSmallBgra, so the two must change together.
std::vector<uint8_t> SolidImage(int w, int h, QRgb colour)
{
    std::vector<uint8_t> bgra(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i] = uint8_t(qBlue(colour));
        bgra[i + 1] = uint8_t(qGreen(colour));
        bgra[i + 2] = uint8_t(qRed(colour));
        bgra[i + 3] = 255;
    }
    return bgra;
}

// Mono float samples of a tone, continuing its phase across blocks.
struct ToneSource
{
    double hz;
    float amplitude;
    // Samples handed out so far. Because it carries over from one next() to the following, joined
    // blocks form one unbroken sine; restarting at 0 would put a jump at each block edge and spoil
    // the amplitude checks.
    uint64_t n = 0;
    // The rate is fixed at 44100 Hz, so blocks have to be announced with kMonoFloat. A block of
    // 2205 samples lasts 50 ms, one of 441 lasts 10 ms.
    std::vector<float> next(int samples)
    {
        std::vector<float> out(static_cast<size_t>(samples));
        for (float &v : out) {
            v = amplitude * float(std::sin(2 * M_PI * hz * double(n++) / 44100.0));
        }
        return out;
    }
};

// Rate, sample format code and layout code, in that order: 4 stands for float samples and 1 for
// mono. The last value of kSmallBgra is a pixel format code with its own numbering, so the two 4s
// are unrelated.
const AudioFormat kMonoFloat{44100, 4, 1};
const VideoFormat kSmallBgra{64, 48, 4};

// Starts from the shared defaults and sets the output size to that of kSmallBgra, so test images
// need no scaling and encode quickly.
RecordInfo SmallInfo(const QString &file, bool video, bool mic, bool speaker)
{
    RecordInfo info = MakeRecordInfo(file);
    info.record_video = video;
    info.record_mic = mic;
    info.record_speaker = speaker;
    info.dst_width = 64;
    info.dst_height = 48;
    return info;
}

// Reinterprets the samples without copying them. The pointer holds only while the vector lives and
// is not resized, which is why the tests keep each block in a named variable.
const uint8_t *Bytes(const std::vector<float> &v)
{
    return reinterpret_cast<const uint8_t *>(v.data());
}

struct Parts
{
    FakeWriter *writer = new FakeWriter;
    FakeGrabber *grabber = new FakeGrabber;
    FakeCapture *mic = new FakeCapture;
    FakeCapture *speaker = new FakeCapture;
};

} // namespace

// A slot ending in _data builds the rows for the slot of the same name, which then runs once per
// row with init() before each. The writer tests call Init, Start, the Fill methods and Close on a
// real CMediaFileRecorder, most of the timed ones moving the clock by hand. The recorder tests
// drive CDeskRec and read what reached its parts, mostly fakes.
class TestDeskRecCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { Log::clear(); }

    void channelLayoutTable_data();
    void channelLayoutTable();
    void pulseChannelMap_data();
    void pulseChannelMap();
    void mixSample_data();
    void mixSample();
    void byteRing();
    void utf8ToWide_data();
    void utf8ToWide();
    void logLineCut();
    void ffmpegLogLevels_data();
    void ffmpegLogLevels();

    void writerInitTwice();
    void writerCrf_data();
    void writerCrf();
    void writerFillBeforeStart();
    void writerUnknownPixelFormatClosesVideo();
    void writerBadSoundBlocks_data();
    void writerBadSoundBlocks();
    void writerBlockBeyondFifoDiscarded();
    void writerPauseLeavesNoGap();
    void writerVideoStampsRise();
    void writerSourceThatStopsDoesNotHoldTheOther();
    void writerBadFileName();
    void writerRealignsLateSource();
    void writerSoundOutage();

    void startFileNames_data();
    void startFileNames();
    void startDstRounding_data();
    void startDstRounding();
    void startRefusesSettings_data();
    void startRefusesSettings();
    void startMicOnlyIgnoresRect();
    void stateMachine();
    void resultBits_data();
    void resultBits();
    void writerFailureStopsCaptures_data();
    void writerFailureStopsCaptures();
    void dataRouting();
    void destroyStopsRecording();
    void failedSourceGetsNoStream();
    void plainExports();

private:
    QTemporaryDir m_dir;
};

void TestDeskRecCore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The log callback is process-wide. Tests that replace it call Log::install() again before
    // they end, as the rest read the log through it.
    Log::install();
}

// ------------------------------------------------------------------------------ tables

void TestDeskRecCore::channelLayoutTable_data()
{
    // Each mask has one bit per speaker, so the channel count equals the number of set bits: 0x10F
    // has five and 0x63F has eight. Codes outside 1 to 10 must give an empty mask and no channels,
    // which the 0, 11 and -1 rows check.
    QTest::addColumn<int>("code");
    QTest::addColumn<quint64>("mask");
    QTest::addColumn<int>("channels");
    QTest::newRow("1 mono") << 1 << quint64(0x4) << 1;
    QTest::newRow("2 stereo") << 2 << quint64(0x3) << 2;
    QTest::newRow("3 2.1 back") << 3 << quint64(0x103) << 3;
    QTest::newRow("4 quad") << 4 << quint64(0x33) << 4;
    QTest::newRow("5 4.1") << 5 << quint64(0x10F) << 5;
    QTest::newRow("6 5.1 side") << 6 << quint64(0x60F) << 6;
    QTest::newRow("7 5.1 back") << 7 << quint64(0x3F) << 6;
    QTest::newRow("8 7.1") << 8 << quint64(0x63F) << 8;
    QTest::newRow("9 7.1 wide") << 9 << quint64(0xFF) << 8;
    QTest::newRow("10 3.0") << 10 << quint64(0x7) << 3;
    QTest::newRow("0 unknown") << 0 << quint64(0) << 0;
    QTest::newRow("11 unknown") << 11 << quint64(0) << 0;
    QTest::newRow("-1 unknown") << -1 << quint64(0) << 0;
}

void TestDeskRecCore::channelLayoutTable()
{
    QFETCH(int, code);
    QFETCH(quint64, mask);
    QFETCH(int, channels);
    QCOMPARE(quint64(ChannelMaskForCode(code)), mask);
    QCOMPARE(ChannelCountForCode(code), channels);
    // The unknown codes share the mask 0, so only a real mask can be turned back into its code.
    if (mask != 0)
        QCOMPARE(ChannelCodeForMask(mask), code);
}

void TestDeskRecCore::pulseChannelMap_data()
{
    // Channel positions decide the code, not just their number: both 5.1 rows have six channels,
    // yet rear speakers give 7 and side speakers 6. Code 0 means that the table has no match.
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<int>("code");
    QTest::newRow("mono") << QByteArray("mono") << 1;
    QTest::newRow("stereo") << QByteArray("front-left,front-right") << 2;
    QTest::newRow("5.1 back") << QByteArray("front-left,front-right,front-center,lfe,rear-left,rear-right") << 7;
    QTest::newRow("5.1 side") << QByteArray("front-left,front-right,front-center,lfe,side-left,side-right") << 6;
    QTest::newRow("7.1") << QByteArray("front-left,front-right,front-center,lfe,rear-left,rear-right,side-left,side-right") << 8;
    // Four channels that the old capture table called code 10 (three channels).
    QTest::newRow("0x107 not in table") << QByteArray("front-left,front-right,front-center,rear-center") << 0;
    // Two channels at one position set a single bit, so the mask cannot describe the map.
    QTest::newRow("duplicate position") << QByteArray("front-left,front-left") << 0;
    // The aux positions name no speaker and so have no bit in the mask.
    QTest::newRow("aux position") << QByteArray("aux0,aux1") << 0;
}

void TestDeskRecCore::pulseChannelMap()
{
    QFETCH(QByteArray, map);
    QFETCH(int, code);
    pa_channel_map m;
    // The parser returns null for text it cannot read; stopping here keeps an unfilled map out of
    // the comparison.
    QVERIFY(pa_channel_map_parse(&m, map.constData()));
    QCOMPARE(CWASAudioCapture::ChannelCodeForMap(m), code);
}

void TestDeskRecCore::mixSample_data()
{
    // Values of the same sign fit a + b - ab, mirrored for negatives: 0.5 and 0.5 give 1.0 - 0.25
    // = 0.75, and 0.9 with 0.9 gives 1.8 - 0.81 = 0.99. Opposite signs are simply added, as 0.5 -
    // 0.25 = 0.25. The result therefore stays within full scale, and input beyond it is clamped.
    QTest::addColumn<float>("a");
    QTest::addColumn<float>("b");
    QTest::addColumn<float>("expected");
    QTest::newRow("both positive") << 0.5f << 0.5f << 0.75f;
    QTest::newRow("both negative") << -0.5f << -0.5f << -0.75f;
    QTest::newRow("opposite signs") << 0.5f << -0.25f << 0.25f;
    QTest::newRow("zero and positive") << 0.0f << 0.3f << 0.3f;
    QTest::newRow("full scale positive") << 1.0f << 1.0f << 1.0f;
    QTest::newRow("full scale negative") << -1.0f << -1.0f << -1.0f;
    QTest::newRow("loud pair stays inside") << 0.9f << 0.9f << 0.99f;
    QTest::newRow("out of range clamped") << 1.5f << 0.5f << 1.0f;
    QTest::newRow("out of range negative clamped") << -1.5f << -0.5f << -1.0f;
}

void TestDeskRecCore::mixSample()
{
    QFETCH(float, a);
    QFETCH(float, b);
    QFETCH(float, expected);
    QVERIFY2(std::fabs(MixSample(a, b) - expected) < 1e-5f, qPrintable(QString::number(MixSample(a, b))));
    // Swapping the two sources must not change the mix.
    QVERIFY(std::fabs(MixSample(b, a) - expected) < 1e-5f);
    // MixInto writes the mix over its first buffer. Checking the second element shows that it goes
    // past the first one.
    float buffer[2] = {a, a};
    const float other[2] = {b, b};
    MixInto(buffer, other, 2);
    QVERIFY(std::fabs(buffer[1] - expected) < 1e-5f);
}

void TestDeskRecCore::byteRing()
{
    // The ring accepts or refuses a write as a whole. With 6 of 8 bytes used, 3 more are refused
    // and leave no trace, as the later reads show. Reading 4 leaves "ef" and room for 6, so
    // "ghijkl" fills the ring exactly and runs over its end.
    ByteRing ring(8);
    const char abc[] = "abcdef";
    QVERIFY(ring.write(abc, 6));
    QVERIFY(!ring.write(abc, 3)); // 2 free
    char out[8] = {};
    QVERIFY(ring.read(out, 4));
    QCOMPARE(QByteArray(out, 4), QByteArray("abcd"));
    // Wraps around the end.
    QVERIFY(ring.write("ghijkl", 6));
    QCOMPARE(ring.used(), size_t(8));
    QCOMPARE(ring.space(), size_t(0));
    // Growing keeps the order across the wrap.
    QVERIFY(ring.grow(12));
    QCOMPARE(ring.capacity(), size_t(12));
    // Growing from 8 to 12 made room for 4 bytes; these 2 must follow the 8 already queued, giving
    // the 10 bytes read next.
    QVERIFY(ring.write("mn", 2));
    char all[10] = {};
    QVERIFY(ring.read(all, 10));
    QCOMPARE(QByteArray(all, 10), QByteArray("efghijklmn"));
    // A read asking for more than is stored fails, here one byte from an empty ring, and so does
    // growing to less than the present capacity.
    QVERIFY(!ring.read(all, 1));
    QVERIFY(!ring.grow(4));
}

void TestDeskRecCore::utf8ToWide_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii") << QByteArray("file a.mp4") << QString("file a.mp4");
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, the letter e would become part of the escape. The same goes for the b in the stray
    // byte row.
    QTest::newRow("two-byte") << QByteArray("gr\xc3\xb6\xc3\x9f" "e") << QString::fromUtf8("gr\xc3\xb6\xc3\x9f" "e");
    QTest::newRow("three-byte") << QByteArray("\xe5\xbd\x95") << QString::fromUtf8("\xe5\xbd\x95");
    QTest::newRow("four-byte") << QByteArray("\xf0\x9f\x8e\xa5") << QString::fromUtf8("\xf0\x9f\x8e\xa5");
    // Each malformed piece below turns into a single replacement character, whether it is one
    // stray byte, a two-byte overlong form or a three-byte surrogate, and the text around it
    // survives.
    QTest::newRow("stray byte") << QByteArray("a\xff" "b") << QString("a\uFFFDb");
    QTest::newRow("cut sequence") << QByteArray("a\xe5\xbd") << QString("a\uFFFD");
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QString("\uFFFD");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QString("\uFFFD");
}

void TestDeskRecCore::utf8ToWide()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QString, expected);
    // QString::fromStdWString copes with both 16-bit and 32-bit wchar_t, so the four-byte row
    // holds either way.
    QCOMPARE(QString::fromStdWString(Utf8ToWide(utf8.constData())), expected);
}

void TestDeskRecCore::logLineCut()
{
    // Longer than a log line may be: of the 5000 characters 4095 remain, after the level digit and
    // space that the test log puts in front.
    const std::string longText(5000, 'x');
    WriteLog(LOG_INFO, "%s", longText.c_str());
    const QStringList lines = Log::lines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first(), QString("1 ") + QString(4095, 'x'));
    // A null format must write nothing, so the count below stays at 1.
    WriteLog(LOG_INFO, nullptr);
    QCOMPARE(Log::lines().size(), 1);
    // With no callback set, a line is dropped and not kept for later. The callback has to be back
    // before contains() is asked, and for the tests that follow.
    SetLogCallback(nullptr);
    WriteLog(LOG_ERROR, "dropped");
    Log::install();
    QVERIFY(!Log::contains("dropped"));
}

void TestDeskRecCore::ffmpegLogLevels_data()
{
    // FFmpeg's numbers fall as severity rises, while the recorder's run from 0 for verbose to 3
    // for errors. Everything up to 23 becomes an error, only exactly 24 a warning, 25 to 31 are
    // dropped, 32 is information and 40 or more verbose. The rows at 23, 25 and 31 pin those
    // borders.
    QTest::addColumn<int>("ffmpegLevel");
    QTest::addColumn<int>("ours"); // -1: dropped
    QTest::newRow("panic") << 0 << 3;
    QTest::newRow("error") << 16 << 3;
    QTest::newRow("23") << 23 << 3;
    QTest::newRow("warning") << 24 << 2;
    QTest::newRow("25 dropped") << 25 << -1;
    QTest::newRow("31 dropped") << 31 << -1;
    QTest::newRow("info") << 32 << 1;
    QTest::newRow("verbose") << 40 << 0;
    QTest::newRow("trace") << 56 << 0;
}

void TestDeskRecCore::ffmpegLogLevels()
{
    QFETCH(int, ffmpegLevel);
    QFETCH(int, ours);
    CMediaFileRecorder writer; // installs the forwarding
    // Set to FFmpeg's most talkative level so that its own threshold holds back none of the probed
    // lines.
    av_log_set_level(AV_LOG_TRACE);
    av_log(nullptr, ffmpegLevel, "probe line %d", 42);
    const QStringList lines = Log::lines();
    if (ours < 0) {
        QVERIFY(!Log::contains("probe line 42"));
    } else {
        QVERIFY(lines.contains(QString::number(ours) + " probe line 42"));
    }
}

// ------------------------------------------------------------------------------ writer

void TestDeskRecCore::writerInitTwice()
{
    CMediaFileRecorder writer;
    const RecordInfo info = SmallInfo(m_dir.filePath("twice.mp4"), true, false, false);
    // The refused second Init must leave the first one intact, which the successful Close shows.
    // The last Init is never closed by the test, so the destructor runs on an initialised writer.
    QCOMPARE(writer.Init(&info), 0);
    QVERIFY(Log::contains("Init media file recorder succeed!"));
    QCOMPARE(writer.Init(&info), -1);
    QVERIFY(Log::contains("3 Inited already!"));
    QCOMPARE(writer.Close(), 0);
    QCOMPARE(writer.Close(), -1);
    // Closed, it may be initialised again.
    QCOMPARE(writer.Init(&info), 0);
}

void TestDeskRecCore::writerCrf_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("crf");
    // Only 1, 2 and 3 are known qualities. Any other number, like 0 and 7 here, falls back to the
    // normal 23; a lower figure means better quality and larger files.
    QTest::newRow("0") << 0 << "23";
    QTest::newRow("1 low") << 1 << "28";
    QTest::newRow("2 normal") << 2 << "23";
    QTest::newRow("3 high") << 3 << "18";
    QTest::newRow("7") << 7 << "23";
}

void TestDeskRecCore::writerCrf()
{
    QFETCH(int, quality);
    QFETCH(QString, crf);
    CMediaFileRecorder writer;
    RecordInfo info = SmallInfo(m_dir.filePath("crf.mp4"), true, false, false);
    info.quality = quality;
    QCOMPARE(writer.Init(&info), 0);
    // Checks the value the writer chose; the log line below then checks that the encoder really
    // received it. That second check depends on FFmpeg's log being forwarded to the recorder's.
    QCOMPARE(QString::fromStdString(writer.videoCrf()), crf);
    // x264 reports what it was opened with.
    QVERIFY(Log::contains(QString("crf=%1.0").arg(crf)));
}

void TestDeskRecCore::writerFillBeforeStart()
{
    CMediaFileRecorder writer;
    const auto image = SolidImage(64, 48, qRgb(10, 20, 30));
    ToneSource tone{440, 0.5f};
    const auto block = tone.next(441);
    // Walks one writer through its states. Filling is refused before Init, between Init and Start,
    // and after Pause; only between Start and Pause does it return 0. A source that was not asked
    // for, here the speaker, is refused in the running state too.
    QCOMPARE(writer.FillVideo(image.data(), &kSmallBgra), -1); // not inited
    const RecordInfo info = SmallInfo(m_dir.filePath("early.mp4"), true, true, false);
    QCOMPARE(writer.Start(), -1);
    QVERIFY(Log::contains("Media recorder not inited"));
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.FillVideo(image.data(), &kSmallBgra), -1);
    QCOMPARE(writer.FillMicAudio(Bytes(block), 441, &kMonoFloat), -1);
    QCOMPARE(writer.FillSpeakerAudio(Bytes(block), 441, &kMonoFloat), -1); // not recorded
    QCOMPARE(writer.Start(), 0);
    QCOMPARE(writer.FillVideo(image.data(), &kSmallBgra), 0);
    QCOMPARE(writer.FillMicAudio(Bytes(block), 441, &kMonoFloat), 0);
    QCOMPARE(writer.FillSpeakerAudio(Bytes(block), 441, &kMonoFloat), -1);
    QCOMPARE(writer.Pause(), 0);
    QCOMPARE(writer.Pause(), -1);
    QCOMPARE(writer.FillVideo(image.data(), &kSmallBgra), -1);
}

void TestDeskRecCore::writerUnknownPixelFormatClosesVideo()
{
    CMediaFileRecorder writer;
    const RecordInfo info = SmallInfo(m_dir.filePath("pix5.mp4"), true, false, false);
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.Start(), 0);
    const auto image = SolidImage(64, 48, qRgb(10, 20, 30));
    // Pixel format code 5 has no FFmpeg counterpart here. Such a frame closes the video record for
    // good: the valid frame that follows is refused too, while the writer as a whole can still be
    // closed normally.
    const VideoFormat bad{64, 48, 5};
    QCOMPARE(writer.FillVideo(image.data(), &bad), -1);
    QVERIFY(Log::contains("ResetConvertCtx: convert to av pixel format failed,pix fmt: 5"));
    QVERIFY(Log::contains("Reset video convert context failed"));
    QVERIFY(!writer.videoRecord().inited());
    QCOMPARE(writer.FillVideo(image.data(), &kSmallBgra), -1);
    QCOMPARE(writer.Close(), 0);
}

void TestDeskRecCore::writerBadSoundBlocks_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("sampleFmt");
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("recordClosed");
    // Two kinds of refusal. An impossible count or rate costs only that block and the record stays
    // open, whereas an unknown sample format or layout closes the record, because no converter can
    // be set up for it.
    QTest::newRow("zero samples") << 44100 << 4 << 1 << 0 << "FillAudio: block not right, samples: 0" << false;
    QTest::newRow("negative samples") << 44100 << 4 << 1 << -5 << "FillAudio: block not right, samples: -5" << false;
    QTest::newRow("rate zero") << 0 << 4 << 1 << 441 << "FillAudio: block not right, samples: 441" << false;
    QTest::newRow("rate huge") << 10000000 << 4 << 1 << 441 << "FillAudio: block not right, samples: 441" << false;
    QTest::newRow("sample format 9") << 44100 << 9 << 1 << 441 << "FiilAudio: convert to av sample format failed, audio format: 9" << true;
    QTest::newRow("layout 11") << 44100 << 4 << 11 << 441 << "FillAudio: convert to av channel layout failed, chl_layout: 11" << true;
}

void TestDeskRecCore::writerBadSoundBlocks()
{
    QFETCH(int, rate);
    QFETCH(int, sampleFmt);
    QFETCH(int, layout);
    QFETCH(int, samples);
    QFETCH(QString, logLine);
    QFETCH(bool, recordClosed);
    CMediaFileRecorder writer;
    const RecordInfo info = SmallInfo(m_dir.filePath("badsound.mp4"), false, true, false);
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.Start(), 0);
    // Larger than the 441 samples the rows announce, so the memory is really there if a block gets
    // as far as conversion.
    std::vector<float> block(4096, 0.25f);
    const AudioFormat format{rate, sampleFmt, layout};
    QCOMPARE(writer.FillMicAudio(Bytes(block), samples, &format), -1);
    QVERIFY2(Log::contains(logLine), qPrintable(Log::lines().join('\n')));
    QCOMPARE(writer.micRecord().inited(), !recordClosed);
    if (recordClosed)
        QVERIFY(Log::contains("Get audio convert context failed"));
    QCOMPARE(writer.Close(), 0);
}

void TestDeskRecCore::writerBlockBeyondFifoDiscarded()
{
    CMediaFileRecorder writer;
    const RecordInfo info = SmallInfo(m_dir.filePath("fifo.mp4"), false, true, false);
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.Start(), 0);
    // 100 * 1024 is 102400 samples. A block of 103400 cannot fit even in an empty FIFO, and it is
    // discarded whole: none of it counts as saved.
    const int capacity = writer.micRecord().fifoCapacity();
    QCOMPARE(capacity, 100 * 1024);
    ToneSource tone{440, 0.5f};
    const auto huge = tone.next(capacity + 1000);
    QCOMPARE(writer.FillMicAudio(Bytes(huge), capacity + 1000, &kMonoFloat), -1);
    QCOMPARE(writer.micRecord().discardedSamples(), int64_t(capacity + 1000));
    QCOMPARE(writer.micRecord().savedSamples(), int64_t(0));
    // A count far beyond the block handed in is refused before anything is read.
    const auto small = tone.next(1000);
    QCOMPARE(writer.FillMicAudio(Bytes(small), INT_MAX, &kMonoFloat), -1);
    // The sum is 103400 + 2147483647 = 2147587047, more than a 32-bit int can hold, hence the
    // 64-bit counter and the cast ahead of the addition.
    QCOMPARE(writer.micRecord().discardedSamples(), int64_t(capacity + 1000) + INT_MAX);
    // An ordinary block still goes through after both refusals.
    QCOMPARE(writer.FillMicAudio(Bytes(small), 1000, &kMonoFloat), 0);
    QCOMPARE(writer.micRecord().savedSamples(), int64_t(1000));
    QCOMPARE(writer.Close(), 0);
    QVERIFY(Log::contains(QString("Audio: save samples: 1000, discard samples: %1").arg(int64_t(capacity + 1000) + INT_MAX)));
}

void TestDeskRecCore::writerPauseLeavesNoGap()
{
    // Declared before the writer so that it outlives it, as the tick source holds a reference. It
    // is atomic because the writer may read the clock from a thread other than the test's.
    std::atomic<int64_t> tick{0};
    CMediaFileRecorder writer;
    writer.SetTickSource([&tick] { return tick.load(); });
    const QString file = m_dir.filePath("pause.mp4");
    const RecordInfo info = SmallInfo(file, true, true, false);
    QCOMPARE(writer.Init(&info), 0);
    const auto image = SolidImage(64, 48, qRgb(200, 30, 30));
    ToneSource tone{440, 0.5f};
    // Moves the clock in 50 ms steps, both ends included, and gives each step one frame and 2205
    // samples, which is 50 ms of sound. A failing QCOMPARE in here leaves only the lambda,
    // although the test is still marked as failed.
    auto runFor = [&](int64_t from, int64_t until) {
        for (int64_t t = from; t <= until; t += 50) {
            tick = t;
            QCOMPARE(writer.FillVideo(image.data(), &kSmallBgra), 0);
            const auto block = tone.next(2205);
            QCOMPARE(writer.FillMicAudio(Bytes(block), 2205, &kMonoFloat), 0);
        }
    };
    QCOMPARE(writer.Start(), 0);
    runFor(0, 1000);
    QCOMPARE(writer.Pause(), 0);
    // The recording clock stands still while paused. The next Start happens at tick 3000, so tick
    // 4000 becomes recording time 1000 + 1000 = 2000 ms, the total logged at the end.
    QCOMPARE(writer.RecordingClockMs(), int64_t(1000));
    tick = 3000; // two seconds paused
    QCOMPARE(writer.Start(), 0);
    runFor(3050, 4000);
    QCOMPARE(writer.Close(), 0);
    QVERIFY(Log::contains("MediaFileRecorder: total time: 2000"));

    ProbeResult probe;
    QString error;
    QVERIFY2(Probe(file, &probe, &error), qPrintable(error));
    const double duration = probe.format.value("duration").toString().toDouble();
    QVERIFY2(duration > 1.9 && duration < 2.2, qPrintable(QString::number(duration)));
    // The first run has 21 steps, 0 to 1000, and the second 20, 3050 to 4000.
    QCOMPARE(probe.video.value("nb_read_frames").toString().toInt(), 41);
    DecodedMedia media;
    QVERIFY(Decode(file, &media));
    QVERIFY(!media.videoPts.empty());
    // The last frame was filled at tick 4000, which is 2.0 s with the pause taken out. Counting
    // the pause would put it at 4.0 s.
    QVERIFY(std::fabs(media.videoPts.back() - 2.0) < 0.02);
    const double soundSeconds = double(media.sound.size()) / media.soundRate;
    QVERIFY2(soundSeconds > 1.9 && soundSeconds < 2.2, qPrintable(QString::number(soundSeconds)));
    // The tone runs on across the pause.
    QVERIFY(ToneAmplitude(media.sound, size_t(1.1 * 44100), 4410, 440, 44100) > 0.2);
}

void TestDeskRecCore::writerVideoStampsRise()
{
    std::atomic<int64_t> tick{0};
    CMediaFileRecorder writer;
    writer.SetTickSource([&tick] { return tick.load(); });
    const QString file = m_dir.filePath("stamps.mp4");
    const RecordInfo info = SmallInfo(file, true, false, false);
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.Start(), 0);
    const auto image = SolidImage(64, 48, qRgb(0, 0, 200));
    // Three images within one millisecond, then one later.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(writer.FillVideo(image.data(), &kSmallBgra), 0);
    // The clock stood at 0 for the first three images, so they would share one timestamp. The
    // writer has to set them apart rather than discard any of them.
    tick = 100;
    QCOMPARE(writer.FillVideo(image.data(), &kSmallBgra), 0);
    QCOMPARE(writer.Close(), 0);
    QVERIFY(Log::contains("Video: saved frames: 4, discarded frames: 0"));
    DecodedMedia media;
    QVERIFY(Decode(file, &media));
    // Packets are compared rather than only decoded frames, since it is their timestamps in the
    // file that must rise strictly.
    QCOMPARE(media.videoPacketPts.size(), size_t(4));
    for (size_t i = 1; i < media.videoPacketPts.size(); ++i)
        QVERIFY(media.videoPacketPts[i] > media.videoPacketPts[i - 1]);
    // Pushing the earlier images apart must not move this one: it stays within 2 ms of its real
    // time of 0.1 s.
    QVERIFY(std::fabs(media.videoPacketPts.back() - 0.1) < 0.002);
}

void TestDeskRecCore::writerSourceThatStopsDoesNotHoldTheOther()
{
    std::atomic<int64_t> tick{0};
    CMediaFileRecorder writer;
    writer.SetTickSource([&tick] { return tick.load(); });
    const QString file = m_dir.filePath("leader.mp4");
    const RecordInfo info = SmallInfo(file, false, true, true);
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.Start(), 0);
    ToneSource mic{440, 0.4f};
    ToneSource speaker{1000, 0.4f};
    // Starts at 50 because each block holds the 50 ms of sound that ended at that tick. The mic
    // stops after 500 ms while the speaker goes on to 1500.
    for (int64_t t = 50; t <= 1500; t += 50) {
        tick = t;
        if (t <= 500) {
            const auto m = mic.next(2205);
            QCOMPARE(writer.FillMicAudio(Bytes(m), 2205, &kMonoFloat), 0);
        }
        const auto s = speaker.next(2205);
        QCOMPARE(writer.FillSpeakerAudio(Bytes(s), 2205, &kMonoFloat), 0);
    }
    tick = 1500;
    QCOMPARE(writer.Close(), 0);
    DecodedMedia media;
    QVERIFY(Decode(file, &media));
    // Had the mix waited for the silent mic, about half a second would have been written instead
    // of 1.5 s. The upper limit leaves room for encoder padding.
    const double seconds = double(media.sound.size()) / 44100;
    QVERIFY2(seconds > 1.4 && seconds < 1.7, qPrintable(QString::number(seconds)));
    // Both tones while both ran, mixed without clipping; the speaker alone after the mic stopped.
    const size_t both = size_t(0.2 * 44100), alone = size_t(1.0 * 44100);
    // 8820 samples are 0.2 s, so this window covers 0.2 to 0.4 s, when both sources ran. The later
    // one covers 1.0 to 1.2 s, well after the mic's last block.
    QVERIFY(ToneAmplitude(media.sound, both, 8820, 440, 44100) > 0.2);
    QVERIFY(ToneAmplitude(media.sound, both, 8820, 1000, 44100) > 0.2);
    QVERIFY(ToneAmplitude(media.sound, alone, 8820, 1000, 44100) > 0.2);
    QVERIFY(ToneAmplitude(media.sound, alone, 8820, 440, 44100) < 0.02);
    float peak = 0;
    for (float v : media.sound)
        peak = std::max(peak, std::fabs(v));
    // The sources together reach at most 0.8, so clipping is not expected; the margin above 1
    // allows for the lossy sound coding.
    QVERIFY2(peak <= 1.01f, qPrintable(QString::number(peak)));
}

void TestDeskRecCore::writerRealignsLateSource()
{
    std::atomic<int64_t> tick{0};
    CMediaFileRecorder writer;
    writer.SetTickSource([&tick] { return tick.load(); });
    const QString file = m_dir.filePath("late.mp4");
    const RecordInfo info = SmallInfo(file, false, true, true);
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.Start(), 0);
    ToneSource mic{440, 0.4f};
    ToneSource speaker{1000, 0.4f};
    // Silence with the speaker's format. It delays the first audible speaker sample to a known
    // moment, so that a shift of the stream can be measured.
    ToneSource quiet{1000, 0.0f};
    for (int64_t t = 50; t <= 1500; t += 50) {
        tick = t;
        const auto m = mic.next(2205);
        QCOMPARE(writer.FillMicAudio(Bytes(m), 2205, &kMonoFloat), 0);
        // By now the mix has advanced to at least 450 ms, 700 less the waiting time of 250, with
        // the mic alone. The speaker's 30870 samples cover the full 700 ms, so the part belonging
        // to time already written has to go. Queued as they are, they would delay what follows by
        // that much and start the tone near 1.45 s instead of 1.0 s.
        if (t == 700) {
            // Meanwhile the mic went on alone: its queue holds no more than the waiting time.
            QTRY_VERIFY(writer.micRecord().Available() <= 0.25 * 44100);
            // The speaker starts late and hands over all it has at once: 700 ms of silence.
            const auto burst = quiet.next(30870);
            QCOMPARE(writer.FillSpeakerAudio(Bytes(burst), 30870, &kMonoFloat), 0);
        } else if (t > 700) {
            // From 1000 ms on it carries a tone.
            auto s = t > 1000 ? speaker.next(2205) : quiet.next(2205);
            QCOMPARE(writer.FillSpeakerAudio(Bytes(s), 2205, &kMonoFloat), 0);
        }
    }
    QCOMPARE(writer.Close(), 0);
    DecodedMedia media;
    QVERIFY(Decode(file, &media));
    // The tone is where the clock put it, not half a second later.
    QVERIFY(ToneAmplitude(media.sound, size_t(0.80 * 44100), 4410, 1000, 44100) < 0.02);
    // The first tone block arrives at tick 1050 and covers 1.00 to 1.05 s, so the window from 1.05
    // s must be full of it.
    QVERIFY(ToneAmplitude(media.sound, size_t(1.05 * 44100), 4410, 1000, 44100) > 0.2);
    QVERIFY(ToneAmplitude(media.sound, size_t(0.3 * 44100), 4410, 440, 44100) > 0.2);
    // Shows that the alignment came from dropping the outdated part of the burst.
    QVERIFY(writer.speakerRecord().discardedSamples() > 0);
}

void TestDeskRecCore::writerSoundOutage()
{
    std::atomic<int64_t> tick{0};
    CMediaFileRecorder writer;
    writer.SetTickSource([&tick] { return tick.load(); });
    const QString file = m_dir.filePath("outage.mp4");
    const RecordInfo info = SmallInfo(file, false, true, false);
    QCOMPARE(writer.Init(&info), 0);
    QCOMPARE(writer.Start(), 0);
    ToneSource mic{440, 0.4f};
    // Delivers 50 ms of sound per step, so feeding from 50 to 500 gives ten blocks or half a
    // second. The tone continues its phase from one call to the next, even across the outage.
    auto feed = [&](int64_t from, int64_t until) {
        for (int64_t t = from; t <= until; t += 50) {
            tick = t;
            const auto m = mic.next(2205);
            QCOMPARE(writer.FillMicAudio(Bytes(m), 2205, &kMonoFloat), 0);
        }
    };
    feed(50, 500);
    // Nothing delivers: nothing is due, however far the clock runs.
    tick = 2000;
    // Waits until all that was delivered has been taken from the queue, so the outage begins with
    // nothing left over.
    QTRY_COMPARE(writer.micRecord().Available(), 0);
    // Longer than the FIFO holds, then the source is back.
    feed(4050, 4500);
    // Pausing first freezes the recording clock at 4500 ms; otherwise the jump to 6000 would count
    // as recording time when the file is closed.
    QCOMPARE(writer.Pause(), 0);
    tick = 6000; // a stop that takes long adds no silent tail
    QCOMPARE(writer.Close(), 0);
    DecodedMedia media;
    QVERIFY(Decode(file, &media));
    const double seconds = double(media.sound.size()) / 44100;
    // Half a second of tone, 3.5 s of outage and another half second of tone. The gap amounts to
    // 154350 samples, more than the FIFO's 102400, and still has to appear as silence in full so
    // that the second part keeps its place.
    QVERIFY2(std::fabs(seconds - 4.5) < 0.1, qPrintable(QString::number(seconds)));
    QVERIFY(ToneAmplitude(media.sound, size_t(0.2 * 44100), 4410, 440, 44100) > 0.2);
    QVERIFY(ToneAmplitude(media.sound, size_t(2.0 * 44100), 4410, 440, 44100) < 0.01);
    QVERIFY(ToneAmplitude(media.sound, size_t(4.2 * 44100), 4410, 440, 44100) > 0.2);
}

void TestDeskRecCore::writerBadFileName()
{
    CMediaFileRecorder writer;
    RecordInfo info = SmallInfo(QString(), true, false, false);
    // Fills the whole array so that no terminating zero is left; Init has to notice that before
    // treating it as a string.
    memset(info.file_name, 'a', sizeof info.file_name);
    QCOMPARE(writer.Init(&info), -1);
    QVERIFY(Log::contains("Init: file name not terminated"));
    info = SmallInfo(m_dir.filePath("no/such/folder/x.mp4"), true, false, false);
    // The same writer is used again without Close, since a failed Init must not count as
    // initialised. This time the name is well formed but its folder does not exist, so opening the
    // file fails.
    QCOMPARE(writer.Init(&info), -1);
    QVERIFY(Log::contains("avio_open failed, ret: "));
}

// ------------------------------------------------------------------------------ recorder

void TestDeskRecCore::startFileNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("result");
    // The name has to end in lower-case ".mp4" with something in front of it. The extension alone,
    // upper case and ".mp4" further inside are all refused with 2.
    QTest::newRow("a.mp4") << QByteArray("a.mp4") << 0;
    QTest::newRow(".mp4") << QByteArray(".mp4") << 2;
    QTest::newRow("a.MP4") << QByteArray("a.MP4") << 2;
    QTest::newRow("a.avi") << QByteArray("a.avi") << 2;
    QTest::newRow("empty") << QByteArray() << 2;
    QTest::newRow("mp4 inside") << QByteArray("a.mp4.txt") << 2;
    QTest::newRow("no terminator") << QByteArray(1024, 'a') << 2;
}

void TestDeskRecCore::startFileNames()
{
    QFETCH(QByteArray, name);
    QFETCH(int, result);
    Parts parts;
    CDeskRec rec(parts.writer, parts.grabber, parts.mic, parts.speaker);
    RecordInfo info = MakeRecordInfo(QString());
    // Copies the bytes without a terminator, so the shorter names count on the rest of the field
    // being zero already.
    memcpy(info.file_name, name.constData(), size_t(name.size()));
    // Settings are stored without being judged; StartRecord() checks them.
    QCOMPARE(rec.SetRecordInfo(&info), 0);
    QCOMPARE(rec.StartRecord(), result);
    if (result == 2) {
        QVERIFY(Log::contains("3 File name not invalid, file name: "));
        QVERIFY(Log::contains("3 Parameter invalid"));
        // A refused start must not have touched the writer or the captures, and the state stays 0.
        // The state is 1 while recording and 2 while suspended.
        QVERIFY(parts.writer->calls.empty());
        QVERIFY(!parts.mic->started && !parts.grabber->started);
        QCOMPARE(rec.state(), 0);
    } else {
        QCOMPARE(rec.state(), 1);
    }
}

void TestDeskRecCore::startDstRounding_data()
{
    QTest::addColumn<int>("dst");
    QTest::addColumn<int>("expected");
    // Sizes are cut down to a multiple of four and never go below 4: 1282 and 1281 become 1280 and
    // 7 becomes 4, while 3 would become 0 and is raised to 4. Zero and negative sizes are raised
    // in the same way, not refused.
    QTest::newRow("1282") << 1282 << 1280;
    QTest::newRow("1281") << 1281 << 1280;
    QTest::newRow("1280") << 1280 << 1280;
    QTest::newRow("0") << 0 << 4;
    QTest::newRow("3") << 3 << 4;
    QTest::newRow("-20") << -20 << 4;
    QTest::newRow("7") << 7 << 4;
}

void TestDeskRecCore::startDstRounding()
{
    QFETCH(int, dst);
    QFETCH(int, expected);
    Parts parts;
    CDeskRec rec(parts.writer, parts.grabber, parts.mic, parts.speaker);
    RecordInfo info = MakeRecordInfo("a.mp4");
    info.dst_width = dst;
    info.dst_height = dst;
    QCOMPARE(rec.SetRecordInfo(&info), 0);
    QCOMPARE(rec.StartRecord(), 0);
    QCOMPARE(rec.recordInfo().dst_width, expected);
    QCOMPARE(rec.recordInfo().dst_height, expected);
    // The writer has to get the rounded size as well, not only the recorder's own copy.
    QCOMPARE(parts.writer->initInfo.dst_width, expected);
    QCOMPARE(parts.grabber->fps, 15);
    // The rectangle is passed as left, right, top, bottom. It measures 1280 by 720 whatever the
    // output size, so rounding must leave it alone.
    QCOMPARE(parts.grabber->rect[0], 100);
    QCOMPARE(parts.grabber->rect[1], 1380);
    QCOMPARE(parts.grabber->rect[2], 50);
    QCOMPARE(parts.grabber->rect[3], 770);
}

void TestDeskRecCore::startRefusesSettings_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("dst");
    QTest::addColumn<int>("fps");
    QTest::addColumn<QString>("logLine");
    // In each row one setting is wrong and the others are good, so the log line shows which check
    // refused it. The size rows use multiples of four, which rounding leaves unchanged, so the
    // logged number equals the one given.
    QTest::newRow("empty rect") << 100 << 100 << 1280 << 15 << "Capture rect not right, left: 100, right: 100, top: 50, bottom: 770";
    QTest::newRow("inverted rect") << 200 << 100 << 1280 << 15 << "Capture rect not right, left: 200, right: 100";
    QTest::newRow("fps 0") << 100 << 1380 << 1280 << 0 << "Capture framerate not right, frame_rate: 0";
    QTest::newRow("fps negative") << 100 << 1380 << 1280 << -3 << "Capture framerate not right, frame_rate: -3";
    QTest::newRow("fps beyond encoder") << 100 << 1380 << 1280 << 1000 << "Capture framerate not right, frame_rate: 1000";
    QTest::newRow("dst beyond encoder") << 100 << 1380 << 8196 << 15 << "Capture dst size not right, dst width: 8196, dst height: 8196";
    QTest::newRow("dst huge") << 100 << 1380 << 2000000000 << 15 << "Capture dst size not right, dst width: 2000000000";
}

void TestDeskRecCore::startRefusesSettings()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, dst);
    QFETCH(int, fps);
    QFETCH(QString, logLine);
    Parts parts;
    CDeskRec rec(parts.writer, parts.grabber, parts.mic, parts.speaker);
    RecordInfo info = MakeRecordInfo("a.mp4");
    info.left = left;
    info.right = right;
    info.dst_width = info.dst_height = dst;
    info.frame_rate = fps;
    QCOMPARE(rec.SetRecordInfo(&info), 0);
    QCOMPARE(rec.StartRecord(), 2);
    QVERIFY2(Log::contains(logLine), qPrintable(Log::lines().join('\n')));
    QVERIFY(Log::contains("3 Parameter invalid"));
    QVERIFY(parts.writer->calls.empty());
    QVERIFY(!parts.mic->started);
    QCOMPARE(rec.state(), 0);
}

void TestDeskRecCore::startMicOnlyIgnoresRect()
{
    Parts parts;
    CDeskRec rec(parts.writer, parts.grabber, parts.mic, parts.speaker);
    RecordInfo info = MakeRecordInfo("a.mp4");
    info.record_video = false;
    info.record_speaker = false;
    // An empty rectangle and a frame rate of 0 would each be refused with video on. Without video
    // they are not checked, and the grabber is not started.
    info.left = info.right = info.top = info.bottom = 0;
    info.frame_rate = 0;
    QCOMPARE(rec.SetRecordInfo(&info), 0);
    QCOMPARE(rec.StartRecord(), 0);
    QVERIFY(parts.mic->started);
    QVERIFY(!parts.speaker->started && !parts.grabber->started);
    QVERIFY(Log::contains("Record Info: record video: 0, record mic: 1, record speaker: 0;"));
}

void TestDeskRecCore::stateMachine()
{
    Parts parts;
    CDeskRec rec(parts.writer, parts.grabber, parts.mic, parts.speaker);
    const RecordInfo info = MakeRecordInfo("a.mp4");
    QCOMPARE(rec.SetRecordInfo(&info), 0);

    // Calls in the wrong state change nothing, but their results differ: StartRecord and
    // ResumeRecord return 1, whereas SuspendRecord, StopRecord and SetRecordInfo return -1.
    QCOMPARE(rec.SuspendRecord(), -1);
    QVERIFY(Log::contains("3 SuspendRecord: State not right, state: 0"));
    QCOMPARE(rec.ResumeRecord(), 1);
    QVERIFY(Log::contains("3 ResumeRecord: State not right,state: 0"));
    QCOMPARE(rec.StopRecord(), -1);
    QVERIFY(Log::contains("3 StopRecord: State not right,state: 0"));

    QCOMPARE(rec.StartRecord(), 0);
    QCOMPARE(rec.state(), 1);
    QVERIFY(parts.mic->started && parts.speaker->started && parts.grabber->started);
    QCOMPARE(rec.StartRecord(), 1);
    QVERIFY(Log::contains("3 StartRecord: State not right, state: 1"));
    QCOMPARE(rec.SetRecordInfo(&info), -1);
    QVERIFY(Log::contains("3 SetRecordInfo: State not right,state: 1"));
    QCOMPARE(rec.ResumeRecord(), 1);
    QVERIFY(Log::contains("3 ResumeRecord: State not right,state: 1"));

    QCOMPARE(rec.SuspendRecord(), 0);
    QCOMPARE(rec.state(), 2);
    QVERIFY(Log::contains("1 Suspend record!"));
    // Suspending really stops the captures instead of ignoring their data, and resuming starts
    // them again.
    QVERIFY(!parts.mic->started && !parts.speaker->started && !parts.grabber->started);
    QCOMPARE(rec.SuspendRecord(), -1);
    QVERIFY(Log::contains("SuspendRecord: State not right, state: 2"));

    QCOMPARE(rec.ResumeRecord(), 0);
    QCOMPARE(rec.state(), 1);
    QVERIFY(Log::contains("1 Resume record!"));
    QVERIFY(parts.mic->started && parts.grabber->started);

    QCOMPARE(rec.SuspendRecord(), 0);
    QCOMPARE(rec.StopRecord(), 0);
    QCOMPARE(rec.state(), 0);
    QVERIFY(Log::contains("1 Stop record!"));
    // StartRecord gives Init and Start, the first suspend Pause, the resume Start and the second
    // suspend Pause. StopRecord adds the last Pause and Close: it pauses even when already
    // suspended, so a writer that refuses a second Pause must not stop it from closing. The
    // refused calls leave no entry.
    const std::vector<std::string> expected = {"Init", "Start", "Pause", "Start", "Pause", "Pause", "Close"};
    QCOMPARE(parts.writer->calls, expected);
    // Stopped again, the settings may change.
    QCOMPARE(rec.SetRecordInfo(&info), 0);
}

void TestDeskRecCore::resultBits_data()
{
    QTest::addColumn<bool>("screenFails");
    QTest::addColumn<bool>("micFails");
    QTest::addColumn<bool>("speakerFails");
    QTest::addColumn<int>("result");
    QTest::newRow("all start") << false << false << false << 0;
    // Each source that fails adds its own bit, 4 for the screen, 8 for the mic and 16 for the
    // speaker, so 24 is mic and speaker together and 28 is all three.
    QTest::newRow("screen") << true << false << false << 4;
    QTest::newRow("mic") << false << true << false << 8;
    QTest::newRow("speaker") << false << false << true << 16;
    QTest::newRow("mic and speaker") << false << true << true << 24;
    QTest::newRow("all fail") << true << true << true << 28;
}

void TestDeskRecCore::resultBits()
{
    QFETCH(bool, screenFails);
    QFETCH(bool, micFails);
    QFETCH(bool, speakerFails);
    QFETCH(int, result);
    Parts parts;
    parts.grabber->startResult = screenFails ? -1 : 0;
    parts.mic->startResult = micFails ? -1 : 0;
    parts.speaker->startResult = speakerFails ? -1 : 0;
    CDeskRec rec(parts.writer, parts.grabber, parts.mic, parts.speaker);
    const RecordInfo info = MakeRecordInfo("a.mp4");
    QCOMPARE(rec.SetRecordInfo(&info), 0);
    QCOMPARE(rec.StartRecord(), result);
    // A non-zero result does not mean that nothing runs: recording goes on with whatever started,
    // even in the row where nothing did.
    QCOMPARE(rec.state(), 1);
    QCOMPARE(Log::contains("Start screen capture failed"), screenFails);
    QCOMPARE(Log::contains("Start mic capture failed"), micFails);
    QCOMPARE(Log::contains("Start speaker capture failed"), speakerFails);
    // The writer makes no stream for a source that did not start.
    QCOMPARE(parts.writer->initInfo.record_video, !screenFails);
    // This is possible because the captures start before the writer's Init, which then gets the
    // settings with the failed sources switched off.
    QCOMPARE(parts.writer->initInfo.record_mic, !micFails);
    QCOMPARE(parts.writer->initInfo.record_speaker, !speakerFails);
    QCOMPARE(rec.StopRecord(), 0);
    // Only captures that started are stopped.
    QCOMPARE(parts.mic->stops, micFails ? 0 : 1);
    QCOMPARE(parts.grabber->stops, screenFails ? 0 : 1);
}

void TestDeskRecCore::writerFailureStopsCaptures_data()
{
    QTest::addColumn<bool>("initFails");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("init") << true << 32 << "Init media file recorder failed";
    QTest::newRow("start") << false << 64 << "Start media file recorder failed";
}

void TestDeskRecCore::writerFailureStopsCaptures()
{
    QFETCH(bool, initFails);
    QFETCH(int, result);
    QFETCH(QString, logLine);
    Parts parts;
    parts.writer->initResult = initFails ? -1 : 0;
    parts.writer->startResult = initFails ? 0 : -1;
    // One source fails as well, to show that its bit survives next to the writer's: 32 | 16 = 48
    // for Init and 64 | 16 = 80 for Start.
    parts.speaker->startResult = -1;
    CDeskRec rec(parts.writer, parts.grabber, parts.mic, parts.speaker);
    const RecordInfo info = MakeRecordInfo("a.mp4");
    QCOMPARE(rec.SetRecordInfo(&info), 0);
    QCOMPARE(rec.StartRecord(), result | 16);
    QVERIFY(Log::contains(logLine));
    QCOMPARE(rec.state(), 0);
    // The captures were already running when the writer failed, so StartRecord has to stop them
    // again. The state is back to 0, and StopRecord is therefore refused.
    QVERIFY(!parts.mic->started && !parts.grabber->started);
    QCOMPARE(rec.StopRecord(), -1);
}

void TestDeskRecCore::dataRouting()
{
    Parts parts;
    CDeskRec rec(parts.writer, parts.grabber, parts.mic, parts.speaker);
    // The constructor registers the recorder with its parts. The cast picks the right base, as the
    // recorder implements both callback interfaces and its address may differ between them.
    QCOMPARE(parts.grabber->cb, static_cast<IScreenGrabberDataCb *>(&rec));
    QCOMPARE(parts.mic->cb, static_cast<IAudioCaptureDataCb *>(&rec));
    const RecordInfo info = MakeRecordInfo("a.mp4");
    // 16 bytes serve both uses: a 2 by 2 image with four bytes per pixel and 4 mono float samples.
    const unsigned char data[16] = {};
    const VideoFormat vf{2, 2, 4};
    const AudioFormat af{44100, 4, 1};
    rec.OnVideoData(data, &vf); // stopped: dropped
    QCOMPARE(rec.SetRecordInfo(&info), 0);
    QCOMPARE(rec.StartRecord(), 0);
    rec.OnVideoData(data, &vf);
    rec.OnAudioData(data, 4, DEV_MIC, &af);
    rec.OnAudioData(data, 4, DEV_SPEAKER, &af);
    rec.OnAudioData(data, 4, DEV_SPEAKER, &af);
    // An unknown device type must reach neither counter; the totals below are 1 for the mic and 2
    // for the speaker.
    rec.OnAudioData(data, 4, DEV_TYPE(7), &af);
    QCOMPARE(rec.SuspendRecord(), 0);
    rec.OnVideoData(data, &vf);
    rec.OnAudioData(data, 4, DEV_MIC, &af);
    QCOMPARE(parts.writer->videoFills, 1);
    QCOMPARE(parts.writer->micFills, 1);
    QCOMPARE(parts.writer->speakerFills, 2);
}

void TestDeskRecCore::destroyStopsRecording()
{
    bool destroyed = false;
    Parts parts;
    parts.writer->destroyed = &destroyed;
    // Kept apart for the check inside the block. After the block it points to a deleted writer, so
    // only the flag may be read there.
    FakeWriter *writer = parts.writer;
    {
        CDeskRec rec(parts.writer, parts.grabber, parts.mic, parts.speaker);
        const RecordInfo info = MakeRecordInfo("a.mp4");
        QCOMPARE(rec.SetRecordInfo(&info), 0);
        QCOMPARE(rec.StartRecord(), 0);
        // Leaves the recorder suspended, so its destructor has to finish a recording that is not
        // running at that moment. The log line at the end shows that it did.
        QCOMPARE(rec.SuspendRecord(), 0);
        // Checked while the writer still lives.
        QCOMPARE(writer->calls.back(), std::string("Pause"));
    }
    QVERIFY(destroyed);
    QVERIFY(Log::contains("1 Stop record!"));
}

void TestDeskRecCore::failedSourceGetsNoStream()
{
    Parts parts;
    parts.mic->startResult = -1;
    std::atomic<int64_t> tick{0};
    auto *writer = new CMediaFileRecorder;
    writer->SetTickSource([&tick] { return tick.load(); });
    // The fake is not handed to the recorder, so nobody else would free it.
    delete parts.writer;
    CDeskRec rec(writer, parts.grabber, parts.mic, parts.speaker);
    const QString file = m_dir.filePath("nomic.mp4");
    RecordInfo info = SmallInfo(file, true, true, true);
    QCOMPARE(rec.SetRecordInfo(&info), 0);
    QCOMPARE(rec.StartRecord(), 8);
    const auto image = SolidImage(64, 48, qRgb(0, 200, 0));
    ToneSource tone{1000, 0.5f};
    for (int i = 0; i < 10; ++i) {
        // Ten steps of 100 ms, each with one image and 4410 samples. Mic blocks are sent although
        // the mic failed to start, to show that they do no harm to the file.
        tick += 100;
        rec.OnVideoData(image.data(), &kSmallBgra);
        const auto block = tone.next(4410);
        rec.OnAudioData(Bytes(block), 4410, DEV_SPEAKER, &kMonoFloat);
        rec.OnAudioData(Bytes(block), 4410, DEV_MIC, &kMonoFloat);
    }
    QCOMPARE(rec.StopRecord(), 0);
    ProbeResult probe;
    QString error;
    QVERIFY2(Probe(file, &probe, &error), qPrintable(error));
    QCOMPARE(probe.videoStreams, 1);
    // One sound stream for the speaker; the failed mic must neither add a stream nor keep the file
    // from being written.
    QCOMPARE(probe.audioStreams, 1);
    QCOMPARE(probe.video.value("nb_read_frames").toString().toInt(), 10);
    // One second is 44100 samples, or about 43 AAC frames of 1024 samples each.
    QVERIFY(probe.audio.value("nb_read_frames").toString().toInt() > 40);
}

void TestDeskRecCore::plainExports()
{
    const RecordInfo info = MakeRecordInfo("a.mp4");
    // The plain functions have to turn a null handle into -1 before using it, and the destroy
    // functions further down accept null and do nothing.
    QCOMPARE(MR_StartRecord(nullptr), -1);
    QCOMPARE(MR_SetRecordInfo(nullptr, &info), -1);
    QCOMPARE(MR_SuspendRecord(nullptr), -1);
    QCOMPARE(MR_ResumeRecord(nullptr), -1);
    QCOMPARE(MR_StopRecord(nullptr), -1);
    QCOMPARE(MR_Add(2, 40), 42);
    QCOMPARE(MR_Add(-7, 3), -4);
    MR_DestroyDeskRec(nullptr);
    DestroyDeskRec(nullptr);
    DestroyMediaFileRecorder(nullptr);
    DestroyScreenGrabber(nullptr);
    DestroyAudioCatpure(nullptr);
    // The plain log setter reaches the same process-wide callback.
    MR_SetLogCallBack(nullptr);
    WriteLog(LOG_ERROR, "not seen");
    // Puts the test's callback back, for the line that must be seen and for any test added after
    // this one.
    Log::install();
    WriteLog(LOG_ERROR, "seen %d", 1);
    QVERIFY(!Log::contains("not seen"));
    QVERIFY(Log::contains("3 seen 1"));
}

QTEST_GUILESS_MAIN(TestDeskRecCore)
#include "tst_deskrec_core.moc"
