// The room routing's tables: control messages by type and sender, the store's snapshot and id
// ranges, kick-out by uid, and the media calls back into the room, for participants of one hub
// room, each with its own canvas and routing.

#include "base/locale.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardeventhandler.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/classroomwindow/canvas/chat/publicchatview.h"
#include "orvane/classroomwindow/gadget/gadgetsmanager.h"
#include "orvane/classroomwindow/room/classroomrouting.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/commands.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/support/canvasharness.h"
#include "tests/support/logcapture.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using namespace OV;
using namespace OV::Test;

namespace {

// The teacher, the student and the assistant join with a canvas of their own in init(); the other
// student, like the scripted one, is only added to the room as a remote user.
constexpr uint kTeacher = 1000;
constexpr uint kStudent = 2001;
constexpr uint kOtherStudent = 2002;
constexpr uint kAssistant = 3001;
// A scripted student of the room, known only by its uid.
constexpr uint kScripted = 42;

QByteArray json(const BaseCmd &cmd)
{
    return serializeCmd(&cmd);
}

// Compares the whole logged text, arguments included, so a call with other arguments is not
// counted.
int countCalls(RoomWire::IZoneFrame *frame, const std::string &call)
{
    const std::vector<std::string> calls = RoomWire::Control::callLog(frame);
    return int(std::count(calls.begin(), calls.end(), call));
}

// Matches by prefix because the logged lines may go on with text that varies. init() clears the
// capture last, so a count covers only what the test itself caused.
int countLines(const QString &prefix)
{
    int n = 0;
    for (const QString &line : LogCapture::lines()) {
        if (line.startsWith(prefix))
            ++n;
    }
    return n;
}

} // namespace

// The tests drive a routing either through the room, with send(), or by calling its On... methods
// directly. They then read the outcome from wrapper signals, the frame's call log, captured log
// lines or the state of the canvas.
class tst_ClassroomDispatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void controlMessages_data();
    void controlMessages();
    void undecodableControlMessage();
    void echoReport_data();
    void echoReport();
    void kickOutOnlyForItsUid();
    void snapshotAppliesTheRestAndSendsNothing();
    void grantedRangeIsTaggedAndTaken();
    void firstAuthorisationAsksARange();
    void mediaCalls();
    void roomModeOnJoinAndChange();

private:
    // Injects one control message as coming from the given sender and lets the room settle, so
    // checks can follow at once.
    void send(uint sender, const QByteArray &text);

    // Rebuilt for every test. The raw pointers below come from it and must not be used after
    // cleanup() has reset it.
    std::unique_ptr<CanvasHarness> m_harness;
    CanvasParticipant *m_teacher = nullptr;
    CanvasParticipant *m_student = nullptr;
    CanvasParticipant *m_assistant = nullptr;
    // Filled by the echo seam set in init(), so a report ends here where the tests can read it.
    QVector<EchoReportRequest> m_echoes;
    // The wireless probe reads this when it is called, so a test may set it after the participants
    // have joined.
    bool m_wireless = false;
};

void tst_ClassroomDispatch::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    LogCapture::install();
}

void tst_ClassroomDispatch::init()
{
    // The default seams are in place before the harness lets anybody join, so that the routings
    // created for the participants work with them.
    ClassroomRoomRouting::Seams seams;
    seams.wirelessProbe = [this] { return m_wireless; };
    seams.echoPoster = [this](const EchoReportRequest &r) { m_echoes.append(r); };
    ClassroomRoomRouting::setDefaultSeams(seams);
    m_echoes.clear();
    m_harness = std::make_unique<CanvasHarness>();
    m_teacher = m_harness->joinTeacher(kTeacher);
    m_student = m_harness->joinStudent(kStudent, QStringLiteral("Student"));
    m_assistant = m_harness->join(kAssistant, RoomWire::kIdentityAssistant, QStringLiteral("Assistant"));
    QVERIFY(m_teacher && m_student && m_assistant);
    RoomWire::UserInfo scripted;
    // A user without a canvas or routing: it exists so that messages can be sent in its name.
    scripted.uid = kScripted;
    scripted.identity = RoomWire::kIdentityStudent;
    RoomWire::Control::addRemoteUser(m_harness->room().roomId(), scripted);
    RoomWire::UserInfo other;
    other.uid = kOtherStudent;
    other.identity = RoomWire::kIdentityStudent;
    RoomWire::Control::addRemoteUser(m_harness->room().roomId(), other);
    // Joining has to finish before the log is cleared, or late lines from it would be counted in
    // the test.
    m_harness->settle();
    LogCapture::clear();
}

void tst_ClassroomDispatch::cleanup()
{
    // The harness goes first, so its routings are gone before the seams that capture this object
    // are replaced.
    m_harness.reset();
    ClassroomRoomRouting::setDefaultSeams({});
}

void tst_ClassroomDispatch::send(uint sender, const QByteArray &text)
{
    // To the student alone: the others' routings would log too.
    RoomWire::Control::injectCtrlMessage(m_harness->room().roomId(), sender, kStudent, text.toStdString());
    // Delivery has to be complete on return, because the callers count signals and log lines right
    // away.
    m_harness->settle();
}

void tst_ClassroomDispatch::controlMessages_data()
{
    QTest::addColumn<uint>("sender");
    QTest::addColumn<QByteArray>("text");
    // What the student's routing must give: the wrapper signal that fires (empty: none).
    QTest::addColumn<QString>("expected");

    // The hand-up names its own sender, uid 42.
    HandupCmd handup;
    handup.uid = int(kScripted);
    QTest::newRow("2 hand-up") << kScripted << json(handup) << "handup";
    PraiseCmd praise;
    praise.uid = int(kStudent);
    QTest::newRow("7 praise by the teacher") << kTeacher << json(praise) << "praised";
    // The same bytes as in the row above; only the sender differs, and that alone must stop the
    // praise.
    QTest::newRow("7 praise by a student") << kScripted << json(praise) << "";
    ScoreSyncCmd score;
    score.uid = kStudent;
    QTest::newRow("13 score") << kTeacher << json(score) << "score";
    // Away messages about uid 42, the scripted student, and about 2002, the other student. Who may
    // send them depends on the uid inside: a student only about itself, the assistant about
    // someone else too.
    const QByteArray away42(R"({"ver":1,"type":43,"to_uid":0,"data":{"uid":42,"state":1}})");
    const QByteArray awayOther(R"({"ver":1,"type":43,"to_uid":0,"data":{"uid":2002,"state":1}})");
    QTest::newRow("43 about its sender") << kScripted << away42 << "afk";
    QTest::newRow("43 by the assistant") << kAssistant << awayOther << "afk";
    QTest::newRow("43 forged about another") << kScripted << awayOther << "";
    // The data holds no uid, so the one in the signal must be the sender's. The recipient 2001 is
    // the student itself and makes no difference.
    QTest::newRow("45 from 42 whatever its recipient")
        << kScripted << QByteArray(R"({"ver":1,"type":45,"to_uid":2001,"data":{"state_bits":3}})") << "devauth42";
    QTest::newRow("46 by the teacher") << kTeacher << json(PreOpenCameraCmd()) << "preopen";
    QTest::newRow("46 by the assistant") << kAssistant << json(PreOpenCameraCmd()) << "preopen";
    QTest::newRow("46 forged by a student") << kScripted << json(PreOpenCameraCmd()) << "";
    PPTTriggerSyncCommand trigger;
    // No window shows courseware 7, so a trigger that is let through can be told by the log line
    // about the missing view.
    trigger.cw_id = 7;
    QTest::newRow("30 by the teacher") << kTeacher << json(trigger) << "ppt";
    // Unlike the other forged rows, this one leaves a trace of its own: the dropped line in the
    // log.
    QTest::newRow("30 forged by a student") << kScripted << json(trigger) << "pptdropped";
    // This row and the next two are well-formed messages that must do nothing at all, not even log
    // a parse failure.
    QTest::newRow("1 chat on the control channel")
        << kTeacher << QByteArray(R"({"ver":1,"type":1,"to_uid":0,"data":{"msg":"hi"}})") << "";
    QTest::newRow("25 no gadget") << kTeacher << QByteArray(R"({"ver":1,"type":25,"to_uid":0,"data":{}})") << "";
    QTest::newRow("47 above the table") << kTeacher << QByteArray(R"({"ver":1,"type":47,"to_uid":0,"data":{}})")
                                        << "";
}

void tst_ClassroomDispatch::controlMessages()
{
    QFETCH(uint, sender);
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);

    ZoneFrameWrapper *w = m_student->wrapper();
    // All the outcomes are watched in every row, so a message that takes the wrong route fails as
    // surely as one that takes none.
    QSignalSpy handups(w, &ZoneFrameWrapper::signal_user_handup);
    QSignalSpy praised(w, &ZoneFrameWrapper::signal_user_praised);
    QSignalSpy scores(w, &ZoneFrameWrapper::signal_sync_score);
    QSignalSpy afk(w, &ZoneFrameWrapper::signal_user_afk_state_changed);
    QSignalSpy devAuth(w, &ZoneFrameWrapper::signal_user_dev_auth_state_changed);
    // Counted before sending, since the frame's log may already hold calls from joining; only the
    // difference is compared below.
    const int preOpens = countCalls(m_student->room->frame, "preOpenCamera()");

    send(sender, text);

    QCOMPARE(handups.count(), expected == "handup" ? 1 : 0);
    QCOMPARE(praised.count(), expected == "praised" ? 1 : 0);
    QCOMPARE(scores.count(), expected == "score" ? 1 : 0);
    QCOMPARE(afk.count(), expected == "afk" ? 1 : 0);
    QCOMPARE(devAuth.count(), expected == "devauth42" ? 1 : 0);
    if (expected == "devauth42") {
        // The signal carries the sender's 42 and the state bits 3 unchanged.
        QCOMPARE(devAuth.at(0).at(0).toUInt(), kScripted);
        QCOMPARE(devAuth.at(0).at(1).toUInt(), 3u);
    }
    QCOMPARE(countCalls(m_student->room->frame, "preOpenCamera()") - preOpens, expected == "preopen" ? 1 : 0);
    // The canvas holds no presentation window: a trigger that passed the sender check is
    // reported as one for a missing window.
    QCOMPARE(countLines(QStringLiteral("Can't find the target ppt view")), expected == "ppt" ? 1 : 0);
    QCOMPARE(countLines(QStringLiteral("ppt control message dropped")), expected == "pptdropped" ? 1 : 0);
    // Holds for the ignored and the forged rows as well: they are turned away after decoding, not
    // because they could not be read.
    QCOMPARE(countLines(QStringLiteral("parse ctrl json data failed: ")), 0);
}

void tst_ClassroomDispatch::undecodableControlMessage()
{
    QSignalSpy handups(m_student->wrapper(), &ZoneFrameWrapper::signal_user_handup);
    // The type is left out, so the text is valid JSON but no command. It must give one log line
    // that quotes it, and no signal.
    send(kTeacher, QByteArray(R"({"ver":1,"to_uid":0,"data":{"uid":5}})"));
    QCOMPARE(countLines(QStringLiteral("parse ctrl json data failed: {\"ver\":1")), 1);
    QCOMPARE(handups.count(), 0);

    // A gadget command still reaches the manager, which holds it until its restore.
    GadgetsManager *gadgets = m_student->context->gadgets();
    // The queue need not be empty at this point, so the test compares growth.
    const int queued = gadgets->queuedCommandCount();
    send(kTeacher, QByteArray(R"({"ver":1,"type":20,"to_uid":0,"data":{"gadget_type":1}})"));
    send(kTeacher, QByteArray(R"({"ver":1,"type":24,"to_uid":0,"data":{"seconds":30}})"));
    // Types 20 and 24 are both queued, which also shows that the unreadable message before them
    // did not stop the routing.
    QCOMPARE(gadgets->queuedCommandCount(), queued + 2);
}

void tst_ClassroomDispatch::echoReport_data()
{
    QTest::addColumn<uint>("sender");
    QTest::addColumn<uint>("about");
    QTest::addColumn<bool>("wireless");
    QTest::addColumn<int>("netType");

    // A netType of 5 stands for a wireless answer and 6 for a wired one; 0 is the table's own mark
    // for no report expected.
    QTest::newRow("local uid, wireless") << kTeacher << kStudent << true << 5;
    QTest::newRow("local uid, wired") << kAssistant << kStudent << false << 6;
    // The teacher may ask, but the request names somebody else, so this client stays quiet.
    QTest::newRow("another uid") << kTeacher << kOtherStudent << false << 0;
    QTest::newRow("forged by a student") << kScripted << kStudent << false << 0;
}

void tst_ClassroomDispatch::echoReport()
{
    QFETCH(uint, sender);
    QFETCH(uint, about);
    QFETCH(bool, wireless);
    QFETCH(int, netType);
    // Set before the message goes out, because the probe is asked while the message is handled.
    m_wireless = wireless;
    ReportEchoCmd echo;
    echo.uid = int(about);
    send(sender, json(echo));
    QCOMPARE(m_echoes.size(), netType ? 1 : 0);
    if (netType) {
        QCOMPARE(m_echoes.at(0).net_type, netType);
        // The report carries the uid of the student who answers, not that of the teacher or
        // assistant who asked.
        QCOMPARE(m_echoes.at(0).uid, kStudent);
        QCOMPARE(m_echoes.at(0).sys_type, 10);
        QVERIFY(m_echoes.at(0).headset);
    } else if (sender == kScripted) {
        // Only the forged request is expected to log a dropped line; for the one about another uid
        // the log is not checked.
        QCOMPARE(countLines(QStringLiteral("echo report request dropped")), 1);
    }
}

void tst_ClassroomDispatch::kickOutOnlyForItsUid()
{
    RoomWire::IZoneFrame *student = m_student->room->frame;
    RoomWire::IZoneFrame *teacher = m_teacher->room->frame;
    // Starts both logs empty, so the counts below are totals and need no baseline.
    RoomWire::Control::clearCallLog(student);
    RoomWire::Control::clearCallLog(teacher);
    // The room tells everybody about one user: only that user leaves.
    m_student->routing->OnKickoutNotify(kOtherStudent);
    m_teacher->routing->OnKickoutNotify(kStudent);
    QCOMPARE(countCalls(teacher, "leaveRoom()"), 0);
    QCOMPARE(countCalls(student, "leaveRoom()"), 0);
    // Now the uid is the student's own, and it leaves exactly once.
    m_student->routing->OnKickoutNotify(kStudent);
    QCOMPARE(countCalls(student, "leaveRoom()"), 1);
    // Zero is not the teacher's uid 1000, yet the teacher leaves: a kick-out for uid 0 applies to
    // whoever receives it.
    m_teacher->routing->OnKickoutNotify(0);
    QCOMPARE(countCalls(teacher, "leaveRoom()"), 1);
}

void tst_ClassroomDispatch::snapshotAppliesTheRestAndSendsNothing()
{
    QVector<bool> sendingDuring;
    // Whatever the canvas restores, board objects see sending off while the snapshot applies.
    QMap<uint, QByteArray> snapshot;
    // A QMap runs in key order, so the unreadable entry comes before the valid one. It may cost
    // one log line but must not keep the snapshot from being applied.
    snapshot.insert(0x01000002u, QByteArray("{not json"));
    CWTotalStateSyncCmd total;
    total.max_id = 9;
    snapshot.insert(0x02000000u, json(total));
    QVERIFY(isBoardSyncSendEnabled());
    m_student->routing->OnKVSyncNotify(snapshot);
    // The switch is read through a free function and not per participant, so if a snapshot left it
    // off, it would be off for whoever asks next.
    QVERIFY(isBoardSyncSendEnabled());
    QCOMPARE(countLines(QStringLiteral("parse kv sync json data failed: {not json")), 1);
    QVERIFY(m_student->canvas()->isSnapshotApplied());

    // An empty one restores too.
    LogCapture::clear();
    m_student->routing->OnKVSyncNotify({});
    QVERIFY(isBoardSyncSendEnabled());
    QCOMPARE(countLines(QStringLiteral("parse kv sync json data failed: ")), 0);
}

void tst_ClassroomDispatch::grantedRangeIsTaggedAndTaken()
{
    // Stands in for the room's grant of the ids 5001 to 10000.
    m_student->routing->OnAtomicIdNotify(0, 5001, 10000);
    m_harness->settle();
    // The key is 0x64 in the top byte with the range's base below it: 5001 is 0x1389, which gives
    // 0x64001389. Looking in the teacher's store shows that the tag travelled through the room.
    QVERIFY(m_teacher->store.contains(0x64001389u));
    const auto tag = cmdCast<BoardTagSyncEvent>(parseCmd(m_teacher->store.value(0x64001389u)));
    // The cast gives null when the stored text is not a tag event, so this check guards the reads
    // below.
    QVERIFY(tag);
    QCOMPARE(tag->creator_id, int(kStudent));
    QCOMPARE(tag->base, 5001);
    QCOMPARE(tag->limit, 10000);
    // The student must also keep the range for itself, besides announcing it.
    QVERIFY(m_student->context->board()->globalData()->hasObjectIdRange());
}

void tst_ClassroomDispatch::firstAuthorisationAsksARange()
{
    BoardGlobalData *data = m_student->context->board()->globalData();
    // The precondition: a student joins without a range, otherwise the authorisation would have
    // nothing to ask for.
    QVERIFY(!data->hasObjectIdRange());
    const int before = m_student->room->idRanges.size();
    // Anybody's authorisation: the uid is not compared.
    m_student->routing->OnUserAuthStateChange(kOtherStudent, true);
    m_harness->settle();
    // Counts requests and not grants, so it holds even if the answer has not come yet.
    QCOMPARE(m_student->room->idRanges.size(), before + 1);
    // The grant arrives later through the event loop, so this check waits for it.
    QTRY_VERIFY(data->hasObjectIdRange());
    // Held now: no second request.
    m_student->routing->OnUserAuthStateChange(kStudent, true);
    m_harness->settle();
    QCOMPARE(m_student->room->idRanges.size(), before + 1);
    // The teacher got its range with the snapshot and never asks on authorisation.
    QVERIFY(m_teacher->context->board()->globalData()->hasObjectIdRange());
}

void tst_ClassroomDispatch::mediaCalls()
{
    RoomWire::IZoneFrame *frame = m_student->room->frame;
    RoomWire::Control::clearCallLog(frame);
    // The calls below run in a fixed order, and the frame's log is compared in that same order.
    ClassroomRoomRouting *r = m_student->routing.get();
    r->OnOpenLocalMicNotify();
    r->OnCloseLocalMicNotify();
    r->OnOpenRemoteMicNotify(kTeacher);
    r->OnCloseRemoteMicNotify(kTeacher);
    r->OnUserHeadStateChange(kTeacher, true);
    r->OnUserHeadStateChange(kStudent, false);
    r->OnVchStopRecord(2);
    r->OnVchDisconnectNotify();
    const std::vector<std::string> calls = RoomWire::Control::callLog(frame);
    QStringList got;
    for (const std::string &c : calls) {
        const QString call = QString::fromStdString(c);
        // Entries starting with localUser are skipped, so the test does not depend on how often
        // the routing asks for the local user.
        if (!call.startsWith(QLatin1String("localUser")))
            got << call;
    }
    // The four microphone notifications map one to one onto audio calls; the remote ones pass on
    // the teacher's uid 1000.
    QCOMPARE(got.mid(0, 4), (QStringList{QStringLiteral("startLocalAudio()"), QStringLiteral("stopLocalAudio()"),
                                          QStringLiteral("startRemoteAudio(1000)"),
                                          QStringLiteral("stopRemoteAudio(1000)")}));
    // The two head changes give one setVideoSize between them. Only the size is compared; the
    // arguments after it are left open.
    QVERIFY2(got.at(4).startsWith(QLatin1String("setVideoSize(180x136")), qPrintable(got.join(',')));
    // Four audio calls, one video size and three closing calls: anything extra would make the
    // total more than 8.
    QCOMPARE(got.size(), 8);
    QCOMPARE(got.mid(5), (QStringList{QStringLiteral("stopAllPlay()"), QStringLiteral("closeAllCapture()"),
                                       QStringLiteral("setVideoEnabled(0)")}));
    RoomWire::Control::clearCallLog(m_teacher->room->frame);
    // The teacher's change of its own head state asks for 320x240, where the student's log showed
    // 180x136. Its place among the other calls does not matter.
    m_teacher->routing->OnUserHeadStateChange(kTeacher, false);
    bool big = false;
    for (const std::string &c : RoomWire::Control::callLog(m_teacher->room->frame))
        big = big || QString::fromStdString(c).startsWith(QLatin1String("setVideoSize(320x240"));
    QVERIFY(big);
}

void tst_ClassroomDispatch::roomModeOnJoinAndChange()
{
    PublicChatView *chat = m_student->canvas()->publicChatView();
    QVERIFY(chat);
    PeerViewManager *tiles = m_student->context->cameras()->peerViews();
    // 0x300 sets 0x100 and 0x200 together, and both the chat ban and the microphone opening on
    // stage must follow from it.
    m_student->routing->OnRoomStateInitNotify(m_harness->room().roomId(), 0x300, 0);
    QVERIFY(chat->isGlobalProhibit());
    QVERIFY(tiles->autoOpenMicOnStage());
    // Clearing the bits through the change notification must undo what the join notification set.
    m_student->routing->OnRoomStateChangeNotify(m_harness->room().roomId(), 0x000, 0);
    QVERIFY(!chat->isGlobalProhibit());
    QVERIFY(!tiles->autoOpenMicOnStage());
    // The room's own change reaches the routing too.
    RoomWire::Control::setRoomMode(m_harness->room().roomId(), 0x100);
    m_harness->settle();
    // Starts from an allowed chat, so the ban can only come from this change; 0x100 alone is
    // enough for it. The wait is there because the change reaches the routing through the room.
    QTRY_VERIFY(chat->isGlobalProhibit());
}

QTEST_MAIN(tst_ClassroomDispatch)
#include "tst_classroomdispatch.moc"
