// The coming course's card over course objects: what each owner and courseware case shows,
// the urgent look on the rendered card, the hover mask and its button, the course events,
// the main courseware set over the sandbox's course service, the teacher's photo and the
// hidden dot game.

#include "orvane/mainwindow/schedule/courseinfoboxwidget.h"

#include "base/widgets/customaroundshadoweffect.h"
#include "base/widgets/elidedtextlabel.h"
#include "base/widgets/labels.h"
#include "base/widgets/roundcornermark.h"
#include "orvane/http/coursehttphelper.h"
#include "orvane/mainwindow/coursemate/coursematewidget.h"
#include "orvane/mainwindow/schedule/data/coursedownloadmanager.h"
#include "cardtestsupport.h"

#include <QFile>
#include <QGridLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

// The run shares one sandbox server, one window and one courseware chooser, while init() resets
// the sandbox and installs a fresh RouteLog before each test. A test builds its cards with card(),
// then drives them by editing the CourseInfo in the shared course object and emitting its signals,
// or by sending clicks and hover events. Results are read from widget state, rendered pixels, the
// counted routes, the toasts under the window and the requests the sandbox recorded. Editing the
// info does not reach a card by itself; the matching signal has to follow.
class TestCourseInfoBox final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void coursewareRows_data();
    void coursewareRows();
    void typeIconTakesTheDotsPlace();
    void upperTexts();
    void badInputIsShownSafely();
    void urgentLook();
    void mask_data();
    void mask();
    void enterButton();
    void courseEvents();
    void dotGameRunsOnce();
    void chooserOpensWithTheCourse();
    void choosingAMainCourseware();
    void setMateFailures();
    void onlyTheOwnerCardActs();
    void avatar();
    void grab();

private:
    // The caller owns the card although m_page is its parent, so it is gone when the test returns
    // and must not outlive m_page. It comes back hidden: a child made after its parent was shown
    // stays so until show(), and tests that check isVisible() have to call that first.
    std::unique_ptr<CourseInfoBoxWidget> card(const QSharedPointer<CourseInfoObject> &course)
    {
        auto box = std::make_unique<CourseInfoBoxWidget>(m_page);
        box->setCourse(course);
        return box;
    }
    // Tests compare the size of this list with exact numbers, which holds because init() resets
    // the sandbox before each of them.
    QJsonArray mateRequests() const { return m_sandbox.requests(QStringLiteral("/api/v1/course/operate_mates")); }

    SandboxProcess m_sandbox;
    // useSandbox() hands the network manager a bare pointer to this list, so it has to live until
    // the manager's thread has ended in cleanupTestCase().
    std::unique_ptr<ServerUrlList> m_list;
    QWidget *m_window = nullptr; // the page's parent: where the card's toasts appear
    QWidget *m_page = nullptr;
    // Held by pointer so that each test can start with empty counts; the routes it installs
    // capture its address, and resetting it puts the default routes back.
    std::unique_ptr<RouteLog> m_routes;
};

// Test mode comes first, so that standard paths asked for later lead to test folders instead of
// the user's own. The sandbox has to run before useSandbox(), which takes the server address from
// it. A failure to start ends the set-up here, and the test functions are then not run.
void TestCourseInfoBox::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    loadProgramLook();
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    useSandbox(m_sandbox, m_list);
    m_window = new QWidget;
    m_window->resize(1200, 700);
    m_page = new QWidget(m_window);
    m_page->resize(1200, 700);
    m_window->show();
    CourseMateWidget::create(m_window);
}

// Things go before what they lean on: the chooser before the window it was created with, the
// network thread before the session and the server its requests use.
void TestCourseInfoBox::cleanupTestCase()
{
    CourseMateWidget::destroyInstance();
    // Takes m_page along as its child. The pointer is still null if the sandbox did not start,
    // which delete accepts.
    delete m_window;
    GlobalNetworkManager::instance()->exitThread();
    CurrentUserSession::destroy();
    m_sandbox.stop();
}

void TestCourseInfoBox::init()
{
    QVERIFY(m_sandbox.reset());
    m_routes = std::make_unique<RouteLog>();
}

// Runs also after a check has failed and left the test early, so whatever the next test must not
// inherit is cleared here and not at the end of the tests. The cards are locals of the test and
// already gone by now.
void TestCourseInfoBox::cleanup()
{
    m_routes.reset();
    // Deleted at once, not with deleteLater(), so the next test finds no old toast even before the
    // event loop turns.
    qDeleteAll(m_window->findChildren<ToastWidget *>());
    if (CourseMateWidget::instance())
        CourseMateWidget::instance()->hide();
}

// Owner and path are crossed: the enabled button and the arrow follow the owner alone, while the
// dot needs both an owner and an empty path.
void TestCourseInfoBox::coursewareRows_data()
{
    QTest::addColumn<bool>("owner");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("arrow");
    QTest::addColumn<bool>("dot");
    QTest::newRow("owner, none") << true << "" << "添加主讲课件" << true << true << true;
    QTest::newRow("owner, set") << true << "/Lessons/notes.txt" << "notes.txt" << true << true << false;
    QTest::newRow("other, none") << false << "" << "暂未添加主讲课件" << false << false << false;
    QTest::newRow("other, set") << false << "/Lessons/notes.txt" << "notes.txt" << false << false << false;
}

// The set path ends in .txt, a type without an icon of its own, so typeIcon() has to stay null in
// all four rows.
void TestCourseInfoBox::coursewareRows()
{
    QFETCH(bool, owner);
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(bool, arrow);
    QFETCH(bool, dot);
    auto box = card(courseObject(QStringLiteral("C1"), owner, path));
    box->show();
    CourseInfoBoxBottom *bottom = box->bottom();
    QCOMPARE(bottom->coursewareButton()->text(), text);
    QCOMPARE(bottom->coursewareButton()->isEnabled(), enabled);
    QCOMPARE(bottom->arrowButton()->isVisible(), arrow);
    QCOMPARE(bottom->dot()->isVisible(), dot);
    QCOMPARE(bottom->dot()->size(), QSize(8, 8));
    QVERIFY(!bottom->typeIcon()); // made on the first typed courseware only

    // A long name is cut in the middle to 166 px.
    const QString longName = QStringLiteral("/Lessons/") + QString(60, QLatin1Char('x')) + QStringLiteral("end.txt");
    // The second argument is true for a card that is not the owner's, the reverse of the owner
    // column. The name has 67 characters, 60 times x and end.txt; cutting in the middle keeps the
    // suffix readable. The width is measured with the button's own font, so no character count is
    // fixed.
    bottom->setCourseware(longName, !owner);
    const QString shown = bottom->coursewareButton()->text();
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(shown.endsWith(QLatin1String("end.txt")));
    QVERIFY(bottom->coursewareButton()->fontMetrics().horizontalAdvance(shown)
            <= CourseInfoBoxBottom::kCoursewareElideWidth);
}

// The dot and the type icon share one place in the row. The steps go from no courseware to a PDF,
// a video, a page without an icon and back to none, and after each change of occupant the newcomer
// must sit at the index the dot had at first. The upper-case suffix in a.PDF shows that matching
// ignores case.
void TestCourseInfoBox::typeIconTakesTheDotsPlace()
{
    auto box = card(courseObject(QStringLiteral("C1"), true));
    box->show();
    CourseInfoBoxBottom *bottom = box->bottom();
    const int dotIndex = bottom->row()->indexOf(bottom->dot());
    QVERIFY(dotIndex >= 0);
    bottom->setCourseware(QStringLiteral("/Lessons/a.PDF"), false);
    QVERIFY(bottom->typeIcon());
    QCOMPARE(bottom->typeIcon()->objectName(), QStringLiteral("CourseInfoBoxPDFIcon"));
    QCOMPARE(bottom->row()->indexOf(bottom->typeIcon()), dotIndex);
    QCOMPARE(bottom->row()->indexOf(bottom->dot()), -1);
    QVERIFY(bottom->typeIcon()->isVisible());
    QCOMPARE(bottom->typeIcon()->size(), QSize(18, 18));
    bottom->setCourseware(QStringLiteral("/Lessons/b.mp4"), false);
    QCOMPARE(bottom->typeIcon()->objectName(), QStringLiteral("CourseInfoBoxVideoIcon"));
    QCOMPARE(bottom->row()->indexOf(bottom->typeIcon()), dotIndex);
    // The dot returns to the row but stays hidden, because a path is set. The icon object is kept,
    // out of the row and hidden, which is why typeIcon() can still be used below.
    bottom->setCourseware(QStringLiteral("/Lessons/page.html"), false);
    QCOMPARE(bottom->row()->indexOf(bottom->dot()), dotIndex);
    QCOMPARE(bottom->row()->indexOf(bottom->typeIcon()), -1);
    QVERIFY(!bottom->typeIcon()->isVisible());
    QVERIFY(!bottom->dot()->isVisible()); // the path is set
    bottom->setCourseware(QString(), false);
    QVERIFY(bottom->dot()->isVisible());
}

void TestCourseInfoBox::upperTexts()
{
    auto course = courseObject(QStringLiteral("C1"), true);
    auto box = card(course);
    CourseInfoBoxUpper *upper = box->upper();
    QCOMPARE(upper->size(), QSize(270, 106));
    QCOMPARE(box->bottom()->size(), QSize(270, 46));
    QCOMPARE(upper->nameLabel()->text(), QStringLiteral("Algebra C1"));
    QCOMPARE(upper->inviteLabel()->text(), QStringLiteral("邀请码 4200001"));
    QCOMPARE(upper->teacherLabel()->text(), QStringLiteral("李老师"));
    QCOMPARE(upper->teacherLabel()->maxWidth(), 80);
    // Checks the length alone, as in 09:00. The start time reads 09:00 at UTC+8 but 01:00 at UTC,
    // so comparing the text would tie the test to the machine's time zone.
    QCOMPARE(upper->timeLabel()->text().size(), 5);
    QVERIFY(!upper->extraLabel()->isVisible());

    course->info.invite_code.clear();
    course->info.teacher_info.nick_name.clear();
    emit course->updated();
    // Without showing the card first, the invite label would report invisible whatever its own
    // state, and the next check would prove nothing.
    box->show();
    QVERIFY(!upper->inviteLabel()->isVisible());
    QCOMPARE(upper->teacherLabel()->text(), QStringLiteral("-"));
}

// Each field gets a value the card has to bear: a name of 10000 characters, markup in the
// nickname, a local file as photo address, a negative start time and an unknown suffix. The long
// name must be shortened, and the markup must appear as plain characters. The time has no check of
// its own.
void TestCourseInfoBox::badInputIsShownSafely()
{
    auto course = courseObject(QStringLiteral("C1"), true, QStringLiteral("/x/file.unknownsuffix"));
    course->info.course_name = QString(10000, QChar(0x540D));
    course->info.teacher_info.nick_name = QStringLiteral("<img src=x>") + QString(500, QLatin1Char('T'));
    course->info.teacher_info.photo_url = QStringLiteral("file:///etc/passwd");
    course->info.course_time = -5;
    auto box = card(course);
    box->show();
    CourseInfoBoxUpper *upper = box->upper();
    QVERIFY(upper->nameLabel()->text().size() < 100);
    QVERIFY(upper->nameLabel()->text().endsWith(QChar(0x2026)));
    QVERIFY(upper->teacherLabel()->text().startsWith(QLatin1String("<img")));
    QCOMPARE(upper->teacherLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(upper->avatarFile(), QStringLiteral(":/Image/Content/schedule/icon_infobox_avatar.png"));
    QVERIFY(!box->bottom()->typeIcon());
    // The file address must not become a download. The manager is shared by all cards, so zero
    // also relies on earlier tests having left nothing running.
    QCOMPARE(CourseDownloadManager::instance()->outstandingCount(), 0);
}

void TestCourseInfoBox::urgentLook()
{
    auto course = courseObject(QStringLiteral("C1"), true);
    auto box = card(course);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // Renders the part anew on each call. The point lies near the lower edge of the 270 by 106
    // part, where the ground shows and no text covers it.
    const auto background = [&] { return box->upper()->grab().toImage().pixelColor(140, 100); };
    QCOMPARE(background().name(), QStringLiteral("#ffffff"));
    QCOMPARE(box->upper()->timeLabel()->palette().color(QPalette::WindowText).name(), QStringLiteral("#3381ff"));
    const QRect avatar = box->upper()->avatar()->geometry();
    // Samples the middle of the avatar's top edge, where either the picture or the white border
    // shows.
    const auto avatarEdge = [&] {
        return box->upper()->grab().toImage().pixelColor(avatar.center().x(), avatar.top()).name();
    };
    QTRY_COMPARE(avatarEdge(), QStringLiteral("#e6efff")); // the default picture, edge to edge

    course->info.status_flag = 2;
    emit course->almostStart();
    QCOMPARE(background().name(), QStringLiteral("#d42c55"));
    // A braced list needs one element type, so the labels with a class of their own are cast to
    // QLabel.
    for (QLabel *label : {static_cast<QLabel *>(box->upper()->nameLabel()), box->upper()->timeLabel(),
                          box->upper()->inviteLabel(), static_cast<QLabel *>(box->upper()->teacherLabel())})
        QCOMPARE(label->palette().color(QPalette::WindowText).name(), QStringLiteral("#ffffff"));
    // The avatar's white border: the ring just inside its corner is white on the red part.
    QTRY_COMPARE(avatarEdge(), QStringLiteral("#ffffff"));

    course->info.status_flag = 3;
    emit course->alreadyStart();
    QCOMPARE(background().name(), QStringLiteral("#d42c55"));
    course->info.status_flag = 0;
    emit course->updated();
    QCOMPARE(background().name(), QStringLiteral("#d42c55")); // never set back
}

// Status 1 is the case where the record address decides: without one, hovering brings no mask.
void TestCourseInfoBox::mask_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("shown");
    QTest::newRow("coming") << 0 << "" << true;
    QTest::newRow("about to start") << 2 << "" << true;
    QTest::newRow("status 1 without record") << 1 << "" << false;
    QTest::newRow("status 1 with record") << 1 << "https://records.example.com/r.mp4" << true;
}

void TestCourseInfoBox::mask()
{
    QFETCH(int, status);
    QFETCH(QString, record);
    QFETCH(bool, shown);
    auto course = courseObject(QStringLiteral("C1"), true, QString(), status);
    course->info.record_url = record;
    auto box = card(course);
    box->show();
    // The mask is made on the first hover that calls for it, so none exists yet.
    QVERIFY(!box->mask());
    // Taken before the hover as the reference for the masked colour, so the comparison works on
    // the white ground and on the urgent one.
    const QColor bare = box->upper()->grab().toImage().pixelColor(5, 100);
    sendHover(box->upper(), true);
    QCOMPARE(box->mask() != nullptr, shown);
    // The row without a mask ends here; the lines below would use a null pointer.
    if (!shown)
        return;
    QVERIFY(box->mask()->isVisible());
    QCOMPARE(box->mask()->geometry(), box->upper()->rect());
    QCOMPARE(box->mask()->button()->text(), QStringLiteral("进入课堂"));
    QCOMPARE(box->mask()->button()->size(), QSize(90, 28));
    // Black at 0.6 over the part.
    const QColor masked = box->upper()->grab().toImage().pixelColor(5, 100);
    // Black at 0.6 leaves 0.4 of each channel: white at 255 has to come out near 102. The
    // tolerance of 2 covers rounding.
    QVERIFY2(qAbs(masked.red() - bare.red() * 0.4) <= 2 && qAbs(masked.green() - bare.green() * 0.4) <= 2
                 && qAbs(masked.blue() - bare.blue() * 0.4) <= 2,
             qPrintable(bare.name() + QLatin1Char(' ') + masked.name()));
    sendHover(box->upper(), false);
    QVERIFY(!box->mask()->isVisible());
    CourseInfoBoxUpperMask *first = box->mask();
    sendHover(box->upper(), true);
    QCOMPARE(box->mask(), first); // made once, kept
}

// The course belongs to someone else, so entering does not depend on being the host. The click
// hands over the course once and hides the mask. With a classroom open, the next hover shows the
// button disabled under another text, and a click on it adds no entry.
void TestCourseInfoBox::enterButton()
{
    auto box = card(courseObject(QStringLiteral("C7"), false));
    box->show();
    sendHover(box->upper(), true);
    QTest::mouseClick(box->mask()->button(), Qt::LeftButton);
    QCOMPARE(m_routes->entered.size(), 1);
    QCOMPARE(m_routes->entered.at(0).course_id, QStringLiteral("C7"));
    QVERIFY(!box->mask()->isVisible());

    // The installed route reads this field when it is called, so setting it is enough; the card
    // picks up the change with the next hover.
    m_routes->classroomOpen = true;
    sendHover(box->upper(), true);
    QCOMPARE(box->mask()->button()->text(), QStringLiteral("已在课堂"));
    QVERIFY(!box->mask()->button()->isEnabled());
    QTest::mouseClick(box->mask()->button(), Qt::LeftButton);
    QCOMPARE(m_routes->entered.size(), 1);
}

// Both over and deleted are passed on as infoBoxDeleted, while the card itself stays usable. An
// update refreshes the card in any case, but reaches the classroom route only if a classroom is
// open and holds the same course: of the three updates sent, the last alone is forwarded.
void TestCourseInfoBox::courseEvents()
{
    auto course = courseObject(QStringLiteral("C1"), true);
    auto box = card(course);
    QSignalSpy gone(box.get(), &CourseInfoBoxWidget::infoBoxDeleted);
    emit course->over();
    QCOMPARE(gone.count(), 1);
    emit course->deleted();
    QCOMPARE(gone.count(), 2);

    course->info.course_name = QStringLiteral("Renamed");
    emit course->updated();
    QCOMPARE(box->upper()->nameLabel()->text(), QStringLiteral("Renamed"));
    QVERIFY(m_routes->classroomUpdates.isEmpty()); // no classroom open

    m_routes->classroomOpen = true;
    m_routes->classroomCourse = QStringLiteral("other");
    emit course->updated();
    QVERIFY(m_routes->classroomUpdates.isEmpty());
    m_routes->classroomCourse = QStringLiteral("C1");
    emit course->updated();
    QCOMPARE(m_routes->classroomUpdates.size(), 1);
    QCOMPARE(m_routes->classroomUpdates.at(0).course_name, QStringLiteral("Renamed"));
}

void TestCourseInfoBox::dotGameRunsOnce()
{
    auto box = card(courseObject(QStringLiteral("C1"), true));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    RoundCornerMark *dot = box->bottom()->dot();
    // Read after the window is exposed, when the layout has placed the dot; an earlier position
    // could differ from the one it returns to.
    const QPoint home = dot->pos();
    QTest::mouseClick(dot, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(box->bottom()->playMark(), 3000);
    RoundCornerMark *second = box->bottom()->playMark();
    QCOMPARE(dot->pos(), home);
    QCOMPARE(dot->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(second->color(), QColor(183, 215, 168));
    QCOMPARE(second->size(), dot->size());
    // The second mark comes to rest to the left of the dot with a gap of 3. Both are 8 wide, so
    // with the dot at x = 100 it would stop at 89.
    QTRY_COMPARE_WITH_TIMEOUT(second->pos(), QPoint(dot->x() - second->width() - 3, dot->y()), 3000);
    QTest::mouseClick(dot, Qt::LeftButton);
    // Gives a wrong third mark time to appear before the marks are counted; two means the dot and
    // its one follower.
    QTest::qWait(50);
    QCOMPARE(box->bottom()->findChildren<RoundCornerMark *>().size(), 2);
    QVERIFY(!second->isBouncing());
    QTest::mouseClick(second, Qt::LeftButton);
    QVERIFY(second->isBouncing());
    QTRY_VERIFY_WITH_TIMEOUT(!second->isBouncing(), 3000);
    QVERIFY(second->color() != QColor(183, 215, 168));
}

void TestCourseInfoBox::chooserOpensWithTheCourse()
{
    auto owned = card(courseObject(QStringLiteral("C1"), true));
    owned->show();
    CourseMateWidget *chooser = CourseMateWidget::instance();
    QVERIFY(chooser);
    QVERIFY(!chooser->isVisible());
    QTest::mouseClick(owned->bottom()->coursewareButton(), Qt::LeftButton);
    QVERIFY(chooser->isVisible());
    QCOMPARE(chooser->ownerId(), QStringLiteral("C1"));
    chooser->close();
    // Closing clears the owner id, so the chooser is no longer tied to a course.
    QVERIFY(chooser->ownerId().isEmpty());

    auto other = card(courseObject(QStringLiteral("C2"), false));
    other->show();
    QTest::mouseClick(other->bottom()->coursewareButton(), Qt::LeftButton);
    QVERIFY(!chooser->isVisible()); // disabled for anyone but the host
}

// Emitting signal_fileSelected stands in for the user's pick in the chooser. Picking the file that
// is already set sends nothing; another file sends one request, and the button and icon change
// after the service has answered.
void TestCourseInfoBox::choosingAMainCourseware()
{
    auto course = courseObject(kSeededCourse, true, kSeededMate);
    auto box = card(course);
    box->show();
    QSignalSpy updates(course.data(), &CourseInfoObject::mateHttpUpdated);
    box->onOptionMate();
    CourseMateWidget *chooser = CourseMateWidget::instance();
    emit chooser->signal_fileSelected(kSeededCourse, kSeededMate, false);
    // A request that must not happen cannot be polled for, so the test allows it a fixed time to
    // show up.
    QTest::qWait(200);
    QCOMPARE(mateRequests().size(), 0); // already the main courseware

    emit chooser->signal_fileSelected(kSeededCourse, kOtherDiskFile, false);
    QTRY_COMPARE_WITH_TIMEOUT(updates.count(), 1, 10000);
    const QJsonArray sent = mateRequests();
    QCOMPARE(sent.size(), 1);
    // The sandbox keeps the request body as a string inside its own JSON record, hence the second
    // parse.
    const QJsonObject body = QJsonDocument::fromJson(sent.at(0).toObject().value("body").toString().toUtf8()).object();
    QCOMPARE(body.value("course_id").toString(), kSeededCourse);
    QCOMPARE(body.value("net_path").toString(), kOtherDiskFile);
    QCOMPARE(body.value("cmd").toInt(), 1);
    QCOMPARE(box->bottom()->coursewareButton()->text(), QStringLiteral("练习 答案.pdf"));
    QCOMPARE(box->bottom()->typeIcon()->objectName(), QStringLiteral("CourseInfoBoxPDFIcon"));
    const auto reply = updates.at(0).at(0).value<QSharedPointer<CourseMateResponse>>();
    QCOMPARE(reply->mate_info.net_path, kOtherDiskFile);
}

// Covers two ways to fail, a refusal by the service and a lost connection. In both a toast
// appears, mateHttpUpdated stays silent and the button keeps the old name. The slot is called
// directly, so the chooser takes no part.
void TestCourseInfoBox::setMateFailures()
{
    auto course = courseObject(kSeededCourse, true, kSeededMate);
    auto box = card(course);
    box->show();
    QSignalSpy updates(course.data(), &CourseInfoObject::mateHttpUpdated);

    // A file the cloud disk does not have: the service refuses with a code.
    box->slotMateSelected(kSeededCourse, QStringLiteral("/Lessons/gone.pdf"), false);
    QTRY_VERIFY_WITH_TIMEOUT(!toastTexts(m_window).isEmpty(), 10000);
    QCOMPARE(updates.count(), 0);
    QCOMPARE(box->bottom()->coursewareButton()->text(), QStringLiteral("week 1 slides.pptx"));
    QVERIFY(!toastTexts(m_window).at(0).isEmpty());
    // Clears the first toast, because the next check compares the whole list with a single text.
    qDeleteAll(m_window->findChildren<ToastWidget *>());

    // The next test posts to this same path and expects success, so it depends on the reset in
    // init() lifting the fault.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/api/v1/course/operate_mates"), {{"drop", true}}));
    box->slotMateSelected(kSeededCourse, kOtherDiskFile, false);
    QTRY_COMPARE_WITH_TIMEOUT(toastTexts(m_window), QStringList{QStringLiteral("设置主讲课件网络错误，请检查网络")},
                              20000);
    QCOMPARE(updates.count(), 0);
    QCOMPARE(box->bottom()->coursewareButton()->text(), QStringLiteral("week 1 slides.pptx"));
}

// Both cards have used the one shared chooser, and the second was the last to open it. The id in
// the signal names the second course, so one request goes out, and the first card neither reports
// an update nor changes its text.
void TestCourseInfoBox::onlyTheOwnerCardActs()
{
    auto first = card(courseObject(QStringLiteral("C1"), true));
    auto second = card(courseObject(kSeededCourse, true, kSeededMate));
    CourseMateWidget *chooser = CourseMateWidget::instance();
    first->onOptionMate();
    second->onOptionMate();
    QSignalSpy firstUpdates(first->course().data(), &CourseInfoObject::mateHttpUpdated);
    QSignalSpy secondUpdates(second->course().data(), &CourseInfoObject::mateHttpUpdated);
    emit chooser->signal_fileSelected(kSeededCourse, kOtherDiskFile, false);
    QTRY_COMPARE_WITH_TIMEOUT(secondUpdates.count(), 1, 10000);
    QCOMPARE(mateRequests().size(), 1);
    QCOMPARE(firstUpdates.count(), 0);
    QCOMPARE(first->bottom()->coursewareButton()->text(), QStringLiteral("添加主讲课件"));
}

void TestCourseInfoBox::avatar()
{
    // The base address ends with a slash, so the path is added without one; the sandbox records it
    // with a leading slash.
    const QString url = m_sandbox.baseUrl(0) + QStringLiteral("store/files/photo_10001.png");
    const QString file = CurrentUserSession::cacheFilePathFor(url);
    QVERIFY(!file.isEmpty());
    QVERIFY(!file.contains(QLatin1String("photo_10001.png"))); // named by a hash of the address
    // The cache folder outlives a run, and a file left there would be shown without the download
    // this test counts.
    QFile::remove(file);

    auto withPhoto = [&](const QString &id, const QString &photo) {
        auto course = courseObject(id, true);
        course->info.teacher_info.photo_url = photo;
        return course;
    };
    auto first = card(withPhoto(QStringLiteral("A1"), url));
    // Made before the event loop turns again, so both cards want the photo while it is still on
    // its way. One request has to serve both.
    auto second = card(withPhoto(QStringLiteral("A2"), url));
    QTRY_COMPARE_WITH_TIMEOUT(first->upper()->avatarFile(), file, 10000);
    QTRY_COMPARE(second->upper()->avatarFile(), file);
    QCOMPARE(m_sandbox.requests(QStringLiteral("/store/files/photo_10001.png")).size(), 1);

    // Cached: shown at once, nothing fetched.
    auto third = card(withPhoto(QStringLiteral("A3"), url));
    // Compared without waiting: a cached photo has to be in place when setCourse() returns.
    QCOMPARE(third->upper()->avatarFile(), file);
    QCOMPARE(m_sandbox.requests(QStringLiteral("/store/files/photo_10001.png")).size(), 1);

    // A name that decodes to a way out of the folder stays inside it.
    const QString sneaky = m_sandbox.baseUrl(0) + QStringLiteral("store/files/..%2F..%2Fescape.png");
    const QString sneakyFile = CurrentUserSession::cacheFilePathFor(sneaky);
    QCOMPARE(QFileInfo(sneakyFile).absolutePath(), QFileInfo(file).absolutePath());

    // A failed download keeps the default picture.
    auto failed = card(withPhoto(QStringLiteral("A4"), m_sandbox.baseUrl(0) + QStringLiteral("store/files/none.png")));
    // Both waits are needed, first for the request to reach the server, then for the manager to
    // finish. Before that the default picture could just mean that the download is still pending.
    QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.requests(QStringLiteral("/store/files/none.png")).size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(CourseDownloadManager::instance()->outstandingCount(), 0, 10000);
    QCOMPARE(failed->upper()->avatarFile(), QStringLiteral(":/Image/Content/schedule/icon_infobox_avatar.png"));
}

// Lays six cards on one page, three to a row: an owner without and with courseware, another
// teacher's course without and with it, an urgent course, and one under the mouse. Two colours are
// checked, and the page is kept as a picture at two window sizes.
void TestCourseInfoBox::grab()
{
    QWidget host;
    host.setStyleSheet(QStringLiteral("QWidget#CardHost { background: #F7F8F9; }"));
    // The style sheet selects by this name, which keeps the grey ground on the host and off the
    // cards inside it.
    host.setObjectName(QStringLiteral("CardHost"));
    host.setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QGridLayout(&host);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(24);
    QVector<QSharedPointer<CourseInfoObject>> courses{
        courseObject(QStringLiteral("G1"), true),
        courseObject(QStringLiteral("G2"), true, QStringLiteral("/Lessons/第一课 一元二次方程.pdf")),
        courseObject(QStringLiteral("G3"), false),
        courseObject(QStringLiteral("G4"), false, QStringLiteral("/Lessons/week 1 slides.pptx")),
        courseObject(QStringLiteral("G5"), true, QStringLiteral("/Lessons/listening.mp3"), 2),
        courseObject(QStringLiteral("G6"), false, QString(), 0),
    };
    // Changed before setCourse(), so no updated signal is needed for the cards to show it.
    courses[0]->info.course_name = QStringLiteral("高一数学 函数与方程 第三讲");
    courses[2]->info.teacher_info.nick_name = QString();
    courses[2]->info.invite_code = QString();
    courses[4]->info.course_name = QStringLiteral("英语听力 马上开始");
    QVector<CourseInfoBoxWidget *> cards;
    for (int i = 0; i < courses.size(); ++i) {
        auto *box = new CourseInfoBoxWidget(&host);
        box->setCourse(courses[i]);
        layout->addWidget(box, i / 3, i % 3);
        cards << box;
    }
    host.resize(1920, 1080);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    sendHover(cards.last()->upper(), true);
    const QImage image = host.grab().toImage();
    // The upper part's geometry is in the card's coordinates, so the point is mapped from the card
    // to the host. It sits 4 pixels inside the lower left corner. The card is red from the start,
    // as its course had status 2 when it was set; no almostStart signal was sent.
    const QPoint urgent = cards[4]->mapTo(&host, cards[4]->upper()->geometry().bottomLeft() + QPoint(4, -4));
    QCOMPARE(image.pixelColor(urgent).name(), QStringLiteral("#d42c55"));
    // The card's border, drawn on the page's ground.
    const QPoint border = cards[0]->mapTo(&host, QPoint(cards[0]->width() / 2, 0));
    QCOMPARE(image.pixelColor(border).name(), QStringLiteral("#dae2ec"));
    keepGrab(&host, QStringLiteral("cards-future"));
    host.resize(1366, 768);
    // Lets the event loop run, so the layout settles at the smaller size before the second
    // picture.
    QTest::qWait(20);
    keepGrab(&host, QStringLiteral("cards-future-1366"));
}

QTEST_MAIN(TestCourseInfoBox)
#include "tst_courseinfobox.moc"
