// The wrapper's room actions against the in-process room hub: the calls they make, what the
// other participants receive, and the statistics events they post.

#include "roomtestsupport.h"

#include "base/locale.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/room/rotatestagemanager.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/globalnetworkmanager.h"
#include "tests/sdk/roomwire/recordingsink.h"
#include "tests/support/crossthreadspy.h"
#include "tests/support/sandboxprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>
#include <QtTest>

#include <functional>

using namespace OV;
using namespace OV::Test;
using namespace RoomWire;
using OV::Test::SandboxProcess;

namespace {

// The room and user numbers are repeated as literals in the expected call and event strings below,
// so changing one here means changing those strings too.
constexpr unsigned kRoom = 41;
constexpr unsigned kMe = 100;
constexpr unsigned kStudent = 200;

using Action = std::function<int(ZoneFrameWrapper *)>;

// Expected JSON comes from the same serializer the wrapper uses, so the comparisons check which
// command was sent and with which values, without fixing the field order by hand.
QString jsonOf(const BaseCmd &command)
{
    return QString::fromUtf8(serializeCmd(&command));
}

// A second participant in the same room, seeing what the wrapper's frame sends.
struct Peer
{
    // The sink is handed to the frame by plain pointer. It outlives the frame because the
    // destructor body destroys the frame before the members go away.
    RecordingSink sink;
    IZoneFrame *frame = nullptr;

    // Returns false when the frame cannot be created, initialised or connected. A frame whose init
    // or connect failed stays in the member, and the destructor still releases it.
    bool join(unsigned uid, unsigned identity)
    {
        frame = Control::createFrame();
        if (!frame || frame->init(&sink, nullptr, &sink, 1) != 0)
            return false;
        // The identity is not part of the JoinInfo filled in here; it is registered with the hub
        // by uid, and that happens before connectRoom so that the peer enters with the right role.
        Control::setIdentity(uid, identity);
        JoinInfo info;
        info.uid = uid;
        info.room_id = kRoom;
        info.user_name = "peer";
        return frame->connectRoom(&info) == 0;
    }
    // Flushes the frame first, so that messages still queued for this peer are in the sink before
    // its lines starting with the prefix are read.
    QStringList lines(const QString &prefix)
    {
        Control::flush(frame);
        return sink.lines(prefix);
    }
    // The null check covers a Peer that never got a frame, for example when join was not called.
    ~Peer()
    {
        if (frame)
            Control::destroyFrame(frame);
    }
};

} // namespace

// QTest stores each column value through the meta-type system, so addColumn and QFETCH need Action
// declared. It stands at global scope, before the first use, because the macro specialises a Qt
// template.
Q_DECLARE_METATYPE(Action)

class TestRoomActions final : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. Test mode moves the standard paths to test locations, and the
    // message handler has to be in place before any test can take log lines from LogRecorder.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qInstallMessageHandler(&LogRecorder::handler);
        Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    }

    // QTest calls this before every data row, so each row starts from a fresh room that holds only
    // student 200 with no state bits set. A test that needs other state adds the user again
    // itself.
    void init()
    {
        resetRoomWorld();
        Control::addRemoteUser(kRoom, UserInfo{kStudent, 0, kIdentityStudent, "s"});
    }

    // Runs after a failed row as well, so a test that returned early leaves nothing behind for the
    // next one.
    void cleanup() { resetRoomWorld(); }

    // Each row gives the local identity, the action, the one SDK call it must make and the event
    // it must post. The call reads operation, uid, state bits; the event reads event number, uid,
    // first parameter. "mic on" is thus operation 3 on user 200 with bit 1, then event 10002 about
    // user 200 with the local user 100 as parameter.
    void userStateOperations_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("event");

        using W = ZoneFrameWrapper;
        const uint teacher = kIdentityTeacher;
        const uint student = kIdentityStudent;
        // Taking the action as an Action parameter converts each lambda to the column's type.
        // Streaming a bare lambda into the row would not match the column declared above.
        auto row = [](const char *name, uint identity, Action action, const QString &call,
                      const QString &event) {
            QTest::newRow(name) << identity << action << call << event;
        };
        // With a single user, operation 3 sets the given bits and operation 4 clears them.
        row("mic on", teacher, [](W *w) { return w->setUserMic(kStudent, true); },
            "setUserState(3,200,1)", "10002/200/100");
        row("mic off", teacher, [](W *w) { return w->setUserMic(kStudent, false); },
            "setUserState(4,200,1)", "10003/200/100");
        // Stage is bit 2 and microphone is bit 1, so both together give 3 in one call. Only the
        // stage event is posted; the microphone brings no event of its own.
        row("stage on with mic", teacher, [](W *w) { return w->setUserStage(kStudent, true, true); },
            "setUserState(3,200,3)", "10000/200/100");
        row("stage on without mic", teacher,
            [](W *w) { return w->setUserStage(kStudent, true, false); },
            "setUserState(3,200,2)", "10000/200/100");
        // 115 is 64 + 32 + 16 + 2 + 1: leaving the stage also takes away the pen, the big head,
        // the board and the microphone. Chat, bit 4, is not in the mask and so is left as it was.
        row("stage off, another user", teacher,
            [](W *w) { return w->setUserStage(kStudent, false, true); },
            "setUserState(4,200,115)", "10001/200/100");
        // A teacher stepping down clears only 2 + 1 = 3, so the board, pen and big head bits are
        // not touched. The next row shows that a local student gets the full mask, so the role
        // matters and not just being the local user.
        row("stage off, the local teacher", teacher,
            [](W *w) { return w->setUserStage(kMe, false, true); },
            "setUserState(4,100,3)", "10001/100/100");
        row("stage off, the local student", student,
            [](W *w) { return w->setUserStage(kMe, false, true); },
            "setUserState(4,100,115)", "10001/100/100");
        // The chat pair is numbered the other way round from the microphone pair.
        row("chat on", teacher, [](W *w) { return w->setUserChat(kStudent, true); },
            "setUserState(3,200,4)", "10012/200/100");
        row("chat off", teacher, [](W *w) { return w->setUserChat(kStudent, false); },
            "setUserState(4,200,4)", "10011/200/100");
        row("board on", teacher, [](W *w) { return w->setUserAuthorized(kStudent, true); },
            "setUserState(3,200,16)", "10004/200/100");
        row("board off", teacher, [](W *w) { return w->setUserAuthorized(kStudent, false); },
            "setUserState(4,200,16)", "10005/200/100");
        row("pen on", teacher, [](W *w) { return w->setUserPenAuthorized(kStudent, true); },
            "setUserState(3,200,64)", "10006/200/100");
        row("pen off", teacher, [](W *w) { return w->setUserPenAuthorized(kStudent, false); },
            "setUserState(4,200,64)", "10007/200/100");
        // An empty event string means that the action must post nothing at all; the state call is
        // still expected.
        row("big head on", teacher, [](W *w) { return w->setUserHeadState(kStudent, true); },
            "setUserState(3,200,32)", "");
        row("big head off", teacher, [](W *w) { return w->setUserHeadState(kStudent, false); },
            "setUserState(4,200,32)", "");
        // Kicking out goes through the same state call: it sets bit 8 on the user, and no separate
        // SDK method is expected here.
        row("kick out", teacher, [](W *w) { return w->kickOutUser(kStudent); },
            "setUserState(3,200,8)", "10016/200/100");
        // Operations 5 and 6 are the set and clear pair for the whole room, with uid 0. Closing
        // the microphones therefore clears bit 1 with operation 6, although the argument is true.
        // With no single target, the event names the local user 100 and leaves the parameter
        // empty.
        row("close all mics", teacher, [](W *w) { return w->setAllMicrophonesClosed(true); },
            "setUserState(6,0,1)", "10014/100/");
        row("open all mics", teacher, [](W *w) { return w->setAllMicrophonesClosed(false); },
            "setUserState(5,0,1)", "10013/100/");
        row("all on stage", teacher, [](W *w) { return w->setAllOnStage(true); },
            "setUserState(5,0,2)", "");
        row("all off stage", teacher, [](W *w) { return w->setAllOnStage(false); },
            "setUserState(6,0,2)", "");
        // The value 4 goes out with the room-wide operations here, while in the chat rows the same
        // 4 goes out with the single-user operations. The operation has to be read together with
        // the value.
        row("answer sheet on", teacher, [](W *w) { return w->setAnswerSheetMode(true); },
            "setUserState(5,0,4)", "");
        row("answer sheet off", teacher, [](W *w) { return w->setAnswerSheetMode(false); },
            "setUserState(6,0,4)", "");
    }
    // Joins with the row's identity, runs the action once and compares complete lists, so an
    // additional state call or event fails the row just as a missing one does.
    void userStateOperations()
    {
        QFETCH(uint, identity);
        QFETCH(Action, action);
        QFETCH(QString, call);
        QFETCH(QString, event);
        ZoneFrameWrapper *w = joinedWrapper(kRoom, kMe, identity);
        QVERIFY(w);
        // The recorder is installed after joining and before the action, so the list holds what is
        // posted from this point on.
        StatisticRecorder stats;
        stats.install(w);

        QCOMPARE(action(w), 0);
        QCOMPARE(callsOf(w->zoneFrame(), {"setUserState"}), QStringList({call}));
        QCOMPARE(stats.events, event.isEmpty() ? QStringList() : QStringList({event}));
        // The event strings show only three fields; this check covers the rest, which these
        // actions must leave at their defaults.
        QCOMPARE(stats.nonDefaultFields, 0);
    }

    // Nothing happened, so nothing is reported.
    void failedUserStateCallsPostNothing_data()
    {
        // Every action runs twice: once without a frame, where the SDK cannot be reached, and once
        // in a room where the SDK itself refuses.
        QTest::addColumn<bool>("withFrame");
        QTest::addColumn<Action>("action");
        using W = ZoneFrameWrapper;
        // User 999 is never added to the room, so a call that names it is refused by the hub.
        const QVector<QPair<const char *, Action>> actions{
            {"mic", [](W *w) { return w->setUserMic(999, true); }},
            {"stage on", [](W *w) { return w->setUserStage(999, true, true); }},
            {"stage off", [](W *w) { return w->setUserStage(999, false, true); }},
            {"chat", [](W *w) { return w->setUserChat(999, true); }},
            {"board", [](W *w) { return w->setUserAuthorized(999, true); }},
            {"pen", [](W *w) { return w->setUserPenAuthorized(999, false); }},
            {"kick out", [](W *w) { return w->kickOutUser(999); }},
            {"all mics", [](W *w) { return w->setAllMicrophonesClosed(true); }},
        };
        for (const auto &a : actions) {
            // The formatted tag ends with the action's name, and the test below looks at that
            // ending to pick out the "all mics" row.
            QTest::addRow("no frame, %s", a.first) << false << a.second;
            QTest::addRow("unknown user, %s", a.first) << true << a.second;
        }
    }
    void failedUserStateCallsPostNothing()
    {
        QFETCH(bool, withFrame);
        QFETCH(Action, action);
        ZoneFrameWrapper *w = ZoneFrameWrapper::instance();
        if (withFrame) {
            // The all-users call cannot fail on a user, only on a room: leave the room.
            w = joinedWrapper(kRoom, kMe, kIdentityTeacher);
            QVERIFY(w);
            // After leaving, the frame still exists, so the wrapper still makes its call and the
            // refusal comes from the SDK.
            if (QString(QTest::currentDataTag()).endsWith("all mics"))
                w->zoneFrame()->leaveRoom();
        }
        StatisticRecorder stats;
        stats.install(w);
        QCOMPARE(action(w), -1);
        // Tells the two failures apart: with a frame the call was made once and refused, without
        // one it was never made. In the second case callsOf is given a null frame and must return
        // an empty list.
        QCOMPARE(callsOf(w->zoneFrame(), {"setUserState"}).size(), withFrame ? 1 : 0);
        QCOMPARE(stats.events, QStringList());
    }

    // Both directions are covered for board and pen, because answer sheet mode blocks taking the
    // right away as well as granting it.
    void answerSheetModeRefusesAuthorization_data()
    {
        QTest::addColumn<Action>("action");
        using W = ZoneFrameWrapper;
        // The explicit Action conversion is needed as the lambda goes straight into the row,
        // without a typed helper in between.
        QTest::newRow("board on") << Action([](W *w) { return w->setUserAuthorized(kStudent, true); });
        QTest::newRow("board off") << Action([](W *w) { return w->setUserAuthorized(kStudent, false); });
        QTest::newRow("pen on") << Action([](W *w) { return w->setUserPenAuthorized(kStudent, true); });
        QTest::newRow("pen off") << Action([](W *w) { return w->setUserPenAuthorized(kStudent, false); });
    }
    // Runs the same action first with the mode on, where the wrapper must refuse it on its own,
    // and then with the mode off, where it must go through.
    void answerSheetModeRefusesAuthorization()
    {
        QFETCH(Action, action);
        ZoneFrameWrapper *w = joinedWrapper(kRoom, kMe, kIdentityTeacher);
        QVERIFY(w);
        StatisticRecorder stats;
        stats.install(w);
        OV::Test::CrossThreadSpy refused(w, &ZoneFrameWrapper::signal_answer_sheet_authorization_error);
        OV::Test::CrossThreadSpy modeNotices(w, &ZoneFrameWrapper::signal_on_room_state_change_notify);

        QCOMPARE(w->setAnswerSheetMode(true), 0);
        // The wrapper takes the new mode as soon as the call is accepted, before the room's notice
        // arrives.
        QVERIFY(w->isAnswerSheetMode());
        // The room tells the mode it took later; a late notice would undo the change below.
        QTRY_COMPARE(modeNotices.count(), 1);
        // Switching the mode is itself a setUserState call. Without clearing the log it would show
        // up in the empty list expected below.
        Control::clearCallLog(w->zoneFrame());
        QCOMPARE(action(w), -1);
        // The refusal is announced by a signal, and neither an SDK call nor an event may follow
        // it.
        QCOMPARE(refused.count(), 1);
        QCOMPARE(callsOf(w->zoneFrame(), {"setUserState"}), QStringList());
        QCOMPARE(stats.events, QStringList());

        QCOMPARE(w->setAnswerSheetMode(false), 0);
        // The action is allowed straight after switching off, with no wait for the second notice.
        QCOMPARE(action(w), 0);
        QCOMPARE(refused.count(), 1);
        // The single event belongs to the action; switching the mode on and off posts none.
        QCOMPARE(stats.events.size(), 1);
        // Waits for the second notice before reading the mode again, so the check also shows that
        // the room's own notice leaves it off.
        QTRY_COMPARE(modeNotices.count(), 2);
        QVERIFY(!w->isAnswerSheetMode());
    }

    // The frame is still there after leaving but the SDK refuses the call, so the wrapper must
    // keep its old mode instead of setting it in advance.
    void answerSheetModeFollowsOnlyAcceptedCalls()
    {
        ZoneFrameWrapper *w = joinedWrapper(kRoom, kMe, kIdentityTeacher);
        QVERIFY(w);
        w->zoneFrame()->leaveRoom();
        QCOMPARE(w->setAnswerSheetMode(true), -1);
        QVERIFY(!w->isAnswerSheetMode());
    }

    // In the call text the first number is the kind of id, 0 for objects and 1 for the z order,
    // and the second is how many are wanted. Only the teacher asks for 5000; the assistant gets
    // the student's 1000.
    void objectIdRange_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<QString>("call");
        QTest::addColumn<uint>("size");
        QTest::newRow("teacher") << uint(kIdentityTeacher) << "requestAtomicId(0,5000)" << 5000u;
        QTest::newRow("student") << uint(kIdentityStudent) << "requestAtomicId(0,1000)" << 1000u;
        QTest::newRow("assistant") << uint(kIdentityAssistant) << "requestAtomicId(0,1000)" << 1000u;
    }
    void objectIdRange()
    {
        QFETCH(uint, identity);
        QFETCH(QString, call);
        QFETCH(uint, size);
        ZoneFrameWrapper *w = joinedWrapper(kRoom, kMe, identity);
        QVERIFY(w);
        OV::Test::CrossThreadSpy ids(w, &ZoneFrameWrapper::signal_on_atomic_id_notify);
        w->requestObjectIdRange();
        w->requestZOrderId();
        // Both requests are logged at once and in the order they were made, while the answers
        // arrive later and have to be waited for.
        QCOMPARE(callsOf(w->zoneFrame(), {"requestAtomicId"}),
                 QStringList({call, "requestAtomicId(1,1)"}));
        QTRY_COMPARE(ids.count(), 2);
        QCOMPARE(ids.at(0).at(0).toUInt(), 0u);
        // The notice carries kind, start and end, and end minus start must equal the size asked
        // for. Only the difference is compared, as the start is up to the hub.
        QCOMPARE(ids.at(0).at(2).toUInt() - ids.at(0).at(1).toUInt(), size);
        QCOMPARE(ids.at(1).at(0).toUInt(), 1u);
    }

    // Covers the wrapper before any room is joined: methods with a result must report failure, and
    // those without one must do nothing.
    void noFrameSendsNothing()
    {
        ZoneFrameWrapper *w = ZoneFrameWrapper::instance();
        QVERIFY(!w->zoneFrame());
        StatisticRecorder stats;
        stats.install(w);
        OV::Test::CrossThreadSpy praised(w, &ZoneFrameWrapper::signal_user_praised);
        OV::Test::CrossThreadSpy handup(w, &ZoneFrameWrapper::signal_user_handup);
        OV::Test::CrossThreadSpy ids(w, &ZoneFrameWrapper::signal_on_atomic_id_notify);
        PraiseCmd praise;
        ChatEvent chat;
        chat.setMsgText("hi");
        QCOMPARE(w->SendCtrlMsg(0, 0, &praise), -1);
        QCOMPARE(w->SendChatMsg(0, 0, &chat), -1);
        QCOMPARE(w->KVSet(1, &praise), -1);
        QCOMPARE(w->KVDelete(1), -1);
        QCOMPARE(w->GivePraise(kStudent), -1);
        QVERIFY(!w->SendHandup());
        QCOMPARE(w->SendReportEcho(kStudent), -1);
        QCOMPARE(w->sendPreOpenCameraMsg(kStudent), -1);
        w->preOpenCamera();
        w->requestObjectIdRange();
        w->requestZOrderId();
        // The start is refused although the interval of 10 is valid, so the missing frame is
        // reason enough.
        QVERIFY(!w->startRotateStage(10, {}));
        // Gives queued signals a chance to arrive first; otherwise the zero counts below could
        // hold merely because nothing had been delivered yet.
        QCoreApplication::processEvents();
        QCOMPARE(praised.count(), 0);
        QCOMPARE(handup.count(), 0);
        QCOMPARE(ids.count(), 0);
        QCOMPARE(stats.events, QStringList());
        // A null command is refused before anything is serialised.
        QCOMPARE(w->SendCtrlMsg(0, 0, nullptr), -1);
        QCOMPARE(w->SendChatMsg(0, 0, nullptr), -1);
    }

    void kvSetLogs_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("result");
        QTest::newRow("stored") << false << 0;
        QTest::newRow("refused") << true << -1;
    }
    // The write is logged before its outcome matters: the info line appears in both rows, and the
    // critical line only when the store refuses.
    void kvSetLogs()
    {
        QFETCH(bool, fails);
        QFETCH(int, result);
        ZoneFrameWrapper *w = joinedWrapper(kRoom, kMe, kIdentityTeacher);
        QVERIFY(w);
        OV::Test::CrossThreadSpy stored(w, &ZoneFrameWrapper::signal_on_kv_op_notify);
        Control::setFailure(Control::Failure::KvSet, fails);
        RotateStageData data;
        data.is_on = true;
        data.time = 30;
        const QByteArray json = serializeCmd(&data);
        QCOMPARE(w->KVSet(0x06000000, &data), result);
        // The key is logged in decimal: 0x06000000 is 6 * 16777216 = 100663296.
        QCOMPARE(LogRecorder::take("KVSet key="),
                 QStringList({logLine(QtInfoMsg, "KVSet key=100663296,value=" + QString(json))}));
        QCOMPARE(LogRecorder::take("ZoneFrameWrapper::KVSet"),
                 fails ? QStringList({logLine(QtCriticalMsg, "ZoneFrameWrapper::KVSet failed")})
                       : QStringList());
        if (!fails) {
            // The store reports the entry to the sender too.
            QTRY_COMPARE(stored.count(), 1);
            QCOMPARE(stored.at(0).at(2).toByteArray(), json);
            QCOMPARE(w->KVDelete(0x06000000), 0);
            QTRY_COMPARE(stored.count(), 2);
            // The first argument of the notice is the operation, and 2 marks a deletion. The count
            // of 2 includes the notice for the earlier write.
            QCOMPARE(stored.at(1).at(0).toUInt(), 2u);
        }
    }

    // The peer sees sender, target, a further number and the JSON. The two helpers address user
    // 300 and send 1 as that number, while the direct SendCtrlMsg call passes on its own 0 and 0.
    // The list also fixes the order of arrival.
    void ctrlMessagesReachThePeer()
    {
        ZoneFrameWrapper *w = joinedWrapper(kRoom, kMe, kIdentityTeacher);
        QVERIFY(w);
        Peer peer;
        QVERIFY(peer.join(300, kIdentityStudent));
        w->preOpenCamera();
        QCOMPARE(w->SendReportEcho(300), 0);
        QCOMPARE(w->sendPreOpenCameraMsg(300), 0);
        PraiseCmd praise;
        praise.uid = 300;
        QCOMPARE(w->SendCtrlMsg(0, 0, &praise), 0);

        ReportEchoCmd echo;
        echo.uid = 300;
        // Left as constructed, since this command names no user; the target shows only in the
        // message's address.
        const PreOpenCameraCmd preOpen;
        QCOMPARE(peer.lines("ctrl("),
                 QStringList({"ctrl(100,300,1," + jsonOf(echo) + ")",
                              "ctrl(100,300,1," + jsonOf(preOpen) + ")",
                              "ctrl(100,0,0," + jsonOf(praise) + ")"}));
        // Opening the camera early is a call on the local frame and sends no message, which is why
        // the peer has three lines and not four.
        QVERIFY(callsOf(w->zoneFrame(), {"preOpenCamera"}).size() == 1);
        QCOMPARE(LogRecorder::take("ZoneFrameWrapper::SendCtrlMsg,json_data:").size(), 3);
        QCOMPARE(LogRecorder::take("ZoneFrameWrapper::sendPreOpenCameraMsg"),
                 QStringList({logLine(QtInfoMsg, "ZoneFrameWrapper::sendPreOpenCameraMsg 300")}));
        // Nobody by that uid: the SDK refuses and the result says so.
        QCOMPARE(w->SendReportEcho(999), -1);
    }

    void praiseAndHandupReportTheRealResult_data()
    {
        QTest::addColumn<bool>("sendFails");
        QTest::newRow("sent") << false;
        QTest::newRow("send refused") << true;
    }
    // The signals must follow the result of the send: the local user may not see a praise or a
    // raised hand that never went out.
    void praiseAndHandupReportTheRealResult()
    {
        QFETCH(bool, sendFails);
        ZoneFrameWrapper *w = joinedWrapper(kRoom, kMe, kIdentityStudent);
        QVERIFY(w);
        Peer peer;
        QVERIFY(peer.join(300, kIdentityTeacher));
        OV::Test::CrossThreadSpy praised(w, &ZoneFrameWrapper::signal_user_praised);
        OV::Test::CrossThreadSpy handup(w, &ZoneFrameWrapper::signal_user_handup);
        Control::setFailure(Control::Failure::CtrlMessage, sendFails);

        QCOMPARE(w->GivePraise(kStudent), sendFails ? -1 : 0);
        QCOMPARE(w->SendHandup(), !sendFails);
        // Counted without waiting, because the wrapper raises both signals itself during the calls
        // and does not wait for an echo from the room.
        QCOMPARE(praised.count(), sendFails ? 0 : 1);
        QCOMPARE(handup.count(), sendFails ? 0 : 1);
        if (!sendFails) {
            QCOMPARE(praised.at(0).at(0).toUInt(), kStudent);
            QCOMPARE(handup.at(0).at(0).toUInt(), kMe);
            const QStringList seen = peer.lines("ctrl(");
            QCOMPARE(seen.size(), 2);
            HandupCmd expected;
            expected.uid = int(kMe);
            // The hand-up is the second message, after the praise. It goes to the whole room with
            // target 0 and carries the sender's own uid in the command.
            QCOMPARE(seen.at(1), "ctrl(100,0,0," + jsonOf(expected) + ")");
        }
        // The praise is logged when it is asked for, so the line is there even if the send is
        // refused.
        QCOMPARE(LogRecorder::take("ZoneFrameWrapper::GivePraise"),
                 QStringList({logLine(QtInfoMsg, "ZoneFrameWrapper::GivePraise uid=200")}));
    }

    // The hand-up command needs the local user's uid. When the lookup fails, SendHandup gives up
    // before anything reaches the SDK, so neither a message nor a signal may appear.
    void handupNeedsTheLocalUser()
    {
        ZoneFrameWrapper *w = joinedWrapper(kRoom, kMe, kIdentityStudent);
        QVERIFY(w);
        OV::Test::CrossThreadSpy handup(w, &ZoneFrameWrapper::signal_user_handup);
        Control::setFailure(Control::Failure::LocalUser, true);
        QVERIFY(!w->SendHandup());
        QCOMPARE(callsOf(w->zoneFrame(), {"sendCtrlMessage"}), QStringList());
        QCOMPARE(handup.count(), 0);
    }

    // The signal goes out for both roles, but only a teacher's client posts the event. It names
    // the student who raised the hand and leaves the parameter empty.
    void receivedHandupAndPraise_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("teacher") << uint(kIdentityTeacher) << QStringList({"10015/200/"});
        QTest::newRow("student") << uint(kIdentityStudent) << QStringList();
    }
    void receivedHandupAndPraise()
    {
        QFETCH(uint, identity);
        QFETCH(QStringList, events);
        ZoneFrameWrapper *w = joinedWrapper(kRoom, kMe, identity);
        QVERIFY(w);
        StatisticRecorder stats;
        stats.install(w);
        OV::Test::CrossThreadSpy handup(w, &ZoneFrameWrapper::signal_user_handup);
        OV::Test::CrossThreadSpy praised(w, &ZoneFrameWrapper::signal_user_praised);
        // The first argument is the sender and the second the user named in the command; they must
        // agree. Here 200 and 200 pass, while 201 and 200 below do not, so one signal is expected
        // from two calls.
        w->OnUserHandup(kStudent, kStudent);
        // Sent by another user for this one: dropped.
        w->OnUserHandup(kStudent + 1, kStudent);
        w->OnUserPraised(kStudent);
        QCOMPARE(handup.count(), 1);
        QCOMPARE(handup.at(0).at(0).toUInt(), kStudent);
        QCOMPARE(praised.count(), 1);
        QCOMPARE(stats.events, events);
        QCOMPARE(LogRecorder::take("ZoneFrameWrapper::OnUserPraised"),
                 QStringList({logLine(QtInfoMsg, "ZoneFrameWrapper::OnUserPraised uid=200")}));
    }

    void chatPostsOnlyWhenSent_data()
    {
        QTest::addColumn<bool>("sendFails");
        QTest::newRow("sent") << false;
        QTest::newRow("send refused") << true;
    }
    // The event carries the message text as its parameter, so it may be posted only once the send
    // has been accepted. A refused message must leave no trace at the peer or in the statistics.
    void chatPostsOnlyWhenSent()
    {
        QFETCH(bool, sendFails);
        ZoneFrameWrapper *w = joinedWrapper(kRoom, kMe, kIdentityStudent);
        QVERIFY(w);
        StatisticRecorder stats;
        stats.install(w);
        Peer peer;
        QVERIFY(peer.join(300, kIdentityTeacher));
        Control::setFailure(Control::Failure::ChatMessage, sendFails);
        ChatEvent chat;
        chat.uid = int(kMe);
        // Mixes Chinese and ASCII characters so that a wrong text encoding shows up in the event
        // or in the JSON.
        chat.setMsgText(QStringLiteral("老师好 ok"));
        QCOMPARE(w->SendChatMsg(0, 0, &chat), sendFails ? -1 : 0);
        QCOMPARE(stats.events, sendFails ? QStringList() : QStringList({"10010/100/老师好 ok"}));
        const QStringList seen = peer.lines("chat(");
        QCOMPARE(seen.size(), sendFails ? 0 : 1);
        if (!sendFails) {
            // Serialises and parses the command again, because comparing two JSON strings alone
            // would not show that the text can be read back unchanged.
            const auto parsed = cmdCast<ChatEvent>(parseCmd(serializeCmd(&chat)));
            QVERIFY(parsed);
            QCOMPARE(seen.at(0), "chat(100,0,0," + jsonOf(chat) + ")");
            QCOMPARE(parsed->msgText(), QStringLiteral("老师好 ok"));
        }
    }

    void errorTexts_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("100") << 100u << QStringLiteral("连接超时");
        QTest::newRow("107") << 107u << QStringLiteral("课程还没开始");
        QTest::newRow("113") << 113u << QStringLiteral("麦序已满");
        QTest::newRow("126") << 126u << QStringLiteral("已达最大同时开麦限制");
        QTest::newRow("902") << 902u << QStringLiteral("禁止的请求");
        QTest::newRow("1000") << 1000u << QStringLiteral("未知错误");
        // Codes without a text of their own, from 0 up to the largest 32-bit value 4294967295,
        // fall back to the same text as code 1000.
        for (uint gap : {0u, 108u, 119u, 123u, 124u, 125u, 130u, 4294967295u})
            QTest::addRow("gap %u", gap) << gap << QStringLiteral("未知错误");
    }
    void errorTexts()
    {
        QFETCH(uint, code);
        QFETCH(QString, text);
        QCOMPARE(zoneErrorText(code), text);
    }

    // Goes through the refusals for a student first, then one full rotation as teacher. One
    // recorder serves both parts, so its final list also shows that none of the refused calls
    // posted anything.
    void rotationStartAndStop()
    {
        Control::setStageSeatLimit(kRoom, 3);
        ZoneFrameWrapper *w = joinedWrapper(kRoom, kMe, kIdentityStudent);
        QVERIFY(w);
        StatisticRecorder stats;
        stats.install(w);
        // Only the teacher rotates.
        QVERIFY(!w->startRotateStage(30, {}));
        QVERIFY(!w->rotateStageManager());
        QVERIFY(!w->pinRotationUser(kStudent));
        // The local user has to rejoin with another identity, so the room is rebuilt. That removes
        // the student added by init, who is added again below, this time already on stage.
        resetRoomWorld();

        Control::addRemoteUser(kRoom, UserInfo{kStudent, kStateStage, kIdentityStudent, "s"});
        w = joinedWrapper(kRoom, kMe, kIdentityTeacher);
        QVERIFY(w);
        // Installed again because the room was reset and joined anew since the first time.
        stats.install(w);
        w->stopRotateStage(); // nothing runs: nothing to report
        // An interval of 0 is refused and must not leave the wrapper marked as rotating.
        QVERIFY(!w->startRotateStage(0, {}));
        QVERIFY(!w->isRotating());
        QVERIFY(w->startRotateStage(30, {}));
        QVERIFY(w->isRotating());
        QVERIFY(w->pinRotationUser(kStudent));
        QVERIFY(w->unpinRotationUser(kStudent));
        QVERIFY(!w->pinRotationUser(kMe)); // the teacher is never in the lists
        // A second start is refused and leaves the running rotation alone.
        QVERIFY(!w->startRotateStage(45, {}));
        QVERIFY(w->isRotating());
        // Still 30 and not 45, so the refused start did not overwrite the running interval.
        QCOMPARE(w->rotateStageManager()->interval(), 30);

        // The guarded pointer turns null when the manager is destroyed. The check comes straight
        // after the stop, with no event loop in between, so the destruction has to happen inside
        // stopRotateStage.
        QPointer<RotateStageManager> manager = w->rotateStageManager();
        w->stopRotateStage();
        QVERIFY(!manager);
        QVERIFY(!w->isRotating());
        w->stopRotateStage();
        // Two starts and three stops were tried as teacher around the one real rotation, yet only
        // one start and one stop are reported, each with the interval of 30.
        QCOMPARE(stats.events, QStringList({"10017/100/30", "10018/100/30"}));
        // The flag can also be set by hand: isRotating then answers true although the manager is
        // gone.
        w->setRotating(true);
        QVERIFY(w->isRotating());
    }

    // Without a poster of its own the wrapper hands its events to the statistics service.
    void statisticsReachTheService()
    {
        // A local server process receives the requests, so the event travels the whole way through
        // the network layer and can be read back.
        SandboxProcess sandbox;
        QString error;
        QVERIFY2(sandbox.start(&error), qPrintable(error));
        ServerUrlList::instance().SetCurrentUrl(sandbox.baseUrl(0));
        // The network manager gets a pointer to this local list, so the list must be detached
        // again before the function ends.
        ServerUrlList failover(QStringList{sandbox.baseUrl(0)});
        GlobalNetworkManager::instance()->setFailoverList(&failover);
        GlobalNetworkManager::instance()->startThread();
        // The service asks this provider for the room and course, and RoomID and CourseID in the
        // expected body come from here.
        Statistic::instance()->setClassroomProvider([](Statistic::ClassroomContext *out) {
            out->roomId = int(kRoom);
            out->courseId = QStringLiteral("c-41");
            return true;
        });

        ZoneFrameWrapper *w = joinedWrapper(kRoom, kMe, kIdentityTeacher);
        QVERIFY(w);
        QCOMPARE(w->setUserMic(kStudent, true), 0);
        // The refused call must not add a request of its own.
        QCOMPARE(w->setUserMic(999, true), -1);
        const QString path = QStringLiteral("/api/v1/statics/new_event");
        QTRY_COMPARE(sandbox.requests(path).size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(
            sandbox.requests(path).at(0).toObject().value("body").toString().toUtf8()).object();
        // The whole body is compared, so an additional or missing field fails too. UID is the
        // student acted on, and Param1 is the local user 100 as text.
        QCOMPARE(body, (QJsonObject{{"EventID", 10002}, {"UID", int(kStudent)}, {"RoomID", int(kRoom)},
                                    {"ClassID", 0}, {"CourseID", "c-41"}, {"Result", 0},
                                    {"Param1", "100"}, {"Param2", ""}, {"Param3", ""},
                                    {"ExtraData", ""}}));
        QTRY_COMPARE(LogRecorder::take("Statistic::PostEvent").size(), 1);

        // Undone in this order so that the network thread has ended before the list it was given
        // is taken away.
        Statistic::instance()->setClassroomProvider(nullptr);
        GlobalNetworkManager::instance()->exitThread();
        GlobalNetworkManager::instance()->setFailoverList(nullptr);
    }
};

// Runs the tests on a QCoreApplication, which provides the event loop the waits need without a
// display.
QTEST_GUILESS_MAIN(TestRoomActions)
#include "tst_roomactions.moc"
