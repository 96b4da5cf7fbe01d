/*
 * Plays the audio and video objects that are children of the layer. itemChange() gathers new
 * children, a queued call connects them to the slots below, and from then on their signals steer
 * one engine per media id. playMedia() does the switching: it stops the medium that was current,
 * finds or makes the engine, sees to the large player and pauses the other engines. The engine
 * pointers are shared by several members, so an engine that is deleted must leave all of them.
 */
#include "orvane/classroomwindow/board/boardmultimedialayer.h"

#include "base/player/avtypes.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardmediaengine.h"
#include "orvane/classroomwindow/board/boardmediaobject.h"
#include "orvane/classroomwindow/board/boardmediaplayer.h"
#include "orvane/classroomwindow/board/boardscene.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

namespace OV {

namespace {
Q_LOGGING_CATEGORY(lcMultimedia, "ov.board.player")

// Someone else's medium plays only from the web; a local file only for the one who put it
// on the board.
bool playableFor(const BoardMediaObject *object, const QString &url)
{
    if (isBoardWebSource(url))
        return true;
    return object->isOwn() && !url.isEmpty() && QFileInfo(url).isFile();
}
} // namespace

BoardMultimediaLayer::BoardMultimediaLayer(QGraphicsScene *scene)
    : BoardLayer(true, scene)
{
}

BoardMultimediaLayer::~BoardMultimediaLayer() = default;

BoardPlayerMediaObject *BoardMultimediaLayer::player() const
{
    return m_player.data();
}

QVariant BoardMultimediaLayer::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemChildAddedChange) {
        // The child is still being built: it is looked at once control is back in the loop.
        auto *child = value.value<QGraphicsItem *>();
        if (child && !m_newChildren.contains(child))
            m_newChildren.append(child);
        if (!m_newChildrenQueued) {
            // One queued call serves all the children added before it runs: three cards added in a
            // row give one handleNewChildren() with three entries.
            m_newChildrenQueued = true;
            QMetaObject::invokeMethod(this, &BoardMultimediaLayer::handleNewChildren,
                                      Qt::QueuedConnection);
        }
    } else if (change == ItemChildRemovedChange) {
        m_newChildren.removeAll(value.value<QGraphicsItem *>());
    }
    return BoardLayer::itemChange(change, value);
}

void BoardMultimediaLayer::handleNewChildren()
{
    // Flag and list are cleared before the loop, because handling a child can add another:
    // playMedia() may make a player under this layer. That one then queues a fresh call instead of
    // being lost.
    m_newChildrenQueued = false;
    const QList<QGraphicsItem *> pending = m_newChildren;
    m_newChildren.clear();
    for (QGraphicsItem *child : pending) {
        // Gone children are no longer in the list; only live ones are touched.
        if (!childItems().contains(child))
            continue;
        emit newMediaItem(child);
        onNewMediaItem(child);
    }
}

void BoardMultimediaLayer::onNewMediaItem(QGraphicsItem *item)
{
    // A player made by the object factory gets into m_player here. One made by createPlayer() is
    // already there, and bindPlayer() may run again for it without connecting twice.
    if (auto *player = qgraphicsitem_cast<BoardPlayerMediaObject *>(item)) {
        m_player = player;
        if (m_currentEngine)
            bindPlayer();
    }
    auto *media = boardItemCast<BoardMediaObject>(item);
    if (!media)
        return;
    qCInfo(lcMultimedia).noquote() << "[Board][Player] New Media:" << media->id() << "|"
                                   << media->metaObject()->className();
    connect(media, &BoardMediaObject::played, this, &BoardMultimediaLayer::onMediaObjectPlayed,
            Qt::UniqueConnection);
    connect(media, &BoardMediaObject::paused, this, &BoardMultimediaLayer::onMediaObjectPaused,
            Qt::UniqueConnection);
    connect(media, &BoardMediaObject::seeked, this, &BoardMultimediaLayer::onMediaObjectSeeked,
            Qt::UniqueConnection);
    // This is the signal of BoardObject::destroy(), sent while the object is still whole, so the
    // slot can read its media id. QObject::destroyed would come too late for the cast in
    // senderMedia().
    connect(media, &BoardObject::destroyed, this, &BoardMultimediaLayer::onMediaObjectDestroyed,
            Qt::UniqueConnection);
    auto *card = qgraphicsitem_cast<BoardVideoMediaObject *>(item);
    if (card && card->isOwn() && card->iconUrl().isEmpty())
        makeSnapshot(card);
    // A medium made playing at once (restored from the store) played before it was heard.
    if (media->isPlaying() && (!m_currentEngine || m_currentEngine->mediaId() != media->mediaId()))
        playMedia(media);
}

// Runs a separate engine for this card, outside m_engines, so taking the picture neither changes
// the current medium nor pauses it.
void BoardMultimediaLayer::makeSnapshot(BoardVideoMediaObject *card)
{
    if (BoardScene *s = boardScene())
        connect(card, &BoardVideoMediaObject::snapshotted, s,
                &BoardScene::prepareUploadingSnapshot, Qt::UniqueConnection);
    auto *engine = new BoardPlayerEngine(this);
    auto *capture = new BoardPlayerCapture(this);
    if (playableFor(card, card->url()))
        engine->setSource(card->url());
    else
        qCWarning(lcMultimedia) << "[Board][Player] no snapshot, source refused:"
                                << Media::displaySource(card->url());
    // The card is the context, so the handler is dropped with it. Engine and capture are freed
    // with deleteLater() because the capture is still sending its signal at this point.
    connect(capture, &BoardPlayerCapture::finished, card,
            [card, engine, capture](const QString &file) {
                engine->deleteLater();
                capture->deleteLater();
                card->setIcon(file, BoardIconOrigin::Capture);
            });
    // A card that goes before its first frame takes its snapshot engine along.
    connect(card, &QObject::destroyed, engine, &QObject::deleteLater);
    connect(card, &QObject::destroyed, capture, &QObject::deleteLater);
    engine->setCapture(capture);
    engine->play();
}

BoardMediaObject *BoardMultimediaLayer::senderMedia(QObject *sender)
{
    return qobject_cast<BoardMediaObject *>(sender);
}

void BoardMultimediaLayer::onMediaObjectPlayed()
{
    playMedia(senderMedia(sender()));
}

// Example: 7 is current and 9 is played. The objects with id 7 are stopped, engine 9 is taken from
// m_engines or made, a player with another media id is closed, the engines other than 9 are paused
// and 9 plays. Playing 9 again keeps its engine.
void BoardMultimediaLayer::playMedia(BoardMediaObject *media)
{
    if (!media)
        return;
    qCInfo(lcMultimedia) << "[Board][Player] onPlayed";
    const quint16 id = media->mediaId();
    if (m_currentEngine && m_currentEngine->mediaId() != id) {
        stopMediaObjects(m_currentEngine->mediaId());
        // The old engine stays in m_engines and is paused in the loop below, so playing its medium
        // again takes up the same engine.
        m_currentEngine = nullptr;
    }
    if (!m_currentEngine) {
        BoardPlayerEngine *engine = m_engines.value(id);
        if (!engine) {
            engine = createEngine(media);
            if (!engine) {
                qCInfo(lcMultimedia) << "createPlayerEngine fail";
                return;
            }
            m_engines.insert(id, engine);
        }
        m_currentEngine = engine;
    }
    if (m_player && m_player->mediaId() != id) {
        BoardPlayerMediaObject *old = m_player.data();
        // Cleared before the close, so engine reports arriving meanwhile find no player to go to.
        m_player = nullptr;
        old->onCloseButtonClicked();
    }
    // Someone else's video makes no player here. For an own medium that is neither audio nor a
    // video card the cast gives null, and createPlayer() then returns null.
    if (!m_player && media->isOwn() && !qobject_cast<BoardAudioMediaObject *>(media))
        m_player = createPlayer(qobject_cast<BoardVideoMediaObject *>(media));
    if (m_player)
        bindPlayer();
    for (BoardPlayerEngine *engine : qAsConst(m_engines)) {
        engine->setActiveId(id);
        if (engine != m_currentEngine)
            engine->pause();
    }
    // The closing of an old player may have dropped the engine with its media id.
    if (m_currentEngine)
        m_currentEngine->play();
}

void BoardMultimediaLayer::onMediaObjectPaused()
{
    BoardMediaObject *media = senderMedia(sender());
    if (media && m_currentEngine && media->mediaId() == m_currentEngine->mediaId())
        m_currentEngine->pause();
}

void BoardMultimediaLayer::onMediaObjectSeeked()
{
    BoardMediaObject *media = senderMedia(sender());
    if (!media || !m_currentEngine || media->mediaId() != m_currentEngine->mediaId())
        return;
    m_currentEngine->seek(media->playPosition());
    if (!m_currentEngine->isRunning())
        m_currentEngine->play();
}

void BoardMultimediaLayer::onMediaObjectDestroyed()
{
    BoardMediaObject *media = senderMedia(sender());
    if (!media)
        return;
    const quint16 id = media->mediaId();
    stopMediaObjects(id);
    // The first object of an id to go takes the engine along, even if another with that id stays;
    // playing that one makes a new engine at its own position.
    BoardPlayerEngine *engine = m_engines.take(id);
    if (!engine)
        return;
    if (engine == m_currentEngine)
        m_currentEngine = nullptr;
    // A later engine may be given the same address; left in the set, it would count as bound and
    // its reports would not be connected to the player.
    m_boundEngines.remove(engine);
    delete engine;
}

void BoardMultimediaLayer::stopMediaObjects(quint16 mediaId)
{
    const QList<QGraphicsItem *> children = childItems();
    for (QGraphicsItem *child : children) {
        auto *media = boardItemCast<BoardMediaObject>(child);
        if (media && media->mediaId() == mediaId)
            media->stopPlaying();
    }
}

// A refused address still gives an engine, only without a source, so playMedia() goes on as usual.
// The address is read once, when the engine is made.
BoardPlayerEngine *BoardMultimediaLayer::createEngine(BoardMediaObject *object)
{
    if (!object)
        return nullptr;
    auto *engine = new BoardPlayerEngine(this);
    engine->setMediaId(object->mediaId());
    engine->seek(object->playPosition());
    if (playableFor(object, object->url()))
        engine->setSource(object->url());
    else
        qCWarning(lcMultimedia) << "[Board][Player] source refused, not a web address:"
                                << Media::displaySource(object->url());
    connect(engine, &BoardPlayerEngine::finished, object, &BoardMediaObject::onEngineFinished);
    connect(engine, &BoardPlayerEngine::posChanged, object, &BoardMediaObject::onEnginePosition);
    connect(engine, &BoardPlayerEngine::timeChanged, object, &BoardMediaObject::setDuration);
    return engine;
}

BoardPlayerMediaObject *BoardMultimediaLayer::createPlayer(BoardVideoMediaObject *card)
{
    if (!card)
        return nullptr;
    auto *player = new BoardPlayerMediaObject(this);
    player->setZOrder(1000000);
    BoardGlobalData *global = boardContext()->globalData();
    player->setId(quint16(global->nextObjectId()));
    player->setCreatorUid(global->localUid());
    player->setPlayPosition(card->playPosition());
    player->setDuration(card->duration());
    player->setLoop(card->isLoop());
    player->setPlaying(card->isPlaying());
    player->setName(card->name());
    player->setUrl(card->url());
    player->setBoundMediaId(card->mediaId());
    player->show();
    player->setFocus(Qt::OtherFocusReason);
    player->setSelected(true);
    player->resetSize();
    // The fields are filled by now, since created() can make a handler write the player's state
    // (see attachMedia). emitElementAdded() comes first, so whoever attaches on it also hears
    // created().
    if (BoardScene *s = boardScene()) {
        s->clean();
        s->emitElementAdded(player);
    }
    emit player->created();
    return player;
}

void BoardMultimediaLayer::bindPlayer()
{
    if (!m_currentEngine || !m_player)
        return;
    // Set on each call, ahead of the check below: a new player on an engine already bound brings
    // its own renderer.
    m_currentEngine->setVideoOutput(m_player->renderer());
    // Once per engine: the handlers read the player pointer when they run, so a later player
    // is served by the same connections.
    if (m_boundEngines.contains(m_currentEngine))
        return;
    m_boundEngines.insert(m_currentEngine);
    connect(m_currentEngine, &BoardPlayerEngine::finished, this, [this] {
        if (m_player)
            m_player->onEngineFinished();
    });
    connect(m_currentEngine, &BoardPlayerEngine::posChanged, this, [this](int pos) {
        if (m_player)
            m_player->onEnginePosition(pos);
    });
    connect(m_currentEngine, &BoardPlayerEngine::timeChanged, this, [this](int time) {
        if (m_player)
            m_player->setDuration(time);
    });
}

void BoardMultimediaLayer::suspend()
{
    BoardLayer::suspend();
    if (m_currentEngine && m_currentEngine->isPlaying()) {
        // Set but not cleared here, so a second suspend() that finds the engine already paused
        // still lets resume() start it.
        m_suspendedWhilePlaying = true;
        m_currentEngine->pause();
    }
}

void BoardMultimediaLayer::resume()
{
    BoardLayer::resume();
    if (!m_suspendedWhilePlaying)
        return;
    if (m_currentEngine)
        m_currentEngine->play();
    // Cleared even when the engine is gone, so a later resume() without a new suspend() starts
    // nothing.
    m_suspendedWhilePlaying = false;
}

void BoardMultimediaLayer::activate()
{
    QTimer::singleShot(kActivateDelayMs, this, &BoardMultimediaLayer::resume);
}

} // namespace OV
