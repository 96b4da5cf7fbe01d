/*
 * Runs the teacher's client with simulated drags and double clicks on camera tiles, and checks
 * both the local canvas and what a second participant receives. A gesture moves a tile between
 * strip and canvas; the student's state bits change with it, usage events are posted, and the
 * layout key is published or deleted, with m_peerKv collecting the notices on the peer's side. The
 * client stays joined for the run, while init() sets up a fresh peer, spy and window. On the 1487
 * x 836 canvas built there, tile sizes in pixels equal those in the layout.
 */
#include "orvane/common/currentusersession.h"
#include "base/video/videodisplaywidget.h"
#include "tests/orvane/classroomwindow/camera/canvastestsupport.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QFile>
#include <QTest>

using namespace OV;
using namespace OV::Test;

namespace {
constexpr uint kRoom = 7401;
constexpr uint kTeacher = 1000;
// This bit and the next are tested in roomStateOf(). For a student whose microphone was off, both
// come on when the tile reaches the canvas and go off once it is back in the strip.
constexpr uint kMic = 1;
constexpr uint kHead = 32;
} // namespace

// The teacher's client: tiles dragged, dropped, flown back and scaled on the canvas, and the
// layout the room's other participants receive.
class TestCanvasTeacher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void dragFromStripToCanvas();
    void doubleClickFliesBack();
    void moveAndResizeReachThePeer();
    void draggedBackUpReturnsToTheStrip();
    void canvasResizeScalesTiles();
    void doubleClickFallsIntoFreeCells();
    void localTileCaptureSize();
    void unlaidCanvasChangesNothing();
    void rankingOpensAndClosesForTheRoom();

private:
    // A student on stage with a tile in the strip, microphone off.
    PeerView *studentTile(uint uid);
    // Drags a strip tile so that its top-left lands on canvas point target.
    void dropOnCanvas(PeerView *tile, const QPoint &target);
    // The usage events posted since init that tell of a tile leaving the canvas.
    QVector<Statistic::EventData> tileLeftEvents() const;
    void verifyTileLeft(uint uid, const QString &how) const;

    std::unique_ptr<RoomHarness> m_room;
    ClassroomRig m_rig;
    RoomParticipant *m_peer = nullptr;
    // Records what reached the peer through the room, so a check on it covers the whole way and
    // not just the local call. Declared after m_room, so it is destroyed before the wrapper it
    // listens to.
    std::unique_ptr<CrossThreadSpy> m_peerKv;
    QVector<Statistic::EventData> m_events;
};

void TestCanvasTeacher::initTestCase()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QVERIFY(applyProgramSkin());
    setCameraScreenWidthFunction([](const QWidget *) { return 1920; });
    CurrentUserSession::create(QStringLiteral("teacher"));
    CurrentUserSession::instance()->setUid(int(kTeacher));
    RoomWire::Control::setVideoRate(30);
    QVERIFY(joinClient(kRoom, kTeacher, RoomWire::kIdentityTeacher, QStringLiteral("Teacher")));
}

void TestCanvasTeacher::cleanupTestCase()
{
    PeerViewManager::destroyInstance();
    leaveClient();
    ZoneFrameWrapper::destroyInstance();
    CurrentUserSession::destroy();
    setCameraScreenWidthFunction({});
}

void TestCanvasTeacher::init()
{
    m_room = std::make_unique<RoomHarness>(kRoom);
    m_peer = m_room->joinStudent(2999, QStringLiteral("Watcher"));
    QVERIFY(m_peer);
    m_peerKv = std::make_unique<CrossThreadSpy>(m_peer->wrapper.get(),
                                                &ZoneFrameWrapper::signal_on_kv_op_notify);
    m_events.clear();
    // The poster holds this object, so cleanup() replaces it with an empty one at its very end,
    // after the events of the teardown.
    ZoneFrameWrapper::instance()->setStatisticPoster(
        [this](const Statistic::EventData &e) { m_events.push_back(e); });
    m_rig.build(QSize(1487, 836));
    QVERIFY(QTest::qWaitForWindowExposed(m_rig.window.get()));
}

void TestCanvasTeacher::cleanup()
{
    m_rig.window.reset();
    PeerViewManager::destroyInstance();
    m_peerKv.reset();
    m_room.reset();
    // The client remains in the room after the harness is gone; a layout key left there could
    // reach the next test.
    ZoneFrameWrapper::instance()->KVDelete(CanvasPeerViewHost::kCameraLayoutKey);
    RoomWire::Control::clearCallLog(ZoneFrameWrapper::instance()->zoneFrame());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ZoneFrameWrapper::instance()->setStatisticPoster([](const Statistic::EventData &) {});
}

QVector<Statistic::EventData> TestCanvasTeacher::tileLeftEvents() const
{
    QVector<Statistic::EventData> out;
    for (const Statistic::EventData &e : m_events) {
        if (e.EventID == 10009)
            out.push_back(e);
    }
    return out;
}

// Asks for a single event since init(), so a tile that left once must not be counted twice. The
// expected how is "1" after a double click and "2" after a drag back. A failed QCOMPARE returns
// from here at once, so at(0) is not reached with an empty list.
void TestCanvasTeacher::verifyTileLeft(uint uid, const QString &how) const
{
    const QVector<Statistic::EventData> left = tileLeftEvents();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.at(0).UID, int(uid));
    QCOMPARE(left.at(0).Param1, QString::number(kTeacher));
    QCOMPARE(left.at(0).Param2, how);
}

// Brings a new student into the room, stages it from the teacher's client and waits up to 5
// seconds for a tile at rest. Null means the join failed or no tile came, which callers have to
// check.
PeerView *TestCanvasTeacher::studentTile(uint uid)
{
    RoomParticipant *p = m_room->joinStudent(uid, QStringLiteral("S%1").arg(uid));
    if (!p)
        return nullptr;
    ZoneFrameWrapper::instance()->setUserStage(uid, true, false);
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() && !(m_rig.tile(uid) && !m_rig.tile(uid)->isAnimating()))
        QTest::qWait(20);
    PeerView *tile = m_rig.tile(uid);
    if (tile)
        QCoreApplication::processEvents();
    return tile;
}

void TestCanvasTeacher::dropOnCanvas(PeerView *tile, const QPoint &target)
{
    // The tile is held at its centre, and the same offset is added to the target: a tile 180 wide
    // is held at 90, so for x 743 the mouse is let go at 833.
    const QPoint grip(tile->width() / 2, tile->height() / 2);
    const QPoint from = tile->mapToGlobal(grip);
    const QPoint to = m_rig.canvas->mapToGlobal(target + grip);
    drag(tile, from, to);
}

void TestCanvasTeacher::dragFromStripToCanvas()
{
    PeerView *tile = studentTile(2001);
    QVERIFY(tile);
    QCOMPARE(tile->location(), int(PeerView::InStrip));
    QVERIFY(!(roomStateOf(2001) & kMic));
    // Taken before the drop turns the microphone on, as the published entry must carry this
    // earlier state.
    const uint before = roomStateOf(2001);
    dropOnCanvas(tile, QPoint(743, 418));
    // The strip keeps the slot while the tile is away.
    QVERIFY(m_rig.strip->stripLayout()->placeholder(2001));
    QTRY_COMPARE_WITH_TIMEOUT(tile->parentWidget(), m_rig.canvas, 5000);
    QCOMPARE(tile->pos(), QPoint(743, 418));
    QCOMPARE(tile->size(), QSize(320, 240));
    QCOMPARE(tile->location(), int(PeerView::OnCanvas));
    QTRY_VERIFY_WITH_TIMEOUT(roomStateOf(2001) & kMic, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(roomStateOf(2001) & kHead, 5000);
    QCOMPARE(m_rig.host->canvasUids(), QList<uint>{2001});

    QTRY_VERIFY_WITH_TIMEOUT(lastLayout(*m_peerKv).cmd, 5000);
    const SeenLayout seen = lastLayout(*m_peerKv);
    QCOMPARE(seen.cmd->data.size(), 1);
    const UserCameraState e = entryFor(seen.cmd, 2001);
    QCOMPARE(e.uid, 2001);
    // 743 * 19200 / 1487 = 9593.5 is cut to 9593; 418 * 10800 / 836 is exactly 5400.
    QCOMPARE(e.x, 9593);
    QCOMPARE(e.y, 5400);
    QCOMPARE(e.width, 320);
    QCOMPARE(e.height, 240);
    // Published with the state saved when the tile left the strip.
    QCOMPARE(e.state, int(before));
    QVERIFY(e.state & 2);
}

void TestCanvasTeacher::doubleClickFliesBack()
{
    PeerView *tile = studentTile(2002);
    QVERIFY(tile);
    const QVector<unsigned int> order = m_rig.strip->uidOrder();
    dropOnCanvas(tile, QPoint(400, 300));
    QTRY_COMPARE_WITH_TIMEOUT(tile->parentWidget(), m_rig.canvas, 5000);
    // The drop's effects must have arrived before the tile goes back; otherwise the later check
    // for the microphone being off could pass on the state from before the drop.
    QTRY_VERIFY_WITH_TIMEOUT(roomStateOf(2002) & kMic, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(lastLayout(*m_peerKv).cmd, 5000);
    QVERIFY(tileLeftEvents().isEmpty());

    QElapsedTimer clock;
    clock.start();
    doubleClick(tile);
    QVERIFY(tile->isAnimating());
    // The strip becomes the parent again when the flight ends, not when it starts.
    QVERIFY(tile->parentWidget() != m_rig.strip->scrollContent());
    QTRY_COMPARE_WITH_TIMEOUT(tile->parentWidget(), static_cast<QWidget *>(m_rig.strip->scrollContent()), 5000);
    QVERIFY2(clock.elapsed() >= 150, "the tile flew back without its animation");
    QCOMPARE(tile->location(), int(PeerView::InStrip));
    QCOMPARE(tile->size(), PeerView::stripTileSize(m_rig.window.get()));
    QVERIFY(!m_rig.strip->stripLayout()->placeholder(2002));
    QCOMPARE(m_rig.strip->uidOrder(), order);
    // The microphone goes back to what it was before the canvas: off.
    QTRY_VERIFY_WITH_TIMEOUT(!(roomStateOf(2002) & kMic), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!(roomStateOf(2002) & kHead), 5000);
    // No tile left on the canvas: the layout is deleted for everybody.
    QTRY_VERIFY_WITH_TIMEOUT(lastLayout(*m_peerKv).deleted, 5000);
    QVERIFY(m_rig.host->canvasUids().isEmpty());
    // Counted once, as a raise that ended.
    verifyTileLeft(2002, QStringLiteral("1"));
}

void TestCanvasTeacher::moveAndResizeReachThePeer()
{
    PeerView *tile = studentTile(2003);
    QVERIFY(tile);
    dropOnCanvas(tile, QPoint(743, 418));
    QTRY_COMPARE_WITH_TIMEOUT(tile->parentWidget(), m_rig.canvas, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(lastLayout(*m_peerKv).cmd, 5000);

    // A move on the canvas: published without states.
    const QPoint from = tile->mapToGlobal(QPoint(160, 120));
    drag(tile, from, from + QPoint(100, 50));
    QCOMPARE(tile->pos(), QPoint(843, 468));
    // 843 * 19200 / 1487 = 10884.7 and 468 * 10800 / 836 = 6045.9, both cut down. Waiting on x
    // passes over the layout of the drop, which the peer already has.
    QTRY_COMPARE_WITH_TIMEOUT(lastEntry(*m_peerKv, 2003).x, 10884, 5000);
    const UserCameraState moved = lastEntry(*m_peerKv, 2003);
    QCOMPARE(moved.y, 6045);
    QCOMPARE(moved.state, 0);
    QCOMPARE(moved.width, 320);

    // Enlarged from the bottom-right corner, aspect kept.
    const QPoint corner = tile->mapToGlobal(QPoint(tile->width() - 1, tile->height() - 1));
    // 80 by 60 is 4:3, so the drag fits the aspect exactly and 320 x 240 grows to 400 x 300. The
    // top-left corner stays, hence the unchanged x and y further down.
    drag(tile, corner, corner + QPoint(80, 60), 4);
    QCOMPARE(tile->size(), QSize(400, 300));
    QCOMPARE(tile->pos(), QPoint(843, 468));
    QTRY_COMPARE_WITH_TIMEOUT(lastEntry(*m_peerKv, 2003).width, 400, 5000);
    const UserCameraState scaled = lastEntry(*m_peerKv, 2003);
    QCOMPARE(scaled.height, 300);
    QCOMPARE(scaled.x, 10884);
    QCOMPARE(scaled.y, 6045);
    // Moved and scaled, the tile never left the canvas.
    QVERIFY(tileLeftEvents().isEmpty());
}

void TestCanvasTeacher::draggedBackUpReturnsToTheStrip()
{
    PeerView *tile = studentTile(2007);
    QVERIFY(tile);
    const QVector<unsigned int> order = m_rig.strip->uidOrder();
    dropOnCanvas(tile, QPoint(743, 418));
    QTRY_COMPARE_WITH_TIMEOUT(tile->parentWidget(), m_rig.canvas, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(lastLayout(*m_peerKv).cmd, 5000);
    // Kept while the tile is on the canvas, so that the same cell can be asked for once the tile
    // has left it.
    const PeerViewArea::PeerViewAreaPosition cell = tile->cell();
    QVERIFY(!PeerViewArea::instance().isFree(cell));
    // Up over the canvas's top edge and into the strip.
    const QPoint from = tile->mapToGlobal(QPoint(160, 120));
    // The tile's top goes from 418 to 418 - 498 = -80, above the canvas, while the mouse, 120
    // below it, ends at 40, still level with the canvas.
    drag(tile, from, from - QPoint(0, 418 + 80), 20);
    // No waiting here: the drag ends with the tile already in the strip, unlike the double click,
    // which flies it back.
    QCOMPARE(tile->parentWidget(), static_cast<QWidget *>(m_rig.strip->scrollContent()));
    QCOMPARE(tile->location(), int(PeerView::InStrip));
    QCOMPARE(m_rig.strip->uidOrder(), order);
    QVERIFY(PeerViewArea::instance().isFree(cell));
    QVERIFY(m_rig.host->canvasUids().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(lastLayout(*m_peerKv).deleted, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!(roomStateOf(2007) & kMic), 5000);
    // Counted once, as a restored position.
    verifyTileLeft(2007, QStringLiteral("2"));
}

void TestCanvasTeacher::canvasResizeScalesTiles()
{
    PeerView *tile = studentTile(2004);
    QVERIFY(tile);
    dropOnCanvas(tile, QPoint(743, 418));
    QTRY_COMPARE_WITH_TIMEOUT(tile->parentWidget(), m_rig.canvas, 5000);
    // The canvas is resized directly, not through the window. The tile scales by 1115 / 1487: its
    // width of 320 becomes 239.9 and is cut to 239.
    m_rig.canvas->resize(1115, 627);
    QCOMPARE(m_rig.window->canvasSize(), QSize(1115, 627));
    QCOMPARE(tile->size(), QSize(239, 179));
    QCOMPARE(tile->pos(), QPoint(557, 314)); // 557.1 and 313.5, rounded to the nearest
    QCOMPARE(PeerView::standardSize(), QSize(239, 179));
    // The grid follows the canvas: 627 / 179 rows, 1115 / 239 columns.
    QCOMPARE(PeerViewArea::instance().rows(), 3);
    // Whole cells count: 1115 / 239 = 4.67 gives 4 columns, just as 627 / 179 = 3.5 gives 3 rows.
    QCOMPARE(PeerViewArea::instance().columns(), 4);
}

void TestCanvasTeacher::doubleClickFallsIntoFreeCells()
{
    PeerView *a = studentTile(2005);
    PeerView *b = studentTile(2006);
    QVERIFY(a && b);
    doubleClick(a);
    // No wait for the first tile to land, so its cell has to be taken when its flight starts, or
    // both tiles would be sent to the same one.
    doubleClick(b);
    QTRY_COMPARE_WITH_TIMEOUT(a->parentWidget(), m_rig.canvas, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(b->parentWidget(), m_rig.canvas, 5000);
    // Cells are placed 1 px inside the window's bordered back frame: on the canvas, exactly
    // at the cell.
    QCOMPARE(a->pos(), QPoint(0, 0));
    // Cells fill downwards first: the second tile gets row 1, column 0, one tile height of 240
    // below the first.
    QCOMPARE(b->pos(), QPoint(0, 240));
    QCOMPARE(a->cell(), PeerViewArea::PeerViewAreaPosition(0, 0));
    QCOMPARE(b->cell(), PeerViewArea::PeerViewAreaPosition(1, 0));
    // A canvas resize keeps both cells held.
    m_rig.canvas->resize(1600, 900);
    QVERIFY(!PeerViewArea::instance().isFree(a->cell()));
    QVERIFY(!PeerViewArea::instance().isFree(b->cell()));
    QCOMPARE(PeerViewArea::instance().nextPosition(), PeerViewArea::PeerViewAreaPosition(2, 0));
}

void TestCanvasTeacher::localTileCaptureSize()
{
    RoomWire::IZoneFrame *client = ZoneFrameWrapper::instance()->zoneFrame();
    PeerView *own = m_rig.tile(kTeacher);
    QVERIFY(own);
    ZoneFrameWrapper::instance()->setUserStage(kTeacher, true, true);
    // The camera opens at the size it is asked for.
    RoomWire::Rect opened;
    // 160 x 120 matches neither the strip tile nor the canvas tile, so the later sizes must come
    // from the moves.
    opened.w = 160;
    opened.h = 120;
    client->openCamera(&opened);
    QTRY_COMPARE_WITH_TIMEOUT(own->videoSurface()->heldFrameSize(), QSize(160, 120), 5000);
    RoomWire::Control::clearCallLog(client);
    doubleClick(own);
    QTRY_COMPARE_WITH_TIMEOUT(own->parentWidget(), m_rig.canvas, 5000);
    // Exactly one call: the flight must not ask the camera for sizes in between.
    QCOMPARE(callsStartingWith(client, "setVideoSize"), QStringList{"setVideoSize(320x240)"});
    QTRY_COMPARE_WITH_TIMEOUT(own->videoSurface()->heldFrameSize(), QSize(320, 240), 5000);

    RoomWire::Control::clearCallLog(client);
    doubleClick(own);
    QTRY_COMPARE_WITH_TIMEOUT(own->location(), int(PeerView::InStrip), 5000);
    // The strip tile's width of 180 is already a multiple of 4; its height is brought up to one,
    // 136.
    QCOMPARE(callsStartingWith(client, "setVideoSize"), QStringList{"setVideoSize(180x136)"});
    QTRY_COMPARE_WITH_TIMEOUT(own->videoSurface()->heldFrameSize(), QSize(180, 136), 5000);
    client->closeCamera();
}

void TestCanvasTeacher::unlaidCanvasChangesNothing()
{
    RoomWire::IZoneFrame *client = ZoneFrameWrapper::instance()->zoneFrame();
    PeerView *own = m_rig.tile(kTeacher);
    QVERIFY(own);
    m_rig.canvas->resize(0, 0);
    QCOMPARE(m_rig.window->canvasSize(), QSize(0, 0));
    // Without a canvas size there is no ratio to scale by, so sizes pass through unchanged and the
    // standard size is the base 320 x 240.
    QCOMPARE(PeerView::baseTileSize(QSize(320, 240)), QSize(320, 240));
    QCOMPARE(PeerView::scaledTileSize(QSize(320, 240)), QSize(320, 240));
    QCOMPARE(PeerView::standardSize(), QSize(320, 240));
    RoomWire::Control::clearCallLog(client);
    own->changeResolutionRatio(QSize(320, 240));
    QVERIFY(callsStartingWith(client, "setVideoSize").isEmpty());
    const QSize before = own->size();
    // An empty size on either side leaves the tile alone; scaling by it would mean a factor of
    // zero or a division by zero.
    own->scaleSize(QSize(1115, 627), QSize(0, 0));
    own->scaleSize(QSize(0, 0), QSize(1487, 836));
    QCOMPARE(own->size(), before);
    // A canvas that shrinks to nothing changes neither the grid nor its tiles; the window
    // answers with the canvas's own size.
    m_rig.canvas->resize(1487, 836);
    QCOMPARE(m_rig.window->canvasSize(), QSize(1487, 836));
    const int free = PeerViewArea::instance().freeCount();
    // 836 / 240 gives 3 rows and 1487 / 320 gives 4 columns: 12 cells, none of them held.
    QCOMPARE(free, 12);
    m_rig.canvas->resize(0, 0);
    QCOMPARE(PeerViewArea::instance().freeCount(), free);
    QCOMPARE(own->size(), before);
    QCOMPARE(m_rig.window->canvasSize(), QSize(0, 0));
    const UserCameraState entry{int(kTeacher), 9593, 5400, 0, 0, 320, 240};
    const QRect r = m_rig.host->entryRect(entry);
    // Valid means not empty: even with the canvas at 0 x 0 the entry gets a rectangle with a width
    // and a height.
    QVERIFY(r.isValid());
}

void TestCanvasTeacher::rankingOpensAndClosesForTheRoom()
{
    m_rig.host->setReplayMode(true);
    m_rig.host->showPraiseRanking();
    QVERIFY(!m_rig.host->praiseRanking());
    m_rig.host->setReplayMode(false);

    m_rig.host->showPraiseRanking();
    PraiseRankingWidget *dialog = m_rig.host->praiseRanking();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(dialog->closeButton());
    // Looks through the peer's notices for the ranking key: 1 is awaited after the dialog opens
    // and 2 after its close button is clicked.
    const auto rankingOp = [this](uint op) {
        for (const QVariantList &args : m_peerKv->rows()) {
            if (args.at(0).toUInt() == op
                && args.at(1).toUInt() == CanvasPeerViewHost::kPraiseRankingKey)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(rankingOp(1), 5000);
    // A second open only brings the same dialog to view.
    m_rig.host->showPraiseRanking(true);
    QCOMPARE(m_rig.host->praiseRanking(), dialog);

    dialog->closeButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(rankingOp(2), 5000);
    // The deletion closes the dialog here too.
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig.host->praiseRanking(), 5000);
}

QTEST_MAIN(TestCanvasTeacher)
#include "tst_canvasteacher.moc"
