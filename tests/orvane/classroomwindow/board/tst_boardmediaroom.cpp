// A teacher's picture and video reach two students through the hub room's key/value store as
// board object events: the picture from the sandbox, downloaded once by each participant and
// shown at the teacher's size and angle; the video card's snapshot uploaded and its URL
// downloaded by both students; the player shown to the students in the viewer layout; and no
// more than one media entry a second of playback. Each participant's event handler gets the
// store's events as the classroom window routes them: live and restored media events, web-only
// received sources, the creator's media against their own echoes, a late joiner's playing
// card. Media play on the fake player backend.

#include "base/player/avplayer.h"
#include "base/player/fakebackend.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardeventhandler.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardmediaengine.h"
#include "orvane/classroomwindow/board/boardmediaobject.h"
#include "orvane/classroomwindow/board/boardmediaplayer.h"
#include "orvane/classroomwindow/board/boardmultimedialayer.h"
#include "orvane/classroomwindow/board/boardpictureobject.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/http/globalnetworkmanager.h"
#include "tests/support/boardharness.h"
#include "tests/support/sandboxprocess.h"

#include "sdk/roomwire/roomwirecontrol.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace OV;
using namespace OV::Test;

namespace {

constexpr quint16 kBoardId = 1;

// Boards whose room events reach each participant's event handler as the classroom window
// routes them.
BoardHarnessOptions routed()
{
    BoardHarnessOptions options;
    options.routeRoomEvents = true;
    options.boardId = kBoardId;
    return options;
}

BoardEventHandler *handlerOf(BoardParticipant *p)
{
    return p->view->eventHandler();
}

// The object of the class with the lowest id the participant's board holds.
template <class T>
T *held(BoardParticipant *p)
{
    QList<qint16> ids = handlerOf(p)->objectIds();
    std::sort(ids.begin(), ids.end());
    for (qint16 id : qAsConst(ids)) {
        if (auto *t = qobject_cast<T *>(handlerOf(p)->object(id)))
            return t;
    }
    return nullptr;
}

// The store writes one participant receives, by key.
class StoreWrites final : public QObject
{
public:
    explicit StoreWrites(BoardParticipant *p)
    {
        connect(p->room->wrapper.get(), &ZoneFrameWrapper::signal_on_kv_op_notify, this,
                [this](uint operation, uint key, const QByteArray &) {
                    if (operation == 1)
                        ++m_writes[key];
                });
    }
    int of(quint16 objectId) const { return m_writes.value(boardObjectKey(objectId)); }

private:
    QHash<uint, int> m_writes;
};

QByteArray pngBytes(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(QStringLiteral("#3381FF")));
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width() / 2, size.height() / 2, QColor(QStringLiteral("#EC3450")));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestBoardMediaRoom : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void teacherPictureReachesBothStudents();
    void teacherVideoReachesBothStudents();
    void lateEchoesLeaveOwnObjectsAlone();
    void waitingWritesAreBounded();
    void liveAndRestoredMediaEvents();
    void receivedSourcesAreWebOnly();
    void ownMediaKeepTheirStateAgainstEchoes();
    void lateJoinerGetsThePlayingMedium();

private:
    struct Class
    {
        BoardHarness boards;
        BoardParticipant *teacher = nullptr;
        BoardParticipant *s1 = nullptr;
        BoardParticipant *s2 = nullptr;
    };
    bool join(Class &c);
    QTemporaryDir m_dir;
    SandboxProcess m_sandbox;
};

void TestBoardMediaRoom::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    GlobalNetworkManager::instance()->startThread();
    CurrentUserSession::create(QStringLiteral("media-room"));
    Media::AVPlayer::setBackendFactory(Media::FakeBackend::factory());
}

void TestBoardMediaRoom::cleanupTestCase()
{
    Media::AVPlayer::setBackendFactory(Media::BackendFactory());
    CurrentUserSession::destroy();
    GlobalNetworkManager::instance()->exitThread();
    m_sandbox.stop();
}

void TestBoardMediaRoom::cleanup()
{
    Media::FakeBackend::clearMedia();
    RoomWire::Control::resetHub();
    setBoardSyncSendEnabled(false);
}

bool TestBoardMediaRoom::join(Class &c)
{
    c.boards.setOptions(routed());
    c.teacher = c.boards.joinTeacher(1000);
    c.s1 = c.boards.joinStudent(2001, QStringLiteral("Ana"));
    c.s2 = c.boards.joinStudent(2002, QStringLiteral("Ben"));
    if (!c.teacher || !c.s1 || !c.s2 || !c.boards.grantIdRange(c.teacher))
        return false;
    // Each participant caches on a disk of its own.
    for (BoardParticipant *p : {c.teacher, c.s1, c.s2}) {
        const QString folder = m_dir.filePath(QStringLiteral("%1/%2").arg(QTest::currentTestFunction()).arg(p->uid()));
        QDir().mkpath(folder);
        p->context->setCoursewareCacheDir(folder);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(p->scene(), &activate);
    }
    return true;
}

void TestBoardMediaRoom::teacherPictureReachesBothStudents()
{
    QVERIFY(m_sandbox.reset());
    const QString url = m_sandbox.putMediaFile(QStringLiteral("lesson.png"), pngBytes(QSize(640, 360)),
                                               QStringLiteral("image/png"));
    QVERIFY(!url.isEmpty());
    Class c;
    QVERIFY(join(c));
    StoreWrites writes(c.s1);

    QCOMPARE(c.teacher->view->insertPicture(url), 0);
    auto *original = held<BoardPictureObject>(c.teacher);
    QVERIFY(original);
    QTRY_VERIFY_WITH_TIMEOUT(original->hasImage(), 10000);
    QTRY_VERIFY(original->zOrder() != -1);
    original->rotate();
    QCOMPARE(original->angle(), 90);
    QCOMPARE(original->size(), QSizeF(360, 640));

    for (BoardParticipant *p : {c.s1, c.s2}) {
        QTRY_VERIFY_WITH_TIMEOUT(held<BoardPictureObject>(p) && held<BoardPictureObject>(p)->hasImage()
                                     && held<BoardPictureObject>(p)->angle() == 90,
                                 10000);
        BoardPictureObject *copy = held<BoardPictureObject>(p);
        QCOMPARE(copy->id(), original->id());
        QCOMPARE(copy->creatorUid(), 1000);
        QCOMPARE(copy->size(), QSizeF(360, 640));
        QCOMPARE(copy->image().size(), QSize(360, 640));
        QVERIFY(qAbs(copy->pos().x() - original->pos().x()) < 1.0);
        QVERIFY(qAbs(copy->pos().y() - original->pos().y()) < 1.0);
        // The red quarter was top left; a quarter turn puts it top right.
        const QImage shown = copy->image().image();
        QCOMPARE(shown.pixelColor(shown.width() - 5, 5), QColor(QStringLiteral("#EC3450")));
        QCOMPARE(copy->zOrder(), original->zOrder());
        QVERIFY(!copy->isEditable());
    }
    c.boards.settle();
    // The teacher's echo leaves his picture as it is.
    QCOMPARE(original->angle(), 90);
    QCOMPARE(original->size(), QSizeF(360, 640));
    // Once by each of the three, each into its own cache.
    QCOMPARE(m_sandbox.requests(QStringLiteral("/media/lesson.png")).size(), 3);
    QVERIFY(QFile::exists(boardCoursewareCachePath(url, c.s2->context->coursewareCacheDir())));

    // A picture that arrives without a size fits itself on the student's board, and the
    // student writes nothing for it.
    const int before = writes.of(original->id());
    BoardPictureSyncEvent bare;
    bare.object_id = 4321;
    bare.creator_id = 1000;
    bare.cw_id = kBoardId;
    bare.z = 9;
    bare.path = url;
    bare.live = true;
    handlerOf(c.s1)->applyObjectEvent(&bare);
    auto *fitted = qobject_cast<BoardPictureObject *>(handlerOf(c.s1)->object(4321));
    QVERIFY(fitted);
    QTRY_VERIFY_WITH_TIMEOUT(fitted->hasImage(), 10000);
    QCOMPARE(fitted->size(), QSizeF(640, 360));
    c.boards.settle();
    QCOMPARE(writes.of(4321), 0);
    QCOMPARE(writes.of(original->id()), before);
}

void TestBoardMediaRoom::teacherVideoReachesBothStudents()
{
    QVERIFY(m_sandbox.reset());
    const QString video = m_sandbox.baseUrl(0) + QStringLiteral("media/lesson.mp4");
    Media::FakeBackend::addMedia(video, {60000, QSize(1280, 720), true, Media::AVError(), true});
    Class c;
    QVERIFY(join(c));
    StoreWrites writes(c.s2);
    QSignalSpy upload(c.teacher->view.get(), &BoardView::snapshotToBeUploaded);

    c.teacher->view->insertMedia(2, video, QStringLiteral("Lesson"));
    auto *card = held<BoardVideoMediaObject>(c.teacher);
    QVERIFY(card);
    QCoreApplication::processEvents();
    // The muted snapshot engine's first frame.
    QTRY_VERIFY(!Media::FakeBackend::instances().isEmpty()
                && !Media::FakeBackend::instances().last()->isPaused());
    Media::FakeBackend::instances().last()->advance(40);
    QCOMPARE(upload.count(), 1);
    QFile snapshot(upload.at(0).at(1).toString());
    QVERIFY(snapshot.open(QIODevice::ReadOnly));
    const QString iconUrl = m_sandbox.putMediaFile(QStringLiteral("snapshot.png"), snapshot.readAll(),
                                                   QStringLiteral("image/png"));
    c.teacher->view->notifyUploadFinished(upload.at(0).at(0).toInt(), iconUrl);
    QCOMPARE(card->iconUrl(), iconUrl);

    for (BoardParticipant *p : {c.s1, c.s2}) {
        QTRY_VERIFY_WITH_TIMEOUT(held<BoardVideoMediaObject>(p)
                                     && held<BoardVideoMediaObject>(p)->iconUrl() == iconUrl,
                                 10000);
        const QString cached = boardCoursewareCachePath(iconUrl, p->context->coursewareCacheDir());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cached), 10000);
        QCOMPARE(QImage(cached).size(), QSize(512, 288));
        QVERIFY(held<BoardVideoMediaObject>(p)->iconPath().isEmpty());
        QCOMPARE(held<BoardVideoMediaObject>(p)->url(), video);
        QCOMPARE(held<BoardVideoMediaObject>(p)->name(), QStringLiteral("Lesson"));
    }
    QTRY_COMPARE(m_sandbox.requests(QStringLiteral("/media/snapshot.png")).size(), 2);

    // The teacher plays: the player goes to the students in the viewer layout.
    card->onPlayButtonClicked();
    BoardMultimediaLayer *layer = c.teacher->scene()->multimediaLayer();
    BoardPlayerMediaObject *player = layer->player();
    QVERIFY(player && player->playerWidget()->isFullLayout());
    BoardPlayerEngine *engine = layer->engine(card->mediaId());
    QTRY_VERIFY(engine->isPlaying());
    for (BoardParticipant *p : {c.s1, c.s2}) {
        QTRY_VERIFY(held<BoardPlayerMediaObject>(p));
        BoardPlayerMediaObject *copy = held<BoardPlayerMediaObject>(p);
        QCOMPARE(copy->id(), player->id());
        QVERIFY(!copy->playerWidget()->isFullLayout());
        QVERIFY(!copy->playerWidget()->closeButton());
        QCOMPARE(copy->mediaId(), card->mediaId());
        QCOMPARE(copy->size(), QSizeF(1632, 918));
        QTRY_VERIFY(copy->isPlaying());
    }

    // Three seconds of playback in the player's ticks: one entry a second for each object,
    // and none from the students.
    c.boards.settle();
    const int cardWrites = writes.of(card->id());
    const int playerWrites = writes.of(player->id());
    Media::FakeBackend *fake = qobject_cast<Media::FakeBackend *>(engine->player()->backend());
    for (int tick = 0; tick < 12; ++tick)
        fake->advance(250);
    c.boards.settle();
    QCOMPARE(writes.of(card->id()) - cardWrites, 3);
    QCOMPARE(writes.of(player->id()) - playerWrites, 3);
    // The echoes of those entries left the teacher's player running.
    QVERIFY(engine->isPlaying());
    QVERIFY(player->isPlaying());

    // The teacher closes the player: it goes from both students' boards.
    player->onCloseButtonClicked();
    for (BoardParticipant *p : {c.s1, c.s2})
        QTRY_VERIFY(!held<BoardPlayerMediaObject>(p));
}

// The room hands each write back to its writer after the next local change may have been
// made: those copies leave the writer's object as it is, while a change by someone else still
// comes through.
void TestBoardMediaRoom::lateEchoesLeaveOwnObjectsAlone()
{
    QVERIFY(m_sandbox.reset());
    const QString url = m_sandbox.putMediaFile(QStringLiteral("echo.png"), pngBytes(QSize(64, 32)),
                                               QStringLiteral("image/png"));
    Class c;
    QVERIFY(join(c));
    QVERIFY(c.boards.grantIdRange(c.s1));

    QCOMPARE(c.teacher->view->insertPicture(url), 0);
    auto *own = held<BoardPictureObject>(c.teacher);
    QVERIFY(own);
    QTRY_VERIFY_WITH_TIMEOUT(own->hasImage() && own->zOrder() != -1, 10000);
    c.boards.settle();

    // Two turns before the room answers: each copy that comes back finds the second turn.
    QList<int> anglesAtEchoes;
    QObject probe;
    connect(c.teacher->room->wrapper.get(), &ZoneFrameWrapper::signal_on_kv_op_notify, &probe,
            [&](uint operation, uint key, const QByteArray &) {
                if (operation == 1 && key == boardObjectKey(own->id()))
                    anglesAtEchoes.append(own->angle());
            });
    own->rotate();
    own->rotate();
    QCOMPARE(own->angle(), 180);
    QTRY_COMPARE(anglesAtEchoes.size(), 2);
    QCOMPARE(anglesAtEchoes, (QList<int>{180, 180}));
    QCOMPARE(own->size(), QSizeF(64, 32));

    // The student's own picture, turned by the teacher: the student's board follows.
    QCOMPARE(c.s1->view->insertPicture(url), 0);
    BoardPictureObject *students = nullptr;
    for (qint16 id : handlerOf(c.s1)->objectIds()) {
        auto *p = qobject_cast<BoardPictureObject *>(handlerOf(c.s1)->object(id));
        if (p && p->isOwn())
            students = p;
    }
    QVERIFY(students);
    QTRY_VERIFY_WITH_TIMEOUT(students->hasImage() && students->zOrder() != -1, 10000);
    BoardPictureObject *teachersCopy = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((teachersCopy = qobject_cast<BoardPictureObject *>(
                                  handlerOf(c.teacher)->object(qint16(students->id()))))
                                 && teachersCopy->hasImage(),
                             10000);
    c.boards.settle();
    QVERIFY(teachersCopy->isEditable());
    teachersCopy->setSelected(true);
    teachersCopy->rotate();
    QTRY_COMPARE(students->angle(), 90);
    QCOMPARE(students->size(), QSizeF(32, 64));
}

// Writes whose copy has not come back are bounded over all objects, not only per object.
void TestBoardMediaRoom::waitingWritesAreBounded()
{
    QVERIFY(m_sandbox.reset());
    Class c;
    QVERIFY(join(c));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("4096 writes wait for the room's copy")));
    // Before the room hands anything back: 70 objects of 64 writes each.
    for (int id = 1; id <= 70; ++id) {
        for (int n = 0; n < 64; ++n) {
            BoardPictureSyncEvent event;
            event.object_id = qint16(30000 + id);
            event.creator_id = 1000;
            event.pos_x = n;
            event.path = m_sandbox.baseUrl(0) + QStringLiteral("media/none-%1.png").arg(id);
            QCOMPARE(handlerOf(c.teacher)->sendObjectEvent(event.object_id, &event), 0);
        }
    }
    c.boards.settle();
}

void TestBoardMediaRoom::liveAndRestoredMediaEvents()
{
    QVERIFY(m_sandbox.reset());
    const QString sound = m_sandbox.baseUrl(0) + QStringLiteral("media/song.wav");
    Media::FakeBackend::addMedia(sound, {120000, QSize(), true, Media::AVError(), true});
    Class c;
    QVERIFY(join(c));
    BoardEventHandler *handler = handlerOf(c.s1);

    BoardAudioSyncEvent audio;
    audio.object_id = 600;
    audio.creator_id = 1000;
    audio.cw_id = kBoardId;
    audio.z = 12;
    audio.key = 0;
    audio.pos = 42;
    audio.time = 120;
    audio.play = true;
    audio.name = QStringLiteral("Song");
    audio.url = sound;
    audio.pos_x = 9600;
    audio.pos_y = 5400;
    audio.live = true;
    handler->applyObjectEvent(&audio);
    auto *card = qobject_cast<BoardAudioMediaObject *>(handler->object(600));
    QVERIFY(card);
    QCOMPARE(card->parentItem(), static_cast<QGraphicsItem *>(c.s1->scene()->multimediaLayer()));
    QVERIFY(card->isVisible());
    QCOMPARE(card->creatorUid(), 1000);
    QCOMPARE(card->name(), QStringLiteral("Song"));
    QCOMPARE(card->url(), sound);
    QCOMPARE(card->duration(), 120);
    QCOMPARE(card->zOrder(), 12);
    QCOMPARE(card->pos(), QPointF(960, 540));
    // A live change of another kind neither seeks nor plays.
    QCOMPARE(card->playPosition(), 0);
    QVERIFY(!card->isPlaying());

    // The same event restored from the store does both; its creator field changes nothing.
    audio.live = false;
    audio.creator_id = 2001;
    handler->applyObjectEvent(&audio);
    QCOMPARE(handler->object(600), card);
    QCOMPARE(card->creatorUid(), 1000);
    QCOMPARE(card->playPosition(), 42);
    QVERIFY(card->isPlaying());
    // Made and set playing before the layer heard of it: the layer starts it all the same,
    // at the restored second.
    BoardMultimediaLayer *layer = c.s1->scene()->multimediaLayer();
    QTRY_VERIFY(layer->engine(600) && layer->engine(600)->isPlaying());
    BoardPlayerEngine *engine = layer->engine(600);
    QTRY_COMPARE(int(engine->player()->position() / 1000), 42);

    // A live pause of the state pauses.
    audio.live = true;
    audio.key = 2;
    audio.play = false;
    handler->applyObjectEvent(&audio);
    QVERIFY(!card->isPlaying());
    QTRY_VERIFY(!engine->isPlaying());

    // A player event makes the player even without its card on the board.
    BoardPlayerSyncEvent playerEvent;
    playerEvent.object_id = 601;
    playerEvent.creator_id = 1000;
    playerEvent.cw_id = kBoardId;
    playerEvent.mid = 777;
    playerEvent.url = sound;
    playerEvent.width = 9600;
    playerEvent.height = 5400;
    playerEvent.live = true;
    handler->applyObjectEvent(&playerEvent);
    auto *player = qobject_cast<BoardPlayerMediaObject *>(handler->object(601));
    QVERIFY(player);
    QCOMPARE(player->parentItem(), static_cast<QGraphicsItem *>(c.s1->scene()->multimediaLayer()));
    QCOMPARE(player->mediaId(), quint16(777));
    QCOMPARE(player->size(), QSizeF(960, 540));
    QVERIFY(!player->playerWidget()->isFullLayout());
    // Nothing of it went to the store: the student is not its creator.
    c.boards.settle();
    QVERIFY(!handlerOf(c.teacher)->object(600));
    QVERIFY(!handlerOf(c.teacher)->object(601));
}

void TestBoardMediaRoom::receivedSourcesAreWebOnly()
{
    QVERIFY(m_sandbox.reset());
    Class c;
    QVERIFY(join(c));
    BoardEventHandler *handler = handlerOf(c.s1);
    const QString localPicture = m_dir.filePath(QStringLiteral("local.png"));
    {
        QFile file(localPicture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(QSize(64, 64)));
    }

    BoardPictureSyncEvent picture;
    picture.object_id = 700;
    picture.creator_id = 1000;
    picture.cw_id = kBoardId;
    picture.width = 1000;
    picture.height = 1000;
    picture.path = localPicture;
    picture.live = true;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("received picture address refused")));
    handler->applyObjectEvent(&picture);
    auto *shown = qobject_cast<BoardPictureObject *>(handler->object(700));
    QVERIFY(shown);
    QVERIFY(!shown->hasUrl());
    QVERIFY(!shown->hasImage());
    QVERIFY(!shown->loader());

    BoardAudioSyncEvent audio;
    audio.object_id = 701;
    audio.creator_id = 1000;
    audio.cw_id = kBoardId;
    audio.url = QStringLiteral("file://") + localPicture;
    audio.live = true;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("received media address refused")));
    handler->applyObjectEvent(&audio);
    auto *card = qobject_cast<BoardAudioMediaObject *>(handler->object(701));
    QVERIFY(card);
    QVERIFY(card->url().isEmpty());

    // A local icon from a peer is neither shown nor announced for upload. The student's own
    // card proves the icon check's origin, not only its creator, refuses it.
    BoardVideoSyncEvent video;
    video.object_id = 702;
    video.creator_id = 2001;
    video.cw_id = kBoardId;
    video.url = m_sandbox.baseUrl(0) + QStringLiteral("media/none.mp4");
    video.icon = m_sandbox.baseUrl(0) + QStringLiteral("media/none.png");
    handler->applyObjectEvent(&video);
    auto *videoCard = qobject_cast<BoardVideoMediaObject *>(handler->object(702));
    QVERIFY(videoCard);
    QVERIFY(videoCard->isOwn());
    QSignalSpy snapshotted(videoCard, &BoardVideoMediaObject::snapshotted);
    QSignalSpy upload(c.s1->view.get(), &BoardView::snapshotToBeUploaded);
    video.icon = localPicture;
    handler->applyObjectEvent(&video);
    QCoreApplication::processEvents();
    QCOMPARE(snapshotted.count(), 0);
    QCOMPARE(upload.count(), 0);
    QVERIFY(videoCard->iconPath().isEmpty());
}

void TestBoardMediaRoom::ownMediaKeepTheirStateAgainstEchoes()
{
    QVERIFY(m_sandbox.reset());
    const QString sound = m_sandbox.baseUrl(0) + QStringLiteral("media/tune.wav");
    Media::FakeBackend::addMedia(sound, {90000, QSize(), true, Media::AVError(), true});
    Class c;
    QVERIFY(join(c));
    StoreWrites writes(c.s1);

    // While a store snapshot is applied nothing of a medium is written.
    setBoardSyncSendEnabled(false);
    c.teacher->view->insertMedia(1, sound, QStringLiteral("Tune"));
    auto *card = held<BoardAudioMediaObject>(c.teacher);
    QVERIFY(card);
    QTRY_VERIFY(card->zOrder() != -1);
    card->onPlayButtonClicked();
    c.boards.settle();
    QCOMPARE(writes.of(card->id()), 0);
    QVERIFY(!held<BoardAudioMediaObject>(c.s1));
    card->onPauseButtonClicked();

    setBoardSyncSendEnabled(true);
    card->onPlayButtonClicked();
    c.boards.settle();
    QCOMPARE(writes.of(card->id()), 1);
    QTRY_VERIFY(held<BoardAudioMediaObject>(c.s1) && held<BoardAudioMediaObject>(c.s1)->isPlaying());

    // A late echo of an older state (paused, at second 5) leaves the creator's card alone.
    BoardPlayerEngine *engine = c.teacher->scene()->multimediaLayer()->engine(card->mediaId());
    QVERIFY(engine);
    QTRY_VERIFY(engine->isPlaying());
    BoardAudioSyncEvent echo;
    echo.object_id = qint16(card->id());
    echo.creator_id = 1000;
    echo.cw_id = kBoardId;
    echo.key = 2;
    echo.pos = 5;
    echo.play = false;
    echo.url = sound;
    echo.live = true;
    handlerOf(c.teacher)->applyObjectEvent(&echo);
    QVERIFY(card->isPlaying());
    QCOMPARE(card->playPosition(), 0);
    QVERIFY(engine->isPlaying());
}

void TestBoardMediaRoom::lateJoinerGetsThePlayingMedium()
{
    QVERIFY(m_sandbox.reset());
    const QString sound = m_sandbox.baseUrl(0) + QStringLiteral("media/late.wav");
    Media::FakeBackend::addMedia(sound, {90000, QSize(), true, Media::AVError(), true});
    Class c;
    QVERIFY(join(c));
    c.teacher->view->insertMedia(1, sound, QStringLiteral("Late"));
    auto *card = held<BoardAudioMediaObject>(c.teacher);
    QVERIFY(card);
    QTRY_VERIFY(card->zOrder() != -1);
    card->onPlayButtonClicked();
    BoardPlayerEngine *engine = c.teacher->scene()->multimediaLayer()->engine(card->mediaId());
    QVERIFY(engine);
    QTRY_VERIFY(engine->isPlaying());
    auto *fake = qobject_cast<Media::FakeBackend *>(engine->player()->backend());
    QVERIFY(fake);
    for (int tick = 0; tick < 28; ++tick)
        fake->advance(250);
    QCOMPARE(card->playPosition(), 7);
    c.boards.settle();

    // Rebuilt from the store: the card plays on from the teacher's second.
    BoardParticipant *late = c.boards.joinStudent(2003, QStringLiteral("Cai"));
    QVERIFY(late);
    c.boards.settle();
    auto *copy = held<BoardAudioMediaObject>(late);
    QVERIFY(copy);
    QCOMPARE(copy->id(), card->id());
    QCOMPARE(copy->name(), QStringLiteral("Late"));
    QCOMPARE(copy->playPosition(), 7);
    QVERIFY(copy->isPlaying());
    BoardMultimediaLayer *layer = late->scene()->multimediaLayer();
    QTRY_VERIFY(layer->engine(copy->mediaId()) && layer->engine(copy->mediaId())->isPlaying());
    QTRY_COMPARE(int(layer->engine(copy->mediaId())->player()->position() / 1000), 7);
}

QTEST_MAIN(TestBoardMediaRoom)
#include "tst_boardmediaroom.moc"
