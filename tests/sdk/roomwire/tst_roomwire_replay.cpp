// Recording a class and playing it back: the room's recorder, the recording file and the replay
// player behind openReplay. With ROOMWIRE_TEST_BACKEND=redis the room lives on a redis-server of
// the test's own, recorded by the recorder participant (started in this process), and the
// player runs on a frame of the room server.

#include "sdk/roomwire/recording.h"
#include "sdk/roomwire/roomwire.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/sdk/roomwire/recordingsink.h"
#include "tests/sdk/roomwire/redisserver.h"
#include "tests/support/sanitizerslowdown.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

using namespace RoomWire;
namespace Rec = RoomWire::Recording;

namespace {

bool onRoomServer()
{
    return qgetenv("ROOMWIRE_TEST_BACKEND") == "redis";
}

// The recordings' clock, moved by the tests.
std::atomic<long long> g_now{1767000000000LL};

std::mutex g_logMutex;
QStringList g_log;

void captureLog(int, const char *text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log << QString::fromUtf8(text);
}

QStringList logLines()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log;
}

struct Client;
// The clients alive now, so that a step of a class waits for what they sent (room server).
std::mutex g_clientsMutex;
QSet<Client *> g_clients;

// A participant (or the viewer) with a sink that also notes when each line arrived.
struct Client {
    RecordingSink sink;
    IZoneFrame *frame = nullptr;
    QElapsedTimer clock;
    std::mutex mutex;
    QVector<QPair<qint64, QString>> timed;

    Client()
    {
        clock.start();
        sink.onLine = [this](const QString &line) {
            std::lock_guard<std::mutex> lock(mutex);
            timed.append({clock.elapsed(), line});
        };
        frame = Control::createFrame();
        frame->init(&sink, captureLog, &sink, 1);
        std::lock_guard<std::mutex> lock(g_clientsMutex);
        g_clients.insert(this);
    }
    ~Client()
    {
        {
            std::lock_guard<std::mutex> lock(g_clientsMutex);
            g_clients.remove(this);
        }
        Control::destroyFrame(frame);
    }

    int join(unsigned room, unsigned uid, unsigned identity, const std::string &ticket = "isrecord=1",
             const std::string &course = "course-rec")
    {
        Control::setIdentity(uid, identity);
        JoinInfo join;
        join.uid = uid;
        join.room_id = room;
        join.course_id = course;
        join.user_name = "user" + std::to_string(uid);
        join.ticket = ticket;
        const int result = frame->connectRoom(&join);
        // On the room server the join is done once its write is answered.
        if (onRoomServer())
            Control::flush(frame);
        return result;
    }
    IReplayPlayer *open(const QString &path)
    {
        JoinInfo join;
        join.uid = Rec::kViewerUid;
        join.replay = 1;
        join.replay_file = path.toLocal8Bit().toStdString();
        return frame->openReplay(&join);
    }
    QVector<QPair<qint64, QString>> arrivals()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return timed;
    }
    // The lines after the first one equal to `marker`.
    QStringList after(const QString &marker) const
    {
        const QStringList all = sink.lines();
        const int at = all.indexOf(marker);
        return at < 0 ? QStringList() : all.mid(at + 1);
    }
    void settle() { Control::flush(frame); }
};

// Whiteboard records as the boards send them.
std::string inkRecord(quint32 serial, int x)
{
    std::string r(30, '\0');
    r[0] = char(11);
    r[1] = char(2);
    r[2] = char(1); // board 1
    r[4] = char(1); // pen
    for (int i = 0; i < 4; ++i)
        r[8 + i] = char((serial >> (8 * i)) & 0xFF);
    r[12] = char(x & 0xFF);
    r[20] = char((x + 10) & 0xFF);
    r[28] = char(25);
    return r;
}

std::string eraseRecord(quint32 serial, quint32 writer)
{
    std::string r(12, '\0');
    r[0] = char(12);
    r[1] = char(1);
    r[2] = char(1);
    const quint64 id = (quint64(serial) << 32) | writer;
    for (int i = 0; i < 8; ++i)
        r[4 + i] = char((id >> (8 * i)) & 0xFF);
    return r;
}

QString sinkText(const std::string &bytes)
{
    return QString::fromUtf8(bytes.data(), int(bytes.size()));
}

// The recordings' clock moves on once what happened before is recorded: on the room server the
// recorder hears it a moment later.
void at(long long ms)
{
    static const long long start = g_now.load();
    if (onRoomServer()) {
        std::lock_guard<std::mutex> lock(g_clientsMutex);
        for (Client *c : g_clients)
            Control::flush(c->frame);
        Control::flushRecordings();
    }
    g_now = start + ms;
}

// A file of the given records, written by the SDK's own writer.
struct PlannedRecord {
    Rec::Kind kind;
    uint32_t timeMs;
    std::string payload;
};

bool writeRecording(const QString &path, const std::vector<PlannedRecord> &records,
                    unsigned room = 4242, const std::string &course = "planned")
{
    Rec::Header header;
    header.roomId = room;
    header.startMs = 1767000000000LL;
    header.courseId = course;
    Rec::Writer writer;
    std::string error;
    if (!writer.open(path.toStdString(), header, &error))
        return false;
    for (const PlannedRecord &r : records) {
        if (!writer.write(r.kind, r.timeMs, r.payload))
            return false;
    }
    return writer.finish(&error);
}

// Chat lines at the given times, after a teacher who is there from the start.
std::vector<PlannedRecord> chatEvery(std::initializer_list<uint32_t> times)
{
    UserInfo teacher{100, kStateStage | kStateMic, kIdentityTeacher, "teacher"};
    std::vector<PlannedRecord> out{{Rec::Kind::UserJoined, 0, Rec::userJoinedPayload(teacher)}};
    int n = 0;
    for (uint32_t t : times)
        out.push_back({Rec::Kind::Chat, t, Rec::chatPayload(100, 0, "line " + std::to_string(++n))});
    return out;
}

} // namespace

class TestRoomWireReplay : public QObject
{
    Q_OBJECT

    std::unique_ptr<RedisServer> m_server;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Control::setRecordingClock([] { return g_now.load(); });
        if (!onRoomServer())
            return;
        QVERIFY2(RedisServer::available(), "redis-server is not installed");
        m_server = std::make_unique<RedisServer>();
        QVERIFY2(m_server->start(), m_server->output().constData());
        qputenv("ROOMWIRE_SERVER", m_server->url());
        qputenv("ROOMWIRE_PASSWORD", m_server->password());
        QVERIFY(Control::startRoomRecorder());
    }
    void cleanupTestCase()
    {
        Control::stopRoomRecorder();
        Control::resetRecordingSettings();
        qunsetenv("ROOMWIRE_SERVER");
        qunsetenv("ROOMWIRE_PASSWORD");
        m_server.reset();
    }
    void init()
    {
        Control::resetHub();
        Control::setRecordingFolder(m_dir.path().toStdString());
        Control::setRecordingIdleTimeout(60000);
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log.clear();
    }

    // A class of a teacher and two students plays back to the viewer as the room's events, in
    // order, each at its time.
    void classPlaysBackInOrderAndOnTime()
    {
        const unsigned room = 3101;
        const size_t before = Control::finishedRecordings().size();
        Client teacher, s1, s2;
        at(0);
        QCOMPARE(teacher.join(room, 100, kIdentityTeacher), 0);
        QVERIFY(Control::isRecording(room));
        at(100);
        QCOMPARE(s1.join(room, 201, kIdentityStudent), 0);
        at(150);
        QCOMPARE(s2.join(room, 202, kIdentityStudent), 0);
        at(300);
        QCOMPARE(teacher.frame->sendGraphData(1, inkRecord(1, 10).data(), 30), 0);
        at(350);
        QCOMPARE(teacher.frame->sendGraphData(1, inkRecord(1, 20).data(), 30), 0);
        at(500);
        QCOMPARE(s1.frame->sendGraphData(1, inkRecord(1, 40).data(), 30), 0);
        at(700);
        QCOMPARE(teacher.frame->sendGraphData(1, eraseRecord(1, 201).data(), 12), 0);
        at(900);
        const std::string text = R"({"data":{"cw_id":1,"object_type":1,"value":"x"},"type":5})";
        QCOMPARE(teacher.frame->kvSet(0x64000001, text.data(), unsigned(text.size())), 0);
        at(1000);
        const std::string page1 = R"({"type":5,"data":{"cw_cmd_type":4,"cw_id":2,"detail":{"page":1}}})";
        QCOMPARE(teacher.frame->kvSet(0x00000002, page1.data(), unsigned(page1.size())), 0);
        at(1100);
        const std::string chat = R"({"data":{"msg":"hi","uid":201},"to_uid":0,"type":1,"ver":1})";
        QCOMPARE(s1.frame->sendChatMessage(0, 0, chat.data(), unsigned(chat.size())), 0);
        at(1200);
        const std::string praise = R"({"data":{"uid":201},"to_uid":0,"type":7,"ver":1})";
        QCOMPARE(teacher.frame->sendCtrlMessage(0, 1, praise.data(), unsigned(praise.size())), 0);
        at(1300);
        const std::string privateCard = R"({"type":12,"to_uid":202})";
        QCOMPARE(teacher.frame->sendCtrlMessage(202, 0, privateCard.data(),
                                                unsigned(privateCard.size())), 0);
        at(1400);
        QCOMPARE(teacher.frame->setUserState(kOpSet, 201, kStateStage), 0);
        at(1600);
        QCOMPARE(teacher.frame->kvDelete(0x64000001), 0);
        at(1700);
        s2.frame->leaveRoom();
        at(1800);
        Control::endClass(room);
        QVERIFY(!Control::isRecording(room));
        const auto finished = Control::finishedRecordings();
        QCOMPARE(finished.size(), before + 1);
        const QString path = QString::fromStdString(finished.back());
        QVERIFY(path.endsWith(".rec"));
        QVERIFY(QFile::exists(path));

        Client viewer;
        IReplayPlayer *player = viewer.open(path);
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.sink.count("repfinished()") == 1, 20000);
        viewer.settle();

        const QString teacherLine = QString("useradd(100,%1,9,user100)").arg(kStateChat | kStateStage | kStateMic);
        QCOMPARE(viewer.sink.lines().first(), QString("repreading(0)"));
        QVERIFY(viewer.sink.lines().contains("repreading(1000)"));
        QCOMPARE(viewer.sink.lines("repread("), QStringList{"repread(1800,1767000000)"});
        // The room as it stood at 0: the viewer's connect notice, empty snapshots, the teacher.
        QCOMPARE(viewer.after("repread(1800,1767000000)").mid(0, 4),
                 QStringList({QString("connect(0,88888888,%1,0,1)").arg(room), "graphsync(2,0,)",
                              "kvsync(2,0x0,)", teacherLine}));

        // Every played event with the time it was recorded at; the control message to one
        // student is not the viewer's.
        const QVector<QPair<int, QString>> expected{
            {100, QString("useradd(201,%1,6,user201)").arg(kStateChat)},
            {150, QString("useradd(202,%1,6,user202)").arg(kStateChat)},
            {300, "graph(100," + sinkText(inkRecord(1, 10)) + ")"},
            {350, "graph(100," + sinkText(inkRecord(1, 20)) + ")"},
            {500, "graph(201," + sinkText(inkRecord(1, 40)) + ")"},
            {700, "graph(100," + sinkText(eraseRecord(1, 201)) + ")"},
            {900, "kv(1,0x64000001," + QString::fromStdString(text) + ")"},
            {1000, "kv(1,0x2," + QString::fromStdString(page1) + ")"},
            {1100, "chat(201,0,0," + QString::fromStdString(chat) + ")"},
            {1200, "ctrl(100,0,1," + QString::fromStdString(praise) + ")"},
            {1400, "stage(201,1)"},
            {1600, "kv(2,0x64000001,)"},
            {1700, QString("userdel(202,%1,6,user202)").arg(kStateChat)},
        };
        const auto arrivals = viewer.arrivals();
        qint64 base = -1;
        int firstPlayed = -1;
        for (int i = 0; i < arrivals.size(); ++i) {
            if (arrivals[i].second.startsWith("repread("))
                base = arrivals[i].first;
            if (base >= 0 && arrivals[i].second == teacherLine) {
                firstPlayed = i + 1;
                break;
            }
        }
        QVERIFY(firstPlayed > 0);
        QVector<QPair<qint64, QString>> played;
        for (int i = firstPlayed; i < arrivals.size(); ++i) {
            if (!arrivals[i].second.startsWith("rep"))
                played.append(arrivals[i]);
        }
        QCOMPARE(played.size(), expected.size());
        // Playback starts a moment after the read notice; from then on every event keeps its
        // distance to the others. The start is the event that came soonest after its time.
        qint64 start = std::numeric_limits<qint64>::max();
        for (int i = 0; i < expected.size(); ++i)
            start = qMin(start, played[i].first - expected[i].first);
        QVERIFY2(start - base < 500, qPrintable(QString("playback began %1 ms late").arg(start - base)));
        const qint64 tolerance = 50 * OV::Test::kSanitizerSlowdown;
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(played[i].second, expected[i].second);
            const qint64 late = played[i].first - start - expected[i].first;
            QVERIFY2(qAbs(late) <= tolerance,
                     qPrintable(QString("%1 came %2 ms off its time").arg(expected[i].second).arg(late)));
        }
        // Positions every 500 ms, rising; nothing after the end, and the player stopped.
        const QStringList positions = viewer.sink.lines("repplaying(");
        QVERIFY2(positions.size() >= 3, qPrintable(positions.join(' ')));
        QCOMPARE(viewer.sink.lines().last(), QString("repfinished()"));
        QCOMPARE(player->state(), int(IReplayPlayer::kStopped));
    }

    // A seek to the middle gives the viewer what a late joiner was given then, with the erased
    // stroke and its erase left out; playback goes on from there.
    void seekGivesWhatALateJoinerHad()
    {
        const unsigned room = 3102;
        Client teacher, student;
        at(0);
        QCOMPARE(teacher.join(room, 100, kIdentityTeacher), 0);
        QCOMPARE(student.join(room, 201, kIdentityStudent), 0);
        at(200);
        teacher.frame->sendGraphData(1, inkRecord(1, 10).data(), 30);
        teacher.frame->sendGraphData(1, inkRecord(1, 20).data(), 30);
        at(300);
        student.frame->sendGraphData(1, inkRecord(1, 40).data(), 30);
        student.frame->sendGraphData(1, inkRecord(2, 50).data(), 30);
        at(400);
        // The student erases its own first stroke and, without the right to, the teacher's.
        student.frame->sendGraphData(1, eraseRecord(1, 201).data(), 12);
        student.frame->sendGraphData(1, eraseRecord(1, 100).data(), 12);
        at(500);
        const std::string object = R"({"type":5,"data":{"cw_id":1,"object_type":8}})";
        teacher.frame->kvSet(0x64000002, object.data(), unsigned(object.size()));
        const std::string page = R"({"type":5,"data":{"cw_cmd_type":4,"cw_id":2}})";
        teacher.frame->kvSet(0x00000002, page.data(), unsigned(page.size()));
        teacher.frame->setUserState(kOpSet, 201, kStateBoard);
        at(1000);
        Client late;
        QCOMPARE(late.join(room, 300, kIdentityStudent), 0);
        late.settle();
        at(1100);
        teacher.frame->sendGraphData(1, inkRecord(2, 60).data(), 30);
        at(3000);
        Control::endClass(room);
        const QString path = QString::fromStdString(Control::finishedRecordings().back());

        const QStringList joined = late.sink.lines();
        auto linesOf = [](const QStringList &lines, const QString &prefix) {
            QStringList out;
            for (const QString &l : lines) {
                if (l.startsWith(prefix))
                    out << l;
            }
            return out;
        };
        QStringList expectedBoard = linesOf(joined, "graphsync(");
        expectedBoard.removeAll("graphsync(1,201," + sinkText(inkRecord(1, 40)) + ")");
        expectedBoard.removeAll("graphsync(1,201," + sinkText(eraseRecord(1, 201)) + ")");
        expectedBoard.removeAll("graphsync(1,201," + sinkText(eraseRecord(1, 100)) + ")");
        QCOMPARE(expectedBoard.size(), 4); // two teacher segments, the student's second stroke, the end

        Client viewer;
        IReplayPlayer *player = viewer.open(path);
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.sink.count("repread(") == 1, 10000);
        player->seek(950);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.after("repseek(0)").size() >= 8, 10000);
        viewer.settle();
        const QStringList seeked = viewer.after("repseek(0)");
        const int end = seeked.indexOf(QRegularExpression("^useradd\\(201,.*"));
        QVERIFY(end > 0);
        const QStringList view = seeked.mid(0, end + 1);
        QCOMPARE(view.first(), QString("connect(0,88888888,%1,0,1)").arg(room));
        QCOMPARE(linesOf(view, "graphsync("), expectedBoard);
        QCOMPARE(linesOf(view, "kvsync("), linesOf(joined, "kvsync("));
        QCOMPARE(linesOf(view, "useradd("), linesOf(joined, "useradd("));
        QVERIFY(viewer.sink.lines("repseeking(").contains("repseeking(1000)"));
        // And on from there: the late joiner, then the teacher's next stroke.
        QTRY_VERIFY_WITH_TIMEOUT(viewer.sink.count("graph(100," + sinkText(inkRecord(2, 60)) + ")") == 1, 10000);
        const QStringList next = viewer.after(view.last());
        QCOMPARE(linesOf(next, "useradd(").value(0), QString("useradd(300,%1,6,user300)").arg(kStateChat));

        // A position past the end is refused and changes nothing.
        player->seek(3001);
        QTRY_COMPARE(viewer.sink.count("repseek(2)"), 1);
    }

    // Without erases every kept record up to the time is the board, with the store as it then
    // stood; the state handed out stays good when the player goes at once.
    void seekWithoutErases()
    {
        UserInfo teacher{100, kStateStage | kStateMic, kIdentityTeacher, "teacher"};
        const std::vector<PlannedRecord> records{
            {Rec::Kind::UserJoined, 0, Rec::userJoinedPayload(teacher)},
            {Rec::Kind::Whiteboard, 100, Rec::whiteboardPayload(100, true, inkRecord(1, 10))},
            {Rec::Kind::StoreSet, 150, Rec::storeSetPayload(5, "first")},
            {Rec::Kind::Whiteboard, 200, Rec::whiteboardPayload(100, true, inkRecord(2, 20))},
            {Rec::Kind::Whiteboard, 210, Rec::whiteboardPayload(100, false, inkRecord(9, 90))},
            {Rec::Kind::StoreSet, 300, Rec::storeSetPayload(5, "second")},
            {Rec::Kind::Whiteboard, 400, Rec::whiteboardPayload(100, true, inkRecord(3, 30))},
            {Rec::Kind::Chat, 5000, Rec::chatPayload(100, 0, "end")},
        };
        const QString path = m_dir.filePath("noerase.rec");
        QVERIFY(writeRecording(path, records));
        Client viewer;
        IReplayPlayer *player = viewer.open(path);
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.sink.count("repread(") == 1, 10000);
        player->seek(250);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.after("repseek(0)").contains("kvsync(2,0x0,)"), 10000);
        const QStringList seeked = viewer.after("repseek(0)");
        QStringList board;
        for (const QString &line : seeked.mid(0, seeked.indexOf("kvsync(2,0x0,)") + 1)) {
            if (line.startsWith("graphsync(") || line.startsWith("kvsync("))
                board << line;
        }
        QCOMPARE(board, QStringList({"graphsync(1,100," + sinkText(inkRecord(1, 10)) + ")",
                                     "graphsync(1,100," + sinkText(inkRecord(2, 20)) + ")", "graphsync(2,0,)",
                                     "kvsync(1,0x5,first)", "kvsync(2,0x0,)"}));

        // A seek and the player gone before its state reached the viewer.
        Client quick;
        IReplayPlayer *gone = quick.open(path);
        QVERIFY(gone);
        QTRY_VERIFY_WITH_TIMEOUT(quick.sink.count("repread(") == 1, 10000);
        gone->seek(450);
        quick.frame->leaveRoom();
        quick.settle();
        const QStringList after = quick.after("repseek(0)");
        if (after.contains("kvsync(2,0x0,)"))
            QVERIFY(after.contains("graphsync(1,100," + sinkText(inkRecord(3, 30)) + ")"));
    }

    // Paused, the player sends neither events nor positions until it resumes; a second replay
    // of the same file, left playing, is the clock.
    void pauseHoldsEventsAndPositions()
    {
        const QString path = m_dir.filePath("chat.rec");
        QVERIFY(writeRecording(path, chatEvery({200, 1200, 1400})));
        Client paused, clock;
        IReplayPlayer *p = paused.open(path);
        QVERIFY(p);
        QTRY_VERIFY_WITH_TIMEOUT(paused.sink.count("chat(100,0,0,line 1)") == 1, 10000);
        QCOMPARE(p->state(), int(IReplayPlayer::kPlaying));
        p->pause();
        QCOMPARE(p->state(), int(IReplayPlayer::kPaused));
        paused.settle();
        const int positions = paused.sink.count("repplaying(");
        const int chats = paused.sink.count("chat(");
        QVERIFY(clock.open(path));
        QTRY_VERIFY_WITH_TIMEOUT(clock.sink.count("chat(100,0,0,line 3)") == 1, 10000);
        paused.settle();
        QCOMPARE(paused.sink.count("repplaying("), positions);
        QCOMPARE(paused.sink.count("chat("), chats);
        p->resume();
        QCOMPARE(p->state(), int(IReplayPlayer::kPlaying));
        QTRY_VERIFY_WITH_TIMEOUT(paused.sink.count("repfinished()") == 1, 10000);
        QCOMPARE(paused.sink.count("chat("), 3);
        // Resuming a player that is not paused does nothing.
        p->resume();
        QCOMPARE(p->state(), int(IReplayPlayer::kStopped));
    }

    // Damaged files: a bad header gives no player; a damaged record ends what is played, the
    // intact part before it still plays; both are logged with the file's name.
    void damagedFiles_data()
    {
        QTest::addColumn<int>("byteAt");     // from the end of the header when >= 0
        QTest::addColumn<QByteArray>("with"); // bytes written there
        QTest::addColumn<int>("truncateBy");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<int>("chats");       // chat lines played

        // Layout: header, the teacher (its record is 9 + 21 + 4 bytes), then three chats of 9 +
        // 11 + 4 bytes each ("line N" after sender and priority).
        const int teacher = 34;
        const int chat = 24;
        QTest::newRow("intact") << -1 << QByteArray() << 0 << true << 3;
        QTest::newRow("wrong magic") << -100 << QByteArray("X") << 0 << false << 0;
        QTest::newRow("wrong version") << -92 << QByteArray("\x02", 1) << 0 << false << 0;
        QTest::newRow("header checksum") << -101 << QByteArray() << 0 << false << 0;
        QTest::newRow("cut inside the second chat") << -1 << QByteArray() << (chat + chat / 2) << true << 1;
        QTest::newRow("payload altered in the second chat")
            << (teacher + chat + 14) << QByteArray("Z") << 0 << true << 1;
        QTest::newRow("length past the end") << (teacher + chat) << QByteArray("\xF0\x00\x00\x00", 4) << 0 << true << 1;
        QTest::newRow("length over the maximum")
            << (teacher + chat * 2) << QByteArray("\xFF\xFF\xFF\x7F", 4) << 0 << true << 2;
        QTest::newRow("time going back") << (teacher + chat * 2 + 4) << QByteArray("\x01\x00\x00\x00", 4)
                                         << 0 << true << 2;
    }
    void damagedFiles()
    {
        QFETCH(int, byteAt);
        QFETCH(QByteArray, with);
        QFETCH(int, truncateBy);
        QFETCH(bool, opens);
        QFETCH(int, chats);
        const QString path = m_dir.filePath(QString("damaged-%1.rec").arg(QTest::currentDataTag()).replace(' ', '_'));
        QVERIFY(writeRecording(path, chatEvery({10, 20, 30})));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const int headerBytes = 26 + int(strlen("planned")) + 4;
        if (byteAt == -101) {
            bytes[headerBytes - 1] = char(bytes[headerBytes - 1] ^ 0x5A);
        } else if (byteAt <= -2) {
            bytes.replace(byteAt + 100, with.size(), with);
        } else if (byteAt >= 0) {
            // A changed record: its checksum is left as it was, except for the time, whose
            // record gets a right checksum so that only the order is wrong.
            bytes.replace(headerBytes + byteAt, with.size(), with);
            if (QByteArray(QTest::currentDataTag()) == "time going back") {
                const int record = headerBytes + byteAt - 4;
                const int body = 9 + 11;
                const uint32_t crc = Rec::crc32(bytes.constData() + record, size_t(body));
                for (int i = 0; i < 4; ++i)
                    bytes[record + body + i] = char((crc >> (8 * i)) & 0xFF);
            }
        }
        bytes.chop(truncateBy);
        file.resize(0);
        file.write(bytes);
        file.close();

        Client viewer;
        IReplayPlayer *player = viewer.open(path);
        QCOMPARE(player != nullptr, opens);
        viewer.settle();
        if (!opens) {
            QTRY_VERIFY(!logLines().filter(path).isEmpty());
            QCOMPARE(viewer.sink.lines(), QStringList());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(viewer.sink.count("repfinished()") == 1, 10000);
        QCOMPARE(viewer.sink.count("chat("), chats);
        QCOMPARE(viewer.sink.count("useradd(100,"), 1);
        const bool damaged = chats < 3;
        QTRY_COMPARE(!logLines().filter(path).filter("the part before it is played").isEmpty(), damaged);
    }

    // A record of a kind the player does not know is skipped; the rest plays.
    void unknownKindsAreSkipped()
    {
        auto records = chatEvery({10, 20});
        records.insert(records.begin() + 2, {Rec::Kind(99), 15, std::string("future")});
        records.push_back({Rec::Kind::Video, 25, std::string(16, 'v')});
        const QString path = m_dir.filePath("unknown.rec");
        QVERIFY(writeRecording(path, records));
        Client viewer;
        QVERIFY(viewer.open(path));
        QTRY_VERIFY_WITH_TIMEOUT(viewer.sink.count("repfinished()") == 1, 10000);
        QCOMPARE(viewer.sink.lines("chat("), QStringList({"chat(100,0,0,line 1)", "chat(100,0,0,line 2)"}));
        QCOMPARE(viewer.sink.lines("repread("), QStringList{"repread(25,1767000000)"});
    }

    // A replay frame is in no room: what it sends is refused and reaches nobody.
    void replayFrameSendsNothing()
    {
        const unsigned room = 3103;
        Client student;
        QCOMPARE(student.join(room, 201, kIdentityStudent, ""), 0);
        const QString path = m_dir.filePath("quiet.rec");
        QVERIFY(writeRecording(path, chatEvery({10}), room));
        Client viewer;
        QCOMPARE(viewer.join(room, 100, kIdentityTeacher, ""), 0);
        IReplayPlayer *player = viewer.open(path);
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.sink.count("repfinished()") == 1, 10000);
        student.settle();
        student.sink.clear();
        const char text[] = "{}";
        QCOMPARE(viewer.frame->sendCtrlMessage(0, 0, text, 2), -1);
        QCOMPARE(viewer.frame->sendChatMessage(0, 0, text, 2), -1);
        QCOMPARE(viewer.frame->sendGraphData(1, inkRecord(9, 9).data(), 30), -1);
        QCOMPARE(viewer.frame->kvSet(0x64000009, text, 2), -1);
        QCOMPARE(viewer.frame->kvDelete(0x64000009), -1);
        QCOMPARE(viewer.frame->setUserState(kOpSet, 201, kStateStage), -1);
        QCOMPARE(viewer.frame->requestAtomicId(0, 10), -1);
        student.settle();
        std::list<unsigned> users;
        student.frame->userList(users);
        QCOMPARE(users, std::list<unsigned>{201});
        // Nothing of it reached the room.
        QCOMPARE(student.sink.lines(), QStringList());
    }

    // Recorded when the admission ticket says so and a folder is set; never in a user list.
    void recordedWhenTheTicketSays_data()
    {
        QTest::addColumn<QString>("ticket");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("json 1") << R"({"room_id":1,"isrecord":1,"uid":5})" << true << true;
        QTest::newRow("json 1 last") << R"({"uid":5,"isrecord":1})" << true << true;
        QTest::newRow("key=1") << "ticket isrecord=1" << true << true;
        QTest::newRow("json 0") << R"({"isrecord":0})" << true << false;
        QTest::newRow("json 10") << R"({"isrecord":10})" << true << false;
        QTest::newRow("absent") << R"({"uid":5})" << true << false;
        QTest::newRow("no folder") << R"({"isrecord":1})" << false << false;
    }
    void recordedWhenTheTicketSays()
    {
        QFETCH(QString, ticket);
        QFETCH(bool, folder);
        QFETCH(bool, recorded);
        if (!folder)
            Control::setRecordingFolder(std::string());
        const unsigned room = 3104;
        Client a, b;
        QCOMPARE(a.join(room, 100, kIdentityTeacher, ticket.toStdString()), 0);
        QCOMPARE(b.join(room, 201, kIdentityStudent, ""), 0);
        QCOMPARE(Control::isRecording(room), recorded);
        a.settle();
        b.settle();
        std::list<unsigned> users;
        a.frame->userList(users);
        QCOMPARE(users, std::list<unsigned>({100, 201}));
        std::map<unsigned, UserInfo> remote;
        QCOMPARE(b.frame->remoteUsers(remote), 0);
        QCOMPARE(remote.size(), size_t(1));
        QCOMPARE(b.sink.count("useradd("), 1);
    }

    // A recorded room that stays empty for the idle time ends its recording without a class
    // over; a room with a participant in it goes on recording meanwhile.
    void anEmptyRoomEndsItsRecording()
    {
        Control::setRecordingIdleTimeout(100);
        const unsigned room = 3105;
        const unsigned other = 3106;
        const size_t before = Control::finishedRecordings().size();
        Client a, b, c;
        at(0);
        QCOMPARE(a.join(room, 100, kIdentityTeacher), 0);
        QCOMPARE(b.join(room, 201, kIdentityStudent), 0);
        QCOMPARE(c.join(other, 300, kIdentityTeacher), 0);
        at(400);
        a.frame->leaveRoom();
        c.frame->leaveRoom();
        // The other room's end is the clock: once it is over, this one has been half empty
        // for longer than the idle time.
        QTRY_COMPARE_WITH_TIMEOUT(Control::finishedRecordings().size(), before + 1, 5000);
        QVERIFY(!Control::isRecording(other));
        QVERIFY(Control::isRecording(room));
        at(600);
        b.frame->leaveRoom();
        QTRY_COMPARE_WITH_TIMEOUT(Control::finishedRecordings().size(), before + 2, 5000);
        QVERIFY(!Control::isRecording(room));
        const QString path = QString::fromStdString(Control::finishedRecordings().back());
        QVERIFY(path.contains(QString("room%1-").arg(room)));
        Client viewer;
        QVERIFY(viewer.open(path));
        QTRY_VERIFY_WITH_TIMEOUT(viewer.sink.count("repfinished()") == 1, 10000);
        QCOMPARE(viewer.sink.lines("repread("), QStringList{"repread(600,1767000000)"});
        QCOMPARE(viewer.sink.count("userdel("), 2);
    }
};

QTEST_GUILESS_MAIN(TestRoomWireReplay)
#include "tst_roomwire_replay.moc"
