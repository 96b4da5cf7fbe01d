// The player's state machine, driven through the deterministic fake backend.
#include "base/player/audiooutput.h"
#include "base/player/avplayer.h"
#include "base/player/fakebackend.h"
#include "base/player/graphicsitemrenderer.h"
#include "base/player/shortsound.h"
#include "base/player/videooutput.h"

#include <QSignalSpy>
#include <QtTest>

using namespace OV::Media;

// Needed to use the enum as a test data column and with QFETCH. The macro must stand outside any
// namespace, hence the full name.
Q_DECLARE_METATYPE(OV::Media::MediaEndAction)

class TestAVPlayer : public QObject
{
    Q_OBJECT

private:
    // A player on a fake of its own; the fake stays reachable for driving time.
    struct Rig
    {
        // Must stay declared before the player: members are initialised in this order, and the
        // player's initialiser takes this pointer. The player then owns the fake, so it must not
        // be deleted here or used once the player is gone.
        FakeBackend *fake = new FakeBackend;
        AVPlayer player{std::unique_ptr<PlayerBackend>(fake)};
    };

    // Registers nothing by itself; the result has to be passed to addMedia() under a source name.
    static FakeBackend::Media video(qint64 durationMs)
    {
        FakeBackend::Media m;
        m.durationMs = durationMs;
        m.videoSize = QSize(320, 240);
        return m;
    }

private slots:
    // Qt Test runs this before each test function and each data row. The media table is static, so
    // without clearing it an entry such as corrupt.mp4 would still be there for later tests.
    void init()
    {
        FakeBackend::clearMedia();
        FakeBackend::addMedia("a.mp4", video(3000));
        // The empty size makes this source audio alone, which is why hasVideo() is false once it
        // is loaded.
        FakeBackend::addMedia("b.mp3", FakeBackend::Media{2000, QSize(), true, AVError(), true});
    }

    void loadReportsDurationWithoutPlaying()
    {
        Rig rig;
        QSignalSpy loaded(&rig.player, &AVPlayer::loaded);
        QSignalSpy states(&rig.player, &AVPlayer::stateChanged);
        rig.player.setFile("a.mp4");
        QVERIFY(rig.player.load());
        // load() returns with the source still opening; the duration and video size are known when
        // loaded arrives through the event loop.
        QCOMPARE(rig.player.mediaStatus(), LoadingMedia);
        QTRY_COMPARE(loaded.count(), 1);
        QCOMPARE(rig.player.duration(), 3000);
        QCOMPARE(rig.player.videoSize(), QSize(320, 240));
        QCOMPARE(rig.player.mediaStatus(), LoadedMedia);
        QCOMPARE(rig.player.state(), AVPlayer::StoppedState);
        // Opening for load() leaves the backend paused and the player stopped, so no state change
        // is reported.
        QVERIFY(rig.fake->isPaused());
        QCOMPARE(states.count(), 0);

        AVPlayer empty{std::unique_ptr<PlayerBackend>(new FakeBackend)};
        // With no file set there is nothing to open, and load() says so through its result.
        QVERIFY(!empty.load());
    }

    void setFileTakesEffectAtNextPlay()
    {
        Rig rig;
        QSignalSpy started(&rig.player, &AVPlayer::started);
        QSignalSpy stopped(&rig.player, &AVPlayer::stopped);
        rig.player.setFile("a.mp4");
        rig.player.play();
        QTRY_COMPARE(started.count(), 1);
        rig.player.setFile("b.mp3");
        // The new name is merely remembered: the backend stays on the old source and playback is
        // not disturbed.
        QCOMPARE(rig.fake->source(), QString("a.mp4"));
        QCOMPARE(rig.player.state(), AVPlayer::PlayingState);

        // play() on a running player restarts it, now on the new file.
        rig.player.play();
        // The old run is stopped inside play(), so this can be checked at once, whereas the second
        // start follows when the new source is open.
        QCOMPARE(stopped.count(), 1);
        QTRY_COMPARE(started.count(), 2);
        QCOMPARE(rig.fake->source(), QString("b.mp3"));
        QCOMPARE(rig.player.duration(), 2000);
        QVERIFY(!rig.player.hasVideo());
    }

    void playPauseStopSignals()
    {
        Rig rig;
        QSignalSpy states(&rig.player, &AVPlayer::stateChanged);
        QSignalSpy paused(&rig.player, &AVPlayer::paused);
        QSignalSpy stopped(&rig.player, &AVPlayer::stopped);
        QSignalSpy positions(&rig.player, &AVPlayer::positionChanged);
        rig.player.play("a.mp4");
        QVERIFY(!rig.player.isPlaying()); // starts once the source is open
        QTRY_VERIFY(rig.player.isPlaying());
        QVERIFY(!rig.fake->isPaused());
        // The fake's clock moves just by such calls, which makes the position exact: 400 ms in,
        // 400 reported.
        rig.fake->advance(400);
        QCOMPARE(positions.last().at(0).toLongLong(), 400);
        QCOMPARE(rig.player.position(), 400);

        rig.player.pause(true);
        // Being paused still counts as playing; isPlaying() turns false with stop().
        QVERIFY(rig.player.isPlaying());
        QVERIFY(rig.player.isPaused());
        QVERIFY(rig.fake->isPaused());
        rig.fake->advance(400); // time does not move while paused
        QCOMPARE(rig.player.position(), 400);
        rig.player.pause(true); // no second report
        rig.player.pause(false);
        QVERIFY(!rig.player.isPaused());
        rig.player.stop();
        QVERIFY(!rig.player.isPlaying());
        QCOMPARE(rig.player.position(), 0);
        rig.player.stop();
        rig.player.pause(false); // nothing to resume

        // Four changes for seven calls after the start was requested would be too few if repeats
        // were reported: the second pause(true), the second stop() and the final pause(false) add
        // nothing.
        const QList<int> expected{AVPlayer::PlayingState, AVPlayer::PausedState,
                                  AVPlayer::PlayingState, AVPlayer::StoppedState};
        QList<int> seen;
        for (const auto &args : states)
            seen << args.at(0).value<AVPlayer::State>();
        QCOMPARE(seen, expected);
        // One report for pausing and one for resuming. Stopping sends no further paused signal.
        QCOMPARE(paused.count(), 2);
        QCOMPARE(paused.at(0).at(0).toBool(), true);
        QCOMPARE(paused.at(1).at(0).toBool(), false);
        QCOMPARE(stopped.count(), 1);
    }

    void seekBeforeStartIsApplied()
    {
        Rig rig;
        rig.player.setFile("a.mp4");
        rig.player.play();
        rig.player.setPosition(1500);
        // The requested position is reported back immediately, although the backend cannot seek
        // before its source is open.
        QCOMPARE(rig.player.position(), 1500);
        QTRY_VERIFY(rig.player.isPlaying());
        // The stored position reaches the backend as a single seek once playback starts.
        QCOMPARE(rig.fake->seeks(), QList<qint64>{1500});
        QCOMPARE(rig.player.position(), 1500);
        rig.player.seek(99999); // clamped to the duration
        QCOMPARE(rig.fake->seeks().last(), 3000);
        rig.player.seek(-5);
        QCOMPARE(rig.fake->seeks().last(), 0);
    }

    void endActions_data()
    {
        QTest::addColumn<MediaEndAction>("action");
        QTest::addColumn<int>("stateAfter");
        QTest::addColumn<bool>("pictureKept");
        QTest::addColumn<int>("stoppedCount");
        QTest::newRow("default") << MediaEndAction_Default << int(AVPlayer::StoppedState) << false << 1;
        QTest::newRow("keep display") << MediaEndAction_KeepDisplay << int(AVPlayer::StoppedState) << true << 1;
        // Pausing at the end keeps the picture and is not a stop, so the stopped signal stays at
        // zero.
        QTest::newRow("pause") << MediaEndAction_Pause << int(AVPlayer::PausedState) << true << 0;
    }

    void endActions()
    {
        QFETCH(MediaEndAction, action);
        QFETCH(int, stateAfter);
        QFETCH(bool, pictureKept);
        QFETCH(int, stoppedCount);
        Rig rig;
        // Declared after the rig and so destroyed before it; the renderer detaches from a player
        // that is still alive.
        GraphicsItemRenderer item;
        rig.player.setRenderer(&item);
        rig.player.setMediaEndAction(action);
        QSignalSpy stopped(&rig.player, &AVPlayer::stopped);
        QSignalSpy status(&rig.player, &AVPlayer::mediaStatusChanged);
        rig.player.play("a.mp4");
        QTRY_VERIFY(rig.player.isPlaying());
        // A renderer is attached, so the player asks the backend for pictures; without one it does
        // not.
        QVERIFY(rig.fake->videoWanted());
        rig.fake->advance(2000);
        QCOMPARE(item.currentImage().size(), QSize(320, 240));
        // From 2000 this would reach 4000 and so crosses the end at 3000, which triggers the
        // chosen action.
        rig.fake->advance(2000);
        rig.fake->advance(2000); // past the end: nothing more
        QCOMPARE(int(rig.player.state()), stateAfter);
        QCOMPARE(rig.player.mediaStatus(), EndOfMedia);
        QCOMPARE(stopped.count(), stoppedCount);
        // The default action clears the picture from the renderer, the other two leave the last
        // one standing.
        QCOMPARE(!item.currentImage().isNull(), pictureKept);

        // From the end, play starts again at 0.
        rig.player.play();
        // Polled, because after a stop the source may have to be opened again before playback
        // runs.
        QTRY_VERIFY(rig.player.state() == AVPlayer::PlayingState);
        QCOMPARE(rig.player.position(), 0);
    }

    void repeatWithoutEnd()
    {
        Rig rig;
        rig.player.setRepeat(-1);
        QSignalSpy stopped(&rig.player, &AVPlayer::stopped);
        rig.player.play("b.mp3");
        QTRY_VERIFY(rig.player.isPlaying());
        // The file lasts 2000 ms, so each step of 2500 runs over the end once, and each end shows
        // up as one seek to 0.
        for (int i = 0; i < 3; ++i)
            rig.fake->advance(2500);
        QCOMPARE(stopped.count(), 0);
        QCOMPARE(rig.fake->seeks(), (QList<qint64>{0, 0, 0}));
        QVERIFY(rig.player.isPlaying());

        Rig twice;
        // The number counts repeats and not passes: with 1 the file plays twice, so the first end
        // goes back to the start and the second one stops.
        twice.player.setRepeat(1);
        QSignalSpy twiceStopped(&twice.player, &AVPlayer::stopped);
        twice.player.play("b.mp3");
        QTRY_VERIFY(twice.player.isPlaying());
        twice.fake->advance(2500);
        QCOMPARE(twiceStopped.count(), 0);
        twice.fake->advance(2500);
        QCOMPARE(twiceStopped.count(), 1);
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("code");
        // This source is not in the fake's table, which the fake answers with an open error.
        QTest::newRow("unknown source") << "missing.mp4" << int(AVError::OpenError);
        QTest::newRow("corrupt") << "corrupt.mp4" << int(AVError::FormatError);
    }

    void openFailures()
    {
        QFETCH(QString, source);
        QFETCH(int, code);
        // Added here and not in the data function, because init() clears the table before each
        // row.
        FakeBackend::Media corrupt;
        corrupt.openError = AVError(AVError::FormatError, "invalid data");
        FakeBackend::addMedia("corrupt.mp4", corrupt);
        Rig rig;
        QSignalSpy errors(&rig.player, &AVPlayer::error);
        QSignalSpy started(&rig.player, &AVPlayer::started);
        QSignalSpy stopped(&rig.player, &AVPlayer::stopped);
        rig.player.play(source);
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(int(errors.at(0).at(0).value<AVError>().error()), code);
        QCOMPARE(rig.player.mediaStatus(), InvalidMedia);
        QCOMPARE(rig.player.state(), AVPlayer::StoppedState);
        // Playback did not begin, so neither started nor stopped may be sent; a listener learns of
        // the failure through error alone.
        QCOMPARE(started.count(), 0);
        QCOMPARE(stopped.count(), 0);
        // After a failed open the backend is closed again and holds no half-open source.
        QVERIFY(!rig.fake->isOpen());
    }

    void openTimeout_data()
    {
        QTest::addColumn<bool>("interrupt");
        QTest::addColumn<int>("errorsExpected");
        QTest::newRow("interrupt on timeout") << true << 1;
        QTest::newRow("wait forever") << false << 0;
    }

    void openTimeout()
    {
        QFETCH(bool, interrupt);
        QFETCH(int, errorsExpected);
        FakeBackend::Media dead;
        // The open request stays unanswered, so nothing but the player's own timeout can end the
        // loading.
        dead.answerOpen = false;
        FakeBackend::addMedia("http://127.0.0.1:9/dead.mp4?sig=secret", dead);
        Rig rig;
        rig.player.setInterruptTimeout(60);
        rig.player.setInterruptOnTimeout(interrupt);
        QSignalSpy errors(&rig.player, &AVPlayer::error);
        QElapsedTimer clock;
        // Started before play(), so the measured time covers the whole timeout and the check for
        // at least 60 ms holds.
        clock.start();
        rig.player.play("http://127.0.0.1:9/dead.mp4?sig=secret");
        // wait() returns early when the error arrives. Where none is expected, 200 ms is more than
        // three times the 60 ms timeout, enough for a wrong error to show up.
        errors.wait(errorsExpected ? 2000 : 200);
        QCOMPARE(errors.count(), errorsExpected);
        if (errorsExpected) {
            QVERIFY(clock.elapsed() >= 60);
            const AVError err = errors.at(0).at(0).value<AVError>();
            QCOMPARE(err.error(), AVError::OpenTimedout);
            // Error text may end up in logs or on screen, so the query part of the address must
            // not appear in it.
            QVERIFY2(!err.string().contains("secret"), qPrintable(err.string()));
            QVERIFY(!rig.fake->isOpen());
        } else {
            // Without the interrupt the player just goes on loading.
            QCOMPARE(rig.player.mediaStatus(), LoadingMedia);
        }
    }

    // A stall longer than the interrupt timeout ends in an error that arrives while the
    // status still says stalled, then a stop; a listener can restart from the stop.
    void stallTimeoutThenRestart()
    {
        Rig rig;
        rig.player.setInterruptTimeout(50);
        rig.player.setInterruptOnTimeout(true);
        QList<int> statusAtError;
        // The status is captured inside the handler, because the stop that follows the error
        // changes it before the test could look.
        connect(&rig.player, &AVPlayer::error, this,
                [&] { statusAtError << rig.player.mediaStatus(); });
        int restarts = 0;
        connect(&rig.player, &AVPlayer::stopped, this, [&] {
            // Restarts on the first stop alone; without the counter a later stop would start
            // playback again.
            if (restarts++ == 0) {
                rig.player.load();
                // Playing right after load() joins the opening already under way, which is why the
                // total below is two opens and not three.
                rig.player.play();
            }
        });
        rig.player.play("a.mp4");
        QTRY_VERIFY(rig.player.isPlaying());
        rig.fake->advance(500);
        rig.fake->setStalled(true);
        QCOMPARE(rig.player.mediaStatus(), StalledMedia);
        QTRY_COMPARE(statusAtError.size(), 1);
        QCOMPARE(statusAtError.first(), int(StalledMedia));
        QCOMPARE(restarts, 1);
        QTRY_VERIFY(rig.player.isPlaying());
        QCOMPARE(rig.fake->openCount(), 2); // the restart opens the source once more
    }

    void stallRecoversBeforeTimeout()
    {
        Rig rig;
        rig.player.setInterruptTimeout(80);
        QSignalSpy errors(&rig.player, &AVPlayer::error);
        rig.player.play("a.mp4");
        QTRY_VERIFY(rig.player.isPlaying());
        rig.fake->setStalled(true);
        // The stall ends before the event loop runs, so a timer it started must be cancelled here
        // and not merely ignored until it fires.
        rig.fake->setStalled(false);
        QCOMPARE(rig.player.mediaStatus(), BufferedMedia);
        // 200 ms is well beyond the 80 ms timeout; a timer left running would have produced its
        // error by then.
        QVERIFY(!errors.wait(200));
        QVERIFY(rig.player.isPlaying());
    }

    void muteReachesEverySource()
    {
        Rig rig;
        rig.player.audio()->setMute(true);
        // Muting reaches the backend even though no source is open yet.
        QVERIFY(rig.fake->isMuted());
        rig.player.play("a.mp4");
        // The setting is also passed along with the open request, so the new source starts out
        // muted. play() issues that request before it returns, hence no polling.
        QVERIFY(rig.fake->lastOptions().muted);
        rig.player.audio()->setVolume(3.0);
        // Volume is limited to 1.0 at the top; 0.25 lies in range and reaches the backend
        // unchanged.
        QCOMPARE(rig.player.audio()->volume(), 1.0);
        rig.player.audio()->setVolume(0.25);
        QCOMPARE(rig.fake->volume(), 0.25);
    }

    void rendererLifetime()
    {
        Rig rig;
        auto *item = new GraphicsItemRenderer;
        rig.player.setRenderer(item);
        QCOMPARE(item->player(), &rig.player);
        rig.player.play("a.mp4");
        QTRY_VERIFY(rig.player.isPlaying());
        delete item; // detaches itself
        QCOMPARE(rig.player.renderer(), nullptr);
        // With its renderer gone the player stops asking the backend for pictures.
        QVERIFY(!rig.fake->videoWanted());
        // Time moves on without a renderer, which must not reach the deleted item.
        rig.fake->advance(100);

        // A renderer moves to the player that takes it last.
        VideoOutput output;
        // On the heap because it has to be destroyed before the output, to check the other
        // direction of detaching.
        auto *other = new AVPlayer(std::unique_ptr<PlayerBackend>(new FakeBackend));
        rig.player.setRenderer(&output);
        other->setRenderer(&output);
        // Taking the output over also clears it from its previous player, so two players do not
        // draw to the same one.
        QCOMPARE(rig.player.renderer(), nullptr);
        QCOMPARE(output.player(), other);
        delete other;
        QCOMPARE(output.player(), nullptr);
        // The output keeps its widget after its player is gone.
        QVERIFY(output.widget());
    }

    void shortSoundReplaysWithoutReopening()
    {
        // The sound creates its player in the constructor, so the factory is needed just around
        // that line. It is static and would otherwise supply fakes to players built later.
        AVPlayer::setBackendFactory(FakeBackend::factory());
        ShortSound sound("b.mp3");
        AVPlayer::setBackendFactory({});
        auto *fake = qobject_cast<FakeBackend *>(sound.player()->backend());
        // The cast gives null if the player was built on some other backend, and the fake is used
        // directly from here on.
        QVERIFY(fake);
        QSignalSpy failed(&sound, &ShortSound::failed);
        sound.play();
        QTRY_VERIFY(sound.isPlaying());
        fake->advance(2500);
        QVERIFY(!sound.isPlaying());
        sound.play(); // from the start, on the source still open
        // Checked without polling: the source is still open, so playback resumes inside play()
        // after one seek to 0.
        QVERIFY(sound.isPlaying());
        QCOMPARE(fake->openCount(), 1);
        QCOMPARE(fake->seeks(), QList<qint64>{0});
        sound.play(); // while playing: starts over
        QTRY_VERIFY(sound.isPlaying());
        QCOMPARE(failed.count(), 0);

        // The new source is opened by the next play(), so the failure is expected after that call.
        sound.setSource("missing.wav");
        sound.play();
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).value<AVError>().error(), AVError::OpenError);
        QVERIFY(!sound.isPlaying());
    }

    void factoryIsUsedByNewPlayers()
    {
        AVPlayer::setBackendFactory(FakeBackend::factory());
        // Counted relative to the present number, so fakes that are alive already do not matter.
        const int before = FakeBackend::instances().size();
        {
            AVPlayer player;
            QCOMPARE(FakeBackend::instances().size(), before + 1);
            QCOMPARE(player.backend(), FakeBackend::instances().last());
        }
        // A fake leaves the list when its player destroys it, which also shows that the player
        // owns its backend.
        QCOMPARE(FakeBackend::instances().size(), before);
        AVPlayer::setBackendFactory({});
    }
};

// The video output has a widget, so the application object that QTEST_MAIN creates has to exist
// first.
QTEST_MAIN(TestAVPlayer)
#include "tst_avplayer.moc"
