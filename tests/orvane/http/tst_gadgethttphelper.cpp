// The class-tool client: reading the state of every gadget, the bodies it sends, the
// outcome signals, the fetch retry timer and the student key from the room stand-in.

#include "orvane/http/gadget/gadgethttphelper.h"

#include "orvane/common/currentusersession.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/globalnetworkmanager.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "signallog.h"
#include "tests/support/sandboxprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QtTest>

#include <memory>

using OV::Test::SandboxProcess;
using OV::Test::SignalLog;

namespace {

// The 22 digits exceed what a 64-bit integer can hold, and a JSON number would round them. The id
// therefore has to stay text all the way into the request body.
const QString kCourse = QStringLiteral("2026121500000000000001");
// Ends with a slash because the tests append the bare endpoint name to build both the expected
// paths and the fault paths.
const QString kApi = QStringLiteral("/api/v1/course/");

// A typo in the literal raises no error here: a failed parse yields an empty object. Tests that
// use the result as an expectation have to guard against that themselves, as requestBodies() does.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The sandbox reports a request's body as a string inside the request object, so it is parsed a
// second time here. A missing or malformed body comes back as an empty object.
QJsonObject bodyOf(const QJsonValue &request)
{
    return QJsonDocument::fromJson(request.toObject().value("body").toString().toUtf8()).object();
}

} // namespace

// Qt Test runs the private slots in the order of declaration, feeding each test from the `_data`
// slot of the same name where there is one. The tests share one sandbox process, one network
// thread and one user session. Isolation comes from init(), which resets the sandbox, and from
// each test building its own client. The usual pattern is to set a fault, attach the signal
// recorder, call the client, wait for the signals and only then read what the sandbox received.
class TestGadgetHttpHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void gadgetsState_data();
    void gadgetsState();
    void answerCardUserKey_data();
    void answerCardUserKey();
    void answerCardStatus();
    void answerCardMapKeepsFirstName();

    void requestBodies_data();
    void requestBodies();
    void operationOutcomes_data();
    void operationOutcomes();
    void fetchWithOnlyCode();
    void fetchReadsSeededAnswerCard();
    void retryTimerLifecycle();
    void retryRunsUntilSuccess();
    void retryWaitsForTheFetchOnItsWay();
    void studentKeyFromRoom();

private:
    // Started once for the whole run and reset between tests. Its recorded requests are the
    // evidence for what the client really sent.
    SandboxProcess m_sandbox;
    // Handed to the network manager as a raw pointer, so this object has to outlive the network
    // thread. cleanupTestCase() ends that thread before the fixture is destroyed.
    std::unique_ptr<OV::ServerUrlList> m_list;
};

// The order matters: the sandbox has to be up before its base address can go into the server list,
// the list is installed before the network thread starts, and the session is created before its
// fields are filled in.
void TestGadgetHttpHelper::initTestCase()
{
    QString error;
    // A failed check returns from this function at once, so nothing below runs against a sandbox
    // that did not start.
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    m_list = std::make_unique<OV::ServerUrlList>(QStringList{m_sandbox.baseUrl(0)});
    OV::GlobalNetworkManager::instance()->setFailoverList(m_list.get());
    OV::GlobalNetworkManager::instance()->startThread();
    OV::CurrentUserSession::create(QStringLiteral("13800000001"));
    OV::CurrentUserSession::instance()->setUid(10001);
    OV::CurrentUserSession::instance()->setToken(QStringLiteral("sandbox-token"));
}

// Tears down in the order room wrapper, network thread, session, so the thread has been told to
// exit before the session is destroyed.
void TestGadgetHttpHelper::cleanupTestCase()
{
    OV::ZoneFrameWrapper::destroyInstance();
    OV::GlobalNetworkManager::instance()->exitThread();
    OV::CurrentUserSession::destroy();
}

// Runs before each data row as well as before each plain test, which is why a row may assume that
// the sandbox has recorded no requests and holds no faults.
void TestGadgetHttpHelper::init()
{
    QVERIFY(m_sandbox.reset());
    // The current address lives in a process-wide object, separate from the list built in
    // initTestCase(), so it is set again here rather than inherited from the previous test.
    OV::ServerUrlList::instance().SetCurrentUrl(m_sandbox.baseUrl(0));
}

// Two defaults are told apart. Without its enclosing object, a gadget's sifter result or remaining
// time reads -1; with the object present but the value missing or unusable, it reads 0. The other
// numbers are 0 in both cases.
void TestGadgetHttpHelper::gadgetsState_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QList<int>>("fields"); // sifter, choice, last, prepare, remain, counter, counter remain
    QTest::addColumn<QList<int>>("uids");

    QTest::newRow("code only") << QByteArray(R"({"code":0})") << QList<int>{-1, 0, 0, 0, -1, 0, -1} << QList<int>{};
    // Preparation is over (3, not -1) and the flag says nobody won, so the 42 in the reply is
    // replaced by -1. The remaining time is 0 rather than -1 because the race object exists.
    QTest::newRow("no winner") << QByteArray(R"({"preempt_answer":{"preempt_choice":42,"preempt_prepare_time":3,"choice_flag":-1}})")
                               << QList<int>{-1, -1, 0, 3, 0, 0, -1} << QList<int>{};
    // Differs from the row above only in the preparation time. At -1 the race is not decided yet,
    // so the same flag leaves 42 untouched.
    QTest::newRow("still preparing") << QByteArray(R"({"preempt_answer":{"preempt_choice":42,"preempt_prepare_time":-1,"choice_flag":-1}})")
                                     << QList<int>{-1, 42, 0, -1, 0, 0, -1} << QList<int>{};
    // The entry "x" is no number and becomes 0 instead of being skipped, so the uid list keeps its
    // length of three and its order.
    QTest::newRow("winner") << QByteArray(R"({"preempt_answer":{"preempt_choice":10002,"preempt_last_time":10,
                                              "preempt_prepare_time":3,"preempt_remain":4,"choice_flag":1,
                                              "preempt_uids":[10003,10002,"x"]}})")
                            << QList<int>{-1, 10002, 10, 3, 4, 0, -1} << QList<int>{10003, 10002, 0};
    QTest::newRow("dice and timer") << QByteArray(R"({"sifter":{"sifter_result":6},"counter":{"last_counter_cnt":300,"counter_remain":120}})")
                                    << QList<int>{6, 0, 0, 0, -1, 300, 120} << QList<int>{};
    // An array or a string in place of an object counts as absent, hence the -1 for the first and
    // fifth fields. The counter is a real object, so its values merely fail conversion: the text
    // "300" and the fraction 1.5 both give 0.
    QTest::newRow("wrong types") << QByteArray(R"({"sifter":[6],"preempt_answer":"x","counter":{"last_counter_cnt":"300","counter_remain":1.5}})")
                                 << QList<int>{-1, 0, 0, 0, -1, 0, 0} << QList<int>{};
    QTest::newRow("empty objects are open") << QByteArray(R"({"sifter":{},"preempt_answer":{},"counter":{}})")
                                            << QList<int>{0, 0, 0, 0, 0, 0, 0} << QList<int>{};
}

void TestGadgetHttpHelper::gadgetsState()
{
    QFETCH(QByteArray, reply);
    QFETCH(QList<int>, fields);
    QFETCH(QList<int>, uids);
    const OV::GadgetsInitialState s = OV::readGadgetsState(QJsonDocument::fromJson(reply).object());
    // The fields are flattened in the order of the expected column, so one comparison covers them
    // all. Any change to this order has to be made in each row too.
    const QList<int> actual{s.sifter_result,  s.preempt_choice,   s.preempt_last_time, s.preempt_prepare_time,
                            s.preempt_remain, s.last_counter_cnt, s.counter_remain};
    QCOMPARE(actual, fields);
    QCOMPARE(s.preempt_uids, uids);
}

// The text has to split at the slash into exactly two parts. "77" has one and "7/a/b" has three,
// so both give uid 0 and no name. With two parts each side is read independently: "x/Li" keeps its
// name although the uid fails, and "12/" keeps its uid without a name.
void TestGadgetHttpHelper::answerCardUserKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("uid");
    QTest::addColumn<QString>("name");
    QTest::newRow("12/Bob") << "12/Bob" << 12u << "Bob";
    QTest::newRow("77") << "77" << 0u << QString();
    QTest::newRow("7/a/b") << "7/a/b" << 0u << QString();
    QTest::newRow("x/Li") << "x/Li" << 0u << "Li";
    QTest::newRow("12/") << "12/" << 12u << QString();
    QTest::newRow("empty") << "" << 0u << QString();
}

void TestGadgetHttpHelper::answerCardUserKey()
{
    QFETCH(QString, text);
    QFETCH(uint, uid);
    QFETCH(QString, name);
    const OV::AnswerCardUserKey key = OV::AnswerCardUserKey::fromText(text);
    QCOMPARE(key.uid, uid);
    QCOMPARE(key.name, name);
}

// Feeds mixed types through the reader. Timestamps are accepted as numbers or as text, and
// unusable list entries become default values without shifting their neighbours.
void TestGadgetHttpHelper::answerCardStatus()
{
    const OV::AnswerCardGadgetStatus s = OV::readAnswerCardStatus(json(R"({"card_flag":2,"card_start_ts":"1765790000",
        "server_now_ts":1765790100,"card_option":["A","B",3],"card_result":["B"],
        "user_answers":[{"answer_ts":1765790030,"answer":"B"},{"answer":7},5],
        "user_answers_map":{"77":[{"answer":"C"}],"10002/Li":[{"answer_ts":"9","answer":"A"}]}})"));
    QCOMPARE(s.card_flag, 2);
    QCOMPARE(s.card_start_ts, qint64(1765790000));
    QCOMPARE(s.server_now_ts, qint64(1765790100));
    // The number 3 turns into an empty option and still takes up the third place.
    QCOMPARE(s.card_option, (QVector<QString>{"A", "B", QString()}));
    QCOMPARE(s.card_result, QVector<QString>{"B"});
    QCOMPARE(s.user_answers.size(), 3);
    QCOMPARE(s.user_answers.at(0).answer_ts, qint64(1765790030));
    QCOMPARE(s.user_answers.at(1).answer, QString());
    // The bare 5 is no object, yet it still yields an entry, with timestamp 0. That is why the
    // list above has three answers.
    QCOMPARE(s.user_answers.at(2).answer_ts, qint64(0));
    QCOMPARE(s.user_answers_map.size(), 2);
    // The lookup passes an empty name and still finds "10002/Li", because keys are compared by uid
    // alone. The name is only carried along, as the next checks show.
    const auto li = s.user_answers_map.find(OV::AnswerCardUserKey(10002, QString()));
    QVERIFY(li != s.user_answers_map.end());
    QCOMPARE(li.key().name, QStringLiteral("Li"));
    QCOMPARE(li.value().at(0).answer_ts, qint64(9));
    // "77" has no slash, so its uid is 0 and it sorts ahead of 10002. Its answers are kept under
    // that uid rather than dropped.
    QCOMPARE(s.user_answers_map.firstKey().uid, 0u); // the key "77"
}

// Both texts parse to uid 12, so they collide on one map entry. Inserting under an existing key
// changes the value and leaves the stored key as it was.
void TestGadgetHttpHelper::answerCardMapKeepsFirstName()
{
    const OV::AnswerCardGadgetStatus s = OV::readAnswerCardStatus(
        json(R"({"user_answers_map":{"12/Bob":[{"answer":"B"},{"answer":"D"}],"12/Amy":[{"answer":"A"}]}})"));
    QCOMPARE(s.user_answers_map.size(), 1);
    // Keys come in text order: Amy first, then Bob's answers replace hers under her name.
    QCOMPARE(s.user_answers_map.firstKey().name, QStringLiteral("Amy"));
    const QVector<OV::AnswerCardAnswer> answers = s.user_answers_map.first();
    // Two answers prove that the lists were replaced and not merged: Amy's single answer plus
    // Bob's two would have made three.
    QCOMPARE(answers.size(), 2);
    QCOMPARE(answers.at(0).answer, QStringLiteral("B"));
}

// Each row gives the exact path, the complete body and the signals in order of emission. The row
// names are also the switch in requestBodies(), so renaming one here means renaming it there.
void TestGadgetHttpHelper::requestBodies_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QStringList>("expected");

    const QStringList ok{"gadgetOperationOk"};
    // On success the general signal comes before the destroy signal. On failure the order is the
    // other way round, see operationOutcomes_data().
    const QStringList destroyed{"gadgetOperationOk", "destroyGadgetSucceed"};
    QTest::newRow("dice") << kApi + "sifter_result" << json(R"({"course_id":"2026121500000000000001","number":4})") << ok;
    QTest::newRow("race start") << kApi + "preemptive_answer" << json(R"({"course_id":"2026121500000000000001","role":1})") << ok;
    QTest::newRow("race without winner") << kApi + "preemptive_choice"
                                         << json(R"({"course_id":"2026121500000000000001","uid":0,"choice_flag":-1})") << ok;
    QTest::newRow("timer") << kApi + "start_counter" << json(R"({"course_id":"2026121500000000000001","counter_cnt":300})") << ok;
    // The four destroy rows pin the type number sent for each gadget: 4 for the answer card, 5 for
    // the dice, 2 for the race and 1 for the timer.
    QTest::newRow("destroy answer card") << kApi + "destroy_class_tool" << json(R"({"course_id":"2026121500000000000001","type":4})") << destroyed;
    QTest::newRow("destroy dice") << kApi + "destroy_class_tool" << json(R"({"course_id":"2026121500000000000001","type":5})") << destroyed;
    QTest::newRow("destroy race") << kApi + "destroy_class_tool" << json(R"({"course_id":"2026121500000000000001","type":2})") << destroyed;
    QTest::newRow("destroy timer") << kApi + "destroy_class_tool" << json(R"({"course_id":"2026121500000000000001","type":1})") << destroyed;
    // No student key has been set on the client, and the field is still sent, as an empty string.
    QTest::newRow("fetch without room") << kApi + "get_class_tool" << json(R"({"course_id":"2026121500000000000001","student_key":""})")
                                        << QStringList{"gadgetsStatePrepared", "answercardStatusUpdated"};
}

// Sends one request per row and checks both ends: the signals the client emits and the single
// request the sandbox recorded.
void TestGadgetHttpHelper::requestBodies()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(QStringList, expected);
    // Catches a malformed expectation, which json() would otherwise pass on silently as an empty
    // object.
    QVERIFY(!body.isEmpty());

    // Built with a different id on purpose. The body has to carry the one set afterwards, which
    // shows that the id is read when the request is made.
    OV::GadgetHttpHelper client(QStringLiteral("room-key"));
    client.setCourseId(kCourse);
    QCOMPARE(client.courseId(), kCourse);
    SignalLog log(&client);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // The last branch takes whatever no other branch matches, so a new row without its own branch
    // would run the fetch and fail on the path.
    if (tag == "dice")
        client.sendDiceGadgetPlayRequest({4});
    else if (tag == "race start")
        client.sendRaceGadgetStartRequest({1});
    else if (tag == "race without winner")
        client.sendRaceGadgetFinishRequest({-1, 0});
    else if (tag == "timer")
        client.sendTimerGadgetStartRequest({300});
    else if (tag == "destroy answer card")
        client.destroyAnswerCardGadget();
    else if (tag == "destroy dice")
        client.destroyGadget(OV::GadgetDice);
    else if (tag == "destroy race")
        client.destroyGadget(OV::GadgetRace);
    else if (tag == "destroy timer")
        client.destroyGadget(OV::GadgetTimer);
    else
        client.fetchAllGadgetStatus();
    // Waits by running the event loop until the log matches. Only then is the request certain to
    // have been recorded, so the sandbox must not be asked any earlier.
    QTRY_COMPARE(log.names, expected);
    const QJsonArray seen = m_sandbox.requests();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.at(0).toObject().value("path").toString(), path);
    // Compares whole objects, so an extra field fails the row just as a missing or wrong one does.
    QCOMPARE(bodyOf(seen.at(0)), body);
    QVERIFY(bodyOf(seen.at(0)).value("course_id").isString());
}

// A success needs an explicit code of 0 in a readable reply with a good HTTP status. The rows
// break one of these conditions at a time, or drop the connection altogether.
void TestGadgetHttpHelper::operationOutcomes_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("destroy");
    QTest::addColumn<QStringList>("expected");

    const QStringList error{"gadgetOperationError"};
    const QStringList destroyFailed{"destroyGadgetFailed", "gadgetOperationError"};
    QTest::newRow("code 3") << QJsonObject{{"body", json(R"({"code":3})")}} << false << error;
    // Guards against reading a missing code as 0, which would turn this reply into a success.
    QTest::newRow("no code") << QJsonObject{{"body", json(R"({"msg":"ok"})")}} << false << error;
    QTest::newRow("not json") << QJsonObject{{"body", "fine"}} << false << error;
    // The HTTP status wins over the body: code 0 does not rescue a 500.
    QTest::newRow("status 500 with code 0") << QJsonObject{{"status", 500}, {"body", json(R"({"code":0})")}} << false << error;
    QTest::newRow("dropped") << QJsonObject{{"drop", true}} << false << error;
    QTest::newRow("destroy code 3") << QJsonObject{{"body", json(R"({"code":3})")}} << true << destroyFailed;
    QTest::newRow("destroy dropped") << QJsonObject{{"drop", true}} << true << destroyFailed;
}

void TestGadgetHttpHelper::operationOutcomes()
{
    QFETCH(QJsonObject, fault);
    QFETCH(bool, destroy);
    QFETCH(QStringList, expected);
    // The fault is tied to a path, so it has to name the endpoint that the branch below calls.
    // Otherwise the request would succeed and the wait would time out.
    QVERIFY(m_sandbox.setFault(kApi + QLatin1String(destroy ? "destroy_class_tool" : "sifter_result"), fault));
    OV::GadgetHttpHelper client(kCourse);
    SignalLog log(&client);
    if (destroy)
        client.destroyGadget(OV::GadgetDice);
    else
        client.sendDiceGadgetPlayRequest({3});
    QTRY_COMPARE(log.names, expected);
    QCOMPARE(client.retryTimer(), nullptr); // operations are never repeated
}

// The smallest successful reply: both signals still arrive, carrying the defaults. The same -1 and
// 0 values appear in the "code only" row of gadgetsState_data(), here seen through the whole
// client.
void TestGadgetHttpHelper::fetchWithOnlyCode()
{
    QVERIFY(m_sandbox.setFault(kApi + "get_class_tool", {{"body", json(R"({"code":0})")}, {"gzip", true}}));
    OV::GadgetHttpHelper client(kCourse);
    SignalLog log(&client);
    QSignalSpy states(&client, &OV::GadgetHttpHelper::gadgetsStatePrepared);
    QSignalSpy cards(&client, &OV::GadgetHttpHelper::answercardStatusUpdated);
    client.fetchAllGadgetStatus();
    QTRY_COMPARE(log.names, (QStringList{"gadgetsStatePrepared", "answercardStatusUpdated"}));
    // First emission, first argument. The index is valid because the wait above returns from the
    // test if the signals never came.
    const auto state = states.at(0).at(0).value<OV::GadgetsInitialState>();
    QCOMPARE(state.preempt_choice, 0);
    // A reply without the gadgets' objects opens none of them.
    QCOMPARE(state.sifter_result, -1);
    QCOMPARE(state.preempt_remain, -1);
    QCOMPARE(state.counter_remain, -1);
    QVERIFY(state.preempt_uids.isEmpty());
    const auto card = cards.at(0).at(0).value<OV::AnswerCardGadgetStatus>();
    QCOMPARE(card.card_flag, 0);
    QCOMPARE(card.card_start_ts, qint64(0));
    QCOMPARE(card.server_now_ts, qint64(0));
    QVERIFY(card.user_answers.isEmpty() && card.card_option.isEmpty() && card.user_answers_map.isEmpty());
}

// Writes through one client and reads through another, so the values have to come back from the
// sandbox and cannot be left over in the reading client. The answer card is not written here; it
// is what the sandbox holds after a reset.
void TestGadgetHttpHelper::fetchReadsSeededAnswerCard()
{
    OV::GadgetHttpHelper operations(kCourse);
    QSignalSpy done(&operations, &OV::GadgetHttpHelper::gadgetOperationOk);
    operations.sendDiceGadgetPlayRequest({5});
    operations.sendTimerGadgetStartRequest({90});
    // Both operations have to be confirmed before the fetch goes out, or it could overtake them
    // and read the old values.
    QTRY_COMPARE(done.count(), 2);

    OV::GadgetHttpHelper client(kCourse);
    QSignalSpy states(&client, &OV::GadgetHttpHelper::gadgetsStatePrepared);
    QSignalSpy cards(&client, &OV::GadgetHttpHelper::answercardStatusUpdated);
    client.fetchAllGadgetStatus();
    // Waiting for the card signal is enough for both spies, because the state signal is emitted
    // first.
    QTRY_COMPARE(cards.count(), 1);
    const auto state = states.at(0).at(0).value<OV::GadgetsInitialState>();
    QCOMPARE(state.sifter_result, 5);
    QCOMPARE(state.last_counter_cnt, 90);
    const auto card = cards.at(0).at(0).value<OV::AnswerCardGadgetStatus>();
    QCOMPARE(card.card_flag, 1);
    QCOMPARE(card.card_option, (QVector<QString>{"A", "B", "C", "D"}));
    QVERIFY(card.server_now_ts > 0);
    QCOMPARE(card.user_answers_map.size(), 1);
    QCOMPARE(card.user_answers_map.firstKey().uid, 10002u);
    QCOMPARE(card.user_answers_map.firstKey().name, QStringLiteral("Sandbox Student"));
}

// Follows one timer through its life: absent at first, created by the first failed fetch, started
// again by a later failure, and stopped but kept after a success.
void TestGadgetHttpHelper::retryTimerLifecycle()
{
    OV::GadgetHttpHelper client(kCourse);
    // A minute is far longer than the test takes, so no tick can slip a request of its own in
    // between the steps.
    client.setRetryIntervalMs(60000); // this test drives every fetch itself
    SignalLog log(&client);
    QCOMPARE(client.retryTimer(), nullptr);

    QVERIFY(m_sandbox.setFault(kApi + "get_class_tool", {{"body", json(R"({"code":5})")}}));
    client.fetchAllGadgetStatus();
    QTRY_VERIFY(client.retryTimer());
    QTimer *timer = client.retryTimer();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 60000);
    QVERIFY(!timer->isSingleShot());
    QCOMPARE(timer->parent(), &client);

    timer->stop(); // so that the next failure visibly starts it again
    // Replaces the previous fault on this path, so the second failure is a lost connection instead
    // of an error code. Both kinds have to start the timer.
    QVERIFY(m_sandbox.setFault(kApi + "get_class_tool", {{"drop", true}}));
    client.fetchAllGadgetStatus();
    QTRY_VERIFY(timer->isActive());
    QCOMPARE(client.retryTimer(), timer);

    // Removes the fault, so the next fetch gets a good answer.
    QVERIFY(m_sandbox.reset());
    client.fetchAllGadgetStatus();
    // The log has been recording since before the first failure. Finding just these two names
    // shows that the failed fetches emitted no signals into it.
    QTRY_COMPARE(log.names, (QStringList{"gadgetsStatePrepared", "answercardStatusUpdated"}));
    QCOMPARE(client.retryTimer(), timer);
    QVERIFY(!timer->isActive());
}

void TestGadgetHttpHelper::retryRunsUntilSuccess()
{
    // With a count of 2 the fault answers two requests and then wears off. The first fetch and the
    // first retry fail and the second retry succeeds, which makes the three requests checked
    // below.
    QVERIFY(m_sandbox.setFault(kApi + "get_class_tool", {{"body", json(R"({"code":5})")}, {"count", 2}}));
    OV::GadgetHttpHelper client(kCourse);
    // Set before the first failure, since that is when the timer gets created and started.
    client.setRetryIntervalMs(30);
    QSignalSpy states(&client, &OV::GadgetHttpHelper::gadgetsStatePrepared);
    client.fetchAllGadgetStatus();
    QTRY_COMPARE(states.count(), 1);
    QCOMPARE(m_sandbox.requests(kApi + "get_class_tool").size(), 3);
    QVERIFY(!client.retryTimer()->isActive());
}

// Checks that a tick sends nothing while an earlier fetch is still unanswered.
void TestGadgetHttpHelper::retryWaitsForTheFetchOnItsWay()
{
    QVERIFY(m_sandbox.setFault(kApi + "get_class_tool", {{"body", json(R"({"code":5})")}, {"count", 1}}));
    OV::GadgetHttpHelper client(kCourse);
    // An hour keeps the timer from ticking between the first failure and the moment the slow
    // answer is in place.
    client.setRetryIntervalMs(3600000);
    QSignalSpy states(&client, &OV::GadgetHttpHelper::gadgetsStatePrepared);
    client.fetchAllGadgetStatus();
    QTRY_VERIFY(client.retryTimer() && client.retryTimer()->isActive());

    // The retry's answer is slow; ticks while it is on its way must not send more.
    QVERIFY(m_sandbox.setFault(kApi + "get_class_tool", {{"delay_ms", 600}}));
    // At 20 ms against a delay of 600 ms, about thirty ticks fall due while the retry is waiting.
    // Only the first may send, so the sandbox ends up with two requests: the failed fetch and this
    // retry.
    client.retryTimer()->start(20);
    QTRY_COMPARE(states.count(), 1);
    // Nothing left to send one: no timer, and no fetch on its way whose answer could.
    QVERIFY(!client.retryTimer()->isActive());
    QCOMPARE(client.statusFetchesInFlight(), 0);
    QCOMPARE(states.count(), 1);
    QCOMPARE(m_sandbox.requests(kApi + "get_class_tool").size(), 2);
}

// Takes the key from the simulated room to the request body, first for a student and then for a
// teacher, who has none. The client does not follow the room: the key is handed over again after
// each change.
void TestGadgetHttpHelper::studentKeyFromRoom()
{
    OV::ZoneFrameWrapper *wrapper = OV::ZoneFrameWrapper::instance();
    QCOMPARE(wrapper->localStudentKey(), QString()); // no frame yet
    QVERIFY(wrapper->init());
    RoomWire::IZoneFrame *frame = wrapper->zoneFrame();
    QVERIFY(frame);
    RoomWire::UserInfo me;

    // The simulated room takes the role from here and not from the join data, so this comes before
    // connecting.
    RoomWire::Control::setIdentity(1001, RoomWire::kIdentityStudent);
    RoomWire::JoinInfo student;
    student.uid = 1001;
    student.room_id = 60001;
    student.course_id = kCourse.toStdString();
    student.user_name = "Li";
    QCOMPARE(frame->connectRoom(&student), 0);
    // Connecting returns before the local user is known, so the test polls until the lookup
    // succeeds.
    QTRY_VERIFY(frame->localUser(me) == 0);
    // The uid/name form is the one AnswerCardUserKey::fromText() takes apart.
    QCOMPARE(wrapper->localStudentKey(), QStringLiteral("1001/Li"));

    OV::GadgetHttpHelper client(kCourse);
    QSignalSpy cards(&client, &OV::GadgetHttpHelper::answercardStatusUpdated);
    client.setStudentKey(wrapper->localStudentKey());
    client.fetchAllGadgetStatus();
    QTRY_COMPARE(cards.count(), 1);
    QCOMPARE(bodyOf(m_sandbox.requests(kApi + "get_class_tool").at(0)).value("student_key").toString(),
             QStringLiteral("1001/Li"));

    // If the local user cannot be read, the key is empty rather than partly filled. The failure
    // has to be cleared again, because the wait for the teacher below uses the same lookup.
    RoomWire::Control::setFailure(RoomWire::Control::Failure::LocalUser, true);
    QCOMPARE(wrapper->localStudentKey(), QString());
    RoomWire::Control::clearFailures();

    frame->leaveRoom();
    RoomWire::Control::setIdentity(1002, RoomWire::kIdentityTeacher);
    RoomWire::JoinInfo teacher = student;
    teacher.uid = 1002;
    teacher.user_name = "Wang";
    QCOMPARE(frame->connectRoom(&teacher), 0);
    // Success alone would not do here: the uid is checked too, so that the student from before
    // cannot end the wait.
    QTRY_VERIFY(frame->localUser(me) == 0 && me.uid == 1002);
    QCOMPARE(wrapper->localStudentKey(), QString());
    // Clears the recorded requests so that index 0 below is the teacher's fetch and not the
    // student's.
    QVERIFY(m_sandbox.reset());
    client.setStudentKey(wrapper->localStudentKey());
    client.fetchAllGadgetStatus();
    // The spy still holds the student's signal, hence two.
    QTRY_COMPARE(cards.count(), 2);
    const QJsonObject body = bodyOf(m_sandbox.requests(kApi + "get_class_tool").at(0));
    // A missing field would also read as an empty string, so this check is what proves that the
    // field was sent.
    QVERIFY(body.value("student_key").isString());
    QCOMPARE(body.value("student_key").toString(), QString());
    frame->leaveRoom();
}

// Uses a core application without a GUI. The tests need its event loop for timers and queued
// signals, but no display.
QTEST_GUILESS_MAIN(TestGadgetHttpHelper)
#include "tst_gadgethttphelper.moc"
