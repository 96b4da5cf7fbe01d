// Audio and video cards, the player object and the multimedia layer's engines, on the fake
// player backend: signal orders, widgets, one medium at a time, the player of an own video,
// the audio cache switch, ends and stalls, snapshots and their upload.

#include "base/locale.h"
#include "base/player/avplayer.h"
#include "base/player/fakebackend.h"
#include "base/player/graphicsitemrenderer.h"
#include "orvane/classroomwindow/board/boardmediaengine.h"
#include "orvane/classroomwindow/board/boardmediaobject.h"
#include "orvane/classroomwindow/board/boardmediaplayer.h"
#include "orvane/classroomwindow/board/boardmediawidget.h"
#include "orvane/classroomwindow/board/boardmultimedialayer.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/globalconfig.h"
#include "orvane/http/downloadhelper.h"
#include "tests/orvane/classroomwindow/board/boardtestobjects.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

using namespace OV;
using namespace OV::Media;
using namespace OV::Test;

namespace {

// The names of the signals an object emits, in order.
class SignalOrder : public QObject
{
public:
    // Only signals emitted after construction are noted, so tests build the recorder once the
    // setup calls are done. Passing this as the context object ties the connections to the
    // recorder's life: it is declared after the board, is destroyed first, and so notes nothing of
    // the board's teardown.
    explicit SignalOrder(BoardMediaObject *media)
    {
        connect(media, &BoardStandardObject::modified, this, [this] { names << "modified"; });
        connect(media, &BoardMediaObject::played, this, [this] { names << "played"; });
        connect(media, &BoardMediaObject::paused, this, [this] { names << "paused"; });
        connect(media, &BoardMediaObject::seeked, this, [this] { names << "seeked"; });
        connect(media, &BoardMediaObject::changed, this, [this] { names << "changed"; });
    }
    // Repeats are kept, so comparing the whole list checks the order and the number of emissions
    // in one go.
    QStringList names;
};

// Gives null for a null engine or when the player runs on some other backend. Most callers use the
// result without a check, right after they have seen the engine play.
FakeBackend *fakeOf(BoardPlayerEngine *engine)
{
    return engine ? qobject_cast<FakeBackend *>(engine->player()->backend()) : nullptr;
}

// Looks at direct children only. qgraphicsitem_cast compares the type() number, so T needs its own
// Type value, and an item of a class derived from T with a different type() is left out.
template <class T>
QList<T *> childrenOf(BoardMultimediaLayer *layer)
{
    QList<T *> found;
    for (QGraphicsItem *child : layer->childItems()) {
        if (auto *t = qgraphicsitem_cast<T *>(child))
            found.append(t);
    }
    return found;
}

// Moves playback on in the player's own ticks.
void advance(BoardPlayerEngine *engine, qint64 ms, qint64 tick = 250)
{
    // Steps the fake until exactly ms have passed. The last step is cut to the remainder: 1000 ms
    // in ticks of 300 go as 300, 300, 300 and 100. Without a fake the loop does nothing, and the
    // position checks of the caller are what fail.
    FakeBackend *fake = fakeOf(engine);
    for (qint64 done = 0; fake && done < ms; done += tick)
        fake->advance(qMin(tick, ms - done));
}

} // namespace

// Qt Test runs the slots in the order of their declaration, with init() and cleanup() around each,
// and a slot ending in _data supplies the rows for the test of the same name. The backend factory,
// the session, the locale and the temporary folder are set up once and shared; boards and engines
// are built afresh inside each test.
class TestBoardMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void endedCardReplayOrder_data();
    void endedCardReplayOrder();
    void pausedCardReplay();
    void setterRules();
    void receivedEndKeepsPlaying();
    void audioWidget();
    void sliderPress_data();
    void sliderPress();
    void movedCardStaysInView();

    void secondAudioPausesFirst();
    void ownVideoMakesOnePlayer();
    void downloadSwitchWhilePlaying();
    void downloadSwitchWhilePaused();
    void cachedAudioPlaysFromCache();
    void finishedOnce();
    void stallRestarts();
    void positionOncePerSecond();
    void playerBoundOnce();
    void destroyedCardStopsPlayerAndEngine();
    void childGoneBeforeQueuedCall();
    void receivedLocalSourceRefused();
    void suspendResume();
    void brokenMediumIsLogged_data();
    void brokenMediumIsLogged();

    void thumbnail_data();
    void thumbnail();
    void snapshotUploadFlow();
    void noSnapshotWithIconUrl();
    void receivedIconLocalFileRefused();

    void playerMaximizeRestore();
    void receivedMaxDoesNotResize();
    void clickToggles_data();
    void clickToggles();
    void playerEndShowsReplay();
    void viewerLayout();
    void rendererKeepsAspect();
    void lookOfCardsAndPlayer();

private:
    // Returns null unless the scene announced exactly one new element that is a media object. The
    // board keeps the card; callers just borrow the pointer.
    BoardMediaObject *insert(Board &board, int kind, const QString &url);
    // Deleted from disk with everything in it when the test object goes, so files that tests write
    // here need no cleaning up of their own.
    QTemporaryDir m_dir;
    // Just a path: initTestCase() does not create the folder, so a test that puts a file into it
    // calls mkpath() first.
    QString m_cacheDir;
};

void TestBoardMedia::initTestCase()
{
    QVERIFY(m_dir.isValid());
    CurrentUserSession::create(QStringLiteral("media-tester"));
    // The captions checked later, such as the one shown at the end of playback, are compared with
    // Chinese text, so this locale has to be loaded before any widget is built.
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    m_cacheDir = m_dir.filePath(QStringLiteral("Medias"));
    GlobalConfig::instance().SetMediaCacheDir(m_cacheDir);
    // Has to come before the first board or engine: players made from here on are to get the fake,
    // which plays nothing by itself and moves when a test advances it.
    AVPlayer::setBackendFactory(FakeBackend::factory());
}

void TestBoardMedia::cleanupTestCase()
{
    // An empty factory takes the fake out again. The steps undo initTestCase() from its end,
    // factory first and session after it.
    AVPlayer::setBackendFactory(BackendFactory());
    CurrentUserSession::destroy();
}

void TestBoardMedia::init()
{
    // The list of known media is static and outlives a board, so a URL registered by one test
    // would otherwise still open in the next.
    FakeBackend::clearMedia();
}

void TestBoardMedia::cleanup()
{
    // Runs after a failed test too, so media registered before the failure do not stay behind.
    FakeBackend::clearMedia();
}

BoardMediaObject *TestBoardMedia::insert(Board &board, int kind, const QString &url)
{
    // The spy has to exist before the call, since elementAdded is emitted while insertMedia() runs
    // and the count is read straight after it. Callers pass kind 1 for an audio card and 2 for a
    // video card.
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    board.scene()->insertMedia(kind, url, QStringLiteral("medium %1").arg(kind));
    if (added.count() != 1)
        return nullptr;
    // The signal carries the base type, so the cast is what tells a media object from another
    // element; it gives null for the latter.
    auto *media = qobject_cast<BoardMediaObject *>(added.at(0).at(0).value<BoardStandardObject *>());
    // The layer takes new children once the event loop runs.
    QCoreApplication::processEvents();
    return media;
}

// --- cards ---------------------------------------------------------------------------------

void TestBoardMedia::endedCardReplayOrder_data()
{
    QTest::addColumn<bool>("own");
    QTest::addColumn<QStringList>("expected");
    // The first signal fits the position going back from kEnded to 0. On the creator's own card a
    // new position is reported as modified, as positionOncePerSecond() shows; on someone else's
    // card it is reported as seeked, as in setterRules(). Both rows then have played and a closing
    // seeked.
    QTest::newRow("creator") << true << QStringList{"modified", "played", "seeked"};
    QTest::newRow("other") << false << QStringList{"seeked", "played", "seeked"};
}

void TestBoardMedia::endedCardReplayOrder()
{
    QFETCH(bool, own);
    QFETCH(QStringList, expected);
    Board board;
    auto *card = new BoardAudioMediaObject(board.scene()->multimediaLayer());
    card->setCreatorUid(own ? board.context.localUid() : 4242);
    card->setDuration(90);
    // Position 30 comes first so that the card holds a real position before it ends. The 0
    // expected after the click then proves a restart from the beginning, not a return to where it
    // was.
    card->setPlayPosition(30);
    card->setPlayPosition(BoardMediaObject::kEnded);
    SignalOrder order(card);
    // The click handler is called directly and the card has no URL, so what is checked is the
    // card's own reaction, without a medium that really plays.
    card->onPlayButtonClicked();
    QCOMPARE(order.names, expected);
    QCOMPARE(card->playPosition(), 0);
    QVERIFY(card->isPlaying());
    // The label holds rich text with the elapsed time inside a font tag, hence the angle brackets
    // around the digits: they keep the match from hitting the total time, which has a slash before
    // it.
    QVERIFY(card->audioWidget()->timeLabel()->text().contains(QLatin1String(">00:00<")));
}

void TestBoardMedia::pausedCardReplay()
{
    Board board;
    auto *card = new BoardAudioMediaObject(board.scene()->multimediaLayer());
    card->setCreatorUid(board.context.localUid());
    card->setDuration(300);
    card->setPlayPosition(65);
    SignalOrder order(card);
    card->onPlayButtonClicked();
    // Counterpart of endedCardReplayOrder(): a card stopped midway resumes at its position, so no
    // position change is reported, and changed follows played where the ended card had seeked.
    QCOMPARE(order.names, (QStringList{"played", "changed"}));
    QCOMPARE(card->playPosition(), 65);
    // 65 seconds are one minute and five seconds.
    QVERIFY(card->audioWidget()->timeLabel()->text().contains(QLatin1String(">01:05<")));
}

void TestBoardMedia::setterRules()
{
    Board board;
    auto *card = new BoardAudioMediaObject(board.scene()->multimediaLayer());
    card->setCreatorUid(4242);
    SignalOrder order(card);
    card->setPlaying(true);
    // Setting the state the card already has emits nothing, so the list below still holds a single
    // entry.
    card->setPlaying(true);
    QCOMPARE(order.names, QStringList{"played"});
    // kUnchanged is a marker, not a position: it leaves the position alone and emits no signal, as
    // the list checked further down shows.
    card->setPlayPosition(BoardMediaObject::kUnchanged);
    // A negative length is stored as 0.
    card->setDuration(-5);
    QCOMPARE(card->duration(), 0);
    card->setPlayPosition(12);
    // The second call with the same value is silent, so the two calls add one seeked between them.
    card->setPlayPosition(12);
    QCOMPARE(order.names, (QStringList{"played", "seeked"}));
    // The duration is still 0 here, yet position 12 is stored as given: the setter does not cut
    // the position to the duration. A position may therefore arrive before the length is known.
    QCOMPARE(card->playPosition(), 12);
}

void TestBoardMedia::receivedEndKeepsPlaying()
{
    Board board;
    auto *card = new BoardAudioMediaObject(board.scene()->multimediaLayer());
    card->setCreatorUid(4242);
    card->setDuration(100);
    card->setPlaying(true);
    card->setPlayPosition(40);
    SignalOrder order(card);
    // On a card of another creator the end mark is stored without a signal and the playing flag
    // stays set. The widget alone goes to its stopped look, so isPlaying() and what the user sees
    // differ on purpose of this rule, as the checks below spell out.
    card->setPlayPosition(BoardMediaObject::kEnded);
    QVERIFY(order.names.isEmpty());
    QVERIFY(card->isPlaying());
    QCOMPARE(card->playPosition(), BoardMediaObject::kEnded);
    BoardAudioMediaWidget *widget = card->audioWidget();
    QVERIFY(!widget->slider()->isEnabled());
    QVERIFY(!widget->playButton()->isHidden());
    QVERIFY(widget->pauseButton()->isHidden());
    QVERIFY(!widget->playingAnimation());
    // The card keeps the kEnded marker while its widget is put back to 0, so the marker does not
    // reach the slider or the time label as a number.
    QCOMPARE(widget->position(), 0);
}

void TestBoardMedia::audioWidget()
{
    BoardAudioMediaWidget widget;
    QCOMPARE(widget.frame()->size(), QSize(522, 104));
    // The checks use isHidden() because the widget itself is not shown: isVisible() would be false
    // for each child whatever its own state, while isHidden() tells whether the child was hidden
    // explicitly.
    QVERIFY(widget.slider()->isHidden());
    widget.setDuration(3725);
    widget.setPlayPosition(61);
    // Minutes are not carried into hours: 3725 seconds are 62 * 60 + 5 and read 62:05, not
    // 1:02:05. Position 61 reads 01:01.
    QCOMPARE(widget.timeLabel()->text(),
             QStringLiteral("<font color='#333333'>01:01</font><font color='#BFBFBF'>/62:05</font>"));
    QVERIFY(!widget.slider()->isHidden());
    // The slider counts in whole seconds, the same unit as the duration and the position, so no
    // scaling lies between them.
    QCOMPARE(widget.slider()->maximum(), 3725);
    QCOMPARE(widget.slider()->value(), 61);
    widget.setPlaying(true);
    QVERIFY(widget.playingAnimation());
    QVERIFY(widget.slider()->isEnabled());
    QVERIFY(widget.playButton()->isHidden());
    widget.setPlaying(false);
    QVERIFY(!widget.playingAnimation());
    // A long name ends with an ellipsis inside the label.
    widget.setName(QString(200, QLatin1Char('W')));
    QVERIFY(widget.nameLabel()->text().endsWith(QChar(0x2026)));
    // Measured with the label's own font, so the limit of 395 pixels holds whichever font the
    // machine running the test picks.
    QVERIFY(widget.nameLabel()->fontMetrics().horizontalAdvance(widget.nameLabel()->text()) <= 395);
    widget.setName(QStringLiteral("short"));
    QCOMPARE(widget.nameLabel()->text(), QStringLiteral("short"));
}

void TestBoardMedia::sliderPress_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("expected");
    // The rows fit x * duration / 522, with 522 the width of the card's frame: 261 * 200 / 522 is
    // 100. In the last row 100 * 7 / 522 is about 1.34, and the fraction is dropped to give 1.
    QTest::newRow("middle of 0-200") << 261 << 200 << 100;
    QTest::newRow("left edge") << 0 << 200 << 0;
    QTest::newRow("truncated") << 100 << 7 << 1;
}

void TestBoardMedia::sliderPress()
{
    QFETCH(int, x);
    QFETCH(int, duration);
    QFETCH(int, expected);
    BoardAudioMediaWidget widget;
    widget.setDuration(duration);
    // The slider has to be enabled for the press to count, since Qt widgets drop mouse events
    // while disabled; audioWidget() shows that playing enables it.
    widget.setPlaying(true);
    QSignalSpy dragged(&widget, &BoardMediaWidget::progressSliderDragged);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 9), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget.slider(), &press);
    // More than one signal per press is allowed. The first has to carry the pressed position
    // already, before any release or move.
    QVERIFY(dragged.count() >= 1);
    QCOMPARE(dragged.at(0).at(0).toInt(), expected);
}

void TestBoardMedia::movedCardStaysInView()
{
    Board board;
    BoardMediaObject *card = insert(board, 1, QStringLiteral("http://127.0.0.1:9/a.mp3"));
    // A freshly inserted card is selected, and the limits tested next depend on that.
    QVERIFY(card && card->isSelected());
    card->setPos(1900, 500);
    // While selected, the card is held inside the 1920 x 1080 board by its whole size: x 1900
    // becomes 1920 - 522 = 1398, and below y 2000 becomes 1080 - 104 = 976. Negative values become
    // 0.
    QCOMPARE(card->pos(), QPointF(1920 - 522, 500));
    card->setPos(-50, 2000);
    QCOMPARE(card->pos(), QPointF(0, 1080 - 104));
    // Without the selection the same position is taken as it is, even though most of the card then
    // lies outside the board.
    card->setSelected(false);
    card->setPos(1900, 500);
    QCOMPARE(card->pos(), QPointF(1900, 500));
}

// --- engines -------------------------------------------------------------------------------

void TestBoardMedia::secondAudioPausesFirst()
{
    const QString first = QStringLiteral("http://127.0.0.1:9/first.mp3");
    const QString second = QStringLiteral("http://127.0.0.1:9/second.mp3");
    // The first value is the length in milliseconds; cards and engines report whole seconds. The
    // empty size means that no picture size is given.
    FakeBackend::addMedia(first, {120000, QSize(), true, AVError(), true});
    FakeBackend::addMedia(second, {120000, QSize(), true, AVError(), true});
    Board board;
    BoardMultimediaLayer *layer = board.scene()->multimediaLayer();
    BoardMediaObject *a = insert(board, 1, first);
    BoardMediaObject *b = insert(board, 1, second);
    a->onPlayButtonClicked();
    BoardPlayerEngine *engineA = layer->engine(a->mediaId());
    QVERIFY(engineA);
    // The engine exists as soon as the click returns, but opening the medium needs the event loop,
    // so the playing state is polled.
    QTRY_VERIFY(engineA->isPlaying());
    advance(engineA, 5000);
    QCOMPARE(a->playPosition(), 5);

    b->onPlayButtonClicked();
    BoardPlayerEngine *engineB = layer->engine(b->mediaId());
    QVERIFY(engineB && engineB != engineA);
    QTRY_VERIFY(engineB->isPlaying());
    QVERIFY(!a->isPlaying());
    // Paused, not stopped: the first engine keeps its medium open, which is what lets it go on
    // from the same place below. Both engines stay in the layer, and the current one is the one
    // started last.
    QVERIFY(engineA->isRunning() && !engineA->isPlaying());
    QCOMPARE(layer->engineCount(), 2);
    QCOMPARE(layer->currentEngine(), engineB);

    a->onPlayButtonClicked();
    QTRY_VERIFY(engineA->isPlaying());
    // Still at 5000 ms: playing again neither reopens from the start nor takes over the position
    // of the other card.
    QCOMPARE(fakeOf(engineA)->position(), qint64(5000));
    QVERIFY(!b->isPlaying());
    QVERIFY(engineB->isRunning() && !engineB->isPlaying());
}

void TestBoardMedia::ownVideoMakesOnePlayer()
{
    const QString video = QStringLiteral("http://127.0.0.1:9/lesson.mp4");
    FakeBackend::addMedia(video, {60000, QSize(1280, 720), true, AVError(), true});
    FakeBackend::addMedia(QStringLiteral("http://127.0.0.1:9/other.mp3"),
                          {60000, QSize(), true, AVError(), true});
    Board board;
    BoardMultimediaLayer *layer = board.scene()->multimediaLayer();
    BoardMediaObject *card = insert(board, 2, video);
    // Created after the card was inserted, so it counts the player object alone.
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    card->onPlayButtonClicked();
    QCOMPARE(childrenOf<BoardPlayerMediaObject>(layer).size(), 1);
    BoardPlayerMediaObject *player = layer->player();
    QVERIFY(player);
    QCOMPARE(added.count(), 1);
    // Card and player share one media id, so the layer finds the same engine for either of them.
    QCOMPARE(player->mediaId(), card->mediaId());
    // The player opens at 85 percent of the board in both directions, 1920 * 0.85 = 1632 and 1080
    // * 0.85 = 918, and is centred, which puts it at (144, 81).
    QCOMPARE(player->size(), QSizeF(1632, 918));
    QCOMPARE(player->pos(), QPointF((1920 - 1632) / 2.0, (1080 - 918) / 2.0));
    QCOMPARE(player->renderer()->videoItem()->rendererSize(), QSize(1632, 918));
    QVERIFY(!player->isSelected());
    // The card gives way to the player while the video is open and comes back when the player is
    // removed, as checked at the end of this test.
    QVERIFY(!card->isVisible());
    BoardPlayerEngine *engine = layer->engine(card->mediaId());
    QTRY_VERIFY(engine->isPlaying());
    QCOMPARE(engine->player()->renderer(), player->renderer()->videoItem());

    // Pressing play again must reuse the player. The event loop runs before the count is taken, so
    // that a second player made by a queued call would be seen too.
    card->onPlayButtonClicked();
    QCoreApplication::processEvents();
    QCOMPARE(childrenOf<BoardPlayerMediaObject>(layer).size(), 1);

    // The layer lets go of the player at once, but the object itself is deleted later from the
    // event loop. The guarded pointer turns null at that moment, hence the polling further down.
    QPointer<BoardPlayerMediaObject> guard(player);
    QSignalSpy removed(board.scene(), &BoardScene::elementRemoved);
    BoardMediaObject *audio = insert(board, 1, QStringLiteral("http://127.0.0.1:9/other.mp3"));
    audio->onPlayButtonClicked();
    QCOMPARE(removed.count(), 1);
    QVERIFY(!layer->player());
    QTRY_VERIFY(!guard);
    QVERIFY(card->isVisible());
    QVERIFY(!card->isPlaying());
    // Unlike a paused audio card, a video that is pushed aside loses its engine together with its
    // player.
    QVERIFY(!layer->engine(card->mediaId()));
    QCOMPARE(layer->currentEngine(), layer->engine(audio->mediaId()));
}

void TestBoardMedia::downloadSwitchWhilePlaying()
{
    const QString url = QStringLiteral("http://127.0.0.1:9/lecture.mp3");
    // The cache path follows from the URL alone, so the test can work it out and register the
    // cached medium before any engine exists.
    const QString cache = BoardPlayerEngine::mediaCacheFile(url);
    QVERIFY(cache.startsWith(m_cacheDir + QStringLiteral("//")));
    QVERIFY(cache.endsWith(QLatin1String(".media")));
    // A file left at this path would make the engine start from the cache, as
    // cachedAudioPlaysFromCache() shows, and there would be no switch to test.
    QFile::remove(cache);
    FakeBackend::addMedia(url, {100000, QSize(), true, AVError(), true});
    FakeBackend::addMedia(cache, {100000, QSize(), true, AVError(), true});
    Board board;
    BoardMediaObject *card = insert(board, 1, url);
    card->onPlayButtonClicked();
    BoardPlayerEngine *engine = board.scene()->multimediaLayer()->engine(card->mediaId());
    QCOMPARE(engine->cachePath(), cache);
    QTRY_VERIFY(engine->isPlaying());
    QCOMPARE(fakeOf(engine)->source(), url);
    advance(engine, 42000, 500);
    QCOMPARE(engine->savedPosition(), 42);

    QSignalSpy finished(engine, &BoardPlayerEngine::finished);
    // Plays the part of the finished download. It is a real file, because the engine moves it to
    // the cache path: afterwards the cache file exists and this one does not.
    const QString downloaded = m_cacheDir + QStringLiteral("//{download}");
    QDir().mkpath(m_cacheDir);
    QFile file(downloaded);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("audio bytes");
    file.close();
    // Called directly in place of the downloader, so the moment of the switch is fixed at second
    // 42.
    engine->onDownloadFileSucceed(downloaded);
    // The source is polled along with the state, because the engine was already playing before the
    // switch and the state alone would pass too early.
    QTRY_VERIFY(engine->isPlaying() && fakeOf(engine)->source() == cache);
    QTRY_COMPARE(fakeOf(engine)->position(), qint64(42000));
    QVERIFY(QFile::exists(cache));
    QVERIFY(!QFile::exists(downloaded));
    // Changing the source stops the old medium on the way. That stop must not be taken for the
    // end, or the card would jump to its ended state in the middle of playback.
    QCOMPARE(finished.count(), 0);
    QVERIFY(card->isPlaying());
    QFile::remove(cache);
}

void TestBoardMedia::downloadSwitchWhilePaused()
{
    const QString url = QStringLiteral("http://127.0.0.1:9/paused.mp3");
    const QString cache = BoardPlayerEngine::mediaCacheFile(url);
    QFile::remove(cache);
    FakeBackend::addMedia(url, {100000, QSize(), true, AVError(), true});
    FakeBackend::addMedia(cache, {100000, QSize(), true, AVError(), true});
    Board board;
    BoardMediaObject *card = insert(board, 1, url);
    card->onPlayButtonClicked();
    BoardPlayerEngine *engine = board.scene()->multimediaLayer()->engine(card->mediaId());
    QTRY_VERIFY(engine->isPlaying());
    advance(engine, 10000, 500);
    card->onPauseButtonClicked();
    QVERIFY(engine->isRunning() && !engine->isPlaying());
    // Taken before the switch, as the proof below is that the backend has not been opened once
    // more.
    const int opens = fakeOf(engine)->openCount();
    QDir().mkpath(m_cacheDir);
    const QString downloaded = m_cacheDir + QStringLiteral("//{paused}");
    QFile file(downloaded);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    engine->onDownloadFileSucceed(downloaded);
    // While paused the engine just names the cache file as the next one to open. The backend keeps
    // the URL it has open, so the switch itself causes no playback.
    QCOMPARE(engine->player()->file(), cache);
    // That something does not happen cannot be polled for, so queued calls get 50 ms to run before
    // the checks.
    QTest::qWait(50);
    QCOMPARE(fakeOf(engine)->openCount(), opens);
    QCOMPARE(fakeOf(engine)->source(), url);
    QVERIFY(!engine->isPlaying());
    QFile::remove(cache);
}

void TestBoardMedia::cachedAudioPlaysFromCache()
{
    const QString url = QStringLiteral("http://127.0.0.1:9/cached.mp3");
    const QString cache = BoardPlayerEngine::mediaCacheFile(url);
    QDir().mkpath(m_cacheDir);
    QFile file(cache);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    FakeBackend::addMedia(cache, {30000, QSize(), true, AVError(), true});
    // An engine works without a board, a layer or a card, which keeps this test and the next two
    // down to the engine itself.
    BoardPlayerEngine engine;
    engine.setSource(url);
    QCOMPARE(engine.player()->file(), cache);
    // With the cache file in place no download is started.
    QCOMPARE(engine.downloader()->taskCount(), 0);
    engine.play();
    QTRY_VERIFY(engine.isPlaying());
    QCOMPARE(fakeOf(&engine)->source(), cache);
    QFile::remove(cache);

    // Video streams and is never cached.
    BoardPlayerEngine video;
    // The capital extension checks that the kind of medium is told without regard to case, as the
    // OPUS address does for audio below.
    video.setSource(QStringLiteral("http://127.0.0.1:9/clip.MP4"));
    QVERIFY(video.cachePath().isEmpty());
    QCOMPARE(video.player()->file(), QStringLiteral("http://127.0.0.1:9/clip.MP4"));
    QVERIFY(BoardPlayerEngine::isAudioSource(QStringLiteral("http://h/a.OPUS")));
    QVERIFY(!BoardPlayerEngine::isAudioSource(QStringLiteral("http://h/a.mp4")));
}

void TestBoardMedia::finishedOnce()
{
    const QString url = QStringLiteral("http://127.0.0.1:9/short.mp4");
    FakeBackend::addMedia(url, {3000, QSize(), true, AVError(), true});
    BoardPlayerEngine engine;
    QSignalSpy finished(&engine, &BoardPlayerEngine::finished);
    QSignalSpy time(&engine, &BoardPlayerEngine::timeChanged);
    engine.setSource(url);
    engine.play();
    QTRY_VERIFY(engine.isPlaying());
    // The length is reported once, when the medium starts, and in seconds: 3000 ms arrive as 3.
    QCOMPARE(time.count(), 1);
    QCOMPARE(time.at(0).at(0).toInt(), 3);
    advance(&engine, 3000);
    QTRY_COMPARE(finished.count(), 1);
    // Leaves time for a second end signal to show up; polling alone would have stopped at the
    // first.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    // The end clears the saved position, which would otherwise stay at 3.
    QCOMPARE(engine.savedPosition(), 0);
}

void TestBoardMedia::stallRestarts()
{
    const QString url = QStringLiteral("http://127.0.0.1:9/stalling.mp4");
    FakeBackend::addMedia(url, {60000, QSize(), true, AVError(), true});
    BoardPlayerEngine engine;
    QSignalSpy finished(&engine, &BoardPlayerEngine::finished);
    engine.setSource(url);
    engine.play();
    QTRY_VERIFY(engine.isPlaying());
    advance(&engine, 7000, 1000);
    // Two rounds show that a restart leaves the engine able to recover again: each stall costs
    // exactly one more open and returns to second 7.
    for (int stall = 1; stall <= 2; ++stall) {
        FakeBackend *fake = fakeOf(&engine);
        const int opens = fake->openCount();
        fake->setStalled(true);
        QCOMPARE(engine.player()->mediaStatus(), StalledMedia);
        // The order matters: the medium is stalled first, and the read timeout then arrives in
        // that state. Together they lead to a restart, while the decode error after the loop ends
        // playback.
        fake->fail(AVError(AVError::ReadTimedout, QStringLiteral("no data")));
        QTRY_VERIFY(engine.isPlaying());
        QCOMPARE(fake->openCount(), opens + 1);
        // Restarted where it was.
        QTRY_COMPARE(fake->position(), qint64(7000));
        QCOMPARE(finished.count(), 0);
    }
    // Any other error that stops the player counts as the end.
    fakeOf(&engine)->fail(AVError(AVError::DecodeError, QStringLiteral("broken")));
    QTRY_COMPARE(finished.count(), 1);
}

void TestBoardMedia::positionOncePerSecond()
{
    const QString url = QStringLiteral("http://127.0.0.1:9/ticks.mp3");
    FakeBackend::addMedia(url, {60000, QSize(), true, AVError(), true});
    Board board;
    BoardMediaObject *card = insert(board, 1, url);
    card->onPlayButtonClicked();
    BoardPlayerEngine *engine = board.scene()->multimediaLayer()->engine(card->mediaId());
    QTRY_VERIFY(engine->isPlaying());
    // Both spies start once playback runs, so signals from opening and starting are not counted.
    QSignalSpy positions(engine, &BoardPlayerEngine::posChanged);
    QSignalSpy modified(card, &BoardStandardObject::modified);
    // Twelve ticks of 250 ms give three signals, one for each new whole second. The creator's card
    // passes each on as one modified, so the tick rate does not decide how often a change is
    // reported.
    advance(engine, 3000, 250);
    QCOMPARE(positions.count(), 3);
    QCOMPARE(positions.at(2).at(0).toInt(), 3);
    QCOMPARE(modified.count(), 3);
    QCOMPARE(card->playPosition(), 3);
}

void TestBoardMedia::playerBoundOnce()
{
    const QString video = QStringLiteral("http://127.0.0.1:9/bound.mp4");
    FakeBackend::addMedia(video, {4000, QSize(640, 360), true, AVError(), true});
    Board board;
    BoardMultimediaLayer *layer = board.scene()->multimediaLayer();
    BoardMediaObject *card = insert(board, 2, video);
    card->onPlayButtonClicked();
    BoardPlayerMediaObject *player = layer->player();
    QVERIFY(player);
    QCoreApplication::processEvents();
    // Each play binds the player again.
    card->onPauseButtonClicked();
    card->onPlayButtonClicked();
    card->onPauseButtonClicked();
    card->onPlayButtonClicked();
    BoardPlayerEngine *engine = layer->engine(card->mediaId());
    QTRY_VERIFY(engine->isPlaying());
    // Made after the pauses and plays above, whose own modified signals would spoil the count.
    QSignalSpy playerModified(player, &BoardStandardObject::modified);
    advance(engine, 4000, 1000);
    QTRY_COMPARE(player->playPosition(), int(BoardMediaObject::kEnded));
    // Gives a repeated end signal time to arrive before the final count.
    QTest::qWait(20);
    // Four position seconds, then one end: each once.
    QCOMPARE(playerModified.count(), 4 + 1);
}

void TestBoardMedia::destroyedCardStopsPlayerAndEngine()
{
    const QString video = QStringLiteral("http://127.0.0.1:9/gone.mp4");
    FakeBackend::addMedia(video, {60000, QSize(640, 360), true, AVError(), true});
    Board board;
    BoardMultimediaLayer *layer = board.scene()->multimediaLayer();
    BoardMediaObject *card = insert(board, 2, video);
    card->onPlayButtonClicked();
    BoardPlayerMediaObject *player = layer->player();
    QVERIFY(player && player->isPlaying());
    // Guarded, because the card's destruction is expected to delete the engine, after which a
    // plain pointer could not be tested.
    QPointer<BoardPlayerEngine> engine = layer->engine(card->mediaId());
    QVERIFY(engine);
    card->destroy();
    // No event loop runs between destroy() and these checks, so stopping the player and removing
    // the engine have to happen within the call. The player object itself is still there, just not
    // playing.
    QVERIFY(!player->isPlaying());
    QVERIFY(!engine);
    QCOMPARE(layer->engineCount(), 0);
    QVERIFY(!layer->currentEngine());
}

void TestBoardMedia::childGoneBeforeQueuedCall()
{
    Board board;
    BoardMultimediaLayer *layer = board.scene()->multimediaLayer();
    QSignalSpy handled(layer, &BoardMultimediaLayer::newMediaItem);
    auto *gone = new BoardAudioMediaObject(layer);
    auto *kept = new BoardAudioMediaObject(layer);
    // Deleted before the event loop has run, while the layer's call for the new child is still
    // waiting. The layer must skip the dead item and still announce the other one.
    delete gone;
    QCoreApplication::processEvents();
    QCOMPARE(handled.count(), 1);
    QCOMPARE(handled.at(0).at(0).value<QGraphicsItem *>(), static_cast<QGraphicsItem *>(kept));
}

void TestBoardMedia::receivedLocalSourceRefused()
{
    const QString local = m_dir.filePath(QStringLiteral("peer.mp3"));
    QFile file(local);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The path is registered as a playable medium and the file exists, so a player that stays
    // empty proves a refusal and not a failed open.
    FakeBackend::addMedia(local, {60000, QSize(), true, AVError(), true});
    Board board;
    auto *card = new BoardAudioMediaObject(board.scene()->multimediaLayer());
    // The uid 4242 differs from the local user's and makes this a card received from somebody
    // else, here and in the other tests that use it.
    card->setCreatorUid(4242);
    card->setId(77);
    card->setUrl(local);
    QCoreApplication::processEvents();
    card->setPlaying(true);
    BoardPlayerEngine *engine = board.scene()->multimediaLayer()->engine(77);
    QVERIFY(engine);
    // The engine is still made for the card, but the local path is not handed to its player, so a
    // received card cannot make this machine open one of its own files.
    QVERIFY(engine->player()->file().isEmpty());
    QTest::qWait(20);
    QVERIFY(!engine->isRunning());
}

void TestBoardMedia::suspendResume()
{
    const QString url = QStringLiteral("http://127.0.0.1:9/suspend.mp3");
    FakeBackend::addMedia(url, {60000, QSize(), true, AVError(), true});
    Board board;
    BoardMultimediaLayer *layer = board.scene()->multimediaLayer();
    // With nothing playing yet, the pair must not create an engine or fail on the missing one.
    layer->suspend();
    layer->resume();
    QVERIFY(!layer->currentEngine());
    BoardMediaObject *card = insert(board, 1, url);
    card->onPlayButtonClicked();
    BoardPlayerEngine *engine = layer->engine(card->mediaId());
    QTRY_VERIFY(engine->isPlaying());
    layer->suspend();
    QVERIFY(!engine->isPlaying());
    layer->resume();
    QVERIFY(engine->isPlaying());
    // A board made active again brings its media back a moment later.
    layer->suspend();
    // The return to playing is delayed, so the check directly after the call still finds the
    // engine paused and the next one waits for it.
    board.view.activateMultimedia();
    QVERIFY(!engine->isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(engine->isPlaying(), 5000);
    // Paused when suspended: stays paused.
    engine->pause();
    layer->suspend();
    layer->resume();
    QVERIFY(!engine->isPlaying());
}

void TestBoardMedia::brokenMediumIsLogged_data()
{
    QTest::addColumn<bool>("known");
    // An unregistered URL fails with OpenError; a registered one whose entry carries a FormatError
    // opens into that error. The flag also picks the code expected in the log.
    QTest::newRow("no such medium") << false;
    QTest::newRow("not a medium") << true;
}

void TestBoardMedia::brokenMediumIsLogged()
{
    QFETCH(bool, known);
    const QString url = QStringLiteral("http://127.0.0.1:9/broken.mp3");
    if (known)
        FakeBackend::addMedia(url, {0, QSize(), true, AVError(AVError::FormatError, QStringLiteral("garbage")), true});
    Board board;
    BoardMediaObject *card = insert(board, 1, url);
    // Both patterns have to be set before the click that triggers the warnings. Qt Test fails the
    // test if an expected message does not come, so these lines also check that the error is
    // logged by the player and by the board.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("AVPlayer error")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("\\[Board\\]\\[Player\\] Error: %1")
                                                              .arg(known ? AVError::FormatError : AVError::OpenError)));
    card->onPlayButtonClicked();
    BoardPlayerEngine *engine = board.scene()->multimediaLayer()->engine(card->mediaId());
    QVERIFY(engine);
    QTRY_COMPARE(engine->player()->mediaStatus(), InvalidMedia);
    QVERIFY(!engine->isRunning());
    // The board goes on: another press tries again, nothing breaks.
    card->onPauseButtonClicked();
    QVERIFY(!card->isPlaying());
}

// --- snapshots -----------------------------------------------------------------------------

void TestBoardMedia::thumbnail_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("bandRows");
    // Exactly 16:9, so scaling to 512 x 288 fits without cutting anything; half red and half blue
    // then show that the full width is kept.
    QTest::newRow("1920x1080 not cropped") << QSize(1920, 1080) << 0;
    // Scaled to 512 x 384; the middle 288 rows from y 48 are kept.
    QTest::newRow("640x480 cropped from 48") << QSize(640, 480) << 60;
}

void TestBoardMedia::thumbnail()
{
    QFETCH(QSize, frame);
    QFETCH(int, bandRows);
    QImage source(frame, QImage::Format_ARGB32);
    source.fill(Qt::red);
    QPainter painter(&source);
    if (bandRows > 0) {
        painter.fillRect(0, 0, frame.width(), bandRows, Qt::green);
        painter.fillRect(0, frame.height() - bandRows, frame.width(), bandRows, Qt::blue);
    } else {
        painter.fillRect(frame.width() / 2, 0, frame.width() / 2, frame.height(), Qt::blue);
    }
    // Painting has to be finished before the image is copied into a pixmap.
    painter.end();
    const QImage thumb = BoardPlayerCapture::makeThumbnail(QPixmap::fromImage(source)).toImage();
    QCOMPARE(thumb.size(), QSize(512, 288));
    // The corners are transparent, one pixel inwards as well, while the middle of the picture and
    // of its top edge are opaque: the thumbnail has rounded corners.
    QCOMPARE(thumb.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(thumb.pixelColor(511, 287).alpha(), 0);
    QCOMPARE(thumb.pixelColor(1, 1).alpha(), 0);
    QCOMPARE(thumb.pixelColor(256, 144).alpha(), 255);
    QCOMPARE(thumb.pixelColor(256, 0).alpha(), 255);
    if (bandRows > 0) {
        // Neither band survives the crop.
        QCOMPARE(thumb.pixelColor(256, 2), QColor(Qt::red));
        QCOMPARE(thumb.pixelColor(256, 285), QColor(Qt::red));
    } else {
        QCOMPARE(thumb.pixelColor(20, 144), QColor(Qt::red));
        QCOMPARE(thumb.pixelColor(490, 144), QColor(Qt::blue));
    }
}

void TestBoardMedia::snapshotUploadFlow()
{
    const QString video = QStringLiteral("http://127.0.0.1:9/snap.mp4");
    FakeBackend::addMedia(video, {60000, QSize(1280, 720), true, AVError(), true});
    Board board;
    QSignalSpy upload(&board.view, &BoardView::snapshotToBeUploaded);
    // The snapshot is taken by an engine of its own, with its own backend, so the number of live
    // fakes tells when that engine comes and goes.
    const int fakesBefore = FakeBackend::instances().size();
    auto *card = qobject_cast<BoardVideoMediaObject *>(insert(board, 2, video));
    QVERIFY(card);
    QCOMPARE(FakeBackend::instances().size(), fakesBefore + 1);
    FakeBackend *fake = FakeBackend::instances().last();
    QTRY_VERIFY(fake->isOpen() && !fake->isPaused());
    // The snapshot plays the video unseen, so it must not be heard.
    QVERIFY(fake->isMuted());
    // A short step is enough to deliver a picture, and the upload request follows within the same
    // call.
    fake->advance(40);
    QCOMPARE(upload.count(), 1);
    // The id ties the answer to the request: it is handed back in notifyUploadFinished() so that
    // the right card gets the address.
    const int id = upload.at(0).at(0).toInt();
    const QString icon = upload.at(0).at(1).toString();
    QVERIFY(id > 0);
    QVERIFY2(QRegularExpression(QStringLiteral("[/\\\\]VideoSnapshot_\\d{14}\\.png$")).match(icon).hasMatch(),
             qPrintable(icon));
    QVERIFY(icon.startsWith(CurrentUserSession::instance()->tempDir()));
    QCOMPARE(QImage(icon).size(), QSize(512, 288));
    // Until the upload is done the card shows the local file; the web address follows below.
    QCOMPARE(card->iconPath(), icon);
    // The snapshot engine goes once the picture is taken.
    QTRY_COMPARE(FakeBackend::instances().size(), fakesBefore);

    QSignalSpy modified(card, &BoardStandardObject::modified);
    const QString url = QStringLiteral("http://127.0.0.1:9/store/files/snap.png");
    board.view.notifyUploadFinished(id, url);
    QCOMPARE(card->iconUrl(), url);
    QCOMPARE(modified.count(), 1);
    // The picture is in the cache for the new address as soon as the notice has been handled, with
    // no run of the event loop in between.
    QVERIFY(QFile::exists(card->iconCachePath()));
}

void TestBoardMedia::noSnapshotWithIconUrl()
{
    const QString video = QStringLiteral("http://127.0.0.1:9/iconed.mp4");
    FakeBackend::addMedia(video, {60000, QSize(1280, 720), true, AVError(), true});
    Board board;
    const int fakesBefore = FakeBackend::instances().size();
    auto *card = new BoardVideoMediaObject(board.scene()->multimediaLayer());
    card->setCreatorUid(board.context.localUid());
    card->setUrl(video);
    const QString iconUrl = QStringLiteral("http://127.0.0.1:9/icon.png");
    const QString cache = boardCoursewareCachePath(iconUrl);
    QImage(64, 36, QImage::Format_RGB32).save(cache);
    // The icon is set before the event loop runs, and thus before the layer takes up the card. By
    // then an icon address is known and no snapshot engine is made. The picture was put into the
    // cache first, so it is at hand under that address.
    card->setIcon(iconUrl);
    QCoreApplication::processEvents();
    QCOMPARE(FakeBackend::instances().size(), fakesBefore);
    QCOMPARE(card->iconUrl(), iconUrl);
}

void TestBoardMedia::receivedIconLocalFileRefused()
{
    Board board;
    auto *card = new BoardVideoMediaObject(board.scene()->multimediaLayer());
    card->setCreatorUid(4242);
    QSignalSpy snapshotted(card, &BoardVideoMediaObject::snapshotted);
    const QString local = m_dir.filePath(QStringLiteral("secret.png"));
    QImage(8, 8, QImage::Format_RGB32).save(local);
    // The image exists and could be loaded, so the empty icon path shows that a received card's
    // local file is turned down, with no snapshotted signal either.
    card->setIcon(local);
    QCOMPARE(snapshotted.count(), 0);
    QVERIFY(card->iconPath().isEmpty());
    // Capital letters still make a web address.
    card->setIcon(QStringLiteral("HTTP://127.0.0.1:9/upper.png"));
    QCOMPARE(card->iconUrl(), QStringLiteral("HTTP://127.0.0.1:9/upper.png"));
    QCOMPARE(snapshotted.count(), 0);
}

// --- player --------------------------------------------------------------------------------

void TestBoardMedia::playerMaximizeRestore()
{
    Board board;
    auto *player = new BoardPlayerMediaObject(board.scene()->multimediaLayer());
    player->setCreatorUid(board.context.localUid());
    player->show();
    player->setPlayerSize(QSizeF(1000, 562), true);
    player->setPos(100, 50);
    // The creator gets the full controls; viewerLayout() covers the reduced ones for everybody
    // else.
    QVERIFY(player->playerWidget()->isFullLayout());
    QSignalSpy modified(player, &BoardStandardObject::modified);
    // Maximizing remembers the current position and size in normalRect(), fills the board from (0,
    // 0) and takes away the movable flag. Restoring goes back to that rectangle and clears it, so
    // a null normalRect() means there is nothing to return to.
    player->onEnterMaxButtonClicked();
    QVERIFY(player->isMaximized());
    QCOMPARE(player->size(), QSizeF(1920, 1080));
    QCOMPARE(player->pos(), QPointF(0, 0));
    QVERIFY(!(player->flags() & QGraphicsItem::ItemIsMovable));
    QVERIFY(player->playerWidget()->enterMaxButton()->isHidden());
    QVERIFY(!player->playerWidget()->leaveMaxButton()->isHidden());
    QCOMPARE(player->renderer()->videoItem()->rendererSize(), QSize(1920, 1080));
    player->onLeaveMaxButtonClicked();
    QVERIFY(!player->isMaximized());
    QCOMPARE(player->size(), QSizeF(1000, 562));
    QCOMPARE(player->pos(), QPointF(100, 50));
    QVERIFY(player->flags() & QGraphicsItem::ItemIsMovable);
    QVERIFY(player->normalRect().isNull());
    // Each of the two moves and each of the two size changes.
    QCOMPARE(modified.count(), 4);
}

void TestBoardMedia::receivedMaxDoesNotResize()
{
    Board board;
    auto *player = new BoardPlayerMediaObject(board.scene()->multimediaLayer());
    player->setCreatorUid(4242);
    player->setPlayerSize(QSizeF(1632, 918), true);
    // On a received player this changes the state alone. The new size is applied by a separate
    // setPlayerSize() call, so the two may come one after the other without resizing twice.
    player->setMaximized(true);
    QVERIFY(player->isMaximized());
    QCOMPARE(player->size(), QSizeF(1632, 918));
    player->setPlayerSize(QSizeF(1920, 1080), false);
    QCOMPARE(player->size(), QSizeF(1920, 1080));
}

void TestBoardMedia::clickToggles_data()
{
    QTest::addColumn<bool>("playing");
    QTest::addColumn<double>("drag");
    QTest::addColumn<QString>("expected");
    QTest::newRow("click while paused plays") << false << 2.0 << "play";
    // The last two rows close in on the limit: a release 4 away from the press is still a click,
    // one 5 away counts as a drag.
    QTest::newRow("click while playing pauses") << true << 4.0 << "pause";
    QTest::newRow("drag of 5 does neither") << true << 5.0 << "";
}

void TestBoardMedia::clickToggles()
{
    QFETCH(bool, playing);
    QFETCH(double, drag);
    QFETCH(QString, expected);
    Board board;
    board.scene()->setToolMode(BoardToolSelect);
    auto *player = new BoardPlayerMediaObject(board.scene()->multimediaLayer());
    player->setCreatorUid(board.context.localUid());
    player->show();
    player->resetSize();
    player->setPlaying(playing);
    BoardPlayerMediaWidget *widget = player->playerWidget();
    QSignalSpy play(widget, &BoardMediaWidget::playButtonClicked);
    QSignalSpy pause(widget, &BoardMediaWidget::pauseButtonClicked);
    // The press point is given in the player's own coordinates and mapped to the scene, so it does
    // not depend on where resetSize() puts the player.
    const QPointF at = player->mapToScene(QPointF(800, 600));
    board.scene()->inputPress(BoardInputPoint(at));
    board.scene()->inputRelease(BoardInputPoint(at + QPointF(drag, 0)));
    // An empty expected string asks for zero on both counts, and a row naming one signal also
    // checks that the other stayed away.
    QCOMPARE(play.count(), expected == QLatin1String("play") ? 1 : 0);
    QCOMPARE(pause.count(), expected == QLatin1String("pause") ? 1 : 0);
}

void TestBoardMedia::playerEndShowsReplay()
{
    Board board;
    auto *player = new BoardPlayerMediaObject(board.scene()->multimediaLayer());
    player->setCreatorUid(board.context.localUid());
    player->show();
    player->resetSize();
    player->setDuration(100);
    player->setPlaying(true);
    // Engine signals are replaced by direct calls, so the player is taken through its states
    // without any medium.
    player->onEnginePosition(30);
    BoardPlayerMediaWidget *widget = player->playerWidget();
    QVERIFY(!widget->isVisible());
    player->onEngineFinished();
    QVERIFY(widget->isReplayShown());
    QVERIFY(widget->isVisible());
    QCOMPARE(widget->replayLabel()->text(), QStringLiteral("播放结束"));
    // As with the audio card, the widget goes back to 0 while the object holds the kEnded marker.
    QCOMPARE(widget->position(), 0);
    QCOMPARE(player->playPosition(), int(BoardMediaObject::kEnded));
    // Hovering off keeps the controls while the replay frame shows.
    QSignalSpy seeked(player, &BoardMediaObject::seeked);
    QSignalSpy played(player, &BoardMediaObject::played);
    // A real button click, so the path from widget to object is covered too. The result matches
    // the card's replay: back to 0, one played, one seeked.
    widget->replayButton()->click();
    QCOMPARE(player->playPosition(), 0);
    QCOMPARE(played.count(), 1);
    QCOMPARE(seeked.count(), 1);
    QVERIFY(widget->timeLabel()->text().contains(QLatin1String(">00:00<")));
}

void TestBoardMedia::viewerLayout()
{
    Board board;
    auto *player = new BoardPlayerMediaObject(board.scene()->multimediaLayer());
    player->setCreatorUid(4242);
    player->show();
    player->setPlayerSize(QSizeF(1632, 918), true);
    BoardPlayerMediaWidget *widget = player->playerWidget();
    QVERIFY(!widget->isFullLayout());
    // A viewer's widget has no close button and no slider at all, not hidden ones, so code that
    // serves both layouts has to test these pointers for null.
    QVERIFY(!widget->closeButton());
    QVERIFY(!widget->slider());
    QVERIFY(widget->isVisible());
    QVERIFY(widget->finishFrame()->isHidden());
    // The viewer has a finish frame where the creator has the replay button. The end mark brings
    // it up, and playing again hides it even though no new position was set.
    player->setPlayPosition(BoardMediaObject::kEnded);
    QVERIFY(!widget->finishFrame()->isHidden());
    QCOMPARE(widget->finishLabel()->text(), QStringLiteral("播放结束"));
    player->setPlaying(true);
    QVERIFY(widget->finishFrame()->isHidden());
}

void TestBoardMedia::rendererKeepsAspect()
{
    Board board;
    auto *player = new BoardPlayerMediaObject(board.scene()->multimediaLayer());
    player->setPlayerSize(QSizeF(1000, 1000), true);
    // The picture keeps 16:9 inside a square player: 1000 * 9 / 16 = 562.5, cut to 562. It sits at
    // the top left and is not centred.
    QCOMPARE(player->renderer()->videoItem()->rendererSize(), QSize(1000, 562));
    QCOMPARE(player->renderer()->videoItem()->pos(), QPointF(0, 0));
}

// The style sheet draws the cards and the player; a grab of each lands in the test's output
// folder for a look.
void TestBoardMedia::lookOfCardsAndPlayer()
{
    QFile skin(QStringLiteral(":/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    // Applies to the whole application, which is why it is emptied again at the end of the test.
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    Board board;
    BoardMultimediaLayer *layer = board.scene()->multimediaLayer();
    auto *audio = new BoardAudioMediaObject(layer);
    audio->setCreatorUid(board.context.localUid());
    audio->show();
    audio->setPos(40, 40);
    audio->setName(QStringLiteral("Listening exercise 3"));
    audio->setDuration(185);
    audio->onEnginePosition(61);

    auto *video = new BoardVideoMediaObject(layer);
    video->setCreatorUid(board.context.localUid());
    video->setPos(40, 200);
    QImage frame(640, 360, QImage::Format_RGB32);
    frame.fill(QColor(QStringLiteral("#48BD32")));
    QPainter painter(&frame);
    painter.fillRect(0, 0, 320, 360, QColor(QStringLiteral("#EC3450")));
    painter.end();
    const QString snapshot = m_dir.filePath(QStringLiteral("look_snapshot.png"));
    // Goes through the same thumbnail step as a real snapshot, so the card gets a picture of the
    // size it normally shows.
    QVERIFY(BoardPlayerCapture::makeThumbnail(QPixmap::fromImage(frame)).save(snapshot));
    QVERIFY(video->videoWidget()->showIcon(snapshot));

    auto *player = new BoardPlayerMediaObject(layer);
    player->setCreatorUid(board.context.localUid());
    player->show();
    player->setPlayerSize(QSizeF(800, 450), true);
    player->setPos(600, 40);
    player->setName(QStringLiteral("Lesson video"));
    player->setDuration(300);
    player->onEnginePosition(75);
    // The frame is handed straight to the video item, so a picture appears without an engine or a
    // backend.
    player->renderer()->videoItem()->receiveFrame(VideoFrame(frame, 0));
    player->playerWidget()->show();
    QCoreApplication::processEvents();

    QImage image(1920, 1080, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter scenePainter(&image);
    // Source and target are the same rectangle, so scene coordinates are pixel coordinates and the
    // checks below can add offsets to the positions set above.
    board.scene()->render(&scenePainter, QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080));
    scenePainter.end();
    const QString out = QStringLiteral(OV_TEST_OUTPUT_DIR);
    // Each crop leaves a margin of 10 pixels on all sides: the audio card at (40, 40) with 522 x
    // 104 becomes 542 x 124 from (30, 30), and the player with 800 x 450 becomes 820 x 470.
    image.copy(30, 30, 542, 124).save(out + QStringLiteral("/board_audio_card.png"));
    image.copy(30, 190, 276, 164).save(out + QStringLiteral("/board_video_card.png"));
    image.copy(590, 30, 820, 470).save(out + QStringLiteral("/board_player.png"));

    // The audio card's play button (blue disc), its frame (white) and the video card's
    // snapshot (left half red, right half green) and the player's picture.
    QCOMPARE(image.pixelColor(40 + 21 + 6, 40 + 18 + 32), QColor(QStringLiteral("#3381FF")));
    QCOMPARE(image.pixelColor(40 + 300, 40 + 8), QColor(Qt::white));
    QCOMPARE(image.pixelColor(40 + 300, 40 + 94), QColor(QStringLiteral("#E3E7EC")));
    QCOMPARE(image.pixelColor(40 + 30, 200 + 120), QColor(QStringLiteral("#EC3450")));
    // The snapshot was painted red up to the middle and green beyond it, so offset 30 falls in the
    // left half and 226 in the right half of the card.
    QCOMPARE(image.pixelColor(40 + 226, 200 + 120), QColor(QStringLiteral("#48BD32")));
    // Offset 700 of 800 lies in the right, green half of the frame. The player is 16:9 like the
    // frame, so the picture fills it.
    QCOMPARE(image.pixelColor(600 + 700, 40 + 225), QColor(QStringLiteral("#48BD32")));
    qApp->setStyleSheet(QString());
}

// Supplies main() with an application object, which the widgets need. The moc file is included
// below it because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestBoardMedia)
#include "tst_boardmedia.moc"
