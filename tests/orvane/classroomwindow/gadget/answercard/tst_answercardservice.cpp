// The answer card's class-tool requests against the sandbox (endpoints, bodies, outcome
// signals, throttled status fetches, what a student may see) and the type-12 commands: what
// the sync sender puts on the wire and which senders the wrapper lets through.

#include "tests/support/crossthreadspy.h"
#include "answercardtestsupport.h"

#include "orvane/classroomwindow/gadget/answercard/answercard.h"
#include "orvane/classroomwindow/gadget/answercard/answercardhost.h"
#include "orvane/classroomwindow/gadget/answercard/answerhttpproxy.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/support/roomharness.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

constexpr uint kRoomId = 7501;
// Each proxy made by proxyFor() gets this id, and requestBodies() expects it back as course_id.
// hostCreatesByIdentity() expects it too from a card whose host was given only the wrapper, so the
// number has to stay in step with kRoomId.
const QString kCourse = QStringLiteral("course-7501");

// Keeps the order of the list, which matters because two QJsonArray values are equal only with the
// same elements in the same places.
QJsonArray strings(const QStringList &list)
{
    QJsonArray out;
    for (const QString &s : list)
        out.append(s);
    return out;
}

// Text that does not parse to a JSON object gives an empty object and no error, so a slip in a
// literal shows only through the outcome of the row that uses it.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

// The tests share one sandbox service and one room with five participants, while each test makes
// its own proxies or hosts. init() resets the service before each test and each data row, so
// counts of logged requests begin at zero. Requests are judged by the proxy's signals and by the
// bodies the service logged; commands are judged by what another participant's wrapper emits. The
// room and the participants stay joined for the whole run, so a test that adds somebody has to
// remove them again.
class TestAnswerCardService final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void participantsAreStudentsOnly();
    void requestBodies();
    void replyCodes_data();
    void replyCodes();
    void unreadableUserListStillAnswers();
    void tenAnswersGiveOneFetch();
    void pollingStopsAndRestarts();
    void studentSeesOnlyOwnAnswers();
    void studentLoginSeesOnlyOwnAnswers();
    void sandboxRefusesBadCards_data();
    void sandboxRefusesBadCards();
    void startCarriesFlagsNotResults();
    void senderChecks_data();
    void senderChecks();
    void olderStartKeepsOnlyTheFlags();
    void hostCreatesByIdentity_data();
    void hostCreatesByIdentity();

private:
    std::unique_ptr<AnswerHttpProxy> proxyFor(RoomParticipant *p);
    bool prepare(AnswerHttpProxy *proxy, const QStringList &options, const QStringList &results);
    bool commit(AnswerHttpProxy *proxy, const QString &answer);
    AnswerCardGadgetStatus fetch(AnswerHttpProxy *proxy);

    AnswerCardService m_service;
    // Has the test object as its parent, yet cleanupTestCase() deletes it by hand so that it goes
    // before the service stops. A deleted QObject leaves its parent, so there is no second delete.
    RoomHarness *m_room = nullptr;
    RoomParticipant *m_teacher = nullptr;
    RoomParticipant *m_ann = nullptr;
    RoomParticipant *m_bob = nullptr;
    RoomParticipant *m_assistant = nullptr;
    RoomParticipant *m_login = nullptr;
};

void TestAnswerCardService::initTestCase()
{
    loadTextsAndSkin();
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
    m_room = new RoomHarness(kRoomId, this);
    m_teacher = m_room->joinTeacher(1000, QStringLiteral("Teacher"));
    // Bob joins ahead of Ann, so the ascending uids expected by participantsAreStudentsOnly()
    // cannot come from the order of joining.
    m_bob = m_room->joinStudent(2002, QStringLiteral("Bob"));
    m_ann = m_room->joinStudent(2001, QStringLiteral("Ann"));
    m_assistant = m_room->joinAssistant(3001, QStringLiteral("Helper"));
    // The uid is the one studentLoginSeesOnlyOwnAnswers() later logs in with; the answer committed
    // by this participant is the one that login must get back.
    m_login = m_room->joinStudent(10002, QStringLiteral("Sandbox Student"));
    // When a check fails here Qt Test runs none of the test functions, which is why they use these
    // pointers without testing them.
    QVERIFY(m_teacher && m_ann && m_bob && m_assistant && m_login);
    for (const auto &p : m_room->participants())
        routeAnswerCardCommands(p->wrapper.get(), this);
}

void TestAnswerCardService::cleanupTestCase()
{
    delete m_room;
    m_service.stop();
}

void TestAnswerCardService::init()
{
    // A failure in init() makes Qt Test skip the test function, so no test runs against leftovers
    // of the one before.
    QVERIFY(m_service.reset());
    // Set before each test because studentLoginSeesOnlyOwnAnswers() changes the login to 10002 and
    // does not change it back. Without this line the tests after it would fetch as that student
    // and get neither results nor the map of answers.
    CurrentUserSession::instance()->setUid(10001);
}

// Runs after a failed test as well, where a QVERIFY has already returned from the function.
// unreadableUserListStillAnswers() depends on this, since it switches a failure on and leaves it
// on for whoever comes next.
void TestAnswerCardService::cleanup()
{
    RoomWire::Control::clearFailures();
}

// The participant decides what the proxy sends: with Ann's wrapper a commit carries the student
// key 2001/Ann. The caller owns the proxy, and a new one per test means that no status timer or
// pending fetch is carried over.
std::unique_ptr<AnswerHttpProxy> TestAnswerCardService::proxyFor(RoomParticipant *p)
{
    return std::make_unique<AnswerHttpProxy>(p->wrapper.get(), kCourse);
}

// Fills in only options and results; the proxy adds the course and the participants itself, as
// requestBodies() shows. True means a reply with code 0. Any other code, a network error or 10 s
// without a reply gives false, and a network error uses up the whole wait because it arrives on a
// different signal.
bool TestAnswerCardService::prepare(AnswerHttpProxy *proxy, const QStringList &options, const QStringList &results)
{
    // The spy has to exist before the request goes out, or a quick reply would be lost.
    QSignalSpy done(proxy, &AnswerHttpProxy::prepareCardResp);
    PrepareCardRequest request;
    request.options = options;
    request.results = results;
    proxy->prepareCard(request);
    return done.wait(10000) && done.at(0).at(0).toInt() == 0;
}

// The request does not name a question: a student's answers count in the order they are committed,
// so Bob's B and then A in studentSeesOnlyOwnAnswers() belong to questions 1 and 2. False covers a
// refusal, a network error and a timeout alike.
bool TestAnswerCardService::commit(AnswerHttpProxy *proxy, const QString &answer)
{
    QSignalSpy done(proxy, &AnswerHttpProxy::commitAnswerResp);
    CommitAnswerRequest request;
    request.answer = answer;
    proxy->commitAnswer(request);
    return done.wait(10000) && done.at(0).at(0).toInt() == 0;
}

// After 10 s without a status the caller gets a default-constructed one instead of a failure, so a
// test should also check something only a real reply contains, such as a running card_flag or an
// answer.
AnswerCardGadgetStatus TestAnswerCardService::fetch(AnswerHttpProxy *proxy)
{
    QSignalSpy statuses(proxy, &AnswerHttpProxy::answercardStatusUpdated);
    proxy->requestStatus(true);
    if (!statuses.wait(10000))
        return AnswerCardGadgetStatus();
    return statuses.at(0).at(0).value<AnswerCardGadgetStatus>();
}

void TestAnswerCardService::participantsAreStudentsOnly()
{
    QStringList participants;
    QVERIFY(AnswerHttpProxy::participantsOf(m_teacher->wrapper.get(), &participants));
    // Entries are uid and name joined by a slash, without the teacher and the assistant. They are
    // sorted by number: sorted as text, 10002 would come before 2001.
    QCOMPARE(participants, (QStringList{"2001/Ann", "2002/Bob", "10002/Sandbox Student"}));
    // A student's own list leaves the student out.
    QVERIFY(AnswerHttpProxy::participantsOf(m_ann->wrapper.get(), &participants));
    QCOMPARE(participants, (QStringList{"2002/Bob", "10002/Sandbox Student"}));
}

// Takes one card through its whole life (prepare, commit, end, destroy) and then reads the
// service's log. Bodies are compared as whole objects, so an extra field fails as surely as a
// missing or changed one; the order of the keys does not matter.
void TestAnswerCardService::requestBodies()
{
    auto teacher = proxyFor(m_teacher);
    auto ann = proxyFor(m_ann);
    QVERIFY(prepare(teacher.get(), {"ABCD", "AB"}, {"AC", "B"}));
    QVERIFY(commit(ann.get(), QStringLiteral("AC")));
    QSignalSpy ended(teacher.get(), &AnswerHttpProxy::endAnswerResp);
    teacher->endAnswer();
    QVERIFY(ended.wait(10000));
    QCOMPARE(ended.at(0).at(0).toInt(), 0);
    QSignalSpy destroyed(teacher.get(), &AnswerHttpProxy::destroyGadgetSucceed);
    teacher->destroyCard();
    QVERIFY(destroyed.wait(10000));
    const AnswerCardGadgetStatus after = fetch(teacher.get());
    QCOMPARE(after.card_flag, 0);

    const QJsonObject prepareBody{{"options", strings({"ABCD", "AB"})},
                                  {"course_id", kCourse},
                                  {"participants", strings({"2001/Ann", "2002/Bob", "10002/Sandbox Student"})},
                                  {"results", strings({"AC", "B"})}};
    QCOMPARE(m_service.requests("prepare_card").size(), 1);
    QCOMPARE(AnswerCardService::bodyOf(m_service.requests("prepare_card").at(0)), prepareBody);
    QCOMPARE(AnswerCardService::bodyOf(m_service.requests("commit_answer").at(0)),
             (QJsonObject{{"course_id", kCourse}, {"answer", "AC"}, {"student_key", "2001/Ann"}}));
    const QJsonArray destroys = m_service.requests("destroy_class_tool");
    // Ending and destroying use the same endpoint and differ only in the type, 3 for the end and 4
    // for the destruction. The log keeps the order of the calls, so the end has to be the first
    // entry.
    QCOMPARE(destroys.size(), 2);
    QCOMPARE(AnswerCardService::bodyOf(destroys.at(0)), (QJsonObject{{"course_id", kCourse}, {"type", 3}}));
    QCOMPARE(AnswerCardService::bodyOf(destroys.at(1)), (QJsonObject{{"course_id", kCourse}, {"type", 4}}));
    const QJsonArray fetches = m_service.requests("get_class_tool");
    QCOMPARE(AnswerCardService::bodyOf(fetches.last()), (QJsonObject{{"course_id", kCourse}, {"student_key", ""}}));
}

// Seven faults for each of three endpoints give 21 rows. The short name starts the expected text:
// "commit" with code 7 becomes "commitResp(7)". A reply that arrives without a numeric code counts
// as -1, while a failed transfer is reported by the NetError signal and has no code.
void TestAnswerCardService::replyCodes_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("expected");
    const QVector<QPair<const char *, QString>> endpoints{
        {"prepare", "prepare_card"}, {"commit", "commit_answer"}, {"end", "destroy_class_tool"}};
    for (const auto &e : endpoints) {
        const QString name = QString::fromLatin1(e.first);
        QTest::addRow("%s, code 0", e.first) << e.second << QJsonObject{{"body", json(R"({"code":0})")}}
                                             << name + "Resp(0)";
        QTest::addRow("%s, code 7", e.first) << e.second << QJsonObject{{"body", json(R"({"code":7})")}}
                                             << name + "Resp(7)";
        QTest::addRow("%s, no code", e.first) << e.second << QJsonObject{{"body", json(R"({"msg":"ok"})")}}
                                              << name + "Resp(-1)";
        // A zero sent as text must not pass for success, so only a JSON number is taken as the
        // code.
        QTest::addRow("%s, code as text", e.first) << e.second << QJsonObject{{"body", json(R"({"code":"0"})")}}
                                                   << name + "Resp(-1)";
        QTest::addRow("%s, not json", e.first) << e.second << QJsonObject{{"body", "fine"}} << name + "Resp(-1)";
        // The server did answer here, but an HTTP error status is treated like a dropped
        // connection and its body is not searched for a code.
        QTest::addRow("%s, status 500", e.first) << e.second << QJsonObject{{"status", 500}} << name + "NetError";
        QTest::addRow("%s, dropped", e.first) << e.second << QJsonObject{{"drop", true}} << name + "NetError";
    }
}

void TestAnswerCardService::replyCodes()
{
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, expected);
    QVERIFY(m_service.sandbox().setFault(QStringLiteral("/api/v1/course/") + endpoint, fault));
    auto teacher = proxyFor(m_teacher);
    auto ann = proxyFor(m_ann);
    // Committing is the student's request, preparing and ending are the teacher's, so the proxy
    // has to match the endpoint under test.
    AnswerHttpProxy *proxy = endpoint == "commit_answer" ? ann.get() : teacher.get();
    // All six outcome signals write to one list. Comparing the whole list therefore catches a
    // wrong signal, a second one, or a reply and a network error for the same request.
    QStringList seen;
    connect(proxy, &AnswerHttpProxy::prepareCardResp, this, [&](int c) { seen << QStringLiteral("prepareResp(%1)").arg(c); });
    connect(proxy, &AnswerHttpProxy::commitAnswerResp, this, [&](int c) { seen << QStringLiteral("commitResp(%1)").arg(c); });
    connect(proxy, &AnswerHttpProxy::endAnswerResp, this, [&](int c) { seen << QStringLiteral("endResp(%1)").arg(c); });
    connect(proxy, &AnswerHttpProxy::prepareCardNetError, this, [&] { seen << "prepareNetError"; });
    connect(proxy, &AnswerHttpProxy::commitAnswerNetError, this, [&] { seen << "commitNetError"; });
    connect(proxy, &AnswerHttpProxy::endAnswerNetError, this, [&] { seen << "endNetError"; });
    if (endpoint == "prepare_card") {
        PrepareCardRequest request;
        request.options = QStringList{"AB"};
        request.results = QStringList{"A"};
        proxy->prepareCard(request);
    } else if (endpoint == "commit_answer") {
        CommitAnswerRequest request;
        request.answer = QStringLiteral("A");
        proxy->commitAnswer(request);
    } else {
        proxy->endAnswer();
    }
    QTRY_COMPARE_WITH_TIMEOUT(seen, QStringList{expected}, 10000);
    // Exactly one outcome.
    QTest::qWait(200);
    QCOMPARE(seen, QStringList{expected});
}

// Without the room's user list prepareCard() has no participants to send. The caller must still
// hear back once, or it would wait for ever: the outcome is prepareCardNetError, and nothing
// reaches the service.
void TestAnswerCardService::unreadableUserListStillAnswers()
{
    auto teacher = proxyFor(m_teacher);
    QSignalSpy replies(teacher.get(), &AnswerHttpProxy::prepareCardResp);
    QSignalSpy failures(teacher.get(), &AnswerHttpProxy::prepareCardNetError);
    RoomWire::Control::setFailure(RoomWire::Control::Failure::RemoteUsers, true);
    PrepareCardRequest request;
    request.options = QStringList{"AB"};
    request.results = QStringList{"A"};
    teacher->prepareCard(request);
    QTRY_COMPARE(failures.count(), 1);
    // Gives a late second signal or a delayed request time to show up before the counts are
    // checked.
    QTest::qWait(200);
    QCOMPARE(failures.count(), 1);
    QCOMPARE(replies.count(), 0);
    QCOMPARE(m_service.requests("prepare_card").size(), 0);
}

// An unforced requestStatus() only marks a fetch as pending and starts the timer if needed. Ten
// calls within the first second are therefore answered by the single fetch of the first tick,
// which keeps the load low when a whole class answers at once.
void TestAnswerCardService::tenAnswersGiveOneFetch()
{
    auto teacher = proxyFor(m_teacher);
    QSignalSpy statuses(teacher.get(), &AnswerHttpProxy::answercardStatusUpdated);
    for (int i = 0; i < 10; ++i)
        teacher->requestStatus(false);
    QVERIFY(teacher->statusTimer());
    QCOMPARE(teacher->statusTimer()->interval(), 1000);
    QVERIFY(teacher->statusTimer()->isActive());
    QCOMPARE(m_service.requests("get_class_tool").size(), 0); // nothing before the tick
    QVERIFY(statuses.wait(10000));
    // Nothing can fetch again: the next tick finds nothing pending, and no fetch or retry of
    // the client is on its way.
    QVERIFY(!teacher->isPending());
    QCOMPARE(teacher->gadgetClient()->statusFetchesInFlight(), 0);
    QVERIFY(!teacher->gadgetClient()->retryTimer() || !teacher->gadgetClient()->retryTimer()->isActive());
    QCOMPARE(statuses.count(), 1);
    QCOMPARE(m_service.requests("get_class_tool").size(), 1);
}

void TestAnswerCardService::pollingStopsAndRestarts()
{
    auto teacher = proxyFor(m_teacher);
    // Shortens the one-second default so that both rounds finish quickly.
    teacher->setStatusIntervalMs(50);
    QSignalSpy statuses(teacher.get(), &AnswerHttpProxy::answercardStatusUpdated);
    teacher->requestStatus(false);
    QVERIFY(statuses.wait(10000));
    teacher->stopPolling();
    QVERIFY(!teacher->statusTimer()->isActive());
    // Stopping is not final: the next unforced request has to start the timer again, or a proxy
    // stopped once would deliver no more throttled statuses.
    teacher->requestStatus(false);
    QVERIFY(teacher->statusTimer()->isActive());
    QVERIFY(statuses.wait(10000));
    // One status from before the stop and one from after it.
    QCOMPARE(statuses.count(), 2);
    teacher->stopPolling();
    teacher->stopPolling(); // twice is harmless
    QVERIFY(!teacher->statusTimer()->isActive());
}

// Follows visibility through the life of a card. While it runs, a student gets the options, the
// flags and the student's own answers, and the teacher also gets the results and everybody's
// answers. After the end the student gets the results too, but still not the map of the others.
void TestAnswerCardService::studentSeesOnlyOwnAnswers()
{
    auto teacher = proxyFor(m_teacher);
    auto ann = proxyFor(m_ann);
    auto bob = proxyFor(m_bob);
    QVERIFY(prepare(teacher.get(), {"ABCD", "AB"}, {"AC", "B"}));
    QVERIFY(commit(ann.get(), "AC"));
    QVERIFY(commit(bob.get(), "B"));
    QVERIFY(commit(bob.get(), "A"));

    const AnswerCardGadgetStatus mine = fetch(ann.get());
    QCOMPARE(mine.card_flag, 1);
    QCOMPARE(mine.card_option, (QVector<QString>{"ABCD", "AB"}));
    QVERIFY(mine.card_result.isEmpty());
    // The flags tell a student whether a question takes several letters without giving the letters
    // away: the result AC has two and gives true, B has one and gives false.
    QCOMPARE(mine.card_multiple, (QVector<bool>{true, false}));
    QVERIFY(mine.user_answers_map.isEmpty());
    QCOMPARE(mine.user_answers.size(), 1);
    QCOMPARE(mine.user_answers.at(0).answer, QStringLiteral("AC"));
    // A time in seconds would be about a thousand times smaller and fail both checks.
    QVERIFY(mine.server_now_ts > 1700000000000LL); // milliseconds
    QVERIFY(mine.card_start_ts > 1700000000000LL);

    const AnswerCardGadgetStatus all = fetch(teacher.get());
    QCOMPARE(all.card_result, (QVector<QString>{"AC", "B"}));
    QCOMPARE(all.user_answers_map.size(), 3); // every participant, answered or not
    // Bob is found by a key without his name, so the uid alone identifies an entry.
    QCOMPARE(all.user_answers_map.value(AnswerCardUserKey(2002, QString())).size(), 2);

    QSignalSpy ended(teacher.get(), &AnswerHttpProxy::endAnswerResp);
    teacher->endAnswer();
    QVERIFY(ended.wait(10000));
    const AnswerCardGadgetStatus afterEnd = fetch(bob.get());
    QCOMPARE(afterEnd.card_flag, 2);
    QCOMPARE(afterEnd.card_result, (QVector<QString>{"AC", "B"}));
    QCOMPARE(afterEnd.user_answers.size(), 2);
    QVERIFY(afterEnd.user_answers_map.isEmpty());
    // Answers after the end are refused.
    QVERIFY(!commit(ann.get(), "A"));
}

// What a fetch may show depends on the login as well as on the student key. The teacher's proxy is
// used unchanged, and only the session's uid turns it into a student's view.
void TestAnswerCardService::studentLoginSeesOnlyOwnAnswers()
{
    auto teacher = proxyFor(m_teacher);
    QVERIFY(prepare(teacher.get(), {"ABC"}, {"C"}));
    // The temporary proxy lives until the end of the whole expression, so it outlasts the wait
    // inside commit().
    QVERIFY(commit(proxyFor(m_login).get(), "B"));
    QVERIFY(commit(proxyFor(m_ann).get(), "C"));
    // The same fetch without a student key, from a student's login.
    CurrentUserSession::instance()->setUid(10002);
    const AnswerCardGadgetStatus seen = fetch(teacher.get());
    QVERIFY(seen.user_answers_map.isEmpty());
    QVERIFY(seen.card_result.isEmpty());
    // Two answers were committed, B by uid 10002 and C by Ann; only the one belonging to the login
    // comes back.
    QCOMPARE(seen.user_answers.size(), 1);
    QCOMPARE(seen.user_answers.at(0).answer, QStringLiteral("B"));
}

// Rows lie on both sides of the limit of five questions, and cards with one letter or seven are
// refused. A result must use offered letters, so D fails against ABC, and there must be as many
// results as questions.
void TestAnswerCardService::sandboxRefusesBadCards_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("five questions") << QStringList{"AB", "AB", "AB", "AB", "AB"} << QStringList{"A", "A", "A", "A", "B"} << true;
    QTest::newRow("six questions") << QStringList{"AB", "AB", "AB", "AB", "AB", "AB"}
                                   << QStringList{"A", "A", "A", "A", "A", "A"} << false;
    QTest::newRow("seven letters") << QStringList{"ABCDEFG"} << QStringList{"A"} << false;
    QTest::newRow("one letter") << QStringList{"A"} << QStringList{"A"} << false;
    QTest::newRow("result not offered") << QStringList{"ABC"} << QStringList{"D"} << false;
    QTest::newRow("no result") << QStringList{"ABC"} << QStringList{""} << false;
    QTest::newRow("fewer results") << QStringList{"ABC", "AB"} << QStringList{"A"} << false;
    QTest::newRow("no questions") << QStringList{} << QStringList{} << false;
}

void TestAnswerCardService::sandboxRefusesBadCards()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, results);
    QFETCH(bool, accepted);
    auto teacher = proxyFor(m_teacher);
    QCOMPARE(prepare(teacher.get(), options, results), accepted);
    // A refused card must leave nothing behind, so the status still says that no card is running.
    // This relies on init() having removed the card of the previous row.
    QCOMPARE(fetch(teacher.get()).card_flag, accepted ? 1 : 0);
}

void TestAnswerCardService::startCarriesFlagsNotResults()
{
    AnswerSyncHelper sender(m_teacher->wrapper.get());
    AnswerCard::PrepareData data;
    data.options = QStringList{"ABCD", "AB"};
    data.results = QStringList{"AC", "B"};
    // The helper takes the start command's content from this data, so it has to be set before
    // syncPrepareCard().
    sender.setPrepareData(data);
    OV::Test::CrossThreadSpy received(m_ann->wrapper.get(), &ZoneFrameWrapper::signal_sync_answer_card);
    // The first spy sees parsed commands, this one the text as it came over the room; only the
    // text can prove that a result was not sent at all.
    OV::Test::CrossThreadSpy raw(m_ann->wrapper.get(), &ZoneFrameWrapper::signal_on_ctrl_message);
    sender.syncPrepareCard();
    sender.syncEndAnswer(data.results);
    sender.syncDestroyCard();
    m_room->settle();
    QTRY_COMPARE(received.count(), 3);
    // The start on the wire has no result at all.
    const QByteArray start = raw.at(0).at(3).toByteArray();
    // AC is a usable probe because neither ABCD nor AB contains it. The second result, B, would be
    // found in the options and prove nothing.
    QVERIFY(!start.contains("AC"));
    const auto first = received.at(0).at(0).value<AnswerCardSyncCmd>();
    QCOMPARE(first.type, 0);
    QCOMPARE(first.options, data.options);
    QVERIFY(first.results.isEmpty());
    QCOMPARE(first.multiple, (QVector<bool>{true, false}));
    const auto end = received.at(1).at(0).value<AnswerCardSyncCmd>();
    QCOMPARE(end.type, 2);
    QCOMPARE(end.results, data.results);
    QCOMPARE(received.at(2).at(0).value<AnswerCardSyncCmd>().type, 3);
}

void TestAnswerCardService::senderChecks_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("passes");
    const QStringList senders{"teacher", "assistant", "student"};
    for (const QString &who : senders) {
        for (int action = 0; action <= 4; ++action) {
            const bool controller = who != "student";
            // Action 1 passes only from a student, actions 0, 2 and 3 only from the teacher or the
            // assistant, and 4, which is no known action, from nobody. For the student that gives
            // one passing row out of five.
            const bool passes = action == 1 ? !controller : (action == 4 ? false : controller);
            QTest::addRow("%s, action %d", qPrintable(who), action) << who << action << passes;
        }
    }
}

void TestAnswerCardService::senderChecks()
{
    QFETCH(QString, sender);
    QFETCH(int, action);
    QFETCH(bool, passes);
    RoomParticipant *from = sender == "teacher" ? m_teacher : sender == "assistant" ? m_assistant : m_ann;
    RoomParticipant *to = from == m_bob ? m_ann : m_bob;
    OV::Test::CrossThreadSpy received(to->wrapper.get(), &ZoneFrameWrapper::signal_sync_answer_card);
    OV::Test::CrossThreadSpy raw(to->wrapper.get(), &ZoneFrameWrapper::signal_on_ctrl_message);
    AnswerCardSyncCmd cmd;
    cmd.type = action;
    cmd.results = QStringList{"A"};
    // Sending succeeds for refused commands too, because the check is made by the receiving
    // wrapper.
    QCOMPARE(from->wrapper->SendCtrlMsg(0, 0, &cmd), 0);
    m_room->settle();
    // The raw signal comes for every command, passed or not. Waiting for it shows that the command
    // has arrived, so a count of 0 below means dropped and not merely late.
    QTRY_COMPARE(raw.count(), 1);
    QCOMPARE(received.count(), passes ? 1 : 0);
}

// A start that still carries results is turned into flags on the receiving side: B gives false, AD
// gives true. The results are then cleared, so they never reach the listeners of the signal.
void TestAnswerCardService::olderStartKeepsOnlyTheFlags()
{
    OV::Test::CrossThreadSpy received(m_ann->wrapper.get(), &ZoneFrameWrapper::signal_sync_answer_card);
    AnswerCardSyncCmd old;
    old.type = 0;
    old.options = QStringList{"ABC", "ABCD", "AB"};
    old.results = QStringList{"B", "AD", ""};
    // Called directly with the teacher's uid instead of being sent through the room, so the signal
    // is already counted when the call returns.
    QVERIFY(m_ann->wrapper->OnSyncAnswerCard(1000, old));
    QCOMPARE(received.count(), 1);
    const auto cmd = received.at(0).at(0).value<AnswerCardSyncCmd>();
    QVERIFY(cmd.results.isEmpty());
    QCOMPARE(cmd.multiple, (QVector<bool>{false, true, false}));
    // A sender the room does not know is dropped.
    QVERIFY(!m_ann->wrapper->OnSyncAnswerCard(4242, old));
    QCOMPARE(received.count(), 1);
}

// Exact class names are compared because an assistant's card can also be cast to
// AnswerCardTeacher; a cast would not tell the two apart. An empty name means that the host makes
// no card for that identity.
void TestAnswerCardService::hostCreatesByIdentity_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("className");
    QTest::newRow("teacher") << "teacher" << "OV::AnswerCardTeacher";
    QTest::newRow("assistant") << "assistant" << "OV::AnswerCardAdmin";
    QTest::newRow("student") << "student" << "OV::AnswerCardStudent";
    QTest::newRow("identity 3") << "other" << "";
}

void TestAnswerCardService::hostCreatesByIdentity()
{
    QFETCH(QString, who);
    QFETCH(QString, className);
    RoomParticipant *other = nullptr;
    if (who == "other") {
        other = m_room->add(5005, 3, QStringLiteral("Visitor"));
        QVERIFY(m_room->join(other));
    }
    RoomParticipant *p = who == "teacher" ? m_teacher : who == "assistant" ? m_assistant : who == "student" ? m_ann : other;
    // Declared before the host so that it is destroyed after it; the card made below is a child of
    // this widget.
    QWidget canvas;
    AnswerCardHost host(p->wrapper.get(), &canvas);
    AnswerCard *card = host.createAnswerCard(AnswerCardGadgetStatus());
    QCOMPARE(card ? QString::fromLatin1(card->metaObject()->className()) : QString(), className);
    if (card) {
        QCOMPARE(card->proxy()->courseId(), kCourse);
        QCOMPARE(card->parentWidget(), &canvas);
        // The second call returns null and leaves the first card in place, which the next line
        // checks.
        QVERIFY(!host.createAnswerCard(AnswerCardGadgetStatus())); // one card per canvas
        QCOMPARE(host.card(), card);
        // A card with no running answer card opens nothing.
        QVERIFY(canvas.findChildren<QDialog *>().isEmpty());
        host.closeInteractionWindows();
        QVERIFY(!host.card());
    }
    // The room is shared, so the visitor must not stay in it for later tests.
    if (other)
        m_room->remove(other);
}

// Provides the application object that the widgets need. The moc output is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestAnswerCardService)
#include "tst_answercardservice.moc"
