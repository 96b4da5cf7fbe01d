// A teacher's picture and video reach two students through the hub room's key/value store as
// board object events: the picture from the sandbox, downloaded once by each participant and
// shown at the teacher's size and angle; the video card's snapshot uploaded and its URL
// downloaded by both students; the player shown to the students in the viewer layout; and no
// more than one media entry a second of playback. Media play on the fake player backend.

#include "base/player/avplayer.h"
#include "base/player/fakebackend.h"
#include "orvane/classroomwindow/board/boardcontext.h"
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
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

constexpr double kLogicalWidth = 19200.0;
constexpr double kLogicalHeight = 10800.0;

// What the board's event handler does with pictures and media, for one participant: its own
// objects' events go into the store (pictures once they have a URL, media only from their
// creator) and the store's events are applied to the board as live changes. Fields and steps
// follow the event handler's.
class MediaRelay final : public QObject
{
public:
    explicit MediaRelay(BoardParticipant *p)
        : m_p(p)
    {
        connect(p->scene(), &BoardScene::elementAdded, this, &MediaRelay::attach);
        connect(p->room->wrapper.get(), &ZoneFrameWrapper::signal_on_kv_op_notify, this,
                &MediaRelay::onStoreChange);
    }

    template <class T>
    T *held(qint16 id) const
    {
        return qobject_cast<T *>(m_objects.value(id).data());
    }
    template <class T>
    T *first() const
    {
        for (const QPointer<BoardStandardObject> &o : m_objects) {
            if (auto *t = qobject_cast<T *>(o.data()))
                return t;
        }
        return nullptr;
    }
    QHash<qint16, int> writes;

private:
    QSize canvas() const { return m_p->context->canvasSize(); }

    ShapePoint logicalOf(const BoardStandardObject *o, const QPointF &layerPoint) const
    {
        const BoardPagePoint page = m_p->view->sceneToPagePoint(o->layerToScene(layerPoint), -1);
        const QPointF logical = m_p->context->pagePointToLogical(page.point);
        return ShapePoint{page.page, qRound(logical.x()), qRound(logical.y())};
    }
    QPointF layerOf(const BoardStandardObject *o, int page, int x, int y) const
    {
        const QPointF pagePoint = m_p->context->logicalToPagePoint(QPointF(x, y));
        return o->sceneToLayer(m_p->view->pagePointToScene(BoardPagePoint{page, pagePoint}));
    }
    QSizeF sceneSizeOf(int width, int height) const
    {
        return QSizeF(width * canvas().width() / kLogicalWidth,
                      height * canvas().height() / kLogicalHeight);
    }
    qint16 logicalWidth(double sceneWidth) const
    {
        return qint16(int(sceneWidth) * kLogicalWidth / canvas().width());
    }
    qint16 logicalHeight(double sceneHeight) const
    {
        return qint16(int(sceneHeight) * kLogicalHeight / canvas().height());
    }

    void requestZ(BoardStandardObject *o)
    {
        m_p->context->globalData()->requestZValue(o);
        m_p->room->wrapper->requestZOrderId();
    }

    void attach(BoardStandardObject *o)
    {
        m_objects.insert(qint16(o->id()), QPointer<BoardStandardObject>(o));
        if (auto *picture = qobject_cast<BoardPictureObject *>(o)) {
            connect(o, &BoardStandardObject::created, this, [this, o] { requestZ(o); });
            connect(o, &BoardStandardObject::modified, this, [this, picture] { sendPicture(picture); });
            return;
        }
        auto *media = qobject_cast<BoardMediaObject *>(o);
        if (!media)
            return;
        const bool player = qobject_cast<BoardPlayerMediaObject *>(o);
        if (player)
            connect(o, &BoardStandardObject::created, this, [this, media] { sendMedia(2, media); });
        else
            connect(o, &BoardStandardObject::created, this, [this, o] { requestZ(o); });
        connect(o, &BoardStandardObject::modified, this, [this, media] { sendMedia(0, media); });
        connect(media, &BoardMediaObject::seeked, this, [this, media] { sendMedia(1, media); });
        connect(media, &BoardMediaObject::changed, this, [this, media] { sendMedia(2, media); });
    }

    void fillCommon(BoardSyncEvent &e, const BoardStandardObject *o, const QPointF &position)
    {
        e.z = o->zOrder();
        e.object_id = qint16(o->id());
        e.creator_id = o->creatorUid();
        const ShapePoint at = logicalOf(o, position);
        e.page = qint16(at.p);
        m_x = at.x;
        m_y = at.y;
    }

    void sendPicture(BoardPictureObject *picture)
    {
        if (!picture->hasUrl())
            return;
        BoardPictureSyncEvent e;
        fillCommon(e, picture, picture->position());
        e.pos_x = m_x;
        e.pos_y = m_y;
        e.path = picture->url();
        e.width = logicalWidth(picture->sceneSize().width());
        e.height = logicalHeight(picture->sceneSize().height());
        e.angle = picture->angle();
        write(picture, e);
    }

    void fillMedia(BoardMultimediaSyncEvent &e, int key, BoardMediaObject *media)
    {
        fillCommon(e, media, media->position());
        e.pos_x = m_x;
        e.pos_y = m_y;
        e.key = key;
        e.pos = media->playPosition();
        e.time = media->duration();
        e.loop = media->isLoop();
        e.play = media->isPlaying();
        e.name = media->name();
        e.url = media->url();
    }

    void sendMedia(int key, BoardMediaObject *media)
    {
        if (!media->isOwn())
            return;
        if (auto *player = qobject_cast<BoardPlayerMediaObject *>(media)) {
            BoardPlayerSyncEvent e;
            fillMedia(e, key, media);
            e.mid = player->mediaId();
            e.max = player->isMaximized();
            e.width = logicalWidth(player->sceneSize().width());
            e.height = logicalHeight(player->sceneSize().height());
            write(media, e);
        } else if (auto *card = qobject_cast<BoardVideoMediaObject *>(media)) {
            BoardVideoSyncEvent e;
            fillMedia(e, key, media);
            e.icon = card->iconUrl();
            write(media, e);
        } else {
            BoardAudioSyncEvent e;
            fillMedia(e, key, media);
            write(media, e);
        }
    }

    void write(const BoardStandardObject *o, BoardSyncEvent &e)
    {
        e.cw_id = 0;
        QCOMPARE(m_p->room->wrapper->KVSet(boardObjectKey(o->id()), &e), 0);
        ++writes[qint16(o->id())];
    }

    void onStoreChange(uint operation, uint key, const QByteArray &data)
    {
        if (!isKVCategory(key, KVKeyBoardObject) || operation == 2)
            return;
        const auto event = cmdCast<BoardSyncEvent>(parseCmd(data));
        if (!event || event->creator_id == m_p->context->localUid())
            return;
        event->live = true;
        switch (event->object_type) {
        case BoardObjectPicture:
            applyPicture(*std::static_pointer_cast<BoardPictureSyncEvent>(event));
            break;
        case BoardObjectVideo:
        case BoardObjectAudio:
        case BoardObjectPlayer:
            applyMedia(*std::static_pointer_cast<BoardMultimediaSyncEvent>(event));
            break;
        default:
            break;
        }
    }

    void announce(BoardStandardObject *o, const BoardSyncEvent &e)
    {
        o->setId(quint16(e.object_id));
        o->setCreatorUid(e.creator_id);
        m_p->scene()->emitElementAdded(o);
    }

    void applyPicture(const BoardPictureSyncEvent &e)
    {
        auto *picture = held<BoardPictureObject>(e.object_id);
        const bool created = !picture;
        if (created) {
            picture = new BoardPictureObject(m_p->scene()->objectLayer());
            announce(picture, e);
        }
        picture->setZOrder(e.z);
        picture->applySync(layerOf(picture, e.page, e.pos_x, e.pos_y),
                           sceneSizeOf(e.width, e.height), e.angle);
        if (created)
            picture->show();
        picture->applyUrl(e.path);
    }

    void applyMedia(const BoardMultimediaSyncEvent &e)
    {
        BoardMultimediaLayer *layer = m_p->scene()->multimediaLayer();
        BoardMediaObject *media = held<BoardMediaObject>(e.object_id);
        const int type = e.object_type;
        const bool fits = media
                          && ((type == BoardObjectAudio && qobject_cast<BoardAudioMediaObject *>(media))
                              || (type == BoardObjectVideo && qobject_cast<BoardVideoMediaObject *>(media))
                              || (type == BoardObjectPlayer && qobject_cast<BoardPlayerMediaObject *>(media)));
        if (!fits) {
            if (type == BoardObjectAudio)
                media = new BoardAudioMediaObject(layer);
            else if (type == BoardObjectVideo)
                media = new BoardVideoMediaObject(layer);
            else
                media = new BoardPlayerMediaObject(layer);
            announce(media, e);
        }
        media->show();
        media->setZOrder(e.z);
        auto *player = qobject_cast<BoardPlayerMediaObject *>(media);
        if (player)
            player->setMaximized(static_cast<const BoardPlayerSyncEvent &>(e).max);
        media->setDuration(e.time);
        media->setLoop(e.loop);
        media->setName(e.name);
        media->setUrl(e.url);
        if (auto *card = qobject_cast<BoardVideoMediaObject *>(media))
            card->setIcon(static_cast<const BoardVideoSyncEvent &>(e).icon);
        if (player)
            player->setBoundMediaId(quint16(static_cast<const BoardPlayerSyncEvent &>(e).mid));
        // A live change seeks only for a seek and plays only for a change of the state.
        media->setPlayPosition(e.key == 1 ? e.pos : BoardMediaObject::kUnchanged);
        if (e.key != 0)
            media->setPlaying(e.play);
        if (player) {
            const auto &pe = static_cast<const BoardPlayerSyncEvent &>(e);
            player->setPlayerSize(sceneSizeOf(pe.width, pe.height), false);
        }
        media->setPosition(layerOf(media, e.page, e.pos_x, e.pos_y));
    }

    BoardParticipant *m_p;
    QHash<qint16, QPointer<BoardStandardObject>> m_objects;
    int m_x = 0;
    int m_y = 0;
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
}

bool TestBoardMediaRoom::join(Class &c)
{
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
    MediaRelay sending(c.teacher);
    MediaRelay first(c.s1);
    MediaRelay second(c.s2);

    QCOMPARE(c.teacher->view->insertPicture(url), 0);
    auto *original = sending.first<BoardPictureObject>();
    QVERIFY(original);
    QTRY_VERIFY_WITH_TIMEOUT(original->hasImage(), 10000);
    QTRY_VERIFY(original->zOrder() != -1);
    original->rotate();
    QCOMPARE(original->angle(), 90);
    QCOMPARE(original->size(), QSizeF(360, 640));

    for (MediaRelay *relay : {&first, &second}) {
        QTRY_VERIFY_WITH_TIMEOUT(relay->first<BoardPictureObject>()
                                     && relay->first<BoardPictureObject>()->hasImage()
                                     && relay->first<BoardPictureObject>()->angle() == 90,
                                 10000);
        BoardPictureObject *copy = relay->first<BoardPictureObject>();
        QCOMPARE(copy->id(), original->id());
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
    // Once by each of the three, each into its own cache.
    QCOMPARE(m_sandbox.requests(QStringLiteral("/media/lesson.png")).size(), 3);
    QVERIFY(QFile::exists(boardCoursewareCachePath(url, c.s2->context->coursewareCacheDir())));
}

void TestBoardMediaRoom::teacherVideoReachesBothStudents()
{
    QVERIFY(m_sandbox.reset());
    const QString video = m_sandbox.baseUrl(0) + QStringLiteral("media/lesson.mp4");
    Media::FakeBackend::addMedia(video, {60000, QSize(1280, 720), true, Media::AVError(), true});
    Class c;
    QVERIFY(join(c));
    MediaRelay sending(c.teacher);
    MediaRelay first(c.s1);
    MediaRelay second(c.s2);
    QSignalSpy upload(c.teacher->view.get(), &BoardView::snapshotToBeUploaded);

    c.teacher->view->insertMedia(2, video, QStringLiteral("Lesson"));
    auto *card = sending.first<BoardVideoMediaObject>();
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
        MediaRelay *relay = p == c.s1 ? &first : &second;
        QTRY_VERIFY_WITH_TIMEOUT(relay->first<BoardVideoMediaObject>()
                                     && relay->first<BoardVideoMediaObject>()->iconUrl() == iconUrl,
                                 10000);
        const QString cached = boardCoursewareCachePath(iconUrl, p->context->coursewareCacheDir());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cached), 10000);
        QCOMPARE(QImage(cached).size(), QSize(512, 288));
        QVERIFY(relay->first<BoardVideoMediaObject>()->iconPath().isEmpty());
    }
    QTRY_COMPARE(m_sandbox.requests(QStringLiteral("/media/snapshot.png")).size(), 2);

    // The teacher plays: the player goes to the students in the viewer layout.
    card->onPlayButtonClicked();
    BoardMultimediaLayer *layer = c.teacher->scene()->multimediaLayer();
    BoardPlayerMediaObject *player = layer->player();
    QVERIFY(player && player->playerWidget()->isFullLayout());
    BoardPlayerEngine *engine = layer->engine(card->mediaId());
    QTRY_VERIFY(engine->isPlaying());
    for (MediaRelay *relay : {&first, &second}) {
        QTRY_VERIFY(relay->first<BoardPlayerMediaObject>());
        BoardPlayerMediaObject *copy = relay->first<BoardPlayerMediaObject>();
        QVERIFY(!copy->playerWidget()->isFullLayout());
        QVERIFY(!copy->playerWidget()->closeButton());
        QCOMPARE(copy->mediaId(), card->mediaId());
        QCOMPARE(copy->size(), QSizeF(1632, 918));
        QTRY_VERIFY(copy->isPlaying());
    }

    // Three seconds of playback in the player's ticks: one entry a second for each object.
    const int cardWrites = sending.writes.value(qint16(card->id()));
    const int playerWrites = sending.writes.value(qint16(player->id()));
    Media::FakeBackend *fake = qobject_cast<Media::FakeBackend *>(engine->player()->backend());
    for (int tick = 0; tick < 12; ++tick)
        fake->advance(250);
    QCOMPARE(sending.writes.value(qint16(card->id())) - cardWrites, 3);
    QCOMPARE(sending.writes.value(qint16(player->id())) - playerWrites, 3);
}

QTEST_MAIN(TestBoardMediaRoom)
#include "tst_boardmediaroom.moc"
