// The course stores on the real sandbox and its push channel, logged in as the seeded teacher:
// the list and the history arrive; the course notices sent through the sandbox's control and
// the ones it sends itself (course management, main courseware, its course clock) change the
// stores; the history pages through in order; the push channel serves two users at once.

#include "orvane/mainwindow/schedule/data/coursedataholder.h"
#include "orvane/mainwindow/schedule/data/coursepageddataholder.h"

#include "base/locale.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/websocket/globalwebsocketmanager.h"
#include "orvane/websocket/websocketlistener.h"
#include "reliable/reliable.h"
#include "tests/support/sandboxprocess.h"

#include <QDateTime>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <memory>

using namespace OV;
using OV::Test::SandboxProcess;

namespace {

const QString kTeacherPhone = QStringLiteral("13800000001");
const QString kStudentPhone = QStringLiteral("13800000002");
constexpr quint32 kTeacher = 10001;
constexpr quint32 kStudent = 10002;
const QString kSlides = QStringLiteral("/Lessons/week 1 slides.pptx");
constexpr int kPastCourses = 25; // three pages of ten

// A fixture course of the sandbox.
QJsonObject entry(const QString &id, qint64 time, bool withCourseware, const QString &name)
{
    // Stays an empty object when withCourseware is false. Such a coming course is what the holder
    // counts as incomplete, so the flag decides which fixtures raise the badge.
    QJsonObject mate;
    if (withCourseware)
        mate = {{"net_path", kSlides}, {"origin_url", "https://cdn.example.com/netdisk/10001/week 1 slides.pptx"}};
    // The uids go in as double because a quint32 is ambiguous among QJsonValue's constructors;
    // double holds these values exactly. QString::right(5) returns the whole id when it is
    // shorter, so "F1" gives the code "77F1".
    return QJsonObject{
        {"members", QJsonArray{kStudentPhone}},
        {"course", QJsonObject{
                       {"course_info", QJsonObject{{"course_id", id}, {"course_name", name},
                                                   {"create_uid", double(kTeacher)}, {"host_uid", double(kTeacher)},
                                                   {"host_phone", kTeacherPhone}, {"create_phone", kTeacherPhone},
                                                   {"room_id", 61000}, {"invitationCode", QString("77" + id.right(5))},
                                                   {"course_time", double(time)}, {"duration", 2700}, {"flag", 0},
                                                   {"class_type", 2}}},
                       {"mate_info", mate},
                       {"teacher_info", QJsonObject{{"nick_name", "Sandbox Teacher"}}},
                   }},
    };
}

// Flattens the days into one list in the store's own iteration order, so comparing the result with
// a literal list checks the sorting as well as the contents.
QStringList heldIds(const CourseDataMap &days)
{
    QStringList out;
    for (const CourseObjectList &day : days) {
        for (const QSharedPointer<CourseInfoObject> &c : day)
            out << c->info.course_id;
    }
    return out;
}

// A second user's push connection, speaking the wire format by hand: logs in and collects
// the application message ids it receives.
class RawPushClient final : public QObject
{
public:
    QList<int> msgids;

    // Blocks for up to five seconds on the TCP connect, then queues the login frame and returns.
    // True means connected, not logged in: the caller has to wait for message 101 in msgids, with
    // the event loop running.
    bool logIn(int port, quint32 uid)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        if (!m_socket.waitForConnected(5000))
            return false;
        // Connected before the login is sent, so the reply cannot slip by unread. A lambda works
        // here although the class has no Q_OBJECT.
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] { read(); });
        send(100, QJsonDocument(QJsonObject{{"uid", double(uid)}, {"token", "student"}}).toJson(), uid);
        return true;
    }

private:
    void send(quint16 msgid, const QByteArray &body, quint32 uid)
    {
        // The header is 16 bytes, big endian: length at 0, message id at 4, a constant 1 at 6, uid
        // at 8. Bytes 12 to 15 stay zero from the fill.
        QByteArray frame(16, '\0');
        // The length leaves out its own four bytes: the other 12 header bytes plus the body. A
        // body of 40 bytes gives a length of 52 in a frame of 56.
        qToBigEndian<quint32>(quint32(12 + body.size()), frame.data());
        qToBigEndian<quint16>(msgid, frame.data() + 4);
        qToBigEndian<quint16>(1, frame.data() + 6);
        qToBigEndian<quint32>(uid, frame.data() + 8);
        m_socket.write(frame + body);
    }
    void read()
    {
        m_buffer += m_socket.readAll();
        // TCP keeps no message borders, so one read may bring several frames or part of one. With
        // 66 bytes buffered and a length of 52, the first 56 are taken as a frame and the other 10
        // wait for the next readyRead.
        while (m_buffer.size() >= 16) {
            const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
            if (m_buffer.size() < int(length) + 4)
                return;
            // The body is dropped; the tests compare ids alone. Repeated ids are kept, so count()
            // tells how often a message came.
            msgids << qFromBigEndian<quint16>(m_buffer.constData() + 4);
            m_buffer.remove(0, int(length) + 4);
        }
    }

    QTcpSocket m_socket;
    QByteArray m_buffer;
};

} // namespace

// Qt Test runs initTestCase() once, then init() and cleanup() around every test slot. The sandbox
// process, the login and the push connection are therefore shared by the tests, while the courses
// and the three stores are made anew for each one.
class TestCoursePush final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void listAndHistoryArrive();
    void refreshWithoutUserSendsNothing();
    void controlNoticesChangeTheStores();
    void historyPagesInOrder();
    void courseManagementIsAnnounced();
    void courseClockAnnouncesEachStageOnce();
    void mainCoursewareClearsTheBadge();
    void twoUsersKeepTheirConnections();

private:
    QJsonValue push(const QJsonObject &command) { return m_sandbox.control("push", command); }
    // Without a payload the key is left out entirely, and the sandbox then fills the notice from
    // its stored record of that course. An "ok" in the answer means the sandbox took the command;
    // the effect on a store arrives later over the push channel and has to be waited for.
    QJsonObject notify(const QString &event, const QString &courseId, const QJsonObject &payload = {})
    {
        QJsonObject command{{"cmd", "notify"}, {"kind", "course"}, {"event", event}, {"courseid", courseId}};
        if (!payload.isEmpty())
            command.insert("payload", payload);
        return push(command).toObject();
    }
    // Sets the offset between the sandbox's course clock and real time. It replaces the previous
    // offset and does not add to it, so tests pass absolute distances from now.
    bool setClock(qint64 offsetSeconds)
    {
        return m_sandbox.control("set", {{"course_clock_offset", double(offsetSeconds)}}).toObject().value("ok").toBool();
    }
    void loadBoth();

    SandboxProcess m_sandbox;
    // The network manager is given a plain pointer to this list, so it must live until
    // cleanupTestCase() has stopped the network thread.
    std::unique_ptr<ServerUrlList> m_list;
    std::unique_ptr<CourseDataHolder> m_holder;
    std::unique_ptr<CoursePagedDataHolder> m_history;
    std::unique_ptr<CoursePagedDataFilter> m_search;
    // Taken once per test in init(). Fixture times and the times in the tests derive from this one
    // value, so they keep their distances however long a test runs.
    qint64 m_now = 0;
};

void TestCoursePush::initTestCase()
{
    // Sends the standard writable locations to test directories, away from the user's real
    // settings and data.
    QStandardPaths::setTestModeEnabled(true);
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QString error;
    // Port 0 leaves the choice of push port to the sandbox side; the real one is read back through
    // pushPort() and goes into the channel's address below.
    QVERIFY2(m_sandbox.start(&error, {"--push-port", "0"}), qPrintable(error));
    QVERIFY(m_sandbox.pushPort() > 0);
    m_list = std::make_unique<ServerUrlList>(QStringList{m_sandbox.baseUrl(0)});
    GlobalNetworkManager::instance()->setFailoverList(m_list.get());
    GlobalNetworkManager::instance()->startThread();
    ServerUrlList::instance().SetCurrentUrl(m_sandbox.baseUrl(0));

    CurrentUserSession::create(kTeacherPhone);
    CurrentUserSession::instance()->setUid(int(kTeacher));
    CurrentUserSession::instance()->setToken(QStringLiteral("sandbox-token"));

    // Short intervals keep the waits in the tests short. They are set before connectServer() so
    // that the connection starts out with them.
    ReliableSdk::Timing timing;
    timing.heartbeatMs = 200;
    timing.idleWaitMs = 5;
    timing.connectTimeoutMs = 1000;
    ReliableSdk::set_timing(timing);
    GlobalWebSocketManager *channel = GlobalWebSocketManager::instance();
    channel->setRetryIntervalMs(50);
    channel->setServerAddress(QStringLiteral("127.0.0.1:%1/").arg(m_sandbox.pushPort()));
    QSignalSpy connected(channel->listener(), &WebSocketListener::connected);
    channel->connectServer();
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
    // The connected signal is the client's view. This waits until the sandbox itself lists the
    // teacher's uid, since a notice sent earlier would have no connection to go to. The macro
    // evaluates its expression again on every try, so each try asks the sandbox anew.
    QTRY_VERIFY(push({{"cmd", "state"}}).toObject().value("uids").toArray().contains(double(kTeacher)));
}

// The client side shuts down first and the sandbox last, so the logout still has a server to talk
// to.
void TestCoursePush::cleanupTestCase()
{
    GlobalWebSocketManager::instance()->logout();
    GlobalNetworkManager::instance()->exitThread();
    CurrentUserSession::destroy();
    m_sandbox.stop();
}

void TestCoursePush::init()
{
    QVERIFY(m_sandbox.reset());
    m_now = QDateTime::currentSecsSinceEpoch();
    QJsonArray courses;
    // F2 is the one coming course without courseware, which makes the expected incomplete count 1.
    // F1 starts in an hour, far enough from the others that the clock test can run it to its end
    // while F2 and F3 are still to come.
    courses << entry("F1", m_now + 3600, true, "Future one") << entry("F2", m_now + 2 * 86400, false, "Future two")
            << entry("F3", m_now + 3 * 86400, true, "Future three");
    // P00 began two days ago and each next one three hours earlier, so P24 began five days ago and
    // ascending ids run from newest to oldest. Ids are padded ("P03") but names are not ("Past
    // 3"); the search test relies on the names.
    for (int i = 0; i < kPastCourses; ++i)
        courses << entry(QStringLiteral("P%1").arg(i, 2, 10, QChar('0')), m_now - 2 * 86400 - i * 3 * 3600, true,
                         QStringLiteral("Past %1").arg(i));
    QVERIFY(m_sandbox.control("courses", {{"courses", courses}, {"page_size", 10}}).toObject().value("ok").toBool());
    m_holder = std::make_unique<CourseDataHolder>();
    m_history = std::make_unique<CoursePagedDataHolder>();
    m_search = std::make_unique<CoursePagedDataFilter>();
}

// The stores go before the clock is set back, so nothing the sandbox sends because of that change
// can reach them. The offset returns to 0 because the next test places its courses around real
// time.
void TestCoursePush::cleanup()
{
    m_search.reset();
    m_history.reset();
    m_holder.reset();
    QVERIFY(setClock(0));
}

// Starts both loads together and returns when both have finished. The spies exist before the
// refreshes, so an early signal is counted too. Spies a test creates after this call start from
// zero, without the signals of the first load.
void TestCoursePush::loadBoth()
{
    QSignalSpy listed(m_holder.get(), &CourseDataHolder::refreshFinished);
    QSignalSpy paged(m_history.get(), &CoursePagedDataHolder::refreshDone);
    m_holder->refresh();
    m_history->refresh();
    QTRY_COMPARE(listed.count(), 1);
    QTRY_COMPARE(paged.count(), 1);
}

void TestCoursePush::listAndHistoryArrive()
{
    // Created before loadBoth(), because the incomplete count is reported during the load.
    QSignalSpy reset(m_holder.get(), &CourseDataHolder::incompleteCourseReset);
    loadBoth();
    QCOMPARE(heldIds(m_holder->courseData()), (QStringList{"F1", "F2", "F3"}));
    QCOMPARE(reset.count(), 1);
    QCOMPARE(reset.first().first().toInt(), 1);
    QCOMPARE(m_holder->firstIncompleteCourse()->info.course_id, QStringLiteral("F2"));
    QCOMPARE(m_holder->notifier()->isHoldingBack(), false);
    // The newest page was short (5): the next older one finished the refresh.
    QCOMPARE(heldIds(m_history->courseData()).size(), 15);
    // One more than the offset the next request will carry: historyPagesInOrder() goes on from
    // this state and sends offset 0.
    QCOMPARE(m_history->nextPageIndex(), 1);
    // Offsets count from the oldest page: 0 is P15 to P24, 1 is P05 to P14, and P00 to P04 remain
    // as the short newest page. The newest page does not show up under this path, so one request
    // is logged, for offset 1.
    const QJsonArray requests = m_sandbox.requests("/api/v1/course/history_page");
    QCOMPARE(requests.size(), 1);
    QCOMPARE(QJsonDocument::fromJson(requests.at(0).toObject().value("body").toString().toUtf8())
                 .object().value("offset").toInt(), 1);
}

void TestCoursePush::refreshWithoutUserSendsNothing()
{
    loadBoth();
    CurrentUserSession::destroy();
    QSignalSpy listed(m_holder.get(), &CourseDataHolder::refreshFinished);
    m_holder->refresh();
    // Put back at once: the later tests use the same session, and initTestCase() does not run
    // again.
    CurrentUserSession::create(kTeacherPhone);
    CurrentUserSession::instance()->setUid(int(kTeacher));
    CurrentUserSession::instance()->setToken(QStringLiteral("sandbox-token"));
    // A request sent after it answers after it.
    CourseHttpHelper marker;
    QSignalSpy markerReply(&marker, &CourseHttpHelper::getPraiseReply);
    marker.getPraiseRequest({QStringLiteral("F1")});
    QTRY_COMPARE(markerReply.count(), 1);
    QCOMPARE(listed.count(), 0);
    // The one request is the one loadBoth() made. The refresh without a user also left the stored
    // courses as they were.
    QCOMPARE(m_sandbox.requests("/api/v1/course/get_user_courses").size(), 1);
    QCOMPARE(heldIds(m_holder->courseData()), (QStringList{"F1", "F2", "F3"}));
}

void TestCoursePush::controlNoticesChangeTheStores()
{
    loadBoth();
    QSignalSpy added(m_holder.get(), &CourseDataHolder::courseAdded);
    QSignalSpy deleted(m_holder.get(), &CourseDataHolder::courseDeleted);
    QSignalSpy updated(m_holder.get(), &CourseDataHolder::courseUpdated);
    QSignalSpy mate(m_holder.get(), &CourseDataHolder::courseMateUpdated);
    QSignalSpy over(m_holder.get(), &CourseDataHolder::courseOver);
    QSignalSpy historyDone(m_history.get(), &CoursePagedDataHolder::refreshDone);

    // 111 for a course the sandbox does not hold: the notice's own record.
    const QJsonObject fresh = entry("N1", m_now + 4 * 86400, true, "New one").value("course").toObject();
    QVERIFY(notify("add", "N1", {{"course", fresh}}).value("ok").toBool());
    QTRY_COMPARE(added.count(), 1);
    QCOMPARE(heldIds(m_holder->courseData()), (QStringList{"F1", "F2", "F3", "N1"}));

    // Notices naming stored courses carry the stored records.
    QVERIFY(notify("update", "F3").value("ok").toBool());
    QTRY_COMPARE(updated.count(), 1);
    QCOMPARE(updated.first().first().value<QSharedPointer<const CourseInfoObject>>()->info.course_name,
             QStringLiteral("Future three"));

    // Holding the shared pointer keeps the object and its spies alive after the course has left
    // the days. It also checks that the notices change this very object and do not swap in a new
    // one.
    const QSharedPointer<CourseInfoObject> f1 = m_holder->courseData().first().first();
    QSignalSpy almost(f1.data(), &CourseInfoObject::almostStart);
    QSignalSpy started(f1.data(), &CourseInfoObject::alreadyStart);
    QVERIFY(notify("almost_start", "F1").value("ok").toBool());
    QTRY_COMPARE(almost.count(), 1);
    QCOMPARE(f1->info.status_flag, 2);
    QVERIFY(notify("start", "F1").value("ok").toBool());
    QTRY_COMPARE(started.count(), 1);
    QCOMPARE(f1->info.status_flag, 3);

    // F2 was the only incomplete course, so giving it a net_path brings the collector from 1 to 0.
    QVERIFY(notify("mate", "F2", {{"mate_info", QJsonObject{{"net_path", kSlides}}}}).value("ok").toBool());
    QTRY_COMPARE(mate.count(), 1);
    QCOMPARE(m_holder->collector()->count(), 0);

    QVERIFY(notify("over", "F1").value("ok").toBool());
    QTRY_COMPARE(over.count(), 1);
    QVERIFY(notify("delete", "F3").value("ok").toBool());
    // Two, because the over notice took F1 out of the days and the delete notice F3.
    QTRY_COMPARE(deleted.count(), 2);
    QCOMPARE(heldIds(m_holder->courseData()), (QStringList{"F2", "N1"}));

    // 120: the history starts over from its newest page.
    QVERIFY(push({{"cmd", "notify"}, {"kind", "history"}, {"event", "updated"}}).toObject().value("ok").toBool());
    QTRY_COMPARE(historyDone.count(), 1);
    // Again 5 + 10. Had the reload been appended to the old pages there would be 30.
    QCOMPARE(heldIds(m_history->courseData()).size(), 15);
    QCOMPARE(added.count(), 1);
}

void TestCoursePush::historyPagesInOrder()
{
    loadBoth();
    QList<int> modified;
    // Connected after loadBoth(), so the two pages of the first load are not in the list.
    connect(m_history.get(), &CoursePagedDataHolder::dataModify, this,
            [&modified](CourseDataMap &page) { modified << heldIds(page).size(); });
    // True means a request went out. This fetches the last page, offset 0; after it the call
    // returns false and sends nothing, which the offsets checked below confirm.
    QVERIFY(m_history->fetchNextPage());
    QTRY_COMPARE(modified, QList<int>{10});
    QVERIFY(m_history->isAllLoaded());
    QVERIFY(!m_history->fetchNextPage());

    QStringList expected;
    for (int i = 0; i < kPastCourses; ++i)
        expected << QStringLiteral("P%1").arg(i, 2, 10, QChar('0'));
    QCOMPARE(heldIds(m_history->courseData()), expected);
    QStringList offsets;
    for (const QJsonValue &r : m_sandbox.requests("/api/v1/course/history_page"))
        offsets << QString::number(
            QJsonDocument::fromJson(r.toObject().value("body").toString().toUtf8()).object().value("offset").toInt());
    QCOMPARE(offsets, (QStringList{"1", "0"}));

    // The search finds past courses only, and pages the same way.
    QSignalSpy empty(m_search.get(), &CoursePagedDataFilter::searchResultEmpty);
    QList<int> found;
    connect(m_search.get(), &CoursePagedDataHolder::dataModify, this,
            [&found](CourseDataMap &page) { found << heldIds(page).size(); });
    // All three coming courses have "Future" in their names, yet the result is empty. The empty
    // page is still announced through dataModify, hence the single 0.
    m_search->search("Future");
    QTRY_COMPARE(empty.count(), 1);
    QTRY_COMPARE(found, QList<int>{0});
    found.clear();
    // "Past 10" to "Past 19" fill the oldest page, "Past 1" alone the newest.
    m_search->search("Past 1");
    // Eleven names contain "Past 1". The newest page holds just P01, which is too short, so the
    // search fetches the older page of ten by itself, without a call to fetchNextPage().
    QTRY_COMPARE(found, (QList<int>{1, 10}));
    QCOMPARE(heldIds(m_search->courseData()),
             (QStringList{"P01", "P10", "P11", "P12", "P13", "P14", "P15", "P16", "P17", "P18", "P19"}));
}

void TestCoursePush::courseManagementIsAnnounced()
{
    loadBoth();
    QSignalSpy added(m_holder.get(), &CourseDataHolder::courseAdded);
    QSignalSpy deleted(m_holder.get(), &CourseDataHolder::courseDeleted);
    QSignalSpy historyDone(m_history.get(), &CoursePagedDataHolder::refreshDone);
    CourseHttpHelper client;
    QSignalSpy created(&client, &CourseHttpHelper::createCourseReply);
    CreateCourseRequest create;
    create.course_time = m_now + 5 * 86400;
    create.create_uid = kTeacher;
    create.create_phone = kTeacherPhone;
    create.duration = 1800;
    create.course_name = "Made here";
    create.limit = 4;
    client.createCourse(create);
    QTRY_COMPARE(created.count(), 1);
    // The sandbox assigns the id. It is known from the reply, while the store learns of the course
    // through the separate push notice awaited next.
    const QString id = created.first().first().value<QSharedPointer<CreateCourseResponse>>()->course_id;
    QTRY_COMPARE(added.count(), 1);
    QCOMPARE(added.first().first().value<QSharedPointer<CourseInfoObject>>()->info.course_id, id);

    // Moved by an hour: a new object under the same id.
    CourseUpdateRequest update;
    update.course_id = id;
    update.course_time = create.course_time + 3600;
    update.duration = 1800;
    update.course_name = "Made here, later";
    client.updateCourse(update);
    QTRY_COMPARE(added.count(), 2);
    // A changed time is a removal plus an addition, so one update raises both counts. Compared
    // without waiting: the removal must be done by the time the new object is announced.
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(m_holder->notifier()->watchedCourse(id)->info.course_name, QStringLiteral("Made here, later"));

    // Deleting a past course reloads the history; a coming one leaves the days.
    client.delCourse({QStringLiteral("P03"), CourseOperateRequest::DeleteCourse});
    QTRY_COMPARE(historyDone.count(), 1);
    // 24 past courses remain, so the newest page now has four: P00, P01, P02 and P04.
    QVERIFY(!heldIds(m_history->courseData()).contains("P03"));
    client.delCourse({id, CourseOperateRequest::DeleteCourse});
    QTRY_COMPARE(deleted.count(), 2);
    QCOMPARE(heldIds(m_holder->courseData()), (QStringList{"F1", "F2", "F3"}));
}

void TestCoursePush::courseClockAnnouncesEachStageOnce()
{
    loadBoth();
    const QSharedPointer<CourseInfoObject> f1 = m_holder->courseData().first().first();
    QCOMPARE(f1->info.course_id, QStringLiteral("F1"));
    QSignalSpy almost(f1.data(), &CourseInfoObject::almostStart);
    QSignalSpy started(f1.data(), &CourseInfoObject::alreadyStart);
    QSignalSpy over(f1.data(), &CourseInfoObject::over);
    QSignalSpy historyDone(m_history.get(), &CoursePagedDataHolder::refreshDone);

    // F1 starts 3600 seconds after m_now and lasts 2700. The three offsets put the sandbox two
    // minutes before its start, ten seconds into it, and ten seconds past its end at 6310. Each
    // stage is awaited before the clock moves on, so none is skipped.
    QVERIFY(setClock(3600 - 120));
    QTRY_COMPARE(almost.count(), 1);
    QCOMPARE(f1->info.status_flag, 2);
    QVERIFY(setClock(3600 + 10));
    QTRY_COMPARE(started.count(), 1);
    QCOMPARE(f1->info.status_flag, 3);
    QVERIFY(setClock(3600 + 2700 + 10));
    QTRY_COMPARE(over.count(), 1);
    QCOMPARE(f1->info.status_flag, 1);
    // The end of a course moves it from the days to the past, so the history reloads without a
    // control notice from the test.
    QTRY_COMPARE(historyDone.count(), 1);
    QCOMPARE(heldIds(m_holder->courseData()), (QStringList{"F2", "F3"}));
    // Now a past course, newest in the history.
    QTRY_COMPARE(heldIds(m_history->courseData()).value(0), QStringLiteral("F1"));

    // Once each: more turns of the clock announce nothing again.
    QVERIFY(m_sandbox.control("tick").toObject().value("ok").toBool());
    QVERIFY(setClock(3600 + 2700 + 20));
    CourseHttpHelper marker;
    QSignalSpy markerReply(&marker, &CourseHttpHelper::courseListReply);
    // Waiting for this reply gives a repeated notice time to arrive before the counts are
    // compared, and the list it brings serves the last check: F2 and F3 are left.
    marker.queryCourseList({1, kTeacherPhone, 1});
    QTRY_COMPARE(markerReply.count(), 1);
    QCOMPARE(almost.count(), 1);
    QCOMPARE(started.count(), 1);
    QCOMPARE(over.count(), 1);
    QCOMPARE(historyDone.count(), 1);
    // The sandbox's list agrees: flag 1 and out of the coming courses.
    QCOMPARE(markerReply.first().first().value<QSharedPointer<CourseListResponse>>()->course_list.size(), 2);
}

void TestCoursePush::mainCoursewareClearsTheBadge()
{
    QSignalSpy reset(m_holder.get(), &CourseDataHolder::incompleteCourseReset);
    QSignalSpy changed(m_holder.get(), &CourseDataHolder::incompleteCountChanged);
    loadBoth();
    QCOMPARE(reset.first().first().toInt(), 1);
    CourseHttpHelper client;
    QSignalSpy setReply(&client, &CourseHttpHelper::setMateReply);
    client.setMate({QStringLiteral("F2"), CourseMateRequest::SetMate, kSlides, 1, false});
    QTRY_COMPARE(setReply.count(), 1);
    QCOMPARE(setReply.first().first().value<QSharedPointer<CourseMateResponse>>()->code, 0);
    QTRY_COMPARE(changed.count(), 1);
    // The signal carries the change, not the new total: 1 - 1 leaves the collector at 0, and
    // firstIncompleteCourse() is then null.
    QCOMPARE(changed.first().first().toInt(), -1);
    QCOMPARE(m_holder->collector()->count(), 0);
    QVERIFY(!m_holder->firstIncompleteCourse());
    QCOMPARE(m_holder->notifier()->watchedCourse("F2")->info.mate_info.net_path, kSlides);
}

void TestCoursePush::twoUsersKeepTheirConnections()
{
    loadBoth();
    RawPushClient student;
    QVERIFY(student.logIn(m_sandbox.pushPort(), kStudent));
    QTRY_VERIFY(student.msgids.contains(101));
    // The comparison covers order and length: the teacher must still be listed, so the second
    // login has not displaced the first.
    QTRY_COMPARE(push({{"cmd", "state"}}).toObject().value("uids").toArray(),
                 (QJsonArray{double(kTeacher), double(kStudent)}));

    // A notice for the student alone does not reach the teacher; one for both reaches both.
    QSignalSpy added(m_holder.get(), &CourseDataHolder::courseAdded);
    const QJsonObject studentsOnly = entry("S1", m_now + 86400, true, "Student's").value("course").toObject();
    // Built by hand because notify() has no way to pass "uids", which narrows the notice to the
    // listed users.
    QJsonObject command{{"cmd", "notify"}, {"kind", "course"}, {"event", "add"}, {"courseid", "S1"},
                        {"payload", QJsonObject{{"course", studentsOnly}}}, {"uids", QJsonArray{double(kStudent)}}};
    QCOMPARE(push(command).toObject().value("sent_to").toInt(), 1);
    QTRY_COMPARE(student.msgids.count(111), 1);
    // The sandbox's own notices go to host and members: the teacher and the student.
    CourseHttpHelper client;
    QSignalSpy setReply(&client, &CourseHttpHelper::setMateReply);
    // The student gets message 117 because the fixtures list that phone under "members". The
    // teacher's copy shows in the collector, which drops to 0 once F2 has courseware.
    client.setMate({QStringLiteral("F2"), CourseMateRequest::SetMate, kSlides, 1, false});
    QTRY_COMPARE(student.msgids.count(117), 1);
    QTRY_COMPARE(m_holder->collector()->count(), 0);
    // This check works because of the order. Notices on one connection arrive in sequence, so the
    // teacher's store, having handled the later courseware notice, would already have counted the
    // earlier add if it had been sent there.
    QCOMPARE(added.count(), 0);
    QCOMPARE(setReply.count(), 1);
}

// Runs on a QCoreApplication, which supplies the event loop that the sockets, signals and QTRY
// waits need without a display. The .moc include after it is needed because a class with Q_OBJECT
// is defined in this source file.
QTEST_GUILESS_MAIN(TestCoursePush)
#include "tst_coursepush.moc"
