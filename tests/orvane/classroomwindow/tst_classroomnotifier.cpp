// What the notifier announces of the classroom window's life, in which order, with which
// current window, and the push channel's user status following it as the program wires it.

#include "base/widgets/custommsgbox.h"
#include "orvane/classroomwindow/classroomwindownotifier.h"
#include "orvane/websocket/globalwebsocketmanager.h"
#include "orvane/websocket/websocketjobdispatcher.h"
#include "orvane/websocket/websocketlistener.h"
#include "reliable/reliable.h"
#include "tests/orvane/classroomwindow/classroomtestsupport.h"
#include "tests/reliable/pushpeer.h"
#include "tests/support/classroomtestcontent.h"

#include <QJsonDocument>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace OV;
using namespace OV::Test;

namespace {

constexpr uint kRoom = 6171;

// Each announcement, with whether a window was current when it came.
class Announcements final : public QObject
{
public:
    // Records from inside the emission, since the connections are direct within one thread, so the
    // mark tells whether a window was current at that very moment. A live class opened and closed
    // gives "changed+" and then "closed-". The recorder is the context object, so its connections
    // end with it.
    Announcements()
    {
        ClassroomWindowNotifier &n = ClassroomWindowNotifier::instance();
        const auto note = [this](const char *what) {
            return [this, what] {
                seen << QString::fromLatin1(what) + (ClassroomWindow::current() ? "+" : "-");
            };
        };
        // The entry is "changed+" only if the pointer handed over is not null and is also the
        // current window. Otherwise it is "changed?", which no row expects, so a wrong pointer
        // fails the comparison.
        connect(&n, &ClassroomWindowNotifier::currentClassroomWindowChanged, this,
                [this](const ClassroomWindow *w) {
                    seen << (w && w == ClassroomWindow::current() ? QStringLiteral("changed+")
                                                                   : QStringLiteral("changed?"));
                });
        connect(&n, &ClassroomWindowNotifier::classroomWindowClosed, this, note("closed"));
        connect(&n, &ClassroomWindowNotifier::closeForforceLogout, this, note("forceLogout"));
        connect(&n, &ClassroomWindowNotifier::classroomCourseOver, this, note("courseOver"));
    }
    QStringList seen;
};

// Clicks the first button of the message box the window shows and waits for the window to go.
bool confirmBoxAndWait(ClassroomWindow *window)
{
    // Made before the click, because the window is destroyed during the wait: a QPointer turns
    // null then, where the plain pointer would dangle.
    QPointer<ClassroomWindow> guard(window);
    auto *box = window->findChild<CustomMsgBox *>();
    if (!box)
        return false;
    QTest::mouseClick(box->confirmButton(), Qt::LeftButton);
    return waitDeleted(guard);
}

} // namespace

class TestClassroomNotifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void announcements_data();
    void announcements();
    void pushChannelFollowsTheWindow();

private:
    bool step(const QString &what);
    QStringList statusesSent();

    PushPeer m_peer;
};

void TestClassroomNotifier::initTestCase()
{
    setUpClassroomTests();
    QString error;
    QVERIFY2(m_peer.start(&error), qPrintable(error));
    ReliableSdk::Timing timing;
    timing.heartbeatMs = 40;
    timing.idleWaitMs = 5;
    timing.helloRetryMs = 2000;
    timing.connectTimeoutMs = 1000;
    ReliableSdk::set_timing(timing);
    GlobalWebSocketManager *manager = GlobalWebSocketManager::instance();
    manager->setRetryIntervalMs(50);
    // As the program wires the channel to the window.
    manager->setClassroomOpenProbe(&ClassroomWindow::isOpen);
    // Wired once for the whole run and not in init(): both objects come from instance() and
    // outlive the single rows.
    QVERIFY(manager->watchClassroomNotifier(&ClassroomWindowNotifier::instance()));
}

void TestClassroomNotifier::cleanupTestCase()
{
    m_peer.stop();
    CurrentUserSession::destroy();
    tearDownClassroomTests();
}

void TestClassroomNotifier::init()
{
    RoomWire::Control::setIdentity(kTeacherUid, RoomWire::kIdentityTeacher);
    logIn(kTeacherUid);
    CurrentUserSession::instance()->setToken(QStringLiteral("tok-61"));
    installTestContent(TestClassroomParts());
}

void TestClassroomNotifier::cleanup()
{
    // Runs after a test that failed halfway too, so its window does not reach the next row. It has
    // to succeed as well when the test has already closed its window.
    QVERIFY(closeCurrentWindow());
}

bool TestClassroomNotifier::step(const QString &what)
{
    const CourseInfo c = course(QStringLiteral("n-1"), kRoom);
    if (what == QLatin1String("open live")) {
        ClassroomWindow::open(c, QStringLiteral("identity=9"), kClassModeLive);
    } else if (what == QLatin1String("open replay")) {
        ClassroomWindow::open(c, QString(), kClassModeReplay);
    } else if (what == QLatin1String("class ends")) {
        // Needs an open window, as current() is dereferenced unchecked; a row must open one first.
        emit ClassroomWindow::current()->signal_endClass();
    } else if (what == QLatin1String("close")) {
        // Returns at once, because the check at the end of step() wants a window that is still
        // open.
        return closeCurrentWindow();
    } else if (what == QLatin1String("forced log-out")) {
        // Taken before the signal, so that the box is looked for in the window that was open when
        // the log-out came.
        ClassroomWindow *window = ClassroomWindow::current();
        emit WebSocketJobDispatcher::instance()->forceLogoutNotify();
        return confirmBoxAndWait(window);
    } else {
        return false;
    }
    return ClassroomWindow::current() != nullptr;
}

void TestClassroomNotifier::announcements_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("announced");
    QTest::newRow("live, closed") << QStringList{"open live", "close"}
                                  << QStringList{"changed+", "closed-"};
    // Opening a replay is not announced, only its end, so the "changed+" of the live rows is
    // missing here.
    QTest::newRow("replay, closed") << QStringList{"open replay", "close"} << QStringList{"closed-"};
    QTest::newRow("class ends, then closed")
        << QStringList{"open live", "class ends", "close"}
        << QStringList{"changed+", "courseOver+", "closed-"};
    // A forced log-out takes the place of "closed": the end of one window gives one announcement.
    QTest::newRow("forced log-out") << QStringList{"open live", "forced log-out"}
                                    << QStringList{"changed+", "forceLogout-"};
    // The forced log-out is forgotten once announced.
    QTest::newRow("forced log-out, then a window closed")
        << QStringList{"open live", "forced log-out", "open live", "close"}
        << QStringList{"changed+", "forceLogout-", "changed+", "closed-"};
    QTest::newRow("a second open of the same window")
        << QStringList{"open live", "open live", "close"} << QStringList{"changed+", "closed-"};
    QTest::newRow("replay after a class")
        << QStringList{"open live", "close", "open replay", "close"}
        << QStringList{"changed+", "closed-", "closed-"};
}

void TestClassroomNotifier::announcements()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, announced);
    // Made before the first step, so that the opening is recorded too, and anew for each row, so
    // that the list starts empty.
    Announcements record;
    for (const QString &s : steps)
        QVERIFY2(step(s), qPrintable(s));
    QCOMPARE(record.seen, announced);
    QVERIFY(!ClassroomWindow::isOpen());
}

QStringList TestClassroomNotifier::statusesSent()
{
    QStringList statuses;
    // The body is a string that holds JSON of its own, so it is parsed a second time. A missing
    // status reads as 0 and shows up as "0" in the comparison.
    for (const QJsonValue &m : m_peer.received(105)) {
        const QJsonObject body =
            QJsonDocument::fromJson(m.toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
        statuses << QString::number(body.value(QStringLiteral("status")).toInt());
    }
    return statuses;
}

void TestClassroomNotifier::pushChannelFollowsTheWindow()
{
    GlobalWebSocketManager *manager = GlobalWebSocketManager::instance();
    manager->setServerAddress(QStringLiteral("127.0.0.1:%1/").arg(m_peer.port()));
    // The counts passed to waitFor() below are totals since this point.
    QVERIFY(m_peer.command({{"cmd", "clear"}}).value("ok").toBool());

    // A class open when the channel comes up: the connection says so.
    QVERIFY(step("open live"));
    // The spy exists before the connection starts, so the signal cannot be missed.
    QSignalSpy connected(manager->listener(), &WebSocketListener::connected);
    manager->connectServer();
    QTRY_COMPARE(connected.count(), 1);
    QVERIFY(m_peer.waitFor(105, 1));
    QCOMPARE(statusesSent(), QStringList{"3"});

    QVERIFY(step("close"));
    QVERIFY(m_peer.waitFor(105, 2));
    QCOMPARE(manager->listener()->userStatus(), 2);
    // A replay is no class.
    QVERIFY(step("open replay"));
    QVERIFY(step("close"));
    QVERIFY(step("open live"));
    QVERIFY(step("class ends"));
    QVERIFY(m_peer.waitFor(105, 5));
    // Traced: the connection with a class open sends 3, its close 2. Opening the replay sends
    // nothing, but its close sends 2 again. The next live class sends 3 and its end 2.
    QCOMPARE(statusesSent(), (QStringList{"3", "2", "2", "3", "2"}));
    QCOMPARE(manager->listener()->userStatus(), 2);
    QVERIFY(step("close"));
    // Closing a window whose class has already ended sends a sixth status, so the end of the class
    // does not silence the close.
    QVERIFY(m_peer.waitFor(105, 6));
    QCOMPARE(statusesSent().size(), 6);

    manager->logout();
    // The peer notices the disconnect in its own time, so its state is asked for repeatedly.
    QTRY_VERIFY(!m_peer.command({{"cmd", "state"}}).value("connected").toBool());
}

QTEST_MAIN(TestClassroomNotifier)
#include "tst_classroomnotifier.moc"
