// The gadget manager over a class of a teacher, two students and an assistant in one hub
// room, against the sandbox's class-tool service: what each side sends and applies, who may
// send what, the race draw, the restore (and the commands that wait for it), reset, and the
// bad values a peer or the service may send.
#include "base/player/avplayer.h"
#include "base/player/fakebackend.h"
#include "orvane/classroomwindow/gadget/gadgetsmanager.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/globalnetworkmanager.h"
#include "tests/support/logcapture.h"
#include "tests/support/roomharness.h"
#include "tests/support/sandboxprocess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <limits>
#include <memory>
#include <vector>

using namespace OV;
using namespace OV::Test;

namespace {

// These uids also stand as plain numbers in the JSON commands, the service replies and the
// expected warnings below (1000, 2001, 2002), so a changed constant has to be changed there as
// well.
constexpr uint kRoomId = 7531;
constexpr uint kTeacher = 1000;
constexpr uint kAnn = 2001;
constexpr uint kBob = 2002;
constexpr uint kAssistant = 3001;
const QString kApi = QStringLiteral("/api/v1/course/");

// The sandbox records a request's body as a string that holds JSON, so it is parsed a second time
// here. A missing or malformed body gives an empty object, whose numbers read as 0.
QJsonObject bodyOf(const QJsonValue &request)
{
    return QJsonDocument::fromJson(request.toObject().value("body").toString().toUtf8()).object();
}

} // namespace

// One participant's side: a canvas, and a manager over the participant's room that gets the
// room's control messages as the classroom window hands them over.
struct Side
{
    // Borrowed from the room harness, which owns the participant; a Side must be gone before its
    // participant is.
    RoomParticipant *person = nullptr;
    std::unique_ptr<QWidget> canvas;
    // Declared after the canvas and so destroyed before it: the manager never outlives the widget
    // it was given to draw on.
    std::unique_ptr<GadgetsManager> manager;

    // Null when the gadget isn't open, since qobject_cast passes null through. The tests use these
    // getters both to reach a view and to ask whether it is open.
    DiceGadgetsView *dice() const { return qobject_cast<DiceGadgetsView *>(manager->gadget(GadgetsDice)); }
    RaceGadgetsView *race() const { return qobject_cast<RaceGadgetsView *>(manager->gadget(GadgetsRace)); }
    TimerGadgetsView *timer() const { return qobject_cast<TimerGadgetsView *>(manager->gadget(GadgetsTimer)); }
};

namespace {

// Cuts the preparation and the race to one second each, so that a whole race can run inside a
// test. startClass() uses it by default.
GadgetsInitialState quickRaces()
{
    GadgetsInitialState state;
    state.preempt_last_time = 1;
    state.preempt_prepare_time = 1;
    return state;
}

} // namespace

// One sandbox service and one room serve the whole run, while init() gives every test fresh
// managers and a new course. An action on one side goes to the service first and then as a control
// message through the room to the others. Both steps are asynchronous, so results on other sides
// are awaited with the QTRY macros; only a direct call of onCtrlMessage() or setInitialState() can
// be checked at once.
class TestGadgetsManager final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void rolesByIdentity_data();
    void rolesByIdentity();
    void pickRaceWinnerWeights();
    void pickRaceWinnerEdges();
    void userNames();
    void diceThrowShowsOneFaceEverywhere();
    void failedThrowThrowsNothing();
    void raceWithPressesReachesRaceChosen();
    void raceWithoutPressesHasNoWinner();
    void forgedCommandsAreDropped_data();
    void forgedCommandsAreDropped();
    void badValuesAreIgnored_data();
    void badValuesAreIgnored();
    void timerStartReachesEveryone();
    void closingClosesEverywhere();
    void restore_data();
    void restore();
    void restoredRunningRaceFinishesAfterTheRemainingTime();
    void restoredRaceTimeIsBounded_data();
    void restoredRaceTimeIsBounded();
    void commandsBeforeTheRestoreWait();
    void afterResetNothingOpens();
    void lateJoinerSeesTheTimerCountedDown();

private:
    Side &side(uint uid);
    // Every manager takes its course, canvas and role, and restores `state`.
    void startClass(const GadgetsInitialState &state = quickRaces());
    // Returns what the sandbox has logged for this endpoint since its last reset, so indexes and
    // counts start afresh in each test.
    QJsonArray requests(const QString &endpoint) const { return m_sandbox.requests(kApi + endpoint); }
    // The session is one object for the whole process while the tests play four people. The uid
    // must therefore be switched before a side sends a request, and not switched again until that
    // request has gone out.
    void actAs(uint uid) { CurrentUserSession::instance()->setUid(int(uid)); }

    SandboxProcess m_sandbox;
    // The network manager gets only the raw pointer, so the list is kept here until the network
    // thread has ended.
    std::unique_ptr<ServerUrlList> m_list;
    RoomHarness *m_room = nullptr;
    std::vector<Side> m_sides;
    QString m_course;
    // Goes up in every init(), which runs once per data row as well as once per plain test. Padded
    // to six digits, the first course ends in 000001.
    int m_courseSerial = 0;
};

void TestGadgetsManager::initTestCase()
{
    registerGadgetQmlTypes();
    // A throw in a tenth of a second instead of more than one.
    setDiceTumbleMs(8);
    // The fake backend plays without an audio device, and the chime is registered under its URL
    // with a length of 550 ms, so the timer's sound can play to its end on any machine.
    Media::AVPlayer::setBackendFactory(Media::FakeBackend::factory());
    Media::FakeBackend::Media chime;
    chime.durationMs = 550;
    Media::FakeBackend::addMedia(QStringLiteral("qrc:/sound/Timer.wav"), chime);
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    // Built only once the sandbox has started, because its address is asked for here.
    m_list = std::make_unique<ServerUrlList>(QStringList{m_sandbox.baseUrl(0)});
    GlobalNetworkManager::instance()->setFailoverList(m_list.get());
    GlobalNetworkManager::instance()->startThread();
    CurrentUserSession::create(QStringLiteral("13800000001"));
    CurrentUserSession::instance()->setToken(QStringLiteral("sandbox-token"));

    // The teacher, two students and an assistant stay joined for the whole run. Ann's name has
    // stray spaces on purpose: userNames() and the race expect it to be shown as "Ann Lee".
    m_room = new RoomHarness(kRoomId, this);
    QVERIFY(m_room->joinTeacher(kTeacher, QStringLiteral("Teacher")));
    QVERIFY(m_room->joinStudent(kAnn, QStringLiteral("  Ann   Lee ")));
    QVERIFY(m_room->joinStudent(kBob, QStringLiteral("Bob")));
    QVERIFY(m_room->joinAssistant(kAssistant, QStringLiteral("Assistant")));
}

void TestGadgetsManager::cleanupTestCase()
{
    // The managers go first because they use the participants' wrappers, then the room that owns
    // the participants, and only after them the shared objects they relied on: the wrapper
    // instance, the network thread and the session.
    m_sides.clear();
    delete m_room;
    m_room = nullptr;
    ZoneFrameWrapper::destroyInstance();
    GlobalNetworkManager::instance()->exitThread();
    CurrentUserSession::destroy();
}

void TestGadgetsManager::init()
{
    // Clears the request log and any fault an earlier test has set; otherwise counts would start
    // too high and a 500 reply could leak into the next test.
    QVERIFY(m_sandbox.reset());
    ServerUrlList::instance().SetCurrentUrl(m_sandbox.baseUrl(0));
    // The service keeps its state per course: every test has a course of its own.
    m_course = QStringLiteral("2026121700000000%1").arg(++m_courseSerial, 6, 10, QLatin1Char('0'));
    actAs(kTeacher);
    m_sides.clear();
    m_sides.reserve(m_room->participants().size());
    for (const auto &person : m_room->participants()) {
        Side s;
        s.person = person.get();
        s.canvas = std::make_unique<QWidget>();
        s.canvas->resize(900, 600);
        s.manager = std::make_unique<GadgetsManager>(person->wrapper.get());
        // The lambda keeps its own copy of the course, so this manager stays with the course it
        // was created for.
        const QString course = m_course;
        s.manager->setCourseProvider([course] { return course; });
        GadgetsManager *manager = s.manager.get();
        // The manager is the context object, so the connection ends when it is destroyed. That
        // matters because the wrapper outlives each test's managers. The raw pointer stays valid
        // after the Side is moved into the vector, since moving a unique_ptr doesn't move the
        // object it owns.
        connect(person->wrapper.get(), &ZoneFrameWrapper::signal_on_ctrl_message, manager,
                [manager](uint sender, uint, uchar, const QByteArray &text) { manager->onCtrlMessage(sender, text); });
        m_sides.push_back(std::move(s));
    }
}

void TestGadgetsManager::cleanup()
{
    // With the managers gone first, messages still travelling through the room find no receiver,
    // and settling the room keeps them from arriving in the next test.
    m_sides.clear();
    m_room->settle();
}

// The reference points into m_sides and is good until init() or cleanup() clears the vector. An
// unknown uid is a mistake in the test itself and ends the program through qFatal; the return
// after it only gives the function a value.
Side &TestGadgetsManager::side(uint uid)
{
    for (Side &s : m_sides) {
        if (s.person->uid == uid)
            return s;
    }
    qFatal("no participant %u", uid);
    return m_sides.front();
}

// The order matters: setInitialState() may open gadgets and carries out commands that were
// waiting, so each manager needs its canvas and its role before that call.
void TestGadgetsManager::startClass(const GadgetsInitialState &state)
{
    for (Side &s : m_sides) {
        s.canvas->show();
        s.manager->setCanvasView(s.canvas.get());
        s.manager->setClassMode(gadgetRoleForIdentity(s.person->identity));
        s.manager->setInitialState(state);
    }
}

// The role decides who may do what: a controller runs the gadgets, an observer watches, a
// participant plays along. Two identities lead to observer, and a number that isn't known, such as
// 77, is treated like a student.
void TestGadgetsManager::rolesByIdentity_data()
{
    QTest::addColumn<uint>("identity");
    QTest::addColumn<int>("role");
    QTest::newRow("teacher") << 9u << int(GadgetController);
    QTest::newRow("assistant") << 12u << int(GadgetObserver);
    QTest::newRow("identity 3") << 3u << int(GadgetObserver);
    QTest::newRow("student") << 6u << int(GadgetParticipant);
    QTest::newRow("unknown") << 77u << int(GadgetParticipant);
}

void TestGadgetsManager::rolesByIdentity()
{
    QFETCH(uint, identity);
    QFETCH(int, role);
    QCOMPARE(gadgetRoleForIdentity(identity), role);
    // A new manager watches until the canvas says who the user is.
    QCOMPARE(side(kTeacher).manager->classMode(), int(GadgetObserver));
}

// The earlier a student pressed, the better the chance: of three, the first has weight 3, the
// second 2 and the third 1, which gives shares of 3/6, 2/6 and 1/6.
void TestGadgetsManager::pickRaceWinnerWeights()
{
    // A fixed seed makes the draw the same on every run. With 60000 draws the spread of a share is
    // about 0.002, so the tolerance of 0.01 still tells these weights from an even draw.
    QRandomGenerator random(2026);
    const QList<int> pressed{31, 32, 33};
    QHash<int, int> wins;
    const int draws = 60000;
    for (int i = 0; i < draws; ++i)
        ++wins[pickRaceWinner(pressed, random)];
    // Three distinct results mean that each presser won at least once and that nothing outside the
    // list, such as -1, was ever returned.
    QCOMPARE(wins.size(), 3);
    const double expected[] = {3.0 / 6, 2.0 / 6, 1.0 / 6};
    for (int k = 0; k < 3; ++k) {
        const double share = double(wins.value(pressed.at(k))) / draws;
        QVERIFY2(qAbs(share - expected[k]) < 0.01, qPrintable(QStringLiteral("uid %1: %2").arg(pressed.at(k)).arg(share)));
    }
}

void TestGadgetsManager::pickRaceWinnerEdges()
{
    QRandomGenerator random(1);
    // An empty list gives -1, the value that means "no winner" throughout; it must not reach an
    // index calculation.
    QCOMPARE(pickRaceWinner({}, random), -1);
    QCOMPARE(pickRaceWinner({42}, random), 42);
    // Even the last of ten must be able to win. If the weights run from 10 down to 1, its chance
    // is 1 in 55, or about 36 wins in 2000 draws.
    QSet<int> seen;
    for (int i = 0; i < 2000; ++i)
        seen.insert(pickRaceWinner({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, random));
    QCOMPARE(seen.size(), 10);
}

void TestGadgetsManager::userNames()
{
    ZoneFrameWrapper *room = side(kTeacher).person->wrapper.get();
    // -1 stands for nobody and gives an empty name. A uid that isn't in the room falls back to
    // "UID:" and the number, so a winner who has left can still be shown.
    QCOMPARE(gadgetUserName(-1, room), QString());
    QCOMPARE(gadgetUserName(int(kAnn), room), QStringLiteral("Ann Lee"));
    QCOMPARE(gadgetUserName(4242, room), QStringLiteral("UID:4242"));
    QCOMPARE(gadgetLocalUid(room), int(kTeacher));
}

void TestGadgetsManager::diceThrowShowsOneFaceEverywhere()
{
    startClass();
    Side &teacher = side(kTeacher);
    // A seeded manager throws the same faces on every run, so a failure can be repeated.
    teacher.manager->seedRandom(7);
    QVERIFY(teacher.manager->createGadget(GadgetsDice));
    // The opening goes to the service, then opens the dice everywhere else.
    for (uint uid : {kAnn, kBob, kAssistant})
        QTRY_VERIFY(side(uid).dice());
    QCOMPARE(requests("sifter_result").size(), 1);
    // Number 0 opens the dice without a throw; real throws carry 1 to 6.
    QCOMPARE(bodyOf(requests("sifter_result").at(0)).value("number").toInt(), 0);

    for (int round = 0; round < 3; ++round) {
        emit teacher.dice()->diceClicked();
        // The opening was request one, so the first throw, round 0, is complete when two requests
        // are logged.
        QTRY_COMPARE(requests("sifter_result").size(), 2 + round);
        // The face is taken from what the teacher's side told the service, and then each of the
        // four sides has to show that same face.
        const int face = bodyOf(requests("sifter_result").last()).value("number").toInt();
        QVERIFY(face >= 1 && face <= 6);
        for (const Side &s : m_sides) {
            QVERIFY2(s.dice(), qPrintable(s.person->name));
            // Waiting for the face alone isn't enough: the tumble must have ended as well, or the
            // next throw would start during this one.
            QTRY_VERIFY_WITH_TIMEOUT(s.dice()->face() == face && !s.dice()->qmlProperty("main", "rolling").toBool(),
                                     5000);
        }
    }
}

void TestGadgetsManager::failedThrowThrowsNothing()
{
    startClass();
    Side &teacher = side(kTeacher);
    QVERIFY(teacher.manager->createGadget(GadgetsDice));
    QTRY_VERIFY(side(kAnn).dice());
    // The dice must be at rest before the spies below are attached, or the end of an earlier roll
    // would be counted as a change.
    QTRY_VERIFY(!teacher.dice()->qmlProperty("main", "rolling").toBool());
    // Set only after the opening has gone through, so the throw is the request that fails.
    QVERIFY(m_sandbox.setFault(kApi + "sifter_result", {{"status", 500}}));
    // The property comes from QML and has no C++ signal to point to, hence the string form of
    // SIGNAL.
    QSignalSpy annRolls(side(kAnn).dice()->qmlItem("main"), SIGNAL(rollingChanged()));
    QSignalSpy teacherRolls(teacher.dice()->qmlItem("main"), SIGNAL(rollingChanged()));
    Test::LogCapture::install();
    Test::LogCapture::clear();
    emit teacher.dice()->diceClicked();
    QTRY_COMPARE(requests("sifter_result").size(), 2);
    // The refusal has been handled, and a command sent anyway would have reached everyone.
    QTRY_VERIFY(!Test::LogCapture::lines().filter(QStringLiteral("onGadgetOperationResponse failed")).isEmpty());
    Test::LogCapture::uninstall();
    // Gives a command that was wrongly sent time to arrive, so that the zero counts below mean
    // something.
    m_room->settle();
    QCOMPARE(teacherRolls.count(), 0);
    QCOMPARE(annRolls.count(), 0);
    // Face 1 is what the dice show after opening with number 0, so Ann's dice never moved.
    QCOMPARE(side(kAnn).dice()->face(), 1);
}

void TestGadgetsManager::raceWithPressesReachesRaceChosen()
{
    // A race long enough for the presses on a slow machine; its end is the view's own signal.
    GadgetsInitialState state = quickRaces();
    state.preempt_last_time = 60;
    startClass(state);
    Side &teacher = side(kTeacher);
    QSignalSpy chosen(teacher.manager.get(), &GadgetsManager::raceChosen);
    RaceGadgetsView *race = qobject_cast<RaceGadgetsView *>(teacher.manager->createGadget(GadgetsRace));
    QVERIFY(race);
    // The same view signal means different things by role: on the teacher's side it starts the
    // race, on a student's side it is a press.
    emit race->raceStarted();
    // The list exists only while a race is on: null before the start, empty once the service has
    // accepted it, and null again after the draw.
    QTRY_VERIFY(teacher.manager->messageHandler()->raceJoinList());
    QCOMPARE(bodyOf(requests("preemptive_answer").at(0)).value("role").toInt(), 0);
    QCOMPARE(race->face(), QStringLiteral("preparation"));
    // Only the two students can take part; the teacher and the assistant aren't counted.
    QCOMPARE(race->qmlProperty(QString(), "$raceTotalPeople").toInt(), 2);
    for (uint uid : {kAnn, kBob, kAssistant})
        QTRY_VERIFY(side(uid).race());
    QCOMPARE(side(kAssistant).race()->face(), QStringLiteral("preparation"));

    // Ann presses twice (the second press is a repeat), then Bob.
    QTRY_COMPARE_WITH_TIMEOUT(side(kAnn).race()->face(), QStringLiteral("start"), 4000);
    actAs(kAnn);
    emit side(kAnn).race()->raceStarted();
    // The log holds the teacher's start as request 1, Ann's press as 2, her repeat as 3 and Bob's
    // press as 4. Each is awaited before the next step, so the session's uid isn't switched while
    // a request is still to be made.
    QTRY_COMPARE(requests("preemptive_answer").size(), 2);
    QTRY_COMPARE(side(kAnn).race()->face(), QStringLiteral("waiting"));
    emit side(kAnn).race()->raceStarted();
    QTRY_COMPARE(requests("preemptive_answer").size(), 3);
    actAs(kBob);
    emit side(kBob).race()->raceStarted();
    QTRY_COMPARE(requests("preemptive_answer").size(), 4);
    actAs(kTeacher);
    QTRY_COMPARE(teacher.manager->messageHandler()->raceJoinList()->size(), 2);
    // Ann comes first because she pressed first, and she is listed once in spite of the repeat.
    // The order must be kept, since the draw gives earlier presses more weight.
    QCOMPARE(*teacher.manager->messageHandler()->raceJoinList(), (QList<int>{int(kAnn), int(kBob)}));
    QTRY_COMPARE(race->currentPeople(), 2);
    // The assistant keeps no list and counts every press message.
    QTRY_COMPARE(side(kAssistant).race()->currentPeople(), 3);
    // A participant's own view keeps no count of presses, so Ann's stays at 0.
    QCOMPARE(side(kAnn).race()->currentPeople(), 0);
    // The service kept the race running and recorded who pressed, once each.
    {
        // A separate client asks the service for the course's state, as someone joining now would,
        // and so shows what the service itself has recorded rather than what the managers believe.
        GadgetHttpHelper client(m_course);
        QSignalSpy states(&client, &GadgetHttpHelper::gadgetsStatePrepared);
        client.fetchAllGadgetStatus();
        QVERIFY(states.wait(5000));
        const auto restored = states.at(0).at(0).value<GadgetsInitialState>();
        QCOMPARE(restored.preempt_uids, (QList<int>{int(kAnn), int(kBob)}));
        // 0 means that no winner has been chosen yet, so the race still counts as open.
        QCOMPARE(restored.preempt_choice, 0);
        // This is the service's own remaining time, so it is held to a bound of its own and not to
        // the 60 seconds set for the managers above.
        QVERIFY2(restored.preempt_remain >= 0 && restored.preempt_remain < 13,
                 qPrintable(QString::number(restored.preempt_remain)));
    }

    // The controller's race runs out and draws a winner.
    QTRY_COMPARE_WITH_TIMEOUT(race->face(), QStringLiteral("process"), 6000);
    // Ends the race by hand instead of waiting out the 60 seconds; from here on the teacher's
    // manager draws the winner and reports it.
    emit race->raceFinished();
    QTRY_COMPARE_WITH_TIMEOUT(race->face(), QStringLiteral("finish"), 6000);
    const int winner = race->winnerId();
    // This draw isn't seeded, so either student may win, and the checks that follow compare with
    // whoever it was.
    QVERIFY(winner == int(kAnn) || winner == int(kBob));
    QCOMPARE(teacher.manager->messageHandler()->raceJoinList(), nullptr);
    const QJsonObject choice = bodyOf(requests("preemptive_choice").at(0));
    QCOMPARE(choice.value("uid").toInt(), winner);
    // Flag 1 goes with a real winner; a race nobody joined sends -1 instead.
    QCOMPARE(choice.value("choice_flag").toInt(), 1);
    for (uint uid : {kAnn, kBob, kAssistant}) {
        QTRY_COMPARE(side(uid).race()->face(), QStringLiteral("finish"));
        QCOMPARE(side(uid).race()->winnerId(), winner);
    }
    QCOMPARE(side(kBob).race()->qmlProperty(QString(), "$raceWinnerName").toString(),
             winner == int(kAnn) ? QStringLiteral("Ann Lee") : QStringLiteral("Bob"));

    // Confirming closes the race elsewhere and brings the winner's tile in.
    emit race->raceChosen();
    // The manager's signal follows the view's, and only after a wait, so it can't be checked
    // directly after the emit.
    QVERIFY(chosen.wait(5000));
    QCOMPARE(chosen.at(0).at(0).toInt(), winner);
    // The teacher's race isn't closed but returns to its start face in the same view, ready for
    // another round, while the other three sides lose theirs.
    QCOMPARE(race->face(), QStringLiteral("start"));
    QCOMPARE(teacher.race(), race);
    for (uint uid : {kAnn, kBob, kAssistant})
        QTRY_VERIFY_WITH_TIMEOUT(!side(uid).race(), 3000);
}

void TestGadgetsManager::raceWithoutPressesHasNoWinner()
{
    startClass();
    Side &teacher = side(kTeacher);
    QSignalSpy chosen(teacher.manager.get(), &GadgetsManager::raceChosen);
    auto *race = qobject_cast<RaceGadgetsView *>(teacher.manager->createGadget(GadgetsRace));
    emit race->raceStarted();
    // Nobody presses, so this race runs its full course: one second of preparation, one of racing
    // and then the draw, well inside the six seconds.
    QTRY_COMPARE_WITH_TIMEOUT(race->face(), QStringLiteral("finish"), 6000);
    const QJsonObject choice = bodyOf(requests("preemptive_choice").at(0));
    // "Nobody" has two forms: the service gets uid 0 with flag -1, while the views hold winner -1.
    QCOMPARE(choice.value("uid").toInt(), 0);
    QCOMPARE(choice.value("choice_flag").toInt(), -1);
    QCOMPARE(race->winnerId(), -1);
    QVERIFY(race->qmlProperty("nobodyText", "visible").toBool());
    QTRY_COMPARE(side(kAnn).race()->winnerId(), -1);
    emit race->raceChosen();
    QTRY_COMPARE(requests("destroy_class_tool").size(), 1);
    QTRY_COMPARE(race->face(), QStringLiteral("start"));
    QTRY_VERIFY(!side(kAnn).race());
    // Checked only after Ann's race has closed, when the signal would have come by now; without a
    // winner there is no tile to bring in, so raceChosen must stay silent.
    QCOMPARE(chosen.count(), 0);
}

void TestGadgetsManager::forgedCommandsAreDropped_data()
{
    QTest::addColumn<uint>("sender");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("applied");
    // In these commands type 21 is the dice, 22 the race and 24 the timer. In race data student 0
    // means a start and 1 a press, so the last row is a student trying to start a race.
    const QByteArray openDice = R"({"data":{"number":0},"to_uid":0,"type":21,"ver":1})";
    const QByteArray startTimer = R"({"data":{"time":30},"to_uid":0,"type":24,"ver":1})";
    const QByteArray raceStart = R"({"data":{"student":0,"uid":2001},"to_uid":0,"type":22,"ver":1})";
    QTest::newRow("dice by the teacher") << kTeacher << openDice << true;
    QTest::newRow("dice by the assistant") << kAssistant << openDice << true;
    QTest::newRow("dice by a student") << kAnn << openDice << false;
    QTest::newRow("dice by a stranger") << 9999u << openDice << false;
    QTest::newRow("timer by a student") << kBob << startTimer << false;
    QTest::newRow("race start by a student") << kAnn << raceStart << false;
}

void TestGadgetsManager::forgedCommandsAreDropped()
{
    QFETCH(uint, sender);
    QFETCH(QByteArray, command);
    QFETCH(bool, applied);
    startClass();
    GadgetsManager *bob = side(kBob).manager.get();
    // Handed to the manager directly, past the room, so the sender can be any number, even one
    // that isn't in the class, and the result can be checked at once.
    bob->onCtrlMessage(sender, command);
    // The check looks at the three kinds of gadget together, so a dropped command must not have
    // opened a different one either.
    QCOMPARE(bob->gadget(GadgetsDice) != nullptr || bob->gadget(GadgetsTimer) != nullptr
                 || bob->gadget(GadgetsRace) != nullptr,
             applied);
}

// Each command comes from the teacher, who is allowed to send it, so it is the value that gets it
// refused and not the sender. The last row shows that a press counts only for the sender's own
// uid: 1000 can't press for 2002.
void TestGadgetsManager::badValuesAreIgnored_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("warning");
    QTest::newRow("face 7") << QByteArray(R"({"data":{"number":7},"to_uid":0,"type":21,"ver":1})")
                            << QStringLiteral("GadgetsMessageHandler: dice face 7 ignored");
    QTest::newRow("face 255") << QByteArray(R"({"data":{"number":255},"to_uid":0,"type":21,"ver":1})")
                              << QStringLiteral("GadgetsMessageHandler: dice face 255 ignored");
    QTest::newRow("negative time") << QByteArray(R"({"data":{"time":-5},"to_uid":0,"type":24,"ver":1})")
                                   << QStringLiteral("GadgetsMessageHandler: timer start with -5 seconds ignored");
    QTest::newRow("unknown gadget") << QByteArray(R"({"data":{"type":4},"to_uid":0,"type":20,"ver":1})")
                                    << QStringLiteral("GadgetsMessageHandler: destroy of unknown gadget 4 ignored");
    QTest::newRow("press for someone else") << QByteArray(R"({"data":{"student":1,"uid":2002},"to_uid":0,"type":22,"ver":1})")
                                            << QStringLiteral("GadgetsMessageHandler: dropped a race press for 2002 sent by 1000");
}

void TestGadgetsManager::badValuesAreIgnored()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, warning);
    startClass();
    GadgetsManager *assistant = side(kAssistant).manager.get();
    // Does more than silence the warning: the test fails if exactly this text never appears.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    assistant->onCtrlMessage(kTeacher, command);
    QVERIFY(!assistant->gadget(GadgetsDice));
    QVERIFY(!assistant->gadget(GadgetsTimer));
    QVERIFY(!assistant->gadget(GadgetsRace));
}

void TestGadgetsManager::timerStartReachesEveryone()
{
    GadgetsInitialState state = quickRaces();
    // A last length without a remaining time opens no timer; it only sets the time a new one
    // starts with.
    state.last_counter_cnt = 90;
    startClass(state);
    Side &teacher = side(kTeacher);
    auto *timer = qobject_cast<TimerGadgetsView *>(teacher.manager->createGadget(GadgetsTimer));
    QVERIFY(timer);
    QTRY_COMPARE(timer->currentTime(), 90);
    // Nothing is sent until the start.
    QVERIFY(!side(kAnn).timer());
    // The start must send the value as changed in the view, 45, and not the 90 it was opened with.
    timer->setValue(45);
    emit timer->startButtonClicked();
    for (uint uid : {kAnn, kBob, kAssistant}) {
        QTRY_VERIFY(side(uid).timer());
        QCOMPARE(side(uid).timer()->clockStatus(), int(TimerGadgetsView::Running));
        // The clocks are already running when they are looked at, so up to two seconds may have
        // gone by.
        QVERIFY(side(uid).timer()->currentTime() <= 45 && side(uid).timer()->currentTime() >= 43);
    }
    QCOMPARE(bodyOf(requests("start_counter").at(0)).value("counter_cnt").toInt(), 45);
    QCOMPARE(timer->clockStatus(), int(TimerGadgetsView::Running));
    // The length of a started timer becomes the default for the next one.
    QCOMPARE(timerDefaultLength(), 45);
}

void TestGadgetsManager::closingClosesEverywhere()
{
    startClass();
    Side &teacher = side(kTeacher);
    // A QPointer turns null when the view is deleted, so the wait below can see it go without
    // touching a dead object.
    QPointer<GadgetsView> dice = teacher.manager->createGadget(GadgetsDice);
    for (uint uid : {kAnn, kBob, kAssistant})
        QTRY_VERIFY(side(uid).dice());
    // Opening an open gadget again keeps the one view.
    QCOMPARE(teacher.manager->createGadget(GadgetsDice), dice.data());
    // The service is down: the gadget closes all the same.
    QVERIFY(m_sandbox.setFault(kApi + "destroy_class_tool", {{"status", 500}}));
    emit dice->closed();
    QTRY_VERIFY_WITH_TIMEOUT(!dice, 3000);
    QVERIFY(!teacher.manager->gadget(GadgetsDice));
    for (uint uid : {kAnn, kBob, kAssistant})
        QTRY_VERIFY_WITH_TIMEOUT(!side(uid).dice(), 3000);
    // The service was still asked to destroy the dice; its refusal just didn't hold up the closing
    // here or on the other sides.
    QCOMPARE(bodyOf(requests("destroy_class_tool").at(0)).value("type").toInt(), int(GadgetsDice));
}

// For the dice and the timer -1 means closed, while 0 is a real state: dice opened but not thrown,
// shown as face 1, or a timer that has run out. Values beyond that range, such as 9 or -7, open
// nothing. The timer column holds the clock status, 1 for running and 2 for finished.
void TestGadgetsManager::restore_data()
{
    QTest::addColumn<uint>("uid");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("dice");  // -1: not open
    QTest::addColumn<int>("timer"); // -1: not open, else the status
    QTest::addColumn<QString>("race"); // empty: not open, else the face

    const QByteArray none = R"({"code":0})";
    QTest::newRow("nothing open") << kTeacher << none << -1 << -1 << QString();
    QTest::newRow("dice 0 shows 1") << kAnn << QByteArray(R"({"sifter":{"sifter_result":0}})") << 1 << -1 << QString();
    QTest::newRow("dice 4") << kAssistant << QByteArray(R"({"sifter":{"sifter_result":4}})") << 4 << -1 << QString();
    QTest::newRow("dice -1 closed") << kAnn << QByteArray(R"({"sifter":{"sifter_result":-1}})") << -1 << -1 << QString();
    QTest::newRow("dice 9 ignored") << kAnn << QByteArray(R"({"sifter":{"sifter_result":9}})") << -1 << -1 << QString();
    QTest::newRow("timer 0 finished")
        << kBob << QByteArray(R"({"counter":{"last_counter_cnt":60,"counter_remain":0}})") << -1 << 2 << QString();
    QTest::newRow("timer running")
        << kBob << QByteArray(R"({"counter":{"last_counter_cnt":60,"counter_remain":20}})") << -1 << 1 << QString();
    QTest::newRow("timer -1 closed")
        << kBob << QByteArray(R"({"counter":{"last_counter_cnt":60,"counter_remain":-1}})") << -1 << -1 << QString();
    QTest::newRow("timer -7 ignored")
        << kBob << QByteArray(R"({"counter":{"last_counter_cnt":60,"counter_remain":-7}})") << -1 << -1 << QString();
    // A race that ended with winner 2002. Only the controller gets it back, at the finish face,
    // because the controller still has to confirm it; a participant and an observer open nothing.
    const QByteArray ended = R"({"preempt_answer":{"preempt_choice":2002,"preempt_remain":0,"choice_flag":1}})";
    QTest::newRow("controller race ended") << kTeacher << ended << -1 << -1 << QStringLiteral("finish");
    QTest::newRow("participant race ended") << kAnn << ended << -1 << -1 << QString();
    QTest::newRow("observer race ended") << kAssistant << ended << -1 << -1 << QString();
    QTest::newRow("controller race without winner")
        << kTeacher << QByteArray(R"({"preempt_answer":{"preempt_choice":0,"preempt_remain":0,"choice_flag":-1}})")
        << -1 << -1 << QStringLiteral("finish");
}

void TestGadgetsManager::restore()
{
    QFETCH(uint, uid);
    QFETCH(QByteArray, reply);
    QFETCH(int, dice);
    QFETCH(int, timer);
    QFETCH(QString, race);
    // The reply goes through the same parser as a real one. All four sides restore from it, but a
    // row checks only the side it names.
    startClass(readGadgetsState(QJsonDocument::fromJson(reply).object()));
    Side &s = side(uid);
    QCOMPARE(s.dice() ? s.dice()->face() : -1, dice);
    QCOMPARE(s.timer() ? s.timer()->clockStatus() : -1, timer);
    QCOMPARE(s.race() ? s.race()->face() : QString(), race);
    // The restore announces nothing.
    QTest::qWait(200);
    QCOMPARE(requests("sifter_result").size(), 0);
}

void TestGadgetsManager::restoredRunningRaceFinishesAfterTheRemainingTime()
{
    GadgetsInitialState state = quickRaces();
    // No winner chosen and time still left make this a race in progress, which the controller has
    // to bring to its end.
    state.preempt_choice = 0;
    state.preempt_remain = 1;
    state.preempt_uids = {int(kBob)};
    startClass(state);
    Side &teacher = side(kTeacher);
    // The view is created at once but stays hidden until the remaining second is over; the list of
    // presses is already filled in, so the draw can use it.
    RaceGadgetsView *race = teacher.race();
    QVERIFY(race);
    QVERIFY(!race->isVisible());
    QCOMPARE(*teacher.manager->messageHandler()->raceJoinList(), QList<int>{int(kBob)});
    QVERIFY(!side(kAnn).race());
    QTRY_VERIFY_WITH_TIMEOUT(race->isVisible(), 4000);
    // Bob is the only one who pressed, so the draw has one possible result and the uid can be
    // checked exactly.
    QTRY_COMPARE_WITH_TIMEOUT(race->winnerId(), int(kBob), 4000);
    QCOMPARE(bodyOf(requests("preemptive_choice").at(0)).value("uid").toInt(), int(kBob));
}

void TestGadgetsManager::restoredRaceTimeIsBounded_data()
{
    QTest::addColumn<int>("remainSeconds");
    QTest::addColumn<int>("expectedMs");
    QTest::newRow("a few seconds") << 5 << 5000;
    // The limit itself: 3600 seconds pass through unchanged, and the larger values below are cut
    // to the same hour.
    QTest::newRow("exactly an hour") << 3600 << 3600 * 1000;
    // In milliseconds these wrap to a moment far too soon, to a negative time, to -1000.
    QTest::newRow("wraps to 704 ms") << 4294968 << 3600 * 1000;
    // 2147484 * 1000 is 2147484000, just above the largest 32-bit int, 2147483647, so an int
    // product would turn negative. The row above passes 2^32 in the same way: 4294968000 -
    // 4294967296 = 704.
    QTest::newRow("wraps negative") << 2147484 << 3600 * 1000;
    QTest::newRow("largest int") << std::numeric_limits<int>::max() << 3600 * 1000;
}

// However long the service says a restored race still runs, it ends within the longest a race
// may take, never at once and never not at all.
void TestGadgetsManager::restoredRaceTimeIsBounded()
{
    QFETCH(int, remainSeconds);
    QFETCH(int, expectedMs);
    GadgetsInitialState state = quickRaces();
    // Choice 0 with time left again makes a running race, so the teacher's manager arms its timer
    // and keeps the view hidden.
    state.preempt_choice = 0;
    state.preempt_remain = remainSeconds;
    state.preempt_uids = {int(kBob)};
    startClass(state);
    Side &teacher = side(kTeacher);
    QVERIFY(teacher.race());
    QVERIFY(!teacher.race()->isVisible());
    // For 5 seconds the value must lie above 3000 and at most at 5250 ms: up to two seconds may
    // pass before it is read, and a coarse timer may be set up to 5% long.
    const int remaining = teacher.manager->restoredRaceRemainingMs();
    // A coarse timer may fire up to 5% late.
    QVERIFY2(remaining > expectedMs - 2000 && remaining <= expectedMs + expectedMs / 20,
             qPrintable(QString::number(remaining)));
}

void TestGadgetsManager::commandsBeforeTheRestoreWait()
{
    // Set up by hand because startClass() would restore the state at once, and the test needs the
    // time between the role being set and the restore.
    Side &bob = side(kBob);
    bob.canvas->show();
    bob.manager->setCanvasView(bob.canvas.get());
    bob.manager->setClassMode(GadgetParticipant);
    // Before the restore a gadget asked for locally is refused with a warning, whereas commands
    // from the room are kept for later.
    QTest::ignoreMessage(QtWarningMsg, "createGadget failed, m_initialized: false,m_initializing: false");
    QVERIFY(!bob.manager->createGadget(GadgetsDice));
    bob.manager->onCtrlMessage(kTeacher, R"({"data":{"number":0},"to_uid":0,"type":21,"ver":1})");
    bob.manager->onCtrlMessage(kTeacher, R"({"data":{"time":30},"to_uid":0,"type":24,"ver":1})");
    // Not gadget commands, and forged ones, wait too but change nothing later.
    bob.manager->onCtrlMessage(kAnn, R"({"data":{"time":10},"to_uid":0,"type":24,"ver":1})");
    bob.manager->onCtrlMessage(kTeacher, R"({"data":{},"to_uid":0,"type":7,"ver":1})");
    QCOMPARE(bob.manager->queuedCommandCount(), 3);
    QVERIFY(!bob.dice() && !bob.timer());
    // Carries out the waiting commands before it returns, so the gadgets can be checked right
    // away.
    bob.manager->setInitialState(quickRaces());
    QCOMPARE(bob.manager->queuedCommandCount(), 0);
    QVERIFY(bob.dice());
    QVERIFY(bob.timer());
    // 30 comes from the teacher's command. Ann's came later and asked for 10, so it would have
    // shown here had it been applied.
    QCOMPARE(bob.timer()->currentTime(), 30);
}

void TestGadgetsManager::afterResetNothingOpens()
{
    startClass();
    Side &teacher = side(kTeacher);
    QPointer<GadgetsView> dice = teacher.manager->createGadget(GadgetsDice);
    QVERIFY(dice);
    // Closes the open dice and takes the manager back to its state before the restore. The view
    // may be deleted a little later, hence the wait.
    teacher.manager->reset();
    QTRY_VERIFY(!dice);
    QVERIFY(!teacher.manager->gadget(GadgetsDice));
    // The same refusal as before a first restore: both flags are off again.
    QTest::ignoreMessage(QtWarningMsg, "createGadget failed, m_initialized: false,m_initializing: false");
    QVERIFY(!teacher.manager->createGadget(GadgetsTimer));
    side(kAnn).manager->reset();
    side(kAnn).manager->onCtrlMessage(kTeacher, R"({"data":{"number":0},"to_uid":0,"type":21,"ver":1})");
    QVERIFY(!side(kAnn).dice());
    // The role outlives a reset.
    QCOMPARE(teacher.manager->classMode(), int(GadgetController));
}

void TestGadgetsManager::lateJoinerSeesTheTimerCountedDown()
{
    startClass();
    Side &teacher = side(kTeacher);
    auto *timer = qobject_cast<TimerGadgetsView *>(teacher.manager->createGadget(GadgetsTimer));
    QTRY_COMPARE(timer->currentTime(), 60);
    // Started before the click, so it never shows less time than the clock has run. On a slow
    // machine, after 3400 ms, the restored time may lie from 60 - 3 - 1 = 56 to 59.
    QElapsedTimer span;
    span.start();
    emit timer->startButtonClicked();
    QTRY_COMPARE(requests("start_counter").size(), 1);
    // Slightly more than a second, so at least one whole second has gone from the 60 when the late
    // student asks.
    QTest::qWait(1100);

    // A student joins about a second later and restores from the service.
    RoomParticipant *late = m_room->joinStudent(2003, QStringLiteral("Cid"));
    QVERIFY(late);
    // This manager isn't connected to the room's control messages, so a timer that appears in it
    // can only have come from the service's state.
    GadgetsManager manager(late->wrapper.get());
    manager.setCourseProvider([this] { return m_course; });
    QWidget canvas;
    canvas.resize(900, 600);
    canvas.show();
    manager.setCanvasView(&canvas);
    manager.setClassMode(GadgetParticipant);
    GadgetHttpHelper client(m_course);
    // Connected before the request goes out and after the canvas and the role are set, because the
    // reply goes straight into setInitialState().
    connect(&client, &GadgetHttpHelper::gadgetsStatePrepared, &manager, &GadgetsManager::setInitialState);
    client.fetchAllGadgetStatus();
    QTRY_VERIFY(manager.gadget(GadgetsTimer));
    auto *restored = qobject_cast<TimerGadgetsView *>(manager.gadget(GadgetsTimer));
    // A clock restored with time left has to be running already, not just opened at the right
    // number.
    QCOMPARE(restored->clockStatus(), int(TimerGadgetsView::Running));
    // From the start to the answer less than two seconds passed, unless the machine was slow;
    // then the restored clock has counted down by the whole seconds that passed, at least one.
    if (span.elapsed() < 2000)
        QCOMPARE(restored->currentTime(), 59);
    else
        QVERIFY2(restored->currentTime() <= 59
                     && restored->currentTime() >= 60 - int(span.elapsed() / 1000) - 1,
                 qPrintable(QStringLiteral("%1 after %2 ms").arg(restored->currentTime()).arg(span.elapsed())));
    m_room->remove(late);
}

QTEST_MAIN(TestGadgetsManager)
#include "tst_gadgetsmanager.moc"
