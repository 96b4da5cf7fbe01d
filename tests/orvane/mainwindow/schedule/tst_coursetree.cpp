// The coming courses' day tree and its name filter over the course store fed directly: days
// shown three at a time and one per visit of the bottom, day headers read in the display
// zone on a machine in UTC, pushes and deletions, the wheel, and the filter's narrowing.

#include "orvane/mainwindow/schedule/coursetreewidget.h"

#include "base/widgets/roundcornermark.h"
#include "scheduletestsupport.h"
#include "tests/support/programlook.h"

#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

// Feeds courses into the shared CourseDataHolder, builds a tree over them, then pushes, deletes or
// scrolls and compares the days and cards the tree reports. The store outlives a single test, so
// it is emptied before and after each one, and a test feeds it before building a tree. Plain trees
// go through shownTree(), which lays them out at a fixed width so that rows and scroll ranges can
// be relied on; scrolling needs that layout to be current. The filter tests use
// CourseTreeWithFilter unshown and read its results and signals straight after search().
class TestCourseTree final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dayHeaders_data();
    void dayHeaders();
    void todayDot();
    void daysShownThreeThenOneAtTheBottom();
    void wheelNotch();
    void deletingTheOnlyCardOfTheFirstDay();
    void deletingOneOfSeveralCards();
    void pushedCourses_data();
    void pushedCourses();
    void additionRebuildsThatDayOnly();
    void deletionRightAfterARebuild();
    void filterNarrowsAndSearchesAgain();
    void filterEmptyTextClears();
    void filterFollowsAdditionsAndDeletions();

private:
    // The caller owns the tree. The width stays at 960 because row counts depend on it, while the
    // height decides how much there is to scroll.
    std::unique_ptr<CourseTreeWidget> shownTree(int height = 300)
    {
        auto tree = std::make_unique<CourseTreeWidget>();
        tree->resize(960, height);
        tree->initialize();
        tree->show();
        settle(tree.get());
        return tree;
    }
    // Posted events run first, then the layout is forced, so that item positions and the scroll
    // bar's maximum match the current days. Without it a test could read a range from before the
    // last change.
    static void settle(CourseTreeWidget *tree)
    {
        QCoreApplication::processEvents();
        tree->doItemsLayout();
    }
    // One visit of the bottom: the bar goes to its end and a downward notch follows. The maximum
    // is read after a first settle because a day added by the previous visit has moved it; the
    // second settle lays out whatever this visit added.
    static void toBottom(CourseTreeWidget *tree)
    {
        settle(tree);
        QScrollBar *bar = tree->verticalScrollBar();
        bar->setValue(bar->maximum());
        wheel(tree->viewport(), -120);
        settle(tree);
    }
};

void TestCourseTree::initTestCase()
{
    // dayHeaders() needs the machine's date and the display zone's date to differ. In another
    // machine zone the two could agree, and reading days in the wrong zone would go unnoticed.
    QVERIFY2(QDateTime::currentDateTime().offsetFromUtc() == 0, "the test runs with the machine zone UTC");
    loadProgramLook();
    // The expected day texts are literal dates, so they hold for one fixed today only.
    fixClock();
}

void TestCourseTree::init()
{
    feedFuture({});
}

void TestCourseTree::cleanup()
{
    feedFuture({});
    // Widgets dropped with deleteLater() are destroyed here, so none of them lives on into the
    // next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Offsets count from 19 December. Two days ahead gives the 21st, the first day without a word of
// its own; 14 ahead gives 19 + 14 = 33, less December's 31, so 2 January, and the day text carries
// no year even then.
void TestCourseTree::dayHeaders_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("dayText");
    QTest::newRow("yesterday") << -1 << QStringLiteral("昨天");
    QTest::newRow("today") << 0 << QStringLiteral("今天");
    QTest::newRow("tomorrow") << 1 << QStringLiteral("明天");
    QTest::newRow("two days ahead") << 2 << QStringLiteral("12月21日");
    QTest::newRow("next year") << 14 << QStringLiteral("01月02日");
}

void TestCourseTree::dayHeaders()
{
    QFETCH(int, offset);
    QFETCH(QString, dayText);
    // 16:30 UTC: the machine's own date is still the 18th, the keys' today is the 19th.
    QCOMPARE(QDate::currentDate(), QDate(2026, 12, 18));
    QCOMPARE(courseDayToday(), kToday);
    CourseTreeTopLevelItemWidget header(dayDate(offset), true, nullptr);
    // The headline is the day text, two spaces and the date key, so the year can still be read
    // from the key.
    QCOMPARE(header.headline()->text(), dayText + QStringLiteral("  ") + dayDate(offset));

    // A course at 00:10 in the display zone belongs to that day, and the tree says so.
    feedFuture({namedCourse("late", "Night class", dayTime(offset, 0, 10))});
    auto tree = shownTree();
    // It is 16:30 UTC while the display zone already has the next date, so that zone is at least
    // seven and a half hours ahead. 00:10 there is still the previous day in UTC, and grouping by
    // the machine's date would put the course one day early.
    QCOMPARE(tree->shownDays(), QStringList{dayDate(offset)});
    QCOMPARE(tree->dayHeader(dayDate(offset))->headline()->text(), dayText + QStringLiteral("  ") + dayDate(offset));
}

void TestCourseTree::todayDot()
{
    CourseTreeTopLevelItemWidget future(dayDate(0), true, nullptr);
    CourseTreeTopLevelItemWidget history(dayDate(0), false, nullptr);
    CourseTreeTopLevelItemWidget tomorrow(dayDate(1), true, nullptr);
    // Green needs both today's date and a true second argument. Today with false and tomorrow with
    // true each miss one of the two and stay grey.
    QCOMPARE(future.dot()->color(), QColor(48, 217, 149));
    QCOMPARE(history.dot()->color(), QColor(198, 202, 207));
    QCOMPARE(tomorrow.dot()->color(), QColor(198, 202, 207));
    QCOMPARE(future.dot()->geometry(), QRect(30, 22, 10, 10));

    future.show();
    history.show();
    // Both dots get the same signal by hand, so the difference below comes from the dot itself and
    // not from where a mouse event landed.
    emit future.dot()->clicked();
    emit history.dot()->clicked();
    QVERIFY(future.dot()->isBouncing());
    QVERIFY(!history.dot()->isBouncing());
    QCOMPARE(history.dot()->cursor().shape(), Qt::ArrowCursor);
}

void TestCourseTree::daysShownThreeThenOneAtTheBottom()
{
    // Five days of three courses each: more days than the tree shows at first, and enough cards to
    // scroll.
    feedFuture(futureDays(5, 3));
    auto tree = shownTree();
    const QStringList all{dayDate(1), dayDate(2), dayDate(3), dayDate(4), dayDate(5)};
    QCOMPARE(tree->shownDays(), all.mid(0, 3));
    QCOMPARE(tree->dayContent(dayDate(1))->cardCount(), 3);
    // Three 270-pixel cards fit one row at the design width.
    const auto cards = tree->dayContent(dayDate(1))->findChildren<CourseInfoBoxWidget *>();
    QCOMPARE(cards.size(), 3);
    // Equal y means one row: 3 x 270 = 810 fits into 960.
    QCOMPARE(cards[0]->y(), cards[2]->y());

    toBottom(tree.get());
    QCOMPARE(tree->shownDays(), all.mid(0, 4));
    toBottom(tree.get());
    QCOMPARE(tree->shownDays(), all);
    // A visit with no day left to add must leave the list as it is, without repeating a day.
    toBottom(tree.get());
    QCOMPARE(tree->shownDays(), all);
    QCOMPARE(tree->shownCount(), 5);

    // Not at the bottom: a wheel step adds nothing.
    feedFuture(futureDays(5, 3));
    // A new tree starts at the top with three days again, whatever the previous one had reached.
    tree = shownTree();
    wheel(tree->viewport(), -120);
    QCOMPARE(tree->shownCount(), 3);
}

// The tree sits inside a larger scroll area, as it would on a scrolling page, to show that the
// tree handles the wheel itself and the area around it does not move.
void TestCourseTree::wheelNotch()
{
    feedFuture(futureDays(3, 3));
    QScrollArea area;
    auto *inner = new QWidget;
    inner->setFixedSize(980, 2000);
    area.setWidget(inner);
    area.resize(990, 400);
    // The inner widget owns the tree and the area owns the inner widget, so all of them go when
    // the area leaves scope.
    auto *tree = new CourseTreeWidget(inner);
    tree->resize(960, 300);
    tree->initialize();
    area.show();
    settle(tree);
    QScrollBar *bar = tree->verticalScrollBar();
    // The steps below reach 45. A shorter range would clamp the bar and hide a wrong step size.
    QVERIFY(bar->maximum() > 60);

    wheel(tree->viewport(), -120);
    // A notch of 120 moves 30 pixels and smaller deltas move in proportion: 60 gives 15, so 30
    // becomes 45, and a notch back gives 45 - 30 = 15.
    QCOMPARE(bar->value(), 30);
    wheel(tree->viewport(), -60);
    QCOMPARE(bar->value(), 45);
    wheel(tree->viewport(), 120);
    QCOMPARE(bar->value(), 15);
    // A purely horizontal notch moves neither the tree nor the area.
    wheel(tree->viewport(), 0, -120);
    QCOMPARE(bar->value(), 15);
    QCOMPARE(area.verticalScrollBar()->value(), 0);
    QCOMPARE(area.horizontalScrollBar()->value(), 0);
}

void TestCourseTree::deletingTheOnlyCardOfTheFirstDay()
{
    feedFuture(futureDays(4, 1));
    auto tree = shownTree();
    QCOMPARE(tree->shownDays(), (QStringList{dayDate(1), dayDate(2), dayDate(3)}));
    deleteHeldCourse("d1c0");
    // Day 1 goes with its only card and day 4 moves up to keep three days shown. The check follows
    // the deletion directly, without settle(), so the tree has to update within the call.
    QCOMPARE(tree->shownDays(), (QStringList{dayDate(2), dayDate(3), dayDate(4)}));
    QVERIFY(!tree->dayItem(dayDate(1)));
    QCOMPARE(tree->shownCount(), 3);
}

void TestCourseTree::deletingOneOfSeveralCards()
{
    feedFuture(futureDays(2, 4));
    auto tree = shownTree(600);
    CourseTreeContentItemWidget *content = tree->dayContent(dayDate(1));
    // This is the widget's own destroy signal, not QObject::destroyed. It must stay silent while
    // the day still has cards.
    QSignalSpy destroyed(content, &CourseTreeContentItemWidget::destroy);
    QSignalSpy deleted(content, &CourseTreeContentItemWidget::deleteBox);
    // Four cards need 4 x 270 = 1080 pixels, more than the 960 there are, so the fourth starts a
    // second row.
    const int twoRows = content->height();
    deleteHeldCourse("d1c3");
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(destroyed.count(), 0);
    QCOMPARE(content->cardCount(), 3);
    // Four cards take two rows, three take one.
    QVERIFY2(content->height() < twoRows, qPrintable(QString::number(content->height())));
    // A deletion keeps the day's content widget, unlike an addition, which replaces it.
    QCOMPARE(tree->dayContent(dayDate(1)), content);
}

// A day past the shown range waits until the bottom is visited. At the bottom one more day
// appears, but it is day 4, the next one held, and not the pushed day 9. A new day inside the
// range is put in its place and makes four, pushing none of the others out.
void TestCourseTree::pushedCourses_data()
{
    QTest::addColumn<int>("pushedDay");
    QTest::addColumn<bool>("atBottom");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("beyond the shown range") << 9 << false << QStringList{dayDate(1), dayDate(2), dayDate(3)};
    QTest::newRow("beyond, tree at the bottom")
        << 9 << true << QStringList{dayDate(1), dayDate(2), dayDate(3), dayDate(4)};
    QTest::newRow("a new day inside the range")
        << 0 << false << QStringList{dayDate(0), dayDate(1), dayDate(2), dayDate(3)};
}

void TestCourseTree::pushedCourses()
{
    QFETCH(int, pushedDay);
    QFETCH(bool, atBottom);
    QFETCH(QStringList, shown);
    feedFuture(futureDays(5, 3));
    auto tree = shownTree();
    QScrollBar *bar = tree->verticalScrollBar();
    // With nothing to scroll, the top would also be the bottom and the rows could not differ.
    QVERIFY(bar->maximum() > 0);
    if (atBottom)
        bar->setValue(bar->maximum());
    CourseDataHolder::instance()->slotCourseAdded(namedCourse("pushed", "Pushed", dayTime(pushedDay)));
    settle(tree.get());
    QCOMPARE(tree->shownDays(), shown);
}

void TestCourseTree::additionRebuildsThatDayOnly()
{
    feedFuture(futureDays(3, 2));
    auto tree = shownTree();
    CourseTreeContentItemWidget *first = tree->dayContent(dayDate(1));
    CourseTreeContentItemWidget *second = tree->dayContent(dayDate(2));
    CourseTreeContentItemWidget *third = tree->dayContent(dayDate(3));
    CourseDataHolder::instance()->slotCourseAdded(namedCourse("added", "Added", dayTime(2, 8)));
    QCOMPARE(tree->dayContent(dayDate(1)), first);
    QCOMPARE(tree->dayContent(dayDate(3)), third);
    CourseTreeContentItemWidget *rebuilt = tree->dayContent(dayDate(2));
    // The old widget may already be on its way out, so its pointer is compared and not followed.
    QVERIFY(rebuilt != second);
    QCOMPARE(rebuilt->cardCount(), 3);
    const auto cards = rebuilt->findChildren<CourseInfoBoxWidget *>();
    // Counting the child widgets as well shows that no card of the old content was carried over
    // beside the three new ones.
    QCOMPARE(cards.size(), 3);
    QCOMPARE(tree->shownCount(), 3);
}

void TestCourseTree::deletionRightAfterARebuild()
{
    feedFuture(futureDays(3, 1));
    auto tree = shownTree();
    // The rebuilt day's old cards are still waiting for deletion when the course goes.
    CourseDataHolder::instance()->slotCourseAdded(namedCourse("added", "Added", dayTime(1, 15)));
    deleteHeldCourse("d1c0");
    QCOMPARE(tree->shownDays(), (QStringList{dayDate(1), dayDate(2), dayDate(3)}));
    // The old card of d1c0 may still exist beside the new one. The deletion must take one course
    // off the rebuilt day and leave the day itself standing, since the added course is still on
    // it.
    QCOMPARE(tree->dayContent(dayDate(1))->cardCount(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    deleteHeldCourse("added");
    // The day goes only now, with its last course. No fourth day is held, so two remain.
    QCOMPARE(tree->shownDays(), (QStringList{dayDate(2), dayDate(3)}));
}

void TestCourseTree::filterNarrowsAndSearchesAgain()
{
    feedFuture({namedCourse("a", "Algebra I", dayTime(1)), namedCourse("b", "Algorithms", dayTime(2)),
                namedCourse("c", "Biology", dayTime(2, 14)), namedCourse("d", "algebra notes", dayTime(3))});
    CourseTreeWithFilter filter;
    QSignalSpy results(&filter, &CourseTreeWithFilter::resultChanged);
    filter.search("Alg");
    // Matching is case-sensitive: "algebra notes" does not contain "Alg". The signal carries the
    // number of courses found, not of days.
    QCOMPARE(dayLines(filter.results()), (QStringList{dayDate(1) + ": a", dayDate(2) + ": b"}));
    QCOMPARE(results.takeLast().at(0).toInt(), 2);
    QCOMPARE(filter.shownDays(), (QStringList{dayDate(1), dayDate(2)}));

    // Renamed without a notice: only a full search sees it, a narrowing does not.
    heldCourse("c")->info.course_name = "Algebra II";
    // This text extends the previous one, so only a and b are looked at again. "Algorithms" drops
    // out, and c, now matching, is missed.
    filter.search("Alge");
    QCOMPARE(dayLines(filter.results()), QStringList{dayDate(1) + ": a"});
    QCOMPARE(filter.shownDays(), QStringList{dayDate(1)});
    filter.search("Alge");
    QCOMPARE(results.takeLast().at(0).toInt(), 1);

    // This text does not continue "Alge", so the whole store is searched. It matches inside words
    // and now finds c under its new name.
    filter.search("lg");
    QCOMPARE(dayLines(filter.results()),
             (QStringList{dayDate(1) + ": a", dayDate(2) + ": b c", dayDate(3) + ": d"}));
    filter.search("alg");
    QCOMPARE(dayLines(filter.results()), QStringList{dayDate(3) + ": d"});
    filter.search("ALG");
    // A search without a match still reports its result, a count of 0, and leaves no day behind.
    QVERIFY(filter.isEmpty());
    QCOMPARE(results.takeLast().at(0).toInt(), 0);
    QCOMPARE(filter.shownCount(), 0);
}

void TestCourseTree::filterEmptyTextClears()
{
    feedFuture(futureDays(2));
    CourseTreeWithFilter filter;
    QSignalSpy state(&filter, &CourseTreeWithFilter::filterStateChanged);
    QSignalSpy results(&filter, &CourseTreeWithFilter::resultChanged);
    filter.search("Course");
    QCOMPARE(filter.shownCount(), 2);
    filter.search(QString());
    // Clearing is announced by the state signal alone. The single result signal comes from the
    // search before it, so a listener has to follow both signals.
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0).at(0).value<FilterState>(), FilterState::FilterCleared);
    QCOMPARE(results.count(), 1);
    QVERIFY(filter.isEmpty());
    QCOMPARE(filter.shownCount(), 0);
    QCOMPARE(filter.topLevelItemCount(), 0);
    QVERIFY(filter.filterText().isEmpty());
}

void TestCourseTree::filterFollowsAdditionsAndDeletions()
{
    feedFuture({namedCourse("a", "Algebra I", dayTime(1)), namedCourse("b", "Biology", dayTime(2))});
    CourseTreeWithFilter filter;
    QSignalSpy results(&filter, &CourseTreeWithFilter::resultChanged);
    CourseDataHolder::instance()->slotCourseAdded(namedCourse("x", "Algebra X", dayTime(4)));
    QCOMPARE(results.count(), 0); // no filter text: nothing to re-run

    filter.search("Alg");
    CourseDataHolder::instance()->slotCourseAdded(namedCourse("y", "Algebra Y", dayTime(3)));
    // The three are a, y and x. The re-run also picks up x, which came before there was any filter
    // text, and puts y's day between the other two.
    QCOMPARE(results.last().at(0).toInt(), 3);
    QCOMPARE(filter.shownDays(), (QStringList{dayDate(1), dayDate(3), dayDate(4)}));
    deleteHeldCourse("a");
    QCOMPARE(results.last().at(0).toInt(), 2);
    QCOMPARE(filter.shownDays(), (QStringList{dayDate(3), dayDate(4)}));
}

// The class is declared in this source file, so its moc output has to be included here for the
// slots to be found.
QTEST_MAIN(TestCourseTree)
#include "tst_coursetree.moc"
