/*
 * Drives the room SDK through its frame interface and checks the callbacks that come back, which a
 * recording sink keeps as lines of text. A typical case builds a few Client objects, joins them to
 * a numbered room, acts on one frame, flushes the frames and compares the lines each sink holds.
 * The room state behind the frames is shared by the whole process, so init() resets it before each
 * case and each data row. Video cases attach filters that are called on SDK threads, and read them
 * under a mutex or through atomics. Some cases need no room at all: the spin calculation, frame
 * copies, devices and replay.
 */
#include "sdk/roomwire/eventqueue.h"
#include "sdk/roomwire/recording.h"
#include "sdk/roomwire/roomwire.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/sdk/roomwire/boardrecordbytes.h"
#include "tests/sdk/roomwire/recordingsink.h"
#include "tests/sdk/roomwire/redisserver.h"

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QtTest>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <set>

using namespace RoomWire;

namespace {

// One participant: a frame of the shared hub with a recording sink.
struct Client {
    // Destroyed after the destructor's body has destroyed the frame, so a callback that still runs
    // while the frame goes down finds a live sink.
    RecordingSink sink;
    IZoneFrame *frame = nullptr;

    Client()
    {
        frame = Control::createFrame();
        // One sink is passed in two roles, so what either role hears lands in the same object and
        // a test can compare both together.
        frame->init(&sink, nullptr, &sink, 1);
    }
    ~Client() { Control::destroyFrame(frame); }

    // Returns what connectRoom returned, which says no more than that the request was taken. A
    // full room still gives 0 here and reports its error through the connect callback, so a test
    // that must be in the room looks at the sink or queries the frame.
    int join(unsigned room, unsigned uid, unsigned identity, const std::string &name = "user",
             const std::string &course = "course-1")
    {
        // JoinInfo is filled without an identity; it is registered by uid instead, and has to be
        // there before connectRoom makes the join that depends on it.
        Control::setIdentity(uid, identity);
        JoinInfo join;
        join.uid = uid;
        join.room_id = room;
        join.course_id = course;
        join.user_name = name;
        const int result = frame->connectRoom(&join);
        // The room server's join runs on the frame's worker: the connect notice has come once
        // the frame is flushed (with the hub it came at once).
        if (result == 0)
            settle();
        return result;
    }
    // Flushes this frame alone. Reading the sink for an exact list is meaningful after this, since
    // callbacks come on another thread.
    void settle() { Control::flush(frame); }
};

// A message between two clients needs both flushes: the sender's so that it has reached the room,
// the receiver's so that its callback has run.
void settle(Client &a, Client &b)
{
    a.settle();
    b.settle();
}

// Waits without sleeping: sleeps on a loaded machine overshoot by far more than the gaps the
// event thread's spin is about.
void busyWait(std::chrono::microseconds gap)
{
    const auto until = std::chrono::steady_clock::now() + gap;
    // A gap of 0 ends the loop at its first test, because the steady clock never goes back behind
    // the time just read.
    while (std::chrono::steady_clock::now() < until) {
    }
}

// User and system time of the whole process, summed over its threads, so a spinning thread shows
// up whichever frame owns it. The microsecond parts may add up to more than a second: 1 s 700000
// us of user time and 0 s 600000 us of system time give 1 s + 1300000 us = 2300000 us.
std::chrono::microseconds processCpuTime()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Lets a test see from its own thread whether a callback is running right now and how many got as
// far as being counted. Both members are atomic because the callback comes on a video thread.
class CountingLocalFilter : public ILocalVideoFilter {
public:
    std::atomic<int> frames{0};
    std::atomic<bool> inside{false};
    void on_local_video_frame(unsigned char, VideoFrame *) override
    {
        inside = true;
        // Long enough that a removal races with a running callback.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Counted while inside is still true, so a test that waits for the count can call the
        // removal before this callback has returned.
        ++frames;
        inside = false;
    }
};

// Keeps what the last remote frame looked like. The one sample that is needed is copied during the
// callback, so no plane is read after it returns. A test that reads the fields directly has to
// hold the mutex, as count() does for the frame count.
class RecordingRemoteFilter : public IRemoteVideoFilter {
public:
    std::mutex mutex;
    int frames = 0;
    unsigned uid = 0;
    // Starts at a channel these tests don't use, so a later comparison with 0 proves that a
    // callback has set it.
    unsigned pic = 99;
    int width = 0, height = 0, yStride = 0, uStride = 0, vStride = 0;
    uint8_t firstU = 0;
    void on_remote_video_frame(unsigned u, unsigned char p, VideoFrame *f) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++frames;
        uid = u;
        pic = p;
        width = f->width;
        height = f->height;
        yStride = f->y_stride;
        uStride = f->u_stride;
        vStride = f->v_stride;
        firstU = f->u[0];
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
};

// Per sender: the last picture's size and first samples, and every thread that called.
class PerSenderFilter : public IRemoteVideoFilter, public ILocalVideoFilter {
public:
    // The Y value is the last visible sample of the picture, U and V are the first ones. They
    // start at -1, outside the 0 to 255 range of a sample, so a sender that was never seen can't
    // pass for a black picture.
    struct Seen {
        int frames = 0;
        int width = 0, height = 0;
        int y = -1, u = -1, v = -1;
    };
    // Guards seen and threads; the two atomics below are used without it.
    std::mutex mutex;
    std::map<unsigned, Seen> seen;
    std::set<std::thread::id> threads;
    // A count rather than a flag, since with one video thread per sender several callbacks can be
    // inside at the same time.
    std::atomic<int> inside{0};
    // Makes callbacks slow on request. Tests set it before they add the filter, so the first frame
    // is already delayed.
    std::atomic<int> sleepMs{0};
    void on_remote_video_frame(unsigned uid, unsigned char pic, VideoFrame *f) override
    {
        if (pic == 0)
            record(uid, f);
    }
    // Local frames have no sender uid here, so they are filed under 0 and read back with of(0).
    void on_local_video_frame(unsigned char, VideoFrame *f) override { record(0, f); }
    // Returns a copy taken under the lock, so its fields belong to one picture. Asking for an
    // unknown uid creates an entry with frames at 0, which lets a test poll before the first frame
    // has come.
    Seen of(unsigned uid)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen[uid];
    }
    size_t threadCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return threads.size();
    }

private:
    void record(unsigned uid, VideoFrame *f)
    {
        // Raised before the sleep and lowered as the last step, so a count of 0 after a removal
        // means that no thread is in any part of the callback.
        ++inside;
        // Sleeps before taking the mutex. Under the lock the senders' threads would queue up
        // instead of overlapping, and a test polling of() would wait for them.
        if (sleepMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(int(sleepMs)));
        {
            std::lock_guard<std::mutex> lock(mutex);
            Seen &s = seen[uid];
            ++s.frames;
            s.width = f->width;
            s.height = f->height;
            // The last visible sample of the bottom row shows that the plane is filled to its end.
            // The stride steps over padding: a 7x5 picture with a stride of 8 would be read at 8 *
            // 4 + 7 - 1 = 38.
            s.y = f->y[f->y_stride * (f->height - 1) + f->width - 1];
            s.u = f->u[0];
            s.v = f->v[0];
            threads.insert(std::this_thread::get_id());
        }
        --inside;
    }
};

// Collects the peeker's notices in the order they came, and the uids whose frames have arrived.
// One mutex guards both, as the test thread reads while the peeker calls.
class RecordingPeek : public IPeekEvent, public IPeekerFilter {
public:
    std::mutex mutex;
    QStringList events;
    std::set<unsigned> framesFrom;
    void on_connect_notify(unsigned result) override { add(QStringLiteral("connect(%1)").arg(result)); }
    void on_disconnect_notify() override { add("disconnect()"); }
    void on_peek_reserved() override {}
    void on_peek_stopped(unsigned uid, unsigned room) override
    {
        add(QStringLiteral("stopped(%1,%2)").arg(uid).arg(room));
    }
    int on_peek_video_frame(unsigned uid, unsigned, VideoFrame frame) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Copying a VideoFrame gives the copy planes of its own, as videoFrameCopyOwnsPlanes
        // checks. A frame that arrives by value without owning its planes was therefore passed as
        // a view, and a sender counts here only for such a frame.
        if (frame.y && !frame.ownsPlanes())
            framesFrom.insert(uid);
        return 0;
    }
    QStringList lines()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    size_t senders()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return framesFrom.size();
    }

private:
    void add(const QString &line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events << line;
    }
};

} // namespace

// The same suite runs against the in-process hub and, with ROOMWIRE_TEST_BACKEND=redis,
// against a room on a redis-server of its own; cases that need the hub's scripted users,
// generated remote video or its test controls skip there.
bool onRoomServer()
{
    // An unset variable reads as an empty value and so selects the in-process hub.
    return qgetenv("ROOMWIRE_TEST_BACKEND") == "redis";
}

// A macro because QSKIP returns from the function it stands in; inside a helper function it would
// leave the helper and the test would run on. The do-while makes it one statement. It stands first
// in a test, before clients exist or hub settings are changed.
#define HUB_ONLY()                                                                          \
    do {                                                                                    \
        if (onRoomServer())                                                                 \
            QSKIP("needs the in-process hub's test controls");                              \
    } while (false)

// Qt Test runs each private slot as a case, apart from the reserved names initTestCase,
// cleanupTestCase and init, and takes the rows for a case from the slot of the same name with
// _data added. Room numbers 19, 20, 21, 30 and 31 are each used by two cases, and the rows of one
// case share a room, so the cases depend on the reset in init().
class TestRoomWire : public QObject
{
    Q_OBJECT

    std::unique_ptr<RedisServer> m_server;

private slots:
    // Runs once before the first case. When a check fails here, Qt Test runs none of the cases, so
    // a server that doesn't start gives one clear message, with its own output, instead of a
    // failure per case.
    void initTestCase()
    {
        if (!onRoomServer())
            return;
        QVERIFY2(RedisServer::available(), "redis-server is not installed");
        m_server = std::make_unique<RedisServer>();
        QVERIFY2(m_server->start(), m_server->output().constData());
        // The SDK is told about the server through the environment, so the variables are set once
        // the server has started and before a case creates its first frame.
        qputenv("ROOMWIRE_SERVER", m_server->url());
        qputenv("ROOMWIRE_PASSWORD", m_server->password());
    }
    // Also runs without a server: unsetting a variable that isn't set and resetting an empty
    // pointer do nothing. The address is withdrawn before the server goes, so it never names a
    // server that has been destroyed.
    void cleanupTestCase()
    {
        qunsetenv("ROOMWIRE_SERVER");
        qunsetenv("ROOMWIRE_PASSWORD");
        m_server.reset();
    }

    // Runs before every case and every data row. Injected failures go first, then the room state.
    // The common video size, the thread per sender, the connect result and the device tables are
    // not set here; the cases that change them put them back.
    void init()
    {
        Control::clearFailures();
        Control::resetHub();
        Control::setSoloMode(false);
        Control::setVideoRate(15);
    }

    void callbacksRunOnTheFrameThread()
    {
        Client a;
        QCOMPARE(a.join(10, 100, kIdentityTeacher), 0);
        a.settle();
        const auto threads = a.sink.threads();
        // An empty list would let the loop below pass without checking anything. The join alone
        // has to leave callbacks behind.
        QVERIFY(!threads.empty());
        for (const auto &id : threads) {
            QVERIFY(id != std::this_thread::get_id());
            QCOMPARE(id, threads.front());
        }
    }

    // Messages spaced around the event thread's spin, where a post can meet the thread just as
    // it goes to sleep: each arrives once, in order, on the frame's own thread. Waiting for
    // each message before the next shows a lost wake-up, which a later post would hide.
    void spacedMessagesArriveOnceInOrder_data()
    {
        // The longer the gap, the fewer messages a row sends, which keeps the run short: 1000 gaps
        // of 40 us take about 40 ms and 40 gaps of 2000 us about 80 ms.
        QTest::addColumn<int>("gapUs");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("waitForEach");
        // The two rows around the limit are derived from the constant, so they stay 20 us to
        // either side of it when it changes. With a limit of 200 us, for example, they would wait
        // 180 and 220 us.
        const int longest = int(SpinWindow::kMaxSpin.count());
        // The one row that doesn't wait for each message, so posts pile up and meet a thread that
        // is already busy.
        QTest::newRow("burst") << 0 << 3000 << false;
        QTest::newRow("one by one") << 0 << 2000 << true;
        QTest::newRow("tens of microseconds apart") << 40 << 1000 << true;
        QTest::newRow("just inside the longest spin") << longest - 20 << 400 << true;
        QTest::newRow("just past the longest spin") << longest + 20 << 400 << true;
        QTest::newRow("milliseconds apart") << 2000 << 40 << true;
    }
    void spacedMessagesArriveOnceInOrder()
    {
        QFETCH(int, gapUs);
        QFETCH(int, count);
        QFETCH(bool, waitForEach);
        // Outlives the frames, whose threads count into it.
        std::atomic<int> received{0};
        Client teacher;
        Client student;
        QCOMPARE(teacher.join(30, 100, kIdentityTeacher), 0);
        QCOMPARE(student.join(30, 200, kIdentityStudent), 0);
        settle(teacher, student);
        student.sink.clear();
        // Assigned while the student is settled and nothing is on its way, because the function is
        // then called on the frame's thread. It counts control messages only, so other notices
        // can't stand in for one that got lost.
        student.sink.onLine = [&](const QString &line) {
            if (line.startsWith(QLatin1String("ctrl")))
                ++received;
        };

        QStringList sent;
        for (int i = 0; i < count; ++i) {
            const QByteArray text = QByteArray::number(i);
            QCOMPARE(teacher.frame->sendCtrlMessage(200, 0, text.constData(), unsigned(text.size())), 0);
            sent << QStringLiteral("ctrl(100,200,0,%1)").arg(i);
            if (waitForEach) {
                // A deadline turns a lost wake-up into a failed check that names the message,
                // instead of a test that hangs.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (received.load() <= i && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                // Exact equality catches both faults: a count of i means the message was lost, a
                // count above i + 1 that something came twice.
                QVERIFY2(received.load() == i + 1, qPrintable(QStringLiteral("message %1 did not arrive").arg(i)));
            }
            busyWait(std::chrono::microseconds(gapUs));
        }
        // The burst row does its waiting here; in the other rows the count has been reached
        // already.
        QTRY_COMPARE_WITH_TIMEOUT(received.load(), count, 20000);
        student.settle();
        // Taken away after the last flush, when no more lines are due, since the frame's thread
        // may otherwise be calling it.
        student.sink.onLine = nullptr;
        // The full list is compared because the count alone would not show two messages that
        // changed places.
        QCOMPARE(student.sink.lines("ctrl"), sent);
        const auto threads = student.sink.threads();
        for (const auto &id : threads) {
            QVERIFY(id != std::this_thread::get_id());
            QCOMPARE(id, threads.front());
        }
    }

    // The spin after a quick stream is short: once the stream is over the event threads sleep
    // instead of keeping a core busy.
    void eventThreadsSleepAfterAStream()
    {
        HUB_ONLY();
        // With the video rate at 0 no ticks add CPU time of their own to the stretch that is
        // measured.
        Control::setVideoRate(0);
        Client teacher;
        Client student;
        teacher.join(31, 100, kIdentityTeacher);
        student.join(31, 200, kIdentityStudent);
        settle(teacher, student);
        for (int i = 0; i < 500; ++i) {
            // Receiver 0 addresses the room, and a sender doesn't hear its own message. So each
            // side must count exactly the 500 messages of the other.
            teacher.frame->sendCtrlMessage(0, 0, "tick", 4);
            student.frame->sendCtrlMessage(0, 0, "tock", 4);
            busyWait(std::chrono::microseconds(30));
        }
        settle(teacher, student);
        QCOMPARE(student.sink.count("ctrl"), 500);
        QCOMPARE(teacher.sink.count("ctrl"), 500);

        // Gives the last spin time to run out before the first CPU reading, so that only the idle
        // stretch is measured.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto before = processCpuTime();
        QElapsedTimer wall;
        wall.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // The bound below is a quarter of the wall time, and chrono converts the units for the
        // comparison: with 400 ms elapsed the process may have used less than 100000 us.
        const auto used = processCpuTime() - before;
        const auto elapsed = std::chrono::milliseconds(wall.elapsed());
        // One spinning thread alone would use about all of the wall time.
        QVERIFY2(used * 4 < elapsed,
                 qPrintable(QStringLiteral("%1 us of CPU in %2 ms idle")
                                .arg(used.count()).arg(elapsed.count())));
    }

    // The spin follows the gaps between tasks, never passes its limit and fades to nothing
    // once tasks come far apart.
    void spinFollowsTheGaps_data()
    {
        // Each row feeds its gaps in turn, starting from a spin of 0, and bounds the spin that is
        // left after the last one.
        QTest::addColumn<QVector<int>>("gapsUs");
        QTest::addColumn<int>("minUs");
        QTest::addColumn<int>("maxUs");
        const int longest = int(SpinWindow::kMaxSpin.count());
        QTest::newRow("first task after a long sleep") << QVector<int>{50000} << 0 << 0;
        // The spin has to be at least as long as the gap, or the thread would fall asleep just
        // before the next task of a steady stream.
        QTest::newRow("steady stream") << QVector<int>{40, 40, 40, 40} << 40 << longest;
        QTest::newRow("stream near the limit")
            << QVector<int>{longest - 10, longest - 10, longest - 10} << longest - 10 << longest;
        // One microsecond more than the limit must already give no spin at all: a wait that can't
        // reach the next task would just burn time.
        QTest::newRow("gaps past the limit")
            << QVector<int>{longest + 1, longest + 1, longest + 1} << 0 << 0;
        // One gap of 5000 us must not end the stream for good; the next gap of 40 us has to bring
        // a spin of at least 40 us back.
        QTest::newRow("one late task in a stream") << QVector<int>{40, 40, 5000, 40} << 40 << longest;
        // The lower bound of 20 us is twice the last gap of 10 us, so the spin may not shrink to
        // the newest gap itself.
        QTest::newRow("stream turns faster") << QVector<int>{150, 150, 10} << 20 << longest;
        // Four quick gaps build up a spin, then eight gaps of 100 ms have to bring it to exactly
        // 0. A remainder would mean that the thread still spins after every rare task.
        QVector<int> ended{40, 40, 40, 40};
        for (int i = 0; i < 8; ++i)
            ended << 100000;
        QTest::newRow("stream ended") << ended << 0 << 0;
        // A negative gap has to be taken without producing a negative spin, and must not push the
        // spin above the 40 us of the stream before it.
        QTest::newRow("clock went back") << QVector<int>{40, 40, -5} << 0 << 40;
    }
    void spinFollowsTheGaps()
    {
        QFETCH(QVector<int>, gapsUs);
        QFETCH(int, minUs);
        QFETCH(int, maxUs);
        std::chrono::nanoseconds spin{0};
        for (int gap : gapsUs) {
            // The result of one call is the input of the next; that value is all the history the
            // calculation gets.
            spin = SpinWindow::next(spin, std::chrono::microseconds(gap));
            // The limits hold after every step, while the row's own bounds apply to the last step
            // only.
            QVERIFY(spin <= SpinWindow::kMaxSpin);
            QVERIFY(spin >= std::chrono::nanoseconds::zero());
        }
        QVERIFY2(spin >= std::chrono::microseconds(minUs) && spin <= std::chrono::microseconds(maxUs),
                 qPrintable(QString::number(spin.count()) + " ns"));
    }

    void lateJoinerGetsSnapshotThenCompletion()
    {
        Client teacher;
        Client student;
        QCOMPARE(teacher.join(11, 100, kIdentityTeacher), 0);
        teacher.settle();
        // Even an empty room ends both snapshots: the lines with 2 are the completions, and lines
        // with 1, seen below, carry entries. Only the first three lines are compared, because
        // further notices of the join may follow.
        QCOMPARE(teacher.sink.lines().mid(0, 3),
                 QStringList({"connect(0,100,11,0,1)", "graphsync(2,0,)", "kvsync(2,0x0,)"}));

        QCOMPARE(teacher.frame->sendGraphData(1, "a", 1), 0);
        // The first argument decides what is kept. The student's snapshot below has "a" and "b",
        // sent with 1, but not "t", sent with 0.
        QCOMPARE(teacher.frame->sendGraphData(0, "t", 1), 0);
        QCOMPARE(teacher.frame->sendGraphData(1, "b", 1), 0);
        // Key 1 is written twice and key 2 is written and deleted. The snapshot must hold one
        // line, key 1 with its last value "z", whereas the graph data above is replayed record by
        // record.
        QCOMPARE(teacher.frame->kvSet(1, "x", 1), 0);
        QCOMPARE(teacher.frame->kvSet(2, "y", 1), 0);
        QCOMPARE(teacher.frame->kvSet(1, "z", 1), 0);
        QCOMPARE(teacher.frame->kvDelete(2), 0);

        // Neither 0 nor -1, the results a query gives, so the check below also fails if the
        // callback never ran.
        int localResult = -2;
        unsigned roomInCallback = 0;
        // Set before the join, since join() flushes the frame and the connect callback has run by
        // the time it returns.
        student.sink.onConnect = [&] {
            // Frame queries from inside the callback, on the SDK thread.
            UserInfo me;
            localResult = student.frame->localUser(me);
            roomInCallback = student.frame->roomId();
        };
        QCOMPARE(student.join(11, 200, kIdentityStudent), 0);
        student.settle();
        // Connect comes first, then the graph entries in the order they were sent and their
        // completion, then the keys and theirs. A client can rely on having a whole snapshot once
        // its completion arrives.
        QCOMPARE(student.sink.lines().mid(0, 6),
                 QStringList({"connect(0,200,11,0,1)", "graphsync(1,100,a)", "graphsync(1,100,b)",
                              "graphsync(2,0,)", "kvsync(1,0x1,z)", "kvsync(2,0x0,)"}));
        QCOMPARE(localResult, 0);
        QCOMPARE(roomInCallback, 11u);
        // The teacher joined on stage with the microphone: chat 4 + stage 2 + microphone 1.
        QCOMPARE(student.sink.lines("useradd"), QStringList({"useradd(100,7,9,user)"}));
        // Polled because the teacher's frame hasn't been flushed since the student joined. The
        // student starts with chat alone, hence 4.
        QTRY_COMPARE(teacher.sink.lines("useradd"), QStringList({"useradd(200,4,6,user)"}));
    }

    // Shows which actions a sender hears itself. Key writes, deletes and user states come back to
    // the one who caused them; control messages, chat and graph data reach only the others.
    void echoRules()
    {
        Client teacher;
        Client student;
        teacher.join(12, 100, kIdentityTeacher);
        student.join(12, 200, kIdentityStudent);
        settle(teacher, student);
        teacher.sink.clear();
        student.sink.clear();

        // Key changes are told as 1 for a write and 2 for a delete, and the delete carries an
        // empty value.
        QCOMPARE(teacher.frame->kvSet(0x05000000, "L", 1), 0);
        QCOMPARE(teacher.frame->kvDelete(0x05000000), 0);
        QCOMPARE(teacher.frame->sendCtrlMessage(0, 1, "hi", 2), 0);
        QCOMPARE(teacher.frame->sendChatMessage(200, 2, "to you", 6), 0);
        // Two clients' writes are in the room's order once both reached it.
        settle(teacher, student);
        QCOMPARE(student.frame->sendCtrlMessage(100, 0, "up", 2), 0);
        settle(teacher, student);
        QCOMPARE(teacher.frame->sendGraphData(1, "rec", 3), 0);
        // Two bits in one call become two notices, auth first and then pen, on both sides.
        QCOMPARE(teacher.frame->setUserState(kOpSet, 200, kStateBoard | kStatePen), 0);
        // A message of length 0 is still a message: the student gets a line with an empty text.
        QCOMPARE(teacher.frame->sendCtrlMessage(0, 0, "", 0), 0);
        settle(teacher, student);

        QCOMPARE(teacher.sink.lines(),
                 QStringList({"kv(1,0x5000000,L)", "kv(2,0x5000000,)", "ctrl(200,100,0,up)",
                              "auth(200,1)", "pen(200,1)"}));
        QCOMPARE(student.sink.lines(),
                 QStringList({"kv(1,0x5000000,L)", "kv(2,0x5000000,)", "ctrl(100,0,1,hi)",
                              "chat(100,200,2,to you)", "graph(100,rec)", "auth(200,1)",
                              "pen(200,1)", "ctrl(100,0,0,)"}));
    }

    void refusedSends_data()
    {
        // Each row breaks one rule and keeps the other: 999 is not in the room but the length of 2
        // is fine, and 70000 exceeds 65535 while receiver 0 is valid.
        QTest::addColumn<int>("receiver");
        QTest::addColumn<int>("length");
        QTest::newRow("unknown receiver") << 999 << 2;
        QTest::newRow("longer than 16 bits") << 0 << 70000;
    }
    void refusedSends()
    {
        QFETCH(int, receiver);
        QFETCH(int, length);
        Client a;
        Client b;
        a.join(13, 100, kIdentityTeacher);
        b.join(13, 200, kIdentityStudent);
        settle(a, b);
        b.sink.clear();
        const std::string data(size_t(length), 'x');
        QCOMPARE(a.frame->sendCtrlMessage(unsigned(receiver), 0, data.data(), unsigned(length)), -1);
        QCOMPARE(a.frame->sendChatMessage(unsigned(receiver), 0, data.data(), unsigned(length)), -1);
        // An injected failure makes a send fail that would otherwise succeed. init() clears it
        // before the next case.
        Control::setFailure(Control::Failure::CtrlMessage, true);
        QCOMPARE(a.frame->sendCtrlMessage(0, 0, "ok", 2), -1);
        // Flushed before the sink is read, so that a message which was refused but sent anyway
        // would show.
        settle(a, b);
        QCOMPARE(b.sink.lines(), QStringList());
    }

    void stageAndVideoChannel()
    {
        Client teacher;
        Client student;
        teacher.join(14, 100, kIdentityTeacher);
        student.join(14, 200, kIdentityStudent);
        settle(teacher, student);
        // The teacher joins on stage and so has been told to start its video already. The student
        // gets the same line further down, once it is put on stage.
        QCOMPARE(teacher.sink.lines("startrecord"), QStringList({"startrecord(0,0)"}));
        student.sink.clear();

        // Added to the chat bit the student joined with, this makes its state 4 + 2 + 1 = 7, the
        // number in the userdel line at the end.
        teacher.frame->setUserState(kOpSet, 200, kStateStage | kStateMic);
        student.settle();
        // The microphone is told before the stage, although the call names the stage first, and
        // startrecord comes after both.
        QCOMPARE(student.sink.lines(),
                 QStringList({"mic(200,1)", "localmic(1)", "stage(200,1)", "startrecord(0,0)"}));
        Rect rect{0, 0, 180, 136};
        // The camera is what makes the student's channel visible to others: the teacher's
        // startplay is checked after this call.
        student.frame->openCamera(&rect);
        teacher.settle();
        QCOMPARE(teacher.sink.lines("startplay"), QStringList({"startplay(0,200)"}));
        QCOMPARE(teacher.sink.lines("remotemic"), QStringList({"remotemic(200,1)"}));
        // The student leaves with the camera still open, so the room has to stop its channel for
        // the others on its own.
        student.frame->leaveRoom();
        teacher.settle();
        QCOMPARE(teacher.sink.lines("stopplay"), QStringList({"stopplay(0,200)"}));
        QCOMPARE(teacher.sink.lines("userdel"), QStringList({"userdel(200,7,6,user)"}));
    }

    void userQueries()
    {
        Client a;
        Client b;
        Client c;
        // The first to join gives the room its key. The two who follow pass the default course,
        // yet roomKey() has to return "course-15" for them too.
        c.join(15, 300, kIdentityStudent, "Cleo", "course-15");
        a.join(15, 100, kIdentityTeacher, "Ann");
        b.join(15, 200, kIdentityStudent, "Bo");
        Control::setStageSeatLimit(15, 6);

        std::map<unsigned, UserInfo> others;
        // Leaves out the caller: three are in the room and two are returned.
        QCOMPARE(a.frame->remoteUsers(others), 0);
        QCOMPARE(others.size(), size_t(2));
        QVERIFY(!others.count(100));
        QCOMPARE(others.at(300).name, std::string("Cleo"));
        std::list<unsigned> ids;
        a.frame->userList(ids);
        // Includes the caller and keeps the order of joining, 300 before 100 and 200, which a
        // sorted container would lose.
        QCOMPARE(std::vector<unsigned>(ids.begin(), ids.end()), std::vector<unsigned>({300, 100, 200}));
        UserInfo who;
        QCOMPARE(a.frame->findUser(200, who), 0);
        QCOMPARE(who.identity, unsigned(kIdentityStudent));
        QCOMPARE(a.frame->findUser(999, who), -1);
        QCOMPARE(a.frame->roomKey(), std::string("course-15"));
        QCOMPARE(a.frame->roomId(), 15u);
        QCOMPARE(a.frame->stageSeatLimit(), 6);

        // The same calls succeeded above, so the -1 comes from the injected failure and not from
        // the state of the room.
        Control::setFailure(Control::Failure::RemoteUsers, true);
        QCOMPARE(a.frame->remoteUsers(others), -1);
        Control::setFailure(Control::Failure::LocalUser, true);
        QCOMPARE(a.frame->localUser(who), -1);
    }

    void idRangesNeverOverlapAndStayBelow65536()
    {
        Client teacher;
        Client student;
        teacher.join(16, 100, kIdentityTeacher);
        student.join(16, 200, kIdentityStudent);
        settle(teacher, student);
        teacher.sink.clear();
        student.sink.clear();

        int refused = 0;
        // Twenty rounds ask for 20 * (5000 + 1000) = 120000 ids where no more than 65535 exist, so
        // some requests must be refused.
        for (int i = 0; i < 20; ++i) {
            if (teacher.frame->requestAtomicId(0, 5000) != 0)
                ++refused;
            if (student.frame->requestAtomicId(0, 1000) != 0)
                ++refused;
        }
        settle(teacher, student);
        // The hub refuses at once; the room server's answer comes later, as the same error.
        const int errors = teacher.sink.count("error(130)") + student.sink.count("error(130)");
        QVERIFY(errors > 0);
        // On the hub each refused call must match one error(130). The room server takes every
        // request first, so none of the calls may fail there.
        QCOMPARE(refused, onRoomServer() ? 0 : errors);

        std::vector<std::pair<unsigned, unsigned>> ranges;
        for (Client *c : {&teacher, &student}) {
            for (const QString &line : c->sink.lines("atomic(0,")) {
                // Skips the nine characters of "atomic(0," and drops the closing bracket:
                // "atomic(0,5,9)" has 13 characters, mid(9, 3) gives "5,9", and the range is 5 to
                // 9.
                const QStringList parts = line.mid(9, line.size() - 10).split(',');
                ranges.emplace_back(parts[0].toUInt(), parts[1].toUInt());
            }
        }
        QVERIFY(ranges.size() >= 10);
        // Sorted by their first id, the ranges need comparing with their neighbour only, even
        // though they come from two sinks.
        std::sort(ranges.begin(), ranges.end());
        for (size_t i = 0; i < ranges.size(); ++i) {
            QVERIFY(ranges[i].first < ranges[i].second);
            QVERIFY(ranges[i].second <= 0xFFFF);
            if (i > 0) // the base (used as the range's own tag key) is outside every other range
                QVERIFY(ranges[i].first > ranges[i - 1].second);
        }
        // Only the requester hears its answer.
        QCOMPARE(teacher.sink.lines("atomic(0,").size() + student.sink.lines("atomic(0,").size(),
                 int(ranges.size()));

        // One after the other: two clients' requests take the room's order as they reach it.
        teacher.frame->requestAtomicId(1, 1);
        teacher.settle();
        student.frame->requestAtomicId(1, 1);
        student.settle();
        teacher.frame->requestAtomicId(1, 1);
        settle(teacher, student);
        // The first argument selects a counter of its own: this one starts at 1 although the ids
        // of counter 0 have run out. A request for one id gives a range whose two ends are equal.
        QCOMPARE(teacher.sink.lines("atomic(1,"), QStringList({"atomic(1,1,1)", "atomic(1,3,3)"}));
        QCOMPARE(student.sink.lines("atomic(1,"), QStringList({"atomic(1,2,2)"}));
    }

    // With the all-users operations the microphone bit changes the room's mode and no user's
    // microphone. The mode is 0x400 for the answer sheet and 0x500 once chat is prohibited as
    // well, so that flag is 0x100.
    void chatProhibitionIsRoomModeBit()
    {
        Client teacher;
        Client student;
        teacher.join(17, 100, kIdentityTeacher);
        student.join(17, 200, kIdentityStudent);
        settle(teacher, student);
        Control::setRoomMode(17, kRoomAnswerSheet);
        settle(teacher, student);
        teacher.sink.clear();
        student.sink.clear();

        // Both flags share the mode, so setting and clearing one has to leave the answer sheet
        // flag as it was.
        QCOMPARE(teacher.frame->setUserState(kOpSetAll, 0, kStateMic), 0);
        QCOMPARE(Control::roomMode(17), unsigned(kRoomAnswerSheet | kRoomChatProhibited));
        QCOMPARE(teacher.frame->setUserState(kOpClearAll, 0, kStateMic), 0);
        QCOMPARE(Control::roomMode(17), unsigned(kRoomAnswerSheet));
        settle(teacher, student);
        const QStringList expected({"roomstate(17,0x500,1)", "roomstate(17,0x400,1)"});
        QCOMPARE(teacher.sink.lines(), expected);
        QCOMPARE(student.sink.lines(), expected);

        // The all-users chat value is the answer-sheet flag: nobody's chat bit changes.
        teacher.sink.clear();
        student.sink.clear();
        QCOMPARE(teacher.frame->setUserState(kOpClearAll, 0, kStateChat), 0);
        QCOMPARE(Control::roomMode(17), 0u);
        QCOMPARE(teacher.frame->setUserState(kOpSetAll, 0, kStateChat), 0);
        QCOMPARE(Control::roomMode(17), unsigned(kRoomAnswerSheet));
        settle(teacher, student);
        QCOMPARE(student.sink.lines("roomstate("), QStringList({"roomstate(17,0x0,1)", "roomstate(17,0x400,1)"}));
        QCOMPARE(student.sink.lines("chat("), QStringList());

        // Other all-user bits change every user.
        teacher.frame->setUserState(kOpSetAll, 0, kStateStage);
        student.settle();
        // The teacher was on stage from the start and still gets a line: the notice goes out for
        // every user, changed or not.
        QCOMPARE(student.sink.lines("stage("), QStringList({"stage(100,1)", "stage(200,1)"}));
        // An operation number that isn't known is refused, even from a teacher.
        QCOMPARE(teacher.frame->setUserState(7, 0, 1), -1);
    }

    // Three callers with three operations give nine rows. The room's mode and the users' states
    // take different paths, so both are covered for every caller.
    void allUsersOperationsNeedAController_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<int>("op");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<int>("result");
        const QVector<QPair<const char *, uint>> callers{
            {"teacher", kIdentityTeacher}, {"assistant", kIdentityAssistant},
            {"student", kIdentityStudent}};
        for (const auto &c : callers) {
            const int expected = c.second == kIdentityStudent ? -1 : 0;
            QTest::addRow("%s, prohibit chat", c.first) << c.second << int(kOpSetAll) << uint(kStateMic) << expected;
            QTest::addRow("%s, allow chat", c.first) << c.second << int(kOpClearAll) << uint(kStateMic) << expected;
            QTest::addRow("%s, all on stage", c.first) << c.second << int(kOpSetAll) << uint(kStateStage) << expected;
        }
    }
    void allUsersOperationsNeedAController()
    {
        QFETCH(uint, identity);
        QFETCH(int, op);
        QFETCH(uint, bits);
        QFETCH(int, result);
        Client caller;
        Client other;
        caller.join(19, 300, identity);
        other.join(19, 200, kIdentityStudent);
        settle(caller, other);
        // Starts prohibited, so the clearing form has something to change.
        Control::setRoomMode(19, kRoomChatProhibited);
        settle(caller, other);
        other.sink.clear();

        QCOMPARE(caller.frame->setUserState(op, 0, bits), result);
        settle(caller, other);
        if (result != 0) {
            QCOMPARE(Control::roomMode(19), unsigned(kRoomChatProhibited));
            // A refusal has to leave no trace: the mode stays, nobody is told, and the other
            // student's state is still the chat bit it joined with.
            QCOMPARE(other.sink.lines(), QStringList());
            UserInfo seen;
            QCOMPARE(other.frame->localUser(seen), 0);
            QCOMPARE(seen.state, uint(kStateChat));
        } else {
            // Prohibiting chat that is prohibited already is announced too, so each allowed row
            // leaves at least one line.
            QVERIFY(!other.sink.lines().isEmpty());
        }
    }

    // Target 0 stands for everybody, which a student may not change even though the student is
    // part of it.
    void othersStateOnlyFromControllers_data()
    {
        QTest::addColumn<unsigned>("identity");
        QTest::addColumn<unsigned>("target");
        QTest::addColumn<bool>("allowed");
        // The caller is uid 300; uid 200 is another student.
        QTest::newRow("student, itself") << unsigned(kIdentityStudent) << 300u << true;
        QTest::newRow("student, another student") << unsigned(kIdentityStudent) << 200u << false;
        QTest::newRow("student, everybody") << unsigned(kIdentityStudent) << 0u << false;
        QTest::newRow("assistant, a student") << unsigned(kIdentityAssistant) << 200u << true;
        QTest::newRow("assistant, everybody") << unsigned(kIdentityAssistant) << 0u << true;
        QTest::newRow("teacher, a student") << unsigned(kIdentityTeacher) << 200u << true;
    }
    void othersStateOnlyFromControllers()
    {
        QFETCH(unsigned, identity);
        QFETCH(unsigned, target);
        QFETCH(bool, allowed);
        Client teacher;
        Client other;
        Client caller;
        teacher.join(30, 100, kIdentityTeacher);
        other.join(30, 200, kIdentityStudent);
        caller.join(30, 300, identity);
        settle(teacher, other);
        other.sink.clear();
        teacher.sink.clear();

        QCOMPARE(caller.frame->setUserState(kOpSet, target, kStateBoard), allowed ? 0 : -1);
        // The caller goes first, so that its request has reached the room before the two who watch
        // are flushed.
        caller.settle();
        settle(teacher, other);
        // For everybody, student 200 is the one looked at. The uid in the filter below matters
        // then, because the caller's own change may be in the list as well.
        const unsigned changed = target == 0 ? 200u : target;
        const QStringList expected = allowed ? QStringList({QStringLiteral("auth(%1,1)").arg(changed)}) : QStringList();
        QCOMPARE(other.sink.lines(QStringLiteral("auth(%1,").arg(changed)), expected);
        QCOMPARE(teacher.sink.lines(QStringLiteral("auth(%1,").arg(changed)), expected);
        UserInfo seen;
        QCOMPARE(teacher.frame->findUser(changed, seen), 0);
        // Notices and stored state are checked apart: a refused change could be silent and still
        // have been stored.
        QCOMPARE((seen.state & kStateBoard) != 0, allowed);
    }

    // A stroke may be erased from the history by its writer or by the teacher. Another student's
    // attempt is kept as a record like any other and removes nothing.
    void erasedStrokesLeaveWhatLateJoinersRead_data()
    {
        QTest::addColumn<unsigned>("eraser");
        QTest::addColumn<bool>("gone");
        QTest::newRow("its writer") << 200u << true;
        QTest::newRow("the teacher") << 100u << true;
        QTest::newRow("another student") << 300u << false;
    }
    void erasedStrokesLeaveWhatLateJoinersRead()
    {
        QFETCH(unsigned, eraser);
        QFETCH(bool, gone);
        Client teacher;
        Client writer;
        Client other;
        teacher.join(31, 100, kIdentityTeacher);
        writer.join(31, 200, kIdentityStudent);
        other.join(31, 300, kIdentityStudent);
        // Two records belong to stroke 5, so an erase has to take both, and stroke 6 of the same
        // writer shows that it takes no more.
        const std::string first = inkRecord(5, 'a');
        const std::string second = inkRecord(5, 'b');
        const std::string kept = inkRecord(6, 'c');
        for (const std::string *r : {&first, &second, &kept})
            QCOMPARE(writer.frame->sendGraphData(1, r->data(), unsigned(r->size())), 0);
        // Flushed before the teacher draws, so the order of the two clients' records in the
        // history is fixed.
        writer.settle();
        const std::string teachers = inkRecord(5, 't'); // the teacher's own stroke 5 is another stroke
        QCOMPARE(teacher.frame->sendGraphData(1, teachers.data(), unsigned(teachers.size())), 0);
        settle(teacher, writer);
        other.settle();
        teacher.sink.clear();

        Client *by = eraser == 100 ? &teacher : eraser == 200 ? &writer : &other;
        // Names the stroke by its writer and its number, because the number alone also fits the
        // teacher's stroke 5.
        const std::string erase = eraseRecord(200, 5);
        QCOMPARE(by->frame->sendGraphData(1, erase.data(), unsigned(erase.size())), 0);
        by->settle();
        // Said to the room either way: the boards decide whether it counts.
        if (eraser != 100) {
            // Left out when the teacher erases, since a sender doesn't hear its own graph data.
            teacher.settle();
            QCOMPARE(teacher.sink.lines("graph("), QStringList({QStringLiteral("graph(%1,%2)").arg(eraser).arg(printed(erase))}));
        }

        Client late;
        late.join(31, 400, kIdentityStudent);
        late.settle();
        // After a successful erase the snapshot has three lines: stroke 6, the teacher's stroke
        // and the completion. The erase record is gone together with what it erased. After a
        // refused one it has six, with the erase record last before the completion.
        QStringList expected;
        if (!gone)
            expected << "graphsync(1,200," + printed(first) + ")" << "graphsync(1,200," + printed(second) + ")";
        expected << "graphsync(1,200," + printed(kept) + ")" << "graphsync(1,100," + printed(teachers) + ")";
        if (!gone)
            expected << QStringLiteral("graphsync(1,%1,").arg(eraser) + printed(erase) + ")";
        expected << "graphsync(2,0,)";
        QCOMPARE(late.sink.lines("graphsync"), expected);
    }

    // Six keys with four callers and four open keys for a student make 28 rows. In these tables
    // the top byte tells the groups apart: 05 to 0A is the teacher's side, while 00, 01, 02 and 64
    // are open to students.
    void studentsCannotWriteTeacherSideKeys_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("key");
        QTest::addColumn<bool>("allowed");
        const QVector<QPair<const char *, uint>> teacherSide{
            {"camera layout", 0x05000000}, {"rotation", 0x06000000}, {"ranking", 0x07000000},
            {"answer sheet", 0x08000003}, {"team competition", 0x09000000}, {"team records", 0x0A000000}};
        const QVector<QPair<const char *, uint>> open{
            {"courseware state", 0x0000000B}, {"courseware meta", 0x0100000B},
            {"courseware total", 0x02000000}, {"board object", 0x64000005}};
        for (const auto &k : teacherSide) {
            QTest::addRow("student, %s", k.first) << uint(kIdentityStudent) << k.second << false;
            QTest::addRow("teacher, %s", k.first) << uint(kIdentityTeacher) << k.second << true;
            QTest::addRow("assistant, %s", k.first) << uint(kIdentityAssistant) << k.second << true;
            // Neither a student nor a controller: the Redis room refuses it, so must the hub.
            QTest::addRow("identity 1, %s", k.first) << 1u << k.second << false;
        }
        for (const auto &k : open)
            QTest::addRow("student, %s", k.first) << uint(kIdentityStudent) << k.second << true;
    }
    void studentsCannotWriteTeacherSideKeys()
    {
        QFETCH(uint, identity);
        QFETCH(uint, key);
        QFETCH(bool, allowed);
        Client writer;
        Client teacher;
        teacher.join(20, 100, kIdentityTeacher);
        writer.join(20, 300, identity);
        settle(writer, teacher);
        // An entry the teacher wrote, which a refused delete must leave in place.
        QCOMPARE(teacher.frame->kvSet(key, "T", 1), 0);
        settle(writer, teacher);
        teacher.sink.clear();

        // A write and then a delete by the same client: when allowed, the key is gone at the end,
        // and when refused, the teacher's "T" is still there. The late joiner below sees the
        // difference.
        QCOMPARE(writer.frame->kvSet(key, "W", 1), allowed ? 0 : -1);
        QCOMPARE(writer.frame->kvDelete(key), allowed ? 0 : -1);
        settle(writer, teacher);
        // The sink prints keys without leading zeros, and so does this: 0x0000000B becomes "b".
        const QString hex = QString::number(key, 16);
        QCOMPARE(teacher.sink.lines("kv("),
                 allowed ? QStringList({"kv(1,0x" + hex + ",W)", "kv(2,0x" + hex + ",)"})
                         : QStringList());

        // What a late joiner finds in the store.
        Client late;
        late.join(20, 400, kIdentityStudent);
        late.settle();
        QCOMPARE(late.sink.lines("kvsync(1,"),
                 allowed ? QStringList() : QStringList({"kvsync(1,0x" + hex + ",T)"}));
    }

    void connectFailures()
    {
        Client a;
        QCOMPARE(a.frame->connectRoom(nullptr), -1);
        // This failure is reported by the call itself, without a callback. The sink isn't cleared
        // afterwards, so the full comparison below would show a stray line.
        Control::setFailure(Control::Failure::Connect, true);
        QCOMPARE(a.join(18, 100, kIdentityStudent), -1);
        Control::clearFailures();

        Control::setConnectResult(kErrorRoomFull);
        // Here the request is taken and the room says no: the call gives 0 and the connect
        // callback brings 113 with the other fields at zero.
        QCOMPARE(a.join(18, 100, kIdentityStudent), 0);
        a.settle();
        QCOMPARE(a.sink.lines(), QStringList({"connect(113,0,0,0,0)"}));
        UserInfo me;
        // A refused join must not leave a half-joined frame behind, so the frame has no local
        // user.
        QCOMPARE(a.frame->localUser(me), -1);
        Control::setConnectResult(0);

        Client b;
        QCOMPARE(a.join(18, 100, kIdentityStudent), 0);
        // The uid is in the room already through the first client. The second one gets the same
        // error 113, though no result is forced any more.
        QCOMPARE(b.join(18, 100, kIdentityStudent), 0);
        b.settle();
        QCOMPARE(b.sink.lines(), QStringList({"connect(113,0,0,0,0)"}));
    }

    void dropAndUninit()
    {
        Client a;
        Client b;
        a.join(19, 100, kIdentityTeacher);
        b.join(19, 200, kIdentityStudent);
        settle(a, b);
        a.sink.clear();
        // The two sides see a drop differently: the client itself hears disconnect() and the
        // others hear that the user is gone.
        Control::dropConnection(b.frame);
        settle(a, b);
        QCOMPARE(b.sink.lines("disconnect"), QStringList({"disconnect()"}));
        QCOMPARE(a.sink.lines("userdel"), QStringList({"userdel(200,4,6,user)"}));

        // A frame whose connection was dropped can join again without being created anew.
        b.join(19, 200, kIdentityStudent);
        settle(a, b);
        // Fills the receiver's queue so that uninit() is called with callbacks still waiting.
        for (int i = 0; i < 500; ++i)
            a.frame->sendCtrlMessage(200, 0, "flood", 5);
        b.frame->uninit();
        // Taken right after uninit() has returned. From here on the sink may not get another line,
        // neither from the flood nor from what is sent next.
        const int seen = b.sink.lines().size();
        a.frame->sendCtrlMessage(0, 0, "late", 4);
        a.frame->kvSet(1, "v", 1);
        a.settle();
        QCOMPARE(b.sink.lines().size(), seen);
        // One for the drop and one for uninit(), which takes the user out of the room as well.
        QCOMPARE(a.sink.lines("userdel").size(), 2);
    }

    void remoteVideoFramesCarrySenderPattern()
    {
        HUB_ONLY();
        Control::setVideoRate(100);
        // Odd sizes show how the colour planes are rounded: a width of 33 gives a colour stride of
        // (33 + 1) / 2 = 17.
        Control::setVideoSize(33, 17);
        Client teacher;
        Client student;
        teacher.join(20, 100, kIdentityTeacher);
        student.join(20, 200, kIdentityStudent);
        Rect rect{0, 0, 320, 240};
        teacher.frame->openCamera(&rect);
        RecordingRemoteFilter filter;
        student.frame->addRemoteVideoFilter(&filter);
        student.frame->startPlay(100, 0);
        QTRY_VERIFY(filter.count() > 0);
        // The filter is declared after the clients and so is destroyed before their frames; it has
        // to be removed while it still exists.
        student.frame->removeRemoteVideoFilter(&filter);
        std::lock_guard<std::mutex> lock(filter.mutex);
        QCOMPARE(filter.uid, 100u);
        QCOMPARE(filter.pic, 0u);
        QCOMPARE(filter.width, 33);
        QCOMPARE(filter.height, 17);
        QCOMPARE(filter.yStride, 33);
        QCOMPARE(filter.uStride, 17);
        QCOMPARE(filter.vStride, 17);
        // The sample depends on the sender's uid: 100 * 37 = 3700, 3700 % 128 = 116, and 64 + 116
        // = 180.
        QCOMPARE(int(filter.firstU), 64 + (100 * 37) % 128);
        Control::setVideoSize(320, 240);
    }

    void perSenderSizeAndColour()
    {
        HUB_ONLY();
        Control::setVideoRate(100);
        // Sender 300 gets a size and a colour of its own, sender 400 a colour only, so one
        // receiver sees both kinds side by side.
        Control::setVideoSize(300, 7, 5);
        Control::setVideoColor(300, 81, 90, 240);
        Control::setVideoColor(400, 145, 54, 34);
        Client teacher;
        Client a;
        Client b;
        teacher.join(21, 100, kIdentityTeacher);
        a.join(21, 300, kIdentityStudent);
        b.join(21, 400, kIdentityStudent);
        Control::setVideoSending(21, 300, 0, true);
        Control::setVideoSending(21, 400, 0, true);
        PerSenderFilter filter;
        teacher.frame->addRemoteVideoFilter(&filter);
        teacher.frame->startPlay(300, 0);
        teacher.frame->startPlay(400, 0);
        QTRY_VERIFY(filter.of(300).frames > 0 && filter.of(400).frames > 0);
        teacher.frame->removeRemoteVideoFilter(&filter);
        // Read after the filter was removed, so the copies can't change between the comparisons.
        const auto red = filter.of(300);
        QCOMPARE(red.width, 7);
        QCOMPARE(red.height, 5);
        QCOMPARE(red.y, 81);
        QCOMPARE(red.u, 90);
        QCOMPARE(red.v, 240);
        const auto green = filter.of(400);
        QCOMPARE(green.width, 320); // the common size
        QCOMPARE(green.y, 145);
        QCOMPARE(green.u, 54);
        QCOMPARE(green.v, 34);
        // Counted per sender and channel, only while a filter takes them.
        const auto sent300 = Control::videoFramesSent(teacher.frame, 300, 0);
        QVERIFY(sent300 >= unsigned(red.frames));
        QCOMPARE(Control::videoFramesSent(teacher.frame, 300, 1), 0ull);
        // The count belongs to the receiving frame: the first student plays nothing, so its own
        // count for the same sender is 0.
        QCOMPARE(Control::videoFramesSent(a.frame, 300, 0), 0ull);
        // With the filter gone, the count must stand still even after a flush.
        Control::flush(teacher.frame);
        QCOMPARE(Control::videoFramesSent(teacher.frame, 300, 0), sent300);

        Control::resetHub();
        Control::setVideoSize(320, 240);
    }

    void localCameraTakesItsUsersLook()
    {
        Control::setVideoRate(100);
        Control::setVideoColor(500, 16, 128, 128);
        Client a;
        // Joins as the uid whose colour was set, which ties the camera picture to that colour.
        a.join(22, 500, kIdentityStudent);
        PerSenderFilter filter;
        a.frame->addLocalVideoFilter(&filter);
        QCOMPARE(a.frame->startCameraTest(), 0);
        QTRY_VERIFY(filter.of(0).frames > 0);
        a.frame->removeLocalVideoFilter(&filter);
        QCOMPARE(filter.of(0).y, 16);
        // The filter files local frames under 0, while the control counts them under the user's
        // own uid.
        QVERIFY(Control::videoFramesSent(a.frame, 500, 0) >= unsigned(filter.of(0).frames));
    }

    void threadPerSenderCallsFromSeveralThreads()
    {
        HUB_ONLY();
        Control::setVideoRate(120);
        Control::setVideoThreadPerSender(true);
        Client teacher;
        teacher.join(23, 100, kIdentityTeacher);
        // Scripted users without frames of their own, so the threads that are counted belong to
        // the teacher's video alone.
        const unsigned senders[] = {201, 202, 203, 204};
        for (unsigned uid : senders) {
            Control::addRemoteUser(23, {uid, kStateStage, kIdentityStudent, "bot"});
            Control::setVideoSending(23, uid, 0, true);
            teacher.frame->startPlay(uid, 0);
        }
        PerSenderFilter filter;
        filter.sleepMs = 2; // removals race with running callbacks
        teacher.frame->addRemoteVideoFilter(&filter);
        // Four senders need at least four different threads. The set only grows, so it doesn't
        // matter when each thread made its first call.
        QTRY_VERIFY(filter.threadCount() >= 4);
        for (unsigned uid : senders)
            QTRY_VERIFY(filter.of(uid).frames > 2);
        for (int round = 0; round < 5; ++round) {
            teacher.frame->removeRemoteVideoFilter(&filter);
            QCOMPARE(int(filter.inside), 0);
            // Read after the removal, when no callback can raise the count, so a higher count
            // later proves that the filter was added again.
            const int before = filter.of(201).frames;
            teacher.frame->addRemoteVideoFilter(&filter);
            QTRY_VERIFY(filter.of(201).frames > before);
        }
        teacher.frame->stopPlay(203, 0);
        teacher.frame->removeRemoteVideoFilter(&filter);
        QCOMPARE(int(filter.inside), 0);
        Control::setVideoThreadPerSender(false);
    }

    void ticksKeepASteadyRate()
    {
        // A callback that takes 40 ms of a 50 ms period: ticks that waited a full period after
        // each callback would come every 90 ms, 30 of them in 2.7 s against 1.5 s. The long
        // period leaves each wake-up 20 ms of lateness on a loaded machine.
        Control::setVideoRate(20);
        Client a;
        a.join(24, 600, kIdentityStudent);
        PerSenderFilter filter;
        filter.sleepMs = 40;
        a.frame->addLocalVideoFilter(&filter);
        QCOMPARE(a.frame->startCameraTest(), 0);
        QTRY_VERIFY(filter.of(0).frames > 0);
        QElapsedTimer clock;
        // Started after the first frame, so the time the camera needs to start isn't measured.
        clock.start();
        const int start = filter.of(0).frames;
        QTRY_VERIFY_WITH_TIMEOUT(filter.of(0).frames >= start + 30, 10000);
        const qint64 elapsed = clock.elapsed();
        a.frame->removeLocalVideoFilter(&filter);
        // The bound lies between the two cases above, 1.5 s and 2.7 s. It leaves (2100 - 1500) /
        // 30 = 20 ms of delay per tick on average.
        QVERIFY2(elapsed < 2100, qPrintable(QString::number(elapsed)));
    }

    // Setting a bit for uid 0 reaches every single user but the teacher. It differs from the
    // all-users operation, which turns the microphone bit into a flag of the room.
    void uidZeroReachesEverybodyButTeachers()
    {
        HUB_ONLY();
        Client teacher;
        Client student;
        Client assistant;
        teacher.join(25, 100, kIdentityTeacher);
        student.join(25, 200, kIdentityStudent);
        assistant.join(25, 300, kIdentityAssistant);
        // A scripted user has to be reached like the users who joined through a frame.
        Control::addRemoteUser(25, {400, kStateChat, kIdentityStudent, "bot"});
        teacher.settle();
        teacher.sink.clear();
        QCOMPARE(teacher.frame->setUserState(kOpSet, 0, kStateMic), 0);
        teacher.settle();
        QCOMPARE(teacher.sink.lines("mic("),
                 QStringList({"mic(200,1)", "mic(300,1)", "mic(400,1)"}));
        UserInfo who;
        QCOMPARE(teacher.frame->localUser(who), 0);
        QCOMPARE(who.state, unsigned(kStateChat | kStateStage | kStateMic)); // untouched
        teacher.sink.clear();
        QCOMPARE(teacher.frame->setUserState(kOpClear, 0, kStateMic), 0);
        teacher.settle();
        QCOMPARE(teacher.sink.lines("mic("),
                 QStringList({"mic(200,0)", "mic(300,0)", "mic(400,0)"}));
        QCOMPARE(teacher.frame->localUser(who), 0);
        QVERIFY(who.state & kStateMic);
    }

    void removingAFilterWaitsForItsCallback()
    {
        Control::setVideoRate(120);
        Client a;
        // The camera test runs without a room, so no other callbacks take part in the race.
        QCOMPARE(a.frame->startCameraTest(), 0);
        CountingLocalFilter filter;
        for (int round = 0; round < 10; ++round) {
            const int before = filter.frames;
            a.frame->addLocalVideoFilter(&filter);
            // Returns as soon as the count moves, which is often before the callback has left. The
            // removal on the next line has to wait for it, or inside could still be true
            // afterwards.
            QTRY_VERIFY(filter.frames > before);
            a.frame->removeLocalVideoFilter(&filter);
            QVERIFY(!filter.inside);
        }
        CountingLocalFilter never;
        a.frame->removeLocalVideoFilter(&never); // unknown: harmless
        // The camera test is running already, and the injected failure must still make a new start
        // fail.
        Control::setFailure(Control::Failure::CameraTest, true);
        QCOMPARE(a.frame->startCameraTest(), -1);
    }

    void videoFrameCopyOwnsPlanes()
    {
        // A picture 3 samples wide with a stride of 4: the fourth byte of each row is padding. The
        // colour planes are (3 + 1) / 2 = 2 samples wide and high.
        uint8_t y[4 * 3] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
        uint8_t u[2 * 2] = {10, 11, 12, 13};
        uint8_t v[2 * 2] = {20, 21, 22, 23};
        VideoFrame view;
        view.y = y;
        view.u = u;
        view.v = v;
        view.width = 3;
        view.height = 3;
        view.y_stride = 4;
        view.u_stride = 2;
        view.v_stride = 2;
        view.reserved = 7;
        QVERIFY(!view.ownsPlanes());

        VideoFrame copy(view);
        QVERIFY(copy.ownsPlanes());
        QVERIFY(copy.y != y && copy.u != u && copy.v != v);
        // Compares all 12 bytes with the padding, so the copy keeps the source's row layout and
        // its stride still fits.
        QCOMPARE(QByteArray(reinterpret_cast<char *>(copy.y), 12), QByteArray(reinterpret_cast<char *>(y), 12));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(copy.v), 4), QByteArray(reinterpret_cast<char *>(v), 4));
        QCOMPARE(copy.reserved, 0);
        // Changing the source after the copy shows that the samples were copied and not just the
        // pointers.
        y[0] = 99;
        QCOMPARE(int(copy.y[0]), 1);

        VideoFrame moved(std::move(copy));
        QVERIFY(moved.ownsPlanes());
        // The source is looked at after the move on purpose: its pointer has to be null, so that
        // the planes have one owner and are released once.
        QVERIFY(copy.y == nullptr);

        // Copying a frame without planes must give null pointers and no ownership, rather than
        // empty allocations.
        VideoFrame empty;
        VideoFrame emptyCopy(empty);
        QVERIFY(emptyCopy.y == nullptr && emptyCopy.u == nullptr);
        QVERIFY(!emptyCopy.ownsPlanes());
    }

    // The tests' fixed tables (the machine's own devices are tst_roomwire_devices').
    void devices()
    {
        Control::setDevices(Control::DeviceKind::Mic, {"Stand-in Microphone", "USB Headset Microphone"});
        Control::setDevices(Control::DeviceKind::Speaker, {"Stand-in Speakers", "USB Headset"});
        Control::setDevices(Control::DeviceKind::Camera, {"Stand-in Camera", "USB Camera"});
        Client a;
        char name[128];
        QCOMPARE(a.frame->micCount(), 2);
        // Index -1 asks for the selected device, which is the first of the table until another one
        // is chosen.
        QCOMPARE(a.frame->micName(-1, name), 0);
        QCOMPARE(QString(name), QString("Stand-in Microphone"));
        const char wanted[] = "USB Headset Microphone";
        // The length is passed without the terminating zero: the array has 23 bytes and the name
        // 22 characters.
        a.frame->selectMic(wanted, int(sizeof wanted - 1));
        QCOMPARE(a.frame->micName(-1, name), 0);
        QCOMPARE(QString(name), QString(wanted));
        // A name that isn't in the table leaves the selection as it was.
        a.frame->selectMic("nope", 4);
        QCOMPARE(a.frame->micName(-1, name), 0);
        QCOMPARE(QString(name), QString(wanted));
        // With two microphones the valid indexes are 0 and 1, so 2 is refused.
        QCOMPARE(a.frame->micName(2, name), -1);

        Control::setDevices(Control::DeviceKind::Camera, {std::string(200, 'c')});
        QCOMPARE(a.frame->cameraCount(), 1);
        QCOMPARE(a.frame->cameraName(0, name), 0);
        // A name of 200 characters is cut to 127, which with the terminating zero fills the 128
        // bytes of the buffer exactly.
        QCOMPARE(int(strlen(name)), 127);
        Control::setDevices(Control::DeviceKind::Camera, {"Stand-in Camera", "USB Camera"});

        // A volume above the range is limited to 255 and not wrapped around.
        a.frame->setSpeakerVolume(300);
        QCOMPARE(a.frame->speakerVolume(), 255);
        Control::setFailure(Control::Failure::Volume, true);
        Control::setFailure(Control::Failure::DeviceName, true);
        QCOMPARE(a.frame->speakerVolume(), -1);
        QCOMPARE(a.frame->speakerName(0, name), -1);

        QCOMPARE(a.frame->startSpeakerTest("/nonexistent.wav"), -1);
        QCOMPARE(a.frame->startMicTest(1), 0);
        Control::setAudioLevel(0, 55);
        QCOMPARE(a.frame->micLevel(), 55);
        Control::setAudioLevel(0, -1);
        QVERIFY(Control::callLog(a.frame).size() > 3);
        // The level was asked for after the microphone test had started, and yet the test is the
        // last entry: that query leaves none.
        QCOMPARE(QString::fromStdString(Control::callLog(a.frame).back()), QString("startMicTest(1)"));
        for (auto kind : {Control::DeviceKind::Mic, Control::DeviceKind::Speaker, Control::DeviceKind::Camera})
            Control::useMachineDevices(kind);
    }

    // A long class keeps the recent calls, not every call since it joined.
    void callLogKeepsTheRecentCalls()
    {
        Client a;
        // Drops what was logged while the client was set up, so the sizes below come from this
        // case alone.
        Control::clearCallLog(a.frame);
        for (int i = 0; i < 50000; ++i)
            a.frame->setMicVolume(i % 256);
        a.frame->startMicTest(1);
        const std::vector<std::string> calls = Control::callLog(a.frame);
        // Of 50001 calls, at least 10000 must remain so that recent history is useful, and at most
        // 20000 so that memory stays bounded.
        QVERIFY(calls.size() >= 10000);
        QVERIFY(calls.size() <= 20000);
        QCOMPARE(QString::fromStdString(calls.back()), QString("startMicTest(1)"));
        // The last pass has i = 49999, and 49999 - 195 * 256 = 79, so the entry before the last
        // one reads setMicVolume(79).
        QCOMPARE(QString::fromStdString(calls[calls.size() - 2]), QString("setMicVolume(%1)").arg(49999 % 256));
    }

    void replay()
    {
        Client a;
        QTemporaryFile file;
        QVERIFY(file.open());
        Recording::Header header;
        header.roomId = 10;
        header.startMs = 1767000000000LL;
        Recording::Writer writer;
        std::string error;
        QVERIFY(writer.open(file.fileName().toStdString(), header, &error));
        // One entry at 4000 ms gives the recording its length, which comes back as the first
        // number of repread. The second number is the header's start time in seconds,
        // 1767000000000 / 1000.
        QVERIFY(writer.write(Recording::Kind::Chat, 4000, Recording::chatPayload(5, 0, "end")));
        // Finished before it is opened for replay, since the player reads the same file by its
        // name.
        QVERIFY(writer.finish(&error));
        JoinInfo join;
        join.uid = 88888888;
        join.replay = 1;
        join.replay_file = file.fileName().toLocal8Bit().toStdString();
        IReplayPlayer *player = a.frame->openReplay(&join);
        QVERIFY(player);
        // Polled because opening returns before the player has begun to play. Pausing, in
        // contrast, has to show in the state at once.
        QTRY_COMPARE(player->state(), int(IReplayPlayer::kPlaying));
        player->pause();
        QCOMPARE(player->state(), int(IReplayPlayer::kPaused));
        player->resume();
        player->seek(1500);
        // The end of the seek comes as a callback, so the lines are compared once it has been
        // counted.
        QTRY_COMPARE(a.sink.count("repseek(0)"), 1);
        a.settle();
        const QStringList lines = a.sink.lines();
        QCOMPARE(lines.first(), QString("repreading(0)"));
        QVERIFY(lines.contains("repreading(1000)"));
        QVERIFY(lines.contains("repread(4000,1767000000)"));
        // Looks for the start of the seek and compares three lines in a row, so nothing may come
        // between its progress and its end.
        QCOMPARE(lines.mid(lines.indexOf("repseeking(0)"), 3),
                 QStringList({"repseeking(0)", "repseeking(1000)", "repseek(0)"}));
        join.replay_file = "/nonexistent.rec";
        QVERIFY(!a.frame->openReplay(&join));
        // Bytes that are no recording are refused.
        QTemporaryFile junk;
        QVERIFY(junk.open());
        junk.write(QByteArray(4096, 'r'));
        // The file is opened a second time by its name, so the bytes have to leave this object's
        // buffer first.
        junk.flush();
        join.replay_file = junk.fileName().toLocal8Bit().toStdString();
        QVERIFY(!a.frame->openReplay(&join));
    }

    void soloModeAddsBots()
    {
        HUB_ONLY();
        // Set before the join, which is when the bots have to appear.
        Control::setSoloMode(true);
        Client a;
        a.join(21, 100, kIdentityStudent);
        a.settle();
        QCOMPARE(a.sink.lines("useradd").size(), 2);
        // Neither bot was scripted by the test: both uids and their video come with solo mode, and
        // the greeting below is addressed to the one who joined.
        QCOMPARE(a.sink.lines("startplay"), QStringList({"startplay(0,900000)", "startplay(0,900001)"}));
        QCOMPARE(a.sink.lines("chat(900000,"),
                 QStringList({"chat(900000,100,0,{\"data\":{\"msg\":\"Hello from Teacher Bot\","
                              "\"uid\":900000},\"to_uid\":0,\"type\":1,\"ver\":1})"}));
        Control::setSoloMode(false);
    }

    void peekerWatchesTeachers()
    {
        // Scripted teachers live in the hub; tst_roomwirepeeker_redis watches over the room server.
        HUB_ONLY();
        Control::setVideoRate(100);
        const unsigned room = 77;
        // These teachers exist only as scripted users. They are in the room and sending before the
        // peeker connects.
        for (unsigned uid : {501u, 502u}) {
            UserInfo teacher;
            teacher.uid = uid;
            teacher.identity = kIdentityTeacher;
            teacher.name = "T";
            Control::addRemoteUser(room, teacher);
            Control::setVideoSending(room, uid, 0, true);
        }
        IPeekFrameWork *peeker = create_peeker();
        QVERIFY(peeker);
        // There is one peeker per process: a second call returns the first one.
        QCOMPARE(create_peeker(), peeker);
        RecordingPeek sink;
        peeker->setEventSink(&sink);
        // No port: the connection fails, and says so.
        QCOMPARE(peeker->startPeek(1, "127.0.0.1", 0, 0, nullptr, &sink), -1);
        const unsigned teachers[] = {501, 502};
        QCOMPARE(peeker->startPeek(1, "127.0.0.1", 9000, 2, teachers, &sink), 0);
        QTRY_COMPARE(sink.senders(), size_t(2));
        const unsigned onlyFirst[] = {501};
        // The new list replaces the old one. Teacher 502 is no longer on it and is reported as
        // stopped, while 501 stays without a notice.
        QCOMPARE(peeker->updatePeekList(true, 1, onlyFirst), 0);
        QTRY_COMPARE(sink.lines(), QStringList({"connect(1)", "connect(0)", "stopped(502,77)"}));
        // The peeker holds a pointer to the local sink, so it has to go before the sink leaves its
        // scope.
        destroy_peeker();
    }

    void processFrameIsSingle()
    {
        IZoneFrame *frame = create_zone_frame();
        QVERIFY(frame);
        // A second call returns the existing frame and doesn't count references, so a single
        // destroy call ends it.
        QCOMPARE(create_zone_frame(), frame);
        destroy_zone_frame();
        destroy_zone_frame(); // nothing left: harmless
        Control::setFailure(Control::Failure::CreateFrame, true);
        // The frame was destroyed above, so this call has to create a new one and meets the
        // injected failure; an existing frame would simply be returned.
        QVERIFY(!create_zone_frame());
    }
};

// Runs the cases with an event loop but without a GUI, so no display is needed. The moc output is
// included below because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestRoomWire)
#include "tst_roomwire.moc"
