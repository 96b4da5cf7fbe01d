/*
 * Takes camera tiles onto the canvas and keeps their places in step between the teacher's client
 * and the others through a room key. On the teacher's side, a tile that lands, moves or leaves
 * rewrites that key in logical canvas units. On other clients a received layout is cut and
 * filtered, then turned into pixel rectangles that move tiles already here or call them from the
 * strip. Both directions work on the same uid map of tiles, and m_applying marks the time in which
 * a received layout is carried out. Canvas resizes arrive through an event filter and rescale the
 * tiles, and the praise ranking follows a key of its own.
 */
#include "orvane/classroomwindow/camera/canvaspeerviewhost.h"

#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/cameraview.h"
#include "orvane/classroomwindow/camera/peerview.h"
#include "orvane/classroomwindow/camera/peerviewarea.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/classroomwindow/camera/praiserankingwidget.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QDebug>
#include <QEvent>
#include <QResizeEvent>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

namespace OV {

namespace {

constexpr int kKvSet = 1;
constexpr int kKvDelete = 2;
// Usage event: a tile left the canvas; its second value tells how.
constexpr int kTileLeftCanvasEvent = 10009;
const char kRaiseEnded[] = "1";
const char kPositionRestored[] = "2";

// Multiplies before dividing, in 64 bits, and truncates: 100 on a side of 400 scaled to 1000 gives
// 250. A side of zero or less returns v unchanged instead of dividing by it.
int scaled(qint64 v, qint64 to, qint64 from)
{
    if (from <= 0 || to <= 0)
        return int(v);
    return int(v * to / from);
}

} // namespace

// m_room is read from m_context in the initializer list, so m_context must stay declared before it
// in the class.
CanvasPeerViewHost::CanvasPeerViewHost(QWidget *canvas, CameraContext *context)
    : QObject(canvas), m_context(CameraContext::orDefault(context)), m_canvas(canvas),
      m_room(m_context->room())
{
    // The first resize is scaled from this size, so it has to be taken before the event filter
    // sees one.
    m_size = canvas->size();
    canvas->installEventFilter(this);
    connect(m_room, &ZoneFrameWrapper::signal_on_kv_op_notify, this,
            &CanvasPeerViewHost::handleKeyValue);
    connect(m_room, &ZoneFrameWrapper::signal_on_kv_sync_notify, this,
            &CanvasPeerViewHost::handleKeyValueSnapshot);
    // Joins, leaves and connection changes just mark the uid list stale; roomUids() reads it again
    // when the next layout needs it.
    const auto membershipChanged = [this] { m_roomUidsRead = false; };
    connect(m_room, &ZoneFrameWrapper::signal_on_connect_notify, this, membershipChanged);
    connect(m_room, &ZoneFrameWrapper::signal_on_disconnect_notify, this, membershipChanged);
    connect(m_room, &ZoneFrameWrapper::signal_on_reconnect_notify, this, membershipChanged);
    connect(m_room, &ZoneFrameWrapper::signal_on_local_user_add, this, membershipChanged);
    connect(m_room, &ZoneFrameWrapper::signal_on_remote_user_add, this, membershipChanged);
    connect(m_room, &ZoneFrameWrapper::signal_on_del_user, this, membershipChanged);
}

CanvasPeerViewHost::~CanvasPeerViewHost()
{
    // If the ranking has already been destroyed, the QPointer reads null and the delete does
    // nothing.
    delete m_ranking.data();
}

void CanvasPeerViewHost::attachCameraView(CameraView *strip)
{
    // A forwarded tile is a local hand-over, so it is published; a direct move brings its own
    // rectangle and goes through placePeerViewOnCanvas().
    connect(strip, &CameraView::signal_peerViewForward, this,
            [this](PeerView *tile) { reservePeerView(tile, false); });
    connect(strip, &CameraView::signal_peerViewDirectMove, this,
            &CanvasPeerViewHost::placePeerViewOnCanvas);
    followPeerViewManager();
}

void CanvasPeerViewHost::followPeerViewManager()
{
    // Qt::UniqueConnection lets this be called again, for example after attachCameraView(),
    // without handling a registration twice.
    PeerViewManager *manager = m_context->peerViews();
    connect(manager, &PeerViewManager::newPeerViewAdded, this,
            &CanvasPeerViewHost::onNewPeerViewAdded, Qt::UniqueConnection);
    connect(manager, &PeerViewManager::realTeacherAdded, this,
            &CanvasPeerViewHost::onRealTeacherAdded, Qt::UniqueConnection);
}

// The membership connections stay, so the uid list used to filter layouts is still refreshed when
// the entries come in by direct calls.
void CanvasPeerViewHost::stopFollowingRoom()
{
    disconnect(m_room, &ZoneFrameWrapper::signal_on_kv_op_notify, this, &CanvasPeerViewHost::handleKeyValue);
    disconnect(m_room, &ZoneFrameWrapper::signal_on_kv_sync_notify, this,
               &CanvasPeerViewHost::handleKeyValueSnapshot);
}

int CanvasPeerViewHost::pixelToLogicalX(int x) const
{
    return scaled(x, kLogicalCanvasWidth, m_canvas ? m_canvas->width() : 0);
}

int CanvasPeerViewHost::pixelToLogicalY(int y) const
{
    return scaled(y, kLogicalCanvasHeight, m_canvas ? m_canvas->height() : 0);
}

// Makes the tile a child of the canvas at standard size, records it under its uid and then listens
// to it. inSync true means the caller is placing it from a layout, so nothing is published from
// here directly.
void CanvasPeerViewHost::reservePeerView(PeerView *tile, bool inSync)
{
    if (!tile || !m_canvas)
        return;
    qInfo() << "CanvasView::reservePeerView :" << tile->uid();
    tile->moveIntoParent(m_canvas);
    // A tile that arrives while a received layout is being applied is not brought on stage by this
    // client.
    if (!m_applying)
        tile->bringOnStage();
    const QSize standard = PeerView::standardSize(m_context);
    tile->setMaximumSize(standard);
    tile->resize(standard);
    // This must come before publishing, because the command is built from m_tiles.
    m_tiles.insert(tile->uid(), tile);
    if (!inSync)
        publishPeerViewStates(true);

    // Dropping the old connections first keeps a tile that is adopted twice from running each
    // handler twice.
    disconnect(tile, nullptr, this, nullptr);
    connect(tile, &PeerView::removed, this, [this, tile] { forget(tile); });
    // forget() runs first, so the layout without the tile is published before the usage event goes
    // out.
    connect(tile, &PeerView::signal_raiseDone, this, [this](PeerView *t) {
        forget(t);
        postTileLeft(t, kRaiseEnded);
    });
    connect(tile, &PeerView::signal_restorePos, this, [this](PeerView *t) {
        forget(t);
        postTileLeft(t, kPositionRestored);
    });
    connect(tile, &MoveableWidget::moved, this, [this, tile] { onTileMoved(tile); });
    connect(tile, &ScalableWidget::geometryChanged, this, [this, tile] { onTileMoved(tile); });
}

void CanvasPeerViewHost::placePeerViewOnCanvas(PeerView *tile, const QRect &geometry)
{
    if (!tile)
        return;
    // The state is read before adoption and set again after the move, so it holds whatever those
    // steps do to it. State 0 is not set again.
    const int state = tile->state();
    reservePeerView(tile, true);
    tile->moveToSyncGeometry(geometry);
    if (state != 0)
        tile->setState(state);
}

// Searches by pointer rather than by uid, and sweeps out entries whose tile has been destroyed on
// the way. A second call for the same tile finds nothing and publishes nothing.
void CanvasPeerViewHost::forget(PeerView *tile)
{
    bool found = false;
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (it.value() == tile || it.value().isNull()) {
            found = found || it.value() == tile;
            it = m_tiles.erase(it);
        } else {
            ++it;
        }
    }
    if (found && tile)
        disconnect(tile, nullptr, this, nullptr);
    // The tile is already out of the map here, so when the last one leaves,
    // publishPeerViewStates() deletes the key instead of writing an empty layout.
    if (found)
        publishPeerViewStates(false);
}

void CanvasPeerViewHost::postTileLeft(PeerView *tile, const char *how)
{
    if (tile)
        m_room->postUsageEvent(kTileLeftCanvasEvent, tile->uid(), QString::fromLatin1(how));
}

void CanvasPeerViewHost::onTileMoved(PeerView *tile)
{
    // Signals from a tile that is not the one recorded here under its uid are ignored.
    if (!tile || !m_canvas || m_tiles.value(tile->uid()) != tile)
        return;
    // A tile whose parent is the top-level window has been lifted off the canvas. It is put back
    // before publishing, since x() and y() are relative to the parent. The second test covers a
    // canvas that is itself the window.
    if (tile->parentWidget() == tile->window() && tile->parentWidget() != m_canvas)
        tile->moveIntoParent(m_canvas);
    publishPeerViewStates(false);
}

// Positions go out in logical canvas units and sizes in base tile units, so that a canvas of
// another size can rebuild them. Without withState each entry carries state 0, which the receiving
// side takes as "leave the state alone".
UserCameraStateCmd CanvasPeerViewHost::buildUserCameraStateCmd(bool withState) const
{
    UserCameraStateCmd cmd;
    for (auto it = m_tiles.constBegin(); it != m_tiles.constEnd(); ++it) {
        const PeerView *tile = it.value().data();
        if (!tile)
            continue;
        UserCameraState entry;
        entry.uid = qint32(it.key());
        entry.x = pixelToLogicalX(tile->x());
        entry.y = pixelToLogicalY(tile->y());
        entry.index = tile->index();
        entry.state = withState ? tile->state() : 0;
        const QSize base = PeerView::baseTileSize(tile->size(), m_context);
        entry.width = base.width();
        entry.height = base.height();
        cmd.data.push_back(entry);
    }
    return cmd;
}

void CanvasPeerViewHost::publishPeerViewStates(bool withState)
{
    // Other clients also reach this through moved or forgotten tiles, but the teacher's client
    // alone writes the key.
    if (!m_room->isLocalTeacher())
        return;
    // An empty canvas is told by deleting the key, which makes receivers send their tiles back
    // through raiseAll().
    if (m_tiles.isEmpty()) {
        if (m_room->KVDelete(kCameraLayoutKey) != 0)
            qWarning() << "CanvasView: the camera layout could not be deleted";
        m_published.reset();
        return;
    }
    auto cmd = std::make_shared<UserCameraStateCmd>(buildUserCameraStateCmd(withState));
    if (m_room->KVSet(kCameraLayoutKey, cmd.get()) != 0)
        qWarning() << "CanvasView: the camera layout was not written";
    m_published = cmd;
}

// Works out the size first, then the position, because the position's upper limit depends on the
// size. On a canvas of 1000 by 600, a scaled width of 900 would be 675 high, so it is cut to 800
// by 600; an entry at the full logical width then gives x 1000, pulled back to 200.
QRect CanvasPeerViewHost::entryRect(const UserCameraState &entry) const
{
    const int W = m_canvas ? m_canvas->width() : 0;
    const int H = m_canvas ? m_canvas->height() : 0;
    const QSize standard = PeerView::standardSize(m_context);
    // Base units beyond a few canvases are not a size; keep the arithmetic in range.
    const int baseW = qBound(0, int(entry.width), 1487 * 16);
    const int baseH = qBound(0, int(entry.height), 1487 * 16);
    QSize size = PeerView::scaledTileSize(QSize(baseW, baseH), m_context);
    if (W > 0 && H > 0) {
        // The qMax keeps the upper limit from falling below the lower one when the canvas is
        // narrower than a standard tile. The standard width wins there, and the position then
        // becomes 0.
        int w = qBound(standard.width(), size.width(), qMax(standard.width(), W));
        if (w * 3 / 4 > H)
            w = qMax(standard.width(), H * 4 / 3);
        size = QSize(w, w * 3 / 4);
    }
    const qint64 lx = qBound<qint64>(0, entry.x, kLogicalCanvasWidth);
    const qint64 ly = qBound<qint64>(0, entry.y, kLogicalCanvasHeight);
    // Rounding up undoes the truncation in scaled(). With 1000 logical units over 300 pixels, for
    // example, pixel 100 is sent as 333, which is 99.9 on return and becomes 100 again.
    int x = W > 0 ? int(std::ceil(double(lx) * W / kLogicalCanvasWidth)) : int(lx);
    int y = H > 0 ? int(std::ceil(double(ly) * H / kLogicalCanvasHeight)) : int(ly);
    if (W > 0)
        x = qBound(0, x, qMax(0, W - size.width()));
    if (H > 0)
        y = qBound(0, y, qMax(0, H - size.height()));
    return QRect(QPoint(x, y), size);
}

const std::vector<unsigned> &CanvasPeerViewHost::roomUids() const
{
    // Read once until the room's members change: a lookup per entry would copy the room's
    // users for every entry, and reading the list for every layout costs more than moving
    // the tiles.
    if (!m_roomUidsRead) {
        m_roomUids.clear();
        if (RoomWire::IZoneFrame *frame = m_room->zoneFrame()) {
            std::list<unsigned> uids;
            frame->userList(uids);
            m_roomUids.assign(uids.begin(), uids.end());
            // bounded() uses a binary search, which needs this order.
            std::sort(m_roomUids.begin(), m_roomUids.end());
            // Set only after a real read: without a frame the list is empty and the next call
            // tries again.
            m_roomUidsRead = true;
        }
    }
    return m_roomUids;
}

// Copies the usable entries in their order; the first entry for a uid wins. Uids 5, 5, 0, 9 with 5
// and 9 in the room come out as 5, 9. The cut is made before filtering, so skipped entries are not
// made up for by later ones.
std::shared_ptr<UserCameraStateCmd> CanvasPeerViewHost::bounded(const UserCameraStateCmd &cmd) const
{
    auto out = std::make_shared<UserCameraStateCmd>();
    if (cmd.data.size() > kMaxLayoutEntries)
        qWarning() << "CanvasView: a camera layout of" << cmd.data.size()
                   << "entries, only the first" << kMaxLayoutEntries << "are read";
    QSet<qint32> seen;
    const std::vector<unsigned> &inRoom = roomUids();
    const int n = qMin(cmd.data.size(), kMaxLayoutEntries);
    for (int i = 0; i < n; ++i) {
        const UserCameraState &entry = cmd.data.at(i);
        if (entry.uid <= 0 || seen.contains(entry.uid)) {
            qWarning() << "CanvasView: camera layout entry for uid" << entry.uid << "skipped";
            continue;
        }
        const uint uid = uint(entry.uid);
        const bool known = std::binary_search(inRoom.cbegin(), inRoom.cend(), uid);
        if (!known) {
            qWarning() << "CanvasView: camera layout entry for" << entry.uid
                       << "who is not in the room, skipped";
            continue;
        }
        seen.insert(entry.uid);
        out->data.push_back(entry);
    }
    return out;
}

// Moves listed tiles that are already here, asks the strip for listed tiles it holds, and sends
// tiles that are not listed back to the strip. The filtered layout is kept for tiles that are
// created later.
void CanvasPeerViewHost::HandlePeerViewSyncCmd(std::shared_ptr<UserCameraStateCmd> cmd)
{
    if (!cmd || !m_canvas)
        return;
    const std::shared_ptr<UserCameraStateCmd> layout = bounded(*cmd);
    // Stays set through the loops, because a direct move leads back into reservePeerView(), which
    // tests it.
    m_applying = true;
    PeerViewManager *manager = m_context->peerViews();
    QSet<uint> listed;
    // One line for the layout: a line per tile costs more than moving the tile.
    int moved = 0;
    int fromStrip = 0;
    for (const UserCameraState &entry : layout->data) {
        const uint uid = uint(entry.uid);
        listed.insert(uid);
        const QRect rect = entryRect(entry);
        if (PeerView *tile = m_tiles.value(uid).data()) {
            ++moved;
            tile->moveToSyncGeometry(rect);
            if (entry.state != 0)
                tile->setState(entry.state);
            continue;
        }
        PeerView *tile = manager->peerView(uid);
        // No tile for this uid yet: the entry stays in m_lastLayout and onNewPeerViewAdded()
        // places the tile when it is made.
        if (!tile)
            continue;
        // Set before the hand-over, because placePeerViewOnCanvas() reads the tile's state and
        // carries it across the move.
        if (entry.state != 0)
            tile->setState(entry.state);
        if (tile->location() == PeerView::InStrip) {
            ++fromStrip;
            emit tile->signal_directMove(tile, rect);
        }
    }
    qInfo() << "CanvasView: camera layout of" << layout->data.size() << "entries," << moved
            << "tiles moved," << fromStrip << "from the strip";
    // Loops over a copy, since raising a tile can end in forget(), which erases from m_tiles.
    const auto tiles = m_tiles;
    for (auto it = tiles.constBegin(); it != tiles.constEnd(); ++it) {
        if (!listed.contains(it.key()) && it.value())
            it.value()->raiseToCameraView();
    }
    m_lastLayout = layout;
    m_applying = false;
}

// Gives a tile created after the layout arrived the place that layout holds for it. bounded()
// leaves at most one entry per uid, so the first match is enough.
void CanvasPeerViewHost::onNewPeerViewAdded(uint32_t uid, PeerView *tile)
{
    if (!m_lastLayout || !tile || tile->location() != PeerView::InStrip)
        return;
    for (const UserCameraState &entry : m_lastLayout->data) {
        if (uint(entry.uid) != uid)
            continue;
        m_applying = true;
        emit tile->signal_directMove(tile, entryRect(entry));
        m_applying = false;
        return;
    }
}

// Moves the tile held under uid 0 to the teacher's real uid. Layout entries with uid 0 are dropped
// by bounded(), so the tile could not be found by one before this.
void CanvasPeerViewHost::onRealTeacherAdded(uint32_t uid)
{
    if (uid == 0 || !m_tiles.contains(0))
        return;
    const QPointer<PeerView> tile = m_tiles.take(0);
    m_tiles.insert(uid, tile);
}

void CanvasPeerViewHost::raiseAll()
{
    const auto tiles = m_tiles;
    for (const QPointer<PeerView> &tile : tiles) {
        if (tile)
            tile->raiseToCameraView();
    }
    // Without this reset, a tile created later would be pulled onto the canvas by a layout that
    // has been deleted.
    m_lastLayout.reset();
    m_tiles.clear();
}

void CanvasPeerViewHost::HandleKVDelete(uint key)
{
    if (key == kCameraLayoutKey)
        raiseAll();
    else if ((key >> 24) == (kPraiseRankingKey >> 24))
        closePraiseRanking();
}

// Deletes are carried out on every client, the teacher's included; a set of the layout key is
// applied on the others alone.
void CanvasPeerViewHost::handleKeyValue(uint operation, uint key, const QByteArray &data)
{
    if (operation == kKvDelete) {
        HandleKVDelete(key);
        return;
    }
    if (operation != kKvSet)
        return;
    if (key == kCameraLayoutKey) {
        // The teacher's client writes the layout; its own echo is not applied again.
        if (m_room->isLocalTeacher())
            return;
        const auto cmd = cmdCast<UserCameraStateCmd>(parseCmd(data));
        if (!cmd) {
            qWarning() << "CanvasView: a camera layout that does not parse, dropped";
            return;
        }
        HandlePeerViewSyncCmd(cmd);
    } else if (key == kPraiseRankingKey) {
        // The key's presence is enough to open the ranking; its data is not read. Passing true
        // keeps the teacher's client from writing the key again.
        showPraiseRanking(true);
    }
}

void CanvasPeerViewHost::handleKeyValueSnapshot(const QMap<uint, QByteArray> &entries)
{
    // Entries found on joining go the same way as live sets, so the teacher check and the parsing
    // apply to them too.
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (it.key() == kCameraLayoutKey || it.key() == kPraiseRankingKey)
            handleKeyValue(kKvSet, it.key(), it.value());
    }
}

void CanvasPeerViewHost::showPraiseRanking(bool fromRoom)
{
    if (m_replay || !m_canvas)
        return;
    if (!m_ranking) {
        m_ranking = new PraiseRankingWidget(m_canvas, m_context);
        connect(m_ranking.data(), &PraiseRankingWidget::closed, this,
                &CanvasPeerViewHost::onPraiseRankingWidgetClosed);
    }
    m_ranking->show();
    m_ranking->raise();
    if (!fromRoom && m_room->isLocalTeacher()) {
        PraiseRankingData open;
        if (m_room->KVSet(kPraiseRankingKey, &open) != 0)
            qWarning() << "CanvasView: the praise ranking key was not written";
    }
}

void CanvasPeerViewHost::onPraiseRankingWidgetClosed()
{
    // Deleting the key closes the ranking on the other clients through HandleKVDelete().
    if (m_room->isLocalTeacher() && m_room->KVDelete(kPraiseRankingKey) != 0)
        qWarning() << "CanvasView: the praise ranking key could not be deleted";
}

void CanvasPeerViewHost::closePraiseRanking()
{
    if (m_ranking)
        m_ranking->deleteLater();
    // Cleared at once, so that a show before the deferred deletion makes a new widget instead of
    // raising the dying one.
    m_ranking.clear();
}

void CanvasPeerViewHost::canvasResized(const QSize &newSize, const QSize &oldSize)
{
    // A canvas not laid out yet (or hidden to nothing) has no scale: its tiles and the cells
    // they hold stay as they are.
    if (newSize.isEmpty())
        return;
    m_context->area().resize(newSize);
    for (const QPointer<PeerView> &tile : m_tiles) {
        if (!tile)
            continue;
        // The tile gets its new bounds first, then its size and position are scaled from the old
        // canvas size to the new one.
        tile->updateRect(m_canvas->rect());
        tile->scaleSize(newSize, oldSize);
        tile->scalePosition(newSize, oldSize);
    }
}

bool CanvasPeerViewHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_canvas && event->type() == QEvent::Resize) {
        const QSize now = static_cast<QResizeEvent *>(event)->size();
        const QSize before = m_size;
        // Remembered here as the old size for the next resize; a repeated size scales nothing.
        m_size = now;
        if (now != before)
            canvasResized(now, before);
    }
    // The event is only watched, so the canvas still handles its own resize.
    return QObject::eventFilter(watched, event);
}

} // namespace OV
