// The score client against the sandbox's score service: what goes out per endpoint, which
// signal each kind of reply raises, and how reply structs are read.

#include "clienttestsupport.h"

#include "orvane/http/scorehttphelper.h"

#include <QtTest>

#include <functional>

using namespace OV;
using namespace OV::Test;

namespace {

const QString kCourse = QStringLiteral("C100");
// An endpoint name appended to this gives the sandbox path, as in
// /api/v1/score/get_user_score_info, for reading recorded requests and for setting faults.
const QString kPrefix = QStringLiteral("/api/v1/score/");

// Every signal of one client, by name, in the order raised; reply structs copied while
// their signal is raised.
struct SignalLog
{
    // Tests compare this whole list, so an unexpected extra signal fails them just as a missing
    // one does.
    QStringList names;
    QVector<GetUserGiftInfoResponse> giftInfos;
    QVector<GetUserScoreInfoResponse> scoreInfos;
    QVector<SetTargetRewardResp> targets;

    // Build the log before the first call on the client, or early signals go unrecorded. The
    // lambdas hold this, so the log must stay where it was built, uncopied, for as long as the
    // client can raise signals.
    explicit SignalLog(ScoreHttpHelper *client)
    {
        // Makes a slot that takes no arguments, which Qt accepts for a signal with any parameters.
        // Only the pointer to the name is captured, so pass string literals, which outlive the
        // connection.
        auto name = [this](const char *signal) { return [this, signal] { names << QLatin1String(signal); }; };
        QObject::connect(client, &ScoreHttpHelper::getUserGiftInfoResp, client,
                         [this](GetUserGiftInfoResponse &resp) {
                             names << QStringLiteral("getUserGiftInfoResp");
                             // The copy is needed because the signal hands over a reference, while
                             // the tests read the values after it has returned. Index n here is
                             // the nth signal of this kind, not position n in names.
                             giftInfos << resp;
                         });
        QObject::connect(client, &ScoreHttpHelper::getUserScoreInfoResp, client,
                         [this](GetUserScoreInfoResponse &resp) {
                             names << QStringLiteral("getUserScoreInfoResp");
                             scoreInfos << resp;
                         });
        QObject::connect(client, &ScoreHttpHelper::setTargetRewardResp, client,
                         [this](SetTargetRewardResp &resp) {
                             names << QStringLiteral("setTargetRewardResp");
                             targets << resp;
                         });
        QObject::connect(client, &ScoreHttpHelper::getUserGiftInfoNetError, client, name("getUserGiftInfoNetError"));
        QObject::connect(client, &ScoreHttpHelper::distributeScoreCardResp, client, name("distributeScoreCardResp"));
        QObject::connect(client, &ScoreHttpHelper::distributeScoreCardNetError, client,
                         name("distributeScoreCardNetError"));
        QObject::connect(client, &ScoreHttpHelper::distributeScoreTipsResp, client, name("distributeScoreTipsResp"));
        QObject::connect(client, &ScoreHttpHelper::distributeScoreTipsNetError, client,
                         name("distributeScoreTipsNetError"));
        QObject::connect(client, &ScoreHttpHelper::getUserScoreInfoNetError, client, name("getUserScoreInfoNetError"));
        QObject::connect(client, &ScoreHttpHelper::setTargetRewardNetError, client, name("setTargetRewardNetError"));
        QObject::connect(client, &ScoreHttpHelper::pkOverGiveScoreSucceed, client, name("pkOverGiveScoreSucceed"));
        QObject::connect(client, &ScoreHttpHelper::pkOverGiveScoreNetError, client, name("pkOverGiveScoreNetError"));
    }
};

// One row of the table behind both data-driven tests. The two signal names must be spelled as
// SignalLog records them, since they are compared as text.
struct Endpoint
{
    const char *name;
    std::function<void(ScoreHttpHelper &)> call;
    // The exact JSON that call must send. Key order is free here because QJsonObject sorts it.
    QJsonObject body;
    const char *okSignal;
    const char *errorSignal;
};

QVector<Endpoint> endpoints()
{
    // A new entry adds one row to requestPerEndpoint and six to signalChosenByReply. The uid
    // 4000000000 is above the signed 32-bit limit of 2147483647; squeezed through an int it would
    // go out as -294967296. The -5 for pk_over_give_score checks that negative ids are sent with
    // their sign.
    return {
        {"teacher_commit_course_score_reward",
         [](ScoreHttpHelper &c) { c.distributeScoreCard(kCourse, kTeacherUid, {kStudentUid}); },
         {{"course_id", kCourse}, {"teacher_uid", kTeacherUid}, {"student_uids", QJsonArray{kStudentUid}}},
         "distributeScoreCardResp", "distributeScoreCardNetError"},
        {"send_choose_score_gift_tips",
         [](ScoreHttpHelper &c) { c.distributeScoreTips(kCourse, {kStudentUid, 4000000000u}); },
         {{"course_id", kCourse}, {"stu_uids", QJsonArray{kStudentUid, qint64(4000000000u)}}},
         "distributeScoreTipsResp", "distributeScoreTipsNetError"},
        {"get_class_member_score_gift_info", [](ScoreHttpHelper &c) { c.getUserGiftInfo(kCourse); },
         {{"course_id", kCourse}}, "getUserGiftInfoResp", "getUserGiftInfoNetError"},
        {"get_user_score_info", [](ScoreHttpHelper &c) { c.getUserScoreInfo(kStudentUid); },
         {{"uid", kStudentUid}}, "getUserScoreInfoResp", "getUserScoreInfoNetError"},
        {"user_set_target_reward", [](ScoreHttpHelper &c) { c.setTargetReward(302, kCourse, kTeacherUid); },
         {{"uid", kTeacherUid}, {"target_item_id", 302}, {"course_id", kCourse}},
         "setTargetRewardResp", "setTargetRewardNetError"},
        {"pk_over_give_score", [](ScoreHttpHelper &c) { c.pkOverGiveScore(kCourse, {kStudentUid, -5}); },
         {{"course_id", kCourse}, {"student_uids", QJsonArray{kStudentUid, -5}}},
         "pkOverGiveScoreSucceed", "pkOverGiveScoreNetError"},
    };
}

Endpoint endpointNamed(const QString &name)
{
    for (const Endpoint &endpoint : endpoints()) {
        if (name == QLatin1String(endpoint.name))
            return endpoint;
    }
    // qFatal ends the whole test program, so a misspelled name can't pass as an empty endpoint
    // with no call. The return after it only completes the function.
    qFatal("no such endpoint");
    return {};
}

} // namespace

class TestScoreHttpHelper final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void requestPerEndpoint_data();
    void requestPerEndpoint();
    void signalChosenByReply_data();
    void signalChosenByReply();
    void emptyStudentList();
    void giftInfoFromSandbox();
    void giftInfoStopsAtElementThatIsNoObject();
    void scoreInfoWithCodeOnlyKeepsDefaults();
    void badMemberStopsOnlyItsOwnList();
    void targetRewardWithoutItemId();
    void scoreCardsRaiseTheStudentsScore();
    void twoOutstandingRequestsGiveTwoSignals();
    void destroyedClientRaisesNothing();
    void logsCarryNoSecrets();

private:
    ClientTestEnvironment m_env;
};

void TestScoreHttpHelper::initTestCase()
{
    QString error;
    QVERIFY2(m_env.start(&error), qPrintable(error));
}

void TestScoreHttpHelper::cleanupTestCase()
{
    m_env.stop();
}

void TestScoreHttpHelper::init()
{
    // Runs before every data row and clears faults and recorded requests, so each row may count on
    // seeing just its own. It also renews the login whose uid and token the headers are checked
    // against.
    QVERIFY(m_env.resetAndLogin());
}

void TestScoreHttpHelper::requestPerEndpoint_data()
{
    QTest::addColumn<QString>("endpoint");
    for (const Endpoint &endpoint : endpoints())
        QTest::newRow(endpoint.name) << QString::fromLatin1(endpoint.name);
}

void TestScoreHttpHelper::requestPerEndpoint()
{
    QFETCH(QString, endpoint);
    const Endpoint e = endpointNamed(endpoint);
    ScoreHttpHelper client;
    SignalLog log(&client);
    e.call(client);
    // The sandbox answers code 0 only to a well-formed request of the logged-in user.
    QTRY_COMPARE(log.names, QStringList{QLatin1String(e.okSignal)});

    // Safe to read only now: the reply has arrived, so the sandbox has already recorded the
    // request.
    const QJsonArray seen = m_env.sandbox().requests(kPrefix + endpoint);
    QCOMPARE(seen.size(), 1);
    const QJsonObject request = seen.at(0).toObject();
    QCOMPARE(request.value("method").toString(), QStringLiteral("POST"));
    // All parameters travel in the body; the URL has no query.
    QCOMPARE(request.value("query").toString(), QString());
    // Compares bytes, so spacing and key order count. For user_set_target_reward the body is
    // {"course_id":"C100","target_item_id":302,"uid":10001}.
    QCOMPARE(rawBody(request), QJsonDocument(e.body).toJson(QJsonDocument::Compact));
    QCOMPARE(headerValue(request, "ov-uid"), QString::number(kTeacherUid));
    QCOMPARE(headerValue(request, "ov-token"), m_env.token());
    QCOMPARE(headerValue(request, "Content-Type"), QStringLiteral("application/json"));
}

void TestScoreHttpHelper::signalChosenByReply_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("ok");

    // Only an HTTP success whose body has code 0 may raise the success signal. A missing code
    // doesn't count as 0, and status 500 fails although its body says code 0. A business refusal
    // such as code 5 takes the same error signal as a dropped connection.
    const QVector<QPair<const char *, QJsonObject>> cases = {
        {"code 0", {{"body", QJsonObject{{"code", 0}}}}},
        {"code 5", {{"body", QJsonObject{{"code", 5}, {"msg", "busy"}}}}},
        {"msg without code", {{"body", QJsonObject{{"msg", "x"}}}}},
        {"not json", {{"body", "<html>gateway</html>"}}},
        {"status 500", {{"status", 500}, {"body", QJsonObject{{"code", 0}}}}},
        {"dropped", {{"drop", true}}},
    };
    // Six endpoints times six cases give 36 rows, each tagged with both names.
    for (const Endpoint &endpoint : endpoints()) {
        for (const auto &c : cases) {
            QTest::addRow("%s %s", endpoint.name, c.first)
                << QString::fromLatin1(endpoint.name) << c.second << (QByteArray(c.first) == "code 0");
        }
    }
}

void TestScoreHttpHelper::signalChosenByReply()
{
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, fault);
    QFETCH(bool, ok);
    const Endpoint e = endpointNamed(endpoint);
    // The fault is bound to this one path, which leaves the other endpoints answering normally.
    QVERIFY(m_env.sandbox().setFault(kPrefix + endpoint, fault));
    ScoreHttpHelper client;
    SignalLog log(&client);
    e.call(client);
    const QString expected = QLatin1String(ok ? e.okSignal : e.errorSignal);
    QTRY_COMPARE(log.names, QStringList{expected});
    // Nothing else follows for the same reply: whatever it still had queued arrives before
    // the answer to a request made only now.
    const bool scoreInfo = endpoint == QLatin1String("get_user_score_info");
    // The sentinel has to be a different endpoint from the one under test; on the same path it
    // would meet the fault and couldn't be relied on to succeed.
    const Endpoint sentinel = endpointNamed(scoreInfo ? "get_class_member_score_gift_info" : "get_user_score_info");
    sentinel.call(client);
    // Waiting for the size alone isn't enough: a stray second signal would also make two. The full
    // comparison that follows tells it from the sentinel's.
    QTRY_COMPARE(log.names.size(), 2);
    QCOMPARE(log.names, (QStringList{expected, QLatin1String(sentinel.okSignal)}));
}

void TestScoreHttpHelper::emptyStudentList()
{
    ScoreHttpHelper client;
    SignalLog log(&client);
    // An empty list is still sent, as an empty array, rather than dropping the call or leaving the
    // key out.
    client.distributeScoreCard(kCourse, kTeacherUid, {});
    QTRY_COMPARE(log.names.size(), 1);
    const QJsonArray seen = m_env.sandbox().requests(kPrefix + "teacher_commit_course_score_reward");
    QCOMPARE(seen.size(), 1);
    // Written out as text, independent of QJsonDocument, so it also fixes the sorted key order.
    QCOMPARE(rawBody(seen.at(0)), QByteArray(R"({"course_id":"C100","student_uids":[],"teacher_uid":10001})"));
}

void TestScoreHttpHelper::giftInfoFromSandbox()
{
    ScoreHttpHelper client;
    SignalLog log(&client);
    client.getUserGiftInfo(kCourse);
    QTRY_COMPARE(log.names, QStringList{"getUserGiftInfoResp"});
    // A reference into the log's vector; it stays valid because no further gift reply is awaited
    // in this test.
    const GetUserGiftInfoResponse &resp = log.giftInfos.at(0);
    QCOMPARE(resp.code, 0);
    QCOMPARE(resp.msg, QStringLiteral("ok"));
    QCOMPARE(resp.can_send_score, true);
    // The cast gives both sides of QCOMPARE the same type, as do the u suffixes further down.
    QCOMPARE(resp.left_time, qint64(3600));
    QCOMPARE(resp.infos.size(), 1);
    const UserGiftInfo &member = resp.infos.at(0);
    QCOMPARE(member.uid, 10002u);
    QCOMPARE(member.gift_id, qint64(301));
    QCOMPARE(member.gift_name, QStringLiteral("Star Pen"));
    QCOMPARE(member.gift_url, QStringLiteral("http://127.0.0.1/gifts/301.png"));
    QCOMPARE(member.mem_name, QStringLiteral("Sandbox Student"));
    QCOMPARE(member.photo_url, QStringLiteral("http://127.0.0.1/photos/10002.png"));
    QCOMPARE(member.is_get_max_period_gift, false);
}

void TestScoreHttpHelper::giftInfoStopsAtElementThatIsNoObject()
{
    const QJsonObject body{{"code", 0},
                           {"infos", QJsonArray{QJsonObject{{"uid", 7}, {"mem_name", "a"}}, 5,
                                                QJsonObject{{"uid", 8}}}},
                           {"can_send_score", true},
                           {"left_time", 99}};
    // The elements are read in order: uid 7 is kept, the number 5 ends the reading, and uid 8 is
    // never reached although it is a proper object. The code is still 0, so the success signal is
    // raised with a partly filled struct.
    QVERIFY(m_env.sandbox().setFault(kPrefix + "get_class_member_score_gift_info", {{"body", body}}));
    ScoreHttpHelper client;
    SignalLog log(&client);
    client.getUserGiftInfo(kCourse);
    QTRY_COMPARE(log.names, QStringList{"getUserGiftInfoResp"});
    const GetUserGiftInfoResponse &resp = log.giftInfos.at(0);
    QCOMPARE(resp.infos.size(), 1);
    QCOMPARE(resp.infos.at(0).uid, 7u);
    QCOMPARE(resp.infos.at(0).mem_name, QStringLiteral("a"));
    // The members after "infos" in the list keep their defaults.
    QCOMPARE(resp.can_send_score, false);
    // In the body text "can_send_score" sorts before "infos", yet it isn't read either. What
    // counts is the order of the client's member list, not the order in the reply.
    QCOMPARE(resp.left_time, qint64(0));
}

void TestScoreHttpHelper::scoreInfoWithCodeOnlyKeepsDefaults()
{
    // Code 0 is enough for the success signal, so receivers must be ready for a struct in which
    // everything else is a default.
    QVERIFY(m_env.sandbox().setFault(kPrefix + "get_user_score_info", {{"body", QJsonObject{{"code", 0}}}}));
    ScoreHttpHelper client;
    SignalLog log(&client);
    client.getUserScoreInfo(kStudentUid);
    QTRY_COMPARE(log.names, QStringList{"getUserScoreInfoResp"});
    const GetUserScoreInfoResponse &resp = log.scoreInfos.at(0);
    QCOMPARE(resp.code, 0);
    QCOMPARE(resp.msg, QString());
    QCOMPARE(resp.period, 0);
    QCOMPARE(resp.reward_item_id, qint64(0));
    QCOMPARE(resp.reward_item_name, QString());
    QCOMPARE(resp.reward_status, 0);
    QCOMPARE(resp.score, 0);
    QCOMPARE(resp.target_item_is_set, false);
    QCOMPARE(resp.uid, 0u);
    QCOMPARE(resp.max_score, 0);
    QCOMPARE(resp.item_url, QString());
    QCOMPARE(resp.prev_max_score, 0);
    QCOMPARE(resp.prev_item_url, QString());
}

void TestScoreHttpHelper::badMemberStopsOnlyItsOwnList()
{
    // "score" cannot convert: the members after it keep their defaults, the common head
    // (its own list) is still read, and the code alone chooses the signal.
    const QJsonObject body{{"period", 2}, {"score", QJsonObject{}}, {"uid", 10002}, {"msg", "m"}, {"code", 0}};
    QVERIFY(m_env.sandbox().setFault(kPrefix + "get_user_score_info", {{"body", body}}));
    ScoreHttpHelper client;
    SignalLog log(&client);
    client.getUserScoreInfo(kStudentUid);
    QTRY_COMPARE(log.names, QStringList{"getUserScoreInfoResp"});
    const GetUserScoreInfoResponse &resp = log.scoreInfos.at(0);
    // "period" stands before "score" in the list and keeps its 2. "uid" stands after it and stays
    // 0, although the body has 10002.
    QCOMPARE(resp.period, 2);
    QCOMPARE(resp.score, 0);
    QCOMPARE(resp.uid, 0u);
    // msg is read with the common head, so the failed "score" doesn't touch it.
    QCOMPARE(resp.msg, QStringLiteral("m"));
}

void TestScoreHttpHelper::targetRewardWithoutItemId()
{
    QVERIFY(m_env.sandbox().setFault(kPrefix + "user_set_target_reward", {{"body", QJsonObject{{"code", 0}}}}));
    ScoreHttpHelper client;
    SignalLog log(&client);
    client.setTargetReward(302, kCourse, kTeacherUid);
    QTRY_COMPARE(log.names, QStringList{"setTargetRewardResp"});
    // A success reply without the id gives 0, not the 302 that was asked for: the client doesn't
    // fill it in from the request.
    QCOMPARE(log.targets.at(0).item_id, qint64(0));
    QCOMPARE(log.targets.at(0).code, 0);

    // Without the fault the sandbox records the gift and names it back.
    QVERIFY(m_env.resetAndLogin());
    // The same client carries on after the second login, and nothing here hands it the new login
    // data.
    client.setTargetReward(302, kCourse, kTeacherUid);
    // The log still holds the first signal, so the new one is at index 1, in names as in targets.
    QTRY_COMPARE(log.names.size(), 2);
    QCOMPARE(log.names.at(1), QStringLiteral("setTargetRewardResp"));
    QCOMPARE(log.targets.at(1).item_id, qint64(302));
}

void TestScoreHttpHelper::scoreCardsRaiseTheStudentsScore()
{
    ScoreHttpHelper client;
    SignalLog log(&client);
    client.distributeScoreCard(kCourse, kTeacherUid, {kStudentUid});
    // The query must wait for this reply; sent at once, it could be answered before the cards were
    // counted.
    QTRY_COMPARE(log.names, QStringList{"distributeScoreCardResp"});
    client.getUserScoreInfo(kStudentUid);
    QTRY_COMPARE(log.names.size(), 2);
    QCOMPARE(log.names.at(1), QStringLiteral("getUserScoreInfoResp"));
    const GetUserScoreInfoResponse &resp = log.scoreInfos.at(0);
    QCOMPARE(resp.uid, 10002u);
    // The fixed 50 relies on the reset in init, as the score would otherwise depend on what
    // earlier tests had given the student.
    QCOMPARE(resp.score, 50);
    QCOMPARE(resp.max_score, 100);
    QCOMPARE(resp.target_item_is_set, true);
    QCOMPARE(resp.reward_item_id, qint64(301));
    QCOMPARE(resp.prev_max_score, 60);
    QCOMPARE(resp.prev_item_url, QStringLiteral("http://127.0.0.1/gifts/300.png"));
}

void TestScoreHttpHelper::twoOutstandingRequestsGiveTwoSignals()
{
    ScoreHttpHelper client;
    SignalLog log(&client);
    // The first reply comes late, so both requests are outstanding at once.
    QVERIFY(m_env.sandbox().setFault(kPrefix + "get_class_member_score_gift_info",
                                     {{"delay_ms", 300}, {"count", 1}}));
    // The three calls go out without returning to the event loop, so no reply can be handled in
    // between. With count 1 the delay hits the first request only.
    client.getUserGiftInfo(kCourse);
    client.getUserGiftInfo(kCourse);
    client.getUserScoreInfo(kStudentUid);
    QTRY_COMPARE(log.names.size(), 3);
    // Counts are compared, not order, because the delayed first reply may well come in last.
    QCOMPARE(log.names.count("getUserGiftInfoResp"), 2);
    QCOMPARE(log.names.count("getUserScoreInfoResp"), 1);
    QCOMPARE(log.giftInfos.size(), 2);
    // Each reply fills a struct of its own: one member apiece, neither empty nor with the other's
    // member added.
    QCOMPARE(log.giftInfos.at(0).infos.size(), 1);
    QCOMPARE(log.giftInfos.at(1).infos.size(), 1);
}

void TestScoreHttpHelper::destroyedClientRaisesNothing()
{
    // The delay keeps the reply away until the client is gone.
    QVERIFY(m_env.sandbox().setFault(kPrefix + "get_user_score_info", {{"delay_ms", 200}}));
    // Declared outside the block because the lambdas refer to it, and it is read after the
    // client's end.
    QStringList raised;
    {
        ScoreHttpHelper client;
        // SignalLog isn't used here, as its connections have the client as context; these have the
        // test object, which outlives the client.
        connect(&client, &ScoreHttpHelper::getUserScoreInfoResp, this, [&raised] { raised << "resp"; });
        connect(&client, &ScoreHttpHelper::getUserScoreInfoNetError, this, [&raised] { raised << "error"; });
        client.getUserScoreInfo(kStudentUid);
    }
    // The reply still arrives; a later request on the same endpoint proves it was handled.
    ScoreHttpHelper other;
    SignalLog log(&other);
    other.getUserScoreInfo(kStudentUid);
    QTRY_COMPARE(log.names, QStringList{"getUserScoreInfoResp"});
    // Checked only after the event loop has run for the second client, otherwise the list would be
    // empty simply because nothing had arrived yet.
    QCOMPARE(raised, QStringList());
}

void TestScoreHttpHelper::logsCarryNoSecrets()
{
    // An empty capture would let the search below pass without having looked at anything.
    QVERIFY(!capturedLog().isEmpty());
    // This class registers no secrets of its own, so the search covers those the environment
    // holds. The offending line is returned so that a failure can show it.
    const QString line = m_env.lineWithSecret();
    QVERIFY2(line.isEmpty(), qPrintable(line));
}

// No display is needed, only the event loop. The moc include that follows is required because the
// Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestScoreHttpHelper)
#include "tst_scorehttphelper.moc"
