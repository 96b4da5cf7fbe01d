// The widgets every answer-card window shares: the sliding stack, the question tabs with
// their remove button and marks, the letter buttons and a question's page of letters.

#include "answercardtestsupport.h"

#include "base/widgets/roundcornermark.h"
#include "orvane/classroomwindow/gadget/answercard/answercardwidgets.h"

#include <QButtonGroup>
#include <QEvent>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// Reads each tab's id from the button group that owns it, in order of position. Id and position
// can differ: after addNavButton(2) on an empty bar the tab at position 1 has id 2. A tab without
// a group would crash here.
QList<int> tabIds(const AnswerNavWidget &nav)
{
    QList<int> out;
    for (int i = 0; i < nav.tabCount(); ++i)
        out << nav.tab(i)->group()->id(nav.tab(i));
    return out;
}

// Delivers the enter event straight to the widget before returning, so the checks that follow need
// no waiting and don't depend on where the real pointer is. sendEvent doesn't take ownership,
// which is why the event can live on the stack.
void sendEnter(QWidget *widget)
{
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

// Each test builds its own widgets on the stack, so no state passes from one test to the next.
// Visibility and geometry checks need a shown window and a finished layout, hence the calls to
// show(), qWaitForWindowExposed() and processEvents() before them.
class TestAnswerCardWidgets final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { loadTextsAndSkin(); }

    void addNavButtonFillsTheFirstTab();
    void tabsLabelTurnsIntoTabs();
    void removeButtonOnlyOverTheLastOfSeveralTabs();
    void removingTheCheckedLastTabChecksTheNewLast();
    void marksShowOnUncheckedTabsOnly();
    void slideShowsTheNeighbourLeaving_data();
    void slideShowsTheNeighbourLeaving();
    void secondSlideStopsTheFirst();
    void slideToCurrentOrMissingPageDoesNothing();
    void optionLimits();
    void optionButtonKinds_data();
    void optionButtonKinds();
    void commitableFollowsTheCheckedLetters_data();
    void commitableFollowsTheCheckedLetters();
};

void TestAnswerCardWidgets::addNavButtonFillsTheFirstTab()
{
    AnswerNavWidget nav;
    nav.addNavButton(2);
    // Asking for question 2 on an empty bar also creates the tab for question 0, but not one for
    // question 1.
    QCOMPARE(tabIds(nav), (QList<int>{0, 2}));
    QVERIFY(nav.tabMode());
    // The label follows the id and not the position: id 2 sits at position 1 and reads 3.
    QCOMPARE(nav.tab(1)->text(), ids("IDS_TOPIC_NUMBER").replace("%1", "3"));
    // The newest tab is the current one.
    QVERIFY(nav.tab(1)->isChecked());
    QVERIFY(!nav.tab(0)->isChecked());
}

void TestAnswerCardWidgets::tabsLabelTurnsIntoTabs()
{
    AnswerNavWidget nav;
    // isVisible() is false for a child while its window is hidden, so without this the label
    // checks below couldn't tell a hidden label from an unshown window.
    nav.show();
    QVERIFY(!nav.tabMode());
    QCOMPARE(nav.label()->text(), ids("IDS_CHOICE_ANSWER"));
    QVERIFY(nav.label()->isVisible());
    nav.addNavButton(0);
    QVERIFY(nav.tabMode());
    QVERIFY(!nav.label()->isVisible());
    // The spy starts before the second tab is added, so a count of one also proves that adding a
    // tab emits no navTo; the signal comes from the click alone.
    QSignalSpy nav2(&nav, &AnswerNavWidget::navTo);
    nav.addNavButton(1);
    nav.tab(0)->click();
    QCOMPARE(nav2.count(), 1);
    QCOMPARE(nav2.at(0).at(0).toInt(), 0);
    // Leaving tab mode discards both tabs and brings the label back, the reverse of what the first
    // addNavButton did.
    nav.setTabMode(false);
    QCOMPARE(nav.tabCount(), 0);
    QVERIFY(nav.label()->isVisible());
}

void TestAnswerCardWidgets::removeButtonOnlyOverTheLastOfSeveralTabs()
{
    AnswerNavWidget nav;
    nav.resize(400, 62);
    nav.show();
    QVERIFY(QTest::qWaitForWindowExposed(&nav));
    nav.addNavButton(0);
    sendEnter(nav.tab(0));
    QVERIFY(nav.removeButton()->isHidden()); // one tab: never

    nav.addNavButton(1);
    // Lets the pending layout run, so that the new tab has its real geometry before the enter
    // event places the remove button from it.
    QCoreApplication::processEvents();
    sendEnter(nav.tab(0));
    QVERIFY(nav.removeButton()->isHidden());
    sendEnter(nav.tab(1));
    QVERIFY(nav.removeButton()->isVisible());
    const QRect last = nav.tab(1)->geometry();
    // QRect::right() is left + width - 1. A tab at x 10 and 40 wide has right() 49, so the button
    // starts at 51 and leaves pixel column 50 free.
    QCOMPARE(nav.removeButton()->pos(), QPoint(last.right() + 2, last.top() - 18));

    // Moving away from the last tab hides it again.
    QTest::mouseMove(&nav, nav.tab(0)->geometry().center());
    // Sent by hand so that the bar surely gets a move over the first tab, whatever the platform
    // makes of the simulated pointer.
    QMouseEvent move(QEvent::MouseMove, nav.tab(0)->geometry().center(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&nav, &move);
    QVERIFY(nav.removeButton()->isHidden());

    // Even the last of several tabs, which showed the button above, must no longer do so.
    nav.setRemovable(false);
    sendEnter(nav.tab(1));
    QVERIFY(nav.removeButton()->isHidden());
}

void TestAnswerCardWidgets::removingTheCheckedLastTabChecksTheNewLast()
{
    AnswerNavWidget nav;
    for (int i = 0; i < 3; ++i)
        nav.addNavButton(i);
    // The second argument works in reverse to what one might expect: false puts a mark on the tab,
    // true takes it away.
    nav.setCornerMark(2, false);
    QVERIFY(nav.mark(2));
    QSignalSpy removed(&nav, &AnswerNavWidget::oneBtnRemoved);
    QVERIFY(nav.tab(2)->isChecked());
    // Takes the last tab, here the checked one, so the check has to move to the tab that is now
    // last or no tab would be current.
    nav.removeOneNavBtn();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(nav.tabCount(), 2);
    QVERIFY(nav.tab(1)->isChecked());
    QVERIFY(!nav.mark(2)); // the removed tab's mark went with it
    nav.removeOneNavBtn();
    QCOMPARE(nav.tabCount(), 1);
    QVERIFY(nav.tabMode()); // one tab stays a tab
    QVERIFY(nav.tab(0)->isChecked());

    // An earlier checked tab stays checked.
    AnswerNavWidget other;
    for (int i = 0; i < 3; ++i)
        other.addNavButton(i);
    // Adding a tab checks it, so tab 2 is current after the loop. Going back to tab 0 sets up the
    // case where the removed tab isn't the checked one.
    other.setCurrentTab(0);
    other.removeOneNavBtn();
    QVERIFY(other.tab(0)->isChecked());
    QVERIFY(!other.tab(1)->isChecked());
}

void TestAnswerCardWidgets::marksShowOnUncheckedTabsOnly()
{
    AnswerNavWidget nav;
    nav.resize(400, 62);
    nav.show();
    nav.addNavButton(0);
    nav.addNavButton(1);
    nav.setCornerMark(0, false);
    nav.setCornerMark(1, false);
    nav.setCornerMark(7, false); // no such tab: no mark
    QCOMPARE(nav.markIndexes(), (QList<int>{0, 1}));
    QCoreApplication::processEvents();
    // Marks are positioned from the tabs' geometry, so this has to come after the layout has run.
    nav.placeMarks();
    QVERIFY(nav.mark(0)->isVisible());
    QVERIFY(!nav.mark(1)->isVisible()); // the current tab
    // The mark overlaps the tab's corner: with a tab at (0, 10) and 40 wide, topRight() is (39,
    // 10) and the mark goes to (34, 5).
    QCOMPARE(nav.mark(0)->pos(), nav.tab(0)->geometry().topRight() - QPoint(5, 5));
    QCOMPARE(nav.mark(0)->size(), QSize(8, 8));
    nav.setCurrentTab(0);
    nav.placeMarks();
    QVERIFY(!nav.mark(0)->isVisible());
    QVERIFY(nav.mark(1)->isVisible());
    // Only the mark of tab 1 is dropped; that of tab 0 stays listed although it is hidden while
    // its tab is current.
    nav.setCornerMark(1, true);
    QCOMPARE(nav.markIndexes(), QList<int>{0});
}

// The page seen leaving is the neighbour of the target on the side the slide comes from, not the
// page that was current. Forward it is to - 1, back it is to + 1: going from 0 to 3 shows page 2
// leaving, going from 3 to 0 shows page 1.
void TestAnswerCardWidgets::slideShowsTheNeighbourLeaving_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("leaving");
    QTest::addColumn<int>("direction");
    QTest::newRow("0 to 3") << 0 << 3 << 2 << int(AnswerAnimationStacked::SlideForward);
    QTest::newRow("0 to 1") << 0 << 1 << 0 << int(AnswerAnimationStacked::SlideForward);
    QTest::newRow("3 to 0") << 3 << 0 << 1 << int(AnswerAnimationStacked::SlideBack);
    QTest::newRow("2 to 1") << 2 << 1 << 2 << int(AnswerAnimationStacked::SlideBack);
}

void TestAnswerCardWidgets::slideShowsTheNeighbourLeaving()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, leaving);
    QFETCH(int, direction);
    AnswerAnimationStacked stack;
    stack.resize(300, 200);
    QVector<QWidget *> pages;
    for (int i = 0; i < 4; ++i) {
        pages << new QWidget(&stack);
        stack.addWidget(pages.last());
    }
    // The plain setter picks the starting page without a slide, so the direction checked below
    // belongs to the animated call.
    stack.setCurrentIndex(from);
    stack.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stack));
    stack.setCurrentIndexAnimated(to);
    // The index changes at once and only the picture lags behind, so callers can rely on
    // currentIndex() while the slide still runs.
    QCOMPARE(stack.currentIndex(), to);
    QCOMPARE(stack.direction(), direction);
    QCOMPARE(stack.outgoingPage(), pages.at(leaving));
    QVERIFY(pages.at(leaving)->isVisible());
    QCOMPARE(stack.slideGroup()->state(), QAbstractAnimation::Running);
    // NoSlide marks the end of the slide; only then is the leaving page hidden and the new one at
    // rest at the origin.
    QTRY_COMPARE(stack.direction(), int(AnswerAnimationStacked::NoSlide));
    QVERIFY(!pages.at(leaving)->isVisible() || leaving == to);
    QCOMPARE(pages.at(to)->pos(), QPoint(0, 0));
}

void TestAnswerCardWidgets::secondSlideStopsTheFirst()
{
    AnswerAnimationStacked stack;
    stack.resize(300, 200);
    QVector<QWidget *> pages;
    for (int i = 0; i < 4; ++i) {
        pages << new QWidget(&stack);
        stack.addWidget(pages.last());
    }
    stack.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stack));
    stack.setCurrentIndexAnimated(1); // page 0 leaves
    QVERIFY(pages.at(0)->isVisible());
    stack.setCurrentIndexAnimated(3); // page 2 leaves; page 0's slide is stopped
    // Stopping a slide must also hide the page it was moving out, or page 0 would stay on screen
    // beside the new pair.
    QVERIFY(!pages.at(0)->isVisible());
    QCOMPARE(stack.outgoingPage(), pages.at(2));
    QTRY_COMPARE(stack.direction(), int(AnswerAnimationStacked::NoSlide));
    QCOMPARE(stack.currentWidget(), pages.at(3));
    // Page 1 was the target of the stopped slide and takes no part in the second, so it must not
    // be left showing.
    QVERIFY(!pages.at(1)->isVisible());
}

void TestAnswerCardWidgets::slideToCurrentOrMissingPageDoesNothing()
{
    AnswerAnimationStacked stack;
    auto *a = new QWidget(&stack);
    auto *b = new QWidget(&stack);
    stack.addWidget(a);
    stack.addWidget(b);
    QWidget stranger;
    stack.setCurrentWidgetAnimated(a);
    QCOMPARE(stack.direction(), int(AnswerAnimationStacked::NoSlide));
    // A widget that was never added, and indexes on either side of the valid range 0 to 1, must
    // leave both the current page and the direction as they were.
    stack.setCurrentWidgetAnimated(&stranger);
    stack.setCurrentIndexAnimated(5);
    stack.setCurrentIndexAnimated(-1);
    QCOMPARE(stack.currentWidget(), a);
    QCOMPARE(stack.direction(), int(AnswerAnimationStacked::NoSlide));
}

void TestAnswerCardWidgets::optionLimits()
{
    AnswerOptionWidget page;
    page.addDefaultOptions();
    QCOMPARE(page.allOptionsText(), QStringLiteral("ABCD"));
    page.addOption();
    page.addOption();
    page.addOption(); // a seventh is refused
    QCOMPARE(page.optionCount(), 6);
    QCOMPARE(page.allOptionsText(), QStringLiteral("ABCDEF"));
    // The limit of six applies to addOption(); a button added directly by kind still gets in and
    // raises the count to seven.
    page.addOptionButton(AnswerOptionBtn::Plain);
    QCOMPARE(page.optionCount(), 7);
    QCOMPARE(page.allOptionsText(), QStringLiteral("ABCDEF")); // a plain button has no letter
    // A group that isn't exclusive lets several letters be checked together, which answers with
    // more than one letter need.
    QVERIFY(!page.optionGroup()->exclusive());
}

// Kinds 1 to 6 map to the letters A to F, so kind 6 gives F. Kind 0 is the button that adds an
// option, and a kind past the letters, such as 7 or 9, falls back to a button with no letter that
// can't be checked.
void TestAnswerCardWidgets::optionButtonKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<bool>("checkable");
    QTest::newRow("add one") << 0 << "AnswerOptionBtn_AddOne" << QString() << false;
    QTest::newRow("A") << 1 << "AnswerOptionBtn_A" << "A" << true;
    QTest::newRow("F") << 6 << "AnswerOptionBtn_F" << "F" << true;
    QTest::newRow("plain") << 7 << "AnswerOptionBtn_" << QString() << false;
    QTest::newRow("out of range") << 9 << "AnswerOptionBtn_" << QString() << false;
}

void TestAnswerCardWidgets::optionButtonKinds()
{
    QFETCH(int, kind);
    QFETCH(QString, objectName);
    QFETCH(QString, letter);
    QFETCH(bool, checkable);
    AnswerOptionBtn button(kind);
    QCOMPARE(button.objectName(), objectName);
    QCOMPARE(button.letter(), letter);
    QCOMPARE(button.isCheckable(), checkable);
    QCOMPARE(button.size(), QSize(46, 46));
    // With this attribute a layout measures the whole 46 by 46 widget instead of a rectangle the
    // style may shrink, so spacing doesn't vary with the style.
    QVERIFY(button.testAttribute(Qt::WA_LayoutUsesWidgetRect));
}

// Each click emits the signal, even when the value stays the same: clicking A, C and A again gives
// true three times, since C is still checked. Only the click that clears the last letter gives
// false.
void TestAnswerCardWidgets::commitableFollowsTheCheckedLetters_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QList<bool>>("emitted");
    QTest::addColumn<QString>("checked");
    QTest::newRow("check A") << QList<int>{0} << QList<bool>{true} << "A";
    QTest::newRow("uncheck the only one") << QList<int>{0, 0} << QList<bool>{true, false} << "";
    QTest::newRow("uncheck one of two") << QList<int>{0, 2, 0} << QList<bool>{true, true, true} << "C";
    QTest::newRow("uncheck both") << QList<int>{0, 2, 0, 2} << QList<bool>{true, true, true, false} << "";
}

void TestAnswerCardWidgets::commitableFollowsTheCheckedLetters()
{
    QFETCH(QList<int>, clicks);
    QFETCH(QList<bool>, emitted);
    QFETCH(QString, checked);
    AnswerOptionWidget page;
    page.addDefaultOptions();
    QSignalSpy spy(&page, &AnswerOptionWidget::commitableChanged);
    // Clicks go by option index, so 0 is A and 2 is C; a second click on the same index unchecks
    // it.
    for (int index : clicks)
        page.option(index)->click();
    QList<bool> seen;
    for (const auto &args : spy)
        seen << args.at(0).toBool();
    QCOMPARE(seen, emitted);
    QCOMPARE(page.checkedOptionsText(), checked);
    QCOMPARE(page.hasChecked(), !checked.isEmpty());
}

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included here,
// after the class.
QTEST_MAIN(TestAnswerCardWidgets)
#include "tst_answercardwidgets.moc"
