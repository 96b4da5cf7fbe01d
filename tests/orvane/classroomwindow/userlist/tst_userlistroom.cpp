// Raised hands and the roster between participants of one room: a teacher, two students, an
// assistant and a late joiner, each with a raise-hand list and a user list wired to their own
// room wrapper as the classroom window and the canvas wire them.
#include "base/locale.h"
#include "orvane/classroomwindow/canvas/handup/handupview.h"
#include "orvane/classroomwindow/userlist/userlistitemmodel.h"
#include "orvane/classroomwindow/userlist/userlisttable.h"
#include "orvane/classroomwindow/userlist/userlistview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/support/logcapture.h"
#include "tests/support/roomharness.h"

#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

constexpr uint kRoomId = 7331;
constexpr uint kTeacher = 1000;
// The expected row orders rest on Ann < Bob < Late, because a list made after its owner joined
// sorts the others by uid. The helper has the highest uid and still stands first in the lists
// checked below, so that place does not come from the number.
constexpr uint kAnn = 2001;
constexpr uint kBob = 2002;
constexpr uint kLate = 2003;
constexpr uint kHelper = 3001;

QString ids(const char *key)
{
    return Locale::instance().GetStringFromID(QLatin1String(key));
}

// One participant's end of the room. who is borrowed from the harness, handup is made on canvas
// and is not deleted here, and users is owned outright. Both views are built on the participant's
// wrapper, so a Client has to go before the room does.
struct Client
{
    RoomParticipant *who = nullptr;
    std::unique_ptr<QWidget> canvas;
    HandupView *handup = nullptr;
    std::unique_ptr<UserListView> users;

    // Scans the model for the first row with this uid. A uid without a row gives a
    // default-constructed record rather than a failure, so presence is checked through rowUids
    // instead.
    RoomWire::UserInfo row(uint uid) const
    {
        const UserListItemModel *model = users->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            if (model->userAt(i).uid == uid)
                return model->userAt(i);
        }
        return RoomWire::UserInfo();
    }
    QVector<uint> rowUids() const
    {
        QVector<uint> out;
        for (int i = 0; i < users->model()->rowCount(); ++i)
            out << users->model()->userAt(i).uid;
        return out;
    }
    QVector<uint> handRows() const
    {
        QVector<uint> out;
        for (HandupItem *item : handup->rowsInOrder())
            out << item->userInfo().uid;
        return out;
    }
    bool rotationChecked() const { return users->toolBar()->rotationSwitch()->isChecked(); }
};

// The window's and the canvas's part: hand-up commands to the wrapper with their sender, the
// hand-up signal and state changes to the list, and rotation entries and their deletion to
// the roster.
std::unique_ptr<Client> attach(RoomParticipant *who)
{
    auto client = std::make_unique<Client>();
    client->who = who;
    client->canvas = std::make_unique<QWidget>();
    client->canvas->resize(600, 600);
    client->handup = new HandupView(client->canvas.get(), who->wrapper.get());
    client->handup->hide();
    client->users = std::make_unique<UserListView>(nullptr, who->wrapper.get());
    ZoneFrameWrapper *room = who->wrapper.get();
    HandupView *handup = client->handup;
    UserListView *users = client->users.get();
    // cmdCast gives null for a command of another type, which is then ignored. The sender goes
    // along with the uid named in the command because a mismatch shows only when OnUserHandup has
    // both; forgedHandupDropped relies on this.
    QObject::connect(room, &ZoneFrameWrapper::signal_on_ctrl_message, handup,
                     [room](uint sender, uint, uchar, const QByteArray &text) {
                         if (const auto cmd = cmdCast<HandupCmd>(parseCmd(text)))
                             room->OnUserHandup(sender, uint(cmd->uid));
                     });
    QObject::connect(room, &ZoneFrameWrapper::signal_user_handup, handup, &HandupView::OnUserHandup);
    // isVisible needs the canvas to be shown too, unlike isHidden, so mic and stage changes reach
    // the list only in a test that shows its canvas.
    QObject::connect(room, &ZoneFrameWrapper::signal_on_user_mic_state_change, handup,
                     [handup](uint uid, bool set) {
                         if (handup->isVisible())
                             handup->OnUserMicStateChange(uid, set);
                     });
    QObject::connect(room, &ZoneFrameWrapper::signal_on_user_stage_state_change, handup,
                     [handup](uint uid, bool set) {
                         if (handup->isVisible())
                             handup->OnUserStageStateChange(uid, set);
                     });
    QObject::connect(room, &ZoneFrameWrapper::signal_on_kv_op_notify, users,
                     [users, room](uint op, uint key, const QByteArray &value) {
                         if (key != KVKeyRotateStage)
                             return;
                         // Op 1 carries a value to apply. Every other op on this key counts as the
                         // end of the rotation: the switch goes off and the wrapper is told as
                         // well, so the two agree.
                         if (op == 1) {
                             users->applyRotateStageEntry(value);
                         } else {
                             users->setRotateStage(false, 0);
                             room->setRotating(false);
                         }
                     });
    return client;
}

} // namespace

// Each test gets a new room of four from init and drops it in cleanup. The tests act on one
// client, call settle to let the messages through, and then read the lists of the others.
class TestUserListRoom final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void raisedHandsReachOnlyTheTeacher();
    void invitationUpdatesEveryList();
    void forgedHandupDropped();
    void chatSwitchUpdatesEveryList();
    void lateJoinerFindsTheClassAndTheRotation();

private:
    Client *join(uint uid, uint identity, const QString &name);

    std::unique_ptr<RoomHarness> m_room;
    // Owns the clients; the four pointers below borrow from it and are stale between cleanup and
    // the next init. Holding unique_ptr keeps them valid when a late join makes the vector grow.
    // Declared after m_room, so it is destroyed first.
    std::vector<std::unique_ptr<Client>> m_clients;
    Client *m_teacher = nullptr;
    Client *m_ann = nullptr;
    Client *m_bob = nullptr;
    Client *m_helper = nullptr;
};

void TestUserListRoom::initTestCase()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
}

// Adds, joins, attaches and settles one participant; null means the harness refused to add or join
// it. The settle at the end lets the existing lists take in the new row before the next
// participant comes, which keeps the arrival order fixed.
Client *TestUserListRoom::join(uint uid, uint identity, const QString &name)
{
    RoomParticipant *who = m_room->add(uid, identity, name);
    if (!who || !m_room->join(who))
        return nullptr;
    // The canvas builds its lists once the room is joined.
    m_clients.push_back(attach(who));
    Client *client = m_clients.back().get();
    RoomWire::UserInfo me;
    if (who->frame->localUser(me) == 0) {
        client->users->OnLocalUserAdded(me);
        client->users->setTableMouseTracking(identity != RoomWire::kIdentityStudent);
    }
    // What the join's snapshot held, as the window hands it on.
    if (who->storeSnapshot.contains(KVKeyRotateStage))
        client->users->applyRotateStageEntry(who->storeSnapshot.value(KVKeyRotateStage));
    m_room->settle();
    return client;
}

void TestUserListRoom::init()
{
    // The hub is shared static state, so whatever an earlier test left in it is dropped before the
    // new room is made.
    RoomWire::Control::resetHub();
    m_room = std::make_unique<RoomHarness>(kRoomId);
    m_teacher = join(kTeacher, RoomWire::kIdentityTeacher, QStringLiteral("Teacher"));
    m_ann = join(kAnn, RoomWire::kIdentityStudent, QStringLiteral("Ann"));
    m_bob = join(kBob, RoomWire::kIdentityStudent, QStringLiteral("Bob"));
    m_helper = join(kHelper, RoomWire::kIdentityAssistant, QStringLiteral("Helper"));
    QVERIFY(m_teacher && m_ann && m_bob && m_helper);
    // Rows that arrived while a list existed follow in arrival order; a list made after its
    // owner joined starts with its owner, then the others by uid.
    QCOMPARE(m_teacher->rowUids(), QVector<uint>({kHelper, kAnn, kBob}));
    QCOMPARE(m_ann->rowUids(), QVector<uint>({kHelper, kAnn, kBob}));
    QCOMPARE(m_bob->rowUids(), QVector<uint>({kHelper, kBob, kAnn}));
    QCOMPARE(m_helper->rowUids(), QVector<uint>({kHelper, kAnn, kBob}));
}

void TestUserListRoom::cleanup()
{
    m_clients.clear();
    m_room.reset();
}

void TestUserListRoom::raisedHandsReachOnlyTheTeacher()
{
    QVERIFY(m_ann->who->wrapper->SendHandup());
    m_room->settle();
    QVERIFY(m_bob->who->wrapper->SendHandup());
    m_room->settle();
    QCOMPARE(m_teacher->handRows(), QVector<uint>({kAnn, kBob}));
    // isHidden asks only about the widget's own flag. The canvas is not shown in this test, so
    // isVisible would be false for the teacher as well.
    QVERIFY(!m_teacher->handup->isHidden());
    for (Client *c : {m_ann, m_bob, m_helper}) {
        QCOMPARE(c->handRows(), QVector<uint>());
        QVERIFY(c->handup->isHidden());
    }
}

void TestUserListRoom::invitationUpdatesEveryList()
{
    RoomWire::Control::setRoomMode(kRoomId, RoomWire::kRoomAutoMicOnStage);
    // Without a shown canvas the isVisible test in attach would hold back the mic and stage
    // changes, and the button text would not follow.
    m_teacher->canvas->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_teacher->canvas.get()));
    QVERIFY(m_ann->who->wrapper->SendHandup());
    QVERIFY(m_bob->who->wrapper->SendHandup());
    m_room->settle();
    HandupItem *bobRow = m_teacher->handup->row(kBob);
    QVERIFY(bobRow);
    QCOMPARE(bobRow->actionButton()->text(), ids("IDS_GO_ON_STAGE_AND_SPEAK"));
    bobRow->actionButton()->click();
    m_room->settle();
    // Comparing the masked state with both bits makes sure Bob has stage and mic together; one
    // alone would not be enough.
    const uint speaking = RoomWire::kStateStage | RoomWire::kStateMic;
    for (Client *c : {m_teacher, m_ann, m_bob, m_helper})
        QCOMPARE(c->row(kBob).state & speaking, speaking);
    QCOMPARE(m_teacher->row(kAnn).state & speaking, 0u);
    QCOMPARE(bobRow->actionButton()->text(), ids("IDS_ALREADY_SPEAK"));
    QCOMPARE(m_teacher->handup->row(kAnn)->actionButton()->text(), ids("IDS_GO_ON_STAGE_AND_SPEAK"));
}

void TestUserListRoom::forgedHandupDropped()
{
    LogCapture::install();
    LogCapture::clear();
    HandupCmd forged;
    forged.uid = qint32(kBob);
    // Ann sends a hand-up naming Bob, going past SendHandup. The send itself answers 0; the
    // refusal happens where the message is received.
    QCOMPARE(m_ann->who->wrapper->SendCtrlMsg(0, 0, &forged), 0);
    m_room->settle();
    // The capture is taken off before the checks, since a failing QCOMPARE leaves the function at
    // once and would leave it installed.
    const QStringList log = LogCapture::lines();
    LogCapture::uninstall();
    QCOMPARE(m_teacher->handRows(), QVector<uint>());
    QVERIFY(m_teacher->handup->isHidden());
    QVERIFY(log.contains(QStringLiteral("ZoneFrameWrapper::OnUserHandup, dropped a hand-up for %1 sent by %2")
                             .arg(kBob).arg(kAnn)));
}

void TestUserListRoom::chatSwitchUpdatesEveryList()
{
    UserListView *teacherList = m_teacher->users.get();
    teacherList->show();
    // The cell's rectangle means something only once the table has been laid out, so the list has
    // to be shown before the click.
    QVERIFY(QTest::qWaitForWindowExposed(teacherList));
    QVERIFY(m_ann->row(kAnn).state & RoomWire::kStateChat);
    const int annRow = m_teacher->rowUids().indexOf(kAnn);
    QTableView *table = teacherList->table();
    const QRect chat = table->visualRect(teacherList->model()->index(annRow, UserListItemModel::ChatColumn));
    // visualRect answers in viewport coordinates, so the click goes to the viewport and not to the
    // table.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, chat.center());
    m_room->settle();
    for (Client *c : {m_teacher, m_ann, m_bob, m_helper})
        QCOMPARE(c->row(kAnn).state & RoomWire::kStateChat, 0u);
    QVERIFY(m_bob->row(kBob).state & RoomWire::kStateChat);
}

void TestUserListRoom::lateJoinerFindsTheClassAndTheRotation()
{
    m_teacher->users->toolBar()->rotationSwitch()->click();
    m_room->settle();
    // The teacher's wrapper runs the rotation and has a manager. The helper's switch is on without
    // one, so a checked switch does not mean that this client is in charge.
    QVERIFY(m_teacher->who->wrapper->rotateStageManager());
    for (Client *c : {m_ann, m_bob, m_helper})
        QVERIFY(c->rotationChecked());
    QVERIFY(!m_helper->who->wrapper->rotateStageManager());

    Client *late = join(kLate, RoomWire::kIdentityStudent, QStringLiteral("Late"));
    QVERIFY(late);
    // Two orders for one class: the late joiner's own list has its owner before Ann and Bob, while
    // the teacher's list has the new row last, as it arrived.
    QCOMPARE(late->rowUids(), QVector<uint>({kHelper, kLate, kAnn, kBob}));
    QCOMPARE(m_teacher->rowUids(), QVector<uint>({kHelper, kAnn, kBob, kLate}));
    QVERIFY(late->rotationChecked());

    // The teacher stops: every other switch follows.
    m_teacher->users->toolBar()->rotationSwitch()->click();
    m_room->settle();
    QVERIFY(!m_teacher->who->wrapper->rotateStageManager());
    for (Client *c : {m_teacher, m_ann, m_bob, m_helper, late})
        QVERIFY(!c->rotationChecked());
}

QTEST_MAIN(TestUserListRoom)
#include "tst_userlistroom.moc"
