// A competition in a class of a teacher, students, an assistant and a late joiner in one hub
// room: every side shows the same scores, lists and bar; praises count only from the teacher
// or the assistant; a late joiner takes the records before the meta; the end shows the banner
// everywhere and clears the team map.
#include "base/locale.h"
#include "orvane/classroomwindow/camera/pkusergroupmap.h"
#include "orvane/classroomwindow/camera/praiserouter.h"
#include "orvane/classroomwindow/canvas/pk/pkcanvaslink.h"
#include "orvane/classroomwindow/canvas/pk/pkgrouptable.h"
#include "orvane/classroomwindow/canvas/pk/pkmainwidget.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/support/roomharness.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

using namespace OV;
using namespace OV::Test;

namespace {

// A room of its own, with the assistant as a further role. The late student is not joined with the
// others but enters during a single test.
constexpr uint kRoomId = 7751;
constexpr uint kTeacher = 1000;
constexpr uint kAnn = 2001;
constexpr uint kBob = 2002;
constexpr uint kCid = 2003;
constexpr uint kLate = 2004;
constexpr uint kAssistant = 3001;

// Gives each side an open course with canGiveScore at 0, so an end asks for no award and these
// tests need no score service. Environment 3 is not production, which lets a new competition start
// after an end. The screen of 1920 makes the panel 596 wide.
PKProviders noCards()
{
    PKProviders p;
    p.course = [] { return PKProviders::Course{true, QStringLiteral("C100"), 0}; };
    p.environment = [] { return 3; };
    p.screenWidth = [] { return 1920; };
    return p;
}

// Turns the visible rows into strings such as "   Ann=2", name and praises in the order shown, so
// two sides can be compared in one step.
QStringList listed(PKGroupTableView *view)
{
    QStringList out;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        out << view->model()->index(row, 0).data().toString() + QLatin1Char('=')
                   + view->model()->index(row, 1).data().toString();
    return out;
}

} // namespace

// One person's client: a canvas, the link that creates the competition object on it, and the
// router for praises. Members are destroyed in reverse order, so the link goes before the canvas
// it points to. The person is not owned here; the room keeps it.
struct PKSide
{
    RoomParticipant *person = nullptr;
    std::unique_ptr<QWidget> canvas;
    std::unique_ptr<PKCanvasLink> link;
    std::unique_ptr<PraiseRouter> praises;
};

// Every participant gets a PKSide on the same room, and tests act on one side and look at the
// others. All sides run in one process and therefore share PKUserGroupMap::instance(), so the map
// tells what team a person is in but not which side put it there. What travels through the room
// needs settle() or a polling check before it can be compared.
class TestPKRoom final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startRefusedOutsideTheBounds();
    void sameScoresAndListsEverywhere();
    void forgedPraiseCountsNowhere();
    void lateEchoDoesNotTakeBackPraises();
    void lateJoinerAppliesRecordsBeforeTheMeta();
    void endShowsTheBannerAndClearsTheMap();

private:
    PKSide &side(uint uid);
    PKSide makeSide(RoomParticipant *person);
    // Settling the room comes first; the event pass after it lets the widgets handle what was
    // delivered.
    void settle() { m_room->settle(); QCoreApplication::processEvents(); }

    RoomHarness *m_room = nullptr;
    // A std::vector, because PKSide holds unique_ptr members and can be moved but not copied.
    std::vector<PKSide> m_sides;
};

void TestPKRoom::initTestCase()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QFile skin(QStringLiteral(":/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    m_room = new RoomHarness(kRoomId, this);
    QVERIFY(m_room->joinTeacher(kTeacher, QStringLiteral("Teacher")));
    QVERIFY(m_room->joinStudent(kAnn, QStringLiteral("Ann")));
    QVERIFY(m_room->joinStudent(kBob, QStringLiteral("Bob")));
    QVERIFY(m_room->joinStudent(kCid, QStringLiteral("Cid")));
    QVERIFY(m_room->joinAssistant(kAssistant, QStringLiteral("Assistant")));
}

void TestPKRoom::cleanupTestCase()
{
    // The sides are already gone by now, since cleanup() clears them after each test; their
    // wrappers belong to this room.
    delete m_room;
    m_room = nullptr;
}

PKSide TestPKRoom::makeSide(RoomParticipant *person)
{
    PKSide s;
    s.person = person;
    s.canvas = std::make_unique<QWidget>();
    s.canvas->resize(1200, 700);
    s.canvas->show();
    // The link exists before any competition starts, so it sees the meta and the records arrive as
    // a running client would.
    s.link = std::make_unique<PKCanvasLink>(s.canvas.get(), person->wrapper.get(), noCards());
    s.praises = std::make_unique<PraiseRouter>(person->wrapper.get());
    return s;
}

void TestPKRoom::init()
{
    for (const auto &person : m_room->participants())
        m_sides.push_back(makeSide(person.get()));
    // Waits only after all the windows are shown. Visibility and the grabbed pictures depend on
    // exposed canvases.
    for (PKSide &s : m_sides)
        QVERIFY(QTest::qWaitForWindowExposed(s.canvas.get()));
}

void TestPKRoom::cleanup()
{
    // The sides go first, so no link is left to react when the keys are deleted below.
    m_sides.clear();
    RoomParticipant *teacher = m_room->find(kTeacher);
    teacher->wrapper->KVDelete(KVKeyPK);
    teacher->wrapper->KVDelete(rawBlobKey(0));
    settle();
    PKUserGroupMap::instance().clear();
}

PKSide &TestPKRoom::side(uint uid)
{
    for (PKSide &s : m_sides) {
        if (s.person->uid == uid)
            return s;
    }
    // qFatal ends the program, so the return after it is not reached. A wrong uid is a mistake in
    // the test and cannot be recovered from.
    qFatal("no participant %u", uid);
    return m_sides.front();
}

void TestPKRoom::startRefusedOutsideTheBounds()
{
    // Only one student in the room.
    m_room->leave(m_room->find(kBob));
    m_room->leave(m_room->find(kCid));
    // start() returns the id of a message when it refuses and an empty string when it succeeds. A
    // refusal must not create an object either.
    QCOMPARE(side(kTeacher).link->start(), QStringLiteral("IDS_PK_LOWER_BOUND"));
    QVERIFY(!side(kTeacher).link->object());
    QVERIFY(m_room->join(m_room->find(kBob)));
    QVERIFY(m_room->join(m_room->find(kCid)));
    // Adds 28 students to Ann, Bob and Cid, 31 in all, which is one too many. Removing 5027 leaves
    // 30, and that is accepted.
    for (uint uid = 5000; uid < 5028; ++uid)
        RoomWire::Control::addRemoteUser(kRoomId, RoomWire::UserInfo{uid, 0, RoomWire::kIdentityStudent, "S"});
    settle();
    QCOMPARE(side(kTeacher).link->start(), QStringLiteral("IDS_PK_UPPER_BOUND"));
    RoomWire::Control::removeRemoteUser(kRoomId, 5027);
    settle();
    QCOMPARE(side(kTeacher).link->start(), QString());
    // The room serves the whole suite, so the remaining 27 extra students have to leave again.
    for (uint uid = 5000; uid < 5027; ++uid)
        RoomWire::Control::removeRemoteUser(kRoomId, uid);
}

void TestPKRoom::sameScoresAndListsEverywhere()
{
    QCOMPARE(side(kTeacher).link->start(), QString());
    settle();
    // The other sides do nothing themselves; their objects and panels have to appear from what the
    // teacher's start put into the room.
    for (uint uid : {kAnn, kBob, kCid, kAssistant})
        QTRY_VERIFY(side(uid).link->object() && side(uid).link->object()->panel()->isVisible());

    // The teacher praises on its own client; the assistant's praise arrives as a command.
    side(kTeacher).person->wrapper->GivePraise(kAnn);
    side(kTeacher).person->wrapper->GivePraise(kAnn);
    side(kAssistant).person->wrapper->GivePraise(kBob);
    side(kTeacher).person->wrapper->GivePraise(kCid);
    side(kTeacher).person->wrapper->GivePraise(kTeacher); // no team: counts nothing
    PKObject *teacher = side(kTeacher).link->object();
    // Ann counts 2, Bob 1 and Cid 1, so the total is 4. It is polled because the assistant's
    // praise has to travel to the teacher first.
    QTRY_COMPARE(teacher->handler()->praiseCount(0) + teacher->handler()->praiseCount(1), 4);
    settle();

    // The test does not presume which team Ann gets. It takes the split from the map, and the
    // expected scores from the teacher's handler.
    const int annTeam = PKUserGroupMap::instance().groupOf(kAnn);
    QVERIFY(annTeam == 0 || annTeam == 1);
    const int red = teacher->handler()->praiseCount(0);
    const int blue = teacher->handler()->praiseCount(1);
    for (uint uid : {kAnn, kBob, kCid, kAssistant}) {
        PKObject *object = side(uid).link->object();
        // The teacher's values are the reference for every side; scores alone are not enough, so
        // the rows of both lists are compared as well.
        QTRY_COMPARE(object->panel()->bar()->redScore(), red);
        QCOMPARE(object->panel()->bar()->blueScore(), blue);
        for (int team : {0, 1})
            QTRY_COMPARE(listed(object->panel()->bar()->list(team)), listed(teacher->panel()->bar()->list(team)));
    }
    QVERIFY(listed(teacher->panel()->bar()->list(annTeam)).contains(QStringLiteral("   Ann=2")));

    // Each student's badge is in the team the teacher gave it.
    for (uint uid : {kAnn, kBob, kCid}) {
        auto *student = qobject_cast<PKStudentObject *>(side(uid).link->object());
        QVERIFY(student && student->badge());
        QCOMPARE(student->badge()->objectName(), PKUserGroupMap::instance().groupOf(uid) == 0
                                                     ? QStringLiteral("PKRedTeamLabel")
                                                     : QStringLiteral("PKBlueTeamLabel"));
    }
    // The assistant is no student: no badge.
    QVERIFY(!qobject_cast<PKStudentObject *>(side(kAssistant).link->object())->badge());

    // The bar's progress looks the same on two students, split red and blue by the scores.
    QWidget *annArea = side(kAnn).link->object()->panel()->bar()->progress(0)->parentWidget();
    QWidget *bobArea = side(kBob).link->object()->panel()->bar()->progress(0)->parentWidget();
    const int redWidth = pkRedProgressWidth(red, blue, 596);
    // The pictures are taken only once both bars have reached their width; a bar still on its way
    // would make them differ.
    QTRY_COMPARE(side(kAnn).link->object()->panel()->bar()->progress(0)->width(), redWidth);
    QTRY_COMPARE(side(kBob).link->object()->panel()->bar()->progress(0)->width(), redWidth);
    const QImage annBar = annArea->grab().toImage();
    const QImage bobBar = bobArea->grab().toImage();
    // With this variable set to a folder, the panel is also saved as a picture to look at. The
    // checks do not depend on it.
    if (!qEnvironmentVariableIsEmpty("OV_GADGET_GRABS"))
        side(kAnn).link->object()->panel()->grab().save(qEnvironmentVariable("OV_GADGET_GRABS") + "/pk-panel-ann.png");
    QCOMPARE(annBar, bobBar);
    const int y = annBar.height() / 2;
    // Takes one pixel from the middle of each part. At 3:1 red is 220 wide, so the first is at x =
    // 110; blue is 74 wide, and its middle is counted from the right edge, (294 - 220) / 2 + 1 =
    // 38 pixels in.
    QCOMPARE(QColor(annBar.pixel(redWidth / 2, y)), QColor(0xD0, 0x18, 0x5D));
    QCOMPARE(QColor(annBar.pixel(annBar.width() - (294 - redWidth) / 2 - 1, y)), QColor(0x2D, 0x73, 0xE5));
}

void TestPKRoom::forgedPraiseCountsNowhere()
{
    QCOMPARE(side(kTeacher).link->start(), QString());
    settle();
    PKObject *teacher = side(kTeacher).link->object();
    // A student sends a praise command for a classmate: the room names the student as sender.
    PraiseCmd forged;
    forged.uid = qint32(kBob);
    // Sending succeeds with 0; the command is not stopped at the sender but has to be ignored
    // where it arrives.
    QCOMPARE(side(kAnn).person->wrapper->SendCtrlMsg(0, 0, &forged), 0);
    // The assistant's real praise follows, so the forged one had its chance to arrive.
    side(kAssistant).person->wrapper->GivePraise(kCid);
    // The one point is Cid's. A total of 2 would mean that the student's command had counted too.
    QTRY_COMPARE(teacher->handler()->praiseCount(0) + teacher->handler()->praiseCount(1), 1);
    settle();
    const int bobTeam = PKUserGroupMap::instance().groupOf(kBob);
    for (uint uid : {kTeacher, kAnn, kBob, kCid, kAssistant}) {
        PKGroupTableView *list = side(uid).link->object()->panel()->bar()->list(bobTeam);
        QTRY_VERIFY2(listed(list).contains(QStringLiteral("   Bob=0")), qPrintable(listed(list).join(',')));
    }
}

void TestPKRoom::lateEchoDoesNotTakeBackPraises()
{
    QCOMPARE(side(kTeacher).link->start(), QString());
    settle();
    PKObject *teacher = side(kTeacher).link->object();
    // Serialised before any praise. The cast to a const reference gives an object whose address
    // can be taken, and the bytes are complete before the statement ends.
    const QByteArray stale = serializeCmd(&static_cast<const PKMetaSyncCmd &>(defaultPKMeta()));
    side(kTeacher).person->wrapper->GivePraise(kAnn);
    side(kTeacher).person->wrapper->GivePraise(kBob);
    // An older meta (no praises yet) reaches the teacher after both praises were counted.
    RoomWire::Control::injectKvSet(kRoomId, KVKeyPK, stale.toStdString());
    settle();
    // Two praises stay two: the teacher's own count wins over an older meta coming back from the
    // store.
    QCOMPARE(teacher->handler()->praiseCount(0) + teacher->handler()->praiseCount(1), 2);
    side(kTeacher).person->wrapper->GivePraise(kCid);
    settle();
    // The next praise continues from 2. Had the old meta been taken over, the total would now be
    // 1.
    QCOMPARE(teacher->handler()->praiseCount(0) + teacher->handler()->praiseCount(1), 3);
    // The injected meta is still the last one the students saw until this praise makes the teacher
    // send its own, which brings Ann's side to 3 as well.
    QTRY_COMPARE(side(kAnn).link->object()->panel()->bar()->redScore()
                     + side(kAnn).link->object()->panel()->bar()->blueScore(),
                 3);
}

void TestPKRoom::lateJoinerAppliesRecordsBeforeTheMeta()
{
    QCOMPARE(side(kTeacher).link->start(), QString());
    settle();
    side(kTeacher).person->wrapper->GivePraise(kAnn);
    side(kTeacher).person->wrapper->GivePraise(kBob);
    side(kTeacher).person->wrapper->GivePraise(kBob);
    settle();
    PKObject *teacher = side(kTeacher).link->object();

    // Only added, not joined yet. The link and both connections below must be in place before the
    // join, or the first records would pass unnoticed.
    RoomParticipant *late = m_room->addStudent(kLate, QStringLiteral("Dan"));
    QWidget canvas;
    canvas.resize(1200, 700);
    canvas.show();
    PKCanvasLink link(&canvas, late->wrapper.get(), noCards());
    QVector<int> scoresWhenRecordsArrived;
    connect(&link, &PKCanvasLink::objectCreated, this, [&scoresWhenRecordsArrived](PKObject *object) {
        // Notes the total score at the moment a package of records arrives. The inner connection
        // is made as soon as the object exists, ahead of the records.
        connect(object->handler(), &PKKVHandler::newPackageAdded, object, [object, &scoresWhenRecordsArrived] {
            scoresWhenRecordsArrived << object->handler()->praiseCount(0) + object->handler()->praiseCount(1);
        });
    });
    QVERIFY(m_room->join(late));
    settle();
    QVERIFY(link.object());
    // The records came first, while the meta still held the start's zero scores.
    QCOMPARE(scoresWhenRecordsArrived, QVector<int>{0});
    QCOMPARE(link.object()->handler()->praiseCount(0), teacher->handler()->praiseCount(0));
    QCOMPARE(link.object()->handler()->praiseCount(1), teacher->handler()->praiseCount(1));
    for (int team : {0, 1})
        QCOMPARE(listed(link.object()->panel()->bar()->list(team)), listed(teacher->panel()->bar()->list(team)));
    QVERIFY(link.object()->panel()->isVisible());
    // The late student is in no team.
    QVERIFY(!qobject_cast<PKStudentObject *>(link.object())->badge());
    // Takes the extra student out again, so the next init() does not build a side for it.
    m_room->remove(late);
}

void TestPKRoom::endShowsTheBannerAndClearsTheMap()
{
    QCOMPARE(side(kTeacher).link->start(), QString());
    settle();
    side(kTeacher).person->wrapper->GivePraise(kAnn);
    settle();
    QVERIFY(PKUserGroupMap::instance().groupOf(kAnn) >= 0);
    QVector<QSignalSpy *> spies;
    for (PKSide &s : m_sides)
        spies << new QSignalSpy(s.link.get(), &PKCanvasLink::resultShown);
    side(kTeacher).link->end();
    settle();
    for (int i = 0; i < int(m_sides.size()); ++i) {
        QTRY_COMPARE(spies.at(i)->count(), 1);
        // A banner deletes itself about three seconds after it is shown, so it is examined as soon
        // as its signal has been seen.
        auto *banner = qvariant_cast<PKResultWidget *>(spies.at(i)->at(0).at(0));
        QVERIFY(banner && banner->isVisible());
        QCOMPARE(banner->parentWidget(), m_sides.at(size_t(i)).canvas.get());
        // Deleted with the end, as it was still available.
        QVERIFY(!m_sides.at(size_t(i)).link->object());
    }
    qDeleteAll(spies);
    QCOMPARE(PKUserGroupMap::instance().size(), 0);
    // Without this clearing, the students would keep their teams from a competition that is over.
    QCOMPARE(PKUserGroupMap::instance().groupOf(kAnn), -1);
    // A new competition can start in the same lesson outside production.
    QCOMPARE(side(kTeacher).link->start(), QString());
}

QTEST_MAIN(TestPKRoom)
#include "tst_pkroom.moc"
