/*
 * Runs a student's client against a simulated room where the teacher publishes the camera layout
 * and the praise ranking as keys, and checks what the canvas host does with them. The client joins
 * once for the run; init() then fills the room, builds the window and puts two students on stage,
 * so a test starts with both tiles at rest in the strip. A written layout travels through the room
 * to the client's wrapper and on to the host, so results are polled for. Positions in a layout
 * count 19200 across and 10800 down, whatever the canvas's size.
 */
#include "orvane/common/currentusersession.h"
#include "base/video/videodisplaywidget.h"
#include "tests/orvane/classroomwindow/camera/canvastestsupport.h"

#include <QFile>
#include <QTest>

using namespace OV;
using namespace OV::Test;

namespace {
constexpr uint kRoom = 7402;
constexpr uint kMe = 2001;
constexpr uint kOther = 2002;
// In the room from init() on but not on stage, so it has no tile until a test puts it there.
constexpr uint kLate = 2003;
constexpr int kColour[3] = {81, 90, 240};

QByteArray layout(const QVector<UserCameraState> &entries)
{
    UserCameraStateCmd cmd;
    cmd.data = entries;
    return serializeCmd(&cmd);
}

// The default size is the standard tile in base units; on the 1115-wide test canvas it comes out
// as 239 x 179.
UserCameraState entry(int uid, int x, int y, int w = 320, int h = 240)
{
    UserCameraState e;
    e.uid = uid;
    e.x = x;
    e.y = y;
    e.width = w;
    e.height = h;
    return e;
}

} // namespace

// A student's client: the teacher (a plain participant of the hub room) publishes the camera
// layout, and the student's tiles follow it onto and off its canvas.
class TestCanvasStudent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void teacherLayoutMovesTheTile();
    void missingEntryRaisesAndDeletionReturnsAll();
    void layoutAheadOfItsTile();
    void layoutsFollowWhoIsInTheRoom();
    void badLayouts_data();
    void badLayouts();
    void rankingFollowsTheTeacher();
    void studentLayoutRefused();
    void lateJoinerGetsLayoutAndRanking();
    void teacherTileRekeyedWhenTheTeacherArrives();

private:
    bool writeLayout(const QByteArray &value);
    bool onStage(uint uid);

    std::unique_ptr<RoomHarness> m_room;
    ClassroomRig m_rig;
    RoomParticipant *m_teacher = nullptr;
};

void TestCanvasStudent::initTestCase()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QVERIFY(applyProgramSkin());
    setCameraScreenWidthFunction([](const QWidget *) { return 1920; });
    CurrentUserSession::create(QStringLiteral("student"));
    CurrentUserSession::instance()->setUid(int(kMe));
    RoomWire::Control::setVideoRate(30);
    QVERIFY(joinClient(kRoom, kMe, RoomWire::kIdentityStudent, QStringLiteral("Me")));
}

void TestCanvasStudent::cleanupTestCase()
{
    PeerViewManager::destroyInstance();
    leaveClient();
    ZoneFrameWrapper::destroyInstance();
    CurrentUserSession::destroy();
    setCameraScreenWidthFunction({});
}

void TestCanvasStudent::init()
{
    m_room = std::make_unique<RoomHarness>(kRoom);
    m_teacher = m_room->joinTeacher(1000, QStringLiteral("Teacher"));
    QVERIFY(m_teacher);
    QVERIFY(m_room->joinStudent(kOther, QStringLiteral("Other")));
    QVERIFY(m_room->joinStudent(kLate, QStringLiteral("Late")));
    m_rig.build(QSize(1115, 627));
    QVERIFY(QTest::qWaitForWindowExposed(m_rig.window.get()));
    QVERIFY(onStage(kMe));
    QVERIFY(onStage(kOther));
}

void TestCanvasStudent::cleanup()
{
    m_rig.window.reset();
    PeerViewManager::destroyInstance();
    // The teacher deletes the layout key while still in the room. The client stays joined between
    // tests, so a layout left behind could place tiles in the next one. The pointer is null if
    // joinTeacher() failed in init().
    if (m_teacher)
        m_teacher->wrapper->KVDelete(CanvasPeerViewHost::kCameraLayoutKey);
    m_room.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Puts the user on stage as the teacher and polls until the tile exists and has stopped moving, so
// that later geometry checks start from rest. qWait() keeps the event loop turning meanwhile;
// after 5 seconds the answer is false.
bool TestCanvasStudent::onStage(uint uid)
{
    m_teacher->wrapper->setUserStage(uid, true, false);
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        PeerView *t = m_rig.tile(uid);
        if (t && !t->isAnimating())
            return true;
        QTest::qWait(20);
    }
    return false;
}

// Writes raw bytes with kvSet() instead of a command object with KVSet(), so that badLayouts() can
// send values no serializer would produce. True means the room accepted the write, not that the
// client has seen it.
bool TestCanvasStudent::writeLayout(const QByteArray &value)
{
    return m_teacher->frame->kvSet(CanvasPeerViewHost::kCameraLayoutKey, value.constData(),
                                   uint(value.size())) == 0;
}

void TestCanvasStudent::teacherLayoutMovesTheTile()
{
    RoomWire::IZoneFrame *client = ZoneFrameWrapper::instance()->zoneFrame();
    RoomWire::Control::setVideoColor(kMe, kColour[0], kColour[1], kColour[2]);
    client->openCamera(nullptr);
    PeerView *me = m_rig.tile(kMe);
    // The own picture must be showing before the layout arrives, since the test goes on to compare
    // pixels in the moved tile.
    QTRY_VERIFY_WITH_TIMEOUT(me->videoSurface()->isVisible(), 10000);

    // Published by a 1487-pixel canvas for a tile at (743, 418), 320 x 240.
    QVERIFY(writeLayout(layout({entry(int(kMe), 9593, 5400)})));
    QTRY_COMPARE_WITH_TIMEOUT(me->parentWidget(), m_rig.canvas, 5000);
    // 9593 * 1115 / 19200 = 557.09 and 5400 * 627 / 10800 = 313.5 are both rounded up, to 558 and
    // 314. The size is scaled by 1115 / 1487 and cut down: 239.9 gives 239 and 179.96 gives 179.
    QTRY_COMPARE_WITH_TIMEOUT(me->geometry(), QRect(558, 314, 239, 179), 5000);
    QVERIFY(!me->isAnimating());
    QCOMPARE(me->location(), int(PeerView::OnCanvas));
    QVERIFY(m_rig.strip->stripLayout()->placeholder(kMe));
    // A student's client moves no microphone: only the teacher may.
    QVERIFY(!(roomStateOf(kMe) & 1));
    // The own camera is captured at the tile's size in base units, rounded up to 4.
    QTRY_COMPARE_WITH_TIMEOUT(me->videoSurface()->heldFrameSize(), QSize(320, 240), 5000);

    QTRY_VERIFY_WITH_TIMEOUT(me->videoSurface()->framesStored() >= 3, 5000);
    QCoreApplication::processEvents();
    const QImage grab = m_rig.canvas->grab().toImage();
    // With OV_GRAB_DIR set, the window is also saved there as a picture; the checks do not depend
    // on it.
    if (qEnvironmentVariableIsSet("OV_GRAB_DIR"))
        m_rig.window->grab().save(qEnvironmentVariable("OV_GRAB_DIR") + QStringLiteral("/canvas.png"));
    const QColor want = bt601(kColour[0], kColour[1], kColour[2]);
    // Points well inside the tile, compared with a tolerance of 6 because the colour goes through
    // a YUV conversion with rounding.
    for (const QPoint p : {QPoint(558 + 60, 314 + 40), QPoint(558 + 120, 314 + 140),
                           QPoint(558 + 200, 314 + 30)}) {
        const QColor got = grab.pixelColor(p);
        QVERIFY2(near(got, want, 6), qPrintable(QStringLiteral("(%1,%2): %3,%4,%5")
                                                    .arg(p.x()).arg(p.y()).arg(got.red())
                                                    .arg(got.green()).arg(got.blue())));
    }
    // Outside the rectangle the canvas shows its own background.
    QCOMPARE(grab.pixelColor(550, 310), QColor(250, 250, 250));
    // The tile covers x 558 to 796, so 558 + 245 = 803 lies just past its right edge.
    QCOMPARE(grab.pixelColor(558 + 245, 314 + 90), QColor(250, 250, 250));
    client->closeCamera();
}

void TestCanvasStudent::missingEntryRaisesAndDeletionReturnsAll()
{
    PeerView *me = m_rig.tile(kMe);
    PeerView *other = m_rig.tile(kOther);
    const QVector<unsigned int> order = m_rig.strip->uidOrder();
    QVERIFY(writeLayout(layout({entry(int(kMe), 0, 0), entry(int(kOther), 9600, 0)})));
    QTRY_COMPARE_WITH_TIMEOUT(me->parentWidget(), m_rig.canvas, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(other->parentWidget(), m_rig.canvas, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(other->geometry(), QRect(558, 0, 239, 179), 5000);
    QCOMPARE(m_rig.strip->uidOrder(), order);

    // This layout leaves out kMe: a tile on the canvas without an entry goes back to the strip,
    // while kOther moves down to its new place.
    QVERIFY(writeLayout(layout({entry(int(kOther), 9600, 5400)})));
    QTRY_COMPARE_WITH_TIMEOUT(me->parentWidget(),
                              static_cast<QWidget *>(m_rig.strip->scrollContent()), 5000);
    QCOMPARE(me->location(), int(PeerView::InStrip));
    QTRY_COMPARE_WITH_TIMEOUT(other->geometry(), QRect(558, 314, 239, 179), 5000);
    QCOMPARE(other->parentWidget(), m_rig.canvas);

    QVERIFY(m_teacher->wrapper->KVDelete(CanvasPeerViewHost::kCameraLayoutKey) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(other->parentWidget(),
                              static_cast<QWidget *>(m_rig.strip->scrollContent()), 5000);
    // Checked without waiting: by the time the tile is back in the strip, the host has to have
    // dropped its list and its layout.
    QVERIFY(m_rig.host->canvasUids().isEmpty());
    QVERIFY(!m_rig.host->lastLayout());
    QCOMPARE(m_rig.strip->uidOrder(), order);
    QVERIFY(!m_rig.strip->stripLayout()->placeholder(kMe));
    QVERIFY(!m_rig.strip->stripLayout()->placeholder(kOther));
}

void TestCanvasStudent::layoutAheadOfItsTile()
{
    QVERIFY(!m_rig.tile(kLate));
    QVERIFY(writeLayout(layout({entry(int(kLate), 4800, 2700, 0, 0)})));
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.host->lastLayout(), 5000);
    QCOMPARE(m_rig.host->lastLayout()->data.size(), 1);
    m_teacher->wrapper->setUserStage(kLate, true, false);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.tile(kLate), 5000);
    PeerView *late = m_rig.tile(kLate);
    // Width and height 0: the standard size.
    QTRY_COMPARE_WITH_TIMEOUT(late->geometry(), QRect(279, 157, 239, 179), 5000);
    QCOMPARE(late->parentWidget(), m_rig.canvas);
}

// Who is in the room is read again after someone joins or leaves, not once for good.
void TestCanvasStudent::layoutsFollowWhoIsInTheRoom()
{
    constexpr uint kNew = 2009;
    // Entries for uids outside the room are left out of lastLayout(), so its size tells how many
    // were accepted. The flush brings the wrapper's queue through, and processEvents() then lets
    // this thread handle what came of it.
    const auto appliedEntries = [this](int n) {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            RoomWire::Control::flush(ZoneFrameWrapper::instance()->zoneFrame());
            QCoreApplication::processEvents();
            if (m_rig.host->lastLayout() && m_rig.host->lastLayout()->data.size() == n)
                return true;
            QTest::qWait(10);
        }
        return false;
    };
    const QByteArray both = layout({entry(int(kMe), 0, 0), entry(int(kNew), 4800, 2700)});
    QVERIFY(writeLayout(both));
    QVERIFY(appliedEntries(1)); // not in the room yet
    RoomParticipant *joined = m_room->joinStudent(kNew, QStringLiteral("New"));
    QVERIFY(joined);
    // The expected count changes with each write, from 1 to 2 and back to 1, so a result left from
    // the write before cannot pass for the new one.
    QVERIFY(writeLayout(layout({entry(int(kMe), 10, 10), entry(int(kNew), 4800, 2700)})));
    QVERIFY(appliedEntries(2));
    m_room->leave(joined);
    QVERIFY(writeLayout(both));
    QVERIFY(appliedEntries(1));
    QCOMPARE(uint(m_rig.host->lastLayout()->data.at(0).uid), kMe);
}

void TestCanvasStudent::badLayouts_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("placed");
    QTest::addColumn<QRect>("rect"); // null: anywhere inside the canvas

    QTest::newRow("not JSON") << QByteArray("{{{ camera") << false << QRect();
    QTest::newRow("not a layout") << serializeCmd(std::make_unique<PraiseRankingData>().get())
                                  << false << QRect();
    // The uid spells kMe but is a string, and so does not name the tile.
    QTest::newRow("wrong types")
        << QByteArray(R"({"data":{"data":[{"uid":"2001","x":"a","width":[1]}]},"type":9,"ver":1})")
        << false << QRect();
    QTest::newRow("data not an array")
        << QByteArray(R"({"data":{"data":{"uid":2001}},"type":9,"ver":1})") << false << QRect();
    // The x is beyond the range of an int. This row asks that the tile stay inside the canvas, not
    // that it take a given place.
    QTest::newRow("huge numbers")
        << QByteArray(R"({"data":{"data":[{"uid":2001,"x":99999999999,"y":2147483647,)"
                      R"("width":2147483647,"height":2147483647}]},"type":9,"ver":1})")
        << true << QRect();
    // The height is limited to the canvas's 627 and the width follows at 4:3, 627 * 4 / 3 = 836.
    // The tile is then pushed back inside: x = 1115 - 836 = 279, y = 0.
    QTest::newRow("max ints")
        << layout({entry(int(kMe), INT_MAX, INT_MAX, INT_MAX, INT_MAX)}) << true
        << QRect(279, 0, 836, 627);
    // A negative size counts as not given and yields the standard size; a negative position is
    // held at 0.
    QTest::newRow("negative numbers")
        << layout({entry(int(kMe), -5000, -1, -320, -240)}) << true << QRect(0, 0, 239, 179);
    QTest::newRow("duplicate uids: the first counts")
        << layout({entry(int(kMe), 0, 0), entry(int(kMe), 9593, 5400)}) << true
        << QRect(0, 0, 239, 179);
    QTest::newRow("unknown uid") << layout({entry(9999, 100, 100)}) << false << QRect();
    QTest::newRow("uid 0") << layout({entry(0, 100, 100)}) << false << QRect();
    // One known uid ahead of 5000 that are not in the room: those must neither disturb its place
    // nor show in canvasUids().
    QVector<UserCameraState> many{entry(int(kMe), 9593, 5400)};
    for (int i = 0; i < 5000; ++i)
        many.push_back(entry(5000 + i, i, i));
    QTest::newRow("thousands of entries") << layout(many) << true << QRect(558, 314, 239, 179);
    // 19200 and 10800 map to the far corner (1115, 627), so the tile is moved back by its own size
    // to stay inside.
    QTest::newRow("right edge") << layout({entry(int(kMe), 19200, 10800)}) << true
                                << QRect(1115 - 239, 627 - 179, 239, 179);
}

void TestCanvasStudent::badLayouts()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, placed);
    QFETCH(QRect, rect);
    PeerView *me = m_rig.tile(kMe);
    QVERIFY(writeLayout(value));
    // The notice has been handled once the wrapper's queue is through.
    RoomWire::Control::flush(ZoneFrameWrapper::instance()->zoneFrame());
    // When nothing should move there is no change to poll for, so a rejected value gets this time
    // to show an effect before the checks.
    QTest::qWait(50);
    if (!placed) {
        QCOMPARE(me->location(), int(PeerView::InStrip));
        QVERIFY(m_rig.host->canvasUids().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(me->parentWidget(), m_rig.canvas, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!me->isAnimating(), 5000);
    QVERIFY2(m_rig.canvas->rect().contains(me->geometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(me->x()).arg(me->y())
                            .arg(me->width()).arg(me->height())));
    if (!rect.isNull())
        QCOMPARE(me->geometry(), rect);
    QCOMPARE(m_rig.host->canvasUids(), QList<uint>{kMe});
}

void TestCanvasStudent::rankingFollowsTheTeacher()
{
    RoomWire::IZoneFrame *client = ZoneFrameWrapper::instance()->zoneFrame();
    RoomWire::Control::clearCallLog(client);
    PraiseRankingData open;
    QVERIFY(m_teacher->wrapper->KVSet(CanvasPeerViewHost::kPraiseRankingKey, &open) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.host->praiseRanking(), 5000);
    PraiseRankingWidget *dialog = m_rig.host->praiseRanking();
    QVERIFY(dialog->isVisible());
    // Participants cannot close the ranking themselves, and write nothing.
    QVERIFY(!dialog->closeButton());
    QVERIFY(callsStartingWith(client, "kv").isEmpty());
    // QPointer turns null when the dialog is destroyed, which shows that the dialog is deleted and
    // not merely forgotten by the host.
    QPointer<PraiseRankingWidget> watched(dialog);
    QVERIFY(m_teacher->wrapper->KVDelete(CanvasPeerViewHost::kPraiseRankingKey) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig.host->praiseRanking(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 5000);
}

void TestCanvasStudent::studentLayoutRefused()
{
    RoomParticipant *other = m_room->find(kOther);
    QVERIFY(other);
    const QByteArray value = layout({entry(int(kMe), 0, 0)});
    // Only the teacher's side writes the camera layout; the room refuses anybody else.
    QVERIFY(other->frame->kvSet(CanvasPeerViewHost::kCameraLayoutKey, value.constData(),
                                uint(value.size())) != 0);
    PraiseRankingData open;
    QVERIFY(other->wrapper->KVSet(CanvasPeerViewHost::kPraiseRankingKey, &open) != 0);
    // An effect of the refused writes would take time to arrive, so the room is settled and 100 ms
    // pass before its absence is checked.
    m_room->settle();
    QTest::qWait(100);
    QCOMPARE(m_rig.tile(kMe)->location(), int(PeerView::InStrip));
    QVERIFY(!m_rig.host->lastLayout());
    QVERIFY(!m_rig.host->praiseRanking());
}

void TestCanvasStudent::lateJoinerGetsLayoutAndRanking()
{
    // Out of the room while the teacher lays out the canvas and opens the ranking.
    m_rig.window.reset();
    PeerViewManager::destroyInstance();
    leaveClient();
    m_room->settle();
    QVERIFY(writeLayout(layout({entry(int(kMe), 9593, 5400), entry(int(kOther), 0, 0),
                                entry(int(kLate), 9600, 0)})));
    PraiseRankingData open;
    QVERIFY(m_teacher->wrapper->KVSet(CanvasPeerViewHost::kPraiseRankingKey, &open) == 0);
    m_room->settle();
    // The window is built while the client is outside the room, so both keys have to arrive with
    // the join below.
    m_rig.build(QSize(1115, 627));
    QVERIFY(QTest::qWaitForWindowExposed(m_rig.window.get()));
    QVERIFY(!m_rig.host->lastLayout());
    QVERIFY(!m_rig.host->praiseRanking());

    RoomWire::IZoneFrame *client = ZoneFrameWrapper::instance()->zoneFrame();
    // Cleared before the join, so that a kv call made while joining would show in the check
    // further down.
    RoomWire::Control::clearCallLog(client);
    QVERIFY(joinClient(kRoom, kMe, RoomWire::kIdentityStudent, QStringLiteral("Me")));
    QVERIFY(onStage(kMe));
    // Both keys came with the join: the tiles take their places, the ranking opens.
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.host->praiseRanking(), 5000);
    QVERIFY(m_rig.host->praiseRanking()->isVisible());
    PeerView *me = m_rig.tile(kMe);
    // kOther stayed on stage in the room throughout, so its tile comes with the join and needs no
    // second onStage().
    PeerView *other = m_rig.tile(kOther);
    QVERIFY(me && other);
    QTRY_COMPARE_WITH_TIMEOUT(me->parentWidget(), m_rig.canvas, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(me->geometry(), QRect(558, 314, 239, 179), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(other->parentWidget(), m_rig.canvas, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(other->geometry(), QRect(0, 0, 239, 179), 5000);
    QCOMPARE(me->location(), int(PeerView::OnCanvas));
    // The off-stage user's entry is kept for a tile to come.
    QVERIFY(!m_rig.tile(kLate));
    QVERIFY(m_rig.host->lastLayout());
    // Three entries, not two: kLate is in the room, so its entry passes the check on who is there
    // even without a tile.
    QCOMPARE(m_rig.host->lastLayout()->data.size(), 3);
    QCOMPARE(m_rig.host->canvasUids(), (QList<uint>{kMe, kOther}));
    // A participant's client only reads the keys.
    QVERIFY(callsStartingWith(client, "kv").isEmpty());

    QVERIFY(m_teacher->wrapper->KVDelete(CanvasPeerViewHost::kPraiseRankingKey) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig.host->praiseRanking(), 5000);
}

void TestCanvasStudent::teacherTileRekeyedWhenTheTeacherArrives()
{
    // The teacher is away: the strip's main tile is the placeholder, uid 0.
    m_room->leave(m_teacher);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.tile(0), 5000);
    PeerView *main = m_rig.tile(0);
    QVERIFY(main->isLocal());
    // Raised by hand in place of a drag, to put the uid 0 tile on the canvas before the teacher
    // comes back.
    emit main->signal_directMove(main, QRect(0, 0, 239, 179));
    QTRY_COMPARE_WITH_TIMEOUT(main->parentWidget(), m_rig.canvas, 5000);
    QCOMPARE(m_rig.host->canvasUids(), QList<uint>{0});

    QVERIFY(m_room->join(m_teacher));
    // The same widget has to answer to uid 1000: the tile is rekeyed in place, in the lookup and
    // in the host's canvas list, and not replaced by a new one.
    QTRY_COMPARE_WITH_TIMEOUT(m_rig.tile(1000), main, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_rig.host->canvasUids(), QList<uint>{1000}, 5000);
    QCOMPARE(m_rig.host->canvasTile(1000), main);
    QTRY_VERIFY_WITH_TIMEOUT(!main->isAnimating(), 5000);

    // The teacher's layout names the tile by the teacher's uid: it moves and stays.
    QVERIFY(writeLayout(layout({entry(1000, 9600, 0)})));
    QTRY_COMPARE_WITH_TIMEOUT(main->geometry(), QRect(558, 0, 239, 179), 5000);
    QCOMPARE(main->parentWidget(), m_rig.canvas);
    QCOMPARE(main->location(), int(PeerView::OnCanvas));
    QCOMPARE(m_rig.host->canvasUids(), QList<uint>{1000});
}

QTEST_MAIN(TestCanvasStudent)
#include "tst_canvasstudent.moc"
