// The coming and past course lists over the stores fed directly: which view shows in each
// state, the filter, the reload after the network is back, the code box's codes and course
// ids, and the quick classroom; joins, lookups and trials go to the sandbox.

#include "orvane/mainwindow/schedule/courselistwidget.h"

#include "cards/cardtestsupport.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httphelperbase.h"
#include "orvane/http/ui/httperrorpresenter.h"
#include "orvane/mainwindow/schedule/coursepagedtreewidget.h"
#include "orvane/mainwindow/schedule/tippanel.h"
#include "scheduletestsupport.h"
#include "tests/support/programlook.h"

#include <QJsonDocument>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

// Each case drives one list widget the way real use does: a course store is fed, or a reply signal
// is emitted on a client, the widget chooses between its trees and its tip panel, and the case
// compares status, view, toasts and the calls counted by the routes object. The stores and the
// routes are process-wide, so they are set up again before every data row, and a list has to exist
// before the feed it should react to. Cases that need a real request wait for the sandbox process
// with the retrying QTRY macros; the others emit the reply themselves and compare at once.
const QString kCourseApi = QStringLiteral("/api/v1/course/");

// The course is filled in for refusals too, so a test can check that a non-zero code keeps the
// classroom shut even though a course came along. Today at 10:00 is nine and a half hours ahead of
// the fixed clock's 00:30.
QSharedPointer<CreateTrialResponse> trialReply(int code, int interval, const QString &msg = QString())
{
    auto r = QSharedPointer<CreateTrialResponse>::create();
    r->code = code;
    r->try_interval = interval;
    r->msg = msg;
    r->course_info = namedCourse("trial", "Trial class", dayTime(0));
    return r;
}

// The defaults describe a successful lookup. A non-zero code adds the service's message, which the
// widget is expected to show as it is.
QSharedPointer<FetchCourseInfoResponse> lookupReply(int isRecord, const QString &url, int code = 0)
{
    auto r = QSharedPointer<FetchCourseInfoResponse>::create();
    r->code = code;
    r->msg = code ? QStringLiteral("course not found") : QString();
    r->info = namedCourse("2026121000000000000001", "Past", dayTime(-3));
    r->info.is_record = isRecord;
    r->info.record_url = url;
    return r;
}

} // namespace

// QtTest runs init() and cleanup() around every data row, not just around every function, so
// request counts start from zero in each row. The lists are locals of the test functions and are
// gone before cleanup() takes the routes away; the sandbox and the window serve the whole run.
class TestCourseList final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void views_data();
    void views();
    void emptyFutureFollowsPushes();
    void noFilteringInError();
    void reloadWhenTheNetworkIsBack();
    void serviceCodes_data();
    void serviceCodes();
    void historyFilter();
    void failedOlderPageKeepsTheHistory();
    void inviteCodes_data();
    void inviteCodes();
    void courseIds_data();
    void courseIds();
    void courseIdsOnTheWire();
    void trialTooFrequent_data();
    void trialTooFrequent();
    void trialAgainstTheSandbox();

private:
    // The list is a child of m_window but owned by the returned pointer. Qt takes a deleted child
    // out of its parent, so the window does not delete it a second time. Showing it matters
    // because a later check reads isVisible() on a button inside it, which is false under a hidden
    // ancestor.
    std::unique_ptr<CourseListFutureWidget> future()
    {
        auto list = std::make_unique<CourseListFutureWidget>(m_window);
        list->resize(960, 600);
        list->show();
        return list;
    }
    std::unique_ptr<CourseListHistoryWidget> past()
    {
        auto list = std::make_unique<CourseListHistoryWidget>(m_window);
        list->resize(960, 600);
        list->show();
        return list;
    }
    // The future list after a completed refresh of `courses`.
    std::unique_ptr<CourseListFutureWidget> futureWith(const QVector<CourseInfo> &courses)
    {
        // The list comes first: it builds its tree on the refresh that feedFuture() sets off, and
        // a list made after the feed would have missed it.
        auto list = future();
        feedFuture(courses);
        return list;
    }
    // Requests the sandbox recorded for one endpoint, oldest first; "join_course" reads those of
    // /api/v1/course/join_course.
    QJsonArray sent(const QString &endpoint) const { return m_sandbox.requests(kCourseApi + endpoint); }

    SandboxProcess m_sandbox;
    std::unique_ptr<ServerUrlList> m_urls;
    QWidget *m_window = nullptr;
    std::unique_ptr<ScheduleRoutes> m_routes;
};

void TestCourseList::initTestCase()
{
    // Sends QStandardPaths to its test locations, so this has to come before anything looks up a
    // settings or cache path; otherwise the run would work on the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    loadProgramLook();
    // The fixtures place their courses relative to kToday, so the program's idea of today has to
    // agree before any list sorts courses into days.
    fixClock();
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    // Needs the started sandbox. The URL list is handed over through a member, so it lives as long
    // as the tests that send requests.
    useSandbox(m_sandbox, m_urls);
    m_window = new QWidget;
    m_window->resize(1000, 700);
    m_window->show();
}

void TestCourseList::init()
{
    QVERIFY(m_sandbox.reset());
    // Relies on cleanup() having emptied m_routes. Assigning over a live object would build the
    // new one first and then destroy the old one, whose destructor puts the default routes back
    // over the new ones.
    m_routes = std::make_unique<ScheduleRoutes>();
    // Both stores outlive a test, so they are answered with empty lists here; courses of the
    // previous row would otherwise turn up in the next list.
    feedFuture({});
    feedHistory(metaReply(0, 0, {}));
}

void TestCourseList::cleanup()
{
    // Destroying the object restores the default routes, whose replacements capture its address.
    m_routes.reset();
    dropToasts(m_window);
    // Objects passed to deleteLater() go now instead of in the middle of the next row, where they
    // could still react to the shared stores.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestCourseList::views_data()
{
    QTest::addColumn<bool>("history");
    QTest::addColumn<int>("courses");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("tip");

    // The rows pin down the numbers. Status 0 is normal, 1 filtered and 2 error. Tip 2 is an empty
    // future list, 3 an empty history, 4 a filter without matches and 5 a failure; 0 in the tip
    // column means the panel is not checked. An empty list still has status 0, so the status alone
    // does not tell which view shows.
    QTest::newRow("future with courses") << false << 3 << "" << "" << 0 << "normal" << 0;
    QTest::newRow("future empty") << false << 0 << "" << "" << 0 << "tip" << 2;
    QTest::newRow("history with courses") << true << 3 << "" << "" << 0 << "normal" << 0;
    QTest::newRow("history empty") << true << 0 << "" << "" << 0 << "tip" << 3;
    // Three days with one course each give "Course 1-0", "Course 2-0" and "Course 3-0", so this
    // filter matches one of them.
    QTest::newRow("future filtered") << false << 3 << "Course 2" << "" << 1 << "filter" << 0;
    QTest::newRow("future filtered, nothing found") << false << 3 << "Nothing" << "" << 1 << "tip" << 4;
    // The line break is a marker for the test body, not a filter text: it stands for filtering by
    // "Course" and then clearing the filter.
    QTest::newRow("future filter cleared") << false << 3 << "\n" << "" << 0 << "normal" << 0;
    QTest::newRow("future network error") << false << 3 << "" << "net" << 2 << "tip" << 5;
    QTest::newRow("history network error") << true << 3 << "" << "net" << 2 << "tip" << 5;
    QTest::newRow("future service code") << false << 3 << "" << "code 16" << 2 << "tip" << 5;
}

void TestCourseList::views()
{
    QFETCH(bool, history);
    QFETCH(int, courses);
    QFETCH(QString, filter);
    QFETCH(QString, event);
    QFETCH(int, status);
    QFETCH(QString, view);
    QFETCH(int, tip);

    std::unique_ptr<CourseListBaseWidget> list;
    if (history) {
        list = past();
        // The history builds its tree from a reply to its own request, so the refresh goes first
        // and the answer is emitted on the store's client.
        list->refresh();
        emit CoursePagedDataHolder::instance()->httpHelper()->getCoursePagedMetaReply(
            metaReply(courses, 1, pastCourses("h", courses)));
    } else {
        list = future();
        feedFuture(futureDays(courses));
    }
    // Connected after the feed, so it records just the changes made by the filter or the error. In
    // the cleared row these are 1 and then 0, and the last one has to match the status.
    QSignalSpy statuses(list.get(), &CourseListBaseWidget::statusChanged);
    QVERIFY(list->normalTree());
    if (filter == "\n") {
        list->applyFilter("Course");
        list->applyFilter(QString());
    } else if (!filter.isEmpty()) {
        list->applyFilter(filter);
    }
    if (event == "net")
        list->onRefreshNetError(7, "timeout");
    else if (event == "code 16")
        list->onRespondError(16);

    QCOMPARE(int(list->status()), status);
    QVERIFY(!statuses.isEmpty() || status == 0);
    if (!statuses.isEmpty())
        QCOMPARE(int(statuses.last().at(0).value<CourseListState>()), status);
    // The views have different types, and the casts give the conditional expression one common
    // pointer type.
    const QWidget *expected = view == "normal" ? static_cast<QWidget *>(list->normalTree())
                              : view == "filter" ? static_cast<QWidget *>(list->filterTree())
                                                 : static_cast<QWidget *>(list->tipPanel());
    QCOMPARE(list->currentView(), expected);
    if (tip) {
        QCOMPARE(list->tipPanel()->state(), tip);
        // The trial button is offered in the empty future list (tip 2) and hidden in the other tip
        // states of this table.
        QCOMPARE(list->tipPanel()->tryButton()->isVisible(), tip == 2);
    }
    // A network error arms the listener that reloads once the network is back. A service code
    // shows the same tip 5 but must not arm it, since the service did answer.
    QCOMPARE(list->netListener()->isArmed(), event == "net");
}

void TestCourseList::emptyFutureFollowsPushes()
{
    auto list = futureWith({});
    QCOMPARE(list->tipPanel()->state(), 2);
    QCOMPARE(list->currentView(), list->tipPanel());
    // A pushed course reaches the list through the store, without a refresh, and has to replace
    // the tip with the tree. shownCount() counts days, which is the same as courses here.
    CourseDataHolder::instance()->slotCourseAdded(namedCourse("p", "Pushed", dayTime(1)));
    QCOMPARE(list->currentView(), list->normalTree());
    QCOMPARE(list->normalTree()->shownCount(), 1);

    deleteHeldCourse("p");
    QCOMPARE(list->currentView(), list->tipPanel());
    QCOMPARE(list->tipPanel()->state(), 2);

    // While the list shows filter results, a deletion leaves them shown.
    CourseDataHolder::instance()->slotCourseAdded(namedCourse("a", "Algebra", dayTime(1)));
    CourseDataHolder::instance()->slotCourseAdded(namedCourse("b", "Biology", dayTime(2)));
    list->applyFilter("Alg");
    QCOMPARE(list->currentView(), list->filterTree());
    // Biology does not match "Alg", so the results stay. Deleting Algebra next removes the sole
    // match: the list remains filtered and shows tip 4, not the empty-list tip 2, although the
    // store is now empty as well.
    deleteHeldCourse("b");
    QCOMPARE(list->status(), CourseListState::Filtered);
    QCOMPARE(list->currentView(), list->filterTree());
    deleteHeldCourse("a");
    QCOMPARE(list->status(), CourseListState::Filtered);
    QCOMPARE(list->tipPanel()->state(), 4);
}

void TestCourseList::noFilteringInError()
{
    auto list = futureWith(futureDays(3));
    // In the error state a filter must neither replace the error page nor build a filter tree, so
    // the tree pointer is still null afterwards.
    list->onRefreshNetError(7, "timeout");
    list->applyFilter("Course");
    QCOMPARE(list->status(), CourseListState::Error);
    QCOMPARE(list->tipPanel()->state(), 5);
    QVERIFY(!list->filterTree());
    // No tree before the first refresh: nothing to filter either.
    auto fresh = std::make_unique<CourseListFutureWidget>(m_window);
    fresh->applyFilter("Course");
    QVERIFY(!fresh->filterTree());
}

void TestCourseList::reloadWhenTheNetworkIsBack()
{
    auto list = futureWith(futureDays(2));
    list->onRefreshNetError(7, "timeout");
    QCOMPARE(list->tipPanel()->state(), 5);
    // Clears the recorded requests, so that the count below covers the reload alone.
    m_sandbox.reset();
    // Another report of a broken network must leave the error page as it is; the reload waits for
    // the usable state.
    list->netListener()->slotNetStatusChanged(HttpStateNetError);
    QCOMPARE(list->tipPanel()->state(), 5);
    emit GlobalNetworkManager::instance()->netWorkStateChanged(HttpStateUsable);
    // Tip 1 is the loading page. It shows from the moment the reload starts until the sandbox
    // answers.
    QCOMPARE(list->tipPanel()->state(), 1);
    QCOMPARE(list->currentView(), list->tipPanel());
    QTRY_COMPARE(sent("get_user_courses").size(), 1);
    // The sandbox's answer completes the reload.
    QTRY_COMPARE(list->status(), CourseListState::Normal);
    // Either ending is right: a tree if the sandbox returns courses, or tip 2 if it returns none.
    QTRY_VERIFY(list->currentView() == list->normalTree() || list->tipPanel()->state() == 2);
    // Once only.
    emit GlobalNetworkManager::instance()->netWorkStateChanged(HttpStateUsable);
    QCOMPARE(sent("get_user_courses").size(), 1);
}

void TestCourseList::serviceCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("classroomOpen");
    QTest::addColumn<int>("status");
    // Code 2 is the log-out code. Without a classroom it leaves the list alone, status 0; with one
    // open it is shown as an error like code 16.
    QTest::newRow("ordinary code") << 16 << false << 2;
    QTest::newRow("log-out code, no classroom") << 2 << false << 0;
    QTest::newRow("log-out code in class") << 2 << true << 2;
}

void TestCourseList::serviceCodes()
{
    QFETCH(int, code);
    QFETCH(bool, classroomOpen);
    QFETCH(int, status);
    setClassroomWindowOpenQuery([classroomOpen] { return classroomOpen; });
    auto list = futureWith(futureDays(2));
    emit CourseDataHolder::instance()->refreshErrorRespond(code);
    // Removed before the first comparison, because a failing QCOMPARE returns from the function at
    // once and would leave the query in place for later tests.
    setClassroomWindowOpenQuery(nullptr);
    QCOMPARE(int(list->status()), status);
    QCOMPARE(list->currentView() == list->tipPanel(), status == 2);
    QVERIFY(!list->netListener()->isArmed());
}

void TestCourseList::historyFilter()
{
    auto list = past();
    list->refresh();
    emit CoursePagedDataHolder::instance()->httpHelper()->getCoursePagedMetaReply(
        metaReply(6, 1, pastCourses("h", 6)));
    list->applyFilter("Past h1");
    // The history is searched by the service, not in the loaded rows, so tip 6 fills the time
    // until the reply. The filter tree already exists at this point but is not shown yet.
    QCOMPARE(list->tipPanel()->state(), 6);
    QCOMPARE(list->currentView(), list->tipPanel());
    auto *filterTree = qobject_cast<CoursePagedTreeWithFilter *>(list->filterTree());
    QVERIFY(filterTree);
    emit CoursePagedDataFilter::instance()->httpHelper()->searchCoursePagedReply(
        searchMetaReply(1, 1, {namedCourse("h1", "Past h1", dayTime(-1, 9))}));
    QCOMPARE(list->status(), CourseListState::Filtered);
    QCOMPARE(list->currentView(), filterTree);

    list->applyFilter("Past none");
    emit CoursePagedDataFilter::instance()->httpHelper()->searchCoursePagedReply(searchMetaReply(0, 0, {}));
    QCOMPARE(list->currentView(), list->tipPanel());
    QCOMPARE(list->tipPanel()->state(), 4);
    // A second search reuses the tree of the first, so pointers to it stay valid from one search
    // to the next.
    QCOMPARE(list->filterTree(), filterTree);

    list->applyFilter(QString());
    QCOMPARE(list->status(), CourseListState::Normal);
    QCOMPARE(list->currentView(), list->normalTree());
}

void TestCourseList::failedOlderPageKeepsTheHistory()
{
    auto list = past();
    list->refresh();
    CoursePagedDataHolder *holder = CoursePagedDataHolder::instance();
    emit holder->httpHelper()->getCoursePagedMetaReply(metaReply(40, 4, pastCourses("h", 10)));
    QCOMPARE(list->currentView(), list->normalTree());
    // Requests page 3 of 4, and the error after it belongs to that page alone. The ten courses
    // already loaded lie two a day, which makes the five days still shown; a toast reports the
    // failure.
    QVERIFY(holder->fetchNextPage());
    emit holder->httpHelper()->getPageIndexCoursesNetError(7, "timeout");
    QCOMPARE(list->status(), CourseListState::Normal);
    QCOMPARE(list->currentView(), list->normalTree());
    QCOMPARE(list->normalTree()->shownCount(), 5);
    QCOMPARE(toastTextsOn(list.get()), QStringList{QStringLiteral("加载课程失败，请检查网络")});

    // A failed refresh still shows the network page.
    list->reloadAfterRecovery();
    // The error signal decides the outcome: one for the meta request means the refresh itself
    // failed and replaces the tree with tip 5, while one for a single page leaves the tree alone.
    emit holder->httpHelper()->getCoursePagedMetaNetError(7, "timeout");
    QCOMPARE(list->status(), CourseListState::Error);
    QCOMPARE(list->tipPanel()->state(), 5);
}

void TestCourseList::inviteCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("entered");
    QTest::addColumn<int>("joinRequests");
    QTest::addColumn<int>("credits");
    // Six digits are an invite code: a held course with that code is entered without asking the
    // service, and any other code goes out as a join request. Seven digits open the credits.
    // Everything else is dropped without a request.
    QTest::newRow("held six digits") << "420003" << 1 << 0 << 0;
    QTest::newRow("unknown six digits") << "987654" << 0 << 1 << 0;
    QTest::newRow("seven digits") << "1234567" << 0 << 0 << 1;
    QTest::newRow("empty") << "" << 0 << 0 << 0;
    QTest::newRow("letters") << "12ab56" << 0 << 0 << 0;
    QTest::newRow("a hundred digits") << QString(100, QLatin1Char('7')) << 0 << 0 << 0;
}

void TestCourseList::inviteCodes()
{
    QFETCH(QString, code);
    QFETCH(int, entered);
    QFETCH(int, joinRequests);
    QFETCH(int, credits);
    CourseInfo held = namedCourse("held", "Held", dayTime(1));
    held.invite_code = "420003";
    auto list = futureWith({held});
    list->enterCode(code);
    QCOMPARE(m_routes->entered.size(), entered);
    if (entered)
        QCOMPARE(m_routes->entered.first().course_id, QStringLiteral("held"));
    QCOMPARE(m_routes->credits, credits);
    // A code that is sent gets an answer (the sandbox knows none of these): an unknown code
    // shows the service's text. Then a barrier request shows nothing else went out.
    if (joinRequests) {
        QTRY_COMPARE(toastTextsOn(list.get()).size(), 1);
        // The sandbox keeps a request body as text inside its own JSON record, so the body is
        // parsed a second time to reach the invite code.
        QCOMPARE(QJsonDocument::fromJson(sent("join_course").at(0).toObject().value("body").toString().toUtf8())
                     .object()
                     .value("invite_code")
                     .toString(),
                 code);
    }
    // Six digits that no held course has, so this one is sent. After "987654" the log must hold
    // two joins, after the empty code just one; a join sent by mistake would raise that number.
    list->enterCode("000001");
    QTRY_COMPARE(sent("join_course").size(), joinRequests + 1);
    QTRY_COMPARE(toastTextsOn(list.get()).size(), joinRequests + 1);
}

void TestCourseList::courseIds_data()
{
    QTest::addColumn<int>("isRecord");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<int>("replays");
    // The rows follow the order of the checks: a non-zero code shows the service's message, then a
    // course without a recording is refused, then a missing address means not ready, and what is
    // left is replayed without a toast.
    QTest::newRow("no replay") << 0 << "" << 0 << QStringLiteral("该课程不支持回放") << 0;
    QTest::newRow("not ready") << 1 << "" << 0 << QStringLiteral("回放暂未就绪，请稍后再试") << 0;
    QTest::newRow("ready") << 1 << "http://127.0.0.1/r.rec" << 0 << QString() << 1;
    QTest::newRow("unknown course") << 0 << "" << 36 << QStringLiteral("course not found") << 0;
}

void TestCourseList::courseIds()
{
    QFETCH(int, isRecord);
    QFETCH(QString, url);
    QFETCH(int, code);
    QFETCH(QString, toast);
    QFETCH(int, replays);
    auto list = past();
    emit list->lookupClient()->fetchCourseInfoReply(lookupReply(isRecord, url, code));
    QCOMPARE(toastTextsOn(list.get()), toast.isEmpty() ? QStringList() : QStringList{toast});
    QCOMPARE(m_routes->replayed.size(), replays);
    emit list->lookupClient()->fetchCourseInfoNetError(7, "timeout");
    // The toast of the reply before may still be there, so the text is looked for among all
    // toasts.
    QVERIFY(toastTextsOn(list.get()).contains(QStringLiteral("观看回放失败，请检查网络")));
}

void TestCourseList::courseIdsOnTheWire()
{
    auto list = past();
    // In the past list the same entry point takes course ids. Letters, a hundred digits and an
    // empty text are refused before any request, so the last id accounts for the single lookup.
    list->enterCode("12ab");
    list->enterCode(QString(100, QLatin1Char('1')));
    list->enterCode(QString());
    list->enterCode("2026121500000000000002");
    QTRY_COMPARE(sent("playback_record").size(), 1);
    // The seeded course answers; whatever it holds, the lookup ends in a toast or a replay.
    QTRY_VERIFY(!toastTextsOn(list.get()).isEmpty() || !m_routes->replayed.isEmpty());
    QCOMPARE(sent("playback_record").size(), 1);
}

void TestCourseList::trialTooFrequent_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("text");
    // The wait is split into minutes and seconds, and a zero part is left out: 90 gives 1 minute
    // 30 seconds, 60 just 1 minute, 45 just seconds. With 0 the whole waiting clause goes.
    QTest::newRow("90 s") << 90 << QStringLiteral("试一试过于频繁, 请在1分30秒后再试");
    QTest::newRow("60 s") << 60 << QStringLiteral("试一试过于频繁, 请在1分后再试");
    QTest::newRow("45 s") << 45 << QStringLiteral("试一试过于频繁, 请在45秒后再试");
    QTest::newRow("no interval") << 0 << QStringLiteral("试一试过于频繁");
}

void TestCourseList::trialTooFrequent()
{
    QFETCH(int, interval);
    QFETCH(QString, text);
    QCOMPARE(trialTooFrequentText(interval), text);
    auto list = futureWith({});
    QSignalSpy opened(list.get(), &CourseListBaseWidget::openTrialEntrance);
    // Puts the button in the state it has while a trial request is out, so the check below proves
    // that the refusal enables it again.
    list->setTryDisabled(true);
    emit list->courseClient()->createTrialReply(trialReply(50, interval));
    QCOMPARE(toastTextsOn(list.get()), QStringList{text});
    QCOMPARE(opened.count(), 1);
    QVERIFY(list->tipPanel()->tryButton()->isEnabled());
    QVERIFY(m_routes->entered.isEmpty());

    emit list->courseClient()->createTrialReply(trialReply(12, 0, "invalid account"));
    QVERIFY(toastTextsOn(list.get()).contains("invalid account"));
    emit list->courseClient()->createTrialNetError(7, "timeout");
    QVERIFY(toastTextsOn(list.get()).contains("timeout"));
    // Each of the three failures, too frequent, another service code and a network error, has to
    // reopen the entrance once, or the user could not try again.
    QCOMPARE(opened.count(), 3);
}

void TestCourseList::trialAgainstTheSandbox()
{
    auto list = futureWith({});
    QSignalSpy closed(list.get(), &CourseListBaseWidget::closeTrialEntrance);
    QSignalSpy opened(list.get(), &CourseListBaseWidget::openTrialEntrance);
    list->tipPanel()->tryButton()->click();
    // The entrance closes within the click itself, before any answer, which keeps a second click
    // from sending another request.
    QCOMPARE(closed.count(), 1);
    QVERIFY(!list->tipPanel()->tryButton()->isEnabled());
    QTRY_COMPARE(m_routes->entered.size(), 1);
    QCOMPARE(m_routes->entered.first().class_type, 1);
    QCOMPARE(opened.count(), 1);

    // Again at once: the sandbox says how long to wait.
    list->tipPanel()->tryButton()->click();
    QTRY_COMPARE(opened.count(), 2);
    QCOMPARE(m_routes->entered.size(), 1);
    const QStringList toasts = toastTextsOn(list.get());
    QCOMPARE(toasts.size(), 1);
    // 1800 s less the moment between the two asks.
    const QRegularExpression wait(QStringLiteral("^试一试过于频繁, 请在(30分|29分([1-5]?[0-9]秒)?)后再试$"));
    QVERIFY2(wait.match(toasts.first()).hasMatch(), qPrintable(toasts.first()));
    QCOMPARE(sent("create_trial").size(), 2);
}

QTEST_MAIN(TestCourseList)
#include "tst_courselist.moc"
