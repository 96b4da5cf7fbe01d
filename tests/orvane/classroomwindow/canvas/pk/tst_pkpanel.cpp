// The competition panel and the roles around it: the panel's width and the progress split,
// the slide of the toggle, the team texts, the member lists (order, leavers, plain names),
// the student's badge, the result banner, and the teacher's end with and without cards
// against the sandbox's score service, the award asked again after a failure.
#include "base/locale.h"
#include "orvane/classroomwindow/camera/pkusergroupmap.h"
#include "orvane/classroomwindow/canvas/pk/pkgrouptable.h"
#include "orvane/classroomwindow/canvas/pk/pkmainwidget.h"
#include "orvane/classroomwindow/canvas/pk/pkobject.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/globalnetworkmanager.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/support/roomharness.h"
#include "tests/orvane/http/clienttestsupport.h"
#include "tests/support/sandboxprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// The members joined to the room and the records built by hand use the same uids, so a list can
// match a record with a person who is present.
constexpr uint kRoomId = 7641;
constexpr uint kTeacher = 1000;
constexpr uint kAnn = 2001;
constexpr uint kBob = 2002;
constexpr uint kCid = 2003;
constexpr uint kDan = 2004;
const QString kScoreCourse = QStringLiteral("C100");
// Both the failures set on the sandbox and the requests counted there are looked up by this path,
// so it has to equal the one the client posts to.
const QString kAward = QStringLiteral("/api/v1/score/pk_over_give_score");

QString ids(const char *key)
{
    return Locale::instance().GetStringFromID(QLatin1String(key));
}

// Builds one user record as bytes: a buffer of exactly PKUserInfo::kSize, zeroed and then filled
// by writeTo. Records joined with + form the single blob that applyUserInfo takes for several
// users.
QByteArray record(quint32 uid, quint8 group, quint16 count)
{
    PKUserInfo info{uid, group, count};
    QByteArray out(PKUserInfo::kSize, '\0');
    info.writeTo(out.data());
    return out;
}

// Starts from the default meta, so only the two scores differ from it. Index 0 is red and index 1
// is blue, the same order that the bar, the lists and the records use.
PKMetaSyncCmd metaWith(int red, int blue)
{
    PKMetaSyncCmd meta = defaultPKMeta();
    meta.groups[0].praise_count = red;
    meta.groups[1].praise_count = blue;
    return meta;
}

// Answers the competition's questions about its surroundings with fixed values: the score course
// is open, and a test picks the rest. In the rows below environment 5 is production and 3 is test.
// The default screen of 1920 gives the panel width of 596 that many positions here are computed
// from. The lambdas capture by value, so they stay usable after this call returns.
PKProviders providers(int canGiveScore, int environment = 3, int screenWidth = 1920)
{
    PKProviders p;
    p.course = [canGiveScore] {
        PKProviders::Course course;
        course.windowOpen = true;
        course.courseId = kScoreCourse;
        course.canGiveScore = canGiveScore;
        return course;
    };
    p.environment = [environment] { return environment; };
    p.screenWidth = [screenWidth] { return screenWidth; };
    return p;
}

// Collects texts by object name at any depth below the widget. Several labels may share one name,
// and bannerLines compares the whole list, so their order matters too.
QStringList labelTexts(QWidget *widget, const QString &name)
{
    QStringList out;
    for (QLabel *label : widget->findChildren<QLabel *>(name))
        out << label->text();
    return out;
}

} // namespace

// Most tests build a panel, object or banner on a fresh canvas and feed it metas and records
// directly, so the display is checked without a round trip through the room. The teacher tests go
// further: finish() runs against the real wrapper, the room's key-value store and the sandbox.
// Room and login environment are shared by the whole suite, while the canvas, the stored keys and
// the team map are renewed around every data row.
class TestPKPanel final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void panelWidth_data();
    void panelWidth();
    void progressSplit_data();
    void progressSplit();
    void metaWithoutTwoGroupsKeepsTheScores();
    void toggleSlidesUpAndBack();
    void teamTexts_data();
    void teamTexts();
    void memberListsOrderAndLeavers();
    void memberListOpensUnderItsButton();
    void studentBadge_data();
    void studentBadge();
    void bannerTimesOutOnce();
    void bannerLines_data();
    void bannerLines();
    void teacherFinish_data();
    void teacherFinish();
    void failedAwardIsAskedAgain_data();
    void failedAwardIsAskedAgain();
    void praiseAfterTheEndChangesNothing();

private:
    QWidget *m_canvas = nullptr;
    ClientTestEnvironment m_env;
    // This reference is bound from m_env during member initialisation, so m_env must stay declared
    // above it.
    SandboxProcess &m_sandbox = m_env.sandbox();
    RoomHarness *m_room = nullptr;
    // Both participants belong to m_room; the pointers end with it in cleanupTestCase.
    RoomParticipant *m_teacher = nullptr;
    RoomParticipant *m_ann = nullptr;
};

void TestPKPanel::initTestCase()
{
    // Qt Test calls the _data functions after initTestCase, so ids() in the rows already finds the
    // loaded strings.
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QFile skin(QStringLiteral(":/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    // Set before any widget exists, because the exact sizes and positions compared later can
    // depend on the style sheet.
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    QString error;
    QVERIFY2(m_env.start(&error), qPrintable(error));

    m_room = new RoomHarness(kRoomId, this);
    m_teacher = m_room->joinTeacher(kTeacher, QStringLiteral("Teacher"));
    m_ann = m_room->joinStudent(kAnn, QStringLiteral("Ann"));
    QVERIFY(m_teacher && m_ann);
    // The markup in this name is deliberate input: memberListsOrderAndLeavers expects the list to
    // return the tags as plain characters.
    QVERIFY(m_room->joinStudent(kBob, QStringLiteral("<b>Bob</b>")));
    QVERIFY(m_room->joinStudent(kCid, QStringLiteral("Cid")));
    QVERIFY(m_room->joinStudent(kDan, QStringLiteral("Dan")));
}

void TestPKPanel::cleanupTestCase()
{
    // The room goes first, while the wrapper layer its participants use still exists; the shared
    // instance and the environment follow.
    delete m_room;
    m_room = nullptr;
    ZoneFrameWrapper::destroyInstance();
    m_env.stop();
}

void TestPKPanel::init()
{
    // The score service wants a logged-in teacher.
    QVERIFY(m_env.resetAndLogin());
    m_canvas = new QWidget;
    // The expected positions are computed from this width of 1200; change it together with them.
    m_canvas->resize(1200, 700);
    m_canvas->show();
    // A child counts as visible only when its parents are shown too, so the isVisible checks need
    // the canvas on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(m_canvas));
}

void TestPKPanel::cleanup()
{
    // Also deletes what is still parented to the canvas, such as a banner whose time has not run
    // out.
    delete m_canvas;
    m_canvas = nullptr;
    // The store outlives a single test. A meta or a user blob left under these keys would still be
    // there when the next test creates its object.
    for (uint key : {uint(KVKeyPK), rawBlobKey(0)})
        m_teacher->wrapper->KVDelete(key);
    m_room->settle();
    // The map is one instance for the whole process, so teams set in one test would be seen by the
    // next.
    PKUserGroupMap::instance().clear();
}

// The width follows the screen in proportion to 596 at 1920, but does not go below 596. For
// example 2560 * 596 / 1920 = 794.67, cut to 794, while 1280 would give 397 and is raised to 596.
void TestPKPanel::panelWidth_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("width");
    QTest::newRow("1920") << 1920 << 596;
    QTest::newRow("1280 keeps the minimum") << 1280 << 596;
    QTest::newRow("3840") << 3840 << 1192;
    QTest::newRow("2560") << 2560 << 794;
}

void TestPKPanel::panelWidth()
{
    QFETCH(int, screen);
    QFETCH(int, width);
    QCOMPARE(pkPanelWidth(screen), width);
    PKStudentObject object(m_canvas, m_ann->wrapper.get(), providers(1, 3, screen));
    QCOMPARE(object.panel()->width(), width);
    // The bar may not grow past the panel, so its maximum has to follow the same calculation.
    QCOMPARE(object.panel()->bar()->maximumWidth(), width);
}

// The two parts share 294 pixels. 3:1 gives red 294 * 3 / 4 = 220.5, cut to 220, and blue the
// remaining 74. Equal scores, 0:0 included, give 147 each. A part never gets narrower than 8: at
// 1:99 red would get 2, is raised to 8, and blue keeps 286.
void TestPKPanel::progressSplit_data()
{
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("redWidth");
    QTest::addColumn<int>("blueWidth");
    QTest::newRow("0:0") << 0 << 0 << 147 << 147;
    QTest::newRow("4:4") << 4 << 4 << 147 << 147;
    QTest::newRow("3:1") << 3 << 1 << 220 << 74;
    QTest::newRow("5:0") << 5 << 0 << 286 << 8;
    QTest::newRow("0:5") << 0 << 5 << 8 << 286;
    QTest::newRow("1:99") << 1 << 99 << 8 << 286;
}

void TestPKPanel::progressSplit()
{
    QFETCH(int, red);
    QFETCH(int, blue);
    QFETCH(int, redWidth);
    QFETCH(int, blueWidth);
    QCOMPARE(pkRedProgressWidth(red, blue, 596), redWidth);
    PKMainWidget panel(596, m_ann->wrapper.get(), m_canvas);
    panel.show();
    panel.updateUI(metaWith(red, blue));
    QCOMPARE(panel.bar()->scoreLabel(0)->text(), QString::number(red));
    QCOMPARE(panel.bar()->scoreLabel(1)->text(), QString::number(blue));
    // The scores are compared at once but the widths are polled, so a width may reach its value
    // some time after updateUI has returned.
    QTRY_COMPARE(panel.bar()->progress(0)->minimumWidth(), redWidth);
    QTRY_COMPARE(panel.bar()->progress(1)->minimumWidth(), blueWidth);
}

void TestPKPanel::metaWithoutTwoGroupsKeepsTheScores()
{
    PKMainWidget panel(596, m_ann->wrapper.get(), m_canvas);
    panel.updateUI(metaWith(3, 1));
    PKMetaSyncCmd bare = metaWith(9, 9);
    // With one group left the new scores of 9 must be ignored as a whole; taking over red alone
    // would mix two states.
    bare.groups.resize(1);
    // Besides silencing the warning, this makes it compulsory: Qt Test fails the function if the
    // message does not come.
    QTest::ignoreMessage(QtWarningMsg, "PKProgressWidget::updateUI wrong group count");
    panel.updateUI(bare);
    QCOMPARE(panel.bar()->redScore(), 3);
    QCOMPARE(panel.bar()->blueScore(), 1);
}

void TestPKPanel::toggleSlidesUpAndBack()
{
    PKStudentObject object(m_canvas, m_ann->wrapper.get(), providers(1));
    object.applyMeta(metaWith(0, 0));
    PKMainWidget *panel = object.panel();
    QVERIFY(panel->isVisible());
    // The panel is centred on the canvas, 600 - 298 = 302, and rests 5 pixels below the top edge.
    QCOMPARE(panel->pos(), QPoint(1200 / 2 - 596 / 2, 5));
    QSignalSpy in(panel, &PKMainWidget::signalOnToggleIn);
    QSignalSpy out(panel, &PKMainWidget::signalOnToggleOut);
    QTest::mouseClick(panel->toggle(), Qt::LeftButton);
    // wait() counts only signals that arrive after it is called, so the slide has to end after the
    // click has returned. The position is checked once the signal says the slide is over.
    QVERIFY(in.wait(3000));
    QCOMPARE(panel->y(), -34);
    // The button's object name changes with the state, which lets the style sheet give each
    // direction its own look.
    QCOMPARE(panel->toggle()->objectName(), QStringLiteral("PKMainWidgetToggleOutButton"));
    // Laid out again while slid up, it stays up.
    object.relayout();
    // relayout() has to respect the slid state; returning to y = 5 here would open the panel
    // without a click.
    QCOMPARE(panel->y(), -34);
    QTest::mouseClick(panel->toggle(), Qt::LeftButton);
    QVERIFY(out.wait(3000));
    QCOMPARE(panel->y(), 5);
    QCOMPARE(panel->toggle()->objectName(), QStringLiteral("PKMainWidgetToggleInButton"));
    // Exactly one of each: neither the relayout nor the opposite slide may emit a second signal.
    QCOMPARE(in.count(), 1);
    QCOMPARE(out.count(), 1);
}

void TestPKPanel::teamTexts_data()
{
    QTest::addColumn<int>("team");
    QTest::addColumn<QString>("red");
    QTest::addColumn<QString>("blue");
    QTest::newRow("red") << 0 << ids("IDS_OUR_SIDE") + ids("IDS_RED_TEAM") << ids("IDS_OTHER_SIDE") + ids("IDS_BLUE_TEAM");
    QTest::newRow("blue") << 1 << ids("IDS_OTHER_SIDE") + ids("IDS_RED_TEAM") << ids("IDS_OUR_SIDE") + ids("IDS_BLUE_TEAM");
    // Only 0 and 1 are teams. For other values the buttons keep the neutral texts they were
    // created with.
    QTest::newRow("team 2 changes nothing") << 2 << ids("IDS_RED_TEAM_MEMBER") << ids("IDS_BLUE_TEAM_MEMBER");
}

void TestPKPanel::teamTexts()
{
    QFETCH(int, team);
    QFETCH(QString, red);
    QFETCH(QString, blue);
    PKMainWidget panel(596, m_ann->wrapper.get(), m_canvas);
    if (team >= 2)
        QTest::ignoreMessage(QtWarningMsg, "PKProgressWidget::updateTeamMessage wrong group count");
    panel.updateTeamMessage(team);
    QCOMPARE(panel.bar()->teamButton(0)->text(), red);
    QCOMPARE(panel.bar()->teamButton(1)->text(), blue);
    // Guards the comparison itself: if the locale had no strings, both sides would be empty and
    // equal.
    QVERIFY(!red.isEmpty());
}

void TestPKPanel::memberListsOrderAndLeavers()
{
    PKMainWidget panel(596, m_teacher->wrapper.get(), m_canvas);
    PKKVPackage package;
    package.users.insert(kAnn, {kAnn, 0, 1});
    package.users.insert(kBob, {kBob, 0, 4});
    package.users.insert(kCid, {kCid, 0, 2});
    package.users.insert(kDan, {kDan, 1, 0});
    package.users.insert(9999, {9999, 7, 0});
    // Uid 9999 carries group 7, which has no list, so it must appear in neither; the row count of
    // 3 in red's source model confirms that for red.
    panel.onPackageAdded(package);
    PKGroupTableView *red = panel.bar()->list(0);
    PKGroupTableView *blue = panel.bar()->list(1);
    // Reads through view->model(), the sorted and filtered rows that the user sees. Column 0 holds
    // the name after three spaces, column 1 the number of praises.
    auto column = [](PKGroupTableView *view, int col) {
        QStringList out;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            out << view->model()->index(row, col).data().toString();
        return out;
    };
    // Most praised first; the name is shown as typed.
    QCOMPARE(column(red, 0), (QStringList{"   <b>Bob</b>", "   Cid", "   Ann"}));
    QCOMPARE(column(red, 1), (QStringList{"4", "2", "1"}));
    QCOMPARE(column(blue, 0), QStringList{"   Dan"});
    QCOMPARE(red->sourceModel()->rowCount(), 3);

    // One changed record must move its row: Ann goes from 1 to 6 and passes Bob with 4 and Cid
    // with 2.
    panel.onUserInfoUpdated({kAnn, 0, 6});
    QCOMPARE(column(red, 1), (QStringList{"6", "4", "2"}));
    // A member who leaves the room disappears, and comes back with the room.
    m_room->leave(m_room->find(kCid));
    // Polled, since the list learns of the departure through the room. The package is not sent
    // again, so the row that returns with Cid comes from data the list has kept.
    QTRY_COMPARE(column(red, 0), (QStringList{"   Ann", "   <b>Bob</b>"}));
    QVERIFY(m_room->join(m_room->find(kCid)));
    QTRY_COMPARE(column(red, 0), (QStringList{"   Ann", "   <b>Bob</b>", "   Cid"}));

    // From here the source model is asked directly, without sorting or filtering, for the roles
    // the view draws with.
    const QModelIndex first = red->sourceModel()->index(0, 0);
    QCOMPARE(first.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
    QCOMPARE(first.data(Qt::FontRole).value<QFont>().pixelSize(), 12);
    QCOMPARE(red->sourceModel()->index(0, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHCenter, int(Qt::AlignHCenter));
    // Row 5 lies beyond the three rows, and the role below is one the model does not know; both
    // have to yield an invalid QVariant.
    QVERIFY(!red->sourceModel()->index(5, 0).data().isValid());
    QVERIFY(!red->sourceModel()->index(0, 0).data(Qt::UserRole + 9).isValid());
}

void TestPKPanel::memberListOpensUnderItsButton()
{
    PKStudentObject object(m_canvas, m_ann->wrapper.get(), providers(1));
    object.applyMeta(metaWith(0, 0));
    PKProgressWidget *bar = object.panel()->bar();
    QPushButton *button = bar->teamButton(0);
    PKGroupTableView *list = bar->list(0);
    QVERIFY(!list->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(list->isVisible());
    const QPoint buttonOnCanvas = button->mapTo(m_canvas, QPoint(0, 0));
    // The list is placed in canvas coordinates: centred under the button with its width of 130,
    // and 10 pixels below the button's lower edge.
    QCOMPARE(list->pos(), buttonOnCanvas + QPoint(button->width() / 2 - 130 / 2, button->height() + 10));
    QCOMPARE(bar->arrow(0)->objectName(), QStringLiteral("PKProgressWidgetListDropUp"));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!list->isVisible());
    QCOMPARE(bar->arrow(0)->objectName(), QStringLiteral("PKProgressWidgetListDropDown"));
}

void TestPKPanel::studentBadge_data()
{
    QTest::addColumn<quint8>("group");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("dx"); // from the panel's left edge
    // Blue sits right of the panel, 596 + 10. Red sits left of it, where the badge's own width of
    // 34 and the same gap of 10 give -44.
    QTest::newRow("blue") << quint8(1) << QStringLiteral("PKBlueTeamLabel") << 596 + 10;
    QTest::newRow("red") << quint8(0) << QStringLiteral("PKRedTeamLabel") << -34 - 10;
}

void TestPKPanel::studentBadge()
{
    QFETCH(quint8, group);
    QFETCH(QString, name);
    QFETCH(int, dx);
    PKStudentObject object(m_canvas, m_ann->wrapper.get(), providers(1));
    object.applyMeta(metaWith(0, 0));
    // Bob's record comes first and names the other team, so a badge taken from the first record
    // instead of the student's own would have the wrong colour.
    object.applyUserInfo(0, record(kBob, 1 - group, 0) + record(kAnn, group, 0));
    QLabel *badge = object.badge();
    QVERIFY(badge);
    QCOMPARE(badge->objectName(), name);
    QVERIFY(badge->isVisible());
    PKMainWidget *panel = object.panel();
    QCOMPARE(badge->pos(), panel->pos() + QPoint(dx, 0));
    QCOMPARE(badge->size(), QSize(34, 34));
    // Sliding the panel takes the badge along.
    QSignalSpy in(panel, &PKMainWidget::signalOnToggleIn);
    panel->toggleIn();
    QVERIFY(in.wait(3000));
    // The same offset must hold after the slide, so the badge is compared with the panel's new
    // position, not with a fixed point.
    QCOMPARE(badge->pos(), panel->pos() + QPoint(dx, 0));
    QCOMPARE(badge->y(), -34);
}

void TestPKPanel::bannerTimesOutOnce()
{
    // Created on the heap because the banner deletes itself after its timeout; the QPointer turns
    // null when that happens.
    QPointer<PKResultWidget> banner = new PKResultWidget(PKResultWidget::Tie, 3, 3, m_canvas, {});
    QSignalSpy timeout(banner.data(), &PKResultWidget::resultTimeout);
    QElapsedTimer clock;
    banner->show();
    clock.start();
    QVERIFY(timeout.wait(10000));
    // The banner should stay for three seconds; the limit is 10 ms lower to allow for timer
    // rounding.
    QVERIFY2(clock.elapsed() >= 2990, qPrintable(QString::number(clock.elapsed())));
    // Deletion may come slightly after the signal, hence the polling. The spy survives the banner
    // and can still be counted below.
    QTRY_VERIFY(!banner);
    QCOMPARE(timeout.count(), 1);
}

// Kind 0 is red, 1 is blue and 2 is a tie. With cards, a line about them comes before the two
// scores; with canGiveScore at 0 only the scores remain.
void TestPKPanel::bannerLines_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("canGiveScore");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("red with cards") << 0 << 1 << "PKResultRedTeamVictory"
                                    << QStringList{ids("IDS_RED_TEAM") + ids("IDS_EVERYONE_GET_ON_CARD"), "5", "2"};
    QTest::newRow("blue with cards") << 1 << 1 << "PKResultBlueTeamVictory"
                                     << QStringList{ids("IDS_BLUE_TEAM") + ids("IDS_EVERYONE_GET_ON_CARD"), "5", "2"};
    QTest::newRow("tie with cards") << 2 << 1 << "PKResultTied" << QStringList{ids("IDS_NOBODY_GET_CARD"), "5", "2"};
    QTest::newRow("blue without cards") << 1 << 0 << "PKResultBlueTeamVictory" << QStringList{"5", "2"};
}

void TestPKPanel::bannerLines()
{
    QFETCH(int, kind);
    QFETCH(int, canGiveScore);
    QFETCH(QString, picture);
    QFETCH(QStringList, texts);
    PKResultWidget banner(kind, 5, 2, m_canvas, providers(canGiveScore).courseNow());
    QCOMPARE(banner.size(), QSize(460, 265));
    QVERIFY(banner.findChild<QLabel *>(picture));
    QCOMPARE(labelTexts(&banner, QStringLiteral("PKResultScore")), texts);
}

// An award needs both a winner and canGiveScore, and goes to the members of the winning team.
// Closing the competition for the lesson needs a given award and environment 5 as well, so only
// the blue win with cards in production expects closed to be true.
void TestPKPanel::teacherFinish_data()
{
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("canGiveScore");
    QTest::addColumn<int>("environment");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QVector<int>>("awarded"); // empty: no request
    QTest::addColumn<bool>("closed");
    QTest::newRow("tie") << 3 << 3 << 1 << 5 << "PKResultTied" << QVector<int>{} << false;
    QTest::newRow("blue 5:2 in production") << 2 << 5 << 1 << 5 << "PKResultBlueTeamVictory"
                                            << QVector<int>{int(kBob), int(kDan)} << true;
    QTest::newRow("red 4:1 in test") << 4 << 1 << 1 << 3 << "PKResultRedTeamVictory"
                                     << QVector<int>{int(kAnn), int(kCid)} << false;
    QTest::newRow("blue 5:2 without cards") << 2 << 5 << 0 << 5 << "PKResultBlueTeamVictory" << QVector<int>{} << false;
}

void TestPKPanel::teacherFinish()
{
    QFETCH(int, red);
    QFETCH(int, blue);
    QFETCH(int, canGiveScore);
    QFETCH(int, environment);
    QFETCH(QString, picture);
    QFETCH(QVector<int>, awarded);
    QFETCH(bool, closed);

    PKTeacherObject teacher(m_canvas, m_teacher->wrapper.get(), providers(canGiveScore, environment));
    QSignalSpy awards(&teacher, &PKTeacherObject::awardStarted);
    // Ann and Cid are red, Bob and Dan are blue, which gives the uid lists expected in the rows.
    teacher.handler()->applyUserInfo(0, record(kAnn, 0, 0) + record(kBob, 1, 0) + record(kCid, 0, 0) + record(kDan, 1, 0));
    teacher.handler()->applyMeta(metaWith(red, blue));
    QList<uint> written;
    connect(m_teacher->wrapper.get(), &ZoneFrameWrapper::signal_on_kv_op_notify, &teacher,
            [&written](uint op, uint key, const QByteArray &data) {
                // Only op 1 on the PK key is of interest, as its data is the meta. It is noted as
                // 0 when the meta says the competition is no longer available, otherwise as 1.
                if (op == 1 && key == KVKeyPK) {
                    const auto meta = cmdCast<PKMetaSyncCmd>(parseCmd(data));
                    written.append(meta && !meta->available ? 0u : 1u);
                }
            });
    // Puts an entry into the map, so that the -1 checked after finish() proves it was cleared and
    // not merely empty from the start.
    PKUserGroupMap::instance().setGroup(kAnn, 0);
    teacher.finish();
    QVERIFY(teacher.resultWidget());
    QVERIFY(teacher.resultWidget()->findChild<QLabel *>(picture));
    // Centred on the canvas: 600 - 230 = 370, at a fixed height of 172.
    QCOMPARE(teacher.resultWidget()->pos(), QPoint(1200 / 2 - 460 / 2, 172));
    QCOMPARE(PKUserGroupMap::instance().groupOf(kAnn), -1);
    // The store is cleared at once, whatever happens to the cards.
    QVERIFY(teacher.handler()->packages().isEmpty());
    QCOMPARE(teacher.handler()->praiseCount(0) + teacher.handler()->praiseCount(1), 0);
    QCOMPARE(awards.count(), awarded.isEmpty() ? 0 : 1);
    if (!awarded.isEmpty()) {
        // awardStarted is emitted inside finish() and carries the award object, while the answer
        // needs the event loop. That leaves time to attach a spy to finished here.
        auto *award = qvariant_cast<PKAward *>(awards.at(0).at(0));
        QSignalSpy done(award, &PKAward::finished);
        QVERIFY(done.wait(10000));
        QCOMPARE(done.at(0).at(0).toBool(), true);
        const QJsonArray requests = m_sandbox.requests(kAward);
        QCOMPARE(requests.size(), 1);
        // The sandbox keeps the request body as a string inside its own JSON, so the body has to
        // be parsed a second time.
        const QJsonObject body = QJsonDocument::fromJson(requests.at(0).toObject().value("body").toString().toUtf8()).object();
        QVector<int> uids;
        for (const QJsonValue &uid : body.value("student_uids").toArray())
            uids.append(uid.toInt());
        QCOMPARE(uids, awarded);
        QCOMPARE(body.value("course_id").toString(), kScoreCourse);
    } else {
        // An absence cannot be waited for with a signal; the pause gives an unwanted request time
        // to show up.
        QTest::qWait(200);
        QCOMPARE(m_sandbox.requests(kAward).size(), 0);
    }
    // Lets the room deliver outstanding store notifications before the list of written metas is
    // judged.
    m_room->settle();
    QCOMPARE(written.contains(0u), closed);
    // Holds in the closed row too: the object that ended the competition still reports itself as
    // available.
    QCOMPARE(teacher.isAvailable(), true);
}

// Three attempts are the limit. One failure costs 2 requests and two failures cost 3; with five
// failures prepared, the third request is the last and the award is reported as not given.
void TestPKPanel::failedAwardIsAskedAgain_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("given");
    QTest::newRow("one failure") << 1 << 2 << true;
    QTest::newRow("two failures") << 2 << 3 << true;
    QTest::newRow("every attempt fails") << 5 << 3 << false;
}

void TestPKPanel::failedAwardIsAskedAgain()
{
    QFETCH(int, failures);
    QFETCH(int, requests);
    QFETCH(bool, given);
    // The sandbox answers the given number of requests with status 500 before it works normally
    // again.
    QVERIFY(m_sandbox.setFault(kAward, {{"status", 500}, {"count", failures}}));
    PKTeacherObject teacher(m_canvas, m_teacher->wrapper.get(), providers(1, 5));
    // Shortens the pause between attempts so that the test ends quickly; it has to be set before
    // finish() starts the award.
    teacher.setAwardRetryMs(50);
    teacher.handler()->applyUserInfo(0, record(kAnn, 0, 0) + record(kBob, 1, 0));
    // Red wins 1:0, so an award is due, and environment 5 makes a successful one close the
    // competition.
    teacher.handler()->applyMeta(metaWith(1, 0));
    QSignalSpy awards(&teacher, &PKTeacherObject::awardStarted);
    QList<bool> available;
    connect(m_teacher->wrapper.get(), &ZoneFrameWrapper::signal_on_kv_op_notify, &teacher,
            [&available](uint op, uint key, const QByteArray &data) {
                if (op == 1 && key == KVKeyPK)
                    available.append(cmdCast<PKMetaSyncCmd>(parseCmd(data))->available);
            });
    teacher.finish();
    QCOMPARE(awards.count(), 1);
    auto *award = qvariant_cast<PKAward *>(awards.at(0).at(0));
    QSignalSpy done(award, &PKAward::finished);
    QVERIFY(done.wait(10000));
    QCOMPARE(done.at(0).at(0).toBool(), given);
    QCOMPARE(m_sandbox.requests(kAward).size(), requests);
    m_room->settle();
    // Closed for the lesson only once the cards were given.
    QCOMPARE(available, given ? QList<bool>{false} : QList<bool>{});
}

void TestPKPanel::praiseAfterTheEndChangesNothing()
{
    PKTeacherObject teacher(m_canvas, m_teacher->wrapper.get(), providers(0));
    // Here the teams come from a real start() with the students in the room, not from records
    // applied by hand.
    teacher.start();
    m_room->settle();
    QVERIFY(teacher.isRunning());
    QVERIFY(!teacher.handler()->packages().isEmpty());
    m_teacher->wrapper->OnUserPraised(kAnn);
    // Establishes that a praise does count while the competition runs; without this the zero after
    // the end would prove little.
    QCOMPARE(teacher.handler()->praiseCount(0) + teacher.handler()->praiseCount(1), 1);
    teacher.finish();
    // The same praise once more after finish(): it must neither raise a score nor bring back the
    // cleared records.
    m_teacher->wrapper->OnUserPraised(kAnn);
    QCOMPARE(teacher.handler()->praiseCount(0) + teacher.handler()->praiseCount(1), 0);
    QVERIFY(teacher.handler()->packages().isEmpty());
}

QTEST_MAIN(TestPKPanel)
#include "tst_pkpanel.moc"
