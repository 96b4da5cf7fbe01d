// Stage rotation on the teacher's client against scripted students of the room hub. Steps are
// driven through the manager's slots; one test lets shortened timers run.

#include "roomtestsupport.h"

#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/room/rotatestagemanager.h"

#include <QRegularExpression>

#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace OV;
using namespace OV::Test;
using namespace RoomWire;

namespace {

constexpr unsigned kRoom = 51;
constexpr unsigned kMe = 100;
// Long enough that no timer fires while a test drives the steps itself.
constexpr int kManualSeconds = 600;

using Uids = QVector<uint>;

UserInfo student(unsigned uid, unsigned state = 0)
{
    return UserInfo{uid, state, kIdentityStudent, "s" + std::to_string(uid)};
}

UserInfo assistant(unsigned uid, unsigned state = 0)
{
    return UserInfo{uid, state, kIdentityAssistant, "a" + std::to_string(uid)};
}

// The stage requests and pre-open commands the teacher's frame made, in order.
QStringList rotationCalls(ZoneFrameWrapper *w)
{
    return callsOf(w->zoneFrame(), {"setUserState", "sendCtrlMessage"});
}

} // namespace

class TestRotateStage final : public QObject
{
    Q_OBJECT

private:
    // The teacher joins a room of `users` with `seats` stage seats and starts rotating.
    RotateStageManager *startRotation(const QVector<UserInfo> &users, int seats, int seconds = kManualSeconds,
                                      const Uids &order = {}, int secondMs = 1000)
    {
        Control::setStageSeatLimit(kRoom, seats);
        for (const UserInfo &u : users)
            Control::addRemoteUser(kRoom, u);
        ZoneFrameWrapper *w = joinedWrapper(kRoom, kMe, kIdentityTeacher);
        if (!w)
            return nullptr;
        m_stats.events.clear();
        m_stats.install(w);
        w->setRotateStageSecondMs(secondMs);
        if (!w->startRotateStage(seconds, order))
            return nullptr;
        Control::clearCallLog(w->zoneFrame());
        m_stats.events.clear();
        return w->rotateStageManager();
    }
    ZoneFrameWrapper *wrapper() const { return ZoneFrameWrapper::instance(); }

    StatisticRecorder m_stats;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qInstallMessageHandler(&LogRecorder::handler);
    }
    void init() { resetRoomWorld(); }
    void cleanup() { resetRoomWorld(); }

    void seatLimit_data()
    {
        QTest::addColumn<int>("stageSeats");
        QTest::addColumn<int>("limit");
        QTest::newRow("six seats") << 6 << 5;
        QTest::newRow("unknown") << 0 << 7;
        QTest::newRow("negative is unknown too") << -2 << 7;
        QTest::newRow("two seats") << 2 << 1;
    }
    void seatLimit()
    {
        QFETCH(int, stageSeats);
        QFETCH(int, limit);
        RotateStageManager *m = startRotation({student(201)}, stageSeats);
        QVERIFY(m);
        QCOMPARE(m->seatLimit(), limit);
    }

    void timers_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("rotationMs");
        QTest::addColumn<int>("preOpenMs");
        QTest::newRow("3 s: no pre-open") << 3 << 3000 << -1;
        QTest::newRow("4 s") << 4 << 4000 << 1000;
        QTest::newRow("10 s") << 10 << 10000 << 7000;
        QTest::newRow("a day") << 86400 << 86400000 << 86397000;
    }
    void timers()
    {
        QFETCH(int, seconds);
        QFETCH(int, rotationMs);
        QFETCH(int, preOpenMs);
        RotateStageManager *m = startRotation({student(201), student(202)}, 3, seconds);
        QVERIFY(m);
        QCOMPARE(m->interval(), seconds);
        QCOMPARE(m->rotationTimerMs(), rotationMs);
        QCOMPARE(m->preOpenTimerMs(), preOpenMs);
        m->stop();
        QCOMPARE(m->rotationTimerMs(), -1);
        QCOMPARE(m->preOpenTimerMs(), -1);
        QCOMPARE(m->stageUsers(), Uids());
        QCOMPARE(m->waitingUsers(), Uids());
    }

    void refusedStart()
    {
        Control::addRemoteUser(kRoom, student(201));
        ZoneFrameWrapper *w = joinedWrapper(kRoom, kMe, kIdentityTeacher);
        QVERIFY(w);
        RotateStageManager manager(w);
        QVERIFY(!manager.start(0, 7, {}));
        QVERIFY(!manager.start(-5, 7, {}));
        QVERIFY(!manager.start(10, 0, {}));
        QVERIFY(!manager.isRunning());
        QCOMPARE(manager.waitingUsers(), Uids());
        QCOMPARE(manager.rotationTimerMs(), -1);
        QVERIFY(manager.start(10, 7, {}));
        QVERIFY(!manager.start(20, 7, {}));
        QCOMPARE(manager.interval(), 10);
        QCOMPARE(manager.waitingUsers(), Uids({201}));
    }

    void initialLists()
    {
        RotateStageManager *m = startRotation(
            {student(201, kStateStage), student(202), student(203), assistant(204, kStateStage),
             student(205, kStateStage | kStateBigHead), assistant(206), student(207, kStateBoard)},
            0, kManualSeconds, {203, 999});
        QVERIFY(m);
        // The given users first, then the room's others; the teacher and off-stage
        // assistants are in neither list.
        QCOMPARE(m->waitingUsers(), Uids({203, 202, 207}));
        QCOMPARE(m->stageUsers(), Uids({201, 204, 205}));
        QVERIFY(!m->isPinned(201));
        QVERIFY(m->isPinned(204));
        QVERIFY(m->isPinned(205));
    }

    void rotationStep_data()
    {
        QTest::addColumn<bool>("autoMic");
        QTest::addColumn<QString>("onBits");
        QTest::newRow("stage only") << false << "2";
        QTest::newRow("automatic microphone") << true << "3";
    }
    void rotationStep()
    {
        QFETCH(bool, autoMic);
        QFETCH(QString, onBits);
        if (autoMic)
            Control::setRoomMode(kRoom, kRoomAutoMicOnStage);
        RotateStageManager *m = startRotation(
            {student(201, kStateStage), student(202, kStateStage), student(203), student(204)}, 3);
        QVERIFY(m);
        QCOMPARE(wrapper()->isAutoMicOnStage(), autoMic);
        QCOMPARE(m->stageUsers(), Uids({201, 202}));

        m->OnRotateTimeout();
        // One request to leave and one call: the call does not send anybody else back.
        QCOMPARE(rotationCalls(wrapper()),
                 QStringList({"setUserState(4,201,115)", "setUserState(3,203," + onBits + ")"}));
        QCOMPARE(m_stats.events, QStringList({"10001/201/100", "10000/203/100"}));
        QTRY_COMPARE(m->stageUsers(), Uids({202, 203}));
        QTRY_COMPARE(m->waitingUsers(), Uids({204, 201}));

        Control::clearCallLog(wrapper()->zoneFrame());
        m->OnRotateTimeout();
        QCOMPARE(rotationCalls(wrapper()),
                 QStringList({"setUserState(4,202,115)", "setUserState(3,204," + onBits + ")"}));
        QTRY_COMPARE(m->stageUsers(), Uids({203, 204}));
        QTRY_COMPARE(m->waitingUsers(), Uids({201, 202}));
    }

    void freeSeatNeedsNobodyToLeave()
    {
        RotateStageManager *m = startRotation({student(201, kStateStage), student(202)}, 4);
        QVERIFY(m);
        m->OnPreOpenCameraTimeout();
        m->OnRotateTimeout();
        const PreOpenCameraCmd preOpen;
        const QString preOpenCall =
            QStringLiteral("sendCtrlMessage(202,%1)").arg(serializeCmd(&preOpen).size());
        QCOMPARE(rotationCalls(wrapper()), QStringList({preOpenCall, "setUserState(3,202,2)"}));
        QTRY_COMPARE(m->stageUsers(), Uids({201, 202}));
        QCOMPARE(m->waitingUsers(), Uids());
    }

    void emptyQueueCallsNobody()
    {
        RotateStageManager *m =
            startRotation({student(201, kStateStage), student(202, kStateStage)}, 3);
        QVERIFY(m);
        QCOMPARE(m->waitingUsers(), Uids());
        m->OnRotateTimeout();
        m->OnPreOpenCameraTimeout();
        QCOMPARE(rotationCalls(wrapper()), QStringList());
        QCOMPARE(m_stats.events, QStringList());
    }

    void pinnedStageStallsAndRefusesManualCalls()
    {
        RotateStageManager *m = startRotation(
            {assistant(204, kStateStage), student(205, kStateStage | kStateBigHead), student(203)}, 3);
        QVERIFY(m);
        QCOMPARE(m->stageUsers(), Uids({204, 205}));
        m->OnRotateTimeout();
        m->OnPreOpenCameraTimeout();
        QCOMPARE(wrapper()->setUserStage(203, true, false), -1);
        QCOMPARE(rotationCalls(wrapper()), QStringList());
        QCOMPARE(m_stats.events, QStringList());
        // The teacher's own seat is never refused.
        QCOMPARE(wrapper()->setUserStage(kMe, true, false), 0);
        QCOMPARE(rotationCalls(wrapper()), QStringList({"setUserState(3,100,2)"}));

        // The big head keeps the student pinned; taking it away frees the seat.
        QVERIFY(!wrapper()->unpinRotationUser(205));
        QVERIFY(!wrapper()->unpinRotationUser(204));
        QCOMPARE(wrapper()->setUserHeadState(205, false), 0);
        QTRY_VERIFY(!m->isPinned(205));
        QVERIFY(m->isPinned(204));
        Control::clearCallLog(wrapper()->zoneFrame());
        QCOMPARE(wrapper()->setUserStage(203, true, false), 0);
        QCOMPARE(rotationCalls(wrapper()),
                 QStringList({"setUserState(4,205,115)", "setUserState(3,203,2)"}));
        QTRY_COMPARE(m->stageUsers(), Uids({204, 203}));
        QTRY_COMPARE(m->waitingUsers(), Uids({205}));
    }

    void rightsPinAndUnpin()
    {
        RotateStageManager *m = startRotation(
            {student(201, kStateStage), student(202, kStateStage), student(203)}, 3);
        QVERIFY(m);
        QCOMPARE(wrapper()->setUserAuthorized(201, true), 0);
        QTRY_VERIFY(m->isPinned(201));
        Control::clearCallLog(wrapper()->zoneFrame());
        m->OnRotateTimeout();
        QCOMPARE(rotationCalls(wrapper()),
                 QStringList({"setUserState(4,202,115)", "setUserState(3,203,2)"}));
        QTRY_COMPARE(m->stageUsers(), Uids({201, 203}));

        // The pen right still holds the student after the board right goes.
        QCOMPARE(wrapper()->setUserPenAuthorized(201, true), 0);
        QCOMPARE(wrapper()->setUserAuthorized(201, false), 0);
        Control::flush(wrapper()->zoneFrame());
        QCoreApplication::processEvents();
        QVERIFY(m->isPinned(201));
        QCOMPARE(wrapper()->setUserPenAuthorized(201, false), 0);
        QTRY_VERIFY(!m->isPinned(201));

        // Dragging a tile pins by hand, releasing it unpins; only users on the stage list.
        QVERIFY(wrapper()->pinRotationUser(203));
        QVERIFY(m->isPinned(203));
        QVERIFY(wrapper()->unpinRotationUser(203));
        QVERIFY(!m->isPinned(203));
        QTRY_COMPARE(m->waitingUsers(), Uids({202}));
        QVERIFY(!wrapper()->pinRotationUser(202));
        QVERIFY(!wrapper()->unpinRotationUser(202));
    }

    void teacherIsNeverListed()
    {
        RotateStageManager *m = startRotation({student(201), student(202, kStateStage)}, 3);
        QVERIFY(m);
        QCOMPARE(wrapper()->setUserStage(kMe, true, true), 0);
        QCOMPARE(wrapper()->setUserStage(kMe, false, true), 0);
        QCOMPARE(wrapper()->setUserStage(201, true, true), 0);
        QTRY_COMPARE(m->stageUsers(), Uids({202, 201}));
        QCOMPARE(m->waitingUsers(), Uids());
        QVERIFY(!m->stageUsers().contains(kMe));
    }

    void usersComeAndGo()
    {
        RotateStageManager *m = startRotation({student(201)}, 3);
        QVERIFY(m);
        Control::addRemoteUser(kRoom, student(202));
        Control::addRemoteUser(kRoom, student(203, kStateStage));
        Control::addRemoteUser(kRoom, assistant(204));
        QTRY_COMPARE(m->waitingUsers(), Uids({201, 202}));
        QTRY_COMPARE(m->stageUsers(), Uids({203}));
        Control::removeRemoteUser(kRoom, 201);
        Control::removeRemoteUser(kRoom, 203);
        QTRY_COMPARE(m->waitingUsers(), Uids({202}));
        QTRY_COMPARE(m->stageUsers(), Uids());
    }

    // Each call is preceded by exactly one pre-open of the same student, the lead time before it.
    void preOpenIsAlignedWithTheRotation()
    {
        RotateStageManager *m = startRotation(
            {student(201, kStateStage), student(202), student(203)}, 2, 4, {}, 40);
        QVERIFY(m);
        QCOMPARE(m->rotationTimerMs(), 160);
        QCOMPARE(m->preOpenTimerMs(), 40);
        auto steps = [this] {
            QStringList out;
            for (const QString &call : rotationCalls(wrapper())) {
                if (call.startsWith("sendCtrlMessage("))
                    out << "open " + call.section('(', 1).section(',', 0, 0);
                else if (call.startsWith("setUserState(3,"))
                    out << "call " + call.section(',', 1, 1);
            }
            return out;
        };
        QTRY_VERIFY_WITH_TIMEOUT(steps().filter(QRegularExpression("^call")).size() >= 3, 5000);
        wrapper()->stopRotateStage();
        const QStringList seen = steps().mid(0, 6);
        QCOMPARE(seen, QStringList({"open 202", "call 202", "open 203", "call 203", "open 201",
                                    "call 201"}));
        QCOMPARE(m_stats.events.filter(QRegularExpression("^10018/")),
                 QStringList({"10018/100/4"}));
    }
};

QTEST_GUILESS_MAIN(TestRotateStage)
#include "tst_rotatestage.moc"
