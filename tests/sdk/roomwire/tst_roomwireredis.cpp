// A room on a redis-server shared by several processes: what each sees of the others, a late
// joiner's snapshot, a crashed process leaving, the server restarting under the room, the event
// thread that reads the room's messages, and bad addresses, passwords and garbage in the room's
// keys.

#include "sdk/roomwire/roomwire.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/sdk/roomwire/participantprocess.h"
#include "tests/sdk/roomwire/recordingsink.h"
#include "tests/sdk/roomwire/redisserver.h"

#include <hiredis/hiredis.h>

#include <QProcess>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <mutex>

using namespace RoomWire;

namespace {

// Log lines of the in-process frames.
std::mutex g_logMutex;
QStringList g_logs;
void collectLog(int, const char *text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logs << QString::fromUtf8(text ? text : "");
}
QStringList logs()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_logs;
}

struct Client {
    RecordingSink sink;
    IZoneFrame *frame = nullptr;
    Client()
    {
        frame = Control::createFrame();
        frame->init(&sink, collectLog, &sink, 1);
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
        // The join runs on the frame's worker: its answer has come once the frame is flushed.
        if (result == 0)
            Control::flush(frame);
        return result;
    }
};

// A teacher (uid 100) and a student (uid 200) join one room; true once the teacher sees the
// student.
bool joinTogether(unsigned room, Client &teacher, Client &student, int timeoutMs)
{
    if (teacher.join(room, 100, kIdentityTeacher) != 0 || student.join(room, 200, kIdentityStudent) != 0)
        return false;
    return QTest::qWaitFor(
        [&] { return teacher.sink.lines("useradd") == QStringList({"useradd(200,4,6,user)"}); }, timeoutMs);
}

// Counts pictures, and holds the video thread inside the first one while told to.
class HoldingFilter : public IRemoteVideoFilter
{
public:
    std::atomic<bool> hold{false};
    std::atomic<bool> held{false};
    std::atomic<int> frames{0};
    void on_remote_video_frame(unsigned, unsigned char, VideoFrame *) override
    {
        ++frames;
        while (hold) {
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// Generous: a loaded CI machine, and a lease of a few seconds.
constexpr int kWaitMs = 20000;

} // namespace

class TestRoomWireRedis : public QObject
{
    Q_OBJECT

    RedisServer m_server;
    unsigned m_nextRoom = 100;

    // A raw command on the test's own connection.
    QByteArray raw(const QList<QByteArray> &args) { return rawAt(m_server.port(), args); }
    // The same at another server (a cluster node, asking it to serve a slot it is taking).
    QByteArray rawAt(quint16 port, const QList<QByteArray> &args, bool asking = false)
    {
        const RawReply reply = rawCommand(port, {}, m_server.password(), args, asking);
        // Arrays read as nothing here.
        return reply.text.startsWith("array of ") && !reply.error ? QByteArray() : reply.text;
    }

    // The keys matching pattern at a server.
    QList<QByteArray> keysAt(quint16 port, const QByteArray &pattern)
    {
        QList<QByteArray> out;
        redisContext *c = redisConnect("127.0.0.1", port);
        if (!c || c->err) {
            if (c)
                redisFree(c);
            return out;
        }
        if (auto *auth = static_cast<redisReply *>(redisCommand(c, "AUTH %b", m_server.password().constData(),
                                                                size_t(m_server.password().size()))))
            freeReplyObject(auth);
        auto *reply = static_cast<redisReply *>(redisCommand(c, "KEYS %b", pattern.constData(), size_t(pattern.size())));
        for (size_t i = 0; reply && reply->type == REDIS_REPLY_ARRAY && i < reply->elements; ++i)
            out << QByteArray(reply->element[i]->str, int(reply->element[i]->len));
        if (reply)
            freeReplyObject(reply);
        redisFree(c);
        return out;
    }
    // The room's clock, and an entry appended at its next tick as a writer would.
    unsigned long long seq() { return raw({"GET", "rw:{" + QByteArray::number(m_nextRoom) + "}:seq"}).toULongLong(); }
    void append(const QByteArray &stream, const QList<QByteArray> &fields)
    {
        const QByteArray tick = raw({"INCR", "rw:{" + QByteArray::number(m_nextRoom) + "}:seq"});
        QList<QByteArray> args{"XADD", stream, tick + "-0"};
        QVERIFY2(raw(args + (fields.isEmpty() ? QList<QByteArray>{"empty", ""} : fields)).endsWith("-0"), stream.constData());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(RedisServer::available(), "redis-server is not installed");
        QVERIFY2(m_server.start(), m_server.output().constData());
        qputenv("ROOMWIRE_SERVER", m_server.url());
        qputenv("ROOMWIRE_PASSWORD", m_server.password());
        // A crashed participant leaves once its lease runs out: a short one here.
        qputenv("ROOMWIRE_LEASE_MS", "3000");
    }
    void cleanupTestCase()
    {
        qunsetenv("ROOMWIRE_SERVER");
        qunsetenv("ROOMWIRE_PASSWORD");
    }
    void init() { ++m_nextRoom; }

    void processesShareOneRoom_data()
    {
        QTest::addColumn<bool>("fromTeacher");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("otherSees");
        QTest::addColumn<QString>("senderSees"); // empty: the sender hears nothing
        QTest::newRow("control to everybody") << true << "ctrl 0 hello all" << "ctrl(100,0,0,hello all)" << "";
        QTest::newRow("control to one uid") << false << "ctrl 100 hand up" << "ctrl(200,100,0,hand up)" << "";
        QTest::newRow("chat") << false << "chat 0 hi there" << "chat(200,0,0,hi there)" << "";
        QTest::newRow("key/value set") << true << "kv 64000005 board" << "kv(1,0x64000005,board)"
                                       << "kv(1,0x64000005,board)";
        QTest::newRow("key/value delete") << true << "kvdel 64000005" << "kv(2,0x64000005,)"
                                          << "kv(2,0x64000005,)";
        QTest::newRow("kept record") << true << "graph 1 stroke" << "graph(100,stroke)" << "";
        QTest::newRow("passing record") << false << "graph 0 laser" << "graph(200,laser)" << "";
    }
    void processesShareOneRoom()
    {
        QFETCH(bool, fromTeacher);
        QFETCH(QString, command);
        QFETCH(QString, otherSees);
        QFETCH(QString, senderSees);
        Participant teacher(m_nextRoom, 100, kIdentityTeacher, "Ann");
        Participant student(m_nextRoom, 200, kIdentityStudent, "Bo");
        QTRY_COMPARE_WITH_TIMEOUT(teacher.events("useradd"), QStringList({"useradd(200,4,6,Bo)"}), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(student.events("useradd"), QStringList({"useradd(100,7,9,Ann)"}), kWaitMs);

        Participant &sender = fromTeacher ? teacher : student;
        Participant &other = fromTeacher ? student : teacher;
        sender.send(command);
        QTRY_VERIFY_WITH_TIMEOUT(sender.has("result(" + command.section(' ', 0, 0) + ",0)"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(other.events(otherSees.section('(', 0, 0) + "("),
                                  QStringList({otherSees}), kWaitMs);
        // A fence on the sender: anything it was going to hear has arrived by now.
        sender.send("flush");
        QTRY_VERIFY_WITH_TIMEOUT(sender.has("result(flush,0)"), kWaitMs);
        QCOMPARE(sender.events(otherSees.section('(', 0, 0) + "("),
                 senderSees.isEmpty() ? QStringList() : QStringList({senderSees}));
    }

    void lateJoinerGetsTheSnapshotAndCrashedProcessesLeave()
    {
        Participant teacher(m_nextRoom, 100, kIdentityTeacher, "Ann");
        Participant student(m_nextRoom, 200, kIdentityStudent, "Bo");
        QTRY_COMPARE_WITH_TIMEOUT(teacher.events("useradd").size(), 1, kWaitMs);
        teacher.send("kv 1 first");
        teacher.send("graph 1 a");
        teacher.send("graph 0 passing");
        // Records from two processes: the order is the server's, so the student's comes after.
        QTRY_COMPARE_WITH_TIMEOUT(student.events("graph("), QStringList({"graph(100,a)", "graph(100,passing)"}),
                                  kWaitMs);
        student.send("graph 1 b");
        teacher.send("kv 2 second");
        teacher.send("kv 1 third");
        teacher.send("kvdel 2");
        QTRY_VERIFY_WITH_TIMEOUT(teacher.has("result(kvdel,0)"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(student.has("result(graph,0)"), kWaitMs);

        Participant late(m_nextRoom, 300, kIdentityStudent, "Cy");
        QTRY_COMPARE_WITH_TIMEOUT(late.events("kvsync(2"), QStringList({"kvsync(2,0x0,)"}), kWaitMs);
        QStringList first = late.events();
        first = first.mid(0, 6);
        QCOMPARE(first, QStringList({"connect(0,300," + QString::number(m_nextRoom) + ",0,1)",
                                     "graphsync(1,100,a)", "graphsync(1,200,b)", "graphsync(2,0,)",
                                     "kvsync(1,0x1,third)", "kvsync(2,0x0,)"}));
        // Two processes that started together: either may have joined first.
        QTRY_COMPARE_WITH_TIMEOUT(late.events("useradd").size(), 2, kWaitMs);
        QStringList users = late.events("useradd");
        users.sort();
        QCOMPARE(users, QStringList({"useradd(100,7,9,Ann)", "useradd(200,4,6,Bo)"}));

        // A process that dies without leaving goes once its lease runs out.
        student.crash();
        QTRY_COMPARE_WITH_TIMEOUT(teacher.events("userdel"), QStringList({"userdel(200,4,6,Bo)"}), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(late.events("userdel"), QStringList({"userdel(200,4,6,Bo)"}), kWaitMs);
    }

    void videoCrossesProcessesAtTileSize()
    {
        Participant teacher(m_nextRoom, 100, kIdentityTeacher, "Ann");
        Participant student(m_nextRoom, 200, kIdentityStudent, "Bo");
        QTRY_COMPARE_WITH_TIMEOUT(teacher.events("useradd").size(), 1, kWaitMs);
        student.send("color 200 90 160");
        student.send("camera on");
        QTRY_COMPARE_WITH_TIMEOUT(teacher.events("startplay"), QStringList({"startplay(0,200)"}), kWaitMs);
        teacher.send("play 200");
        QTRY_COMPARE_WITH_TIMEOUT(teacher.events("frame(").size(), 1, kWaitMs);
        // The tile the student opened its camera with (160x120), the colour it sends, give or
        // take what the encoder loses.
        const QStringList parts = teacher.events("frame(").first().chopped(1).mid(6).split(',');
        QCOMPARE(parts.mid(0, 3), QStringList({"200", "0", "160x120"}));
        QVERIFY2(qAbs(parts[3].toInt() - 200) <= 8, qPrintable(parts[3]));
        // The student does not hear its own pictures.
        student.send("play 200");
        student.send("camera off");
        QTRY_COMPARE_WITH_TIMEOUT(teacher.events("stopplay"), QStringList({"stopplay(0,200)"}), kWaitMs);
        student.send("flush");
        QTRY_VERIFY_WITH_TIMEOUT(student.has("result(flush,0)"), kWaitMs);
        QCOMPARE(student.events("frame("), QStringList());
    }

    void aReceiverThatFallsBehindSkipsPictures()
    {
        Control::setVideoRate(30);
        Client sender;
        Client receiver;
        HoldingFilter filter;
        receiver.frame->addRemoteVideoFilter(&filter);
        QCOMPARE(sender.join(m_nextRoom, 100, kIdentityTeacher), 0);
        QCOMPARE(receiver.join(m_nextRoom, 200, kIdentityStudent), 0);
        Rect tile{0, 0, 96, 64};
        sender.frame->openCamera(&tile);
        filter.hold = true;
        receiver.frame->startPlay(100, 0);
        QTRY_VERIFY_WITH_TIMEOUT(filter.held, kWaitMs);
        // About 45 pictures arrive while the receiver is stuck in one.
        QTest::qWait(1500);
        const int before = filter.frames;
        QElapsedTimer window;
        window.start();
        filter.hold = false;
        QTest::qWait(200);
        const int after = filter.frames;
        const qint64 elapsedMs = window.elapsed();
        // A queue would hand over every picture at once; skipping leaves at most the newest one
        // and those that arrive during the window.
        QVERIFY2(after - before <= 2 + int(elapsedMs * 30 / 1000) + 1,
                 qPrintable(QStringLiteral("%1 pictures in %2 ms").arg(after - before).arg(elapsedMs)));
        // And pictures keep coming afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(filter.frames > after, kWaitMs);
        receiver.frame->removeRemoteVideoFilter(&filter);
        Control::setVideoRate(15);
    }

    // The frame's event thread reads the room's messages itself and runs work posted from
    // other threads in between: a flood arrives in order, once each, on that one thread, and an
    // event posted while no message comes is not held back until one does.
    void messagesAndPostedWorkShareTheEventThread()
    {
        Client a;
        Client b;
        QVERIFY(joinTogether(m_nextRoom, a, b, kWaitMs));
        Control::flush(a.frame);
        a.sink.clear();
        // No flush here: it would send something down the socket that wakes the thread anyway.
        QCOMPARE(a.frame->requestAtomicId(0, 4), 0);
        QTRY_COMPARE_WITH_TIMEOUT(a.sink.lines("atomic"), QStringList({"atomic(0,1,5)"}), kWaitMs);

        constexpr int kCount = 300;
        QStringList sent;
        int ids = 0;
        for (int i = 0; i < kCount; ++i) {
            const QByteArray text = "m" + QByteArray::number(i);
            QCOMPARE(b.frame->sendCtrlMessage(100, 0, text.constData(), unsigned(text.size())), 0);
            sent << "ctrl(200,100,0," + QString::fromLatin1(text) + ")";
            if (i % 50 == 0) {
                QCOMPARE(a.frame->requestAtomicId(1, 1), 0);
                ++ids;
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(a.sink.count("ctrl("), kCount, kWaitMs);
        Control::flush(a.frame);
        QCOMPARE(a.sink.lines("ctrl("), sent);
        QCOMPARE(a.sink.count("atomic(1,"), ids);
        const auto threads = a.sink.threads();
        for (const auto &id : threads) {
            QVERIFY(id != std::this_thread::get_id());
            QCOMPARE(id, threads.front());
        }
    }

    // A value far larger than one read of the socket arrives whole, with what follows it.
    void aLargeValueArrivesWhole()
    {
        Client a;
        Client b;
        QCOMPARE(a.join(m_nextRoom, 100, kIdentityTeacher), 0);
        QCOMPARE(b.join(m_nextRoom, 200, kIdentityStudent), 0);
        QTRY_COMPARE_WITH_TIMEOUT(b.sink.lines("useradd"), QStringList({"useradd(100,7,9,user)"}), kWaitMs);
        QByteArray value(1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < value.size(); ++i)
            value[i] = char('a' + (i * 7 + i / 1000) % 26);
        QCOMPARE(a.frame->kvSet(5, value.constData(), unsigned(value.size())), 0);
        QCOMPARE(a.frame->sendCtrlMessage(200, 0, "after", 5), 0);
        QTRY_COMPARE_WITH_TIMEOUT(b.sink.count("ctrl("), 1, kWaitMs);
        Control::flush(b.frame);
        const QStringList lines = b.sink.lines("kv(");
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first() == "kv(1,0x5," + QString::fromLatin1(value) + ")");
        QCOMPARE(b.sink.lines("ctrl("), QStringList({"ctrl(100,200,0,after)"}));
    }

    // A callback may flush its own frame (it cannot wait for what only its own thread reads)
    // and leave the room; the frame joins again afterwards.
    void callbacksFlushAndLeave()
    {
        Client a;
        Client b;
        std::atomic<qint64> flushMs{-1};
        IZoneFrame *frame = a.frame;
        a.sink.onConnect = [&flushMs, frame] {
            QElapsedTimer timer;
            timer.start();
            Control::flush(frame);
            flushMs = timer.elapsed();
        };
        QCOMPARE(a.join(m_nextRoom, 100, kIdentityTeacher), 0);
        QTRY_VERIFY_WITH_TIMEOUT(flushMs >= 0, kWaitMs);
        // Far below the time a flush waits for an answer that never comes.
        QVERIFY2(flushMs < 5000, qPrintable(QString::number(flushMs)));
        a.sink.onConnect = nullptr;

        QCOMPARE(b.join(m_nextRoom, 200, kIdentityStudent), 0);
        QTRY_COMPARE_WITH_TIMEOUT(a.sink.lines("useradd"), QStringList({"useradd(200,4,6,user)"}), kWaitMs);
        std::atomic<bool> left{false};
        a.sink.onLine = [&left, frame](const QString &line) {
            if (line.startsWith("ctrl(") && !left.exchange(true))
                frame->leaveRoom();
        };
        QCOMPARE(b.frame->sendCtrlMessage(100, 0, "go", 2), 0);
        QTRY_VERIFY_WITH_TIMEOUT(left, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(b.sink.lines("userdel"), QStringList({"userdel(100,7,9,user)"}), kWaitMs);
        a.sink.onLine = nullptr;

        a.sink.clear();
        QCOMPARE(a.join(m_nextRoom, 100, kIdentityTeacher), 0);
        QTRY_COMPARE_WITH_TIMEOUT(a.sink.lines("useradd"), QStringList({"useradd(200,4,6,user)"}), kWaitMs);
        // A message goes only to someone its sender has heard of.
        QTRY_COMPARE_WITH_TIMEOUT(b.sink.count("useradd(100,"), 2, kWaitMs);
        QCOMPARE(b.frame->sendCtrlMessage(100, 0, "back", 4), 0);
        QTRY_COMPARE_WITH_TIMEOUT(a.sink.lines("ctrl("), QStringList({"ctrl(200,100,0,back)"}), kWaitMs);
    }

    void serverRestartUnderARunningRoom()
    {
        Client teacher;
        Client student;
        QCOMPARE(teacher.join(m_nextRoom, 100, kIdentityTeacher), 0);
        QCOMPARE(student.join(m_nextRoom, 200, kIdentityStudent), 0);
        QCOMPARE(teacher.frame->kvSet(7, "kept", 4), 0);
        QCOMPARE(teacher.frame->sendGraphData(1, "r", 1), 0);
        Control::flush(student.frame);
        QCOMPARE(student.sink.lines("kv("), QStringList({"kv(1,0x7,kept)"}));

        m_server.stop();
        QTRY_COMPARE_WITH_TIMEOUT(teacher.sink.lines("disconnect"), QStringList({"disconnect()"}), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(student.sink.lines("disconnect"), QStringList({"disconnect()"}), kWaitMs);
        // Nothing sent while the link is down is reported as sent.
        QCOMPARE(teacher.frame->kvSet(8, "lost", 4), -1);
        QCOMPARE(teacher.frame->sendCtrlMessage(0, 0, "lost", 4), -1);
        QCOMPARE(teacher.frame->sendGraphData(1, "lost", 4), -1);

        QVERIFY2(m_server.start(), m_server.output().constData());
        QTRY_COMPARE_WITH_TIMEOUT(teacher.sink.lines("reconnect"), QStringList({"reconnect(0)"}), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(student.sink.lines("reconnect"), QStringList({"reconnect(0)"}), kWaitMs);
        // Both are still in the room for each other, and the room still works.
        std::map<unsigned, UserInfo> others;
        QCOMPARE(teacher.frame->remoteUsers(others), 0);
        QCOMPARE(int(others.size()), 1);
        QVERIFY(others.count(200));
        QCOMPARE(teacher.frame->kvSet(9, "after", 5), 0);
        Control::flush(student.frame);
        QCOMPARE(student.sink.lines("kv("), QStringList({"kv(1,0x7,kept)", "kv(1,0x9,after)"}));

        Client late;
        QCOMPARE(late.join(m_nextRoom, 300, kIdentityStudent), 0);
        Control::flush(late.frame);
        QCOMPARE(late.sink.lines("kvsync"),
                 QStringList({"kvsync(1,0x7,kept)", "kvsync(1,0x9,after)", "kvsync(2,0x0,)"}));
        QCOMPARE(late.sink.lines("graphsync"), QStringList({"graphsync(1,100,r)", "graphsync(2,0,)"}));
    }

    // A room on a three-node Redis Cluster, reached through one node: key commands follow
    // the nodes' redirects (MOVED for a room on another node, ASK while its slot moves), and
    // what is published reaches subscribers on any node.
    void aRoomOnAClusterFollowsRedirects()
    {
        RedisServer nodes[3];
        QStringList addresses;
        for (RedisServer &node : nodes) {
            node.setClusterNode(true);
            QVERIFY2(node.start(), node.output().constData());
            addresses << QStringLiteral("127.0.0.1:%1").arg(node.port());
        }
        QProcess create;
        create.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("REDISCLI_AUTH", QString::fromLatin1(m_server.password()));
        create.setProcessEnvironment(environment);
        create.start("redis-cli", QStringList{"--cluster", "create"}
                                      + addresses + QStringList{"--cluster-replicas", "0", "--cluster-yes"});
        QVERIFY2(create.waitForFinished(60000) && create.exitCode() == 0, create.readAll().constData());
        // Until every node sees the same nodes holding the same slots, and serves (a master
        // that just took slots waits a moment first).
        auto view = [this](quint16 port) {
            QStringList shards;
            for (const QByteArray &line : rawAt(port, {"CLUSTER", "NODES"}).split('\n')) {
                if (line.trimmed().isEmpty())
                    continue;
                const QList<QByteArray> fields = line.trimmed().split(' ');
                if (fields.size() < 9 || fields[7] != "connected")
                    return QStringList();
                shards << QString::fromLatin1(fields[0] + ' ' + fields.mid(8).join(' '));
            }
            shards.sort();
            return shards;
        };
        auto agreed = [&] {
            const QStringList first = view(nodes[0].port());
            if (first.size() != 3 || view(nodes[1].port()) != first || view(nodes[2].port()) != first)
                return false;
            for (RedisServer &node : nodes) {
                if (!rawAt(node.port(), {"CLUSTER", "INFO"}).contains("cluster_state:ok"))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(agreed(), kWaitMs);
        const quint16 entry = nodes[0].port();
        auto meta = [](unsigned room) -> QByteArray { return "rw:{" + QByteArray::number(room) + "}:meta"; };
        // A room whose slot another node holds, and one the entry node holds.
        unsigned away = 1000;
        while (!rawAt(entry, {"EXISTS", meta(away)}).startsWith("MOVED "))
            ++away;
        unsigned here = 1000;
        while (rawAt(entry, {"EXISTS", meta(here)}) != "0")
            ++here;
        const quint16 owner = rawAt(entry, {"EXISTS", meta(away)}).split(':').last().toUShort();
        QVERIFY(owner != 0 && owner != entry);

        struct Entry {
            Entry(const QByteArray &url) { qputenv("ROOMWIRE_SERVER", url); }
            ~Entry() { qputenv("ROOMWIRE_SERVER", url); }
            QByteArray url;
        } use(nodes[0].url());
        use.url = m_server.url();

        {
            Client teacher;
            Client student;
            QVERIFY(joinTogether(away, teacher, student, kWaitMs));
            QCOMPARE(teacher.frame->kvSet(7, "kept", 4), 0);
            QCOMPARE(teacher.frame->sendGraphData(1, "r", 1), 0);
            QCOMPARE(student.frame->sendCtrlMessage(100, 0, "hi", 2), 0);
            QTRY_COMPARE_WITH_TIMEOUT(teacher.sink.lines("ctrl("), QStringList({"ctrl(200,100,0,hi)"}), kWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(student.sink.lines("kv("), QStringList({"kv(1,0x7,kept)"}), kWaitMs);
            QCOMPARE(rawAt(owner, {"HGET", "rw:{" + QByteArray::number(away) + "}:kv", "7"}), QByteArray("kept"));
            Client late;
            QCOMPARE(late.join(away, 300, kIdentityStudent), 0);
            QTRY_COMPARE_WITH_TIMEOUT(late.sink.lines("kvsync"),
                                      QStringList({"kvsync(1,0x7,kept)", "kvsync(2,0x0,)"}), kWaitMs);
            QCOMPARE(late.sink.lines("graphsync"), QStringList({"graphsync(1,100,r)", "graphsync(2,0,)"}));
        }

        // The entry node's room moves to the next node while the room runs: its keys go
        // first (commands on them are then asked of the next node, or refused for a moment when
        // some of their keys are missing there), then the slot.
        Client teacher;
        Client student;
        QVERIFY(joinTogether(here, teacher, student, kWaitMs));
        QCOMPARE(teacher.frame->kvSet(3, "before", 6), 0);
        QCOMPARE(teacher.frame->sendGraphData(1, "g", 1), 0);

        const quint16 target = nodes[1].port();
        const QByteArray slot = rawAt(entry, {"CLUSTER", "KEYSLOT", meta(here)});
        const QByteArray entryId = rawAt(entry, {"CLUSTER", "MYID"});
        const QByteArray targetId = rawAt(target, {"CLUSTER", "MYID"});
        QCOMPARE(rawAt(target, {"CLUSTER", "SETSLOT", slot, "IMPORTING", entryId}), QByteArray("OK"));
        QCOMPARE(rawAt(entry, {"CLUSTER", "SETSLOT", slot, "MIGRATING", targetId}), QByteArray("OK"));
        const QByteArray prefix = "rw:{" + QByteArray::number(here) + "}:";
        Control::flush(teacher.frame);
        Control::flush(student.frame);
        const QList<QByteArray> keys = keysAt(entry, prefix + "*");
        QVERIFY(keys.contains(prefix + "kv") && keys.contains(prefix + "msg:200"));
        QCOMPARE(rawAt(entry, QList<QByteArray>{"MIGRATE", "127.0.0.1", QByteArray::number(target), "", "0", "5000",
                                                "AUTH", m_server.password(), "KEYS"}
                                  + keys),
                 QByteArray("OK"));
        QVERIFY(rawAt(entry, {"HGET", prefix + "kv", "3"}).startsWith("ASK "));
        // One key, or keys that all came over: asked of the next node.
        std::map<unsigned, UserInfo> others;
        QCOMPARE(teacher.frame->remoteUsers(others), 0);
        QCOMPARE(int(others.size()), 1);
        QVERIFY2(teacher.frame->kvSet(4, "during", 6) == 0, qPrintable(logs().join('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(rawAt(target, {"HGET", prefix + "kv", "4"}, true), QByteArray("during"), kWaitMs);
        // A joiner's keys include one the room never made: refused until the slot has moved.
        Client late;
        std::thread joining(&Client::join, &late, here, 300u, unsigned(kIdentityStudent));
        QTest::qWait(300);
        for (RedisServer &node : nodes)
            QCOMPARE(rawAt(node.port(), {"CLUSTER", "SETSLOT", slot, "NODE", targetId}), QByteArray("OK"));
        joining.join();
        QTRY_COMPARE_WITH_TIMEOUT(late.sink.lines("connect"),
                                  QStringList({QStringLiteral("connect(0,300,%1,0,1)").arg(here)}), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(late.sink.lines("kvsync"),
                                  QStringList({"kvsync(1,0x3,before)", "kvsync(1,0x4,during)", "kvsync(2,0x0,)"}),
                                  kWaitMs);
        QCOMPARE(late.sink.lines("graphsync"), QStringList({"graphsync(1,100,g)", "graphsync(2,0,)"}));

        QVERIFY(rawAt(entry, {"HGET", prefix + "kv", "3"}).startsWith("MOVED "));
        QCOMPARE(teacher.frame->kvSet(5, "after", 5), 0);
        QCOMPARE(student.frame->sendCtrlMessage(100, 0, "still", 5), 0);
        QTRY_COMPARE_WITH_TIMEOUT(student.sink.lines("kv("),
                                  QStringList({"kv(1,0x3,before)", "kv(1,0x4,during)", "kv(1,0x5,after)"}), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(teacher.sink.lines("ctrl("), QStringList({"ctrl(200,100,0,still)"}), kWaitMs);
        QCOMPARE(rawAt(target, {"HGET", prefix + "kv", "5"}), QByteArray("after"));
        QVERIFY(teacher.sink.lines("disconnect").isEmpty());
        QVERIFY(student.sink.lines("disconnect").isEmpty());
    }

    void badAddressOrPassword_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<unsigned>("code");
        QTest::newRow("nothing listens") << QByteArray("redis://127.0.0.1:1") << QByteArray("wrong-secret-1")
                                        << unsigned(kErrorServerUnreachable);
        QTest::newRow("wrong password") << QByteArray() << QByteArray("wrong-secret-2")
                                       << unsigned(kErrorServerRefused);
        QTest::newRow("no password") << QByteArray() << QByteArray() << unsigned(kErrorServerRefused);
        QTest::newRow("password in the address")
            << QByteArray("redis://:wrong-secret-3@127.0.0.1:") << QByteArray() << unsigned(kErrorServerRefused);
    }
    void badAddressOrPassword()
    {
        QFETCH(QByteArray, server);
        QFETCH(QByteArray, password);
        QFETCH(unsigned, code);
        QByteArray address = server.isEmpty() ? m_server.url() : server;
        if (address.endsWith(':'))
            address += QByteArray::number(m_server.port());
        qputenv("ROOMWIRE_SERVER", address);
        if (server.startsWith("redis://:"))
            qunsetenv("ROOMWIRE_PASSWORD");
        else
            qputenv("ROOMWIRE_PASSWORD", password);
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_logs.clear();
        }
        Client a;
        QCOMPARE(a.join(m_nextRoom, 100, kIdentityStudent), 0);
        qputenv("ROOMWIRE_SERVER", m_server.url());
        qputenv("ROOMWIRE_PASSWORD", m_server.password());
        Control::flush(a.frame);
        QCOMPARE(a.sink.lines(), QStringList({QStringLiteral("connect(%1,0,0,0,0)").arg(code)}));
        UserInfo me;
        QCOMPARE(a.frame->localUser(me), -1);
        const QString hostPort = QString::fromLatin1(address.mid(address.lastIndexOf('@') + 1)
                                                         .replace("redis://", ""));
        const QStringList lines = logs();
        QVERIFY2(!lines.filter(hostPort).isEmpty(), qPrintable(lines.join('\n')));
        QVERIFY2(lines.filter("secret").isEmpty(), qPrintable(lines.join('\n')));
    }

    void garbageInTheRoomNeverReachesCallers()
    {
        const QByteArray room = "rw:{" + QByteArray::number(m_nextRoom) + "}:";
        // What a late joiner reads: a roster, user records, the store and kept records.
        raw({"HSET", room + "roster", "abc", "9|1"});
        raw({"HSET", room + "roster", "555", "not an entry"});
        raw({"HSET", room + "roster", "556", "6|40"});
        raw({"HSET", room + "u:556", "s", "not a number"});
        raw({"SET", room + "live:556", "1"});
        raw({"HSET", room + "kv", "not-a-key", "v"});
        raw({"HSET", room + "kv", "3", "good"});
        raw({"HSET", room + "kv", QByteArray::number(0x05000001), "teacher-side, in the open store"});
        append(room + "rec:100", {"u", "100"}); // no record
        append(room + "rec:100", {"d", ""});
        append(room + "rec:100", {"d", "fine"});
        raw({"HSET", room + "meta", "mode", "garbage"});

        Client teacher;
        QCOMPARE(teacher.join(m_nextRoom, 100, kIdentityTeacher), 0);
        Control::flush(teacher.frame);
        QCOMPARE(teacher.sink.lines().mid(0, 5),
                 QStringList({"connect(0,100," + QString::number(m_nextRoom) + ",0,1)",
                              "graphsync(1,100,fine)", "graphsync(2,0,)", "kvsync(1,0x3,good)",
                              "kvsync(2,0x0,)"}));
        QCOMPARE(teacher.sink.lines("useradd"), QStringList());

        // What the room's streams say once it runs: everything a student's stream may hold.
        Client student;
        QCOMPARE(student.join(m_nextRoom, 200, kIdentityStudent), 0);
        Control::flush(teacher.frame);
        teacher.sink.clear();
        const QByteArray said = room + "msg:200";
        const QList<QList<QByteArray>> garbage{
            {},
            {"x", "y"},
            {"k", "unknown"},
            {"k", "ctrl"},
            {"k", "ctrl", "r", "100", "p", "0"},
            {"k", "ctrl", "r", "x", "p", "0", "d", "no receiver"},
            {"k", "ctrl", "r", "100", "p", "300", "d", "priority too big"},
            {"k", "chat", "r", "100", "p", "0", "d", QByteArray(70000, 'x')},
            {"k", "graph", "d", ""},
            {"k", "st", "u", "100", "o", "1", "b", "1", "s", "1"}, // a student changing the teacher
            {"k", "st", "u", "999", "o", "1", "b", "1", "s", "1"},
            {"k", "st", "u", "200", "o", "7", "b", "1", "s", "1"},
            {"k", "mode", "m", "1024", "t", "1"},                // only a teacher sets the mode
            {"k", "play", "p", "7", "o", "1"},
            {"k", "join", "name", "n", "s", "x", "send", "0"}};
        for (const QList<QByteArray> &fields : garbage)
            append(said, fields);
        // An entry id that is not the room's, and a store change of the wrong category.
        raw({"XADD", said, QByteArray::number(seq() + 1) + "-7", "k", "ctrl", "r", "0", "p", "0", "d", "bad id"});
        append(room + "kvlog", {"k", QByteArray::number(0x05000001), "o", "1", "v", "forged"});
        append(room + "kvlog", {"k", "nope", "o", "1", "v", "x"});
        append(said, {"k", "ctrl", "r", "100", "p", "0", "d", "direct"});
        append(said, {"k", "ctrl", "r", "0", "p", "0", "d", "still works"});
        Control::flush(teacher.frame);
        QCOMPARE(teacher.sink.lines(), QStringList({"ctrl(200,100,0,direct)", "ctrl(200,0,0,still works)"}));
        const QStringList dropped = logs().filter("dropped");
        for (const char *reason : {"malformed entry", "unknown kind", "wrong size", "malformed id"})
            QVERIFY2(!dropped.filter(reason).isEmpty(), qPrintable(dropped.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestRoomWireRedis)
#include "tst_roomwireredis.moc"
