// The schedule pages: the refresh debounce, the code box, the quick classroom and supervision
// buttons, the history search box, the manager's reloads; then both pages in a main window
// against the sandbox's seeded schedule, grabbed for a look when OV_GRAB_DIR is set.

#include "orvane/mainwindow/schedule/scheduleview.h"

#include "base/appstatuslistener.h"
#include "base/widgets/customlineedit.h"
#include "orvane/mainwindow/mainwindow.h"
#include "orvane/mainwindow/nav/contentwidget.h"
#include "orvane/mainwindow/nav/mainwindowpages.h"
#include "orvane/mainwindow/nav/navwidget.h"
#include "base/widgets/custommsgbox.h"
#include "orvane/mainwindow/nav/navnamedbutton.h"
#include "orvane/mainwindow/schedule/courseinfoboxwidget.h"
#include "orvane/mainwindow/schedule/courselistwidget.h"
#include "orvane/mainwindow/schedule/coursepagedtreewidget.h"
#include "orvane/mainwindow/schedule/tippanel.h"
#include "orvane/mainwindow/screenfit.h"
#include "orvane/websocket/websocketjobdispatcher.h"
#include "scheduletestsupport.h"
#include "tests/orvane/mainwindow/mainwindowtestsupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

// Builds schedule pages, triggers them by clicks, direct slot calls or emitted signals, and
// compares reload counts, toasts and what reached ScheduleRoutes or the sandbox service. The
// sandbox starts once; before each test it is reset and a teacher is logged in, and only then are
// pages built. Effects inside a page are checked at once, while those that pass through the
// service or an animation are waited for. The smaller tests use bare pages; the last one runs both
// pages in a main window, and its steps build on one another.
const QString kCourseApi = QStringLiteral("/api/v1/course/");

// A class at noon today that the tries button is expected to recognise as the teacher's own trial.
// The type and host are set on top of what namedCourse() gives; triesButton() feeds an ordinary
// course beside it to show that the button picks the right one.
CourseInfo trialCourse()
{
    CourseInfo info = namedCourse("own-trial", "Trial class", dayTime(0, 12));
    info.class_type = 1;
    info.host_uid = 10001;
    return info;
}

} // namespace

class TestScheduleView final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void refreshDebounce();
    void systemResumeReloads();
    void codeBox();
    void codeReachesTheList();
    void codeWhileInClass();
    void triesButton_data();
    void triesButton();
    void trialReplies_data();
    void trialReplies();
    void supervisionButton();
    void historySearchBox();
    void managerReloads();
    void loginResponses_data();
    void loginResponses();
    void pagesInTheMainWindow();

private:
    // True builds the history page, with a search box and no tries button; false builds the coming
    // courses, the other way round. A new page has counted no reload, which the exact counts in
    // the tests rely on.
    std::unique_ptr<ScheduleViewV2> page(bool history)
    {
        auto view = std::make_unique<ScheduleViewV2>(history);
        view->resize(960, 600);
        view->show();
        return view;
    }
    // Runs the event loop until the condition holds and returns false on a timeout instead of
    // failing the test, so it also suits things that may never appear.
    static bool waitShown(const std::function<bool()> &done, int ms = 15000) { return QTest::qWaitFor(done, ms); }

    LoginSandbox m_sandbox;
    // Held by pointer so that it can be dropped early: pagesInTheMainWindow() replaces it with one
    // of its own.
    std::unique_ptr<ScheduleRoutes> m_routes;
};

void TestScheduleView::initTestCase()
{
    // Qt's standard paths switch to their test locations before anything else here runs, which
    // keeps the user's own settings and data out of the tests.
    QStandardPaths::setTestModeEnabled(true);
    applyProgramLooks();
    LogCapture::install();
    QString error;
    // A failure here makes Qt Test skip every test function, so none runs without a service.
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
}

void TestScheduleView::init()
{
    // Several tests expect exact numbers of requests, so each begins with the service in its reset
    // state. The login follows, since it is made against that service.
    QVERIFY(m_sandbox->reset());
    QVERIFY(loginTeacher());
    m_routes = std::make_unique<ScheduleRoutes>();
    feedFuture({});
}

void TestScheduleView::cleanup()
{
    m_routes.reset();
    // The main window first: some of its pop-ups are members of its pages, not heap windows.
    delete MainWindow::instance();
    // Deleting one window can take others with it when they are its children. The guarded pointers
    // then turn null, and deleting null does nothing; plain pointers would be deleted twice.
    QList<QPointer<QWidget>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        windows << widget;
    for (const QPointer<QWidget> &widget : windows)
        delete widget.data();
    // The session goes after the widgets that were built under it. A monitor right set by one test
    // goes with it and does not reach the next.
    CurrentUserSession::destroy();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestScheduleView::cleanupTestCase()
{
    LogCapture::uninstall();
    m_sandbox.stop();
}

void TestScheduleView::refreshDebounce()
{
    auto view = page(false);
    const int before = view->reloadCount();
    QCOMPARE(view->refreshTimer()->interval(), 200);
    QElapsedTimer sinceLast;
    // The clicks come at about 0, 100 and 200 ms. Each restarts the 200 ms timer, so the reload is
    // due near 400 ms; a timer that ran on from the first click would fire at about 200.
    for (int click = 0; click < 3; ++click) {
        if (click)
            QTest::qWait(100);
        QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
        // Restarted after every click, so that the time checked below counts from the last one.
        sinceLast.start();
        QCOMPARE(view->reloadCount(), before);
    }
    QTRY_COMPARE(view->reloadCount(), before + 1);
    // The 10 ms of slack allow for the clock starting just after the click and for Qt's coarse
    // timers, which may fire 5 percent early.
    QVERIFY2(sinceLast.elapsed() >= 190, qPrintable(QString::number(sinceLast.elapsed())));
    // The timer fires once for the whole burst and then rests until the next click.
    QVERIFY(!view->refreshTimer()->isActive());
    QCOMPARE(view->courseList()->tipPanel()->state(), int(TipPanel::Loading));
    QVERIFY(!view->needsReload());
    // The reload asked the service once.
    QTRY_COMPARE(m_sandbox->requests(kCourseApi + "get_user_courses").size(), 1);
}

void TestScheduleView::systemResumeReloads()
{
    auto future = page(false);
    auto history = page(true);
    emit future->appStatusListener()->systemResume();
    emit history->appStatusListener()->systemResume();
    // Each page has its own listener, so one signal gives one reload on that page, at once and
    // without the refresh button's delay.
    QCOMPARE(future->reloadCount(), 1);
    QCOMPARE(history->reloadCount(), 1);
    QTRY_COMPARE(m_sandbox->requests(kCourseApi + "history_meta").size(), 1);
}

void TestScheduleView::codeBox()
{
    auto future = page(false);
    ScheduleEditBox *box = future->codeBox();
    QCOMPARE(box->size(), QSize(193, 28));
    QCOMPARE(box->lineEdit()->objectName(), QStringLiteral("SchEditBoxLineEdit"));
    QCOMPARE(box->enterButton()->objectName(), QStringLiteral("SchEditBoxClearBtn"));
    QCOMPARE(box->lineEdit()->placeholderText(), QStringLiteral("输入邀请码进入课堂"));
    QVERIFY(box->enterButton()->isVisible());
    // An empty box offers nothing to enter; the button follows the text, here and after clear()
    // below.
    QVERIFY(!box->enterButton()->isEnabled());
    QVERIFY(!box->searchButton()->isVisible());
    box->lineEdit()->setFocus();
    // Seven digits with a space on either side are accepted as typed. The spaces stay in the box
    // and are removed only when the code is sent.
    QTest::keyClicks(box->lineEdit(), " 1234567 ");
    QCOMPARE(box->text(), QStringLiteral(" 1234567 "));
    QVERIFY(box->enterButton()->isEnabled());
    // An eighth digit and a letter are refused.
    QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
    QCOMPARE(box->text(), QStringLiteral(" 1234567"));
    QTest::keyClick(box->lineEdit(), Qt::Key_8);
    QCOMPARE(box->text(), QStringLiteral(" 1234567"));
    // Takes the text down to six digits, so that there is room for a seventh and the letter is
    // refused for being a letter.
    QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(box->lineEdit(), "x");
    QCOMPARE(box->text(), QStringLiteral(" 123456"));
    box->clear();
    QVERIFY(!box->enterButton()->isEnabled());

    auto history = page(true);
    QCOMPARE(history->codeBox()->lineEdit()->placeholderText(), QStringLiteral("输入课程编号观看回放"));
    history->codeBox()->lineEdit()->setFocus();
    QTest::keyClicks(history->codeBox()->lineEdit(), QString(23, QLatin1Char('9')));
    // Of 23 digits typed, 22 are kept: the history page's box takes longer codes than the seven
    // digits of the other page.
    QCOMPARE(history->codeBox()->text(), QString(22, QLatin1Char('9')));
    QVERIFY(!history->triesButton());
    QVERIFY(!future->searchBox());
}

void TestScheduleView::codeReachesTheList()
{
    auto future = page(false);
    future->codeBox()->setText(QStringLiteral(" \t1234567 "));
    emit future->codeBox()->enterButton()->clicked();
    // Seven digits, once the space and tab around them are gone, go to the credits route. This
    // happens within the click, so there is nothing to wait for.
    QCOMPARE(m_routes->credits, 1);
    QVERIFY(future->codeBox()->text().isEmpty());
    // Whitespace inside the code is removed too, leaving 987654. Six digits go to the service as
    // an invite code, through the Enter key this time.
    future->codeBox()->setText(QStringLiteral(" 987 654\t"));
    emit future->codeBox()->enterKeyPressed();
    QTRY_COMPARE(m_sandbox.bodies(kCourseApi + "join_course").size(), 1);
    QCOMPARE(m_sandbox.bodies(kCourseApi + "join_course").first().value("invite_code").toString(),
             QStringLiteral("987654"));
}

void TestScheduleView::codeWhileInClass()
{
    m_routes->classroomOpen = true;
    auto future = page(false);
    future->codeBox()->setText(QStringLiteral("1234567"));
    emit future->codeBox()->ok();
    // An open classroom stops the code before it goes anywhere. The text stays in the box, so the
    // user need not type it again after leaving the class.
    QCOMPARE(toastTextsOn(future.get()), QStringList{QStringLiteral("已在课堂,请先退出当前课堂")});
    QCOMPARE(future->codeBox()->text(), QStringLiteral("1234567"));
    QCOMPARE(m_routes->credits, 0);
}

// The entered and raised columns count what has happened right after the click. A held trial is
// raised if it is the class that is open and entered otherwise, even with another class open. With
// no trial held, nothing is entered yet and one is requested.
void TestScheduleView::triesButton_data()
{
    QTest::addColumn<bool>("heldTrial");
    QTest::addColumn<QString>("openCourse");
    QTest::addColumn<int>("entered");
    QTest::addColumn<int>("raised");
    QTest::addColumn<int>("requests");
    QTest::newRow("trial open in the classroom") << true << "own-trial" << 0 << 1 << 0;
    QTest::newRow("trial held, another class open") << true << "other" << 1 << 0 << 0;
    QTest::newRow("trial held, no class open") << true << "" << 1 << 0 << 0;
    QTest::newRow("no trial") << false << "" << 0 << 0 << 1;
}

void TestScheduleView::triesButton()
{
    QFETCH(bool, heldTrial);
    QFETCH(QString, openCourse);
    QFETCH(int, entered);
    QFETCH(int, raised);
    QFETCH(int, requests);
    if (heldTrial)
        feedFuture({trialCourse(), namedCourse("x", "Other", dayTime(1))});
    m_routes->classroomOpen = !openCourse.isEmpty();
    m_routes->classroomCourse = openCourse;
    auto view = page(false);
    QCOMPARE(view->triesButton()->toolTip(), QStringLiteral("进入快速课堂"));
    QTest::mouseClick(view->triesButton(), Qt::LeftButton);
    // Checked before the event loop runs again, so a trial being created cannot have been entered
    // yet.
    QCOMPARE(m_routes->entered.size(), entered);
    if (entered)
        QCOMPARE(m_routes->entered.first().course_id, QStringLiteral("own-trial"));
    QCOMPARE(m_routes->raised, raised);
    // The button is disabled only while a request is on its way, so a second click cannot ask for
    // a second trial.
    QCOMPARE(view->triesButton()->isEnabled(), requests == 0);
    if (requests) {
        // The empty list's own try button leads to the same request, so it has to be hidden or
        // disabled meanwhile.
        QVERIFY(view->courseList()->tipPanel()->tryButton()->isHidden() ||
                !view->courseList()->tipPanel()->tryButton()->isEnabled());
        QTRY_COMPARE(m_sandbox->requests(kCourseApi + "create_trial").size(), requests);
        // The reply leads straight into the new class and gives the button back.
        QTRY_COMPARE(m_routes->entered.size(), 1);
        QVERIFY(view->triesButton()->isEnabled());
    }
}

// The wait is told in minutes and seconds with zero parts left out: 90 gives 1 minute 30 seconds,
// 60 only the minute, 45 only the seconds, and 0 drops the wait altogether. The last code shows
// the service's own message.
void TestScheduleView::trialReplies_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("toast");
    QTest::newRow("code 50, 90 s") << 50 << 90 << QStringLiteral("试一试过于频繁, 请在1分30秒后再试");
    QTest::newRow("code 50, 60 s") << 50 << 60 << QStringLiteral("试一试过于频繁, 请在1分后再试");
    QTest::newRow("code 50, 45 s") << 50 << 45 << QStringLiteral("试一试过于频繁, 请在45秒后再试");
    QTest::newRow("code 50 without interval") << 50 << 0 << QStringLiteral("试一试过于频繁");
    QTest::newRow("other code") << 12 << 0 << QStringLiteral("invalid account");
}

void TestScheduleView::trialReplies()
{
    QFETCH(int, code);
    QFETCH(int, interval);
    QFETCH(QString, toast);
    auto view = page(false);
    // Puts the button into the state a click leaves it in, so that the check below proves a
    // refusal enables it again.
    view->triesButton()->setEnabled(false);
    auto reply = QSharedPointer<CreateTrialResponse>::create();
    reply->code = code;
    reply->try_interval = interval;
    // Set in every row, so the rows with code 50 also show that their own text takes precedence
    // over the service's message.
    reply->msg = QStringLiteral("invalid account");
    // Emitted on the page's client directly, with no request made, so the toast can be checked on
    // the next line.
    emit view->courseClient()->createTrialReply(reply);
    QCOMPARE(toastTextsOn(view.get()), QStringList{toast});
    QVERIFY(view->triesButton()->isEnabled());
    QVERIFY(m_routes->entered.isEmpty());
}

void TestScheduleView::supervisionButton()
{
    auto plain = page(false);
    QVERIFY(!plain->supervisionButton());
    // The right is given before the second page is built; the first page, built without it, has no
    // such button.
    CurrentUserSession::instance()->setMonitor(1);
    auto view = page(false);
    QPushButton *button = view->supervisionButton();
    QVERIFY(button);
    QCOMPARE(button->toolTip(), QStringLiteral("课堂监控"));
    QCOMPARE(button->size(), QSize(30, 30));
    // Left of the tries button, both right of the title.
    QVERIFY(button->x() < view->triesButton()->x());
    // While the teacher hosts an open class the click only warns. The second click, with that
    // class gone, shows that the warning leaves the button working.
    m_routes->hostsOpenClass = true;
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(toastTextsOn(view.get()), QStringList{QStringLiteral("请先退出课堂")});
    QCOMPARE(m_routes->supervision, 0);
    m_routes->hostsOpenClass = false;
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(m_routes->supervision, 1);
}

void TestScheduleView::historySearchBox()
{
    auto view = page(true);
    CustomEditBox *search = view->searchBox();
    ScheduleEditBox *code = view->codeBox();
    // At rest the search box is narrow and the code box wide. They swap: search goes from 73 to
    // 170 while code goes from 193 to 73, and back again.
    QCOMPARE(search->width(), 73);
    QCOMPARE(search->lineEdit()->placeholderText(), QStringLiteral("搜索"));
    code->setText("123");
    // The slots are called in place of real focus changes, which depend on the window being
    // active.
    view->slotFilterEditFocusIn();
    // A code typed so far is dropped at once, before the animation has run.
    QVERIFY(code->text().isEmpty());
    QTRY_COMPARE(view->expandAnimation()->state(), QAbstractAnimation::Stopped);
    QTRY_COMPARE(search->width(), 170);
    QTRY_COMPARE(code->width(), 73);
    // The narrowed box has room for a short hint only. Whichever box is wide carries the full
    // text.
    QCOMPARE(code->lineEdit()->placeholderText(), QStringLiteral("输入"));
    QCOMPARE(search->lineEdit()->placeholderText(), QStringLiteral("搜索课程名称"));

    view->slotInviteEditFocusIn();
    QTRY_COMPARE(view->collapseAnimation()->state(), QAbstractAnimation::Stopped);
    QTRY_COMPARE(search->width(), 73);
    QTRY_COMPARE(code->width(), 193);
    QCOMPARE(code->lineEdit()->placeholderText(), QStringLiteral("输入课程编号观看回放"));
    QCOMPARE(search->lineEdit()->placeholderText(), QStringLiteral("搜索"));
    // At rest the code box's focus changes nothing; the groups are built once.
    QParallelAnimationGroup *collapse = view->collapseAnimation();
    view->slotInviteEditFocusIn();
    QCOMPARE(collapse->state(), QAbstractAnimation::Stopped);
    // The collapse has to follow a real expansion here, since from rest it would do nothing.
    view->slotFilterEditFocusIn();
    QTRY_COMPARE(search->width(), 170);
    view->slotInviteEditFocusIn();
    QTRY_COMPARE(code->width(), 193);
    QCOMPARE(view->collapseAnimation(), collapse);
}

void TestScheduleView::managerReloads()
{
    auto future = page(false);
    auto history = page(true);
    ScheduleViewManager manager;
    manager.setCurrentView(future.get());
    QVERIFY(!manager.currentView()); // both pages first
    manager.setFutureView(future.get());
    manager.setHistoryView(history.get());
    // The first showing loads the page, which is the one reload counted here.
    manager.setCurrentView(future.get());
    QCOMPARE(future->reloadCount(), 1);
    // Loads the hidden page by hand, so that the changes in its count below come from the course's
    // end alone.
    history->reload();
    QCOMPARE(history->reloadCount(), 1);

    emit CourseDataHolder::instance()->courseOver();
    // A hidden page is only marked when a course ends. The reload is put off until the page is
    // shown, which saves a request for a page nobody looks at.
    QCOMPARE(history->reloadCount(), 1);
    QVERIFY(history->needsReload());
    manager.setCurrentView(history.get());
    QCOMPARE(history->reloadCount(), 2);
    manager.setCurrentView(future.get());
    manager.setCurrentView(history.get());
    // The mark was used up by the reload, so switching away and back loads nothing.
    QCOMPARE(history->reloadCount(), 2);
    // Shown when a course ends: at once.
    emit CourseDataHolder::instance()->courseOver();
    QCOMPARE(history->reloadCount(), 3);
    // A course's end concerns the history page alone, whichever page is current.
    QCOMPARE(future->reloadCount(), 1);
}

// Only a start_seq of 0 together with a reconnect of 1 counts, and both have to be JSON numbers.
// The same values as texts, a missing reconnect, an array or text that is no JSON change nothing.
void TestScheduleView::loginResponses_data()
{
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("reloads");
    QTest::newRow("fresh login after a reconnection") << R"({"start_seq": 0, "reconnect": 1})" << 1;
    QTest::newRow("resumed sequence") << R"({"start_seq": 5, "reconnect": 1})" << 0;
    QTest::newRow("first login") << R"({"start_seq": 0, "reconnect": 0})" << 0;
    QTest::newRow("no reconnect") << R"({"start_seq": 0})" << 0;
    QTest::newRow("texts") << R"({"start_seq": "0", "reconnect": "1"})" << 0;
    QTest::newRow("not JSON") << "start_seq=0&reconnect=1" << 0;
    QTest::newRow("an array") << "[0, 1]" << 0;
}

void TestScheduleView::loginResponses()
{
    QFETCH(QString, notice);
    QFETCH(int, reloads);
    auto future = page(false);
    auto history = page(true);
    ScheduleViewManager manager;
    manager.setFutureView(future.get());
    manager.setHistoryView(history.get());
    manager.setCurrentView(future.get());
    // Clears the history page's need to reload, so that a mark found later can only come from the
    // notice.
    history->reload();
    emit WebSocketJobDispatcher::instance()->loginResponseNotify(notice);
    // One reload comes from setCurrentView(), the other from the notice. The shown page reloads at
    // once, while the history page keeps its count and is only marked.
    QCOMPARE(future->reloadCount(), 1 + reloads);
    QCOMPARE(history->reloadCount(), 1);
    QCOMPARE(history->needsReload(), reloads == 1);
    QCOMPARE(toastTextsOn(future.get()), reloads ? QStringList{QStringLiteral("重新连接成功")} : QStringList());
}

void TestScheduleView::pagesInTheMainWindow()
{
    // The real screen of the run, the pages the entry point registers.
    ScreenFit::setScreenForTest(QSize(), 0.0f);
    registerMainWindowPages();
    // Dropped before the next one is made, so that only one ScheduleRoutes exists and the entries
    // are counted there.
    m_routes.reset();
    ScheduleRoutes routes; // counted: the window's own launcher is not under test here
    QPointer<MainWindow> window = new MainWindow(nullptr);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.data()));
    // The nickname dialog may or may not come up, so its absence is no failure. If it does, it is
    // closed before the clicks below.
    if (waitShown([&] { return window->nickNameDialog() && window->nickNameDialog()->isVisible(); }, 5000))
        window->nickNameDialog()->close();
    auto *content = qobject_cast<ContentWidget *>(window->contentWidget());
    QVERIFY(content);
    ScheduleViewV2 *future = content->futurePage();
    ScheduleViewV2 *history = content->historyPage();
    QCOMPARE(content->page(ContentWidget::FuturePage), future);
    QCOMPARE(content->scheduleManager()->currentView(), future);

    // The seeded schedule: today's class in progress first, red, with its way in.
    CourseListBaseWidget *list = future->courseList();
    QTRY_VERIFY_WITH_TIMEOUT(list->normalTree() && list->currentView() == list->normalTree(), 15000);
    CourseTreeWidget *tree = list->normalTree();
    // Day keys follow the calibrated clock. The machine's own date could be another day and name a
    // key the tree does not have.
    const QString today = TimeCalibrator::now().toString(QStringLiteral("yyyy-MM-dd"));
    QVERIFY2(tree->dayContent(today), qPrintable(tree->shownDays().join(',')));
    QCOMPARE(tree->dayHeader(today)->headline()->text(), QStringLiteral("今天  ") + today);
    CourseInfoBoxWidget *running = nullptr;
    for (CourseInfoBoxWidget *card : tree->dayContent(today)->findChildren<CourseInfoBoxWidget *>()) {
        if (card->course()->info.course_name == QStringLiteral("Reading Circle"))
            running = card;
    }
    QVERIFY(running);
    QCOMPARE(running->upper()->property("urgent").toBool(), true);
    // The card's mask with its button appears on hover. The event is sent by hand, so the test
    // does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(running->upper(), &enter);
    QTRY_VERIFY(running->mask() && running->mask()->isVisible());
    QCOMPARE(running->mask()->button()->text(), QStringLiteral("进入课堂"));
    saveGrab(window, QStringLiteral("schedule-future.png"));
    QTest::mouseClick(running->mask()->button(), Qt::LeftButton);
    QTRY_COMPARE(routes.entered.size(), 1);
    QCOMPARE(routes.entered.first().course_name, QStringLiteral("Reading Circle"));
    // Ends the hover, so the card is not left in that state for the steps that follow.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(running->upper(), &leave);

    // The relogin reloads both pages.
    const int futureReloads = future->reloadCount();
    const int historyReloads = history->reloadCount();
    emit window->reloginSucceed();
    QCOMPARE(future->reloadCount(), futureReloads + 1);
    QCOMPARE(history->reloadCount(), historyReloads + 1);
    // The reload has to finish first, or its reply could arrive in the middle of the history
    // steps.
    QTRY_VERIFY_WITH_TIMEOUT(list->currentView() == list->normalTree(), 15000);

    // History: the newest page with the loading row; scrolling down pages to the oldest.
    auto *nav = qobject_cast<NavWidget *>(window->navBar());
    // The signal carries the button that was pressed, so the button is passed along with it.
    emit nav->button(1)->clicked(nav->button(1));
    QCOMPARE(content->stack()->currentWidget(), history);
    CourseListBaseWidget *past = history->courseList();
    QTRY_VERIFY_WITH_TIMEOUT(past->normalTree() && past->currentView() == past->normalTree(), 15000);
    auto *pagedTree = qobject_cast<CoursePagedTreeWidget *>(past->normalTree());
    QVERIFY(pagedTree->loadingRow());
    // The end of the newest page with its loading row; a set bar value asks for nothing.
    const int nextPage = CoursePagedDataHolder::instance()->nextPageIndex();
    QVERIFY(nextPage > 0);
    pagedTree->doItemsLayout();
    pagedTree->verticalScrollBar()->setValue(pagedTree->verticalScrollBar()->maximum());
    QCOMPARE(CoursePagedDataHolder::instance()->nextPageIndex(), nextPage);
    saveGrab(window, QStringLiteral("schedule-history.png"));
    // Runs again until it returns true. Each pass lays out what has arrived, reads the bar's
    // maximum anew, since a new page moves it, and turns the wheel to ask for the next page. A
    // pass made while a page is still loading simply gives way to the next one.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            pagedTree->doItemsLayout();
            QScrollBar *bar = pagedTree->verticalScrollBar();
            bar->setValue(bar->maximum());
            wheel(pagedTree->viewport(), -120);
            // Both are needed: the store has every page, and the tree has taken its loading row
            // away.
            return !pagedTree->loadingRow() && CoursePagedDataHolder::instance()->isAllLoaded();
        }(),
        20000);
    QCOMPARE(CoursePagedDataHolder::instance()->courseTotal(), qint64(26));

    // Search: the box opens, the service's results show.
    history->slotFilterEditFocusIn();
    QTRY_COMPARE(history->searchBox()->width(), 170);
    history->searchBox()->setText(QStringLiteral("Physics"));
    // Called directly with the text just set, as an edit would, so the search does not depend on
    // keyboard focus.
    history->onFilterEdited(QStringLiteral("Physics"));
    QTRY_VERIFY_WITH_TIMEOUT(past->filterTree() && past->currentView() == past->filterTree(), 15000);
    QVERIFY(past->filterTree()->shownCount() > 0);
    saveGrab(window, QStringLiteral("schedule-search.png"));

    // Empty: the teacher's coming courses gone, the list shows its way to a quick classroom.
    QVERIFY(m_sandbox->control(QStringLiteral("courses"), {{"courses", QJsonArray()}}).toObject().value("ok").toBool());
    emit nav->button(0)->clicked(nav->button(0));
    // Going back to the page need not load it, so the reload is asked for explicitly.
    future->reload();
    QTRY_VERIFY_WITH_TIMEOUT(list->currentView() == list->tipPanel() && list->tipPanel()->state() == 2, 15000);
    QVERIFY(list->tipPanel()->tryButton()->isVisible());
    saveGrab(window, QStringLiteral("schedule-empty.png"));
    // The factory is static and would outlast this test, so it is taken away again.
    MainWindow::setPagesFactory(nullptr);
}

// Each private slot of the class runs as a test apart from the init, cleanup and _data functions,
// which Qt Test calls around them by name.
QTEST_MAIN(TestScheduleView)
#include "tst_scheduleview.moc"
