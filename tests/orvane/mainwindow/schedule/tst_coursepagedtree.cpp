// The history's paged day trees over the paged stores fed directly: the loading row, one page
// request near the bottom until its answer, days that span two pages, a failed page, and the
// search results that page on a wheel step only.

#include "orvane/mainwindow/schedule/coursepagedtreewidget.h"

#include "base/widgets/labels.h"
#include "orvane/mainwindow/schedule/courseinfohistoryboxwidget.h"
#include "scheduletestsupport.h"
#include "tests/support/programlook.h"

#include <QMovie>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

// Pages history and search results through the trees by hand: a test feeds the store, scrolls
// until the tree asks for a page, then emits the answer or the error on the store's client and
// looks at the rows. Pages are counted down, and the index drops when a request starts, so
// nextPageIndex() shows whether scrolling asked for one. The stores are process-wide: the history
// has to be fed before a tree is initialised from it, and it is emptied again after every row.
class TestCoursePagedTree final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void loadingRowWhilePagesRemain_data();
    void loadingRowWhilePagesRemain();
    void oneRequestNearTheBottom();
    void pageContinuingTheLastDay();
    void pageWithDaysOutOfOrder();
    void failedPage();
    void searchPagesOnAWheelStepOnly();
    void searchWithoutResult();

private:
    std::unique_ptr<CoursePagedTreeWidget> shownTree()
    {
        auto tree = std::make_unique<CoursePagedTreeWidget>();
        tree->resize(960, 300);
        tree->initialize();
        tree->show();
        settle(tree.get());
        return tree;
    }
    static void settle(CourseTreeWidget *tree)
    {
        // Pending resize and layout events go first, then the layout is forced. Until both are
        // done the scroll bar's maximum is out of date, and positions measured from the bottom
        // would be wrong.
        QCoreApplication::processEvents();
        tree->doItemsLayout();
    }
    // The bar `fromBottom` pixels above its end, then one wheel notch up and one down.
    static void wheelNearBottom(CourseTreeWidget *tree, int fromBottom)
    {
        settle(tree);
        QScrollBar *bar = tree->verticalScrollBar();
        // Starts 30 pixels above the wanted distance, so the downward notch has room to move the
        // bar even when `fromBottom` is 0; a bar already at its end would not change.
        bar->setValue(bar->maximum() - fromBottom - 30);
        wheel(tree->viewport(), -120);
        settle(tree);
    }
    static CoursePagedDataHolder *history() { return CoursePagedDataHolder::instance(); }
    // The loading row has to be the very last top-level row, below the oldest day; an empty tree
    // counts as having none.
    static bool lastRowIsLoading(const CoursePagedTreeWidget &tree)
    {
        const int rows = tree.topLevelItemCount();
        return rows > 0 && qobject_cast<CourseTreeLoadingItemWidget *>(tree.itemWidget(tree.topLevelItem(rows - 1), 0));
    }
};

void TestCoursePagedTree::initTestCase()
{
    loadProgramLook();
    fixClock();
}

void TestCoursePagedTree::cleanup()
{
    // Starts the history over and answers it with nothing, so neither courses nor an unanswered
    // page request reach the next row.
    feedHistory(metaReply(0, 0, {}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestCoursePagedTree::loadingRowWhilePagesRemain_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("loadingRow");
    QTest::newRow("older pages remain") << 4 << true;
    QTest::newRow("everything loaded") << 1 << false;
}

void TestCoursePagedTree::loadingRowWhilePagesRemain()
{
    QFETCH(int, pages);
    QFETCH(bool, loadingRow);
    feedHistory(metaReply(pages * 10, pages, pastCourses("m", 10)));
    auto tree = shownTree();
    // Ten courses at two a day make five days, and shownCount() counts days. The loading row is a
    // sixth top-level item but not a day.
    QCOMPARE(tree->shownCount(), 5);
    QCOMPARE(tree->shownDays().first(), dayDate(-1));
    QCOMPARE(bool(tree->loadingRow()), loadingRow);
    QCOMPARE(lastRowIsLoading(*tree), loadingRow);
    QCOMPARE(tree->topLevelItemCount(), 5 + (loadingRow ? 1 : 0));
    if (loadingRow) {
        CourseTreeLoadingItemWidget *row = tree->loadingRow();
        QCOMPARE(row->height(), 60);
        QCOMPARE(row->movie()->fileName(), QStringLiteral(":/Image/Content/schedule/loading.gif"));
        // The animation rests until a page is really requested; the next test sees it running.
        QCOMPARE(row->movie()->state(), QMovie::NotRunning);
        QCOMPARE(row->movieLabel()->size(), row->movie()->currentImage().size());
    }
    // History cards, never red, with the history headers' grey dot.
    QVERIFY(!tree->dayContent(dayDate(-1))->findChildren<CourseInfoHistoryBoxWidget *>().isEmpty());

    const int nextPage = history()->nextPageIndex();
    wheelNearBottom(tree.get(), 0);
    if (loadingRow) {
        // The index moves on as soon as the request starts, from 3 to 2 with four pages, while the
        // answer is still to come.
        QCOMPARE(history()->nextPageIndex(), nextPage - 1);
        QVERIFY(tree->isLoadingMore());
    } else {
        QCOMPARE(history()->nextPageIndex(), nextPage);
        QVERIFY(!tree->isLoadingMore());
        QVERIFY(!tree->loadingRow());
    }
}

void TestCoursePagedTree::oneRequestNearTheBottom()
{
    feedHistory(metaReply(40, 4, pastCourses("m", 10)));
    auto tree = shownTree();
    // The meta reply already carries the newest page, number 4, so the next one to ask for is 3.
    QCOMPARE(history()->nextPageIndex(), 3);

    // At 90 pixels nothing is requested, at 50 the page is, so the trigger distance lies between
    // the two.
    wheelNearBottom(tree.get(), 90);
    QCOMPARE(history()->nextPageIndex(), 3);
    wheelNearBottom(tree.get(), 50);
    QCOMPARE(history()->nextPageIndex(), 2);
    QVERIFY(tree->isLoadingMore());
    QCOMPARE(tree->loadingRow()->movie()->state(), QMovie::Running);
    // With a request out, neither another wheel step nor a released slider may ask again; the
    // index stays at 2 until the answer.
    wheelNearBottom(tree.get(), 0);
    emit tree->verticalScrollBar()->sliderReleased();
    QCOMPARE(history()->nextPageIndex(), 2);

    // Ten courses from day -6 back to day -10 continue the five days shown without a gap, which
    // gives ten.
    emit history()->httpHelper()->getPageIndexCoursesReply(pageReply(pastCourses("p", 10, -6)));
    QVERIFY(!tree->isLoadingMore());
    QCOMPARE(tree->shownCount(), 10);
    QVERIFY(lastRowIsLoading(*tree));
    QCOMPARE(tree->shownDays().last(), dayDate(-10));

    // The dragged bar of the normal tree pages too.
    tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
    emit tree->verticalScrollBar()->sliderReleased();
    QCOMPARE(history()->nextPageIndex(), 1);
}

void TestCoursePagedTree::pageContinuingTheLastDay()
{
    // Eleven courses: the sixth day holds one of its two.
    feedHistory(metaReply(40, 4, pastCourses("m", 11)));
    auto tree = shownTree();
    QCOMPARE(tree->dayContent(dayDate(-6))->cardCount(), 1);
    wheelNearBottom(tree.get(), 0);
    // Courses 11 to 19 of the same series. Number 11 falls on day -1 - 11/2 = -6, the day that
    // already has number 10, so its card joins that day instead of opening a second one; the rest
    // fill days -7 to -10.
    emit history()->httpHelper()->getPageIndexCoursesReply(pageReply(pastCourses("m", 9, -1, 11)));
    QCOMPARE(tree->dayContent(dayDate(-6))->cardCount(), 2);
    QCOMPARE(tree->shownDays().count(dayDate(-6)), 1);
    QCOMPARE(tree->shownCount(), 10);
}

void TestCoursePagedTree::pageWithDaysOutOfOrder()
{
    feedHistory(metaReply(40, 4, pastCourses("m", 10, -3)));
    auto tree = shownTree();
    wheelNearBottom(tree.get(), 0);
    // A page that brings days newer than those shown: they go to their own places, nothing
    // shown is lost.
    QVector<CourseInfo> page = pastCourses("old", 2, -20);
    // The page lists day -20 before day -1, with days -3 to -7 already shown. Day -1 has to go in
    // front of them all and day -20 to the end, still above the loading row.
    page << pastCourses("new", 2, -1);
    emit history()->httpHelper()->getPageIndexCoursesReply(pageReply(page));
    QCOMPARE(tree->shownDays(), (QStringList{dayDate(-1), dayDate(-3), dayDate(-4), dayDate(-5), dayDate(-6),
                                             dayDate(-7), dayDate(-20)}));
    QVERIFY(lastRowIsLoading(*tree));
}

void TestCoursePagedTree::failedPage()
{
    feedHistory(metaReply(40, 4, pastCourses("m", 10)));
    auto tree = shownTree();
    wheelNearBottom(tree.get(), 0);
    QCOMPARE(history()->nextPageIndex(), 2);
    emit history()->httpHelper()->getPageIndexCoursesNetError(7, "timeout");
    QVERIFY(!tree->isLoadingMore());
    QVERIFY(!tree->loadingRow());
    QCOMPARE(toastTextsOn(tree.get()), QStringList{QStringLiteral("加载课程失败，请检查网络")});
    QCOMPARE(tree->shownCount(), 5);
    // The page is asked for again at the next scroll near the bottom.
    QCOMPARE(history()->nextPageIndex(), 3);
    wheelNearBottom(tree.get(), 0);
    QCOMPARE(history()->nextPageIndex(), 2);
    emit history()->httpHelper()->getPageIndexCoursesReply(pageReply(pastCourses("p", 10, -6)));
    // The loading row was taken away by the failure and has to return, since older pages still
    // remain.
    QVERIFY(lastRowIsLoading(*tree));
    QCOMPARE(tree->shownCount(), 10);
}

void TestCoursePagedTree::searchPagesOnAWheelStepOnly()
{
    feedHistory(metaReply(40, 4, pastCourses("m", 10)));
    CoursePagedTreeWithFilter tree;
    tree.resize(960, 300);
    tree.initialize();
    tree.show();
    QSignalSpy results(&tree, &CoursePagedTreeWithFilter::filterResultChanged);
    CoursePagedDataFilter *filter = CoursePagedDataFilter::instance();
    tree.search("Past");
    QCOMPARE(tree.searchText(), QStringLiteral("Past"));
    emit filter->httpHelper()->searchCoursePagedReply(searchMetaReply(30, 3, pastCourses("s", 10)));
    QCOMPARE(results.count(), 1);
    // The signal reports days, not courses: ten results at two a day give 5.
    QCOMPARE(results.last().at(0).toInt(), 5);
    QCOMPARE(tree.shownCount(), 5);
    QVERIFY(tree.loadingRow());
    QCOMPARE(filter->nextPageIndex(), 2);

    settle(&tree);
    QScrollBar *bar = tree.verticalScrollBar();
    // Unlike the history tree, the search tree ignores a dragged bar: moving and releasing it at
    // the very end leaves the index at 2, and the wheel step after it brings it to 1.
    bar->setValue(bar->maximum());
    emit bar->sliderMoved(bar->maximum());
    emit bar->sliderReleased();
    QCOMPARE(filter->nextPageIndex(), 2);
    wheelNearBottom(&tree, 0);
    QCOMPARE(filter->nextPageIndex(), 1);

    // A new search starts from an empty tree at the top.
    tree.search("Past s1");
    QCOMPARE(tree.shownCount(), 0);
    QVERIFY(!tree.loadingRow());
    QCOMPARE(bar->value(), 0);
}

void TestCoursePagedTree::searchWithoutResult()
{
    CoursePagedTreeWithFilter tree;
    tree.initialize();
    QSignalSpy results(&tree, &CoursePagedTreeWithFilter::filterResultChanged);
    tree.search("Nothing");
    emit CoursePagedDataFilter::instance()->httpHelper()->searchCoursePagedReply(searchMetaReply(0, 0, {}));
    // The signal may come more than once, for instance when the search starts and when the answer
    // arrives, but every report has to be zero.
    QVERIFY(results.count() >= 1);
    for (const QList<QVariant> &r : results)
        QCOMPARE(r.at(0).toInt(), 0);
    QVERIFY(tree.isEmpty());
    QVERIFY(!tree.loadingRow());
}

QTEST_MAIN(TestCoursePagedTree)
#include "tst_coursepagedtree.moc"
