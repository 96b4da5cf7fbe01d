/*
 * Drives a real classroom window over an in-process room and checks the camera strip from outside:
 * tile order, sizes, scrolling, praise totals and the late creation of tile parts. The teacher's
 * client joins once for the whole run, while each test gets its own RoomHarness in init() and,
 * except for hideButton(), its own window from build(). Stage and microphone changes go through
 * ZoneFrameWrapper and arrive through the event loop, so the tests wait for them before they
 * compare. Students staged before build() are laid out together with the window; those staged
 * afterwards exercise adding and removing on a live strip. The tile manager and praise counters
 * are process-wide, so init() and cleanup() must reset them between tests.
 */
#include "orvane/classroomwindow/camera/customroundedprogressbar.h"
#include "orvane/classroomwindow/camera/peerfunctionview.h"
#include "orvane/classroomwindow/camera/peerpraiseview.h"
#include "orvane/http/courseinfo.h"
#include "tests/orvane/classroomwindow/camera/canvastestsupport.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTest>
#include <QWheelEvent>

using namespace OV;
using namespace OV::Test;

namespace {
constexpr uint kRoom = 7403;
constexpr uint kTeacher = 1000;
} // namespace

// The camera strip of the teacher's client: who gets a tile, in which order, how the strip
// sizes and scrolls, and the lesson's praise counts.
class TestCameraView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void onlyTheTeacher();
    void tilesInUidOrderForStageUsers();
    void stageChangesAddAndRemove();
    void teacherLeavesAndReturns();
    void scrollButtons_data();
    void scrollButtons();
    void wheel_data();
    void wheel();
    void verticalStrip();
    void praiseData();
    void praiseWithoutTile();
    void hideButton();
    void tilesMakeTheirPartsWhenSeen();

private:
    // Lays out the window with m_rig and waits until it is exposed. Students that must be there
    // from the start have to be staged before this call.
    void build();
    // True once uid has a tile that is no longer animating, false after five seconds.
    bool waitStill(uint uid);

    // The other participants of the room, replaced for each test while the teacher's client stays
    // joined.
    std::unique_ptr<RoomHarness> m_room;
    // The strip, canvas and host pointers in the rig are plain pointers into its window. After
    // cleanup() resets the window they must not be used until build() sets them again.
    ClassroomRig m_rig;
    // Expected size of one strip tile for the screen width of 1920 fixed in initTestCase(). The
    // strip height, content width and button limits below are all computed from it.
    QSize m_tile;
};

// Runs once, before any init(), so the local teacher is already in the room when the first harness
// is created.
void TestCameraView::initTestCase()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    // A fixed screen width keeps the tile size, and so every pixel count here, independent of the
    // machine's display.
    setCameraScreenWidthFunction([](const QWidget *) { return 1920; });
    QVERIFY(joinClient(kRoom, kTeacher, RoomWire::kIdentityTeacher, QStringLiteral("Teacher")));
    m_tile = QSize(180, 135);
}

// Takes things down in order of use: the tile manager first, then the room is left, and the
// wrapper goes last because leaveClient() still works through its instance.
void TestCameraView::cleanupTestCase()
{
    PeerViewManager::destroyInstance();
    leaveClient();
    ZoneFrameWrapper::destroyInstance();
    setCameraScreenWidthFunction({});
}

// Runs before each data row as well as each plain test. The praise limit and count are static, so
// without this reset the values left by praiseData() would reach the tests after it.
void TestCameraView::init()
{
    m_room = std::make_unique<RoomHarness>(kRoom);
    PeerPraiseView::setPraiseLimit(10);
    PeerPraiseView::setPraiseCount(0);
}

// The window goes before the tile manager, and both before the harness, so no strip is left
// listening when the room's participants go away.
void TestCameraView::cleanup()
{
    m_rig.window.reset();
    PeerViewManager::destroyInstance();
    m_room.reset();
    // processEvents() alone does not run deleteLater() requests, so they are delivered explicitly;
    // otherwise tiles of this test could live on into the next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void TestCameraView::build()
{
    m_rig.build(QSize(1487, 836));
    // A failing QVERIFY returns from build() only. The calling test is marked as failed but still
    // runs its next lines.
    QVERIFY(QTest::qWaitForWindowExposed(m_rig.window.get()));
}

// Looks the tile up again on each round, since it may not exist until the stage change has
// arrived.
bool TestCameraView::waitStill(uint uid)
{
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        PeerView *t = m_rig.tile(uid);
        if (t && !t->isAnimating())
            return true;
        // qWait() runs the event loop, which both delivers the room change and advances the
        // animation. A plain sleep would never get there.
        QTest::qWait(20);
    }
    return false;
}

// The smallest strip: with a 180 by 135 tile the height is 135 + 10 = 145 and the content width
// 180 + 10 = 190.
void TestCameraView::onlyTheTeacher()
{
    build();
    PeerViewManager *manager = PeerViewManager::instance();
    QCOMPARE(manager->peerViewCount(), 1);
    PeerView *main = m_rig.tile(kTeacher);
    QVERIFY(main && main->isLocal());
    QCOMPARE(main->uid(), kTeacher);
    QCOMPARE(m_rig.strip->height(), m_tile.height() + 10);
    QCOMPARE(m_rig.strip->scrollContent()->minimumWidth(), 1 * (m_tile.width() + 10));
    QCOMPARE(m_rig.strip->uidOrder(), QVector<unsigned int>{kTeacher});
    QCOMPARE(m_rig.strip->stripWidth(), m_tile.width() + 10);
}

void TestCameraView::tilesInUidOrderForStageUsers()
{
    // Already in the room, joined in another order; 2004 is not on stage.
    for (uint uid : {2003u, 2001u, 2004u, 2002u})
        QVERIFY(m_room->joinStudent(uid, QStringLiteral("S%1").arg(uid)));
    // Staged in an order that is neither the joining order nor the uid order, so the sorted result
    // below cannot come from either.
    for (uint uid : {2002u, 2003u, 2001u})
        ZoneFrameWrapper::instance()->setUserStage(uid, true, false);
    // The value 2 in the state is the stage flag. All three must have it before build(), because
    // users staged later are appended in order of arrival instead of being sorted.
    QTRY_VERIFY_WITH_TIMEOUT(roomStateOf(2001) & 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(roomStateOf(2002) & 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(roomStateOf(2003) & 2, 5000);
    build();
    QCOMPARE(m_rig.strip->uidOrder(), (QVector<unsigned int>{kTeacher, 2001, 2002, 2003}));
    QVERIFY(!m_rig.tile(2004));
    QCOMPARE(PeerViewManager::instance()->peerViewCount(), 4);
    QCOMPARE(m_rig.strip->scrollContent()->minimumWidth(), 4 * (m_tile.width() + 10));
    // A user already registered gets no second tile.
    RoomWire::UserInfo again;
    QVERIFY(ZoneFrameWrapper::instance()->findUser(2001, again));
    QVERIFY(!m_rig.strip->addUser(again));
    // A second teacher gets none either.
    QVERIFY(!m_rig.strip->addUser(user(1001, RoomWire::kIdentityTeacher, 2, "T2")));
}

// Covers a live strip, where joining alone gives no tile and only the stage flag does.
void TestCameraView::stageChangesAddAndRemove()
{
    build();
    QVERIFY(m_room->joinStudent(2001, QStringLiteral("S1")));
    QVERIFY(m_room->joinStudent(2002, QStringLiteral("S2")));
    m_room->settle();
    QVERIFY(!m_rig.tile(2001));
    ZoneFrameWrapper::instance()->setUserStage(2002, true, false);
    // Waiting here puts 2002 in the row before 2001 is staged, which fixes the order compared
    // below.
    QVERIFY(waitStill(2002));
    ZoneFrameWrapper::instance()->setUserStage(2001, true, false);
    QVERIFY(waitStill(2001));
    // Appended at the end, whatever the uid.
    QCOMPARE(m_rig.strip->uidOrder(), (QVector<unsigned int>{kTeacher, 2002, 2001}));
    QCOMPARE(m_rig.strip->scrollContent()->minimumWidth(), 3 * (m_tile.width() + 10));

    // The tile outlives its entry in the manager: hasPeerView() turns false first, then removed is
    // emitted, and finally the object is deleted. A QPointer is needed to follow it to the end,
    // and the spy has to be attached before the stage change.
    QPointer<PeerView> leaving = m_rig.tile(2002);
    QSignalSpy removed(leaving.data(), &PeerView::removed);
    ZoneFrameWrapper::instance()->setUserStage(2002, false, false);
    QTRY_VERIFY_WITH_TIMEOUT(!PeerViewManager::instance()->hasPeerView(2002), 5000);
    // It fades and collapses first; the strip shrinks once it reports removed.
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 5000);
    QCOMPARE(m_rig.strip->uidOrder(), (QVector<unsigned int>{kTeacher, 2001}));
    QCOMPARE(m_rig.strip->scrollContent()->minimumWidth(), 2 * (m_tile.width() + 10));
    QTRY_VERIFY_WITH_TIMEOUT(leaving.isNull(), 5000);
}

void TestCameraView::teacherLeavesAndReturns()
{
    // The teacher's leave and return as the strip hears them from the room.
    build();
    PeerView *main = m_rig.tile(kTeacher);
    QVERIFY(main);
    RoomWire::UserInfo me;
    QVERIFY(ZoneFrameWrapper::instance()->findUser(kTeacher, me));
    // Called directly, so the room itself still has the teacher. The tile is not deleted but kept
    // under uid 0 in first place, and addUser() gives the same object its uid back.
    m_rig.strip->OnUserLeave(me);
    QCOMPARE(m_rig.strip->uidOrder(), QVector<unsigned int>{}); // uid 0 is left out
    QCOMPARE(PeerViewManager::instance()->peerView(0), main);
    QCOMPARE(m_rig.strip->stripLayout()->rowWidgets().first(), static_cast<QWidget *>(main));
    QVERIFY(!main->isInRoom());
    QVERIFY(m_rig.strip->addUser(me));
    QCOMPARE(m_rig.tile(kTeacher), main);
    QCOMPARE(m_rig.strip->uidOrder(), QVector<unsigned int>{kTeacher});
    QVERIFY(main->isInRoom());
}

// Buttons are expected up to a width of tiles * 185, inclusive. For three tiles the limit is 3 *
// 185 = 555: widths 554 and 555 show them, 556 hides them.
void TestCameraView::scrollButtons_data()
{
    QTest::addColumn<int>("tiles");
    QTest::addColumn<int>("widthDelta");
    QTest::addColumn<bool>("shown");
    QTest::newRow("1 tile, exactly w + 5") << 1 << 0 << true;
    QTest::newRow("1 tile, one more pixel") << 1 << 1 << false;
    QTest::newRow("3 tiles, exactly") << 3 << 0 << true;
    QTest::newRow("3 tiles, one less") << 3 << -1 << true;
    QTest::newRow("3 tiles, one more") << 3 << 1 << false;
}

void TestCameraView::scrollButtons()
{
    QFETCH(int, tiles);
    QFETCH(int, widthDelta);
    QFETCH(bool, shown);
    // The teacher's tile counts as the first, so tiles - 1 students are staged and a row with one
    // tile adds none.
    for (int i = 1; i < tiles; ++i) {
        QVERIFY(m_room->joinStudent(uint(2000 + i), QStringLiteral("S%1").arg(i)));
        ZoneFrameWrapper::instance()->setUserStage(uint(2000 + i), true, false);
        QTRY_VERIFY_WITH_TIMEOUT(roomStateOf(uint(2000 + i)) & 2, 5000);
    }
    build();
    QCOMPARE(PeerViewManager::instance()->peerViewCount(), tiles);
    const int W = tiles * (m_tile.width() + 5) + widthDelta;
    m_rig.strip->setFixedWidth(W);
    QTRY_COMPARE(m_rig.strip->width(), W);
    // Runs the size and button decision at once for the new width, so the visibility checks need
    // no further waiting.
    m_rig.strip->adjustStripSize();
    QCOMPARE(m_rig.strip->leftButton()->isVisible(), shown);
    QCOMPARE(m_rig.strip->rightButton()->isVisible(), shown);
    QVERIFY(!m_rig.strip->upButton()->isVisible());
    QVERIFY(!m_rig.strip->downButton()->isVisible());
    if (shown) {
        // The button is centred with integer division: in a strip 145 high with a button 60 high,
        // y is (145 - 60) / 2 = 42.
        QCOMPARE(m_rig.strip->leftButton()->pos(),
                 QPoint(15, (m_rig.strip->height() - m_rig.strip->leftButton()->height()) / 2));
        QCOMPARE(m_rig.strip->leftButton()->size(), QSize(24, 60));
    }
}

// The expected moves fit delta / 120 rounded with halves going up, times -50. So 60 gives 0.5,
// rounded to 1 and a move of -50, while -60 gives -0.5, rounded to 0 and no move.
void TestCameraView::wheel_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("moved");
    QTest::newRow("+120") << 120 << -50;
    QTest::newRow("-120") << -120 << 50;
    QTest::newRow("+60 is a notch") << 60 << -50;
    QTest::newRow("+59 is none") << 59 << 0;
    QTest::newRow("-60 rounds up to none") << -60 << 0;
    QTest::newRow("+240") << 240 << -100;
}

void TestCameraView::wheel()
{
    QFETCH(int, delta);
    QFETCH(int, moved);
    for (int i = 1; i < 6; ++i) {
        QVERIFY(m_room->joinStudent(uint(2000 + i), QStringLiteral("S%1").arg(i)));
        ZoneFrameWrapper::instance()->setUserStage(uint(2000 + i), true, false);
        QTRY_VERIFY_WITH_TIMEOUT(roomStateOf(uint(2000 + i)) & 2, 5000);
    }
    build();
    m_rig.strip->setFixedWidth(400);
    QScrollBar *bar = m_rig.strip->scrollArea()->horizontalScrollBar();
    // Starting at 150 with at least 300 to scroll leaves room for the largest move of 100 either
    // way, so clamping at an end cannot hide a wrong step.
    QTRY_VERIFY(bar->maximum() >= 300);
    bar->setValue(150);
    const QPointF at(50, 50);
    QWheelEvent e(at, m_rig.strip->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() delivers the event before it returns, so the bar can be read right after it. The
    // vertical wheel delta moves the horizontal bar.
    QApplication::sendEvent(m_rig.strip, &e);
    QCOMPARE(bar->value(), 150 + moved);
    m_rig.strip->OnClickRightScrollBtn();
    QCOMPARE(bar->value(), bar->maximum());
    m_rig.strip->OnClickLeftScrollBtn();
    QCOMPARE(bar->value(), 0);
}

void TestCameraView::verticalStrip()
{
    for (int i = 1; i < 4; ++i) {
        QVERIFY(m_room->joinStudent(uint(2000 + i), QStringLiteral("S%1").arg(i)));
        ZoneFrameWrapper::instance()->setUserStage(uint(2000 + i), true, false);
        QTRY_VERIFY_WITH_TIMEOUT(roomStateOf(uint(2000 + i)) & 2, 5000);
    }
    build();
    PeerView *tile = m_rig.tile(2001);
    m_rig.strip->setOrientation(0); // unchanged: nothing
    QCOMPARE(tile->orientation(), 0);
    m_rig.strip->setOrientation(1);
    QCOMPARE(tile->orientation(), 1);
    // Four tiles need 4 * (135 + 5) + 5 = 565 pixels. Unlike the horizontal case, an exact fit
    // shows no buttons; they appear at 564.
    const int e = 4 * (m_tile.height() + 5) + 5;
    m_rig.strip->setMaximumStripHeight(e);
    m_rig.strip->adjustStripSize();
    QCOMPARE(m_rig.strip->height(), e);
    QVERIFY(!m_rig.strip->upButton()->isVisible());
    m_rig.strip->setMaximumStripHeight(e - 1);
    m_rig.strip->adjustStripSize();
    QCOMPARE(m_rig.strip->height(), e - 1);
    QVERIFY(m_rig.strip->upButton()->isVisible());
    QVERIFY(m_rig.strip->downButton()->isVisible());
    QVERIFY(!m_rig.strip->leftButton()->isVisible());
    // Strip tiles of a vertical strip cannot be dragged.
    QVERIFY(!tile->isMovable());
    // A tile leaving a vertical strip collapses from its own height, never growing first.
    PeerView *leaving = m_rig.tile(2002);
    const int startHeight = leaving->height();
    const int startWidth = leaving->width();
    int tallest = 0;
    int widest = 0;
    QPointer<PeerView> watched(leaving);
    // Declared after the variables its lambda captures by reference, so the timer is destroyed
    // first even if a check returns early.
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (watched) {
            tallest = qMax(tallest, watched->height());
            widest = qMax(widest, watched->width());
        }
    });
    sampler.start(5);
    ZoneFrameWrapper::instance()->setUserStage(2002, false, false);
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 5000);
    // Proves that at least one sample was taken; with none, the upper limit on the height would
    // pass without testing anything.
    QVERIFY(tallest > 0);
    QVERIFY2(tallest <= startHeight, qPrintable(QString::number(tallest)));
    QCOMPARE(widest, startWidth);

    m_rig.strip->setOrientation(0);
    QVERIFY(tile->isMovable());
    QVERIFY(m_rig.strip->stripLayout()->hasLeadingStretch());
}

// The reply's total becomes the praise limit and its entries replace the counts. A limit of 0
// hides the praise button on existing and later tiles, and a positive one brings it back.
void TestCameraView::praiseData()
{
    for (uint uid : {2001u, 2002u}) {
        QVERIFY(m_room->joinStudent(uid, QStringLiteral("S%1").arg(uid)));
        if (uid == 2001)
            ZoneFrameWrapper::instance()->setUserStage(uid, true, false);
    }
    QTRY_VERIFY_WITH_TIMEOUT(roomStateOf(2001) & 2, 5000);
    build();
    PeerView *tile = m_rig.tile(2001);
    QVERIFY(tile && tile->functionBar());
    QPushButton *praise = tile->functionBar()->button(PeerFunctionView::GivePraisingButton);
    QVERIFY(praise);
    // isHidden() reads the button's own flag, so the result does not depend on whether the
    // function bar around it is showing.
    QVERIFY(!praise->isHidden());

    GetPraiseResponse reply;
    reply.total = 0;
    reply.praises = {{2001, 3}, {2002, 1}, {2001, 4}};
    m_rig.strip->applyPraiseData(reply);
    QVERIFY(praise->isHidden());
    QCOMPARE(tile->praiseView()->count(), 4);
    QCOMPARE(m_rig.strip->praiseCountOf(2001), 4); // a later entry wins
    QCOMPARE(PeerPraiseView::praiseLimit(), 0);
    // The repeated uid counts once, with its last value: 4 for 2001 plus 1 for 2002.
    QCOMPARE(PeerPraiseView::praiseCount(), 5);
    // A tile made afterwards hides the button too.
    ZoneFrameWrapper::instance()->setUserStage(2002, true, false);
    QVERIFY(waitStill(2002));
    PeerView *late = m_rig.tile(2002);
    QVERIFY(late->functionBar()->button(PeerFunctionView::GivePraisingButton)->isHidden());

    reply.total = 10;
    // Read as a signed 32-bit number, 0x80000000 is negative. It is taken as 0, so the total
    // becomes 2 + 0 = 2.
    reply.praises = {{2001, 2}, {2002, 0x80000000u}}; // a negative count on the wire
    m_rig.strip->applyPraiseData(reply);
    QVERIFY(!praise->isHidden());
    QCOMPARE(tile->praiseView()->count(), 2);
    QCOMPARE(m_rig.strip->praiseCountOf(2002), 0);
    QCOMPARE(PeerPraiseView::praiseCount(), 2);
}

// A user who is in the room but not on stage has no tile, yet the strip still counts the praise,
// announces the uid with its new count and raises the process-wide total by one each time.
void TestCameraView::praiseWithoutTile()
{
    QVERIFY(m_room->joinStudent(2001, QStringLiteral("S1")));
    build();
    QSignalSpy changed(m_rig.strip, &CameraView::signal_userPraisedChanged);
    const int given = PeerPraiseView::praiseCount();
    m_rig.strip->OnUserPraised(2001);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 2001);
    QCOMPARE(changed.at(0).at(1).toInt(), 1);
    m_rig.strip->OnUserPraised(2001);
    QCOMPARE(changed.at(1).at(1).toInt(), 2);
    QCOMPARE(PeerPraiseView::praiseCount(), given + 2);
}

// Needs no room or window. The signal carries true when hiding is asked for and false for showing,
// and each click swaps which of the two buttons is visible.
void TestCameraView::hideButton()
{
    VideoHideBtn button;
    button.show();
    QSignalSpy clicked(&button, &VideoHideBtn::signal_hideClicked);
    QVERIFY(button.hideButton()->isVisible());
    QVERIFY(!button.showButton()->isVisible());
    QCOMPARE(button.hideButton()->toolTip(), QStringLiteral("隐藏头像"));
    button.hideButton()->click();
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toBool(), true);
    QVERIFY(!button.hideButton()->isVisible());
    QVERIFY(button.showButton()->isVisible());
    button.showButton()->click();
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(clicked.at(1).at(0).toBool(), false);
    QVERIFY(button.hideButton()->isVisible());
}

void TestCameraView::tilesMakeTheirPartsWhenSeen()
{
    // With the program's skin, so the avatar and the icons are pictures.
    QVERIFY(applyProgramSkin());
    // A failed check leaves the function at once, so a destructor restores the plain style;
    // otherwise the skin would stay on for later tests.
    struct PlainAgain { ~PlainAgain() { qApp->setStyleSheet(QString()); } } plainAgain;
    // Twelve students on stage; the strip's 1600 pixels show the teacher and seven of them.
    // The last two share a name, so their tiles must look alike.
    for (uint i = 1; i <= 12; ++i) {
        const uint uid = 2000 + i;
        QVERIFY(m_room->joinStudent(uid, i > 10 ? QStringLiteral("Twin") : QStringLiteral("S%1").arg(i)));
        ZoneFrameWrapper::instance()->setUserStage(uid, true, false);
        QTRY_VERIFY_WITH_TIMEOUT(roomStateOf(uid) & 2, 5000);
    }
    build();
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.tile(2001)->hasParts(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.tile(kTeacher)->hasParts(), 5000);
    // These are the twelfth and thirteenth tiles. At 190 pixels each they start near 2090 and
    // 2280, well outside the 1600 visible pixels, so nothing has painted them yet.
    PeerView *early = m_rig.tile(2011);
    PeerView *late = m_rig.tile(2012);
    QVERIFY(!early->hasParts());
    QVERIFY(!late->hasParts());
    if (qEnvironmentVariableIsSet("OV_GRAB_DIR"))
        m_rig.window->grab(QRect(0, 0, 1600, 200)).save(qEnvironmentVariable("OV_GRAB_DIR") + QStringLiteral("/strip.png"));

    // The same changes reach a tile with its parts made and one without; both end alike.
    for (uint uid : {2011u, 2012u})
        ZoneFrameWrapper::instance()->setUserMic(uid, true);
    QTRY_VERIFY_WITH_TIMEOUT(early->userStateBits() & 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(late->userStateBits() & 1, 5000);
    // Asking for the name label makes the parts of early. Nothing may ask late for a part before
    // its grab, or the two would no longer take different paths.
    QCOMPARE(early->nameLabel()->text(), QStringLiteral("Twin"));
    QVERIFY(early->hasParts());
    QVERIFY(early->levelBar()->isVisible());
    for (uint uid : {2011u, 2012u})
        ZoneFrameWrapper::instance()->setUserMic(uid, false);
    QTRY_VERIFY_WITH_TIMEOUT(!(early->userStateBits() & 1), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!(late->userStateBits() & 1), 5000);
    // Both microphone changes have reached late by now, so its parts must later be made from the
    // stored state alone.
    QVERIFY(!late->hasParts());
    // Painted, the tile makes its parts in that same paint.
    const QImage lateGrab = late->grab().toImage();
    QVERIFY(late->hasParts());
    const QImage earlyGrab = early->grab().toImage();
    if (qEnvironmentVariableIsSet("OV_GRAB_DIR")) {
        earlyGrab.save(qEnvironmentVariable("OV_GRAB_DIR") + QStringLiteral("/tile-early.png"));
        lateGrab.save(qEnvironmentVariable("OV_GRAB_DIR") + QStringLiteral("/tile-late.png"));
    }
    // Equal names and equal states must give equal pixels, whether the parts followed each change
    // or were made at the end.
    QCOMPARE(lateGrab, earlyGrab);
    for (PeerView *tile : {early, late}) {
        QVERIFY(tile->nameLabel()->isVisible());
        QVERIFY(tile->defaultAvatar()->isVisible());
        QVERIFY(tile->micOffIcon()->isVisible());
        QVERIFY(!tile->micOnIcon()->isVisible());
        QVERIFY(!tile->levelBar()->isVisible());
    }

    // Scrolled into the viewport, a tile makes its parts when painted there.
    PeerView *tenth = m_rig.tile(2010);
    QVERIFY(!tenth->hasParts());
    QScrollBar *bar = m_rig.strip->scrollArea()->horizontalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    QTRY_VERIFY_WITH_TIMEOUT(tenth->hasParts(), 5000);
    QVERIFY(tenth->nameLabel()->isVisible());
}

QTEST_MAIN(TestCameraView)
#include "tst_cameraview.moc"
