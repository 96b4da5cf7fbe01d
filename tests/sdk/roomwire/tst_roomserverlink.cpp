// A client of the room server behind a bad network (a relay that holds everything, or cuts
// the connection for a while): the calling thread never waits for the server, and what was
// said meanwhile arrives once, in order; a client that was away ends with what the others have.

#include "sdk/roomwire/roomwire.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/sdk/roomwire/boardrecordbytes.h"
#include "tests/sdk/roomwire/recordingsink.h"
#include "tests/sdk/roomwire/redisserver.h"
#include "tests/sdk/roomwire/tcprelay.h"
#include "tests/support/sanitizerslowdown.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace RoomWire;

namespace {

constexpr int kWaitMs = 30000;

// How long the calling thread has waited for a CPU so far (ms): a loaded machine makes timers
// late without anybody holding the thread.
qint64 runQueueWaitMs()
{
    QFile stats(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stats.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stats.readAll().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() / 1000000 : 0;
}

// A thread that does nothing but tick every 10 ms, beside the calling thread: where it was late
// as well, the whole process was held (a loaded machine), not the calling thread by the room.
class ReferenceTicker
{
public:
    using Clock = std::chrono::steady_clock;
    ReferenceTicker()
        : m_thread([this] {
              auto due = Clock::now() + std::chrono::milliseconds(10);
              while (!m_stop) {
                  std::this_thread::sleep_until(due);
                  const auto fired = Clock::now();
                  if (fired - due > std::chrono::milliseconds(2)) {
                      std::lock_guard<std::mutex> lock(m_mutex);
                      m_late.emplace_back(due, fired);
                  }
                  due = std::max(due, fired) + std::chrono::milliseconds(10);
              }
          })
    {
    }
    ~ReferenceTicker()
    {
        m_stop = true;
        m_thread.join();
    }
    // How much of [from, to] this thread was late too.
    qint64 lateWithinMs(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Clock::duration most{};
        for (const auto &late : m_late) {
            const auto overlap = std::min(to, late.second) - std::max(from, late.first);
            most = std::max(most, overlap);
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(most).count();
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> m_late;
    std::thread m_thread;
};

struct Client {
    RecordingSink sink;
    IZoneFrame *frame = nullptr;
    // A frame of the room server at `server` (the relay or the server itself).
    explicit Client(const QByteArray &server)
    {
        qputenv("ROOMWIRE_SERVER", server);
        frame = Control::createFrame();
        frame->init(&sink, nullptr, &sink, 1);
    }
    ~Client() { Control::destroyFrame(frame); }
    int join(unsigned room, unsigned uid, unsigned identity)
    {
        Control::setIdentity(uid, identity);
        JoinInfo join;
        join.uid = uid;
        join.room_id = room;
        join.course_id = "course";
        join.user_name = "user";
        const int result = frame->connectRoom(&join);
        if (result == 0)
            Control::flush(frame);
        return result;
    }
    // The store as this client heard it: its snapshot, then every change.
    std::map<QString, QString> store() const
    {
        std::map<QString, QString> out;
        for (const QString &line : sink.lines()) {
            const bool sync = line.startsWith("kvsync(1,");
            if (!sync && !line.startsWith("kv("))
                continue;
            const QStringList parts = line.mid(line.indexOf('(') + 1).chopped(1).split(',');
            if (parts.size() < 3)
                continue;
            if (sync || parts[0] == "1")
                out[parts[1]] = parts.mid(2).join(',');
            else
                out.erase(parts[1]);
        }
        return out;
    }
};

// A teacher (uid 100) behind a relay and a student (uid 200) straight at the server.
struct RelayedClass {
    TcpRelay relay;
    const bool relaying;
    Client teacher;
    Client student;
    explicit RelayedClass(const RedisServer &server)
        : relay(server.port()), relaying(relay.start()), teacher(relay.url()), student(server.url())
    {
    }
    // Both in the room, each knowing the other.
    bool join(unsigned room)
    {
        if (!relaying || teacher.join(room, 100, kIdentityTeacher) != 0
            || student.join(room, 200, kIdentityStudent) != 0)
            return false;
        const bool known = QTest::qWaitFor(
            [&] { return student.sink.lines("useradd") == QStringList({"useradd(100,7,9,user)"}); }, kWaitMs);
        Control::flush(teacher.frame);
        return known;
    }
};

} // namespace

class TestRoomServerLink : public QObject
{
    Q_OBJECT

    RedisServer m_server;
    unsigned m_room = 300;

    QByteArray raw(const QList<QByteArray> &args)
    {
        return rawCommand(m_server.port(), {}, m_server.password(), args).text;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(RedisServer::available(), "redis-server is not installed");
        QVERIFY2(m_server.start(), m_server.output().constData());
        qputenv("ROOMWIRE_PASSWORD", m_server.password());
    }
    void cleanupTestCase()
    {
        qunsetenv("ROOMWIRE_SERVER");
        qunsetenv("ROOMWIRE_PASSWORD");
    }
    void init() { ++m_room; }

    void aStalledLinkNeverHoldsTheCallingThread()
    {
        RelayedClass lesson(m_server);
        QVERIFY(lesson.join(m_room));
        TcpRelay &relay = lesson.relay;
        Client &teacher = lesson.teacher;
        Client &student = lesson.student;
        student.sink.clear();

        // The calling thread as the classroom window uses it: a pen segment every 16 ms, a
        // chat line now and then, the user queries the window asks all the time; and a probe
        // of how late its timers fire.
        QStringList expected;
        qint64 slowestCall = 0;
        qint64 slowestRawCall = 0;
        qint64 worstLag = 0; // late beyond waits for a CPU and beyond the reference thread
        int segment = 0;
        QElapsedTimer stall;
        QTimer pen;
        pen.setInterval(16);
        QObject::connect(&pen, &QTimer::timeout, [&] {
            QElapsedTimer call;
            const qint64 queuedAtCall = runQueueWaitMs();
            call.start();
            const std::string record = "seg" + std::to_string(++segment);
            QCOMPARE(teacher.frame->sendGraphData(1, record.data(), unsigned(record.size())), 0);
            expected << "graph(100," + QString::fromStdString(record) + ")";
            if (segment % 60 == 0) {
                const std::string line = "chat" + std::to_string(segment / 60);
                QCOMPARE(teacher.frame->sendChatMessage(0, 0, line.data(), unsigned(line.size())), 0);
                expected << "chat(100,0,0," + QString::fromStdString(line) + ")";
            }
            UserInfo who;
            std::map<unsigned, UserInfo> others;
            std::list<unsigned> uids;
            QCOMPARE(teacher.frame->findUser(200, who), 0);
            QCOMPARE(teacher.frame->remoteUsers(others), 0);
            teacher.frame->userList(uids);
            QCOMPARE(teacher.frame->localUser(who), 0);
            // Less the time the thread only waited for a CPU, as for the probe.
            const qint64 took = call.elapsed();
            slowestRawCall = std::max(slowestRawCall, took);
            slowestCall = std::max(slowestCall, took - (runQueueWaitMs() - queuedAtCall));
        });
        // The probe's lateness, less the time the thread only waited for a CPU; what is left is
        // set against the reference thread after the stall.
        struct Tick {
            ReferenceTicker::Clock::time_point due, fired;
            qint64 lateMs;
        };
        std::vector<Tick> lateTicks;
        qint64 worstRawLag = 0;
        qint64 queuedBefore = 0;
        QElapsedTimer sinceTick;
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 queued = runQueueWaitMs();
            const qint64 lag = sinceTick.elapsed() - 10;
            worstRawLag = std::max(worstRawLag, lag);
            const qint64 late = lag - (queued - queuedBefore);
            if (late > 5) {
                const auto fired = ReferenceTicker::Clock::now();
                lateTicks.push_back({fired - std::chrono::milliseconds(late), fired, late});
            }
            queuedBefore = queued;
            sinceTick.restart();
        });
        ReferenceTicker reference;

        relay.setHeld(true);
        stall.start();
        queuedBefore = runQueueWaitMs();
        sinceTick.start();
        probe.start();
        pen.start();
        // The stall runs in an event loop of its own, as the window's would (a test's waits
        // sleep between their looks).
        int throughDuringStall = -1;
        QEventLoop loop;
        QTimer::singleShot(10000, [&] {
            pen.stop();
            throughDuringStall = student.sink.count("graph(") + student.sink.count("chat(");
            relay.setHeld(false);
            loop.quit();
        });
        loop.exec();
        probe.stop();
        qint64 worstAt = 0;
        const auto stallStart = ReferenceTicker::Clock::now() - std::chrono::milliseconds(stall.elapsed());
        for (const Tick &tick : lateTicks) {
            const qint64 own = tick.lateMs - reference.lateWithinMs(tick.due, tick.fired);
            if (own > worstLag) {
                worstLag = own;
                worstAt = std::chrono::duration_cast<std::chrono::milliseconds>(tick.fired - stallStart).count();
            }
        }
        // Nothing got through while the link was held.
        QCOMPARE(throughDuringStall, 0);
        QTRY_COMPARE_WITH_TIMEOUT(student.sink.lines("graph(").size() + student.sink.lines("chat(").size(),
                                  expected.size(), kWaitMs);
        QStringList arrived;
        for (const QString &line : student.sink.lines()) {
            if (line.startsWith("graph(") || line.startsWith("chat("))
                arrived << line;
        }
        QCOMPARE(arrived, expected);
        QVERIFY(segment > 300);
        // Under a sanitizer on a loaded machine the thread is now and then held for about
        // 100 ms outside any of the room's calls, neither running nor waiting for a CPU (the
        // sanitizer's runtime, not the room): there only the calls' own bound below counts.
        if (OV::Test::kSanitizerSlowdown == 1)
            QVERIFY2(worstLag <= 50, qPrintable(QStringLiteral("%1 ms late %3 ms into the stall (%2 ms with the waits for a CPU "
                                                           "and the whole process's); "
                                                           "calls at most %4 ms (%5 ms)")
                                                .arg(worstLag).arg(worstRawLag).arg(worstAt).arg(slowestCall)
                                                .arg(slowestRawCall)));
        qInfo("timers at most %lld ms late, %lld ms with the waits for a CPU; calls at most %lld ms (%lld ms)",
              worstLag, worstRawLag, slowestCall, slowestRawCall);
        QVERIFY2(slowestCall <= 50, qPrintable(QStringLiteral("a call took %1 ms (%2 ms with the waits for a CPU)")
                                                   .arg(slowestCall).arg(slowestRawCall)));
        // A stall shorter than the lease is no departure.
        QCOMPARE(student.sink.lines("userdel"), QStringList());
        QCOMPARE(teacher.sink.lines("disconnect"), QStringList());
    }

    void aWriteWaitsForNoEarlierRoundTrip_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("chat lines") << "chat";
        QTest::newRow("passing records") << "passing";
        QTest::newRow("kept records") << "kept";
        QTest::newRow("store entries") << "kv";
    }
    // Over a slow network the second write goes out while the first is still unanswered:
    // it reaches the others one way later, not after the first one's round trip as well.
    void aWriteWaitsForNoEarlierRoundTrip()
    {
        QFETCH(QString, kind);
        RelayedClass lesson(m_server);
        QVERIFY(lesson.join(m_room));
        TcpRelay &relay = lesson.relay;
        Client &teacher = lesson.teacher;
        Client &student = lesson.student;
        constexpr int kOneWayMs = 300;
        relay.setDelay(std::chrono::milliseconds(kOneWayMs));

        auto write = [&](const std::string &text, unsigned key) {
            if (kind == "chat")
                return teacher.frame->sendChatMessage(0, 0, text.data(), unsigned(text.size()));
            if (kind == "kv")
                return teacher.frame->kvSet(key, text.data(), unsigned(text.size()));
            return teacher.frame->sendGraphData(kind == "kept" ? 1 : 0, text.data(), unsigned(text.size()));
        };
        auto heard = [&](const QString &text) {
            for (const QString &line : student.sink.lines()) {
                if (line.endsWith("," + text + ")"))
                    return true;
            }
            return false;
        };
        QCOMPARE(write("first-write", 1), 0);
        // On its way (the relay holds it): the second one comes now.
        QTRY_VERIFY_WITH_TIMEOUT(relay.clientSent("first-write"), kWaitMs);
        QElapsedTimer second;
        second.start();
        QCOMPARE(write("second-write", 2), 0);
        QTRY_VERIFY_WITH_TIMEOUT(heard("second-write"), kWaitMs);
        const qint64 took = second.elapsed();
        QVERIFY(heard("first-write"));
        // Waiting for the first one's answer would take its round trip, then one way more.
        QVERIFY2(took < 2 * kOneWayMs, qPrintable(QString::number(took) + " ms"));
        const QStringList lines = student.sink.lines();
        const auto at = [&](const QString &text) {
            for (int i = 0; i < lines.size(); ++i) {
                if (lines[i].endsWith("," + text + ")"))
                    return i;
            }
            return -1;
        };
        QVERIFY(at("first-write") < at("second-write"));
        relay.setDelay(std::chrono::milliseconds(0));
    }

    // An erase right behind its stroke's records, while they are unanswered on a slow link:
    // it still takes them out of what a late joiner reads (it needs their entry ids).
    void anEraseBehindItsStrokeOnASlowLink()
    {
        TcpRelay relay(m_server.port());
        QVERIFY(relay.start());
        Client writer(relay.url());
        QCOMPARE(writer.join(m_room, 200, kIdentityStudent), 0);
        relay.setDelay(std::chrono::milliseconds(200));
        const std::string first = inkRecord(5, 'a');
        const std::string second = inkRecord(5, 'b');
        const std::string other = inkRecord(6, 'c');
        const std::string erase = eraseRecord(200, 5);
        for (const std::string *r : {&first, &other, &second, &erase})
            QCOMPARE(writer.frame->sendGraphData(1, r->data(), unsigned(r->size())), 0);
        Control::flush(writer.frame);
        relay.setDelay(std::chrono::milliseconds(0));

        Client late(m_server.url());
        QCOMPARE(late.join(m_room, 300, kIdentityStudent), 0);
        QCOMPARE(late.sink.lines("graphsync"),
                 QStringList({"graphsync(1,200," + printed(other) + ")", "graphsync(2,0,)"}));
    }

    void aClientAwayCatchesUp_data()
    {
        QTest::addColumn<bool>("logTrimmed");
        QTest::newRow("from the change log") << false;
        QTest::newRow("the change log no longer reaches back") << true;
    }
    void aClientAwayCatchesUp()
    {
        QFETCH(bool, logTrimmed);
        TcpRelay relay(m_server.port());
        QVERIFY(relay.start());
        Client teacher(m_server.url());
        Client away(relay.url());
        Client stayed(m_server.url());
        QCOMPARE(teacher.join(m_room, 100, kIdentityTeacher), 0);
        QCOMPARE(away.join(m_room, 200, kIdentityStudent), 0);
        QCOMPARE(stayed.join(m_room, 300, kIdentityStudent), 0);
        for (unsigned k = 1; k <= 4; ++k)
            QCOMPARE(teacher.frame->kvSet(k, "before", 6), 0);
        QCOMPARE(teacher.frame->setUserState(kOpSet, 300, kStateStage), 0);
        Control::flush(away.frame);
        Control::flush(stayed.frame);

        relay.setCut(true);
        QTRY_COMPARE_WITH_TIMEOUT(away.sink.lines("disconnect"), QStringList({"disconnect()"}), kWaitMs);
        QStringList strokes;
        for (int i = 0; i < 50; ++i) {
            const std::string record = "away" + std::to_string(i);
            QCOMPARE(teacher.frame->sendGraphData(1, record.data(), unsigned(record.size())), 0);
            strokes << "graph(100," + QString::fromStdString(record) + ")";
        }
        QCOMPARE(teacher.frame->kvSet(1, "changed", 7), 0);
        QCOMPARE(teacher.frame->kvDelete(2), 0);
        QCOMPARE(teacher.frame->kvSet(9, "new", 3), 0);
        QCOMPARE(teacher.frame->kvSet(0x05000001, "teacher side", 12), 0);
        QCOMPARE(teacher.frame->setUserState(kOpClear, 300, kStateStage), 0);
        QCOMPARE(teacher.frame->setUserState(kOpSet, 200, kStateBoard), 0);
        Control::flush(stayed.frame);
        if (logTrimmed) {
            const QByteArray log = "rw:{" + QByteArray::number(m_room) + "}:kvlog";
            QCOMPARE(raw({"XTRIM", log, "MAXLEN", "0"}).toInt() > 0, true);
        }
        relay.setCut(false);
        QTRY_COMPARE_WITH_TIMEOUT(away.sink.lines("reconnect"), QStringList({"reconnect(0)"}), kWaitMs);
        Control::flush(away.frame);

        // What came meanwhile, as live events, once and in order.
        QCOMPARE(away.sink.lines("graph("), strokes);
        QCOMPARE(away.store(), stayed.store());
        QCOMPARE(away.store().count("0x2"), size_t(0));
        QCOMPARE(away.store().at("0x1"), QString("changed"));
        for (unsigned uid : {100u, 200u, 300u}) {
            UserInfo a, s;
            QCOMPARE(away.frame->findUser(uid, a), 0);
            QCOMPARE(stayed.frame->findUser(uid, s), 0);
            QCOMPARE(a.state, s.state);
        }
        QCOMPARE(away.sink.lines("stage(300,"), QStringList({"stage(300,1)", "stage(300,0)"}));
        QCOMPARE(away.sink.lines("auth(200,"), QStringList({"auth(200,1)"}));
    }
};

QTEST_GUILESS_MAIN(TestRoomServerLink)
#include "tst_roomserverlink.moc"
