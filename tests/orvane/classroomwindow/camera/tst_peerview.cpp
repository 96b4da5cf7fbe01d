/*
 * Drives camera tiles through Qt Test, with one client joined as teacher and simulated
 * participants sharing its room. Each test makes PeerView tiles on a strip, enters them in the
 * PeerViewManager registry where routing matters, and then feeds frames, room state or clicks and
 * checks what the tile shows. Video and state go from the room frame through the registry to the
 * tile by uid, while clicks on a tile's function bar go back out as calls on the client's frame.
 * The client lasts for the whole run, but window, room harness and registry are made anew around
 * each test. Much of this happens later, on queued events or animations, so positive checks poll
 * and negative ones first wait for proof that something was sent.
 */
#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/customroundedprogressbar.h"
#include "orvane/classroomwindow/camera/peerfunctionview.h"
#include "orvane/classroomwindow/camera/peerpraiseview.h"
#include "base/video/videodisplaywidget.h"
#include "base/widgets/labelshadoweffect.h"
#include "base/widgets/toastwidget.h"
#include "tests/orvane/classroomwindow/camera/cameratestsupport.h"
#include "tests/support/crossthreadspy.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <vector>

using namespace OV;
using namespace OV::Test;

namespace {

// The client and every RoomHarness use this same number, which is how the client comes to see the
// students that a test joins.
constexpr uint kRoom = 7201;
constexpr uint kTeacher = 1000;
// kStage and kMic are bits of one user state mask: kStage | kMic is 3, on stage with the
// microphone on. The tile's userStateBits() is tested against the same bits.
constexpr uint kStage = 2;
constexpr uint kMic = 1;

// Stands in for the real screen width, so tile sizes do not depend on the machine. A test that
// needs another width must set it before it makes its tile; init() puts 1920 back.
int g_screenWidth = 1920;

} // namespace

// Tiles of one client (the process's wrapper) fed by other participants' frames.
class TestPeerView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // Qt Test runs the slots in the order declared here, with init() and cleanup() around each one
    // and around each row of a _data table. No test may therefore count on tiles or registry
    // entries left by the one before.
    void routesEachSendersPicture();
    void levels_data();
    void levels();
    void levelSources();
    void placeholderBindsTheTeacher();
    void deviceMarks_data();
    void deviceMarks();
    void awayHidesAndRestoresDeviceMark();
    void longNameIsElided();
    void nameIsPlainText();
    void textOverVideoIsShadowed();
    void surfaceComesWithTheFirstFrame();
    void stateChangesWithoutTileAreDropped();
    void functionBarButtonSets_data();
    void functionBarButtonSets();
    void functionBarClicksAndEcho();
    void functionBarPlacement_data();
    void functionBarPlacement();
    void functionBarHandOver();
    void stageInvitation();
    void registryFollowsTheRoomFrame();
    void registryGoingAfterTheWrapperMakesNoWrapper();

private:
    // The tile belongs to m_strip, so callers must not delete it. Pass false for registered when
    // the test drives the tile directly and wants no registry entry for its uid.
    PeerView *makeTile(const RoomWire::UserInfo &info, bool registered = true);

    std::unique_ptr<RoomHarness> m_room;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window, and so valid only between init() and cleanup(); init() makes a new one
    // for each test.
    QWidget *m_strip = nullptr;
};

void TestPeerView::initTestCase()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QVERIFY(applyProgramSkin());
    // The function reads g_screenWidth at each call rather than keeping a copy, so a later change
    // of the variable takes effect without installing it again.
    setCameraScreenWidthFunction([](const QWidget *) { return g_screenWidth; });
    RoomWire::Control::setVideoRate(30);
    QVERIFY(joinClient(kRoom, kTeacher, RoomWire::kIdentityTeacher, QStringLiteral("Teacher")));
}

void TestPeerView::cleanupTestCase()
{
    // The registry goes while the wrapper still exists, and the client leaves before its wrapper
    // is destroyed. The opposite order for the registry has its own test,
    // registryGoingAfterTheWrapperMakesNoWrapper().
    PeerViewManager::destroyInstance();
    leaveClient();
    ZoneFrameWrapper::destroyInstance();
    setCameraScreenWidthFunction({});
}

void TestPeerView::init()
{
    g_screenWidth = 1920;
    m_room = std::make_unique<RoomHarness>(kRoom);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1200, 500);
    m_strip = new QWidget(m_window.get());
    m_strip->setGeometry(0, 0, 1200, 200);
    // Makes the registry now, after cleanup() destroyed the last one, so that numbering starts
    // again and no uid is known from an earlier test.
    PeerViewManager::instance();
}

void TestPeerView::cleanup()
{
    // The window goes first and takes the strip and its tiles along, so the tiles end while the
    // registry they may be entered in still exists. The room harness follows last.
    m_window.reset();
    // This also runs after a test that has destroyed the registry itself, and once more in
    // cleanupTestCase(), so destroyInstance() has to accept that there is none.
    PeerViewManager::destroyInstance();
    m_room.reset();
    // The client outlives the test, and so would its call log. Clearing it keeps one test's calls
    // out of the next one's counts.
    RoomWire::Control::clearCallLog(ZoneFrameWrapper::instance()->zoneFrame());
    QCoreApplication::processEvents();
}

PeerView *TestPeerView::makeTile(const RoomWire::UserInfo &info, bool registered)
{
    PeerViewManager *manager = PeerViewManager::instance();
    auto *tile = new PeerView(false, manager->nextIndex(), 0, m_strip);
    // Spreads tiles over six columns 190 apart: index 0 lands at x = 5, index 5 at 955, and index
    // 6 wraps back to 5. The index only moves on with registration, so unregistered tiles made in
    // a row share one place.
    tile->move(5 + (manager->nextIndex() % 6) * 190, 5);
    // The user is set before the tile is registered and shown, so whatever registration or showing
    // triggers already finds the uid, identity and state bits in place.
    tile->setUserInfo(info);
    if (registered)
        manager->addPeerView(info.uid, tile);
    tile->show();
    return tile;
}

void TestPeerView::routesEachSendersPicture()
{
    // Each sender has a flat colour of its own, so a frame that reaches the wrong tile shows at
    // once. In BT.601 (81, 90, 240) is red and (145, 54, 34) is green; swapped chroma planes would
    // show as a wrong hue too.
    struct Sender { uint uid; int y, u, v; };
    const Sender senders[] = {{2001, 81, 90, 240}, {2002, 145, 54, 34}, {2003, 60, 170, 120},
                              {kTeacher, 170, 166, 16}};
    RoomWire::IZoneFrame *client = ZoneFrameWrapper::instance()->zoneFrame();
    for (const Sender &s : senders)
        RoomWire::Control::setVideoColor(s.uid, uint8_t(s.y), uint8_t(s.u), uint8_t(s.v));
    for (uint uid : {2001u, 2002u, 2003u, 2004u, 2005u}) {
        RoomParticipant *p = m_room->joinStudent(uid, QStringLiteral("S%1").arg(uid));
        QVERIFY(p);
        if (uid == 2004)
            p->frame->openScreenCapture(nullptr); // screen only
        else
            p->frame->openCamera(nullptr);
    }
    // The client sends its own picture and makes no startPlay() call for itself. The teacher's
    // tile thus covers the local path, the other tiles the remote one.
    client->openCamera(nullptr);
    for (uint uid : {2001u, 2002u, 2003u, 2005u})
        client->startPlay(uid, 0);
    // The second argument picks the stream: 0 is the camera, 1 the screen. User 2004 sends only a
    // screen, which is played here but must not end up in a camera tile.
    client->startPlay(2004, 1);

    // The pointers are guarded because a removed tile deletes itself after its fade. The entry for
    // 2002 turns null during the test, and the end of the test waits for exactly that.
    QHash<uint, QPointer<PeerView>> tiles;
    tiles[kTeacher] = makeTile(user(kTeacher, RoomWire::kIdentityTeacher, kStage | kMic, "Teacher"));
    tiles[2001] = makeTile(user(2001, RoomWire::kIdentityStudent, kStage, "S2001"));
    tiles[2002] = makeTile(user(2002, RoomWire::kIdentityStudent, kStage, "S2002"));
    tiles[2003] = makeTile(user(2003, RoomWire::kIdentityStudent, kStage, "S2003"));
    tiles[2004] = makeTile(user(2004, RoomWire::kIdentityStudent, kStage, "S2004"));
    // 2005 sends, but is off stage.
    tiles[2005] = makeTile(user(2005, RoomWire::kIdentityStudent, 0, "S2005"));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    for (const Sender &s : senders) {
        PeerView *tile = tiles[s.uid];
        QTRY_VERIFY_WITH_TIMEOUT(tile->videoSurface()->isVisible(), 10000);
        // The appear fade would tint the grab.
        QTRY_VERIFY(!tile->isAnimating());
        QVERIFY(!tile->defaultAvatar()->isVisible());
        // Waits for several stored frames before the grab, so the check rests on a running stream
        // and not on a single lucky frame.
        QTRY_VERIFY(tile->videoSurface()->framesStored() >= 3);
        const QImage grab = tile->grab().toImage();
        const QColor got = grab.pixelColor(grab.width() / 2, grab.height() / 2);
        const QColor want = bt601(s.y, s.u, s.v);
        QVERIFY2(near(got, want), qPrintable(QStringLiteral("uid %1: (%2,%3,%4)")
                                                 .arg(s.uid).arg(got.red()).arg(got.green()).arg(got.blue())));
    }
    // For a look by eye: OV_GRAB_DIR=<folder>.
    if (qEnvironmentVariableIsSet("OV_GRAB_DIR"))
        m_window->grab().save(qEnvironmentVariable("OV_GRAB_DIR") + QStringLiteral("/tiles.png"));
    // The screen stream reaches no tile.
    QTRY_VERIFY(RoomWire::Control::videoFramesSent(client, 2004, 1) >= 5);
    // The wait above proves that screen frames did reach the client, so a count of zero means they
    // were kept from the tile and not merely late.
    QCOMPARE(tiles[2004]->videoSurface()->framesStored(), 0ull);
    QVERIFY(!tiles[2004]->videoSurface()->isVisible());
    // Frames of an off-stage user leave the avatar.
    QTRY_VERIFY(RoomWire::Control::videoFramesSent(client, 2005, 0) >= 5);
    // Runs whatever the frames may have queued for the tile. Without this the two checks below
    // could pass only because the work had not been done yet.
    QCoreApplication::processEvents();
    QVERIFY(!tiles[2005]->videoSurface()->isVisible());
    QVERIFY(tiles[2005]->defaultAvatar()->isVisible());

    // Going off stage brings the avatar back for good.
    tiles[2001]->setStageState(false);
    // The count sent so far is taken after the tile went off stage. Waiting for five more than
    // that guarantees that new frames were sent while the tile should ignore them.
    const quint64 sent = RoomWire::Control::videoFramesSent(client, 2001, 0);
    QTRY_VERIFY(RoomWire::Control::videoFramesSent(client, 2001, 0) >= sent + 5);
    QCoreApplication::processEvents();
    QVERIFY(!tiles[2001]->videoSurface()->isVisible());
    QVERIFY(tiles[2001]->defaultAvatar()->isVisible());
    QVERIFY(tiles[2001]->statusLabel()->isVisible());

    // A removed tile gets no frame while it fades out.
    PeerViewManager::instance()->removePeerView(2002);
    QVERIFY(!PeerViewManager::instance()->hasPeerView(2002));
    QVERIFY(tiles[2002]);
    // removePeerView() ends the routing at once but leaves the tile alive for its fade. The stored
    // count is taken now and must not grow while at least three more frames are sent.
    const quint64 stored = tiles[2002]->videoSurface()->framesStored();
    const quint64 sent2 = RoomWire::Control::videoFramesSent(client, 2002, 0);
    QTRY_VERIFY(RoomWire::Control::videoFramesSent(client, 2002, 0) >= sent2 + 3);
    // The fade may finish during the wait above, in which case the tile is gone and there is
    // nothing left to compare.
    if (tiles[2002])
        QCOMPARE(tiles[2002]->videoSurface()->framesStored(), stored);
    QTRY_VERIFY_WITH_TIMEOUT(!tiles[2002], 5000);
    client->closeCamera();
}

void TestPeerView::levels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("blocks");
    // The rows fit eight blocks over 0 to 100, rounded down: 50 * 8 / 100 lights 4, while 12 * 8 /
    // 100 is 0.96 and lights none.
    QTest::newRow("50") << 50 << 4;
    QTest::newRow("100") << 100 << 8;
    QTest::newRow("12") << 12 << 0;
    QTest::newRow("0") << 0 << 0;
}

void TestPeerView::levels()
{
    QFETCH(int, level);
    QFETCH(int, blocks);
    // The tile is left out of the registry, so the level under test is the one given straight to
    // setVolume(). Where registered tiles get their levels is the subject of levelSources().
    PeerView *tile = makeTile(user(2101, RoomWire::kIdentityStudent, kStage | kMic, "S"), false);
    m_window->show();
    QVERIFY(tile->levelBar()->isVisible());
    QCOMPARE(tile->levelBar()->size(), QSize(12, 50));
    tile->setVolume(level);
    QCOMPARE(tile->levelBar()->filledBlockCount(), blocks);
    QCOMPARE(litBlocks(tile->levelBar()), blocks);
    // The microphone off hides the bar and shows the off icon.
    tile->setMicState(false);
    QVERIFY(!tile->levelBar()->isVisible());
    QVERIFY(tile->micOffIcon()->isVisible());
    QVERIFY(!tile->micOnIcon()->isVisible());
}

void TestPeerView::levelSources()
{
    QVERIFY(m_room->joinStudent(2111, QStringLiteral("S2111")));
    RoomWire::Control::setAudioLevel(kTeacher, 77);
    // Only the low 16 bits carry a remote level.
    RoomWire::Control::setAudioLevel(2111, 0x10032);
    PeerView *mine = makeTile(user(kTeacher, RoomWire::kIdentityTeacher, kStage | kMic, "T"));
    PeerView *other = makeTile(user(2111, RoomWire::kIdentityStudent, kStage | kMic, "S"));
    QTRY_COMPARE_WITH_TIMEOUT(mine->levelBar()->value(), 77, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(other->levelBar()->value(), 50, 3000);
    // The levels were set through static calls and not on m_room, so dropping the room would not
    // undo them. Overwriting both keeps 77 and 50 from reaching later tests.
    RoomWire::Control::setAudioLevel(kTeacher, -1);
    RoomWire::Control::setAudioLevel(2111, -1);
}

void TestPeerView::placeholderBindsTheTeacher()
{
    PeerViewManager *manager = PeerViewManager::instance();
    auto *placeholder = new PeerView(true, manager->nextIndex(), 0, m_strip);
    manager->addMainSpeakerPlaceholder(placeholder);
    QVERIFY(placeholder->teacherLeavePicture());
    // The window is never shown in this test, so isVisible() would be false for everything.
    // isVisibleTo() asks whether the part would show if the tile did.
    QVERIFY(!placeholder->statusLabel()->isVisibleTo(placeholder));
    QVERIFY(placeholder->titleLabel()->isVisibleTo(placeholder));
    // The placeholder takes an index like any other tile. Binding a teacher to it later reuses the
    // tile, so the count must still be 1 after that.
    QCOMPARE(manager->nextIndex(), 1);
    QSignalSpy bound(manager, &PeerViewManager::realTeacherAdded);

    PeerView *tile = manager->bindMainSpeaker(user(1500, RoomWire::kIdentityTeacher, kStage, "Wang"));
    QCOMPARE(tile, placeholder);
    QCOMPARE(bound.count(), 1);
    QCOMPARE(bound.at(0).at(0).toUInt(), 1500u);
    // The same tile changes its key: the registry held it under uid 0 as a placeholder and holds
    // it under 1500 once bound. Unbinding moves it back to 0, so a lookup by the old key must fail
    // each time.
    QCOMPARE(manager->peerView(1500), placeholder);
    QVERIFY(!manager->hasPeerView(0));
    QVERIFY(!placeholder->teacherLeavePicture()->isVisibleTo(placeholder));
    QCOMPARE(placeholder->nameLabel()->text(), QStringLiteral("Wang"));
    QCOMPARE(manager->nextIndex(), 1);

    // A second teacher finds no placeholder.
    QCOMPARE(manager->bindMainSpeaker(user(1501, RoomWire::kIdentityTeacher, kStage, "Li")),
             static_cast<PeerView *>(nullptr));
    QCOMPARE(bound.count(), 1);
    QCOMPARE(placeholder->uid(), 1500u);

    // The teacher leaves: back to the placeholder.
    manager->unbindMainSpeaker(1500);
    QCOMPARE(manager->peerView(0), placeholder);
    QVERIFY(!manager->hasPeerView(1500));
    QVERIFY(placeholder->teacherLeavePicture()->isVisibleTo(placeholder));

    // A uid registered twice keeps its first tile and the counter.
    PeerView *first = makeTile(user(2120, RoomWire::kIdentityStudent, kStage, "A"));
    const int next = manager->nextIndex();
    auto *second = new PeerView(false, next, 0, m_strip);
    // The registry refuses the second tile for 2120 without deleting it or using up an index. The
    // strip still owns it.
    manager->addPeerView(2120, second);
    QCOMPARE(manager->peerView(2120), first);
    QCOMPARE(manager->nextIndex(), next);
}

void TestPeerView::deviceMarks_data()
{
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<uint>("bits");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");

    // In the mask, bit 1 is the microphone and bit 2 the camera, so 3 asks for the one combined
    // mark instead of two separate ones.
    QTest::newRow("both") << 1920 << 3u << "PeerViewMicCameraUnAuthState" << QSize(150, 28);
    QTest::newRow("microphone") << 1920 << 1u << "PeerViewMicUnAuthState" << QSize(104, 28);
    QTest::newRow("camera") << 1920 << 2u << "PeerViewCameraUnAuthState" << QSize(104, 28);
    // A 1200-wide screen gives 112-wide strip tiles: the mark shrinks, keeping its ratio.
    QTest::newRow("both, narrow strip") << 1200 << 3u << "PeerViewMicCameraUnAuthState" << QSize(112, 20);
    // At 104 this mark already fits into the 112-wide tile and keeps its size. The combined one is
    // 150 wide and is scaled to 112, its height going from 28 to 28 * 112 / 150 = 20.9, cut to 20.
    QTest::newRow("microphone, narrow strip") << 1200 << 1u << "PeerViewMicUnAuthState" << QSize(104, 28);
}

void TestPeerView::deviceMarks()
{
    QFETCH(int, screenWidth);
    QFETCH(uint, bits);
    QFETCH(QString, name);
    QFETCH(QSize, size);
    // Has to come before makeTile(), because the tile takes its strip size from the screen width
    // in force when it is made.
    g_screenWidth = screenWidth;
    PeerView *tile = makeTile(user(2130, RoomWire::kIdentityStudent, kStage, "S"));
    QCOMPARE(tile->size(), PeerView::stripTileSize(m_window.get()));
    m_window->show();
    PeerViewManager::instance()->OnUserDeviceAuthStateChanged(2130, bits);
    QVERIFY(tile->deviceAuthMark());
    QCOMPARE(tile->deviceAuthMark()->objectName(), name);
    QCOMPARE(tile->deviceAuthMark()->size(), size);
    QVERIFY(tile->deviceAuthMark()->isVisible());
    const QPoint offCentre = tile->deviceAuthMark()->geometry().center() - tile->rect().center();
    // Centres of whole-pixel rectangles are rounded, and the mark and the tile may round
    // differently, so a small offset is allowed.
    QVERIFY(offCentre.manhattanLength() <= 2);
    QCOMPARE(PeerViewManager::instance()->deviceAuthState(2130), bits);
    PeerViewManager::instance()->OnUserDeviceAuthStateChanged(2130, 0);
    QVERIFY(!tile->deviceAuthMark()->isVisible());
    QCOMPARE(PeerViewManager::instance()->deviceAuthState(2130), 0u);
}

void TestPeerView::awayHidesAndRestoresDeviceMark()
{
    PeerViewManager *manager = PeerViewManager::instance();
    // Marks remembered before the tile exists show when it is first shown.
    manager->OnUserDeviceAuthStateChanged(2140, 3);
    manager->OnUserAFKStateChanged(2140, 1);
    m_window->show();
    PeerView *tile = makeTile(user(2140, RoomWire::kIdentityStudent, kStage, "S"));
    QVERIFY(tile->afkMark() && tile->afkMark()->isVisible());
    QCOMPARE(tile->afkMark()->size(), QSize(84, 29));
    // Being away outranks the device mark: the mark exists but stays hidden. Once the user is back
    // it must return with the bits remembered earlier, without a new device message.
    QVERIFY(tile->deviceAuthMark() && !tile->deviceAuthMark()->isVisible());
    manager->OnUserAFKStateChanged(2140, 0);
    QVERIFY(!tile->afkMark()->isVisible());
    QVERIFY(tile->deviceAuthMark()->isVisible());
    QCOMPARE(tile->deviceAuthMark()->objectName(), QStringLiteral("PeerViewMicCameraUnAuthState"));
    // A user who leaves the room loses both remembered marks.
    manager->OnUserAFKStateChanged(2140, 1);
    manager->OnUserDeleted(user(2140, 6, 0, ""));
    // If these marks outlived the user, a later tile for the same uid would start out with them,
    // just as the tile in this test did.
    QVERIFY(!manager->isAFK(2140));
    QCOMPARE(manager->deviceAuthState(2140), 0u);
}

void TestPeerView::longNameIsElided()
{
    m_window->show();
    PeerView *tile = makeTile(user(2150, RoomWire::kIdentityStudent, kStage,
                                   "A rather long participant name that cannot fit"));
    // The label gets the tile's width less 22 on one side and 25 on the other, and the name is cut
    // to fit that.
    QCOMPARE(tile->nameLabel()->width(), tile->width() - 22 - 25);
    QVERIFY(tile->nameLabel()->text().endsWith(QChar(0x2026)));
    const int shown = tile->nameLabel()->text().size();
    tile->setFixedSize(400, 300);
    QCoreApplication::processEvents();
    // A longer text after widening shows that the name is elided again from the full string.
    // Working from the already shortened text could never bring letters back.
    QVERIFY(tile->nameLabel()->text().size() > shown);
    PeerView *shortName = makeTile(user(2151, RoomWire::kIdentityStudent, kStage, "Li"));
    QCOMPARE(shortName->nameLabel()->text(), QStringLiteral("Li"));
}

void TestPeerView::nameIsPlainText()
{
    PeerView *tile = makeTile(user(2160, RoomWire::kIdentityStudent, kStage, "<b>x</b>"));
    QCOMPARE(tile->nameLabel()->textFormat(), Qt::PlainText);
    // The markup has to come out letter for letter. A participant chooses the name, and a label
    // left to detect rich text would show a bold x instead.
    QCOMPARE(tile->nameLabel()->text(), QStringLiteral("<b>x</b>"));
}

// Text over video, the name and the praise count alike, has a dark soft shadow cast from the
// text alone.
void TestPeerView::textOverVideoIsShadowed()
{
    m_window->show();
    PeerView *tile = makeTile(user(2161, RoomWire::kIdentityStudent, kStage, "Shadowed"));
    tile->praiseView()->countLabel()->setText(QStringLiteral("×2"));
    tile->praiseView()->countLabel()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY(!tile->isAnimating());
    tile->grab();
    for (QLabel *label : {tile->nameLabel(), tile->praiseView()->countLabel()}) {
        auto *shadow = qobject_cast<LabelShadowEffect *>(label->graphicsEffect());
        QVERIFY(shadow);
        QCOMPARE(shadow->offset(), QPointF(1, 1));
        QCOMPARE(shadow->blurRadius(), 5.0);
        QCOMPARE(shadow->color(), QColor(0x27, 0x27, 0x27));
        // One shadow in spite of the explicit grab() on top of normal painting shows that the
        // shadow is kept and reused, not rendered again at each paint.
        QCOMPARE(shadow->shadowsMade(), 1);
    }
}

// A tile makes its video surface with its user's first frame; it shows it, over the avatar,
// once the surface holds one; a user off stage never gets one.
void TestPeerView::surfaceComesWithTheFirstFrame()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    PeerViewManager *manager = PeerViewManager::instance();
    // One tile is painted, so it has its overlay, before its first frame; one is not.
    PeerView *painted = makeTile(user(2180, RoomWire::kIdentityStudent, kStage, "Painted"));
    PeerView *dormant = makeTile(user(2182, RoomWire::kIdentityStudent, kStage, "Dormant"));
    PeerView *offStage = makeTile(user(2181, RoomWire::kIdentityStudent, 0, "Off"));
    // This call is what sets the two tiles apart: asking for the name label makes the overlay
    // parts. Do not ask dormant for any part before its hasParts() checks, or they lose their
    // meaning.
    QVERIFY(painted->nameLabel());
    QVERIFY(!dormant->hasParts());
    QVERIFY(!painted->hasVideoSurface());

    // A 64 x 48 picture needs 3072 luma bytes and, at half the size both ways, 768 for each chroma
    // plane. The frame holds only raw pointers, so these vectors must outlive the last
    // OnVideoData() call.
    std::vector<uint8_t> y(64 * 48, 200), u(32 * 24, 90), v(32 * 24, 160);
    RoomWire::VideoFrame frame;
    frame.y = y.data();
    frame.u = u.data();
    frame.v = v.data();
    frame.width = 64;
    frame.height = 48;
    frame.y_stride = 64;
    frame.u_stride = frame.v_stride = 32;

    for (uint uid : {2180u, 2181u, 2182u})
        manager->OnVideoData(uid, frame);
    // OnVideoData() only queues the making of the surface; nothing exists until the tile's events
    // run.
    QVERIFY(!painted->hasVideoSurface());
    // Delivers just the queued calls for this one tile and no paint events. That is how the next
    // two lines can show that a surface is made without the overlay parts being made as well.
    QCoreApplication::sendPostedEvents(dormant, QEvent::MetaCall);
    QVERIFY(dormant->hasVideoSurface());
    QVERIFY(!dormant->hasParts());
    QCoreApplication::processEvents();
    for (PeerView *tile : {painted, dormant}) {
        QVERIFY(tile->hasVideoSurface());
        // The first frame came before there was a surface to hold it.
        QCOMPARE(tile->videoSurface()->framesStored(), 0ull);
        QVERIFY(!tile->videoSurface()->isVisible());
        QVERIFY(tile->defaultAvatar()->isVisible());
    }

    for (uint uid : {2180u, 2181u, 2182u})
        manager->OnVideoData(uid, frame);
    for (PeerView *tile : {painted, dormant}) {
        // Storing a frame is immediate, so the count is right without running events. Only the
        // showing of the surface comes later, hence the polling on the next line.
        QCOMPARE(tile->videoSurface()->framesStored(), 1ull);
        QTRY_VERIFY(tile->videoSurface()->isVisible());
        QVERIFY(!tile->defaultAvatar()->isVisible());
        QCOMPARE(tile->videoSurface()->geometry(), tile->rect());
        // Over the avatar, under the overlay with the name.
        const QObjectList &children = tile->children();
        // Qt stacks siblings in the order of the children list, later ones on top. Avatar,
        // surface, overlay must keep this order even for dormant, whose surface was made before
        // its overlay.
        const int surface = children.indexOf(tile->videoSurface());
        QVERIFY(children.indexOf(tile->defaultAvatar()) < surface);
        QVERIFY(surface < children.indexOf(tile->nameLabel()->parent()));
    }
    painted->setFixedSize(240, 180);
    // The surface has to follow the tile's size within the resize itself, as no events are run in
    // between.
    QCOMPARE(painted->videoSurface()->geometry(), painted->rect());

    QCoreApplication::processEvents();
    QVERIFY(!offStage->hasVideoSurface());
    QVERIFY(offStage->defaultAvatar()->isVisible());
}

void TestPeerView::stateChangesWithoutTileAreDropped()
{
    PeerViewManager *manager = PeerViewManager::instance();
    PeerView *tile = makeTile(user(2170, RoomWire::kIdentityStudent, kStage, "S"));
    manager->OnUserMicStateChange(9999, true);
    manager->OnUserStageStateChange(9999, false);
    manager->OnUserHandup(9999);
    manager->OnUserPenStateChange(9999, true);
    RoomWire::VideoFrame junk;
    manager->OnVideoData(9999, junk);
    // An absurd frame for a tile is dropped: before the tile has a surface, and by its surface.
    junk.width = 100000;
    junk.height = -5;
    manager->OnVideoData(2170, junk);
    QCOMPARE(tile->videoSurface()->framesStored(), 0ull);
    // Nothing counted as refused means the first bad frame never got to a surface. No events run
    // between the two frames, so it is these videoSurface() calls that give the tile its surface,
    // and the second frame is then refused by it.
    QCOMPARE(tile->videoSurface()->framesRefused(), 0ull);
    manager->OnVideoData(2170, junk);
    QCOMPARE(tile->videoSurface()->framesStored(), 0ull);
    QCOMPARE(tile->videoSurface()->framesRefused(), 1ull);
    // The calls for uid 9999 must not spill over to the one tile there is; it still has just the
    // stage bit it was made with.
    QCOMPARE(tile->userStateBits(), int(kStage));
    // No tile is held under uid 0 here, so this must do nothing. For a real tile, group -1 means
    // no team and hides the icon, while 1 gives the blue one.
    manager->setPeerViewPKGroup(0, 1);
    manager->setPeerViewPKGroup(2170, -1);
    QVERIFY(tile->teamIcon()->isHidden());
    manager->setPeerViewPKGroup(2170, 1);
    QCOMPARE(tile->teamIcon()->iconName(), QStringLiteral("PeerViewPKBlueIcon"));
}

void TestPeerView::functionBarButtonSets_data()
{
    QTest::addColumn<uint>("identity");
    QTest::addColumn<QStringList>("names");
    const QStringList student{"FunctionStageButton", "FunctionMicrophoneButton", "FunctionReportEchoButton",
                              "FunctionAuthorizeAllButton", "FunctionAuthorizePenButton",
                              "FunctionGivePraisingButton"};
    QTest::newRow("student") << 6u << student;
    // A user whose identity is still 0 gets the student's buttons, praise button included, but not
    // the praise layer, which the test expects for identity 6 alone.
    QTest::newRow("no identity yet") << 0u << student;
    QTest::newRow("teacher") << 9u
                             << QStringList{"FunctionStageButton", "FunctionMicrophoneButton",
                                            "FunctionCloseAllMicrophonesButton",
                                            "FunctionOpenAllMicrophonesButton"};
    QTest::newRow("assistant") << 12u
                               << QStringList{"FunctionStageButton", "FunctionMicrophoneButton",
                                              "FunctionReportEchoButton", "FunctionAuthorizeAllButton",
                                              "FunctionAuthorizePenButton"};
}

void TestPeerView::functionBarButtonSets()
{
    QFETCH(uint, identity);
    QFETCH(QStringList, names);
    PeerView *tile = makeTile(user(2180, identity, kStage, "S"), false);
    PeerFunctionView *bar = tile->functionBar();
    QVERIFY(bar);
    // The bar is a child of the window and not of its tile. As a child of the tile it would be
    // clipped at the tile's edge, while it has to show below it.
    QCOMPARE(bar->parentWidget(), m_window.get());
    QStringList got;
    QList<QPushButton *> buttons = bar->container()->findChildren<QPushButton *>();
    std::sort(buttons.begin(), buttons.end(),
              [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
    bar->show();
    QCoreApplication::processEvents();
    // Read and sorted by x after the bar is shown and its events have run, so the order compared
    // is the one seen on screen, left to right, and not the order of creation.
    buttons = bar->container()->findChildren<QPushButton *>();
    std::sort(buttons.begin(), buttons.end(),
              [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
    for (QPushButton *b : buttons) {
        got << b->objectName();
        QCOMPARE(b->size(), QSize(24, 24));
    }
    QCOMPARE(got, names);
    // 6 margin + n buttons of 24 with 4 between + 6 margin.
    QCOMPARE(bar->width(), 12 + names.size() * 24 + (names.size() - 1) * 4);
    // The praise layer only on students.
    QCOMPARE(tile->praiseView() != nullptr, identity == 6u);

    if (bar->button(PeerFunctionView::GivePraisingButton)) {
        const int before = bar->width();
        tile->setPraiseButtonVisible(false);
        // A hidden button gives back its own 24 and one gap of 4, so the bar closes up instead of
        // leaving a hole: 176 becomes 148.
        QCOMPARE(bar->width(), before - 28);
    }
    // A state the bar has no button for changes nothing.
    bar->setAuthorizePenChecked(true);
    bar->setStageChecked(true);
    QVERIFY(bar->button(PeerFunctionView::StageButton)->isChecked());
}

void TestPeerView::functionBarClicksAndEcho()
{
    RoomParticipant *student = m_room->joinStudent(2190, QStringLiteral("S2190"));
    QVERIFY(student);
    RoomWire::UserInfo info;
    // The student's arrival reaches the client some time after the join. The tile is then built
    // from the room's own record, so its state bits start equal to what the room will later
    // change.
    QTRY_VERIFY(ZoneFrameWrapper::instance()->findUser(2190, info));
    PeerView *tile = makeTile(info);
    PeerFunctionView *bar = tile->functionBar();
    QVERIFY(bar);
    m_window->show();
    bar->show();
    QCoreApplication::processEvents();
    RoomWire::IZoneFrame *client = ZoneFrameWrapper::instance()->zoneFrame();

    // Each entry pairs a button with the call its click must make and the state bit that comes
    // back: 1 for the microphone, 16 for authorizing all, 64 for the pen.
    struct Click { int id; const char *call; std::function<bool(PeerView *)> echoed; };
    const Click clicks[] = {
        {PeerFunctionView::MicrophoneButton, "setUserState(", [](PeerView *t) { return t->userStateBits() & 1; }},
        {PeerFunctionView::AuthorizeAllButton, "setUserState(", [](PeerView *t) { return t->userStateBits() & 16; }},
        {PeerFunctionView::AuthorizePenButton, "setUserState(", [](PeerView *t) { return t->userStateBits() & 64; }},
    };
    for (const Click &c : clicks) {
        RoomWire::Control::clearCallLog(client);
        QPushButton *b = bar->button(c.id);
        QVERIFY(!b->isChecked());
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(b->isChecked());
        // Counted right after the click, before the room can have answered through the event loop:
        // one click makes one call.
        QCOMPARE(callsStartingWith(client, c.call).size(), 1);
        // The room's answer reaches the tile and keeps the button checked.
        QTRY_VERIFY_WITH_TIMEOUT(c.echoed(tile), 3000);
        QVERIFY(b->isChecked());
    }
    // The echo report goes to that user alone, with a toast.
    RoomWire::Control::clearCallLog(client);
    // The spy sits on the student's own wrapper, so it proves arrival at the other end and not
    // just that the client sent something.
    OV::Test::CrossThreadSpy peer(student->wrapper.get(), &ZoneFrameWrapper::signal_on_ctrl_message);
    QTest::mouseClick(bar->button(PeerFunctionView::ReportEchoButton), Qt::LeftButton);
    QCOMPARE(callsStartingWith(client, "sendCtrlMessage(2190,").size(), 1);
    QTRY_COMPARE(peer.count(), 1);
    QVERIFY(tile->findChild<ToastWidget *>());

    // On the stage and off again: the tile's state and button follow the room.
    QVERIFY(!(tile->userStateBits() & kStage));
    QTest::mouseClick(bar->button(PeerFunctionView::StageButton), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(tile->userStateBits() & kStage, 3000);
    QVERIFY(bar->button(PeerFunctionView::StageButton)->isChecked());
    QVERIFY(!tile->statusLabel()->isVisible());
    QTest::mouseClick(bar->button(PeerFunctionView::StageButton), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!(tile->userStateBits() & kStage), 3000);
    QVERIFY(!bar->button(PeerFunctionView::StageButton)->isChecked());
    QVERIFY(tile->statusLabel()->isVisible());

    // The teacher's own tile: everybody's microphones, uid 0.
    PeerView *mine = makeTile(user(kTeacher, RoomWire::kIdentityTeacher, kStage | kMic, "T"));
    RoomWire::Control::clearCallLog(client);
    QTest::mouseClick(mine->functionBar()->button(PeerFunctionView::CloseAllMicrophonesButton),
                      Qt::LeftButton);
    const QStringList calls = callsStartingWith(client, "setUserState(");
    // One click makes two calls here, and the check reads the second, which must carry uid 0.
    // Changing the order of the two would break this test.
    QCOMPARE(calls.size(), 2);
    QVERIFY2(calls.at(1).contains(",0,"), qPrintable(calls.join(' ')));
}

void TestPeerView::functionBarPlacement_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QPoint>("tilePos");
    QTest::addColumn<int>("identity");
    QTest::addColumn<QString>("where");

    QTest::newRow("below") << 0 << QPoint(200, 10) << 6 << "below";
    // A 112-wide tile is 84 high, so at y = 396 its bottom meets that of the 480-high window. With
    // no room below, the bar has to lie over the tile.
    QTest::newRow("over the bottom edge") << 0 << QPoint(200, 480 - 84) << 6 << "over";
    QTest::newRow("vertical, wider bar, right aligned") << 1 << QPoint(200, 10) << 6 << "right";
    QTest::newRow("vertical, narrower bar, centred") << 1 << QPoint(200, 10) << 9 << "below";
}

void TestPeerView::functionBarPlacement()
{
    QFETCH(int, orientation);
    QFETCH(QPoint, tilePos);
    QFETCH(int, identity);
    QFETCH(QString, where);
    g_screenWidth = identity == 9 ? 1920 : 1200; // a 112-wide tile is narrower than six buttons
    // The strip is made as high as the window needs, since at its usual height of 200 it would
    // clip the tile placed at y = 396.
    m_strip->setGeometry(0, 0, 1200, 500);
    m_window->resize(1200, 480);
    PeerView *tile = makeTile(user(2200, uint(identity), kStage, "S"), false);
    tile->setOrientation(orientation, -1);
    // Placed after setOrientation(), so the row's position has the last word.
    tile->move(tilePos);
    m_window->show();
    PeerFunctionView *bar = tile->functionBar();
    bar->show();
    // The bar's contents slide in; position (0, 0) marks the end of the slide. The geometry is
    // read only after that.
    QTRY_COMPARE(bar->container()->pos(), QPoint(0, 0));
    const QRect t = tile->geometry();
    const QRect b = bar->geometry();
    if (qEnvironmentVariableIsSet("OV_GRAB_DIR"))
        m_window->grab().save(qEnvironmentVariable("OV_GRAB_DIR") + QStringLiteral("/bar-")
                              + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_')
                              + QStringLiteral(".png"));
    if (where == QLatin1String("right")) {
        QVERIFY(b.width() > t.width());
        // With the tile at x = 200 and 112 wide, the right edge is 311, so the 176-wide bar starts
        // at 136. Centred, as in the horizontal case, it would start at 200 + 56 - 88 = 168.
        QCOMPARE(b.right(), t.right());
        // QRect::bottom() is the last row inside the rectangle, so + 1 steps just past the tile
        // and + 2 is the gap: a tile at y = 10 ends at row 93 and the bar begins at 96.
        QCOMPARE(b.top(), t.bottom() + 1 + 2);
    } else if (where == QLatin1String("over")) {
        QCOMPARE(b.bottom(), t.bottom());
        QCOMPARE(b.center().x(), t.x() + t.width() / 2 - b.width() / 2 + (b.width() - 1) / 2);
    } else {
        QCOMPARE(b.top(), t.bottom() + 1 + 2);
        QCOMPARE(b.x(), t.x() + t.width() / 2 - b.width() / 2);
    }
}

void TestPeerView::functionBarHandOver()
{
    m_window->show();
    PeerView *tile = makeTile(user(2210, RoomWire::kIdentityStudent, kStage, "S"), false);
    PeerFunctionView *bar = tile->functionBar();
    QEvent enter(QEvent::Enter);
    // Enter and leave are sent by hand, so the real pointer plays no part. sendEvent() returns
    // after handling, which is why the bar can be checked on the very next line.
    QCoreApplication::sendEvent(tile, &enter);
    QVERIFY(bar->isVisible());
    QTRY_COMPARE(bar->container()->pos(), QPoint(0, 0));
    // Leaving the tile and entering the bar within 100 ms keeps the bar.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(tile, &leave);
    // Leaving the tile only starts the timer. Without that delay the bar would vanish while the
    // pointer crosses the gap between tile and bar.
    QVERIFY(bar->hideTimer()->isActive());
    QCoreApplication::sendEvent(bar, &enter);
    QVERIFY(!bar->hideTimer()->isActive());
    // Past the hide delay, it is still there.
    QTest::qWait(bar->hideTimer()->interval() + 100);
    QVERIFY(bar->isVisible());
    // Leaving the bar hides it after the delay and the slide.
    QCoreApplication::sendEvent(bar, &leave);
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 2000);
}

void TestPeerView::stageInvitation()
{
    PeerViewManager *manager = PeerViewManager::instance();
    RoomWire::IZoneFrame *client = ZoneFrameWrapper::instance()->zoneFrame();
    QVERIFY(m_room->joinStudent(2220, QStringLiteral("S2220")));
    RoomWire::Control::clearCallLog(client);
    // Set before the invitation, so that putting the user on stage is the only state asked for and
    // exactly one setUserState call is expected.
    manager->setAutoOpenMicOnStage(false);
    manager->makePeerViewFall(2220);
    QCOMPARE(callsStartingWith(client, "setUserState(").size(), 1);
    // The invitation is remembered before any tile exists. The tile that later appears for this
    // uid uses it up, so it counts once.
    QVERIFY(manager->isPending(2220));
    QSignalSpy added(manager, &PeerViewManager::newPeerViewAdded);
    PeerView *tile = makeTile(user(2220, RoomWire::kIdentityStudent, kStage, "S"));
    // A tile announces itself only when its appearing is over. The wait has to outlast kAppearMs,
    // or the zero below would prove nothing.
    QTest::qWait(PeerView::kAppearMs + 200);
    // The pending user's tile does not announce itself; it is handed on to fall.
    QCOMPARE(added.count(), 0);
    QVERIFY(!manager->isPending(2220));
    PeerView *other = makeTile(user(2221, RoomWire::kIdentityStudent, kStage, "S"));
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 3000);
    QCOMPARE(added.at(0).at(0).toUInt(), 2221u);
    Q_UNUSED(tile)
    Q_UNUSED(other)

    // A refused invitation (the room has no such user) is not left pending, so that user's
    // tile does not fall whenever it next appears.
    manager->makePeerViewFall(2230);
    QVERIFY(!manager->isPending(2230));
    QSignalSpy added2(manager, &PeerViewManager::newPeerViewAdded);
    makeTile(user(2230, RoomWire::kIdentityStudent, kStage, "S"));
    QTRY_COMPARE_WITH_TIMEOUT(added2.count(), 1, 3000);
}

// A participant's registry made before its room frame runs: its tiles get video once the
// frame starts, none while it is stopped (the filters came off before it stopped), and video
// again when it starts once more.
void TestPeerView::registryFollowsTheRoomFrame()
{
    RoomParticipant *sender = m_room->joinStudent(2401, QStringLiteral("S2401"));
    QVERIFY(sender);
    sender->frame->openCamera(nullptr);
    RoomWire::IZoneFrame *client = ZoneFrameWrapper::instance()->zoneFrame();
    client->startPlay(2401, 0);
    RoomParticipant *watcher = m_room->addStudent(2402, QStringLiteral("S2402"));
    QVERIFY(watcher);
    // Undoes the start that came with the harness, so the registry below is made while there is no
    // room frame to watch.
    watcher->wrapper->uninit();
    QVERIFY(!watcher->wrapper->zoneFrame());

    // Gives the watcher a registry of its own, apart from the program's. The tile must be handed
    // this context, or it would belong to the program's registry.
    CameraContext context(watcher->wrapper.get());
    PeerViewManager *registry = context.peerViews();
    QCOMPARE(registry->room(), watcher->wrapper.get());
    QVERIFY(!registry->isWatchingVideo());
    // Goes before its context.
    std::unique_ptr<PeerView> tile(new PeerView(false, registry->nextIndex(), 0, m_strip, &context));
    QCOMPARE(tile->context(), &context);
    tile->setUserInfo(user(2401, RoomWire::kIdentityStudent, kStage, "S2401"));
    registry->addPeerView(2401, tile.get());
    QVERIFY(!PeerViewManager::instance()->hasPeerView(2401));
    tile->show();
    m_window->show();

    // The second round shows that a restart attaches the video filters again; a registry that did
    // so only once would pass the first round and fail here.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(watcher->wrapper->init());
        QVERIFY(registry->isWatchingVideo());
        QVERIFY(m_room->join(watcher));
        watcher->frame->startPlay(2401, 0);
        // The stored count runs on across rounds, so progress is measured from its value at the
        // start of each.
        const quint64 before = tile->videoSurface()->framesStored();
        QTRY_VERIFY_WITH_TIMEOUT(tile->videoSurface()->framesStored() >= before + 3, 10000);

        m_room->leave(watcher);
        watcher->wrapper->uninit();
        QVERIFY(!registry->isWatchingVideo());
        // The sender goes on sending (the program's client still plays it); nothing reaches
        // the stopped participant's tile.
        const quint64 stopped = tile->videoSurface()->framesStored();
        // The program's client plays the same sender and serves as the clock: three more frames
        // sent to it show that the sender was still active while the watcher's count stood still.
        const quint64 played = RoomWire::Control::videoFramesSent(client, 2401, 0);
        QTRY_VERIFY(RoomWire::Control::videoFramesSent(client, 2401, 0) >= played + 3);
        QCoreApplication::processEvents();
        QCOMPARE(tile->videoSurface()->framesStored(), stopped);
    }
}

// At shutdown the program's wrapper may go before its registry: the registry's end then
// touches no frame and makes no new wrapper.
void TestPeerView::registryGoingAfterTheWrapperMakesNoWrapper()
{
    PeerViewManager *registry = PeerViewManager::instance();
    QVERIFY(registry->isWatchingVideo());
    leaveClient();
    ZoneFrameWrapper::destroyInstance();
    // The registry must notice the wrapper's end by itself. If it still believed it was watching,
    // its own end would reach for a frame that is gone.
    QVERIFY(!registry->isWatchingVideo());
    PeerViewManager::destroyInstance();
    // Asks through existing(), since instance() would make the very wrapper whose absence is being
    // checked.
    QVERIFY(!ZoneFrameWrapper::existing());
    // The next tests' client.
    QVERIFY(joinClient(kRoom, kTeacher, RoomWire::kIdentityTeacher, QStringLiteral("Teacher")));
}

QTEST_MAIN(TestPeerView)
#include "tst_peerview.moc"
