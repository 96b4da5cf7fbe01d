/*
 * Streams video from eight senders into eight tiles for two seconds while the GUI thread keeps
 * changing and destroying tiles, then tears down the window and the manager with the senders still
 * running. Frames must be announced off the GUI thread and still end up painted. The counters
 * written by the video threads are atomic, and tiles are followed through QPointer because they
 * can vanish in mid-run.
 */
#include "base/video/videodisplaywidget.h"
#include "tests/orvane/classroomwindow/camera/cameratestsupport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace OV;
using namespace OV::Test;

// Video threads against the GUI thread: eight senders, each on a thread of its own, while the
// tiles resize, clear, go, lose their parent, and the manager is destroyed.
class TestPeerViewThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void framesOnVideoThreadsPaintOnGui();
};

void TestPeerViewThreads::initTestCase()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    // A fixed width keeps the tiles independent of the screen the test runs on.
    setCameraScreenWidthFunction([](const QWidget *) { return 1920; });
    QVERIFY(joinClient(7401, 1000, RoomWire::kIdentityTeacher, QStringLiteral("Teacher")));
}

void TestPeerViewThreads::cleanupTestCase()
{
    // The test resets these two at its end, but a failed check returns early, so they are reset
    // here as well.
    RoomWire::Control::setVideoThreadPerSender(false);
    RoomWire::Control::setVideoRate(30);
    PeerViewManager::destroyInstance();
    leaveClient();
    ZoneFrameWrapper::destroyInstance();
    setCameraScreenWidthFunction({});
}

void TestPeerViewThreads::framesOnVideoThreadsPaintOnGui()
{
    RoomHarness room(7401);
    RoomWire::IZoneFrame *client = ZoneFrameWrapper::instance()->zoneFrame();
    RoomWire::Control::setVideoThreadPerSender(true);
    const int kFps = 120;
    RoomWire::Control::setVideoRate(kFps);
    const int kSenders = 8;
    for (int i = 0; i < kSenders; ++i) {
        const uint uid = 3001 + uint(i);
        RoomParticipant *p = room.joinStudent(uid, QStringLiteral("S%1").arg(uid));
        QVERIFY(p);
        // Each sender gets its own size, with odd widths from 161 to 175.
        RoomWire::Control::setVideoSize(uid, 160 + 2 * i + 1, 120 + i);
        p->frame->openCamera(nullptr);
        client->startPlay(uid, 0);
    }

    auto *window = new QWidget;
    window->resize(1600, 300);
    QVector<QPointer<PeerView>> tiles;
    std::atomic<int> framesOffGui{0};
    std::atomic<int> framesOnGui{0};
    QThread *gui = QThread::currentThread();
    for (int i = 0; i < kSenders; ++i) {
        auto *tile = new PeerView(false, PeerViewManager::instance()->nextIndex(), 0, window);
        tile->move(i * 190, 0);
        tile->setUserInfo(user(3001 + uint(i), RoomWire::kIdentityStudent, 2, "S"));
        // A direct connection runs the lambda in the thread that emits displayFrame, so
        // currentThread tells where the frame came from. An automatic one would queue the call to
        // the GUI thread and hide that. The lambda refers to the local counters, which have to
        // outlive the connection.
        connect(tile->videoSurface(), &VideoDisplayWidget::displayFrame, tile->videoSurface(),
                [&, gui] { (QThread::currentThread() == gui ? framesOnGui : framesOffGui)++; },
                Qt::DirectConnection);
        PeerViewManager::instance()->addPeerView(3001 + uint(i), tile);
        tiles << tile;
    }
    window->show();

    QElapsedTimer clock;
    clock.start();
    int round = 0;
    while (clock.elapsed() < 2000) {
        ++round;
        for (int i = 0; i < tiles.size(); ++i) {
            // Null once the tile is deleted, as tile 1 is after round 30.
            PeerView *tile = tiles[i];
            if (!tile)
                continue;
            // Widths cycle through 150 to 209 and heights through 110 to 149, shifted by i so that
            // the tiles are out of step.
            tile->setFixedSize(150 + (round + i) % 60, 110 + (round * 3 + i) % 40);
            if ((round + i) % 7 == 0)
                tile->videoSurface()->ClearFrame();
            if ((round + i) % 11 == 0)
                tile->setStageState((round / 11) % 2 == 0);
        }
        if (round == 20)
            PeerViewManager::instance()->removePeerView(3001);
        if (round == 30)
            delete tiles[1].data(); // a tile that dies with no animation
        // Gives queued events and painting up to about 5 ms before the next round of changes.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QVERIFY(framesOffGui.load() > 0);
    QCOMPARE(framesOnGui.load(), 0);
    quint64 painted = 0;
    for (const QPointer<PeerView> &tile : tiles) {
        if (tile)
            painted += static_cast<VideoDisplayGDIWidget *>(tile->videoSurface())->framesPainted();
    }
    QVERIFY(painted > 0);

    // The parent goes with the frames still coming, then the manager.
    delete window;
    for (const QPointer<PeerView> &tile : tiles)
        QVERIFY(!tile);
    // The test removed only the first tile by hand, so deleting the tiles has to be enough to
    // bring the count to zero.
    QCOMPARE(PeerViewManager::instance()->peerViewCount(), 0);
    PeerViewManager::destroyInstance();
    // Frames keep coming with no manager: nothing reaches anybody.
    const quint64 sent = RoomWire::Control::videoFramesSent(client, 3002, 0);
    // A dozen frames' time: each of them would have been handed on by now.
    QTest::qWait(12 * 1000 / kFps);
    // At 120 frames a second the wait is 100 ms, and the counter for sender 3002 must not move
    // during it.
    QCOMPARE(RoomWire::Control::videoFramesSent(client, 3002, 0), sent);
    RoomWire::Control::setVideoRate(30);
    RoomWire::Control::setVideoThreadPerSender(false);
}

QTEST_MAIN(TestPeerViewThreads)
#include "tst_peerviewthreads.moc"
