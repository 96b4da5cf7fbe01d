// The page bar: buttons and the typed page ask for a page, the owner answers with
// setCurrentPage; the bar is dim until the mouse is over it.

#include "base/widgets/customlineedit.h"
#include "orvane/classroomwindow/board/boardpagetoolbar.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;

// Each test builds its own bar and watches currentPageChanged, the bar's request for a page. The
// tests keep three ways apart: a button click moves the bar and asks, a typed page only asks, and
// setCurrentPage() moves the bar silently.
class TestBoardPageToolbar : public QObject
{
    Q_OBJECT

private slots:
    void buttonsStepOnePage();
    void setCurrentPage_data();
    void setCurrentPage();
    void setTotalPageKeepsThePageShown();
    void typedPageIsAskedFor_data();
    void typedPageIsAskedFor();
    void leavingRestoresTheNumber();
    void dimUntilEntered();
};

// Starts at page 1, steps forward and back, then jumps to the last page, checking at each end that
// the button leading out of the range is disabled.
void TestBoardPageToolbar::buttonsStepOnePage()
{
    PageToolbarView bar;
    // The total has to come first, because without one setCurrentPage() refuses every page tried
    // here.
    QVERIFY(bar.setTotalPage(50));
    QVERIFY(bar.setCurrentPage(1));
    QVERIFY(!bar.previousButton()->isEnabled());
    QVERIFY(bar.nextButton()->isEnabled());
    QSignalSpy asked(&bar, &PageToolbarView::currentPageChanged);

    QTest::mouseClick(bar.nextButton(), Qt::LeftButton);
    QCOMPARE(asked.count(), 1);
    // takeFirst() empties the spy, so the next count of 1 belongs to the next click alone.
    QCOMPARE(asked.takeFirst().at(0).toInt(), 2);
    // The click has already moved the bar, without waiting for the owner's answer.
    QCOMPARE(bar.currentPage(), 2);
    QCOMPARE(bar.pageEdit()->text(), QStringLiteral("2"));
    QVERIFY(bar.previousButton()->isEnabled());

    QTest::mouseClick(bar.previousButton(), Qt::LeftButton);
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.takeFirst().at(0).toInt(), 1);
    QVERIFY(!bar.previousButton()->isEnabled());
    // Disabled at page 1: a click asks for nothing.
    QTest::mouseClick(bar.previousButton(), Qt::LeftButton);
    QCOMPARE(asked.count(), 0);

    QVERIFY(bar.setCurrentPage(50));
    QVERIFY(!bar.nextButton()->isEnabled());
    QVERIFY(bar.previousButton()->isEnabled());
}

// The results list holds what each call in "pages" must return: true when the page changes, false
// when it is out of range or already shown. A "shown" of 0 stands for no page yet, with an empty
// edit.
void TestBoardPageToolbar::setCurrentPage_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<QList<bool>>("results");
    QTest::addColumn<int>("shown");

    QTest::newRow("same page twice") << 50 << QList<int>{5, 5} << QList<bool>{true, false} << 5;
    QTest::newRow("page 0") << 50 << QList<int>{0} << QList<bool>{false} << 0;
    QTest::newRow("past the total") << 50 << QList<int>{51} << QList<bool>{false} << 0;
    QTest::newRow("negative") << 50 << QList<int>{-3} << QList<bool>{false} << 0;
    QTest::newRow("no total yet") << 0 << QList<int>{1} << QList<bool>{false} << 0;
    QTest::newRow("last page") << 50 << QList<int>{3, 50} << QList<bool>{true, true} << 50;
}

void TestBoardPageToolbar::setCurrentPage()
{
    QFETCH(int, total);
    QFETCH(QList<int>, pages);
    QFETCH(QList<bool>, results);
    QFETCH(int, shown);

    PageToolbarView bar;
    // A total of 0 in a row means that setTotalPage() is never called.
    if (total > 0)
        bar.setTotalPage(total);
    QSignalSpy asked(&bar, &PageToolbarView::currentPageChanged);
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(bar.setCurrentPage(pages.at(i)), results.at(i));
    QCOMPARE(bar.currentPage(), shown);
    QCOMPARE(bar.pageEdit()->text(), shown > 0 ? QString::number(shown) : QString());
    // The owner sets pages; the bar announces nothing for it.
    QCOMPARE(asked.count(), 0);
}

// Setting the same total again returns false. Shrinking it from 50 to 10 leaves page 20 on show
// and the next button enabled; only the following setCurrentPage(10) brings the button in line
// with the new total.
void TestBoardPageToolbar::setTotalPageKeepsThePageShown()
{
    PageToolbarView bar;
    QVERIFY(bar.setTotalPage(50));
    QVERIFY(!bar.setTotalPage(50));
    QCOMPARE(bar.totalLabel()->text(), QStringLiteral("/50"));
    QVERIFY(bar.setCurrentPage(20));
    QVERIFY(bar.setTotalPage(10));
    QCOMPARE(bar.totalLabel()->text(), QStringLiteral("/10"));
    QCOMPARE(bar.currentPage(), 20);
    QCOMPARE(bar.pageEdit()->text(), QStringLiteral("20"));
    QVERIFY(bar.nextButton()->isEnabled());
    // The next page set follows the new total.
    QVERIFY(bar.setCurrentPage(10));
    QVERIFY(!bar.nextButton()->isEnabled());
}

// With a total, only 1 to 50 is asked for, and the page already shown is asked for again. Without
// a total there is no range check: 80 goes through, and "ab" is asked for as 0.
void TestBoardPageToolbar::typedPageIsAskedFor_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("asked");

    QTest::newRow("7 while 7 is shown") << 50 << 7 << QStringLiteral("7") << QList<int>{7};
    QTest::newRow("12") << 50 << 3 << QStringLiteral("12") << QList<int>{12};
    QTest::newRow("80 past 50") << 50 << 3 << QStringLiteral("80") << QList<int>{};
    QTest::newRow("0 below 1") << 50 << 3 << QStringLiteral("0") << QList<int>{};
    QTest::newRow("no total: any number") << 0 << 0 << QStringLiteral("80") << QList<int>{80};
    QTest::newRow("no total: not a number") << 0 << 0 << QStringLiteral("ab") << QList<int>{0};
}

void TestBoardPageToolbar::typedPageIsAskedFor()
{
    QFETCH(int, total);
    QFETCH(int, shown);
    QFETCH(QString, typed);
    QFETCH(QList<int>, asked);

    QWidget owner;
    // The owner widget is the bar's parent and deletes it at the end of the test.
    auto *bar = new PageToolbarView(&owner);
    if (total > 0)
        bar->setTotalPage(total);
    if (shown > 0)
        QVERIFY(bar->setCurrentPage(shown));
    // Attached after the set-up, so only what Return causes is counted.
    QSignalSpy spy(bar, &PageToolbarView::currentPageChanged);
    // The edit still holds the shown page; without clearing it, the typed digits would join the
    // old ones.
    bar->pageEdit()->clear();
    QTest::keyClicks(bar->pageEdit(), typed);
    QTest::keyClick(bar->pageEdit(), Qt::Key_Return);
    QCOMPARE(spy.count(), asked.size());
    for (int i = 0; i < asked.size(); ++i)
        QCOMPARE(spy.at(i).at(0).toInt(), asked.at(i));
    // Asking changes nothing of the bar itself.
    QCOMPARE(bar->currentPage(), shown);
}

// A number typed without Return is dropped when the mouse leaves: 31 goes back to 4, and no page
// is asked for.
void TestBoardPageToolbar::leavingRestoresTheNumber()
{
    QWidget owner;
    auto *bar = new PageToolbarView(&owner);
    bar->setTotalPage(50);
    bar->setCurrentPage(4);
    QSignalSpy spy(bar, &PageToolbarView::currentPageChanged);
    bar->pageEdit()->clear();
    QTest::keyClicks(bar->pageEdit(), QStringLiteral("31"));
    QCOMPARE(bar->pageEdit()->text(), QStringLiteral("31"));
    // The event is sent by hand, so the test does not depend on where the real pointer is.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(bar, &leave);
    QCOMPARE(bar->pageEdit()->text(), QStringLiteral("4"));
    QCOMPARE(spy.count(), 0);
}

// The bar starts at 0.3, fades to 1.0 on Enter and back on Leave. The opacity is polled because
// the fades take time, and Leave is sent only after the first fade has ended.
void TestBoardPageToolbar::dimUntilEntered()
{
    PageToolbarView bar;
    QCOMPARE(bar.opacity(), 0.3);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&bar, &enter);
    // The fades end on their values up to the easing curve's rounding.
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(bar.opacity() - 1.0) < 1e-9, 5000);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&bar, &leave);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(bar.opacity() - 0.3) < 1e-9, 5000);
}

// Supplies main(). The moc file is included after it because the Q_OBJECT class is declared in
// this source file and not in a header.
QTEST_MAIN(TestBoardPageToolbar)
#include "tst_boardpagetoolbar.moc"
