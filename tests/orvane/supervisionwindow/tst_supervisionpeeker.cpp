// The peeker service: what it hands the room SDK's peeker for each page, the monitor address,
// and the teachers' live pictures in the grid's tiles through the real peeker, in process and,
// with ROOMWIRE_TEST_BACKEND=redis, from teacher processes on a redis-server of its own.

#include "orvane/supervisionwindow/peeker/supervisionpeekerservice.h"
#include "orvane/supervisionwindow/supervisioncoursedata.h"
#include "orvane/supervisionwindow/supervisionlistview.h"
#include "orvane/websocket/websocketjobdispatcher.h"
#include "orvane/websocket/websocketmsgid.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/sdk/roomwire/recordingsink.h"
#include "tests/sdk/roomwire/redisserver.h"
#include "tests/orvane/supervisionwindow/supervisiontestsupport.h"
#include "tests/support/logcapture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace RoomWire;

namespace {

// An upper bound for the waits that involve real video. They end as soon as their condition holds.
constexpr int kWaitMs = 20000;

// Only the exact value redis picks the server. An unset variable or any other value keeps the
// teachers in this process.
bool onRoomServer()
{
    return qgetenv("ROOMWIRE_TEST_BACKEND") == "redis";
}

// Zero for uid or room means a derived value: course(25) has host 1025 and room 125. Tests with
// real teachers pass both, since the peeker finds a stream by them.
SupervisionCourseInfo course(int n, unsigned uid = 0, int room = 0)
{
    SupervisionCourseInfo info;
    info.host_uid = uid ? uid : 1000u + unsigned(n);
    info.room_id = room ? room : 100 + n;
    info.course_id = QString("c%1").arg(n);
    info.nick_name = QString("T%1").arg(n);
    info.subject = 1;
    info.course_time = 1700000000u;
    return info;
}

void push(int id, const SupervisionCourseInfo &info) { Test::pushSupervision(id, info); }

void reply(SupervisionCourseManager &manager, const QVector<SupervisionCourseInfo> &courses)
{
    Test::replyCourses(manager, courses);
}

// Records what the service asks of the SDK.
class RecordingPeeker : public IPeekFrameWork
{
public:
    struct Call {
        QString name;
        bool flush = false;
        int count = 0;
        // Kept whole so that tests can check the unused entries behind the first count ones.
        QVector<unsigned> list; // the whole array, page size long
        QByteArray host;
        int port = 0;
        IPeekerFilter *filter = nullptr;
    };
    // Function-local statics behind references give the factory functions and the tests one shared
    // place to read and write. The pointer is null whenever no recording peeker exists.
    static RecordingPeeker *&current()
    {
        static RecordingPeeker *peeker = nullptr;
        return peeker;
    }
    // This count and the one for destroyed peekers are not reset between tests. A later test
    // therefore has to compare against the values it found at its start.
    static int &created()
    {
        static int n = 0;
        return n;
    }
    static int &destroyed()
    {
        static int n = 0;
        return n;
    }
    IPeekEvent *sink = nullptr;
    QList<Call> calls;

    void setEventSink(IPeekEvent *s) override { sink = s; }
    int startPeek(unsigned, const char *host, unsigned short port, int count, const unsigned *uids,
                  IPeekerFilter *filter) override
    {
        Call call;
        call.name = "start";
        call.count = count;
        // Copies a full page of entries, not just count of them, so the caller must pass an array
        // of that length. The copy stays readable after the caller's array has changed or gone.
        call.list = QVector<unsigned>(uids, uids + supervisionPageSize());
        call.host = host;
        call.port = port;
        call.filter = filter;
        calls << call;
        return 0;
    }
    int updatePeekList(bool flush, int count, const unsigned *uids) override
    {
        Call call;
        call.name = "update";
        call.flush = flush;
        call.count = count;
        call.list = QVector<unsigned>(uids, uids + supervisionPageSize());
        calls << call;
        return 0;
    }
};

// Installs the pair that creates and destroys the peeker. The service decides when each runs, so
// the counters record its handling of the peeker's lifetime.
void useRecordingPeeker()
{
    SupervisionPeekerService::setPeekerFactoryForTest(
        [] {
            ++RecordingPeeker::created();
            RecordingPeeker::current() = new RecordingPeeker;
            return RecordingPeeker::current();
        },
        [] {
            ++RecordingPeeker::destroyed();
            delete RecordingPeeker::current();
            // Cleared after the delete, so that no test can reach a peeker that is gone.
            RecordingPeeker::current() = nullptr;
        });
}

// A teacher in a room: an in-process frame, or a roomparticipant process on the room server.
class Teacher
{
public:
    // Brings one teacher into a room with a camera sending a single flat colour, given as Y, U and
    // V. Both branches end in the same state, so the tests need not know which backend runs.
    Teacher(unsigned room, unsigned uid, int y, int u, int v)
        : m_uid(uid)
    {
        if (onRoomServer()) {
            m_process.setProgram(QStringLiteral(ROOMPARTICIPANT_PATH));
            m_process.setArguments({QString::number(room), QString::number(uid), "9", "T"});
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Connected before the start so that no early output is missed. Output is collected
            // only while the event loop runs, as it does in the waiting checks.
            QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                             [this] { m_output += m_process.readAllStandardOutput(); });
            m_process.start();
            // QProcess holds what is written until the child is running, so the commands can
            // follow the start directly. The colour goes first, before the camera opens.
            send(QString("color %1 %2 %3").arg(y).arg(u).arg(v));
            send("camera on");
            return;
        }
        Control::setIdentity(uid, kIdentityTeacher);
        // Identity and colour are set before the frame joins and its camera opens, so no picture
        // goes out in another colour.
        Control::setVideoColor(uid, uchar(y), uchar(u), uchar(v));
        m_frame = Control::createFrame();
        m_frame->init(&m_sink, nullptr, &m_sink, 1);
        JoinInfo join;
        join.uid = uid;
        join.room_id = room;
        join.course_id = "course-" + std::to_string(room);
        join.user_name = "T";
        m_frame->connectRoom(&join);
        Rect rect{0, 0, 160, 120};
        m_frame->openCamera(&rect);
    }
    // A process that has not ended yet is asked to quit and gets ten seconds before it is killed,
    // so none is left behind after a test.
    ~Teacher()
    {
        if (m_frame)
            Control::destroyFrame(m_frame);
        if (m_process.state() != QProcess::NotRunning) {
            send("quit");
            if (!m_process.waitForFinished(10000))
                m_process.kill();
        }
    }
    void leave()
    {
        if (m_frame)
            m_frame->leaveRoom();
        else
            send("quit");
    }
    // Who the teacher heard of joining.
    QStringList joined() const
    {
        if (m_frame) {
            Control::flush(m_frame);
            return m_sink.lines("useradd");
        }
        QStringList out;
        for (const QByteArray &line : m_output.split('\n')) {
            if (line.startsWith("event useradd"))
                out << QString::fromUtf8(line);
        }
        return out;
    }

private:
    // The child reads one command per line, hence the newline.
    void send(const QString &line) { m_process.write((line + '\n').toUtf8()); }
    unsigned m_uid;
    // Stays null when the teacher is a process. The other methods choose their branch by this
    // pointer.
    IZoneFrame *m_frame = nullptr;
    RecordingSink m_sink;
    QProcess m_process;
    QByteArray m_output;
};

// The tile's picture as the grid caches it, close to the teacher's colour.
bool looksLike(const QImage &image, const QColor &expected)
{
    if (image.isNull())
        return false;
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return qAbs(c.red() - expected.red()) <= 24 && qAbs(c.green() - expected.green()) <= 24
           && qAbs(c.blue() - expected.blue()) <= 24;
}

// BT.601 limited range, as libyuv converts.
QColor rgbOf(int y, int u, int v)
{
    const double c = 1.164 * (y - 16);
    // Adding a half before the cut rounds to the nearest whole number, and the bounds catch values
    // outside 0 to 255.
    const auto clamp = [](double x) { return qBound(0, int(x + 0.5), 255); };
    return QColor(clamp(c + 1.596 * (v - 128)), clamp(c - 0.392 * (u - 128) - 0.813 * (v - 128)),
                  clamp(c + 2.017 * (u - 128)));
}

} // namespace

class TestSupervisionPeeker : public QObject
{
    Q_OBJECT

    std::unique_ptr<RedisServer> m_server;
    // Base of the room numbers for the current test. init() moves it on before each test and data
    // row.
    unsigned m_room = 300;

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QList<OV::SupervisionCourseInfo>>();
        if (onRoomServer()) {
            QVERIFY2(RedisServer::available(), "redis-server is not installed");
            m_server = std::make_unique<RedisServer>();
            QVERIFY2(m_server->start(), m_server->output().constData());
            // Set before any frame or teacher exists. Teacher processes inherit the environment,
            // so this is also how they find the server and its password.
            qputenv("ROOMWIRE_SERVER", m_server->url());
            qputenv("ROOMWIRE_PASSWORD", m_server->password());
        }
        // A named test camera lets the teachers open one on a machine without a device.
        Control::setDevices(Control::DeviceKind::Camera, {"Test camera"});
    }
    void cleanupTestCase()
    {
        // Undoes the settings made at the start, and the server is stopped only after the
        // variables that point to it are gone.
        Control::useMachineDevices(Control::DeviceKind::Camera);
        qunsetenv("ROOMWIRE_SERVER");
        qunsetenv("ROOMWIRE_PASSWORD");
        m_server.reset();
    }
    void init()
    {
        setSupervisionScreenForTest(QSize(800, 600)); // pages of 24
        Control::resetHub();
        // A step of 3 leaves room for the tests that also use the next number, so no two tests
        // share a room.
        m_room += 3;
    }
    // Runs after the test's own objects are gone, so a recording peeker has already been destroyed
    // by the function that belongs to it.
    void cleanup() { SupervisionPeekerService::setPeekerFactoryForTest(nullptr, nullptr); }

    void pagesDriveThePeekList()
    {
        if (onRoomServer())
            QSKIP("the same calls on either backend");
        useRecordingPeeker();
        SupervisionCourseManager manager;
        // Declared after the manager and therefore destroyed before it, so the service never
        // outlives the manager whose pages it follows.
        SupervisionPeekerService service(&manager, nullptr);
        // The address has to be known before the first page with classes, because that page starts
        // the peeker with it.
        service.initHostInfo("127.0.0.1:7101");
        // An empty first page starts nothing.
        reply(manager, {});
        QVERIFY(!service.isRunning());
        QVector<SupervisionCourseInfo> three{course(1), course(2), course(3)};
        reply(manager, three);
        RecordingPeeker *peeker = RecordingPeeker::current();
        QVERIFY(peeker);
        QCOMPARE(peeker->calls.size(), 1);
        // A copy, so the first call stays at hand while later ones are added to the list.
        const RecordingPeeker::Call start = peeker->calls.at(0);
        QCOMPARE(start.name, QString("start"));
        QCOMPARE(start.count, 3);
        QCOMPARE(start.list.size(), 24);
        QCOMPARE(start.list.mid(0, 3), QVector<unsigned>({1001, 1002, 1003}));
        // Three teachers leave 24 - 3 = 21 entries, which must be zero and not leftovers.
        QCOMPARE(start.list.mid(3), QVector<unsigned>(21, 0u));
        QCOMPARE(start.host, QByteArray("127.0.0.1"));
        QCOMPARE(start.port, 7101);
        QVERIFY(peeker->sink == &service);

        // A second page, then the next page: flush true with its teachers.
        QVector<SupervisionCourseInfo> many;
        // 26 classes leave c25 and c26 for the second page, so the update after the page step
        // carries hosts 1025 and 1026 only.
        for (int i = 1; i <= 26; ++i)
            many << course(i);
        reply(manager, many);
        manager.gotoNextPage();
        RecordingPeeker::Call next = peeker->calls.last();
        QCOMPARE(next.name, QString("update"));
        QVERIFY(next.flush);
        QCOMPARE(next.count, 2);
        QCOMPARE(next.list.mid(0, 2), QVector<unsigned>({1025, 1026}));
        // A class pushed onto the current page: flush false.
        push(WS_MsgID_SupervisionCourseAdd_Noti, course(27));
        next = peeker->calls.last();
        QVERIFY(!next.flush);
        QCOMPARE(next.count, 3);
        QCOMPARE(next.list.at(2), 1027u);
        // All classes ending: count 0.
        for (int i = 1; i <= 27; ++i)
            push(WS_MsgID_SupervisionCourseRemove_Noti, course(i));
        QCOMPARE(peeker->calls.last().count, 0);
        QVERIFY(peeker->calls.last().flush);
        // One peeker served every page. The plain 1 works because this is the first test to create
        // a recording peeker, so one placed before it would need the relative form used in the
        // next test.
        QCOMPARE(RecordingPeeker::created(), 1);
    }

    void closingAndReopeningStartsANewPeeker()
    {
        if (onRoomServer())
            QSKIP("the same calls on either backend");
        useRecordingPeeker();
        const int created = RecordingPeeker::created();
        const int destroyed = RecordingPeeker::destroyed();
        {
            // The inner scope destroys service and manager before the final check, which needs the
            // second peeker to be gone with them.
            SupervisionCourseManager manager;
            SupervisionPeekerService service(&manager, nullptr);
            service.initHostInfo("127.0.0.1:7101");
            reply(manager, {course(1)});
            // Stopping destroys the peeker at once but leaves the service usable: the next page
            // with a class creates another, which makes two in all.
            service.stopPeeker();
            QVERIFY(!service.isRunning());
            QCOMPARE(RecordingPeeker::destroyed(), destroyed + 1);
            // A later page starts a new one.
            reply(manager, {course(2)});
            QCOMPARE(RecordingPeeker::created(), created + 2);
        }
        // Gone with the window.
        QCOMPARE(RecordingPeeker::destroyed(), destroyed + 2);
    }

    void monitorAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("logged");
        QTest::newRow("host and port") << "127.0.0.1:7101" << "127.0.0.1" << 7101 << false;
        // Without a colon the whole text is used as host and also read as the port, so 7101 gives
        // both while monitor gives port 0.
        QTest::newRow("no colon") << "7101" << "7101" << 7101 << true;
        QTest::newRow("no colon, not a number") << "monitor" << "monitor" << 0 << true;
        QTest::newRow("leading colon") << ":7101" << "" << 7101 << true;
        // This has a host and a colon, so nothing is logged at this point even though the port
        // cannot be read and becomes 0. The log line follows when the peeker starts, as the next
        // test shows.
        QTest::newRow("port with letters") << "127.0.0.1:71a" << "127.0.0.1" << 0 << false;
    }
    void monitorAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, logged);
        SupervisionCourseManager manager;
        SupervisionPeekerService service(&manager, nullptr);
        Test::LogCapture::install();
        Test::LogCapture::clear();
        service.initHostInfo(address);
        Test::LogCapture::uninstall();
        QCOMPARE(service.host(), host);
        QCOMPARE(service.port(), port);
        QCOMPARE(Test::LogCapture::lines().filter("initHostInfo: wrong address").size(), logged ? 1 : 0);
    }

    void aWrongAddressStillStartsAndIsLogged()
    {
        if (onRoomServer())
            QSKIP("the same calls on either backend");
        useRecordingPeeker();
        SupervisionCourseManager manager;
        SupervisionPeekerService service(&manager, nullptr);
        service.initHostInfo("127.0.0.1:71a");
        Test::LogCapture::install();
        Test::LogCapture::clear();
        // The unreadable port does not hold the start back: the peeker is still started, with port
        // 0, and one line is logged.
        reply(manager, {course(1)});
        Test::LogCapture::uninstall();
        QCOMPARE(Test::LogCapture::lines().filter("initPeeker: wrong address").size(), 1);
        QCOMPARE(RecordingPeeker::current()->calls.value(0).port, 0);
    }

    void tilesShowEachTeachersPicture()
    {
        // Each teacher has a room of their own, and the classes below must carry the same host and
        // room numbers for the pictures to be found.
        const unsigned r1 = m_room, r2 = m_room + 1;
        Teacher ann(r1, 100, 200, 90, 160);
        Teacher cy(r2, 300, 60, 200, 100);
        SupervisionCourseManager manager;
        SupervisionPeekerService service(&manager, nullptr);
        SupervisionListView view(&manager, &service, nullptr);
        service.initHostInfo(onRoomServer() ? QString("127.0.0.1:%1").arg(m_server->port()) : "127.0.0.1:7101");
        reply(manager, {course(1, 100, int(r1)), course(2, 300, int(r2))});
        SupervisionListDelegate *tiles = view.listDelegate();
        // Waits until both tiles match at once, which also shows that each picture lands in the
        // tile of its own teacher.
        QTRY_VERIFY_WITH_TIMEOUT(looksLike(tiles->roomImage(100, r1), rgbOf(200, 90, 160))
                                     && looksLike(tiles->roomImage(300, r2), rgbOf(60, 200, 100)),
                                 kWaitMs);
        QCOMPARE(tiles->roomImage(100, r1).size(), QSize(160, 120));
        // Nobody joined the teachers' rooms.
        QCOMPARE(ann.joined(), QStringList());
        QCOMPARE(cy.joined(), QStringList());

        // A teacher leaving: the tile goes back to the no-video picture.
        QSignalSpy stopped(&service, &SupervisionPeekerService::singleUserPeekStopped);
        cy.leave();
        // Waiting for the tile to empty covers the whole path from the SDK to the grid. The signal
        // behind it has been sent by then, so it can be counted without a wait.
        QTRY_VERIFY_WITH_TIMEOUT(tiles->roomImage(300, r2).isNull(), kWaitMs);
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(stopped.at(0).at(0).toUInt(), 300u);
        QCOMPARE(stopped.at(0).at(1).toUInt(), r2);
        // The other teacher's picture must survive, so a stop may clear only the tile of its own
        // host and room.
        QVERIFY(looksLike(tiles->roomImage(100, r1), rgbOf(200, 90, 160)));
        service.stopPeeker();
    }

    void aPageChangeStopsTheOldPagesStreams()
    {
        const unsigned r1 = m_room;
        Teacher ann(r1, 100, 200, 90, 160);
        SupervisionCourseManager manager;
        SupervisionPeekerService service(&manager, nullptr);
        SupervisionListView view(&manager, &service, nullptr);
        service.initHostInfo(onRoomServer() ? QString("127.0.0.1:%1").arg(m_server->port()) : "127.0.0.1:7101");
        QVector<SupervisionCourseInfo> list{course(1, 100, int(r1))};
        // The other 24 classes have no teacher behind them. Their rooms are all above r1, so the
        // real teacher sorts first and is on page one, while c25 is alone on page two.
        for (int i = 2; i <= 25; ++i)
            list << course(i, 5000 + unsigned(i), int(r1) + 1000 + i);
        reply(manager, list);
        QTRY_VERIFY_WITH_TIMEOUT(!view.listDelegate()->roomImage(100, r1).isNull(), kWaitMs);
        QSignalSpy stopped(&service, &SupervisionPeekerService::singleUserPeekStopped);
        manager.gotoNextPage();
        // Just one stop is expected, because the other classes of the old page never had a stream
        // that could end.
        QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, kWaitMs);
        QCOMPARE(stopped.at(0).at(0).toUInt(), 100u);
        // The spy hears the SDK's thread; the grid hears it queued.
        QTRY_VERIFY(view.listDelegate()->roomImage(100, r1).isNull());
        service.stopPeeker();
    }
};

QTEST_MAIN(TestSupervisionPeeker)
#include "tst_supervisionpeeker.moc"
