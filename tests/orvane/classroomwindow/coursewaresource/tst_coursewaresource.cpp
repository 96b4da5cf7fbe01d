// The extension resources' list, the identity items of page addresses and the cloud half of
// the courseware source panel, against the sandbox; no web page is loaded here.
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/coursewaresource/coursewarehostconfig.h"
#include "orvane/classroomwindow/coursewaresource/coursewaresourcewidget.h"
#include "orvane/common/globalconfig.h"
#include "orvane/mainwindow/filesystem/filesystemitem.h"
#include "orvane/mainwindow/filesystem/filesystemtableview.h"
#include "tests/orvane/http/clienttestsupport.h"
#include "tests/support/roomharness.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

// The sandbox records requests and takes faults by this path, so the request counts and the
// injected failures below all concern the same call.
const QString kSourcePath = QStringLiteral("/api/v1/netdisk/get_source_info");

// A participant's contexts over its room wrapper, as a canvas would give them.
struct Person
{
    // Not deleted here. The board context is built on this participant's wrapper, so the room must
    // outlive the whole struct.
    RoomParticipant *room = nullptr;
    std::unique_ptr<BoardContext> board;
    // Declared after the board because it holds the board's address: members are destroyed in
    // reverse order, so the context goes first.
    std::unique_ptr<CoursewareContext> context;
};

// Builds one list entry as the reply carries it. An entry left with the default empty whitelist is
// offered to each business type the whitelist test tries.
QJsonObject source(const QString &name, const QString &url, const QJsonArray &whitelist = {})
{
    return QJsonObject{{"url", url}, {"name", name}, {"parameters", QJsonArray()}, {"normal_icon", ""},
                       {"checked_icon", ""}, {"biz_whitelist", whitelist}};
}

} // namespace

// Runs the list client, the address helpers, the tabs and the source panel against one sandbox and
// one room that live for the whole run. The contexts, keyed by identity, are built once and
// shared, while panels and clients are made fresh in each test. What a test may leave behind (the
// sandbox's list, the window on a context, the business type, the log) is put back in init(),
// which Qt Test calls before each function and each data row. Requests go over HTTP, so their
// results are awaited through signal spies with a timeout.
class TestCoursewareSource final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void oneRequestAtATime();
    void whitelist_data();
    void whitelist();
    void badLists_data();
    void badLists();
    void failedListLetsTheNextRequestOut();

    void identityItems_data();
    void identityItems();
    void tokenItem_data();
    void tokenItem();

    void tabIconsByDownload();
    void cloudStates_data();
    void cloudStates();
    void cloudRows();
    void pageChoiceGetsCourse();
    void extensionButton_data();
    void extensionButton();
    void emptyListKeepsTabs();

private:
    Person *person(uint identity);
    std::unique_ptr<CoursewareSourceWidget> panel(uint identity);
    // The count runs on across tests, so a caller takes it before acting and compares against that
    // value, never against a fixed number.
    int sourceRequests() { return m_env.sandbox().requests(kSourcePath).size(); }
    int rowOf(FileSystemTableView *table, const QString &path) const;
    // Lists the folder and waits until the row of `entry` is there.
    bool listFolder(FileSystemTableView *table, const QString &path, bool isPublic, const QString &entry);

    ClientTestEnvironment m_env;
    std::unique_ptr<RoomHarness> m_room;
    // Keyed by identity, not by uid. Key 0 is the participant who was added to the room but never
    // joined.
    std::map<uint, std::unique_ptr<Person>> m_people;
    std::unique_ptr<ClassroomWindow> m_window;
};

// The order matters: the login gives the token that requests and page addresses carry, a
// participant joins before its contexts are built over its wrapper, and the window gets its course
// last.
void TestCoursewareSource::initTestCase()
{
    QString error;
    QVERIFY2(m_env.start(&error), qPrintable(error));
    QVERIFY(m_env.resetAndLogin());
    m_room = std::make_unique<RoomHarness>(7101);
    // One participant per identity: teacher 9, student 6, assistant 12, 3, an unknown 5, and
    // one that never joins (no local user).
    const QVector<QPair<uint, uint>> people{{9, 1000}, {6, 2001}, {12, 3001}, {3, 4001}, {5, 5001}};
    // The pairs are identity first, uid second, while add() takes the uid first; hence p.second
    // before p.first.
    for (const auto &p : people) {
        auto made = std::make_unique<Person>();
        made->room = m_room->add(p.second, p.first, QStringLiteral("P%1").arg(p.second));
        QVERIFY(m_room->join(made->room));
        made->board = std::make_unique<BoardContext>(made->room->wrapper.get(), int(p.second));
        made->context = std::make_unique<CoursewareContext>(made->board.get());
        m_people[p.first] = std::move(made);
    }
    // Added with identity 6 like the student but not joined, so the room has no local user to read
    // an identity from. The "no local user" rows rest on this, and a join here would give them a
    // role.
    auto absent = std::make_unique<Person>();
    absent->room = m_room->add(6001, 6, QStringLiteral("Away"));
    absent->board = std::make_unique<BoardContext>(absent->room->wrapper.get(), 6001);
    absent->context = std::make_unique<CoursewareContext>(absent->board.get());
    m_people[0] = std::move(absent);

    // This course id is where the courseid=c-77 in the expected addresses comes from. A context
    // yields it only while this window is set on it.
    m_window = std::make_unique<ClassroomWindow>(kClassModeLive);
    CourseInfo course;
    course.course_id = QStringLiteral("c-77");
    m_window->updateCourseInfo(course);
}

void TestCoursewareSource::cleanupTestCase()
{
    // The contexts go first, as they hold plain pointers to the room's wrappers and may still
    // point at the window. The sandbox stops last, when nothing is left to call it.
    m_people.clear();
    m_room.reset();
    m_window.reset();
    m_env.stop();
}

void TestCoursewareSource::init()
{
    // A JSON null in place of a list brings back the sandbox's default one, so an empty or broken
    // list set by one test does not reach the next.
    QVERIFY(m_env.sandbox().control(QStringLiteral("source_info"), {{"sources", QJsonValue()}}).toObject()
                .value(QStringLiteral("ok")).toBool());
    // Tests put the window on shared contexts. Left there, it would add a courseid to addresses
    // that a later row expects without one.
    for (auto &p : m_people)
        p.second->context->setClassroomWindow(nullptr);
    // The whitelist test moves this to 2 and 3, and the default list shows its three entries only
    // to a type that each whitelist admits, such as 1.
    CurrentUserSession::instance()->setBizType(1);
    // Tests count log lines or check that some are absent, so lines of an earlier test must not
    // remain.
    LogCapture::clear();
}

// An identity that initTestCase() did not set up makes at() throw. The map keeps ownership of what
// is returned.
Person *TestCoursewareSource::person(uint identity)
{
    return m_people.at(identity).get();
}

// Makes a panel without a parent over a shared context. The caller owns it and must drop it before
// the contexts go, which holding it in a test's local variable ensures.
std::unique_ptr<CoursewareSourceWidget> TestCoursewareSource::panel(uint identity)
{
    auto made = std::make_unique<CoursewareSourceWidget>(nullptr, person(identity)->context.get());
    // The test owns the panel; a close must not delete it under the test.
    made->setAttribute(Qt::WA_DeleteOnClose, false);
    // No page is loaded here (no web engine): the tabs' pages are tst_h5courseware's.
    disconnect(made->tabBar(), &CoursewareSourceTabBar::tabClicked, made.get(), nullptr);
    return made;
}

// Gives -1 when no row has exactly this path, which listFolder() uses as "not there yet". Rows
// without an item are skipped.
int TestCoursewareSource::rowOf(FileSystemTableView *table, const QString &path) const
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->itemAt(row) && table->itemAt(row)->filepath == path)
            return row;
    }
    return -1;
}

bool TestCoursewareSource::listFolder(FileSystemTableView *table, const QString &path, bool isPublic,
                                      const QString &entry)
{
    // The panel lists the disk's root as it opens; a folder asked before that answer came may
    // be shown over by it, so the folder is asked again until the entry shows.
    for (int attempt = 0; attempt < 3; ++attempt) {
        table->cdDir(path, isPublic);
        // Each attempt waits up to five seconds, so a folder that never shows the entry costs
        // about fifteen before the test fails.
        if (QTest::qWaitFor([&] { return rowOf(table, entry) >= 0; }, 5000))
            return true;
    }
    return false;
}

// --- the list ------------------------------------------------------------------------------------

void TestCoursewareSource::oneRequestAtATime()
{
    // With n requests so far, the two back-to-back calls must bring the count to n + 1, and the
    // call after the answer to n + 2.
    const int before = sourceRequests();
    CoursewareHostConfig config;
    QSignalSpy updated(&config, &CoursewareHostConfig::configUpdated);
    QSignalSpy failed(&config, &CoursewareHostConfig::configUpdateFailed);
    config.requestSourceInfo();
    // Made while the first is still under way, since no event loop has run between them. It must
    // neither send a request nor cause a second configUpdated.
    config.requestSourceInfo();
    QVERIFY(config.isRequesting());
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 10000);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(sourceRequests(), before + 1);
    const QJsonValue request = m_env.sandbox().requests(kSourcePath).last();
    QCOMPARE(request.toObject().value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    QCOMPARE(headerValue(request, QStringLiteral("ov-token")), m_env.token());
    // The default list: all three for business type 1, in order, with their pages' addresses.
    const auto sources = updated.at(0).at(0).value<QVector<CoursewareSourceInfo>>();
    QCOMPARE(sources.size(), 3);
    QCOMPARE(sources.at(0).name, QStringLiteral("互动课件"));
    QCOMPARE(sources.at(2).name, QStringLiteral("趣味实验"));
    QVERIFY(sources.at(1).url.endsWith(QLatin1String("/h5/ext2.html")));
    QCOMPARE(sources.at(1).biz_whitelist, (QVector<int>{1, 3}));
    // The flag must be down once the update has been signalled, or the next call would be
    // swallowed like the second one above.
    QVERIFY(!config.isRequesting());
    // The next one goes out again.
    config.requestSourceInfo();
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 2, 10000);
    QCOMPARE(sourceRequests(), before + 2);
}

void TestCoursewareSource::whitelist_data()
{
    // An empty whitelist admits each type here, while {1, 3} shuts out type 2, which therefore
    // sees just "all".
    QTest::addColumn<int>("bizType");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("1") << 1 << QStringList{"all", "one or three"};
    QTest::newRow("2") << 2 << QStringList{"all"};
    QTest::newRow("3") << 3 << QStringList{"all", "one or three"};
}

void TestCoursewareSource::whitelist()
{
    QFETCH(int, bizType);
    QFETCH(QStringList, names);
    // The body is handed straight to the parser, so this test needs no request and depends on the
    // session's business type alone.
    const QByteArray body = QJsonDocument(QJsonObject{
        {"sourceInfo", QJsonArray{source("all", "http://127.0.0.1/a"),
                                  source("one or three", "http://127.0.0.1/b", QJsonArray{1, 3})}}}).toJson();
    CurrentUserSession::instance()->setBizType(bizType);
    QStringList got;
    for (const CoursewareSourceInfo &s : CoursewareHostConfig::sourcesFromReply(body, CurrentUserSession::instance()))
        got << s.name;
    QCOMPARE(got, names);
    // Nobody logged in: nothing, whatever the list.
    QVERIFY(CoursewareHostConfig::sourcesFromReply(body, nullptr).isEmpty());
}

void TestCoursewareSource::badLists_data()
{
    QTest::addColumn<QJsonValue>("sources");
    QTest::addColumn<QString>("rawBody");
    QTest::addColumn<QStringList>("names");
    const QJsonObject a = source("a", "/h5/ext1.html");
    const QJsonObject b = source("b", "/h5/ext2.html");
    // An element that is no object ends the reading: a and b, read before the 7, are kept, and d
    // is lost although it is well formed itself.
    QTest::newRow("number third") << QJsonValue(QJsonArray{a, b, 7, source("d", "/h5/ext1.html")}) << QString()
                                  << QStringList{"a", "b"};
    QJsonObject noUrl = a;
    noUrl.remove(QStringLiteral("url"));
    QJsonObject noName = b;
    noName.remove(QStringLiteral("name"));
    // Unlike the number above, an object lacking its url or name is only skipped, and the reading
    // goes on to b.
    QTest::newRow("missing keys dropped") << QJsonValue(QJsonArray{noUrl, noName, b}) << QString()
                                          << QStringList{"b"};
    QTest::newRow("not http") << QJsonValue(QJsonArray{source("f", "file:///etc/passwd"), a}) << QString()
                              << QStringList{"a"};
    // A value that is no array, like a body that is no JSON in the next row, still counts as an
    // update, with an empty list, and not as a failure.
    QTest::newRow("no list") << QJsonValue(QJsonObject{{"x", 1}}) << QString() << QStringList{};
    QTest::newRow("not json") << QJsonValue() << QStringLiteral("<html>oops</html>") << QStringList{};
}

void TestCoursewareSource::badLists()
{
    QFETCH(QJsonValue, sources);
    QFETCH(QString, rawBody);
    QFETCH(QStringList, names);
    // A raw body cannot be set as a list, so it goes in as a fault that replaces one reply. The
    // other rows change the list the sandbox serves.
    if (rawBody.isEmpty())
        QVERIFY(m_env.sandbox().control(QStringLiteral("source_info"), {{"sources", sources}}).isObject());
    else
        QVERIFY(m_env.sandbox().setFault(kSourcePath, {{"body", rawBody}, {"count", 1}}));
    CoursewareHostConfig config;
    QSignalSpy updated(&config, &CoursewareHostConfig::configUpdated);
    config.requestSourceInfo();
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 10000);
    QStringList got;
    for (const CoursewareSourceInfo &s : updated.at(0).at(0).value<QVector<CoursewareSourceInfo>>())
        got << s.name;
    QCOMPARE(got, names);
}

void TestCoursewareSource::failedListLetsTheNextRequestOut()
{
    auto teacherPanel = panel(9);
    QSignalSpy toasts(teacherPanel.get(), &CoursewareSourceWidget::toastShown);
    QSignalSpy updated(teacherPanel->sourceClient(), &CoursewareHostConfig::configUpdated);
    // The fault is good for one request, so the second one, sent after switching pages, gets the
    // normal list.
    QVERIFY(m_env.sandbox().setFault(kSourcePath, {{"status", 500}, {"count", 1}}));
    const int before = sourceRequests();
    // Checking the button both turns to page 1 and asks for the list.
    teacherPanel->extensionButton()->setChecked(true);
    QCOMPARE(teacherPanel->currentPage(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(toasts.count(), 1, 10000);
    QCOMPARE(toasts.at(0).at(0).toString(), QStringLiteral("更新资源库失败,请重试"));
    // If a failure left the client marked as requesting, the second visit to the page would send
    // nothing and the tabs would never come.
    QVERIFY(!teacherPanel->sourceClient()->isRequesting());
    // Back and forth: the list is asked for again and arrives.
    teacherPanel->cloudButton()->setChecked(true);
    teacherPanel->extensionButton()->setChecked(true);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 10000);
    // One request that failed and one that succeeded. The toast count below stays at 1 because the
    // second brought no error.
    QCOMPARE(sourceRequests(), before + 2);
    QCOMPARE(teacherPanel->tabBar()->tabs().size(), 3);
    QCOMPARE(toasts.count(), 1);
}

// --- identity items ---------------------------------------------------------------------------------

void TestCoursewareSource::identityItems_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<uint>("identity");
    QTest::addColumn<bool>("inClass");
    QTest::addColumn<bool>("withCourse");
    // "%u", "%t" stand for the user's uid and token.
    QTest::addColumn<QString>("expected");
    const QString h = QStringLiteral("http://127.0.0.1/p");
    QTest::newRow("plain") << h << 9u << true << true << h + "?uid=%u&token=%t&role=1&courseid=c-77";
    // Old identity items are taken out and the new ones go at the end: ?uid=5&x=1 becomes
    // ?x=1&uid=...&token=... and so on, with x now in front.
    QTest::newRow("old uid replaced") << h + "?uid=5&x=1" << 9u << true << true
                                      << h + "?x=1&uid=%u&token=%t&role=1&courseid=c-77";
    // With a fragment like #/r, a page's route, the items belong to the query inside the fragment,
    // and the address's own query stays empty.
    QTest::newRow("route with query") << h + "#/r?x=1" << 6u << true << true
                                      << h + "#/r?x=1&uid=%u&token=%t&role=0&courseid=c-77";
    // The route has no query yet, so one is started inside the fragment. The course is asked for,
    // but without a window there is none to add.
    QTest::newRow("route without query") << h + "#/r" << 6u << false << true << h + "#/r?uid=%u&token=%t&role=0";
    // A plain anchor such as #top is no route: the items join the real query and the anchor stays
    // at the end.
    QTest::newRow("query before fragment") << h + "?x=1#top" << 9u << false << false
                                           << h + "?x=1&uid=%u&token=%t&role=1#top";
    QTest::newRow("assistant") << h << 12u << false << false << h + "?uid=%u&token=%t&role=2";
    QTest::newRow("identity 3") << h << 3u << false << false << h + "?uid=%u&token=%t&role=3";
    // Identity 5 has no role number, so the key is written without a value. That differs from the
    // next row, where no local user means no role key at all.
    QTest::newRow("unknown identity") << h << 5u << false << false << h + "?uid=%u&token=%t&role";
    QTest::newRow("no local user") << h << 0u << false << false << h + "?uid=%u&token=%t";
    QTest::newRow("old role dropped") << h + "?role=9" << 0u << false << false << h + "?uid=%u&token=%t";
    // An old courseid is removed even when there is no course to put in its place, so a page never
    // keeps one from an earlier class.
    QTest::newRow("outside class") << h + "?courseid=old" << 9u << false << true << h + "?uid=%u&token=%t&role=1";
    // An address on a host that is not listed comes back untouched, even its old uid, so the
    // user's token is not sent there. The ftp row shows that the scheme must fit as well.
    QTest::newRow("host off the list") << "http://pages.example.com/p?uid=5" << 9u << true << true
                                       << "http://pages.example.com/p?uid=5";
    QTest::newRow("not web") << "ftp://127.0.0.1/p" << 9u << true << true << "ftp://127.0.0.1/p";
}

void TestCoursewareSource::identityItems()
{
    QFETCH(QString, url);
    QFETCH(uint, identity);
    QFETCH(bool, inClass);
    QFETCH(bool, withCourse);
    QFETCH(QString, expected);
    Person *p = person(identity);
    // Set for each row, as a null window is how a context says it is outside a class.
    p->context->setClassroomWindow(inClass ? m_window.get() : nullptr);
    // The uid is the logged-in user's and not the participant's: the rows for identity 6 expect
    // 1000 although that participant's uid in the room is 2001. Only the role comes from the room.
    expected.replace(QLatin1String("%u"), QString::number(kTeacherUid)).replace(QLatin1String("%t"), m_env.token());
    const QUrl result = withCourse ? appendUserAndCourseQuery(QUrl(url), p->context.get())
                                   : appendUserQuery(QUrl(url), p->context.get());
    // The expected text goes through QUrl too, so both sides are encoded alike and only real
    // differences fail.
    QCOMPARE(result.toString(), QUrl(expected).toString());
}

void TestCoursewareSource::tokenItem_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("withoutToken");
    QTest::addColumn<bool>("same");
    const QString h = QStringLiteral("http://127.0.0.1/p");
    QTest::newRow("token differs") << h + "?uid=1&token=aaa&role=0" << h + "?uid=1&token=bbb&role=0"
                                   << h + "?uid=1&role=0" << true;
    // Only the token is ignored in the comparison; any other differing item makes it another page.
    QTest::newRow("uid differs") << h + "?uid=1&token=aaa" << h + "?uid=2&token=aaa" << h + "?uid=1" << false;
    QTest::newRow("no token") << h + "?x=1" << h + "?x=1&token=z" << h + "?x=1" << true;
    QTest::newRow("route") << h + "#/r?token=aaa&x=1" << h + "#/r?token=b&x=1" << h + "#/r?x=1" << true;
    QTest::newRow("route without query") << h + "#/r" << h + "#/r" << h + "#/r" << true;
    // With its only item gone the query disappears entirely, with no bare question mark left
    // before #top.
    QTest::newRow("fragment kept") << h + "?token=aaa#top" << h + "?token=b#top" << h + "#top" << true;
}

void TestCoursewareSource::tokenItem()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, withoutToken);
    QFETCH(bool, same);
    QCOMPARE(removeTokenQuery(QUrl(a)).toString(), QUrl(withoutToken).toString());
    QCOMPARE(isSameUrlIgnoringToken(QUrl(a), QUrl(b)), same);
    // Each token in column a is spelled aaa, so this one search covers the query and the route
    // form alike.
    QVERIFY(!loggablePageUrl(a).contains(QLatin1String("aaa")));
}

// --- tabs ---------------------------------------------------------------------------------------------

void TestCoursewareSource::tabIconsByDownload()
{
    const QString base = m_env.sandbox().baseUrl(0);
    CoursewareSourceInfo info;
    info.name = QStringLiteral("图标");
    info.url = base + QStringLiteral("h5/ext1.html");
    // The normal icon's name holds "checked": it is still the normal icon.
    info.normal_icon = base + QStringLiteral("h5/icons/checked_normal.png");
    info.checked_icon = base + QStringLiteral("h5/icons/tab_checked.png");
    TabWidget tab(info);
    // The two downloads finish in either order, so both icons are awaited before a pixel is read.
    QTRY_VERIFY_WITH_TIMEOUT(!tab.normalIcon().isNull() && !tab.selectedIcon().isNull(), 10000);
    const QColor normal = tab.normalIcon().pixmap(24, 24).toImage().pixelColor(1, 1);
    const QColor selected = tab.selectedIcon().pixmap(24, 24).toImage().pixelColor(1, 1);
    QCOMPARE(normal, QColor(0x9A, 0xA8, 0xBA));
    QCOMPARE(selected, QColor(0x33, 0x81, 0xFF));
    tab.setChecked(true);
    QCOMPARE(tab.icon().pixmap(24, 24).toImage().pixelColor(1, 1), selected);
    tab.setChecked(false);
    QCOMPARE(tab.icon().pixmap(24, 24).toImage().pixelColor(1, 1), normal);
    // Icons already downloaded report at once, inside the constructor: the next tab has both.
    TabWidget again(info);
    // Read without waiting: a null icon here would mean that the icon downloaded before was not
    // handed over at once.
    QCOMPARE(again.normalIcon().pixmap(24, 24).toImage().pixelColor(1, 1), normal);
    QCOMPARE(again.selectedIcon().pixmap(24, 24).toImage().pixelColor(1, 1), selected);

    // An icon that is no web address, and one that fails, leave the tab without them.
    info.normal_icon = QStringLiteral("file:///etc/hostname");
    info.checked_icon = base + QStringLiteral("h5/icons/missing.png");
    TabWidget bare(info);
    // Waiting for two log lines shows that both icons have been dealt with. Without it the null
    // checks below would pass simply because nothing had arrived yet.
    QTRY_VERIFY_WITH_TIMEOUT(
        capturedLog().filter(QStringLiteral("an icon of")).size() + capturedLog().filter(QStringLiteral("icon dropped")).size() >= 2,
        10000);
    QVERIFY(bare.normalIcon().isNull());
    QVERIFY(bare.selectedIcon().isNull());
    QCOMPARE(bare.text(), QStringLiteral("图标"));
}

// --- the cloud page -----------------------------------------------------------------------------------

void TestCoursewareSource::cloudStates_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isPublic");
    QTest::addColumn<int>("uploadStatus");
    QTest::addColumn<int>("transStatus");
    QTest::addColumn<uint>("identity");
    // Empty: opened (fileSelected and the panel closes).
    QTest::addColumn<QString>("toast");
    // The upload is looked at before the conversion: with upload status 1 the user is told to
    // wait, whatever the conversion status says.
    QTest::newRow("video still uploading") << "/Lessons/课堂 视频.mp4" << false << 1 << 2 << 9u
                                           << QStringLiteral("正在处理，请稍后打开");
    QTest::newRow("deck failed") << "/Lessons/坏的.pptx" << false << 2 << 3 << 9u
                                 << QStringLiteral("转码失败，请删除后重新打开");
    QTest::newRow("deck failed 4") << "/Lessons/坏的.pptx" << false << 2 << 4 << 9u
                                   << QStringLiteral("转码失败，请删除后重新打开");
    // This row and the next differ only in identity. While a public file converts, the teacher (9)
    // opens it and the student (6) gets a toast.
    QTest::newRow("public pdf converting, teacher") << "/Shared/公共讲义.pdf" << true << 2 << 1 << 9u << QString();
    QTest::newRow("public pdf converting, student") << "/Shared/公共讲义.pdf" << true << 2 << 1 << 6u
                                                    << QStringLiteral("只有主讲人可以打开正在转码中的公共课件");
    QTest::newRow("text file") << "/Lessons/notes.txt" << false << 2 << 0 << 9u << QStringLiteral("不支持的文件格式");
    QTest::newRow("uploaded page") << "/Lessons/互动课件 五页.html" << false << 2 << 0 << 9u << QString();
}

void TestCoursewareSource::cloudStates()
{
    QFETCH(QString, path);
    QFETCH(bool, isPublic);
    QFETCH(int, uploadStatus);
    QFETCH(int, transStatus);
    QFETCH(uint, identity);
    QFETCH(QString, toast);
    const QString url = m_env.sandbox().baseUrl(0) + QStringLiteral("store/files/x");
    QJsonObject entry{{"filepath", path}, {"fileurl", url}, {"transurl", url}, {"upload_status", uploadStatus},
                      {"trans_status", transStatus}};
    // The .html and .txt files are not registered, so those rows use the entries the sandbox
    // already lists, and their two status columns have no effect.
    if (!path.endsWith(QLatin1String(".html")) && !path.endsWith(QLatin1String(".txt")))
        QVERIFY(m_env.sandbox().control(QStringLiteral("netdisk_file"), {{"entry", entry}, {"public", isPublic}})
                    .toObject().value(QStringLiteral("ok")).toBool());
    auto p = panel(identity);
    p->show();
    FileSystemTableView *table = p->cloudTable();
    QVERIFY2(listFolder(table, QFileInfo(path).path(), isPublic, path), qPrintable(path));
    const int row = rowOf(table, path);
    QVERIFY2(row >= 0, qPrintable(path));
    // Attached only after the folder is listed, so the count covers the click alone.
    QSignalSpy toasts(p.get(), &CoursewareSourceWidget::toastShown);
    QString openedPath;
    // The signal hands over a pointer to the table's item; the path is copied at once, so that the
    // test need not rely on the item later.
    connect(p.get(), &CoursewareSourceWidget::fileSelected, this,
            [&openedPath](const FileItem *item) { openedPath = item->filepath; });
    // Column 1 is used because a click on column 0, the check box, opens nothing.
    p->clickCloudRow(table->model()->index(row, 1));
    if (toast.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(openedPath, path, 10000);
        // Opening a file closes the panel. It can still be asked here because panel() switched off
        // deletion on close.
        QVERIFY(!p->isVisible());
        QCOMPARE(toasts.count(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(toasts.count(), 1, 10000);
        QCOMPARE(toasts.at(0).at(0).toString(), toast);
        QVERIFY(openedPath.isEmpty());
        QVERIFY(p->isVisible());
    }
}

void TestCoursewareSource::cloudRows()
{
    auto p = panel(9);
    p->show();
    FileSystemTableView *table = p->cloudTable();
    QVERIFY(listFolder(table, QStringLiteral("/"), false, QStringLiteral("/twelve pages.pdf")));
    QSignalSpy toasts(p.get(), &CoursewareSourceWidget::toastShown);
    QSignalSpy opened(p.get(), &CoursewareSourceWidget::fileSelected);
    const int pdf = rowOf(table, QStringLiteral("/twelve pages.pdf"));
    QVERIFY(pdf >= 0);
    // Column 0 (the check box) does nothing.
    p->clickCloudRow(table->model()->index(pdf, 0));
    QCOMPARE(opened.count(), 0);
    QCOMPARE(toasts.count(), 0);
    // A folder row enters the folder.
    int folder = -1;
    for (int row = 0; row < table->rowCount(); ++row) {
        // Matching by prefix accepts the folder's path with or without a closing slash.
        if (table->itemAt(row) && table->itemAt(row)->isDir() && table->itemAt(row)->filepath.startsWith("/Lessons"))
            folder = row;
    }
    QVERIFY(folder >= 0);
    p->clickCloudRow(table->model()->index(folder, 1));
    QTRY_VERIFY_WITH_TIMEOUT(table->currentPath().startsWith(QLatin1String("/Lessons")), 10000);
    QCOMPARE(opened.count(), 0);
    // The page buttons and the sizes.
    QCOMPARE(p->size(), QSize(650, 540));
    QCOMPARE(p->cloudButton()->text(), QStringLiteral("课件云盘"));
    QCOMPARE(p->extensionButton()->text(), QStringLiteral("扩展资源"));
    QCOMPARE(p->cloudButton()->pos(), QPoint(244, 11));
    QCOMPARE(p->extensionButton()->pos(), QPoint(334, 11));
    QVERIFY(p->cloudButton()->isChecked());
    QCOMPARE(p->currentPage(), 0);
}

void TestCoursewareSource::pageChoiceGetsCourse()
{
    Person *teacher = person(9);
    teacher->context->setClassroomWindow(m_window.get());
    auto p = panel(9);
    QSignalSpy chosen(p.get(), &CoursewareSourceWidget::webCoursewareSelected);
    // Sends one page message and returns the chosen address, or an empty string if no signal came.
    // The spy is cleared first, so it holds the latest choice only. The signal must come within
    // the call, as nothing here waits.
    const auto choose = [&](const QString &json) {
        chosen.clear();
        p->receivePageMessage(json);
        return chosen.isEmpty() ? QString() : chosen.at(0).at(0).toString();
    };
    QCOMPARE(choose(QStringLiteral("{\"url\":\"http://127.0.0.1/h5/slides.html\",\"courseName\":\"分数\"}")),
             QStringLiteral("http://127.0.0.1/h5/slides.html?courseid=c-77"));
    QCOMPARE(chosen.at(0).at(1).toString(), QStringLiteral("分数"));
    QCOMPARE(choose(QStringLiteral("{\"url\":\"http://127.0.0.1/h5/slides.html?pages=3\",\"courseName\":\"a\"}")),
             QStringLiteral("http://127.0.0.1/h5/slides.html?pages=3&courseid=c-77"));
    // A courseid the page gave itself is kept, even in class: 9 stays and c-77 is not added. The
    // helper in identityItems() works the other way and drops the old one.
    QCOMPARE(choose(QStringLiteral("{\"url\":\"http://127.0.0.1/s.html?courseid=9\",\"courseName\":\"a\"}")),
             QStringLiteral("http://127.0.0.1/s.html?courseid=9"));
    // Not an object, no address, or no web address: dropped.
    QCOMPARE(choose(QStringLiteral("[1,2]")), QString());
    QCOMPARE(choose(QStringLiteral("not json")), QString());
    QCOMPARE(choose(QStringLiteral("{\"courseName\":\"a\"}")), QString());
    QCOMPARE(choose(QStringLiteral("{\"url\":\"javascript:void(0)\",\"courseName\":\"a\"}")), QString());
    // Outside a class nothing is added; the log line carries no token.
    teacher->context->setClassroomWindow(nullptr);
    QCOMPARE(choose(QStringLiteral("{\"url\":\"http://127.0.0.1/s.html?token=abc\",\"courseName\":\"a\"}")),
             QStringLiteral("http://127.0.0.1/s.html?token=abc"));
    // Shows that the load lines are really logged, so that finding no token in the next check
    // means something.
    QVERIFY(capturedLog().filter(QStringLiteral("openWebCourseware load")).size() >= 3);
    QVERIFY(capturedLog().filter(QStringLiteral("token=abc")).isEmpty());
}

void TestCoursewareSource::extensionButton_data()
{
    QTest::addColumn<uint>("identity");
    QTest::addColumn<bool>("enabled");
    // Of the identities tried, only 9 may use the extension page. The cloud page stays open to
    // each of them.
    QTest::newRow("teacher") << 9u << true;
    QTest::newRow("student") << 6u << false;
    QTest::newRow("assistant") << 12u << false;
    QTest::newRow("no local user") << 0u << false;
}

void TestCoursewareSource::extensionButton()
{
    QFETCH(uint, identity);
    QFETCH(bool, enabled);
    auto p = panel(identity);
    p->show();
    QCOMPARE(p->extensionButton()->isEnabled(), enabled);
    QVERIFY(p->cloudButton()->isEnabled());
}

void TestCoursewareSource::emptyListKeepsTabs()
{
    auto p = panel(9);
    QSignalSpy updated(p->sourceClient(), &CoursewareHostConfig::configUpdated);
    // Loads the default three tabs first, so there is something for the empty list to leave in
    // place.
    p->extensionButton()->setChecked(true);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 10000);
    QCOMPARE(p->tabBar()->tabs().size(), 3);
    QVERIFY(p->tabBar()->tabs().first()->isChecked());
    QVERIFY(p->emptyListPicture()->isHidden());
    QVERIFY(m_env.sandbox().control(QStringLiteral("source_info"), {{"sources", QJsonArray()}}).isObject());
    // Checking a button that is already checked signals nothing, so the panel goes to the cloud
    // page and back to ask for the list again.
    p->cloudButton()->setChecked(true);
    p->extensionButton()->setChecked(true);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 2, 10000);
    // This panel is never shown, so isVisible() would be false either way. isHidden() tells
    // whether the picture itself was hidden.
    QVERIFY(!p->emptyListPicture()->isHidden());
    // Centred in the 650 by 540 panel: 200 + 250 + 200 = 650 across and 169 + 202 + 169 = 540
    // down.
    QCOMPARE(p->emptyListPicture()->geometry(), QRect(200, 169, 250, 202));
    QCOMPARE(p->tabBar()->tabs().size(), 3);
    // The cloud page hides the picture again.
    p->cloudButton()->setChecked(true);
    QVERIFY(p->emptyListPicture()->isHidden());
}

int main(int argc, char *argv[])
{
    // Widgets need the application object, so it is made before the test object and, being
    // declared first, is destroyed after it.
    QApplication app(argc, argv);
    TestCoursewareSource test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_coursewaresource.moc"
