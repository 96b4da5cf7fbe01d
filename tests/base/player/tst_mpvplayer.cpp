// The player over libmpv, headless, on media the test writes itself.
#include "base/player/avplayer.h"
#include "base/player/graphicsitemrenderer.h"
#include "base/player/videorenderer.h"

#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest>

using namespace OV::Media;

// Lets the enum travel through the data table columns and QFETCH. It stands outside the unnamed
// namespace because the macro specialises a Qt template, which has to happen at global scope.
Q_DECLARE_METATYPE(OV::Media::MediaEndAction)

namespace {

// A mono 16-bit PCM sine tone.
bool writeWav(const QString &path, int durationMs, int rate = 22050)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The product is taken in 64 bits, since a 32-bit one would overflow for tones longer than
    // about 97 seconds at the default rate. For 1500 ms it gives 22050 * 1500 / 1000 = 33075
    // samples, hence 66150 data bytes.
    const quint32 samples = quint32(qint64(rate) * durationMs / 1000);
    const quint32 dataBytes = samples * 2;
    QDataStream out(&file);
    // WAV numbers are little-endian, while QDataStream writes big-endian unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk header make 36, so the 1500 ms tone writes 66186.
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    // Format chunk: length 16, PCM, one channel, sample rate, bytes per second, 2 bytes per sample
    // frame, 16 bits. The rate is doubled because each mono sample takes two bytes.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(dataBytes);
    // The phase is computed in floating point from the left, so 440 * i / rate is not cut to whole
    // numbers. The peak of 8000 stays well inside the 16-bit range.
    for (quint32 i = 0; i < samples; ++i)
        out << qint16(8000 * qSin(2 * M_PI * 440 * i / rate));
    return out.status() == QDataStream::Ok;
}

bool makeVideo(const QString &path, const QString &size, double seconds)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            QString("testsrc=size=%1:rate=25").arg(size), "-t",
                            QString::number(seconds), "-pix_fmt", "yuv420p", "-c:v", "mpeg4",
                            "-q:v", "6", path});
    // waitForFinished also gives false when the program could not be started or ran past 30
    // seconds. The exit code only means something after a normal exit, so that is tested first.
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitStatus() == QProcess::NormalExit
        && ffmpeg.exitCode() == 0;
}

// Keeps the first frame it is handed, as a snapshot taker would.
class FirstFrameGrabber final : public QPainterRenderer
{
public:
    VideoRendererId id() const override { return 0; }
    bool receiveFrame(const VideoFrame &frame) override
    {
        // A frame that cannot be turned into a pixmap leaves m_grabbed null, so the next frame
        // gets a try. Once one is held, later frames are passed over and the picture stays the
        // first.
        if (m_grabbed.isNull() && preparePixmap(frame))
            m_grabbed = pixmap();
        return true;
    }
    QPixmap m_grabbed;
};

} // namespace

class TestMpvPlayer : public QObject
{
    Q_OBJECT

private:
    // Holds all media of the run and is removed together with the test object.
    QTemporaryDir m_dir;
    QString m_wav;
    QString m_video;

private slots:
    // Runs once before the tests, which share the two files read-only. If a check fails here, Qt
    // Test runs none of the test functions.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_wav = m_dir.filePath("tone.wav");
        m_video = m_dir.filePath("clip.mp4");
        QVERIFY(writeWav(m_wav, 1500));
        QVERIFY2(makeVideo(m_video, "320x240", 1.0), "ffmpeg could not make the test video");
    }

    void playsSeeksPausesAndEndsOnce_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<qint64>("durationMs");
        QTest::newRow("wav") << false << qint64(1500);
        QTest::newRow("video") << true << qint64(1000);
    }

    void playsSeeksPausesAndEndsOnce()
    {
        QFETCH(bool, video);
        QFETCH(qint64, durationMs);
        // 60 percent of the medium: 900 ms for the tone, 600 ms for the clip. That leaves 600 or
        // 400 ms to play after the pause is lifted.
        const qint64 seekMs = durationMs * 6 / 10;
        AVPlayer player;
        GraphicsItemRenderer item;
        if (video)
            player.setRenderer(&item);
        player.setNotifyInterval(50);
        // The spies are attached before play so that no early signal is missed.
        QSignalSpy loaded(&player, &AVPlayer::loaded);
        QSignalSpy positions(&player, &AVPlayer::positionChanged);
        QSignalSpy stopped(&player, &AVPlayer::stopped);
        QSignalSpy errors(&player, &AVPlayer::error);
        player.setMediaEndAction(MediaEndAction_KeepDisplay);
        player.play(video ? m_video : m_wav);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 5000);
        // The slack of 60 ms covers rounding to a whole frame, which lasts 40 ms at 25 frames a
        // second.
        QVERIFY2(qAbs(player.duration() - durationMs) <= 60, qPrintable(QString::number(player.duration())));
        QCOMPARE(player.hasVideo(), video);
        QCOMPARE(player.videoSize(), video ? QSize(320, 240) : QSize());

        // Seeking while paused: the medium plays in real time, so a seek made while playing
        // could be overtaken by the end on a loaded machine before the pause took effect.
        player.pause(true);
        QVERIFY(player.isPaused());
        player.seek(seekMs);
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty() && positions.last().at(0).toLongLong() >= seekMs, 3000);
        // Reports up to the seek are dropped, then none may arrive for 300 ms. At an interval of
        // 50 ms a player still running would have sent several.
        positions.clear();
        QVERIFY(!positions.wait(300));
        const qint64 held = player.position();
        QVERIFY2(held >= seekMs && held < durationMs, qPrintable(QString::number(held)));

        player.pause(false);
        QVERIFY(!player.isPaused());
        // Strictly greater than the held position, so a repeated report of the paused position
        // does not count as progress.
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty() && positions.last().at(0).toLongLong() > held, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(stopped.count() == 1, 5000);
        QCOMPARE(player.mediaStatus(), EndOfMedia);
        QCOMPARE(player.state(), AVPlayer::StoppedState);
        // Keeps the event loop running a little longer to catch a second stop signal, which the
        // count alone would miss if it came late.
        QVERIFY(!stopped.wait(300));
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(errors.count(), 0);

        // Positions rose monotonically until the end.
        qint64 last = -1;
        // The list was cleared after the seek, so only reports since then are compared and the
        // jump itself plays no part. Starting from -1 lets a first position of 0 pass.
        for (const auto &args : positions) {
            QVERIFY(args.at(0).toLongLong() >= last);
            last = args.at(0).toLongLong();
        }
    }

    void videoEndKeepsOrClearsLastFrame_data()
    {
        QTest::addColumn<MediaEndAction>("action");
        QTest::addColumn<bool>("kept");
        QTest::newRow("keep display") << MediaEndAction_KeepDisplay << true;
        QTest::newRow("default") << MediaEndAction_Default << false;
    }

    void videoEndKeepsOrClearsLastFrame()
    {
        QFETCH(MediaEndAction, action);
        QFETCH(bool, kept);
        AVPlayer player;
        GraphicsItemRenderer item;
        // The item is twice the size of the clip, so the checks below show that the image keeps
        // the size of the video and not that of the item.
        item.resizeRenderer(640, 480);
        player.setRenderer(&item);
        player.setMediaEndAction(action);
        QSignalSpy stopped(&player, &AVPlayer::stopped);
        player.play(m_video);
        QTRY_VERIFY_WITH_TIMEOUT(item.framesReceived() > 0, 5000);
        QCOMPARE(player.videoSize(), QSize(320, 240));
        QCOMPARE(item.currentImage().size(), QSize(320, 240));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 5000);
        QCOMPARE(player.mediaStatus(), EndOfMedia);
        // An image still present at the end must match the row: kept for the keep-display action,
        // null for the default one.
        QCOMPARE(!item.currentImage().isNull(), kept);
        // The clip has 25 frames. Asking for 10 shows that it really played while leaving room for
        // dropped frames on a busy machine.
        QVERIFY(item.framesReceived() >= 10);
    }

    // One player, files of different sizes and the first one again: each load reports its
    // own size and each first picture is drawn at it (mpv announces an unchanged size once).
    void sizeFollowsEachFile()
    {
        const QString small = m_dir.filePath("small.mp4");
        QVERIFY2(makeVideo(small, "160x90", 0.5), "ffmpeg could not make the small video");
        AVPlayer player;
        GraphicsItemRenderer item;
        player.setRenderer(&item);
        QSignalSpy loaded(&player, &AVPlayer::loaded);
        // The order covers an unchanged size, a change to a smaller one and the way back to the
        // larger one.
        const std::pair<QString, QSize> files[] = {
            {m_video, QSize(320, 240)}, {m_video, QSize(320, 240)}, {small, QSize(160, 90)}, {m_video, QSize(320, 240)}};
        int round = 0;
        for (const auto &file : files) {
            ++round;
            // The frame count runs on across files, so each round compares with its own starting
            // value. The loaded count also adds up, which is why it is expected to equal the round
            // number.
            const int framesBefore = item.framesReceived();
            // A stop closes the source, so the same file again is a new load.
            player.stop();
            player.play(file.first);
            QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), round, 5000);
            // Checked as soon as the load is reported, before waiting for a new frame, so the size
            // has to be known by then.
            QCOMPARE(player.videoSize(), file.second);
            QTRY_VERIFY_WITH_TIMEOUT(item.framesReceived() > framesBefore, 5000);
            QCOMPARE(item.currentImage().size(), file.second);
        }
    }

    void frameGrabGivesPictureOfVideoSize()
    {
        AVPlayer player;
        FirstFrameGrabber grabber;
        player.setRenderer(&grabber);
        player.audio();
        player.play(m_video);
        QTRY_VERIFY_WITH_TIMEOUT(!grabber.m_grabbed.isNull(), 5000);
        QCOMPARE(grabber.m_grabbed.size(), QSize(320, 240));
        // The test card is not a flat picture.
        const QImage image = grabber.m_grabbed.toImage();
        // Two points near opposite corners of the 320x240 picture are compared; a blank or
        // single-coloured grab would give equal pixels.
        QVERIFY(image.pixel(10, 10) != image.pixel(310, 230));
    }

    void badSources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("code");
        QTest::newRow("missing file") << "absent.mp4" << QByteArray() << int(AVError::OpenError);
        // 64 KiB of one repeated byte carry no header of a media format, so the file opens but
        // cannot be recognised.
        QTest::newRow("corrupt file") << "corrupt.mp4" << QByteArray(64 * 1024, '\x5a')
                                      << int(AVError::FormatError);
        QTest::newRow("empty file") << "empty.wav" << QByteArray("") << int(AVError::FormatError);
    }

    void badSources()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, code);
        const QString path = m_dir.filePath(name);
        // The missing file is never written. Each row has its own name because the folder is
        // shared by the whole run, so one row cannot leave a file behind for another.
        if (name != "absent.mp4") {
            // The inner scope closes the file, which flushes the content to disk before the player
            // opens it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        AVPlayer player;
        QSignalSpy errors(&player, &AVPlayer::error);
        QSignalSpy started(&player, &AVPlayer::started);
        player.play(path);
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 5000);
        const AVError err = errors.at(0).at(0).value<AVError>();
        QVERIFY2(int(err.error()) == code, qPrintable(err.string()));
        QCOMPARE(player.mediaStatus(), InvalidMedia);
        // A source that fails to open must not announce a start first.
        QCOMPARE(started.count(), 0);
        QVERIFY(!player.isPlaying());
    }

    // A server that takes the connection and never answers: the open is abandoned once the
    // interrupt timeout has passed.
    void unreachableUrlTimesOut()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        // Accepting and keeping the sockets holds the connections open without an answer. The
        // handler runs inside the waiting loop below, which processes events.
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (silent.hasPendingConnections())
                held << silent.nextPendingConnection();
        });
        AVPlayer player;
        player.setInterruptTimeout(800);
        player.setInterruptOnTimeout(true);
        QSignalSpy errors(&player, &AVPlayer::error);
        QElapsedTimer clock;
        clock.start();
        // The query carries a made-up token so that the test can check further down that the error
        // text does not repeat it.
        player.play(QString("http://127.0.0.1:%1/clip.mp4?token=abc").arg(silent.serverPort()));
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 4000);
        const qint64 took = clock.elapsed();
        // The wait above would accept up to 4000 ms, so the time is measured as well: the 800 ms
        // timeout plus 1500 ms of slack, 2300 ms in all.
        QVERIFY2(took < 800 + 1500, qPrintable(QString::number(took)));
        const AVError err = errors.at(0).at(0).value<AVError>();
        QVERIFY2(err.error() == AVError::OpenTimedout || err.error() == AVError::OpenError,
                 qPrintable(err.string()));
        QVERIFY(!err.string().contains("token"));
        QVERIFY(!player.isPlaying());
        // The sockets are children of the server, which would delete them too, but deleting them
        // here takes them off its child list first.
        qDeleteAll(held);
    }

    void refusedUrlFails()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        // The system picked a free port for the listener. Closing it again leaves a port where
        // nobody listens, so a connection is refused at once.
        probe.close();
        AVPlayer player;
        player.setInterruptTimeout(3000);
        QSignalSpy errors(&player, &AVPlayer::error);
        player.play(QString("http://127.0.0.1:%1/clip.mp4").arg(port));
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 5000);
        // The plain open error is required here, not the timeout one, which tells a refusal from a
        // server that stays silent.
        QCOMPARE(errors.at(0).at(0).value<AVError>().error(), AVError::OpenError);
    }

    // No device behind the chosen audio driver: the sound plays to nowhere, without an error.
    void missingAudioDeviceFallsBackToSilence()
    {
        const QByteArray saved = qgetenv("OV_PLAYER_AO");
        // A sound server that is not there fails the same way on every machine, with or without
        // a sound card.
        qputenv("OV_PLAYER_AO", "pulse");
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_dir.filePath("no-such-socket")));
        AVPlayer player;
        // The driver choice is put back as soon as the player exists, so the test relies on it
        // being read during construction. The variable has to be set before that line.
        qputenv("OV_PLAYER_AO", saved);
        QSignalSpy stopped(&player, &AVPlayer::stopped);
        QSignalSpy errors(&player, &AVPlayer::error);
        // The text must match exactly. Qt Test fails the function if the message does not appear,
        // so this also checks that the fallback was taken.
        QTest::ignoreMessage(QtInfoMsg, "MpvBackend, no audio device: playing without sound");
        player.play("qrc:/player-test/click.wav");
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 5000);
        QCOMPARE(player.mediaStatus(), EndOfMedia);
        QCOMPARE(errors.count(), 0);
    }

    // A loaded video shows its first picture without being played, and a play that follows
    // starts from there.
    void loadedVideoShowsFirstPictureWhilePaused()
    {
        AVPlayer player;
        GraphicsItemRenderer item;
        player.setRenderer(&item);
        QSignalSpy loaded(&player, &AVPlayer::loaded);
        QSignalSpy frames(&item, &GraphicsItemRenderer::frameReceived);
        // No play call is made: load alone must deliver a frame, and the state must still read
        // stopped afterwards.
        player.setFile(m_video);
        QVERIFY(player.load());
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 1, 5000);
        QCOMPARE(item.currentImage().size(), QSize(320, 240));
        QCOMPARE(player.state(), AVPlayer::StoppedState);
    }

    void resourceSource()
    {
        AVPlayer player;
        QSignalSpy loaded(&player, &AVPlayer::loaded);
        QSignalSpy errors(&player, &AVPlayer::error);
        player.setFile("qrc:/player-test/click.wav");
        QVERIFY(player.load());
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 5000);
        QVERIFY(player.duration() > 0);
        // The same player now gets a resource that does not exist, this time in the ":/" form, so
        // an earlier good load must not hide the open error.
        player.setFile(":/player-test/none.wav");
        player.play();
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 5000);
        QCOMPARE(errors.at(0).at(0).value<AVError>().error(), AVError::OpenError);
    }
};

// The GUI form of the main function is needed because pixmaps require a QGuiApplication.
QTEST_MAIN(TestMpvPlayer)
#include "tst_mpvplayer.moc"
