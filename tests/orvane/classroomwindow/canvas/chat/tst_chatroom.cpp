// The chat between participants of one room: a teacher, two students and a late joiner, each
// with a panel wired to their own room wrapper as the canvas and the classroom window wire it.
#include "chattestsupport.h"

#include "orvane/classroomwindow/canvas/chat/chatinputview.h"
#include "orvane/classroomwindow/canvas/chat/chattoolbarview.h"
#include "orvane/classroomwindow/canvas/chat/publicchatview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/sensityword/sensitywordutility.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/support/roomharness.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

// The expected lines are built from these uids, so the participants of a room need distinct ones.
constexpr uint kRoomId = 7303;
constexpr uint kTeacher = 1000;
constexpr uint kStudentA = 2001;
constexpr uint kStudentB = 2002;
constexpr uint kLate = 2003;

// One participant's panel, wired as the canvas (local user, chat state, chat lines, the
// prohibit button) and the classroom window (room state) will wire it.
struct ChatClient
{
    // Borrowed from the harness, not owned; cleanup() drops the clients before it resets the
    // harness.
    RoomParticipant *who = nullptr;
    std::unique_ptr<PublicChatView> panel;
    // Counts the messages receiveChatMessage() accepted; a dropped one leaves it unchanged.
    int shown = 0;

    QStringList lines() const { return Test::lines(*panel->displayView()); }
    bool locked() const { return !panel->inputView()->isEnabled(); }
};

// Builds the panel and connects it to the participant's room signals. The connections that drive
// the panel use it as their context object, so they end when the panel is destroyed. The raw
// client pointer captured below stays valid when the unique_ptr is returned or moved, because the
// ChatClient itself does not move.
std::unique_ptr<ChatClient> attach(RoomParticipant *who)
{
    auto client = std::make_unique<ChatClient>();
    client->who = who;
    client->panel = std::make_unique<PublicChatView>(nullptr, who->wrapper.get());
    PublicChatView *panel = client->panel.get();
    ZoneFrameWrapper *room = who->wrapper.get();
    ChatClient *raw = client.get();
    QObject::connect(room, &ZoneFrameWrapper::signal_on_local_user_add, panel,
                     [panel](const RoomWire::UserInfo &me) {
                         // Teacher and assistant both count as controllers; any other identity
                         // gets an ordinary panel.
                         panel->setController(me.identity == RoomWire::kIdentityTeacher
                                              || me.identity == RoomWire::kIdentityAssistant);
                         // The state bit says that chat is allowed, while the panel takes the
                         // opposite, hence the negation.
                         panel->setUserChatForbidden(!(me.state & RoomWire::kStateChat));
                     });
    QObject::connect(room, &ZoneFrameWrapper::signal_on_user_chat_state_change, panel,
                     [panel, who](uint uid, bool set) {
                         // The signal names the user it concerns. Without this test, muting Bob
                         // would lock Ann's panel as well.
                         if (uid == who->uid)
                             panel->setUserChatForbidden(!set);
                     });
    // Bit 8 of the mode carries the prohibition: 0x0100 gives 1, 0x00ff gives 0. The last argument
    // is true for the state found on joining and false for a later change.
    QObject::connect(room, &ZoneFrameWrapper::signal_on_room_state_init_notify, panel,
                     [panel](uint, ushort mode, ushort) { panel->setGlobalProhibit((mode >> 8) & 1, true); });
    QObject::connect(room, &ZoneFrameWrapper::signal_on_room_state_change_notify, panel,
                     [panel](uint, ushort mode, ushort) { panel->setGlobalProhibit((mode >> 8) & 1, false); });
    QObject::connect(room, &ZoneFrameWrapper::signal_on_chat_message, panel,
                     [panel, raw](uint sender, uint, uchar, const QByteArray &text) {
                         if (panel->receiveChatMessage(sender, text))
                             ++raw->shown;
                     });
    // The button reports the wanted prohibition and the room call takes the opposite sense:
    // prohibit true becomes setAllMicrophonesClosed(false). That is the same call
    // studentCannotMuteTheClass() makes directly.
    QObject::connect(panel, &PublicChatView::prohibitButtonClicked, room,
                     [room](bool prohibit) { room->setAllMicrophonesClosed(!prohibit); });
    return client;
}

QString peerLine(uint sender, const QString &name, const QString &text)
{
    // Name and text go in through one arg() call, so a "%1" typed inside either is not taken for a
    // placeholder. For uid 2001 and "Ann" the line starts "2|2001|Ann|".
    return QStringLiteral("2|%1|%2|%3").arg(sender).arg(name, ChatDisplayView::messageHtml(text));
}

// Sends straight through the room, as a client that ignores its own lock would.
int sendRaw(RoomParticipant *from, uint claimedUid, const QString &text)
{
    ChatEvent event;
    // The claimed uid is free to differ from the uid of the wrapper that sends;
    // claimedUidShowsUnderTheSender() passes the teacher's uid through Ann's wrapper.
    event.uid = qint32(claimedUid);
    event.setMsgText(text);
    return from->wrapper->SendChatMsg(0, 0, &event);
}

} // namespace

class TestChatRoom final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void studentLineReachesOthersOnce();
    void claimedUidShowsUnderTheSender();
    void prohibitLocksEveryStudentOnce();
    void lateJoinerFindsTheClassMuted();
    void linesOfMutedStudentsDropped();
    void studentCannotMuteTheClass();

private:
    ChatClient *join(uint uid, uint identity, const QString &name);

    // Declared before m_clients so that, should the members be destroyed without cleanup(), the
    // panels still go before the wrappers.
    std::unique_ptr<RoomHarness> m_room;
    // Holds pointers, not values: a fourth client may be added during a test, and the addresses
    // kept in m_teacher, m_a and m_b must survive the vector growing.
    std::vector<std::unique_ptr<ChatClient>> m_clients;
    // This and the next two point into m_clients. They are stale after cleanup() until init() sets
    // them again.
    ChatClient *m_teacher = nullptr;
    ChatClient *m_a = nullptr;
    ChatClient *m_b = nullptr;
};

void TestChatRoom::initTestCase()
{
    loadChatStrings();
    SensityWordUtility::setDefaultWordListUrl(QString());
}

void TestChatRoom::cleanupTestCase()
{
    SensityWordUtility::resetDefaultWordListUrl();
}

// Adds a participant, wires its panel, then joins the room. Returns null if either room step
// fails; otherwise the pointer is borrowed from m_clients and valid until cleanup().
ChatClient *TestChatRoom::join(uint uid, uint identity, const QString &name)
{
    RoomParticipant *who = m_room->add(uid, identity, name);
    if (!who)
        return nullptr;
    // The panel exists before the join, so it sees the first room state.
    m_clients.push_back(attach(who));
    // On failure the client already pushed stays in m_clients, where cleanup() removes it.
    if (!m_room->join(who))
        return nullptr;
    m_room->settle();
    return m_clients.back().get();
}

void TestChatRoom::init()
{
    // The hub is static and the tests share one room id, so it is reset before the room is built.
    // lateJoinerFindsTheClassMuted(), for one, ends with the class still muted.
    RoomWire::Control::resetHub();
    m_room = std::make_unique<RoomHarness>(kRoomId);
    m_teacher = join(kTeacher, RoomWire::kIdentityTeacher, QStringLiteral("Teacher"));
    m_a = join(kStudentA, RoomWire::kIdentityStudent, QStringLiteral("Ann"));
    m_b = join(kStudentB, RoomWire::kIdentityStudent, QStringLiteral("Bob"));
    // Qt Test skips the test function when init() fails, so the tests use these three pointers
    // unchecked.
    QVERIFY(m_teacher && m_a && m_b);
    QVERIFY(m_teacher->panel->isController());
    QVERIFY(!m_a->panel->isController());
}

void TestChatRoom::cleanup()
{
    // Panels go before the wrappers they talk to.
    m_clients.clear();
    m_room.reset();
}

void TestChatRoom::studentLineReachesOthersOnce()
{
    QTest::keyClicks(m_a->panel->inputView(), "hello all");
    QTest::keyClick(m_a->panel->inputView(), Qt::Key_Return);
    m_room->settle();
    QCOMPARE(m_a->lines(), QStringList({QStringLiteral("1|%1|Ann|hello all").arg(kStudentA)}));
    QCOMPARE(m_teacher->lines(), QStringList({peerLine(kStudentA, "Ann", "hello all")}));
    QCOMPARE(m_b->lines(), QStringList({peerLine(kStudentA, "Ann", "hello all")}));
    QCOMPARE(m_teacher->shown, 1);
    QCOMPARE(m_b->shown, 1);
    // Ann's own line stands in her list as kind 1, yet it was not accepted as a received message.
    // A count of 1 would mean that the room's copy was shown as well.
    QCOMPARE(m_a->shown, 0);
}

void TestChatRoom::claimedUidShowsUnderTheSender()
{
    // Sending succeeds with the false uid. What is tested is the receivers, which must name the
    // uid the room reports as sender.
    QCOMPARE(sendRaw(m_a->who, kTeacher, QStringLiteral("I am the teacher")), 0);
    m_room->settle();
    QCOMPARE(m_teacher->lines(), QStringList({peerLine(kStudentA, "Ann", "I am the teacher")}));
    QCOMPARE(m_b->lines(), QStringList({peerLine(kStudentA, "Ann", "I am the teacher")}));
}

void TestChatRoom::prohibitLocksEveryStudentOnce()
{
    QPushButton *prohibit = m_teacher->panel->toolbarView()->prohibitButton();
    QVERIFY(prohibit);
    QVERIFY(!m_a->panel->toolbarView()->prohibitButton());
    prohibit->click();
    m_room->settle();
    const QStringList on({systemLine("IDS_PROHIBIT_ON")});
    // The teacher gets the notice too, and just once, although the click started in that very
    // panel.
    for (ChatClient *client : {m_teacher, m_a, m_b})
        QCOMPARE(client->lines(), on);
    QVERIFY(m_a->locked() && m_b->locked());
    QVERIFY(!m_teacher->locked());
    QVERIFY(prohibit->isChecked());
    QCOMPARE(m_a->panel->inputView()->mutedLabel()->text(), ids("IDS_CHAT_FORBIDDEN"));

    // The controller still writes, and the students still read it.
    QTest::keyClicks(m_teacher->panel->inputView(), "quiet please");
    QTest::keyClick(m_teacher->panel->inputView(), Qt::Key_Return);
    m_room->settle();
    QCOMPARE(m_a->lines(), on + QStringList{peerLine(kTeacher, "Teacher", "quiet please")});

    prohibit->click();
    m_room->settle();
    QVERIFY(!m_a->locked() && !m_b->locked());
    // Order matters here: the teacher's line was sent between the two notices, so Bob's list reads
    // on, line, off.
    const QStringList afterwards{peerLine(kTeacher, "Teacher", "quiet please"),
                                 systemLine("IDS_PROHIBIT_OFF")};
    QCOMPARE(m_b->lines(), on + afterwards);
    QVERIFY(!prohibit->isChecked());
}

void TestChatRoom::lateJoinerFindsTheClassMuted()
{
    m_teacher->panel->toolbarView()->prohibitButton()->click();
    m_room->settle();
    // join() wires the panel before entering, so the mute arrives through the initial room state
    // and not through a change.
    ChatClient *late = join(kLate, RoomWire::kIdentityStudent, QStringLiteral("Late"));
    QVERIFY(late);
    QCOMPARE(late->lines(), QStringList({systemLine("IDS_PROHIBIT_ON")}));
    QVERIFY(late->locked());
    // The panel is not shown in this test, so isVisible() would be false; isVisibleTo() asks
    // whether the label would show if the panel did.
    QVERIFY(late->panel->inputView()->mutedLabel()->isVisibleTo(late->panel.get()));
}

void TestChatRoom::linesOfMutedStudentsDropped()
{
    // While the class is muted.
    m_teacher->panel->toolbarView()->prohibitButton()->click();
    m_room->settle();
    // A return of 0 means the send was accepted; the line is dropped later, which the two counters
    // below show.
    QCOMPARE(sendRaw(m_a->who, kStudentA, QStringLiteral("sneaky")), 0);
    m_room->settle();
    QCOMPARE(m_teacher->shown, 0);
    QCOMPARE(m_b->shown, 0);

    // One student muted on his own: the others drop his lines, he sees no line, only the lock.
    m_teacher->panel->toolbarView()->prohibitButton()->click();
    m_room->settle();
    QCOMPARE(m_teacher->who->wrapper->setUserChat(kStudentB, false), 0);
    m_room->settle();
    QVERIFY(m_b->locked());
    QVERIFY(!m_a->locked());
    // Taken after the mute has settled, so the last comparison proves that Bob's dropped line left
    // no trace in his own list and that Ann's was still delivered to him.
    const QStringList bLines = m_b->lines();
    QCOMPARE(sendRaw(m_b->who, kStudentB, QStringLiteral("still here")), 0);
    QCOMPARE(sendRaw(m_a->who, kStudentA, QStringLiteral("allowed")), 0);
    m_room->settle();
    QCOMPARE(m_teacher->shown, 1);
    QCOMPARE(m_teacher->lines().last(), peerLine(kStudentA, "Ann", "allowed"));
    // Ann counts neither Bob's dropped line nor the one she sent herself.
    QCOMPARE(m_a->shown, 0);
    QCOMPARE(m_b->lines(), bLines + QStringList{peerLine(kStudentA, "Ann", "allowed")});
}

void TestChatRoom::studentCannotMuteTheClass()
{
    // The call itself reports the refusal. The lists and the room mode are then checked after
    // settle(), when a change that got through would have arrived.
    QCOMPARE(m_a->who->wrapper->setAllMicrophonesClosed(false), -1);
    m_room->settle();
    for (ChatClient *client : {m_teacher, m_a, m_b}) {
        QCOMPARE(client->lines(), QStringList());
        QVERIFY(!client->panel->isGlobalProhibit());
    }
    QCOMPARE(RoomWire::Control::roomMode(kRoomId) & RoomWire::kRoomChatProhibited, 0u);
}

QTEST_MAIN(TestChatRoom)
#include "tst_chatroom.moc"
