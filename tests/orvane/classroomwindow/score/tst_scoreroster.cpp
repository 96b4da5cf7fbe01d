// The teacher's side: the gift roster's states and presence, the table model's rows and
// roles, the delegate's reminder button, and the card panel against the sandbox's score
// service (modes, empty state, countdown, reminders, sending cards).

#include "scoretestsupport.h"

#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/camera/praiseranking.h"
#include "orvane/classroomwindow/score/teacher/scoreteacherobject.h"
#include "orvane/classroomwindow/score/teacher/scoreusergiftinfomanager.h"
#include "orvane/classroomwindow/score/teacher/scoreusergifttable.h"
#include "orvane/classroomwindow/score/teacher/scoreusergiftwidget.h"
#include "orvane/common/serverconfig.h"
#include "orvane/mainwindow/score/scorenotifier.h"
#include "tests/orvane/http/clienttestsupport.h"
#include "tests/support/roomharness.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

// QTest stores its data columns as QVariants, so UserGiftInfo has to be a known metatype before a
// QVector of it can be a column in loadStates_data(). The macro must stand outside any namespace.
Q_DECLARE_METATYPE(OV::UserGiftInfo)

using namespace OV;
using namespace OV::Test;

namespace {

const QString kCourse = QStringLiteral("C100");
// The last digit of a uid also ends its gift id in info(), so the gifts of different test students
// differ: 20001 gives 301, 20002 gives 302.
constexpr uint kAnn = 20001;
constexpr uint kBen = 20002;
constexpr uint kCid = 20003; // in the course, not in the room at first

// An empty gift name stands for "no gift" and also zeroes the id and empties the URL, so the three
// fields agree. For example, info(kBen, "Kite") has gift id 302, while info(kBen) has 0. The photo
// URLs differ in their folder but share the file name avatar.png, which the avatar test depends
// on.
UserGiftInfo info(uint uid, const QString &gift = QString(), bool finalGift = false)
{
    UserGiftInfo i;
    i.uid = uid;
    i.mem_name = QStringLiteral("Student %1").arg(uid);
    i.gift_name = gift;
    i.gift_id = gift.isEmpty() ? 0 : 300 + uid % 10;
    i.gift_url = gift.isEmpty() ? QString() : QStringLiteral("http://127.0.0.1:1/gift.png");
    i.photo_url = QStringLiteral("http://127.0.0.1:1/s%1/avatar.png").arg(uid);
    i.is_get_max_period_gift = finalGift;
    return i;
}

// Builds a successful reply (code 0) that tests hand straight to a manager or a teacher object,
// without waiting for the network. By default it allows sending cards and leaves no time to wait.
GetUserGiftInfoResponse roster(const QVector<UserGiftInfo> &infos, bool canSend = true, qint64 leftTime = 0)
{
    GetUserGiftInfoResponse r;
    r.code = 0;
    r.infos = infos;
    r.can_send_score = canSend;
    r.left_time = leftTime;
    return r;
}

} // namespace

// Login, sandbox, room and canvas are shared by all the tests, with Ann and Ben in the room
// throughout. Rosters, models and teacher objects are built anew inside each test, so states and
// gifts don't carry over from one to the next.
class TestScoreRoster : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // QTest calls this before every test function and again before every data row, so each row
    // starts with a reset sandbox.
    void init();

    void loadStates_data();
    void loadStates();
    void transitions_data();
    void transitions();
    void presenceMakesTheRows();
    void repeatedUidReplacesItsEntry();
    void avatarRoleAndDownloadsUseTheHashName();
    void delegateRemindsOnlyEnabledRows();

    void panelModes_data();
    void panelModes();
    void emptyStateWhenTheLastStudentLeaves();
    void countdownCountsAndChecksAgainAtZero();
    void productionSendsCardsOnce_data();
    void productionSendsCardsOnce();
    void onlyTheFailingReminderGoesBack();
    void openRewardRemindsPresentStudentsWithoutGift();
    void failedRosterToastsAndAsksAgain();

private:
    // The default is the production environment, where a panel may send cards once;
    // productionSendsCardsOnce() passes another value to see the difference.
    ScoreEnvironment environment(int serverEnv = int(ServerEnv::PD)) const;
    void waitForRequests(const QString &endpoint, int count);

    ClientTestEnvironment m_env;
    // Deleted by hand in cleanupTestCase() although it has this object as parent. Deleting a
    // QObject child takes it off its parent's list, so it isn't deleted twice.
    RoomHarness *m_room = nullptr;
    // Comes from m_room and is not deleted here. Its wrapper is the room that the managers and
    // teacher objects under test watch.
    RoomParticipant *m_teacher = nullptr;
    // A top-level widget without a parent, so cleanupTestCase() has to delete it.
    QWidget *m_canvas = nullptr;
};

// The order matters: the sandbox has to run before the login, and the teacher and both students
// must be in the room before a test loads a roster, because loading marks who is present.
void TestScoreRoster::initTestCase()
{
    QString error;
    QVERIFY2(m_env.start(&error), qPrintable(error));
    QVERIFY(m_env.resetAndLogin());
    applySkin();
    m_room = new RoomHarness(7341, this);
    m_teacher = m_room->joinTeacher(kTeacherUid, QStringLiteral("Teacher"));
    QVERIFY(m_teacher);
    QVERIFY(m_room->joinStudent(kAnn, QStringLiteral("Ann")));
    QVERIFY(m_room->joinStudent(kBen, QStringLiteral("Ben")));
    m_room->settle();
    m_canvas = new QWidget;
    m_canvas->resize(1200, 800);
    m_canvas->show();
    // The canvas has to be on screen because isVisible() is true only when a widget's ancestors
    // are shown too, and several tests check the visibility of panel parts.
    QVERIFY(QTest::qWaitForWindowExposed(m_canvas));
}

void TestScoreRoster::cleanupTestCase()
{
    delete m_canvas;
    delete m_room;
    m_env.stop();
}

// Tests wait for counts such as "the first commit request" and read requests by position, so they
// need the sandbox reset before them. The login is repeated after that reset.
void TestScoreRoster::init()
{
    QVERIFY(m_env.sandbox().reset());
    QVERIFY(m_env.resetAndLogin());
    // Presence tests expect Cid to be absent at the start. If an earlier test stopped between his
    // joining and leaving, he is taken out here. He can be known to the room without being in it,
    // hence the check of joined.
    if (RoomParticipant *cid = m_room->find(kCid)) {
        if (cid->joined)
            m_room->leave(cid);
        m_room->settle();
    }
}

// Supplies what a teacher object needs from its surroundings. The values are callbacks, and
// serverEnv is captured by value because the lambda is called after this function has returned.
// The room is borrowed from m_teacher.
ScoreEnvironment TestScoreRoster::environment(int serverEnv) const
{
    ScoreEnvironment e;
    e.room = m_teacher->wrapper.get();
    e.courseId = [] { return kCourse; };
    e.serverEnv = [serverEnv] { return serverEnv; };
    e.localUid = [] { return uint(kTeacherUid); };
    return e;
}

// Waits up to 10 seconds until the endpoint has at least count requests in the sandbox's list.
// More requests also pass, so a test that needs an exact number compares the size itself
// afterwards. A timeout records a failure and returns from this helper only; the calling test goes
// on with its next line.
void TestScoreRoster::waitForRequests(const QString &endpoint, int count)
{
    const QString path = QStringLiteral("/api/v1/score/") + endpoint;
    QTRY_VERIFY_WITH_TIMEOUT(m_env.sandbox().requests(path).size() >= count, 10000);
}

// The entries of states and buttons belong to the info at the same index. A student's state
// depends on the whole roster: as soon as one student has a gift, those without one move from None
// to NeedRemind and get a reminder button.
void TestScoreRoster::loadStates_data()
{
    QTest::addColumn<QVector<UserGiftInfo>>("infos");
    QTest::addColumn<QVector<int>>("states");
    QTest::addColumn<QVector<bool>>("buttons");

    QTest::newRow("nobody has a gift") << QVector<UserGiftInfo>{info(kAnn), info(kBen)}
                                       << QVector<int>{ScoreGiftState::None, ScoreGiftState::None}
                                       << QVector<bool>{false, false};
    QTest::newRow("one has a gift") << QVector<UserGiftInfo>{info(kAnn), info(kBen, QStringLiteral("Kite"))}
                                    << QVector<int>{ScoreGiftState::NeedRemind, ScoreGiftState::Chosen}
                                    << QVector<bool>{true, false};
    // A final stage gift counts as a gift for the rest of the roster, so Ben needs a reminder
    // although Ann's own state is not Chosen.
    QTest::newRow("final stage gift") << QVector<UserGiftInfo>{info(kAnn, QStringLiteral("Bike"), true), info(kBen)}
                                      << QVector<int>{ScoreGiftState::GotFinalGift, ScoreGiftState::NeedRemind}
                                      << QVector<bool>{false, true};
}

// Checks the same facts twice, on the manager's items and through the model's roles, so a state
// that is right in the item but wrong in the table is caught as well.
void TestScoreRoster::loadStates()
{
    QFETCH(QVector<UserGiftInfo>, infos);
    QFETCH(QVector<int>, states);
    QFETCH(QVector<bool>, buttons);
    ScoreUserGiftInfoManager manager(m_teacher->wrapper.get());
    manager.setUserGiftInfos(roster(infos));
    const QVector<ScoreUserGiftInfoItem *> items = manager.items();
    QCOMPARE(items.size(), infos.size());
    ScoreUserGiftTableModel model;
    model.setItems(items);
    // The model has rows for present students only. The counts agree here because Ann and Ben, the
    // only uids in the data, are both in the room.
    QCOMPARE(model.rowCount(), infos.size());
    for (int i = 0; i < items.size(); ++i) {
        ScoreUserGiftInfoItem *item = manager.item(infos.at(i).uid);
        QVERIFY(item);
        QCOMPARE(item->state(), states.at(i));
        QCOMPARE(item->canRemind(), buttons.at(i));
        // The first three states have fixed texts. What is left is Chosen, which shows the name of
        // the gift itself, "Kite" in the second data row.
        const QString expected = states.at(i) == ScoreGiftState::None       ? scoreText("IDS_NONE_GIFT")
            : states.at(i) == ScoreGiftState::NeedRemind                    ? scoreText("IDS_REMIND_GIFT")
            : states.at(i) == ScoreGiftState::GotFinalGift                  ? scoreText("IDS_GET_MAX_PERIOD_GIFT")
                                                                            : infos.at(i).gift_name;
        QCOMPARE(item->stateText(), expected);
        // The row is looked up by uid, so the test doesn't require the table to keep the order of
        // the reply.
        const int row = model.rowUids().indexOf(item->uid());
        QVERIFY(row >= 0);
        QCOMPARE(model.data(model.index(row, 2), ScoreUserGiftTableModel::StateTextRole).toString(), expected);
        QCOMPARE(model.data(model.index(row, 2), ScoreUserGiftTableModel::RemindEnabledRole).toBool(), buttons.at(i));
        QCOMPARE(model.data(model.index(row, 1), Qt::DisplayRole).toString(), infos.at(i).mem_name);
        QCOMPARE(model.data(model.index(row, 0), ScoreUserGiftTableModel::UidRole).toUInt(), infos.at(i).uid);
        // Column 0 is the avatar column: it answers for the uid and avatar path roles but has no
        // display text that a view could draw over the picture.
        QVERIFY(!model.data(model.index(row, 0), Qt::DisplayRole).isValid());
    }
    // One row past the end: index() returns an invalid index there, and data() must answer it with
    // an invalid QVariant.
    QVERIFY(!model.data(model.index(items.size(), 1), Qt::DisplayRole).isValid());
}

// A row starts in one state and takes one event.
enum class Event { Push124, Push122, Push122Final, WaitRemind, RemindFailed, RemindDone, OpenReward, Reenter };
// Lets Event be a data column and be fetched with QFETCH. It must follow the enum and come before
// its first use as a column.
Q_DECLARE_METATYPE(Event)

void TestScoreRoster::transitions_data()
{
    // Each row gives the forced starting state, whether Ann's roster entry holds the gift "Kite",
    // the event, and the state and gift name expected afterwards. An event that doesn't fit the
    // state must leave both as they were.
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("hasGift");
    QTest::addColumn<Event>("event");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("giftName");

    using S = ScoreGiftState::Value;
    // The push names the gift "Ball". It is taken up from None and Choosing; in NeedRemind and
    // Reminding, the next rows, it changes neither the state nor the name.
    QTest::newRow("None + 124") << int(S::None) << false << Event::Push124 << int(S::Chosen) << "Ball";
    QTest::newRow("Choosing + 124") << int(S::Choosing) << false << Event::Push124 << int(S::Chosen) << "Ball";
    QTest::newRow("NeedRemind + 124 unchanged") << int(S::NeedRemind) << false << Event::Push124 << int(S::NeedRemind) << "";
    QTest::newRow("Reminding + 124 unchanged") << int(S::Reminding) << false << Event::Push124 << int(S::Reminding) << "";
    // This push takes the chosen gift away, so "Kite" becomes empty. Its final flag decides the
    // new state: NeedRemind without it, GotFinalGift with it.
    QTest::newRow("Chosen + 122 clears the gift") << int(S::Chosen) << true << Event::Push122 << int(S::NeedRemind) << "";
    QTest::newRow("Chosen + 122 final") << int(S::Chosen) << true << Event::Push122Final << int(S::GotFinalGift) << "";
    QTest::newRow("NeedRemind + click") << int(S::NeedRemind) << false << Event::WaitRemind << int(S::Reminding) << "";
    QTest::newRow("Reminding + success") << int(S::Reminding) << false << Event::RemindDone << int(S::Choosing) << "";
    // A student may pick a gift while the reminder is still under way. The late success must not
    // turn Chosen back into Choosing or drop "Kite".
    QTest::newRow("Chosen + success unchanged") << int(S::Chosen) << true << Event::RemindDone << int(S::Chosen) << "Kite";
    QTest::newRow("Reminding + failure") << int(S::Reminding) << false << Event::RemindFailed << int(S::NeedRemind) << "";
    QTest::newRow("Choosing + failure") << int(S::Choosing) << false << Event::RemindFailed << int(S::NeedRemind) << "";
    // Opening the reward moves on students in None. One already in NeedRemind stays there and
    // keeps the reminder button.
    QTest::newRow("None + open reward") << int(S::None) << false << Event::OpenReward << int(S::Choosing) << "";
    QTest::newRow("NeedRemind + open reward unchanged") << int(S::NeedRemind) << false << Event::OpenReward
                                                        << int(S::NeedRemind) << "";
    // A student who comes back while still choosing needs a new reminder, whereas a gift that was
    // already chosen survives the re-entry.
    QTest::newRow("Choosing + re-entry") << int(S::Choosing) << false << Event::Reenter << int(S::NeedRemind) << "";
    QTest::newRow("Chosen + re-entry unchanged") << int(S::Chosen) << true << Event::Reenter << int(S::Chosen) << "Kite";
}

// Loads a roster, forces Ann into the starting state, applies one event and compares state and
// gift name. Some events enter through the notifier or the teacher object, so their forwarding to
// the roster is tested too; the others call the roster directly.
void TestScoreRoster::transitions()
{
    QFETCH(int, from);
    QFETCH(bool, hasGift);
    QFETCH(Event, event);
    ScoreTeacherObject teacher(m_canvas, environment());
    GetUserGiftInfoResponse reply = roster({info(kAnn, hasGift ? QStringLiteral("Kite") : QString()), info(kBen)});
    teacher.onGetUserGiftInfoFinished(reply);
    ScoreUserGiftInfoItem *item = teacher.roster()->item(kAnn);
    QVERIFY(item);
    // Loading this roster yields just None or Chosen for Ann, so states such as Reminding have to
    // be set by hand. Setting the state leaves the gift name alone, which is why "Kite" is still
    // there in the rows with a gift.
    item->setState(from);
    QSignalSpy changed(item, &ScoreUserGiftInfoItem::itemStateChanged);
    switch (event) {
    case Event::Push124:
        emit teacher.notifier()->teacherWhenStudentFinishChooseGift({kAnn, QStringLiteral("Ball")});
        break;
    case Event::Push122:
    case Event::Push122Final: {
        GetGiftItemNotifyResp push;
        push.uid = kAnn;
        push.is_get_max_period_gift = event == Event::Push122Final;
        emit teacher.notifier()->getGiftItem(push);
        // Id and URL are checked here for both forms of the push, since the data columns cover
        // just the state and the name.
        QCOMPARE(item->giftId(), qint64(0));
        QVERIFY(item->giftUrl().isEmpty());
        break;
    }
    case Event::WaitRemind:
        teacher.roster()->onWaitRemindResponse(kAnn);
        break;
    case Event::RemindFailed:
        teacher.roster()->onRemindFailed(kAnn);
        break;
    case Event::RemindDone:
        teacher.onRemindFinshed(kAnn);
        break;
    case Event::OpenReward:
        teacher.onDistributeTipsFinished();
        break;
    case Event::Reenter: {
        RoomWire::UserInfo user;
        user.uid = kAnn;
        // The student identity is required: onUserAdded() ignores other roles, as
        // presenceMakesTheRows() shows.
        user.identity = RoomWire::kIdentityStudent;
        teacher.roster()->onUserAdded(user);
        break;
    }
    }
    QTEST(item->state(), "to");
    QTEST(item->giftName(), "giftName");
    // An unknown uid changes nothing and does not crash.
    teacher.roster()->onRemindFailed(99999);
    teacher.roster()->setChosenGift(99999, QStringLiteral("x"));
    Q_UNUSED(changed)
}

void TestScoreRoster::presenceMakesTheRows()
{
    ScoreUserGiftInfoManager manager(m_teacher->wrapper.get());
    manager.setUserGiftInfos(roster({info(kAnn), info(kBen), info(kCid)}));
    QVERIFY(manager.item(kAnn)->isInClass());
    QVERIFY(!manager.item(kCid)->isInClass());
    // Nobody has a gift, but Cid is absent, so he is left out of the students to remind.
    QCOMPARE(manager.uidsToRemind(), (QVector<unsigned int>{kAnn, kBen}));
    ScoreUserGiftTableModel model;
    model.setItems(manager.items());
    QCOMPARE(model.rowCount(), 2);
    // Created after setItems(), so the spy records just the changes that presence causes from here
    // on.
    QSignalSpy count(&model, &ScoreUserGiftTableModel::userCountChanged);

    RoomParticipant *cid = m_room->find(kCid);
    if (!cid)
        cid = m_room->addStudent(kCid, QStringLiteral("Cid"));
    // A real join: the manager hears of it from the room, and the row appears without setItems()
    // being called again.
    QVERIFY(m_room->join(cid));
    m_room->settle();
    QTRY_COMPARE(model.rowCount(), 3);
    QVERIFY(count.count() >= 1);
    // The signal carries the new number of rows: Ann, Ben and now Cid make 3.
    QCOMPARE(count.last().at(0).toInt(), 3);
    QVERIFY(model.rowUids().contains(kCid));

    // Someone of another role with a roster uid adds no row.
    RoomWire::UserInfo assistant;
    assistant.uid = kCid;
    assistant.identity = RoomWire::kIdentityAssistant;
    // Removal goes by uid and doesn't look at the role, so Cid's row disappears and 2 remain.
    // Adding does look at the role, so the same assistant can't bring the row back.
    manager.onUserRemoved(assistant);
    QCOMPARE(model.rowCount(), 2);
    manager.onUserAdded(assistant);
    QCOMPARE(model.rowCount(), 2);

    // Cid's row is already gone at this point; his real departure must not take away another one.
    m_room->leave(cid);
    m_room->settle();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(count.last().at(0).toInt(), 2);
}

// Loading a second reply merges it into the roster. Ben isn't in the second reply and keeps his
// entry, while Ann's item is replaced by a new object. A model that holds the old item must let go
// of it before it becomes a dangling pointer.
void TestScoreRoster::repeatedUidReplacesItsEntry()
{
    ScoreUserGiftInfoManager manager(m_teacher->wrapper.get());
    manager.setUserGiftInfos(roster({info(kAnn), info(kBen)}));
    ScoreUserGiftTableModel model;
    model.setItems(manager.items());
    QCOMPARE(model.rowCount(), 2);
    // A QPointer turns null when its object is destroyed, so the test can see the old item go
    // without touching freed memory.
    QPointer<ScoreUserGiftInfoItem> old = manager.item(kAnn);
    // A later entry for a known uid takes its place; the old item leaves the table with it.
    manager.setUserGiftInfos(roster({info(kAnn, QStringLiteral("Kite"))}));
    QCOMPARE(manager.items().size(), 2);
    QCOMPARE(manager.item(kAnn)->giftName(), QStringLiteral("Kite"));
    // Waits with the event loop running, so the old item may also be deleted a little later than
    // the call that replaced it.
    QTRY_VERIFY(!old);
    // The model has dropped the old Ann but doesn't pick up her new item by itself. The next
    // setItems() brings it back to two rows.
    QCOMPARE(model.rowCount(), 1);
    model.setItems(manager.items());
    QCOMPARE(model.rowCount(), 2);
    for (int row = 0; row < model.rowCount(); ++row)
        QVERIFY(model.data(model.index(row, 1)).isValid());
}

// Cache files are named from the whole URL. If they were named from its last part, every student
// here would share one avatar.png and show the same face.
void TestScoreRoster::avatarRoleAndDownloadsUseTheHashName()
{
    ScoreUserGiftInfoManager manager(m_teacher->wrapper.get());
    manager.setUserGiftInfos(roster({info(kAnn), info(kBen)}));
    ScoreUserGiftTableModel model;
    model.setItems(manager.items());
    const QString a = model.data(model.index(0, 0), ScoreUserGiftTableModel::AvatarPathRole).toString();
    const QString b = model.data(model.index(1, 0), ScoreUserGiftTableModel::AvatarPathRole).toString();
    QVERIFY(!a.isEmpty());
    QVERIFY(a != b); // both URLs end in "avatar.png"
    QCOMPARE(a, CurrentUserSession::cacheFilePathFor(model.itemAt(0)->photoUrl()));

    // A failed download ends its task: the one after it still runs.
    PraiseRankingDownloadSequence sequence;
    QSignalSpy finished(&sequence, &PraiseRankingDownloadSequence::taskFinished);
    QSignalSpy failed(&sequence, &PraiseRankingDownloadSequence::taskFailed);
    // Cached copies are removed first, so a file left by an earlier run can't stand in for a
    // download. The same is done for the text file below.
    QFile::remove(a);
    QFile::remove(b);
    const QString text = m_env.sandbox().baseUrl(0) + QStringLiteral("/files/hello.txt");
    QFile::remove(CurrentUserSession::cacheFilePathFor(text));
    // Four tasks in order: a port that refuses the connection, an ftp address, a path the sandbox
    // doesn't have, and a file that exists.
    sequence.addDownloadUrls({QStringLiteral("http://127.0.0.1:1/s1/avatar.png"), QStringLiteral("ftp://x/y.png"),
                              m_env.sandbox().baseUrl(0) + QStringLiteral("/no/such/avatar.png"), text});
    // The refused, the unreachable and the missing ones are skipped; the last one arrives.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    // By the time the last file has arrived, the three before it must have reported their failure,
    // because the tasks run one after another.
    QCOMPARE(failed.count(), 3);
    QCOMPARE(finished.at(0).at(0).toString(), CurrentUserSession::cacheFilePathFor(text));
    QVERIFY(!sequence.isBusy());
    QCOMPARE(sequence.queued(), 0);
}

// Clicks the middle of the state column in each row. Ben's "Kite" puts Ann into NeedRemind, so
// hers is the one row with an enabled button.
void TestScoreRoster::delegateRemindsOnlyEnabledRows()
{
    ScoreUserGiftInfoManager manager(m_teacher->wrapper.get());
    manager.setUserGiftInfos(roster({info(kAnn), info(kBen, QStringLiteral("Kite"))}));
    ScoreUserGiftTableView view;
    view.giftModel()->setItems(manager.items());
    view.resize(390, 300);
    view.show();
    // Cell rectangles and mouse events are meaningful once the view has been laid out and is on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy remind(&view, &ScoreUserGiftTableView::remindChooseGift);
    ScoreUserGiftTableModel *model = view.giftModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QRect cell = view.visualRect(model->index(row, 2));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
    // Ann (no gift, needs a reminder) is asked for on press and release until the panel
    // moves the row on; Ben has a gift.
    QVERIFY(remind.count() >= 1);
    for (const QList<QVariant> &args : remind)
        QCOMPARE(args.at(0).value<uint>(), kAnn);
    remind.clear();
    // Does what the panel does after a click: Ann goes to Reminding, her button is disabled, and a
    // further click must ask for nothing.
    manager.onWaitRemindResponse(kAnn);
    const QRect annCell = view.visualRect(model->index(model->rowUids().indexOf(kAnn), 2));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, annCell.center());
    QCOMPARE(remind.count(), 0);
    // The avatar is scaled once per picture, then drawn from the cache.
    QTRY_VERIFY(view.giftDelegate()->scalingStarted() >= 1);
}

// The roster alone picks the mode. Without any gift, the button opens the reward by sending tips;
// with at least one gift, it sends the cards.
void TestScoreRoster::panelModes_data()
{
    QTest::addColumn<bool>("someoneHasGift");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("tipsMode");

    QTest::newRow("nobody has a gift: send tips") << false << scoreText("IDS_OPEN_SCORE_MODE")
                                                  << scoreText("IDS_PLEASE_OPEN_REWARD") << true;
    QTest::newRow("someone has a gift: send cards") << true << scoreText("IDS_DISTRIBUTE_CARD")
                                                    << scoreText("IDS_ONCE_COURSE_ONLY_ONE_DISPATCH_CARD") << false;
}

// Opens the panel, feeds it a roster and checks the mode, then clicks the button and looks at the
// request that reaches the sandbox.
void TestScoreRoster::panelModes()
{
    QFETCH(bool, someoneHasGift);
    ScoreTeacherObject teacher(m_canvas, environment());
    teacher.openScorePanel();
    ScoreUserGiftWidget *panel = teacher.panel();
    QVERIFY(panel);
    // Before a roster has arrived there is no mode, so the button has neither a caption nor a
    // function.
    QVERIFY(panel->mainButton()->text().isEmpty());
    QVERIFY(!panel->mainButton()->isEnabled());
    // The roster itself forbids sending, so a permission seen later in this test can't have come
    // from this reply.
    GetUserGiftInfoResponse reply = roster({info(kAnn, someoneHasGift ? QStringLiteral("Kite") : QString()), info(kBen)},
                                           false, 0);
    teacher.onGetUserGiftInfoFinished(reply);
    QTEST(panel->mainButton()->text(), "caption");
    QTEST(panel->messageLabel()->text(), "message");
    QTEST(panel->isDitributeTipsMode(), "tipsMode");
    QCOMPARE(panel->isSendCardMode(), someoneHasGift);
    // Send tips needs rows only; send cards also needs the server's permission, which the
    // show's own check (can_send_score true in the sandbox) brings.
    if (someoneHasGift)
        QTRY_VERIFY_WITH_TIMEOUT(panel->canSendScore(), 10000);
    QVERIFY(panel->mainButton()->isEnabled());
    QCOMPARE(panel->table()->giftModel()->rowCount(), 2);
    QVERIFY(!panel->emptyPicture()->isVisible());
    if (someoneHasGift) {
        QTest::qWait(300);
        // The picture is saved for a person to look at; no check reads it.
        panel->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/tst_scoreroster-panel.png"));
    }

    // Clicking sends what the mode says.
    QTest::mouseClick(panel->mainButton(), Qt::LeftButton);
    // The button goes off with the click itself, before any reply, so a quick second click can't
    // send the request again.
    QVERIFY(!panel->mainButton()->isEnabled());
    if (someoneHasGift) {
        waitForRequests(QStringLiteral("teacher_commit_course_score_reward"), 1);
        const QJsonObject body = QJsonDocument::fromJson(rawBody(
            m_env.sandbox().requests(QStringLiteral("/api/v1/score/teacher_commit_course_score_reward")).at(0))).object();
        QCOMPARE(body.value(QStringLiteral("teacher_uid")).toInt(), kTeacherUid);
        // Cards go to both present students, including Ben, who hasn't chosen a gift.
        QCOMPARE(body.value(QStringLiteral("student_uids")).toArray().size(), 2);
    } else {
        waitForRequests(QStringLiteral("send_choose_score_gift_tips"), 1);
        // A successful tips request turns the panel to send-cards mode and moves Ann from None to
        // Choosing.
        QTRY_VERIFY_WITH_TIMEOUT(panel->isSendCardMode(), 10000);
        QCOMPARE(teacher.roster()->item(kAnn)->state(), int(ScoreGiftState::Choosing));
    }
}

// Presence is changed through the roster directly, so the panel's reaction can be checked right
// after each call.
void TestScoreRoster::emptyStateWhenTheLastStudentLeaves()
{
    ScoreTeacherObject teacher(m_canvas, environment());
    teacher.openScorePanel();
    ScoreUserGiftWidget *panel = teacher.panel();
    GetUserGiftInfoResponse reply = roster({info(kAnn), info(kBen)});
    teacher.onGetUserGiftInfoFinished(reply);
    QVERIFY(panel->mainButton()->isEnabled());
    // No identity is set, which is enough for removal because that goes by uid. Ben gets the
    // student identity further down, before he is added back.
    RoomWire::UserInfo ann;
    ann.uid = kAnn;
    RoomWire::UserInfo ben;
    ben.uid = kBen;
    teacher.roster()->onUserRemoved(ann);
    QVERIFY(!panel->emptyText()->isVisible());
    teacher.roster()->onUserRemoved(ben);
    QVERIFY(panel->emptyText()->isVisible());
    QVERIFY(panel->emptyPicture()->isVisible());
    QCOMPARE(panel->emptyText()->text(), scoreText("IDS_NONE_USER_GET_SCORE"));
    QVERIFY(!panel->mainButton()->isEnabled());
    ben.identity = RoomWire::kIdentityStudent;
    teacher.roster()->onUserAdded(ben);
    QVERIFY(!panel->emptyText()->isVisible());
    // With no gift in the roster the panel is in send-tips mode, so having a row again is all the
    // button needs.
    QVERIFY(panel->mainButton()->isEnabled());
}

// Hiding and showing the panel makes it ask for permission. A refusal with a remaining time starts
// the countdown, and its end triggers the next question.
void TestScoreRoster::countdownCountsAndChecksAgainAtZero()
{
    ScoreTeacherObject teacher(m_canvas, environment());
    teacher.openScorePanel();
    ScoreUserGiftWidget *panel = teacher.panel();
    GetUserGiftInfoResponse reply = roster({info(kAnn, QStringLiteral("Kite")), info(kBen)});
    teacher.onGetUserGiftInfoFinished(reply);
    // Both requests must be through before the fault is set. The fault serves a single request,
    // and a late one of these would use it up.
    waitForRequests(QStringLiteral("get_class_member_score_gift_info"), 2); // roster + the show's check
    // The server forbids sending for 2 more seconds.
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/api/v1/score/get_class_member_score_gift_info"),
                                     {{"count", 1},
                                      {"body", QJsonObject{{"code", 0}, {"can_send_score", false}, {"left_time", 2},
                                                           {"infos", QJsonArray()}}}}));
    const int asked = m_env.sandbox().requests(QStringLiteral("/api/v1/score/get_class_member_score_gift_info")).size();
    panel->hide();
    panel->show();
    waitForRequests(QStringLiteral("get_class_member_score_gift_info"), asked + 1);
    // The wait starts at 2 seconds, so the label reads 00:00:01 after the first tick.
    QTRY_COMPARE_WITH_TIMEOUT(panel->countdownLabel()->text(), QStringLiteral("(00:00:01)"), 10000);
    QVERIFY(panel->isSendCardMode());
    QVERIFY(panel->countdownLabel()->isVisible());
    QVERIFY(!panel->mainButton()->isEnabled());
    // At 0 the panel asks again; the sandbox now allows it.
    waitForRequests(QStringLiteral("get_class_member_score_gift_info"), asked + 2);
    QTRY_VERIFY_WITH_TIMEOUT(panel->mainButton()->isEnabled(), 10000);
    // Once sending is allowed the timer may run only if there is still time left to count.
    QVERIFY(!panel->countdownTimer()->isActive() || panel->timeLeft() > 0);

    // The label's form for long waits, wrapping at a day.
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/api/v1/score/get_class_member_score_gift_info"),
                                     {{"count", 1},
                                      {"body", QJsonObject{{"code", 0}, {"can_send_score", false},
                                                           {"left_time", 86400 + 3661 + 1}, {"infos", QJsonArray()}}}}));
    panel->hide();
    panel->show();
    // The wait is 86400 + 3661 + 1 = 90062 seconds. After one tick it is 90061, which leaves 3661
    // when whole days are taken off: 1 hour, 1 minute and 1 second.
    QTRY_COMPARE_WITH_TIMEOUT(panel->countdownLabel()->text(), QStringLiteral("(01:01:01)"), 10000);
}

void TestScoreRoster::productionSendsCardsOnce_data()
{
    QTest::addColumn<int>("serverEnv");
    QTest::addColumn<bool>("enabledAgain");
    QTest::newRow("production") << int(ServerEnv::PD) << false;
    // The value 1 serves as an environment that isn't PD; there the button comes back after a
    // send.
    QTest::newRow("another environment") << 1 << true;
}

// In production a successful send closes sending for the rest of the class, whatever the server
// says later. Elsewhere the button is enabled again, and the test ends there.
void TestScoreRoster::productionSendsCardsOnce()
{
    QFETCH(int, serverEnv);
    QFETCH(bool, enabledAgain);
    ScoreTeacherObject teacher(m_canvas, environment(serverEnv));
    teacher.openScorePanel();
    ScoreUserGiftWidget *panel = teacher.panel();
    GetUserGiftInfoResponse reply = roster({info(kAnn, QStringLiteral("Kite")), info(kBen)});
    teacher.onGetUserGiftInfoFinished(reply);
    // "Kite" puts the panel into send-cards mode, where the button needs both rows and permission.
    QTRY_VERIFY_WITH_TIMEOUT(panel->mainButton()->isEnabled(), 10000);
    // The sandbox's course knows its own members only.
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/api/v1/score/teacher_commit_course_score_reward"),
                                     {{"body", QJsonObject{{"code", 0}, {"msg", "ok"}}}}));
    QTest::mouseClick(panel->mainButton(), Qt::LeftButton);
    waitForRequests(QStringLiteral("teacher_commit_course_score_reward"), 1);
    if (enabledAgain) {
        QTRY_VERIFY_WITH_TIMEOUT(panel->mainButton()->isEnabled(), 10000);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!panel->canSendScore(), 10000);
    // Even a permission check that allows it does not enable sending again this class.
    const int asked = m_env.sandbox().requests(QStringLiteral("/api/v1/score/get_class_member_score_gift_info")).size();
    panel->hide();
    panel->show();
    waitForRequests(QStringLiteral("get_class_member_score_gift_info"), asked + 1);
    // The request is listed before the panel has handled its reply. The pause gives that reply
    // time to arrive, as a button that stays disabled offers no change to wait for.
    QTest::qWait(300);
    QVERIFY(!panel->mainButton()->isEnabled());
}

// Two reminders overlap and their replies arrive in reverse order. Each result must reach the
// student it was sent for, not the one clicked last.
void TestScoreRoster::onlyTheFailingReminderGoesBack()
{
    ScoreTeacherObject teacher(m_canvas, environment());
    teacher.openScorePanel();
    ScoreUserGiftWidget *panel = teacher.panel();
    // The student with uid 9 isn't in the room. The gift in that entry is there to put Ann and Ben
    // into NeedRemind.
    GetUserGiftInfoResponse reply = roster({info(kAnn), info(kBen), info(9, QStringLiteral("Kite"))});
    teacher.onGetUserGiftInfoFinished(reply);
    QCOMPARE(teacher.roster()->item(kAnn)->state(), int(ScoreGiftState::NeedRemind));
    // The second reminder fails; the first one is slow, so its reply comes last.
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/api/v1/score/send_choose_score_gift_tips"),
                                     {{"count", 1}, {"delay_ms", 600}}));
    // Skips the first request and answers the second with code 5. A reply whose code isn't 0
    // counts as a failed reminder.
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/api/v1/score/send_choose_score_gift_tips"),
                                     {{"after", 1}, {"count", 1}, {"body", QJsonObject{{"code", 5}, {"msg", "no"}}}}));
    QSignalSpy ok(panel, &ScoreUserGiftWidget::remindRewardFinished);
    QSignalSpy failed(panel, &ScoreUserGiftWidget::remindNetError);
    // Emits the table's signal in place of a click. Ann is in Reminding as soon as the call
    // returns, before any reply.
    emit panel->table()->remindChooseGift(kAnn);
    QCOMPARE(teacher.roster()->item(kAnn)->state(), int(ScoreGiftState::Reminding));
    // Ann's request has to reach the sandbox before Ben's is sent, because the two faults are
    // matched to requests by their order.
    QTRY_VERIFY(m_env.sandbox().requests(QStringLiteral("/api/v1/score/send_choose_score_gift_tips")).size() >= 1);
    emit panel->table()->remindChooseGift(kBen);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count() + ok.count(), 2, 15000);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).value<uint>(), kBen);
    QCOMPARE(ok.at(0).at(0).value<uint>(), kAnn);
    QCOMPARE(teacher.roster()->item(kAnn)->state(), int(ScoreGiftState::Choosing));
    QCOMPARE(teacher.roster()->item(kBen)->state(), int(ScoreGiftState::NeedRemind));
    // One request per student, each with its own uid.
    const QJsonArray requests = m_env.sandbox().requests(QStringLiteral("/api/v1/score/send_choose_score_gift_tips"));
    QCOMPARE(requests.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject body = QJsonDocument::fromJson(rawBody(requests.at(i))).object();
        QCOMPARE(body.value(QStringLiteral("stu_uids")).toArray(), (QJsonArray{qint64(i == 0 ? kAnn : kBen)}));
        QCOMPARE(body.value(QStringLiteral("course_id")).toString(), kCourse);
    }
}

// The first attempt fails and must change nothing; the second succeeds. Cid is in the roster but
// not in the room, which separates who is asked from whose state changes.
void TestScoreRoster::openRewardRemindsPresentStudentsWithoutGift()
{
    ScoreTeacherObject teacher(m_canvas, environment());
    teacher.openScorePanel();
    GetUserGiftInfoResponse reply = roster({info(kAnn), info(kBen), info(kCid)});
    teacher.onGetUserGiftInfoFinished(reply);
    ScoreUserGiftWidget *panel = teacher.panel();
    QVERIFY(panel->isDitributeTipsMode());
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/api/v1/score/send_choose_score_gift_tips"),
                                     {{"count", 1}, {"status", 500}}));
    QTest::mouseClick(panel->mainButton(), Qt::LeftButton);
    waitForRequests(QStringLiteral("send_choose_score_gift_tips"), 1);
    // Failed: still in send-tips mode, the button back.
    QTRY_VERIFY_WITH_TIMEOUT(panel->mainButton()->isEnabled(), 10000);
    QVERIFY(panel->isDitributeTipsMode());
    // A failed request leaves the students in None, so the second click still finds them to be
    // asked.
    QCOMPARE(teacher.roster()->item(kAnn)->state(), int(ScoreGiftState::None));

    QTest::mouseClick(panel->mainButton(), Qt::LeftButton);
    waitForRequests(QStringLiteral("send_choose_score_gift_tips"), 2);
    QTRY_VERIFY_WITH_TIMEOUT(panel->isSendCardMode(), 10000);
    const QJsonObject body = QJsonDocument::fromJson(rawBody(
        m_env.sandbox().requests(QStringLiteral("/api/v1/score/send_choose_score_gift_tips")).at(1))).object();
    // The request names the present students without a gift, in roster order. Cid is missing
    // because he isn't in the room.
    QCOMPARE(body.value(QStringLiteral("stu_uids")).toArray(), (QJsonArray{qint64(kAnn), qint64(kBen)}));
    // Every roster item in None becomes Choosing, present or not.
    QCOMPARE(teacher.roster()->item(kCid)->state(), int(ScoreGiftState::Choosing));
}

// A failed load leaves the teacher object without a roster, and that makes the next opening ask
// for it again. A loaded roster is kept.
void TestScoreRoster::failedRosterToastsAndAsksAgain()
{
    // Opening the panel sends two requests to this endpoint, the roster load and the show's own
    // check, so the fault has to cover both.
    QVERIFY(m_env.sandbox().setFault(QStringLiteral("/api/v1/score/get_class_member_score_gift_info"),
                                     {{"count", 2}, {"status", 500}}));
    ScoreTeacherObject teacher(m_canvas, environment());
    QSignalSpy failed(teacher.scoreClient(), &ScoreHttpHelper::getUserGiftInfoNetError);
    teacher.openScorePanel();
    QVERIFY(failed.wait(10000));
    QVERIFY(!teacher.hasRoster());
    QTRY_VERIFY(!teacher.panel()->findChildren<ToastWidget *>().isEmpty());
    teacher.panel()->close();
    teacher.openScorePanel();
    QTRY_VERIFY_WITH_TIMEOUT(teacher.hasRoster(), 10000);
    QCOMPARE(teacher.roster()->items().size(), 1); // the sandbox's course member
    QCOMPARE(teacher.panel()->table()->giftModel()->rowCount(), 0); // not in the room
    QVERIFY(teacher.panel()->emptyText()->isVisible());
    // Once loaded, opening again asks no more.
    const int asked = m_env.sandbox().requests(QStringLiteral("/api/v1/score/get_class_member_score_gift_info")).size();
    teacher.panel()->close();
    teacher.openScorePanel();
    waitForRequests(QStringLiteral("get_class_member_score_gift_info"), asked + 1); // the show's check only
    QTest::qWait(300);
    // waitForRequests() also passes with more requests than asked for, so the exact count is
    // compared after a pause in which a surplus one would have shown up.
    QCOMPARE(m_env.sandbox().requests(QStringLiteral("/api/v1/score/get_class_member_score_gift_info")).size(), asked + 1);
}

// Creates the application object that the widgets need and runs the tests. The moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestScoreRoster)
#include "tst_scoreroster.moc"
