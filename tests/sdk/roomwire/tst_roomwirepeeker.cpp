// Class watching: the peeker delivers each watched teacher's own camera picture from the room it
// teaches, never joins, and reports streams that stop. Runs against the in-process hub and, with
// ROOMWIRE_TEST_BACKEND=redis, against a room on a redis-server the test starts.

#include "sdk/roomwire/roomwire.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/sdk/roomwire/recordingsink.h"
#include "tests/sdk/roomwire/redisserver.h"

#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace RoomWire;

namespace {

// Upper bound for each polled wait. The QTRY macros go on as soon as their condition holds, so a
// long limit costs time only when a test fails.
constexpr int kWaitMs = 15000;

// Only the exact value "redis" selects the room server. An unset or different variable means the
// in-process hub.
bool onRoomServer()
{
    return qgetenv("ROOMWIRE_TEST_BACKEND") == "redis";
}

// One participant: a frame and the sink that records what it hears. The destructor body destroys
// the frame before the sink member goes, so the frame's sink pointer stays valid for as long as
// the frame exists.
struct Client {
    RecordingSink sink;
    IZoneFrame *frame = nullptr;
    Client()
    {
        frame = Control::createFrame();
        frame->init(&sink, nullptr, &sink, 1);
    }
    ~Client() { Control::destroyFrame(frame); }
    // Returns connectRoom's result. Only an accepted join is flushed, so that its answer has
    // arrived before the caller goes on; a refused one returns its code at once.
    int join(unsigned room, unsigned uid, unsigned identity)
    {
        // The identity is registered by uid and is not among the fields filled in below, so it has
        // to be set before the frame connects.
        Control::setIdentity(uid, identity);
        JoinInfo join;
        join.uid = uid;
        join.room_id = room;
        join.course_id = "course-" + std::to_string(room);
        join.user_name = "user";
        const int result = frame->connectRoom(&join);
        if (result == 0)
            Control::flush(frame);
        return result;
    }
    void camera(bool on)
    {
        // The size opened here is the size the watcher must receive: eachTeacherShowsItsOwnCamera
        // expects pictures of 160 by 120.
        Rect rect{0, 0, 160, 120};
        if (on)
            frame->openCamera(&rect);
        else
            frame->closeCamera();
    }
};

// Teachers 100 and 300, each in a room of its own, cameras on.
struct TwoTeachers {
    Client ann, cy;
    // Stops at the first join that fails and turns the cameras on only when both teachers are in
    // their rooms.
    bool join(unsigned r1, unsigned r2)
    {
        if (ann.join(r1, 100, kIdentityTeacher) != 0 || cy.join(r2, 300, kIdentityTeacher) != 0)
            return false;
        ann.camera(true);
        cy.camera(true);
        return true;
    }
};

// What the peeker delivered and reported, and how many callbacks run right now. Ends the
// peeker before it goes (unless told not to): the teachers leaving at the end of a test still
// send stop notices.
class Watcher : public IPeekEvent, public IPeekerFilter
{
public:
    // Pass false when several watchers serve one peeker. destroy_peeker takes no argument, so the
    // first watcher to go would otherwise end the peeker the others still use.
    explicit Watcher(bool endsPeeker = true) : m_endsPeeker(endsPeeker) {}
    ~Watcher() override
    {
        // Done in the destructor body, while the mutex, the lists and the overrides of this class
        // still exist for a callback that is just finishing.
        if (m_endsPeeker)
            destroy_peeker();
    }

    // The latest size and one sample per plane, plus the number of pictures so far. The samples
    // start at -1, which no byte sample can be, and stay there until a picture with planes and a
    // size arrives.
    struct Picture {
        int width = 0;
        int height = 0;
        int y = -1;
        int u = -1;
        int v = -1;
        int count = 0;
    };
    // Picture callbacks running now. It is atomic so that a test can read it without the mutex
    // while a callback sleeps.
    std::atomic<int> inside{0};
    std::atomic<int> slowMs{0};
    // How long each stop notice takes, and whether a stop notice is running now.
    std::atomic<int> slowStopMs{0};
    std::atomic<int> insideStop{0};
    // Set once the peeker let go of this watcher: any callback after that counts as late.
    std::atomic<bool> retired{false};
    std::atomic<int> late{0};

    // Events are kept as text so that tests can compare whole lists; result 1 is recorded as
    // "connect(1)".
    void on_connect_notify(unsigned result) override { add("connect(" + QString::number(result) + ")"); }
    void on_disconnect_notify() override { add("disconnect"); }
    void on_peek_reserved() override {}
    void on_peek_stopped(unsigned uid, unsigned room) override
    {
        // Raised before the sleep and lowered only after the event is recorded. A test that reads
        // 1 has caught a notice in progress, and once it reads 0 the line of that notice is
        // already in events().
        ++insideStop;
        if (retired)
            ++late;
        if (slowStopMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(slowStopMs.load()));
        add(QString("stopped(%1,%2)").arg(uid).arg(room));
        --insideStop;
    }
    // Copies the size and three samples during the call and keeps no pointer into the frame
    // afterwards.
    int on_peek_video_frame(unsigned uid, unsigned room, VideoFrame frame) override
    {
        if (retired)
            ++late;
        ++inside;
        // Sleeps before taking the lock, so a slow watcher does not block a test that is reading
        // counts or events.
        if (slowMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(slowMs.load()));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The entry is created by the first picture, so the map has a key only for a uid and
            // room that delivered something. The check that no student is shown relies on this.
            Picture &p = m_pictures[{uid, room}];
            p.width = frame.width;
            p.height = frame.height;
            if (frame.y && frame.u && frame.v && frame.width > 0 && frame.height > 0) {
                // Samples the middle of the picture. At 160 by 120 that is row 60, column 80 of
                // the Y plane and row 30, column 40 of the U and V planes, which are half as wide
                // and high. Rows are found by stride, which may be larger than the width.
                p.y = frame.y[(frame.height / 2) * frame.y_stride + frame.width / 2];
                p.u = frame.u[(frame.height / 4) * frame.u_stride + frame.width / 4];
                p.v = frame.v[(frame.height / 4) * frame.v_stride + frame.width / 4];
            }
            ++p.count;
            ++m_total;
        }
        --inside;
        return 0;
    }

    QStringList events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::map<std::pair<unsigned, unsigned>, Picture> pictures() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pictures;
    }
    // Looks up with find, so polling for a stream that has not started gives 0 and adds no entry
    // to the map.
    int count(unsigned uid, unsigned room) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_pictures.find({uid, room});
        return it == m_pictures.end() ? 0 : it->second.count;
    }
    int total() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_total;
    }
    // Drops pictures and events but leaves m_total running. After a clear, a count above 0 proves
    // that a picture arrived since then.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pictures.clear();
        m_events.clear();
    }

private:
    // Takes the mutex itself, so it must not be called with m_mutex held: std::mutex is not
    // recursive.
    void add(const QString &e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events << e;
    }
    const bool m_endsPeeker;
    mutable std::mutex m_mutex;
    QStringList m_events;
    std::map<std::pair<unsigned, unsigned>, Picture> m_pictures;
    int m_total = 0;
};

// The limit is inclusive: for an expected 200, the values 190 to 210 pass.
bool near(int value, int expected)
{
    // What the encoder loses of a flat colour over the room server.
    return qAbs(value - expected) <= 10;
}

} // namespace

// Qt Test runs initTestCase once, then init, one test and cleanup for each test or data row, and
// cleanupTestCase last. The redis-server, when used, is therefore shared by all the tests, which
// keep apart by room number.
class TestRoomWirePeeker : public QObject
{
    Q_OBJECT

    std::unique_ptr<RedisServer> m_server;
    unsigned m_room = 500;
    QByteArray m_host = "127.0.0.1";
    unsigned short m_port = 7101;

    // Makes the watcher both event sink and picture filter. The sink is set before startPeek so
    // that the connect notice has somewhere to go. On failure it returns null but leaves the
    // peeker in place, to be ended by the watcher or by cleanup. 9000 is the peeker's own uid,
    // which must not turn up among a room's users.
    IPeekFrameWork *start(Watcher &watcher, std::vector<unsigned> uids)
    {
        IPeekFrameWork *peeker = create_peeker();
        peeker->setEventSink(&watcher);
        if (peeker->startPeek(9000, m_host.constData(), m_port, int(uids.size()), uids.data(), &watcher) != 0)
            return nullptr;
        return peeker;
    }

private slots:
    void initTestCase()
    {
        if (onRoomServer()) {
            QVERIFY2(RedisServer::available(), "redis-server is not installed");
            m_server = std::make_unique<RedisServer>();
            QVERIFY2(m_server->start(), m_server->output().constData());
            qputenv("ROOMWIRE_SERVER", m_server->url());
            qputenv("ROOMWIRE_PASSWORD", m_server->password());
            m_port = m_server->port();
        }
        // A made-up camera lets the tests run on a machine without one; cleanupTestCase goes back
        // to the machine's own devices.
        Control::setDevices(Control::DeviceKind::Camera, {"Test camera"});
    }
    void cleanupTestCase()
    {
        Control::useMachineDevices(Control::DeviceKind::Camera);
        qunsetenv("ROOMWIRE_SERVER");
        qunsetenv("ROOMWIRE_PASSWORD");
        m_server.reset();
    }
    void init()
    {
        Control::resetHub();
        Control::setVideoRate(15);
        // Steps by two because a test may use m_room and m_room + 1. The first test gets 502 and
        // 503, the next 504 and 505, so nothing left on a shared server is met again.
        m_room += 2;
    }
    // Runs after the test's locals are gone, also when a check failed early. Where a watcher has
    // already ended the peeker, this call finds none.
    void cleanup() { destroy_peeker(); }

    void eachTeacherShowsItsOwnCamera()
    {
        const unsigned r1 = m_room, r2 = m_room + 1;
        Client ann, bo, cy;
        QCOMPARE(ann.join(r1, 100, kIdentityTeacher), 0);
        QCOMPARE(bo.join(r1, 200, kIdentityStudent), 0);
        QCOMPARE(cy.join(r2, 300, kIdentityTeacher), 0);
        // The two teachers' colours differ by at least 60 in each plane, far more than near()
        // allows, so a picture delivered under the wrong teacher fails the checks.
        Control::setVideoColor(100, 200, 90, 160);
        Control::setVideoColor(200, 120, 120, 120);
        Control::setVideoColor(300, 60, 200, 100);
        ann.camera(true);
        bo.camera(true);
        cy.camera(true);

        Watcher watcher;
        // The student is on the list too: only teachers are watched.
        QVERIFY(start(watcher, {100, 300, 200}));
        // value(0) gives an empty string while the list is empty, so this can be polled before the
        // first event.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.events().value(0), QString("connect(0)"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(watcher.count(100, r1) > 2 && watcher.count(300, r2) > 2, kWaitMs);
        const auto pictures = watcher.pictures();
        const Watcher::Picture a = pictures.at({100, r1});
        const Watcher::Picture c = pictures.at({300, r2});
        QVERIFY2(near(a.y, 200) && near(a.u, 90) && near(a.v, 160),
                 qPrintable(QString("%1 %2 %3").arg(a.y).arg(a.u).arg(a.v)));
        QVERIFY2(near(c.y, 60) && near(c.u, 200) && near(c.v, 100),
                 qPrintable(QString("%1 %2 %3").arg(c.y).arg(c.u).arg(c.v)));
        QCOMPARE(a.width, 160);
        QCOMPARE(a.height, 120);
        for (const auto &p : pictures)
            QVERIFY2(p.first.first != 200, "a student's camera was delivered");

        // Watching is no joining: the teachers hear of nobody else.
        Control::flush(ann.frame);
        Control::flush(cy.frame);
        // Bo is the only other member of the first room, and the second room has nobody but Cy. A
        // peeker that joined would add a line to these lists.
        QCOMPARE(ann.sink.lines("useradd"), QStringList({"useradd(200,4,6,user)"}));
        QCOMPARE(cy.sink.lines("useradd"), QStringList());
        std::map<unsigned, UserInfo> users;
        QCOMPARE(ann.frame->remoteUsers(users), 0);
        QCOMPARE(users.count(9000), size_t(0));
    }

    void theWatchedSetIsReplacedWhole()
    {
        const unsigned r1 = m_room, r2 = m_room + 1;
        TwoTeachers teachers;
        QVERIFY(teachers.join(r1, r2));
        Watcher watcher;
        IPeekFrameWork *peeker = start(watcher, {100, 300});
        QVERIFY(peeker);
        // Both streams must be running first; otherwise there would be nothing to stop and no
        // notice to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(watcher.count(100, r1) > 0 && watcher.count(300, r2) > 0, kWaitMs);

        // Either flush: a uid left out stops, with its room.
        const bool flush = true;
        const unsigned kept[] = {300};
        QCOMPARE(peeker->updatePeekList(flush, 1, kept), 0);
        QTRY_VERIFY_WITH_TIMEOUT(watcher.events().contains(QString("stopped(100,%1)").arg(r1)), kWaitMs);
        watcher.clear();
        // Four new pictures from the kept teacher give the dropped one time to show up, which
        // makes the zero count below meaningful.
        QTRY_VERIFY_WITH_TIMEOUT(watcher.count(300, r2) > 3, kWaitMs);
        QCOMPARE(watcher.count(100, r1), 0);
        QCOMPARE(watcher.events(), QStringList());

        const unsigned both[] = {100, 300};
        QCOMPARE(peeker->updatePeekList(false, 2, both), 0);
        QTRY_VERIFY_WITH_TIMEOUT(watcher.count(100, r1) > 0, kWaitMs);
        // An empty list, for which the pointer may be null, stops everything. The events were
        // cleared above and adding a teacher reports no stop, so exactly two notices are expected.
        QCOMPARE(peeker->updatePeekList(false, 0, nullptr), 0);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.events().filter("stopped").size(), 2, kWaitMs);
        QVERIFY(watcher.events().contains(QString("stopped(300,%1)").arg(r2)));
    }

    void aTeacherLeavingStopsItsStream()
    {
        Client ann;
        QCOMPARE(ann.join(m_room, 100, kIdentityTeacher), 0);
        ann.camera(true);
        Watcher watcher;
        QVERIFY(start(watcher, {100}));
        QTRY_VERIFY_WITH_TIMEOUT(watcher.count(100, m_room) > 0, kWaitMs);
        ann.frame->leaveRoom();
        QTRY_COMPARE_WITH_TIMEOUT(watcher.events().filter("stopped"),
                                  QStringList({QString("stopped(100,%1)").arg(m_room)}), kWaitMs);
        // A teacher who comes back is watched again.
        QCOMPARE(ann.join(m_room, 100, kIdentityTeacher), 0);
        ann.camera(true);
        // The pictures counted before the teacher left would satisfy the next wait at once, so
        // they are dropped first.
        watcher.clear();
        QTRY_VERIFY_WITH_TIMEOUT(watcher.count(100, m_room) > 0, kWaitMs);
    }

    void aClassEndingStopsItsStream()
    {
        if (onRoomServer())
            QSKIP("a class is ended through the in-process hub's controls");
        Client ann;
        QCOMPARE(ann.join(m_room, 100, kIdentityTeacher), 0);
        ann.camera(true);
        Watcher watcher;
        QVERIFY(start(watcher, {100}));
        QTRY_VERIFY_WITH_TIMEOUT(watcher.count(100, m_room) > 0, kWaitMs);
        Control::endClass(m_room);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.events().filter("stopped"),
                                  QStringList({QString("stopped(100,%1)").arg(m_room)}), kWaitMs);
    }

    void aScriptedTeacherIsWatchedToo()
    {
        if (onRoomServer())
            QSKIP("scripted users live in the in-process hub");
        UserInfo teacher;
        teacher.uid = 700;
        teacher.identity = kIdentityTeacher;
        teacher.name = "Dee";
        Control::addRemoteUser(m_room, teacher);
        Control::setVideoColor(700, 30, 100, 220);
        Control::setVideoSending(m_room, 700, 0, true);
        Watcher watcher;
        QVERIFY(start(watcher, {700}));
        QTRY_VERIFY_WITH_TIMEOUT(watcher.count(700, m_room) > 0, kWaitMs);
        const Watcher::Picture p = watcher.pictures().at({700, m_room});
        // Compared exactly, without near(): this test runs only on the in-process hub, where no
        // encoder alters the colour.
        QCOMPARE(p.y, 30);
        QCOMPARE(p.v, 220);
        // The teacher stays in the room and only stops sending; that alone must produce the stop
        // notice.
        Control::setVideoSending(m_room, 700, 0, false);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.events().filter("stopped"),
                                  QStringList({QString("stopped(700,%1)").arg(m_room)}), kWaitMs);
    }

    void aMissingAddressFailsTheConnection_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("no host") << QByteArray() << 7101;
        QTest::newRow("port 0") << QByteArray("127.0.0.1") << 0;
    }
    void aMissingAddressFailsTheConnection()
    {
        QFETCH(QByteArray, host);
        QFETCH(int, port);
        Watcher watcher;
        IPeekFrameWork *peeker = create_peeker();
        peeker->setEventSink(&watcher);
        const unsigned uids[] = {100};
        // A missing address is known at once, so the call returns -1, and the sink still gets its
        // connect(1) notice.
        QCOMPARE(peeker->startPeek(1, host.isNull() ? "" : host.constData(), static_cast<unsigned short>(port), 1,
                                   uids, &watcher),
                 -1);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.events(), QStringList({"connect(1)"}), kWaitMs);
    }

    void anUnreachableServerIsReported()
    {
        if (!onRoomServer())
            QSKIP("the hub is always there");
        // A port nobody listens on: the server's own, once it is known not to be reused here.
        QTcpServer probe;
        // Listening without a port lets the system pick a free one. It is read before close(),
        // after which serverPort() returns 0.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const unsigned short closed = probe.serverPort();
        probe.close();
        Watcher watcher;
        IPeekFrameWork *peeker = create_peeker();
        peeker->setEventSink(&watcher);
        const unsigned uids[] = {100};
        // The address itself is well formed, so starting succeeds with 0 and the failure arrives
        // later as a notice.
        QCOMPARE(peeker->startPeek(1, "127.0.0.1", closed, 1, uids, &watcher), 0);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.events(), QStringList({"connect(1)"}), kWaitMs);
    }

    void destroyReturnsOnceNoPictureIsDelivered()
    {
        Client ann;
        QCOMPARE(ann.join(m_room, 100, kIdentityTeacher), 0);
        ann.camera(true);
        Watcher watcher;
        // Each picture now spends 20 ms in the callback, so that destroy_peeker may well be called
        // while one is being delivered and has to wait for it.
        watcher.slowMs = 20;
        QVERIFY(start(watcher, {100}));
        QTRY_VERIFY_WITH_TIMEOUT(watcher.count(100, m_room) > 1, kWaitMs);
        destroy_peeker();
        QCOMPARE(watcher.inside.load(), 0);
        const int after = watcher.total();
        // The camera is still on at 15 pictures a second, so about four more would be counted in
        // this time if delivery had not ended.
        QTest::qWait(300);
        QCOMPARE(watcher.total(), after);
        // A new peeker starts afresh.
        Watcher again;
        QVERIFY(start(again, {100}));
        QTRY_VERIFY_WITH_TIMEOUT(again.count(100, m_room) > 0, kWaitMs);
    }

    // Stop notices are queued behind a slow one while pictures keep coming: the sink replaced,
    // and then the one left when the peeker is destroyed, hear nothing afterwards and can go at
    // once (ASan sees a late call into a deleted sink; the counters see it everywhere).
    void aSinkLetGoHearsNothingMore()
    {
        const unsigned r1 = m_room, r2 = m_room + 1;
        TwoTeachers teachers;
        QVERIFY(teachers.join(r1, r2));
        Client &ann = teachers.ann, &cy = teachers.cy;

        // The filter lives until the peeker is gone; the sinks come and go.
        auto filter = std::make_unique<Watcher>(false);
        auto first = std::make_unique<Watcher>(false);
        first->slowStopMs = 300;
        IPeekFrameWork *peeker = create_peeker();
        peeker->setEventSink(first.get());
        const unsigned both[] = {100, 300};
        // Notices go to the sink and pictures to the separate filter, so either can be slowed or
        // replaced without the other.
        QCOMPARE(peeker->startPeek(9000, m_host.constData(), m_port, 2, both, filter.get()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(filter->count(100, r1) > 0 && filter->count(300, r2) > 0, kWaitMs);
        // Two stop notices: the first runs slowly, the second waits behind it.
        QCOMPARE(peeker->updatePeekList(false, 0, nullptr), 0);
        // Waits until a notice is inside the first sink, so that the sink is replaced while that
        // call is still running.
        QTRY_COMPARE_WITH_TIMEOUT(first->insideStop.load(), 1, kWaitMs);
        auto second = std::make_unique<Watcher>(false);
        second->slowStopMs = 300;
        peeker->setEventSink(second.get());
        // The notice running has finished; the one waiting goes to the new sink.
        QCOMPARE(first->insideStop.load(), 0);
        first->retired = true;
        // Read before the sink is deleted. It is 1 if the second notice was still waiting, or 2 if
        // it had already run; the sum with the new sink's notices must be 2 either way, so none is
        // lost or repeated.
        const int heard = first->events().filter("stopped").size();
        first.reset();
        QTRY_COMPARE_WITH_TIMEOUT(heard + second->events().filter("stopped").size(), 2, kWaitMs);

        // The same with the peeker destroyed, pictures flowing into a slow filter meanwhile.
        QCOMPARE(peeker->updatePeekList(false, 2, both), 0);
        // Forgets the pictures from before the streams were stopped, so the next wait sees only
        // the restarted ones.
        filter->clear();
        QTRY_VERIFY_WITH_TIMEOUT(filter->count(100, r1) > 0 && filter->count(300, r2) > 0, kWaitMs);
        filter->slowMs = 20;
        // A count of 1 takes only the first uid of the array: 100 stays and 300 is dropped. Its
        // notice keeps the second sink busy while pictures of 100 go on reaching the filter.
        QCOMPARE(peeker->updatePeekList(false, 1, both), 0);
        QTRY_COMPARE_WITH_TIMEOUT(second->insideStop.load(), 1, kWaitMs);
        destroy_peeker();
        QCOMPARE(second->insideStop.load(), 0);
        QCOMPARE(filter->inside.load(), 0);
        second->retired = true;
        filter->retired = true;
        second.reset();
        filter.reset();
        // The teachers leave with their cameras on: nothing of that may reach the sink gone.
        ann.frame->leaveRoom();
        cy.frame->leaveRoom();
        // Waits for each leave to be handled, so a notice sent to a deleted sink would happen
        // inside this test and not after it.
        Control::flush(ann.frame);
        Control::flush(cy.frame);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRoomWirePeeker)
#include "tst_roomwirepeeker.moc"
