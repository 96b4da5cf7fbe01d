// HTML5 coursewares on the sandbox's real pages: the bridge requests, the page state in the
// room, the operable (type 7) courseware on the canvases of a teacher, a student and a late
// joiner, and the extension page of the source panel.
#include "orvane/classroomwindow/board/boardlayerview.h"
#include "orvane/classroomwindow/canvas/base/webenginejscontext.h"
#include "orvane/classroomwindow/canvas/h5cw/h5cwtoolbar.h"
#include "orvane/classroomwindow/canvas/h5cw/h5cwurlinterceptor.h"
#include "orvane/classroomwindow/canvas/h5cw/h5cwview.h"
#include "orvane/classroomwindow/canvas/toolbar/maintabbarview.h"
#include "orvane/classroomwindow/canvas/web/coursewarewebprofile.h"
#include "orvane/classroomwindow/canvas/web/customwebengineview.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/coursewaresource/coursewaresourcewidget.h"
#include "orvane/classroomwindow/coursewaresource/h5operablecourseware.h"
#include "orvane/mainwindow/filesystem/filesystemtableview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/protocol/vocabulary.h"
#include "base/widgets/customlineedit.h"
#include "tests/orvane/http/clienttestsupport.h"
#include "tests/support/canvasharness.h"
#include "tests/support/coursewareharness.h"
#include "tests/support/programlook.h"
#include "tests/support/webenginewarmup.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

// Shared by the window, the commands from h5State() and the state key in the room. All three must
// name the same id, or a state belongs to another window.
constexpr ushort kWindowId = 11;

// Runs a script in the page and returns its value. runJavaScript() answers later through the
// callback, so the event loop is run here until the answer is in, for up to 5 seconds. An invalid
// result reads as false or as an empty list, so the callers can poll with it.
QVariant evaluate(QWebEngineView *view, const QString &script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    QTest::qWaitFor([&] { return done; }, 5000);
    return result;
}

// The page's own [total, current].
QPoint pageState(QWebEngineView *view)
{
    // The script guards against a page that has not set up __h5 yet. That gives an empty list and
    // so (-1, -1), which matches no expected state and lets the polling go on.
    const QVariantList state = evaluate(view, QStringLiteral("window.__h5 ? __h5.state() : []")).toList();
    return state.size() == 2 ? QPoint(state[0].toInt(), state[1].toInt()) : QPoint(-1, -1);
}

// Builds a page state as it would arrive from the room. The z-order of 2 is the one the test
// windows are created with, so the command changes nothing but the page.
std::shared_ptr<BaseCmd> h5State(int total, int current, int flag)
{
    auto cmd = std::make_shared<H5CWSyncCommand>();
    cmd->cw_id = kWindowId;
    cmd->cw_zorder = 2;
    cmd->total_page = total;
    cmd->curr_page = current;
    cmd->flag = flag;
    return cmd;
}

// Finds the first type-7 window on a participant's canvas, or null if there is none, which makes
// it usable as a condition to poll. The canvas owns the window, so the pointer must not be kept
// beyond its closing.
H5OperableCourseware *h5Window(CanvasParticipant *p)
{
    for (CoursewareBaseWidget *w : p->canvas()->coursewares()) {
        if (w->Type() == CoursewareH5)
            return qobject_cast<H5OperableCourseware *>(w);
    }
    return nullptr;
}

} // namespace

class TestH5Courseware final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void parser_data();
    void parser();
    void pageStateInTheRoom();
    void jsonClose();
    void extensionPageOpensForEveryone();
    void grabs_data();
    void grabs();
    void pageCloses();

private:
    QUrl page(const QString &query) const;
    QJsonArray pageRequests(const QString &file);
    bool waitInit(H5CWView *view);
    CoursewareSourceWidget *openPanel(CanvasParticipant *p);

    // Declared first and so destroyed last: the windows below load their pages from its sandbox
    // server.
    ClientTestEnvironment m_env;
    std::unique_ptr<ClassroomWindow> m_window;
    std::unique_ptr<CanvasHarness> m_canvases;
    // The three participants are set in extensionPageOpensForEveryone() and used again by grabs()
    // and pageCloses(). Those slots depend on running after it, in the declared order.
    CanvasParticipant *m_teacher = nullptr;
    CanvasParticipant *m_student = nullptr;
    CanvasParticipant *m_late = nullptr;
};

void TestH5Courseware::initTestCase()
{
    QString error;
    QVERIFY2(m_env.start(&error), qPrintable(error));
    QVERIFY(m_env.resetAndLogin());
    QVERIFY(warmUpWebEngine(CoursewareWeb::profile()));
    // The string table is loaded by the environment already.
    QFile skin(QStringLiteral(":/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly | QIODevice::Text));
    // Style sheet and font belong to the whole application and are set before the first window is
    // built, so that each window is laid out with them.
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    QApplication::setFont(QFont(Locale::instance().GetStringFromID(QStringLiteral("IDS_MICROSOFT_YAHEI"))));
    m_window = std::make_unique<ClassroomWindow>(kClassModeLive);
    CourseInfo course;
    // This id returns as the courseid item in the extension page's address and in the chosen
    // courseware's, where the canvas test looks for it.
    course.course_id = QStringLiteral("c-h5");
    course.host_uid = 1000;
    m_window->updateCourseInfo(course);
}

void TestH5Courseware::cleanupTestCase()
{
    // Every page goes before the application object.
    m_canvases.reset();
    m_window.reset();
    // Stopped last, after the windows whose pages it serves are gone.
    m_env.stop();
}

QUrl TestH5Courseware::page(const QString &query) const
{
    // The const_cast is needed because sandbox() is not const, while this helper changes nothing.
    return QUrl(const_cast<ClientTestEnvironment &>(m_env).sandbox().baseUrl(0) + QStringLiteral("h5/slides.html?")
                + query);
}

QJsonArray TestH5Courseware::pageRequests(const QString &file)
{
    // Reads what the sandbox server has recorded for one file, so the tests judge the requests
    // that really arrived and not what a window says it sent.
    return m_env.sandbox().requests(QStringLiteral("/h5/") + file);
}

bool TestH5Courseware::waitInit(H5CWView *view)
{
    // Both conditions are needed: the page has announced itself and has also reported a usable
    // number of pages.
    return QTest::qWaitFor([view] { return view->isInitialised() && view->totalPages() > 0; }, 15000);
}

// --- the bridge request parser ------------------------------------------------------------------

void TestH5Courseware::parser_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("parameters");
    const QString page = QStringLiteral("http://127.0.0.1:5000/h5/");
    const int no = int(H5CWUrlInterceptor::Verdict::NotBridge);
    const int yes = int(H5CWUrlInterceptor::Verdict::Request);
    const int dropped = int(H5CWUrlInterceptor::Verdict::Dropped);
    // The empty part between the two ampersands is skipped and does not end the parsing.
    QTest::newRow("empty parts") << page + "ozt_bridge://T?a=1&&b=2" << yes << "T" << "a=1;b=2";
    QTest::newRow("later key wins") << page + "ozt_bridge://T?a=1&a=2" << yes << "T" << "a=2";
    // Only the first equals sign divides, so the key is x and the value 1=2.
    QTest::newRow("value with =") << page + "ozt_bridge://T?x=1=2" << yes << "T" << "x=1=2";
    // "flag" has no equals sign and is left out, while "y=" stays as a key with an empty value.
    QTest::newRow("part without =") << page + "ozt_bridge://T?flag&y=" << yes << "T" << "y=";
    // Without a question mark it is still a bridge request, but one with neither type nor
    // parameters.
    QTest::newRow("no question mark") << page + "ozt_bridge://SEND_PLAYER_PAGE" << yes << "" << "";
    // Never handed over by the engine (it resolves it), and no valid URL either.
    QTest::newRow("unresolved") << "ozt_bridge://SEND_PLAYER_INIT?totalPage=4" << no << "" << "";
    // The marker counts in the path alone; in a query or a fragment, as here and in the next row,
    // the address is an ordinary one.
    QTest::newRow("in an ordinary query") << page + "page.html?next=ozt_bridge://SEND_PLAYER_PAGE?totalPage=9" << no
                                          << "" << "";
    QTest::newRow("in a fragment") << page + "page.html#ozt_bridge://SEND_PLAYER_PAGE?totalPage=9" << no << "" << "";
    QTest::newRow("other origin") << "http://pages.example.com/ozt_bridge://SEND_PLAYER_PAGE?totalPage=9" << no << ""
                                  << "";
    QTest::newRow("ordinary") << page + "slides.js" << no << "" << "";
    // 9000 letters exceed the limit of 8192 bytes. The verdict is Dropped and not NotBridge: it is
    // recognised as a bridge request, but not read.
    QTest::newRow("over 8 KB") << page + "ozt_bridge://SEND_PLAYER_PAGE?slideId=" + QString(9000, QLatin1Char('s'))
                               << dropped << "" << "";
}

void TestH5Courseware::parser()
{
    QFETCH(QString, url);
    QFETCH(int, verdict);
    QFETCH(QString, type);
    QFETCH(QString, parameters);
    QString gotType;
    H5CWParameters got;
    const auto result = H5CWUrlInterceptor::classify(QUrl(url), QUrl(QStringLiteral("http://127.0.0.1:5000/h5/slides.html")),
                                                     &gotType, &got);
    QCOMPARE(int(result), verdict);
    // Type and parameters have a meaning for a request only, so they are not compared for the
    // other verdicts.
    if (result != H5CWUrlInterceptor::Verdict::Request)
        return;
    QCOMPARE(gotType, type);
    QStringList pairs;
    for (auto it = got.constBegin(); it != got.constEnd(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    QCOMPARE(pairs.join(QLatin1Char(';')), parameters);
}

// --- one page state, two windows --------------------------------------------------------------------

void TestH5Courseware::pageStateInTheRoom()
{
    CoursewareHarness room;
    CoursewareParticipant *teacher = room.joinTeacher(1000, QSize(1280, 720));
    CoursewareParticipant *student = room.joinStudent(2001, QStringLiteral("Ben"), QSize(1280, 720));
    QVERIFY(teacher && student);
    QList<QByteArray> states;
    connect(teacher->wrapper(), &ZoneFrameWrapper::signal_on_kv_op_notify, this,
            [&states](uint, uint key, const QByteArray &value) {
                // The signal reports other keys of the room as well; only this window's state is
                // recorded.
                if (key == coursewareStateKey(kWindowId))
                    states << value;
            });
    CoursewareInfo info;
    info.id = kWindowId;
    info.zOrder = 2;
    info.type = CoursewareH5;
    info.uid = 1000;
    info.name = QStringLiteral("十页");
    info.originUrl = page(QStringLiteral("pages=10")).toString();

    // The student's window first, with two states before its page announced itself: the
    // second one applies at the init.
    info.operable = info.writable = false;
    // The same info is used for two windows: read-only here, and operable for the teacher further
    // down.
    auto follower = std::make_unique<H5CWView>(student->context.get(), kClassModeLive, info);
    follower->resize(1280, 720);
    student->router->addWindow(follower.get());
    follower->RestoreStateSyncCmd(h5State(10, 4, 0));
    follower->RestoreStateSyncCmd(h5State(10, 6, 0));
    // The page has not loaded yet, so the states are held back and no script has run.
    QVERIFY(follower->hasPendingState());
    QSignalSpy followerScripts(follower.get(), &H5CWView::scriptRun);
    follower->show();
    follower->LoadUrl();
    QVERIFY(waitInit(follower.get()));
    QTRY_COMPARE_WITH_TIMEOUT(pageState(follower->webView()), QPoint(10, 6), 10000);
    QTRY_COMPARE(follower->currentPage(), 6);
    // Exactly one goto, to page 6: the state for page 4 was replaced while waiting and must not be
    // played first.
    QCOMPARE(followerScripts.count(), 1);
    QCOMPARE(followerScripts.at(0).at(0).toString(),
             QStringLiteral("window.ozt_bridge.sendMessage('HANDLE_CHANGE_PAGE','goto', 6)"));
    QVERIFY(!follower->pageBar()->isEnabled());
    // An echo is awaited for a state the window wrote itself; a read-only window writes none.
    QCOMPARE(follower->waitingStateEchoes(), 0);

    info.operable = info.writable = true;
    auto operatorView = std::make_unique<H5CWView>(teacher->context.get(), kClassModeLive, info);
    operatorView->resize(1280, 720);
    teacher->router->addWindow(operatorView.get());
    operatorView->show();
    operatorView->LoadUrl();
    QVERIFY(waitInit(operatorView.get()));
    // The page bar shows the page's report, and the page sits at the bottom centre.
    QTRY_COMPARE(operatorView->pageBar()->totalLabel()->text(), QStringLiteral("/10"));
    QCOMPARE(operatorView->pageBar()->pageEdit()->text(), QStringLiteral("1"));
    QVERIFY(qAbs(operatorView->pageBar()->geometry().center().x() - operatorView->width() / 2) <= 1);
    QVERIFY(operatorView->pageBar()->geometry().bottom() < operatorView->height());
    QVERIFY(operatorView->pageBar()->isEnabled());
    // Its first report goes to the room, and the student's page follows to page 1.
    QTRY_COMPARE_WITH_TIMEOUT(pageState(follower->webView()), QPoint(10, 1), 10000);

    // The bar's page edit turns the page; the page's report (SEND_PLAYER_PAGE 10, 3, slide-3) is
    // blocked and read, and the operator writes kind 6 {10, 3, 0}.
    states.clear();
    operatorView->OnPageChanged(3);
    // The window's page number comes from the page's report, which arrives later, so it is polled.
    QTRY_COMPARE_WITH_TIMEOUT(operatorView->currentPage(), 3, 10000);
    QCOMPARE(operatorView->slideId(), QStringLiteral("slide-3"));
    QCOMPARE(operatorView->pageBar()->pageEdit()->text(), QStringLiteral("3"));
    room.settle();
    QTRY_VERIFY(!states.isEmpty());
    // The last recorded value is decoded as the room holds it; the cast gives null if it were
    // another kind of command.
    const auto written = cmdCast<H5CWSyncCommand>(parseCmd(states.last()));
    QVERIFY(written);
    QCOMPARE(written->cw_cmd_type, 6);
    QCOMPARE(written->total_page, 10);
    QCOMPARE(written->curr_page, 3);
    QCOMPARE(written->flag, 0);
    QTRY_COMPARE_WITH_TIMEOUT(pageState(follower->webView()), QPoint(10, 3), 10000);
    QTRY_COMPARE(follower->currentPage(), 3);
    // The read-only window wrote nothing, and the bridge requests never reached the server.
    QCOMPARE(follower->waitingStateEchoes(), 0);
    // The sandbox records each request it gets, so a bridge request that slipped past the
    // interceptor would show up here by its path.
    for (const QJsonValue &request : m_env.sandbox().requests())
        QVERIFY(!request.toObject().value(QStringLiteral("path")).toString().contains(QLatin1String("ozt_bridge")));
    QVERIFY(capturedLog().filter(QStringLiteral("H5CWView::OnUrlRequest, Receive url request: SEND_PLAYER_PAGE")).size() >= 2);

    // A state at the current page: flag 0 runs nothing, flag 3 a new slide then a copy.
    followerScripts.clear();
    // The follower already stands on page 3, so with flag 0 there is nothing to do and no script
    // may run.
    follower->RestoreStateSyncCmd(h5State(10, 3, 0));
    QCOMPARE(followerScripts.count(), 0);
    follower->RestoreStateSyncCmd(h5State(10, 3, 3));
    QCOMPARE(followerScripts.count(), 2);
    QCOMPARE(followerScripts.at(0).at(0).toString(), QStringLiteral("window.ozt_bridge.sendMessage('HANDLE_NEW_SLIDE')"));
    QCOMPARE(followerScripts.at(1).at(0).toString(), QStringLiteral("window.ozt_bridge.sendMessage('HANDLE_COPY_SLIDE')"));
    // One new slide and one copy raise the total from 10 to 12; the current page stays 3.
    QTRY_COMPARE_WITH_TIMEOUT(pageState(follower->webView()), QPoint(12, 3), 10000);
    QCOMPARE(follower->waitingStateEchoes(), 0);

    // Clicks and keys on the cover turn the operator's page only.
    followerScripts.clear();
    QTest::mouseClick(follower->inputCover(), Qt::LeftButton);
    QTest::keyClick(follower->inputCover(), Qt::Key_Right);
    // The follower's cover got the same kind of input that turns pages below, but it must not pass
    // it on.
    QCOMPARE(followerScripts.count(), 0);
    QSignalSpy operatorScripts(operatorView.get(), &H5CWView::scriptRun);
    QTest::mouseClick(operatorView->inputCover(), Qt::LeftButton);
    QTest::mouseClick(operatorView->inputCover(), Qt::RightButton);
    QTest::keyClick(operatorView->inputCover(), Qt::Key_Down);
    // Three inputs, three scripts: left click, right click, Down key. The second is the step back,
    // so the page goes from 3 to 4, to 3 and to 4 again.
    QCOMPARE(operatorScripts.count(), 3);
    QVERIFY(operatorScripts.at(1).at(0).toString().contains(QLatin1String("prestep")));
    QTRY_COMPARE_WITH_TIMEOUT(operatorView->currentPage(), 4, 10000);
    // The follower's page keeps its two extra slides, so its total is 12, while the operator's
    // page still has 10. Only the current page is followed.
    QTRY_COMPARE_WITH_TIMEOUT(pageState(follower->webView()), QPoint(12, 4), 10000);
    // The operator's own states came back from the room (4, 3, 4) and were not applied: no
    // goto turned its page back, and nothing is left waiting.
    room.settle();
    QTRY_COMPARE(operatorView->waitingStateEchoes(), 0);
    QCOMPARE(operatorScripts.count(), 3);
    QCOMPARE(pageState(operatorView->webView()), QPoint(10, 4));

    // Numbers that are none read 0.
    follower->OnUrlRequest(QStringLiteral("SEND_PLAYER_PAGE"),
                           {{QStringLiteral("totalPage"), QStringLiteral("ten")}, {QStringLiteral("activePage"), QStringLiteral("2")}});
    // The two parameters are read separately: "ten" gives 0, while the valid "2" beside it still
    // counts.
    QCOMPARE(follower->totalPages(), 0);
    QCOMPARE(follower->currentPage(), 2);
    follower->OnUrlRequest(QStringLiteral("SEND_PLAYER_PAGE"), {{QStringLiteral("activePage"), QStringLiteral("3.5")}});
    // "3.5" is not a whole number and reads 0 as well; it is not cut to 3.
    QCOMPARE(follower->currentPage(), 0);
    QCOMPARE(follower->slideId(), QString());

    // The windows use the contexts of the room's participants, so they are destroyed before the
    // local harness.
    follower.reset();
    operatorView.reset();
}

// Covers closing by a command that the page sends as JSON, with one window built directly and no
// canvas around it.
void TestH5Courseware::jsonClose()
{
    CoursewareHarness room;
    CoursewareParticipant *teacher = room.joinTeacher(1000, QSize(960, 540));
    CoursewareInfo info;
    info.id = kWindowId;
    info.zOrder = 2;
    info.type = CoursewareH5;
    info.operable = info.writable = true;
    info.uid = 1000;
    info.originUrl = page(QStringLiteral("pages=2")).toString();
    auto window = std::make_unique<H5OperableCourseware>(teacher->context.get(), kClassModeLive, info);
    window->resize(960, 540);
    window->show();
    window->LoadUrl();
    // This kind of window hides the page bar and the input cover of the view tested above, so the
    // page itself gets the input.
    QVERIFY(window->pageBar()->isHidden());
    QVERIFY(window->inputCover()->isHidden());
    // The page can send commands only once its context object is there; a command sent earlier
    // would have nowhere to go.
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(window->webView(), QStringLiteral("window.__h5 && __h5.hasContext()")).toBool(),
                             15000);
    QSignalSpy closing(window.get(), &CoursewareBaseWidget::shouldClose);
    // A text that is no command, and a command nobody knows, do nothing.
    evaluate(window->webView(), QStringLiteral("context.onMsg('ozt_cw_cmd://not json'); __h5.sendJson({command: 'dance'})"));
    evaluate(window->webView(), QStringLiteral("__h5.sendJson({command: 'close'})"));
    // The two useless messages went first on the same way. A count of 1 after the real command
    // therefore shows that neither of them asked to close.
    QTRY_COMPARE(closing.count(), 1);
    QCOMPARE(closing.at(0).at(0).value<ushort>(), kWindowId);
    window.reset();
}

// --- the canvases: extension page, type 7 for everyone -------------------------------------------

CoursewareSourceWidget *TestH5Courseware::openPanel(CanvasParticipant *p)
{
    // Opens the source panel, changes to its extension page and waits until that page is ready.
    // Any step that fails returns null, so the callers check one pointer. If the panel is open
    // already, the same one is returned, which grabs() relies on.
    p->canvas()->onTabbarAdded();
    CoursewareSourceWidget *panel = p->canvas()->existingCoursewareSourceWidget();
    if (!panel || !panel->isVisible())
        return nullptr;
    panel->extensionButton()->click();
    // The tabs come from the server and the web view is made later, so both are awaited before the
    // view is used.
    if (!QTest::qWaitFor([panel] { return panel->tabBar()->tabs().size() == 3 && panel->webView(); }, 10000))
        return nullptr;
    if (!QTest::qWaitFor([panel] { return evaluate(panel->webView(), QStringLiteral("window.__ext && __ext.ready()")).toBool(); },
                         15000))
        return nullptr;
    return panel;
}

void TestH5Courseware::extensionPageOpensForEveryone()
{
    m_canvases = std::make_unique<CanvasHarness>();
    m_teacher = m_canvases->joinTeacher(1000, QSize(1280, 760));
    m_student = m_canvases->joinStudent(2001, QStringLiteral("Ben"), QSize(1280, 760));
    QVERIFY(m_teacher && m_student);
    // Both canvases share one classroom window, and with it the course id set in initTestCase().
    for (CanvasParticipant *p : {m_teacher, m_student})
        p->context->coursewares()->setClassroomWindow(m_window.get());
    LogCapture::clear();

    // The tests compare with this number, so that loads from earlier do not count.
    const int before = pageRequests(QStringLiteral("ext1.html")).size();
    CoursewareSourceWidget *panel = openPanel(m_teacher);
    QVERIFY(panel);
    QCOMPARE(panel->size(), QSize(650, 540));
    // Three tabs in the order listed; the first one's page loaded without a click, with the
    // user's and the class's items.
    const QVector<TabWidget *> tabs = panel->tabBar()->tabs();
    QCOMPARE(tabs.at(0)->text(), QStringLiteral("互动课件"));
    QCOMPARE(tabs.at(1)->text(), QStringLiteral("练习题库"));
    QCOMPARE(tabs.at(2)->text(), QStringLiteral("趣味实验"));
    QVERIFY(tabs.at(0)->isChecked());
    const QJsonArray loads = pageRequests(QStringLiteral("ext1.html"));
    // One load although no tab was clicked: the first tab opens its page by itself.
    QCOMPARE(loads.size(), before + 1);
    const QUrlQuery first(loads.last().toObject().value(QStringLiteral("query")).toString());
    QCOMPARE(first.queryItemValue(QStringLiteral("uid")), QString::number(kTeacherUid));
    QCOMPARE(first.queryItemValue(QStringLiteral("token")), m_env.token());
    QCOMPARE(first.queryItemValue(QStringLiteral("role")), QStringLiteral("1"));
    QCOMPARE(first.queryItemValue(QStringLiteral("courseid")), QStringLiteral("c-h5"));
    // The shown tab, and the same page with another token, do not load again.
    tabs.at(0)->click();
    QUrl otherToken(panel->currentPageUrl());
    QUrlQuery q(otherToken);
    q.removeQueryItem(QStringLiteral("token"));
    q.addQueryItem(QStringLiteral("token"), QStringLiteral("another"));
    otherToken.setQuery(q);
    // Called by name through the meta-object, which also reaches a slot that is not public. The
    // address differs from the shown one in its token alone.
    QVERIFY(QMetaObject::invokeMethod(panel, "onTabClicked", Q_ARG(QString, otherToken.toString())));
    // A fixed wait, since a load that should not happen gives nothing to poll for.
    QTest::qWait(300);
    QCOMPARE(pageRequests(QStringLiteral("ext1.html")).size(), before + 1);

    // The page's choice opens one type-7 courseware on every canvas; the panel closes.
    QSignalSpy chosen(panel, &CoursewareSourceWidget::webCoursewareSelected);
    evaluate(panel->webView(), QStringLiteral("__ext.choose(0)"));
    QTRY_COMPARE(chosen.count(), 1);
    const QUrl choice(chosen.at(0).at(0).toString());
    QCOMPARE(QUrlQuery(choice).queryItemValue(QStringLiteral("courseid")), QStringLiteral("c-h5"));
    QCOMPARE(chosen.at(0).at(1).toString(), QStringLiteral("分数的认识（五页）"));
    // The canvas no longer has the panel after the choice, so the panel pointer must not be used
    // from here on.
    QTRY_VERIFY(!m_teacher->canvas()->existingCoursewareSourceWidget());
    m_canvases->settle();
    // The teacher's choice alone must open the window on both canvases; nothing is opened for the
    // student directly.
    QTRY_VERIFY(h5Window(m_teacher) && h5Window(m_student));
    H5OperableCourseware *teacherWindow = h5Window(m_teacher);
    H5OperableCourseware *studentWindow = h5Window(m_student);
    // The factory's window for type 7, loaded at once.
    QCOMPARE(QString::fromLatin1(teacherWindow->metaObject()->className()), QStringLiteral("OV::H5OperableCourseware"));
    QCOMPARE(teacherWindow->Info().name, QStringLiteral("分数的认识（五页）"));
    // The address kept with the courseware has no token; the requests below show which page loads
    // with the identity added.
    QVERIFY(!teacherWindow->Info().originUrl.contains(QLatin1String("token")));
    QVERIFY(waitInit(teacherWindow));
    QVERIFY(waitInit(studentWindow));

    // The teacher's page request carries no identity, the student's all three; no log line
    // holds the token.
    const QJsonArray slides = pageRequests(QStringLiteral("slides.html"));
    bool teacherSeen = false;
    bool studentSeen = false;
    for (const QJsonValue &request : slides) {
        const QUrlQuery query(request.toObject().value(QStringLiteral("query")).toString());
        // The sandbox also recorded the slides of the earlier tests, with 10 and 2 pages. Five
        // pages mark the courseware chosen here.
        if (query.queryItemValue(QStringLiteral("pages")) != QLatin1String("5"))
            continue;
        // The two windows are told apart by the token: without one it is the teacher's request,
        // which must then lack uid and role too.
        if (!query.hasQueryItem(QStringLiteral("token"))) {
            teacherSeen = !query.hasQueryItem(QStringLiteral("uid")) && !query.hasQueryItem(QStringLiteral("role"));
        } else {
            // One login serves the whole process, so the student's page carries that login's uid
            // and token. The role 0 is what marks it as the student's.
            studentSeen = query.queryItemValue(QStringLiteral("token")) == m_env.token()
                && query.queryItemValue(QStringLiteral("uid")) == QString::number(kTeacherUid)
                && query.queryItemValue(QStringLiteral("role")) == QLatin1String("0");
        }
    }
    QVERIFY(teacherSeen);
    QVERIFY(studentSeen);
    QVERIFY2(m_env.lineWithSecret().isEmpty(), qPrintable(m_env.lineWithSecret()));

    // The teacher turns pages inside the page; the student's page follows.
    evaluate(teacherWindow->webView(), QStringLiteral("__h5.next(); __h5.next();"));
    // Two steps forward from page 1 lead to page 3. The turn happens inside the page, so the
    // window learns of it from the page's report.
    QTRY_COMPARE_WITH_TIMEOUT(teacherWindow->currentPage(), 3, 10000);
    m_canvases->settle();
    QTRY_COMPARE_WITH_TIMEOUT(pageState(studentWindow->webView()), QPoint(5, 3), 10000);

    // A late joiner's page goes to the room's page at its init.
    m_late = m_canvases->join(2002, RoomWire::kIdentityStudent, QStringLiteral("Dan"), QSize(1280, 760));
    QVERIFY(m_late);
    m_late->context->coursewares()->setClassroomWindow(m_window.get());
    // Nothing is opened for the late joiner by hand; the window must come from what the room
    // already holds.
    QTRY_VERIFY(h5Window(m_late));
    QVERIFY(waitInit(h5Window(m_late)));
    QTRY_COMPARE_WITH_TIMEOUT(pageState(h5Window(m_late)->webView()), QPoint(5, 3), 10000);

    // A second web courseware is refused with the panel's notice.
    CoursewareSourceWidget *again = openPanel(m_teacher);
    QVERIFY(again);
    QSignalSpy toasts(again, &CoursewareSourceWidget::toastShown);
    evaluate(again->webView(), QStringLiteral("__ext.choose(1)"));
    QTRY_COMPARE(toasts.count(), 1);
    QCOMPARE(toasts.at(0).at(0).toString(), QStringLiteral("扩展资源只能打开一个,请先关闭已打开的扩展资源"));
    int h5Count = 0;
    for (CoursewareBaseWidget *w : m_teacher->canvas()->coursewares())
        h5Count += w->Type() == CoursewareH5 ? 1 : 0;
    // The notice alone would not prove the refusal; counting shows that no second window was
    // opened.
    QCOMPARE(h5Count, 1);
    again->close();
    QTRY_VERIFY(!m_teacher->canvas()->existingCoursewareSourceWidget());

    // Board: a jump shows a 5-page board at page 2 and frees the board tools; a later jump
    // keeps the page count; a jump without "current" is logged; a reload hides the board.
    QSignalSpy faded(teacherWindow, &CoursewareBaseWidget::changeToolBarFaded);
    // Until the page asks for a board, this courseware keeps the board tools locked.
    QVERIFY(teacherWindow->LocksBoardTools());
    evaluate(teacherWindow->webView(), QStringLiteral("__h5.send({command: 'jump', total: 5, current: 2})"));
    QTRY_COMPARE(faded.count(), 1);
    // False means that the tool bar is no longer faded; endjump below reports true.
    QCOMPARE(faded.at(0).at(0).toBool(), false);
    QVERIFY(teacherWindow->boardLayer()->isVisible());
    QCOMPARE(teacherWindow->boardLayer()->pageCount(), 5);
    QCOMPARE(teacherWindow->boardLayer()->currentPage(), 2);
    QVERIFY(!teacherWindow->LocksBoardTools());
    evaluate(teacherWindow->webView(), QStringLiteral("__h5.sendJson({command: 'jump', total: 8, current: 6})"));
    QTRY_COMPARE(faded.count(), 2);
    // The second jump asks for 8 pages and page 6, but the board stays at 5 and 2. Only the signal
    // comes once more.
    QCOMPARE(teacherWindow->boardLayer()->pageCount(), 5);
    QCOMPARE(teacherWindow->boardLayer()->currentPage(), 2);
    QVERIFY(teacherWindow->isBoardShown());
    evaluate(teacherWindow->webView(), QStringLiteral("__h5.sendJson({command: 'jump', total: 5})"));
    // The log line is the only sign that the command has been handled, so it is awaited before
    // checking that no further signal came.
    QTRY_VERIFY(!capturedLog().filter(QStringLiteral("H5OperableCourseware::processJumpToBoard wrong jump cmd")).isEmpty());
    QCOMPARE(faded.count(), 2);
    evaluate(teacherWindow->webView(), QStringLiteral("__h5.send({command: 'endjump'})"));
    QTRY_COMPARE(faded.count(), 3);
    QCOMPARE(faded.at(2).at(0).toBool(), true);
    QVERIFY(!teacherWindow->boardLayer()->isVisible());
    evaluate(teacherWindow->webView(), QStringLiteral("__h5.send({command: 'jump', total: 5, current: 1})"));
    QTRY_COMPARE(faded.count(), 4);
    // The spy is created after the board is shown again and before the reload, so it counts this
    // load only.
    QSignalSpy reloaded(teacherWindow->webView(), &QWebEngineView::loadFinished);
    teacherWindow->webView()->reload();
    QTRY_COMPARE_WITH_TIMEOUT(reloaded.count(), 1, 15000);
    QVERIFY(!teacherWindow->boardLayer()->isVisible());
    QVERIFY(!teacherWindow->isBoardShown());
    // Still 4: the reload hides the board without sending the signal that endjump sends.
    QCOMPARE(faded.count(), 4);
    // The reloaded page starts afresh and reports page 1.
    QTRY_COMPARE_WITH_TIMEOUT(teacherWindow->currentPage(), 1, 10000);

    // Another courseware in front mutes the page; back in front it plays again.
    CoursewareBaseWidget *board = m_teacher->canvas()->courseware(1);
    QVERIFY(board);
    m_teacher->canvas()->onTabbarTabClicked(1);
    QTRY_VERIFY(teacherWindow->isMuted());
    // Clicking the tab of the courseware brings it to the front again; the cast is there because
    // the window's id is a ushort and the slot takes a short.
    m_teacher->canvas()->onTabbarTabClicked(short(teacherWindow->Id()));
    QTRY_VERIFY(!teacherWindow->isMuted());
}

void TestH5Courseware::grabs_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void TestH5Courseware::grabs()
{
    QFETCH(QSize, size);
    // Uses the canvases left by extensionPageOpensForEveryone(); run alone, this test stops here.
    QVERIFY(m_teacher && h5Window(m_teacher));
    // The environment variable chooses the folder; without it the pictures go into "grabs" beside
    // the program.
    const QString dir = qEnvironmentVariable("OV_GRAB_DIR", QCoreApplication::applicationDirPath() + "/grabs");
    QDir().mkpath(dir);
    const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    m_teacher->window->resize(size);
    H5OperableCourseware *window = h5Window(m_teacher);
    // Brings up the board so that the picture shows page and board together. It works for the
    // second size too, because the end of this function hides the board again.
    evaluate(window->webView(), QStringLiteral("__h5.send({command: 'jump', total: 5, current: 0})"));
    QTRY_VERIFY(window->isBoardShown());
    // The flag is set before the page and the board have been painted, so some time is given
    // before the picture is taken.
    QTest::qWait(500);
    QVERIFY(m_teacher->window->grab().save(QDir(dir).filePath(QStringLiteral("h5_courseware_%1.png").arg(tag))));

    m_teacher->canvas()->onTabbarAdded();
    CoursewareSourceWidget *panel = m_teacher->canvas()->existingCoursewareSourceWidget();
    QVERIFY(panel);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    // The list is filled from the server; without waiting, the picture would show an empty table.
    QTRY_VERIFY_WITH_TIMEOUT(panel->cloudTable()->rowCount() > 0, 10000);
    QTest::qWait(300);
    QVERIFY(panel->grab().save(QDir(dir).filePath(QStringLiteral("source_cloud_%1.png").arg(tag))));
    // The panel is already open, so openPanel() must change its page and not make a second panel.
    QVERIFY(openPanel(m_teacher) == panel);
    // The icon of the last tab is awaited, because it arrives separately from the tab itself.
    QTRY_VERIFY_WITH_TIMEOUT(!panel->tabBar()->tabs().at(2)->icon().isNull(), 10000);
    QTest::qWait(300);
    QVERIFY(panel->grab().save(QDir(dir).filePath(QStringLiteral("source_extension_%1.png").arg(tag))));
    // Panel and board are put away, so that the next size, and pageCloses() after it, begin from
    // the same state.
    panel->close();
    QTRY_VERIFY(!m_teacher->canvas()->existingCoursewareSourceWidget());
    evaluate(window->webView(), QStringLiteral("__h5.send({command: 'endjump'})"));
}

void TestH5Courseware::pageCloses()
{
    QVERIFY(m_teacher && m_student && m_late);
    H5OperableCourseware *studentWindow = h5Window(m_student);
    QVERIFY(studentWindow);
    // A read-only window's page cannot close the courseware.
    evaluate(studentWindow->webView(), QStringLiteral("__h5.send({command: 'close'})"));
    // An ignored command changes nothing that could be awaited, so the log line shows that it has
    // arrived. Only then does it mean something that the teacher's window still exists.
    QTRY_VERIFY(!capturedLog().filter(QStringLiteral("close from the page ignored")).isEmpty());
    m_canvases->settle();
    QVERIFY(h5Window(m_teacher));
    // The teacher's page closes it for everyone.
    evaluate(h5Window(m_teacher)->webView(), QStringLiteral("__h5.send({command: 'close'})"));
    QTRY_VERIFY(!h5Window(m_teacher));
    m_canvases->settle();
    QTRY_VERIFY(!h5Window(m_student));
    QTRY_VERIFY(!h5Window(m_late));
    // The canvases go here, so the participant pointers are stale afterwards; no later test uses
    // them. The reset in cleanupTestCase() then finds nothing to do.
    m_canvases.reset();
}

// Written out because QTEST_MAIN would create the application first and leave no place for the
// steps that must come before it.
int main(int argc, char *argv[])
{
    // The engine reads its schemes when it starts, before the application object.
    CoursewareWeb::registerPackageScheme();
    // Qt reads this attribute when the application object is created, so it has no effect if set
    // later.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Declared after the application, so the test object and what it still owns are destroyed
    // first.
    TestH5Courseware test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_h5courseware.moc"
