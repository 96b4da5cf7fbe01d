// The courseware tab bar alone above a canvas-sized parent: widths, the add button's limit,
// replacing a closing tab and refusing an open one, the mark, operability, names, fading, the
// closing slide, the fit inside a 1366 px canvas with scrolling, bad ids, and grabs.
#include "orvane/classroomwindow/canvas/toolbar/maintabbarview.h"
#include "orvane/classroomwindow/canvas/toolbar/maintabview.h"
#include "toolbartestsupport.h"

#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace OV;
using namespace OV::Test;

namespace {

// A closable tab carries no flag bits, which is why width() can tell it by flag == kNormal. The
// other two values are bits that may be combined, as the "compact wins over fixed" row does.
constexpr int kNormal = 0;
constexpr int kCompact = MainTabbarView::kCompactFlag;
constexpr int kFixed = MainTabbarView::kNotClosableFlag;

// A widget without an opacity effect counts as fully opaque. The bar drops its effect altogether
// when the mouse enters, so null is the normal state here and not an error.
qreal opacityOf(QWidget *widget)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// The fade's last step lands within rounding of 0.3.
bool isFaded(QWidget *widget)
{
    // An unfaded bar reads as 1.0 and so compares false. Polling this with QTRY_VERIFY therefore
    // waits for the end of the fade and not for its start.
    return qFuzzyCompare(opacityOf(widget), MainTabbarView::kFadedOpacity);
}

// True once no listed tab is sliding. An empty bar counts as settled.
bool settled(const MainTabbarView &bar)
{
    for (short id : bar.tabIds()) {
        if (bar.tab(id)->isAnimating())
            return false;
    }
    return true;
}

} // namespace

// Each test drives a real bar in a shown window and reads the result from its widgets, its signals
// and its tab ids. Widths and ids are mostly checked right after a call, while tab geometry and
// close buttons are checked after waitSettled(), because opening and closing tabs slide. Tests
// that need another canvas size call makeBar() again, which replaces the bar that init() made.
class TestTabBar final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once, and init() and cleanup() around each test function and
    // each of its data rows, so no tab, mark or fade carries over from one row to the next.
    void initTestCase();
    void init();
    void cleanup();

    void width_data();
    void width();
    void addButtonOnlyBelowTenTabs();
    void insertingAClosingIdReplacesItsTab();
    void insertingAnOpenIdIsRefused();
    void closedIdsAreNeverPruned();
    void clickMovesTheMarkThenReports();
    void currentTabOfAnAbsentId();
    void notOperable();
    void longNamesAreElided_data();
    void longNamesAreElided();
    void fadesAfterTheMouseLeaves();
    void noFadeWhileHeld();
    void closingTabGoesWhenItsSlideEnds();
    void requestCloseTabReportsAsTheUser();
    void tabsFitA1366Canvas_data();
    void tabsFitA1366Canvas();
    void absentIdsDoNothing();
    void clearTabs();
    void grabs_data();
    void grabs();

private:
    void makeBar(const QSize &canvasSize = QSize(1920, 1000));
    void insertTabs(int count, int flags = kNormal, short firstId = 11);
    void waitSettled();

    // Owns the whole widget tree. The canvas is its child and the bar is a child of the canvas, so
    // the two raw pointers below are valid only as long as this window lives.
    std::unique_ptr<QWidget> m_window;
    QWidget *m_canvas = nullptr;
    MainTabbarView *m_bar = nullptr;
};

void TestTabBar::initTestCase()
{
    loadProgramLook();
}

void TestTabBar::init()
{
    makeBar();
}

void TestTabBar::cleanup()
{
    // Deleting the window deletes the canvas and the bar with it, so both pointers are cleared
    // straight after.
    m_window.reset();
    m_canvas = nullptr;
    m_bar = nullptr;
}

// The bar is a child of the canvas, at its top-left corner.
void TestTabBar::makeBar(const QSize &canvasSize)
{
    // The window is 80 px taller than the canvas, which starts at y = 80. The default canvas of
    // 1920 x 1000 thus gives a 1920 x 1080 window. On a second call this assignment destroys the
    // earlier window, and the other two members are set anew below.
    m_window = makeWindow(canvasSize + QSize(0, 80));
    m_canvas = new QWidget(m_window.get());
    m_canvas->setObjectName(QStringLiteral("TestCanvas"));
    // The object name in the selector keeps this background off the bar and its buttons, which
    // would inherit a plain QWidget rule.
    m_canvas->setStyleSheet(QStringLiteral("QWidget#TestCanvas { background-color: #DCE3EB; }"));
    m_canvas->setAttribute(Qt::WA_StyledBackground);
    m_canvas->setGeometry(QRect(QPoint(0, 80), canvasSize));
    m_bar = new MainTabbarView(m_canvas);
    m_bar->move(0, 0);
    // isVisible() is true only while all ancestors are shown too, so the visibility checks in the
    // tests need the window on screen before they start.
    showWindow(m_window.get());
}

// Adds tabs with consecutive ids, so insertTabs(8, kNormal, 12) makes 12 to 19. The id is also
// part of the name, which lets a test recognise a tab by its tooltip. The ids must be free unless
// the test is about a repeated id.
void TestTabBar::insertTabs(int count, int flags, short firstId)
{
    for (int i = 0; i < count; ++i)
        m_bar->insertTab(short(firstId + i), QStringLiteral("课件 %1").arg(firstId + i), flags);
}

void TestTabBar::waitSettled()
{
    // Polls while the event loop runs, which the slides need to advance. The extra pass below
    // handles events that the last step left queued.
    QTRY_VERIFY(settled(*m_bar));
    QCoreApplication::processEvents();
}

void TestTabBar::width_data()
{
    QTest::addColumn<QList<int>>("flags");
    QTest::addColumn<int>("width");
    // The empty bar is 6 + 26 + 6 = 38 px: two margins and the room of the add button, which is
    // counted although the button is hidden without tabs.
    QTest::newRow("no tab") << QList<int>{} << 38;
    QTest::newRow("main board") << QList<int>{kCompact} << 6 + 70 + 26 + 6;
    // 6 + 70 + 2 x 152 + 26 + 6 = 412. A fixed tab takes as much room as a closable one; only the
    // compact flag changes the width.
    QTest::newRow("board and two coursewares") << QList<int>{kCompact, kFixed, kNormal} << 412;
    QTest::newRow("compact wins over fixed") << QList<int>{kCompact | kFixed, kNormal} << 6 + 70 + 152 + 26 + 6;
}

void TestTabBar::width()
{
    QFETCH(QList<int>, flags);
    QFETCH(int, width);
    short id = 1;
    for (int flag : flags)
        m_bar->insertTab(id++, QStringLiteral("课件"), flag);
    // Read before the slides end, so the bar must take its final width at once and not grow along
    // with the tabs.
    QCOMPARE(m_bar->width(), width);
    QCOMPARE(m_bar->naturalWidth(), width);
    QVERIFY(!m_bar->scrollLeftButton()->isVisible());
    waitSettled();
    // Kinds and close buttons by flags.
    id = 1;
    for (int flag : flags) {
        MainTabView *tab = m_bar->tab(id++);
        // The tab itself is 10 px narrower than its share in the rows above: 60 of 70 px, and 142
        // of 152 px.
        QCOMPARE(tab->width(), (flag & kCompact) ? 60 : 142);
        // Either flag alone is enough to leave out the close button, so only a tab with no flags
        // has one.
        QCOMPARE(tab->closeButton() != nullptr, flag == kNormal);
        if (tab->closeButton())
            QVERIFY(tab->closeButton()->isVisible());
    }
}

void TestTabBar::addButtonOnlyBelowTenTabs()
{
    QVERIFY(!m_bar->addButton()->isVisible());
    insertTabs(1);
    QVERIFY(m_bar->addButton()->isVisible());
    // Ids 12 to 19 join 11 and make nine tabs, the largest number that still shows the add button.
    insertTabs(8, kNormal, 12);
    QVERIFY(m_bar->addButton()->isVisible());
    insertTabs(1, kNormal, 20);
    QCOMPARE(m_bar->tabIds().size(), 10);
    QVERIFY(!m_bar->addButton()->isVisible());
    // An eleventh is still taken.
    insertTabs(1, kNormal, 21);
    QCOMPARE(m_bar->tabIds().size(), 11);
    // Removing two of the eleven leaves nine. removeTab() acts without a slide, so the button must
    // be back immediately.
    m_bar->removeTab(21);
    m_bar->removeTab(20);
    QVERIFY(m_bar->addButton()->isVisible());
    QSignalSpy added(m_bar, &MainTabbarView::added);
    QTest::mouseClick(m_bar->addButton(), Qt::LeftButton);
    QCOMPARE(added.count(), 1);
}

void TestTabBar::insertingAClosingIdReplacesItsTab()
{
    insertTabs(3);
    waitSettled();
    // QPointer turns null when the tab is deleted, which the test uses below to see the old tab go
    // while the new one stays.
    QPointer<MainTabView> old = m_bar->tab(12);
    m_bar->closeTab(12);
    QVERIFY(old->isAnimating());
    m_bar->insertTab(12, QStringLiteral("again"), kNormal);
    MainTabView *fresh = m_bar->tab(12);
    QVERIFY(fresh != old);
    QVERIFY(fresh->isAnimating());
    // The old tab is still read here, after its replacement. Its slide must be stopped by then,
    // but the object may only be deleted later, from the event loop.
    QVERIFY(!old->isAnimating());
    QCOMPARE(fresh->toolTip(), QStringLiteral("again"));
    // The replacement goes to the end of the row and does not take over the place of the tab that
    // was closing.
    QCOMPARE(m_bar->tabIds(), QVector<short>({11, 13, 12}));
    QTRY_VERIFY(old.isNull());
    waitSettled();
    // The old slide's end does not take the new tab away.
    QCOMPARE(m_bar->tab(12), fresh);
    QCOMPARE(m_bar->width(), 6 + 3 * 152 + 26 + 6);
}

void TestTabBar::insertingAnOpenIdIsRefused()
{
    insertTabs(2);
    MainTabView *tab = m_bar->tab(11);
    const int width = m_bar->width();
    // Must come before the call that logs. It also makes the test fail if the message never
    // appears, so the refusal has to be reported and not just silent.
    QTest::ignoreMessage(QtInfoMsg, "MainTabbarView::insertTab already contains id");
    // Name and kind both differ from the open tab, so a partial update would show up in the
    // tooltip, the kind or the bar's width.
    m_bar->insertTab(11, QStringLiteral("other"), kCompact);
    QCOMPARE(m_bar->tab(11), tab);
    QCOMPARE(tab->toolTip(), QStringLiteral("课件 11"));
    QCOMPARE(tab->kind(), int(MainTabView::Normal));
    QCOMPARE(m_bar->tabIds(), QVector<short>({11, 12}));
    QCOMPARE(m_bar->width(), width);
}

void TestTabBar::closedIdsAreNeverPruned()
{
    insertTabs(1);
    m_bar->closeTab(11);
    // Waits until the slide is over and the tab is gone, so the next insert meets a free id and
    // not a tab that is still closing.
    QTRY_VERIFY(!m_bar->tab(11));
    m_bar->insertTab(11, QStringLiteral("second"), kNormal);
    MainTabView *second = m_bar->tab(11);
    // Once closed, the id replaces even an open tab.
    m_bar->insertTab(11, QStringLiteral("third"), kNormal);
    QVERIFY(m_bar->tab(11) != second);
    QCOMPARE(m_bar->tab(11)->toolTip(), QStringLiteral("third"));
    QCOMPARE(m_bar->tabIds().size(), 1);
}

void TestTabBar::clickMovesTheMarkThenReports()
{
    insertTabs(3);
    waitSettled();
    m_bar->setCurrentTab(11);
    // The mark is read from the text button: the current tab's button is disabled and the others
    // are enabled.
    QVERIFY(!m_bar->tab(11)->textButton()->isEnabled());

    QSignalSpy tabClicked(m_bar, &MainTabbarView::tabClicked);
    QSignalSpy pressed(m_bar, &MainTabbarView::clicked);
    QList<short> currentAtReport;
    QList<bool> markedAtReport;
    // Runs inside the emission and records what a listener would see. If the bar reported before
    // moving the mark, the lists would hold 11 and false in place of 13 and true.
    connect(m_bar, &MainTabbarView::tabClicked, this, [&](short id) {
        currentAtReport << m_bar->currentTabId();
        markedAtReport << !m_bar->tab(id)->textButton()->isEnabled();
    });
    QTest::mouseClick(m_bar->tab(13)->textButton(), Qt::LeftButton);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(tabClicked.count(), 1);
    QCOMPARE(tabClicked.at(0).at(0).value<short>(), short(13));
    QCOMPARE(currentAtReport, QList<short>{13});
    QCOMPARE(markedAtReport, QList<bool>{true});
    QVERIFY(m_bar->tab(11)->textButton()->isEnabled());

    // The current tab cannot be clicked.
    QTest::mouseClick(m_bar->tab(13)->textButton(), Qt::LeftButton);
    QCOMPARE(tabClicked.count(), 1);
    // setCurrentTab marks without reporting.
    m_bar->setCurrentTab(12);
    QCOMPARE(tabClicked.count(), 1);
    QCOMPARE(m_bar->currentTabId(), short(12));
    QVERIFY(!m_bar->tab(12)->textButton()->isEnabled());
    QVERIFY(m_bar->tab(13)->textButton()->isEnabled());
}

void TestTabBar::currentTabOfAnAbsentId()
{
    insertTabs(2);
    m_bar->setCurrentTab(11);
    // An id without a tab is accepted as current: tab 11 loses its mark and no other tab gains
    // one.
    m_bar->setCurrentTab(99);
    QCOMPARE(m_bar->currentTabId(), short(99));
    for (short id : m_bar->tabIds())
        QVERIFY(m_bar->tab(id)->textButton()->isEnabled());
    // The mark comes back with the id's tab.
    m_bar->insertTab(99, QStringLiteral("late"), kNormal);
    QVERIFY(!m_bar->tab(99)->textButton()->isEnabled());
}

void TestTabBar::notOperable()
{
    insertTabs(3);
    waitSettled();
    // Uses the bar's real delay, since the test checks below that the fade does not come too
    // early.
    m_bar->setFadeDelayMs(MainTabbarView::kFadeDelayMs);
    m_bar->hide();
    // Rights are withdrawn while the bar is hidden, so show() alone must start the fade, without
    // any mouse event.
    m_bar->setOperable(false);
    QVERIFY(m_bar->testAttribute(Qt::WA_TransparentForMouseEvents));
    QElapsedTimer clock;
    // Started before show(), so the measured time covers the whole wait.
    clock.start();
    m_bar->show();
    QVERIFY(!m_bar->addButton()->isVisible());
    for (short id : m_bar->tabIds())
        QVERIFY(!m_bar->tab(id)->closeButton()->isVisible());

    // Clicks reach the canvas beneath.
    PressCounter beneath;
    m_canvas->installEventFilter(&beneath);
    QSignalSpy tabClicked(m_bar, &MainTabbarView::tabClicked);
    // The click is aimed at a place in the window and not sent to the button directly. Only then
    // does Qt look for the receiver and pass over the bar, which is transparent for the mouse.
    clickInWindow(m_window.get(), centreIn(m_bar->tab(12)->textButton(), m_window.get()));
    QCOMPARE(beneath.presses, 1);
    QCOMPARE(tabClicked.count(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(isFaded(m_bar), 3000);
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));

    m_bar->setOperable(true);
    QVERIFY(!m_bar->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(m_bar->addButton()->isVisible());
    for (short id : m_bar->tabIds())
        QVERIFY(m_bar->tab(id)->closeButton()->isVisible());
    // A tab that opens on a bar without rights shows no close button after its slide.
    m_bar->setOperable(false);
    insertTabs(1, kNormal, 30);
    waitSettled();
    QVERIFY(!m_bar->tab(30)->closeButton()->isVisible());
}

void TestTabBar::longNamesAreElided_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("elided");
    // The widest the shown text may be, in pixels, and the least width the button must have once
    // the tab is open.
    QTest::addColumn<int>("room");
    QTest::newRow("short") << QStringLiteral("白板") << kNormal << false << 101;
    QTest::newRow("latin, long") << QStringLiteral("Introduction to fractions and decimals.pdf") << kFixed << true << 105;
    QTest::newRow("chinese, long") << QStringLiteral("第三单元分数的初步认识练习课件") << kFixed << true << 105;
    // Beside a close button, inside the 1 px border, the button keeps 101 px: the name is cut
    // to that, not clipped.
    QTest::newRow("long, closable") << QStringLiteral("Introduction to fractions and decimals.pdf") << kNormal << true
                                    << 101;
}

void TestTabBar::longNamesAreElided()
{
    QFETCH(QString, name);
    QFETCH(int, flags);
    QFETCH(bool, elided);
    QFETCH(int, room);
    m_bar->insertTab(5, name, flags);
    MainTabView *tab = m_bar->tab(5);
    QCOMPARE(tab->toolTip(), name);
    QFont font = tab->textButton()->font();
    // The limits in the rows hold for 12 px text, so the copy of the font is set to that size
    // before measuring.
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    const QString shown = tab->textButton()->text();
    QCOMPARE(shown != name, elided);
    QVERIFY(metrics.horizontalAdvance(shown) <= room);
    if (elided) {
        QVERIFY(shown.endsWith(QChar(0x2026)));
        // Guards against cutting too much: with 105 px of room the shortened name must be wider
        // than 90 px.
        QVERIFY(metrics.horizontalAdvance(shown) > room - 15);
    }
    waitSettled();
    QVERIFY(tab->textButton()->width() >= room);
}

void TestTabBar::fadesAfterTheMouseLeaves()
{
    insertTabs(2);
    waitSettled();
    QVERIFY(m_bar->tab(11)->graphicsEffect()->isEnabled());
    QVERIFY(m_bar->addButton()->graphicsEffect()->isEnabled());
    m_bar->setFadeDelayMs(30);
    MessageCounter painterErrors("Painter");
    // Enter and leave are sent straight to the bar, so the test does not depend on where the real
    // pointer is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(m_bar, &enter);
    QCOMPARE(m_bar->graphicsEffect(), nullptr);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_bar, &leave);
    // The fade waits for the delay first; pending means that this wait is running.
    QVERIFY(m_bar->isFadePending());
    QTRY_VERIFY(isFaded(m_bar));
    // The shadows inside rest while the bar is faded; drawing it logs no painter errors.
    QVERIFY(!m_bar->tab(11)->graphicsEffect()->isEnabled());
    QVERIFY(!m_bar->addButton()->graphicsEffect()->isEnabled());
    // repaint() draws at once, so painter errors are counted before the check below. The second
    // repaint does the same for the tab added while the bar is faded.
    m_window->repaint();
    insertTabs(1, kNormal, 20);
    // A tab that arrives on a faded bar must start with its shadow off as well, not just those
    // present when the fade began.
    QVERIFY(!m_bar->tab(20)->graphicsEffect()->isEnabled());
    waitSettled();
    m_window->repaint();
    QCOMPARE(painterErrors.count(), 0);
    // Back at once when the mouse returns.
    QCoreApplication::sendEvent(m_bar, &enter);
    QCOMPARE(m_bar->graphicsEffect(), nullptr);
    QVERIFY(!m_bar->isFadePending());
    for (short id : m_bar->tabIds())
        QVERIFY(m_bar->tab(id)->graphicsEffect()->isEnabled());
    QVERIFY(m_bar->addButton()->graphicsEffect()->isEnabled());
}

void TestTabBar::noFadeWhileHeld()
{
    insertTabs(2);
    m_bar->setFadeDelayMs(30);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(m_bar, &enter);
    m_bar->holdOpaque();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_bar, &leave);
    QVERIFY(!m_bar->isFadePending());
    QCOMPARE(m_bar->graphicsEffect(), nullptr);

    // The mouse already left during the hold, and no second leave event will come, so the release
    // itself has to start the wait.
    m_bar->releaseOpaque();
    QVERIFY(m_bar->isFadePending());
    QTRY_VERIFY(isFaded(m_bar));
    // Holding stops a pending fade too.
    QCoreApplication::sendEvent(m_bar, &enter);
    QCoreApplication::sendEvent(m_bar, &leave);
    QVERIFY(m_bar->isFadePending());
    m_bar->holdOpaque();
    QVERIFY(!m_bar->isFadePending());
}

void TestTabBar::closingTabGoesWhenItsSlideEnds()
{
    insertTabs(3);
    waitSettled();
    QSignalSpy closed(m_bar, &MainTabbarView::tabClosed);
    QElapsedTimer clock;
    clock.start();
    m_bar->closeTab(12);
    // The tab stays reachable under its id while it slides, but its buttons go at once so that it
    // cannot be clicked again.
    QVERIFY(m_bar->tab(12));
    QVERIFY(!m_bar->tab(12)->textButton()->isVisible());
    QVERIFY(!m_bar->tab(12)->closeButton()->isVisible());
    QTRY_VERIFY(!m_bar->tab(12));
    QVERIFY2(clock.elapsed() >= 240, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(m_bar->tabIds(), QVector<short>({11, 13}));
    QCOMPARE(m_bar->width(), 6 + 2 * 152 + 26 + 6);
    // closeTab() is the program's own way to close and reports nothing. requestCloseTab() and the
    // close button are what emit tabClosed.
    QCOMPARE(closed.count(), 0);
}

void TestTabBar::requestCloseTabReportsAsTheUser()
{
    insertTabs(2);
    waitSettled();
    QSignalSpy closed(m_bar, &MainTabbarView::tabClosed);
    m_bar->requestCloseTab(12);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).value<short>(), short(12));
    QTest::mouseClick(m_bar->tab(11)->closeButton(), Qt::LeftButton);
    QCOMPARE(closed.count(), 2);
    QCOMPARE(closed.at(1).at(0).value<short>(), short(11));
    // Reporting closes nothing: the canvas does.
    QCOMPARE(m_bar->tabIds().size(), 2);
}

void TestTabBar::tabsFitA1366Canvas_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("addShown");
    // 6 + 9 x 152 + 32 = 1406 px and 1558 px asked for.
    QTest::newRow("nine: add button in view") << 9 << true;
    QTest::newRow("ten: last tab clickable") << 10 << false;
}

void TestTabBar::tabsFitA1366Canvas()
{
    QFETCH(int, count);
    QFETCH(bool, addShown);
    makeBar(QSize(1366, 688));
    insertTabs(count);
    const short first = 11;
    const short last = short(first + count - 1);
    QVERIFY(m_bar->naturalWidth() > 1366);
    // The bar asks for more than the canvas has and is capped at the canvas width; the rest is
    // reached by scrolling.
    QCOMPARE(m_bar->width(), 1366);
    waitSettled();
    QVERIFY(m_bar->scrollLeftButton()->isVisible());
    QVERIFY(m_bar->scrollRightButton()->isVisible());

    const QRect canvas = m_canvas->rect();
    // Compares in canvas coordinates and asks for the whole widget, so a button cut off at the
    // edge fails.
    auto inCanvas = [&](QWidget *w) {
        return canvas.contains(QRect(m_canvas->mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->size()));
    };
    // The newest tab is scrolled into view and takes a click at its place.
    QSignalSpy tabClicked(m_bar, &MainTabbarView::tabClicked);
    QWidget *lastButton = m_bar->tab(last)->textButton();
    // In global coordinates, and used again after marking the last tab. It stays right because the
    // bar is neither moved nor resized in between.
    const QRect viewport(m_bar->tabScrollArea()->viewport()->mapToGlobal(QPoint(0, 0)),
                         m_bar->tabScrollArea()->viewport()->size());
    QVERIFY(viewport.contains(QRect(lastButton->mapToGlobal(QPoint(0, 0)), lastButton->size())));
    keepGrab(m_window.get(), QStringLiteral("tabbar-overflow-%1-end-1366").arg(count));
    clickInWindow(m_window.get(), centreIn(lastButton, m_window.get()));
    QCOMPARE(tabClicked.count(), 1);
    QCOMPARE(tabClicked.at(0).at(0).value<short>(), last);

    QCOMPARE(m_bar->addButton()->isVisible(), addShown);
    if (addShown) {
        QVERIFY(inCanvas(m_bar->addButton()));
        QSignalSpy added(m_bar, &MainTabbarView::added);
        clickInWindow(m_window.get(), centreIn(m_bar->addButton(), m_window.get()));
        QCOMPARE(added.count(), 1);
    }

    // The first tab is reached with the left arrow, or the wheel.
    QScrollBar *scroll = m_bar->tabScrollArea()->horizontalScrollBar();
    QVERIFY(scroll->value() > 0);
    QVERIFY(!m_bar->scrollRightButton()->isEnabled());
    // Each click must scroll, and the arrow must be disabled at 0, or the loop would not end.
    while (m_bar->scrollLeftButton()->isEnabled())
        clickInWindow(m_window.get(), centreIn(m_bar->scrollLeftButton(), m_window.get()));
    QCOMPARE(scroll->value(), 0);
    keepGrab(m_window.get(), QStringLiteral("tabbar-overflow-%1-start-1366").arg(count));
    // Clickable because the last tab is still the current one.
    clickInWindow(m_window.get(), centreIn(m_bar->tab(first)->textButton(), m_window.get()));
    QCOMPARE(tabClicked.last().at(0).value<short>(), first);
    // Two notches down, -240 in angle units, scroll 120 px to the right. The expected value is
    // capped because nine tabs overflow by little: 1406 - 1366 = 40 px, plus what the arrows take.
    QWheelEvent wheel(QPointF(100, 10), m_bar->tabScrollArea()->viewport()->mapToGlobal(QPoint(100, 10)), QPoint(),
                      QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(m_bar->tabScrollArea()->viewport(), &wheel);
    QCOMPARE(scroll->value(), qMin(120, scroll->maximum()));
    QVERIFY(scroll->value() > 0);

    // Marking a tab scrolls it into view.
    m_bar->setCurrentTab(last);
    QVERIFY(viewport.contains(QRect(lastButton->mapToGlobal(QPoint(0, 0)), lastButton->size())));

    // Fewer tabs fit again: no arrows, the usual width.
    for (short id = first; id < last - 2; ++id)
        m_bar->removeTab(id);
    QCOMPARE(m_bar->width(), m_bar->naturalWidth());
    QVERIFY(!m_bar->scrollLeftButton()->isVisible());
    // The scroll range follows only when the layout has been redone, so this is polled while the
    // bar's width is checked directly.
    QTRY_COMPARE(scroll->maximum(), 0);
    QCOMPARE(scroll->value(), 0);

    // A narrower canvas narrows the bar.
    insertTabs(7, kNormal, 40);
    m_canvas->resize(900, 688);
    QCOMPARE(m_bar->width(), 900);
    waitSettled();
    keepGrab(m_window.get(), QStringLiteral("tabbar-overflow-%1-narrow-900").arg(count));
}

void TestTabBar::absentIdsDoNothing()
{
    insertTabs(2);
    QSignalSpy closed(m_bar, &MainTabbarView::tabClosed);
    QSignalSpy clicked(m_bar, &MainTabbarView::tabClicked);
    m_bar->closeTab(77);
    m_bar->requestCloseTab(77);
    m_bar->removeTab(77);
    QCOMPARE(m_bar->tabIds(), QVector<short>({11, 12}));
    QCOMPARE(closed.count(), 0);
    QCOMPARE(clicked.count(), 0);
    // An id closed while it had no tab does not make a later insert replace its open tab.
    m_bar->insertTab(77, QStringLiteral("new"), kNormal);
    MainTabView *tab = m_bar->tab(77);
    QTest::ignoreMessage(QtInfoMsg, "MainTabbarView::insertTab already contains id");
    m_bar->insertTab(77, QStringLiteral("newer"), kNormal);
    QCOMPARE(m_bar->tab(77), tab);
    QCOMPARE(m_bar->tabIds().size(), 3);
}

void TestTabBar::clearTabs()
{
    insertTabs(4);
    m_bar->setCurrentTab(12);
    QPointer<MainTabView> tab = m_bar->tab(12);
    m_bar->clearTabs();
    // The tabs are deleted within the call, with no slide and no deferred deletion.
    QVERIFY(tab.isNull());
    // Zero stands for no current tab.
    QCOMPARE(m_bar->currentTabId(), short(0));
    QVERIFY(m_bar->tabIds().isEmpty());
    QCOMPARE(m_bar->width(), 38);
    QVERIFY(!m_bar->addButton()->isVisible());
}

void TestTabBar::grabs_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void TestTabBar::grabs()
{
    QFETCH(QSize, size);
    const QString suffix = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
    // The rows give window sizes; makeBar() adds 80 px to the canvas height, so they are taken off
    // here.
    makeBar(size - QSize(0, 80));
    m_bar->insertTab(1, QStringLiteral("白板"), kCompact);
    m_bar->insertTab(2, QStringLiteral("第三单元 分数的初步认识.pdf"), kFixed);
    m_bar->insertTab(11, QStringLiteral("练习题"), kNormal);
    m_bar->insertTab(12, QStringLiteral("Fractions and decimals, part two.pptx"), kNormal);
    waitSettled();
    m_bar->setCurrentTab(2);
    // The mouse over the last tab.
    QTest::mouseMove(m_window->windowHandle(), QPoint(5, size.height() - 5));
    QTest::mouseMove(m_window->windowHandle(), centreIn(m_bar->tab(12)->textButton(), m_window.get()));
    QTRY_VERIFY(m_bar->tab(12)->textButton()->underMouse());
    QCoreApplication::processEvents();

    const QImage current = m_bar->tab(2)->grab().toImage();
    QVERIFY(hasColour(current, current.rect(), QColor(51, 129, 255)));
    // Tab 11 is neither current nor under the mouse, so the blue found in tab 2 must come from the
    // mark.
    const QImage other = m_bar->tab(11)->grab().toImage();
    QVERIFY(!hasColour(other, other.rect(), QColor(51, 129, 255)));
    keepGrab(m_window.get(), QStringLiteral("tabbar") + suffix);

    m_bar->setFadeDelayMs(10);
    // The pointer is on the bar until now, so moving it to the middle of the window makes a real
    // leave event that starts the fade.
    QTest::mouseMove(m_window->windowHandle(), QPoint(size.width() / 2, size.height() / 2));
    QTRY_VERIFY(isFaded(m_bar));
    keepGrab(m_window.get(), QStringLiteral("tabbar-faded") + suffix);
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestTabBar)
#include "tst_tabbar.moc"
