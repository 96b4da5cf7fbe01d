// The bottom bar alone in a classroom-sized window: the hand-up lock, the chat badge and its
// sizes, the identities that hide hand-up, button positions and checked states, and grabs.
#include "orvane/classroomwindow/canvas/toolbar/mainbottombarview.h"
#include "toolbartestsupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

using namespace OV;
using namespace OV::Test;

class TestBottomBar final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void handUpLocksForAWhile();
    void chatClearsTheBadge();
    void badgeSize_data();
    void badgeSize();
    void identityShowsHandUp_data();
    void identityShowsHandUp();
    void buttonPosition_data();
    void buttonPosition();
    void checkedButtons_data();
    void checkedButtons();
    void grabs_data();
    void grabs();

private:
    void makeBar(const QSize &windowSize = QSize(1920, 1080));

    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child, so it is cleared when the window goes.
    MainBottombarView *m_bar = nullptr;
};

void TestBottomBar::initTestCase()
{
    loadProgramLook();
}

void TestBottomBar::init()
{
    makeBar();
}

void TestBottomBar::cleanup()
{
    m_window.reset();
    m_bar = nullptr;
}

// As the canvas places it: at the bottom-right corner.
void TestBottomBar::makeBar(const QSize &windowSize)
{
    m_window = makeWindow(windowSize);
    m_bar = new MainBottombarView(m_window.get());
    // Identity 6 is the student, who has the hand-up button. It is set before adjustSize() because
    // hiding a button changes the width, and the corner position is worked out from the final
    // size.
    m_bar->updateForIdentity(6);
    m_bar->adjustSize();
    m_bar->move(windowSize.width() - m_bar->width(), windowSize.height() - m_bar->height());
    showWindow(m_window.get());
}

void TestBottomBar::handUpLocksForAWhile()
{
    // The default is checked, then cut to 80 ms: QTRY_VERIFY gives up after five seconds, too
    // close to a 5000 ms lock.
    QCOMPARE(m_bar->handUpLockMs(), 5000);
    m_bar->setHandUpLockMs(80);
    QPushButton *handUp = m_bar->button(1);
    QSignalSpy spy(m_bar, &MainBottombarView::buttonClicked);

    // Started before the click, so the measured time covers the whole lock. The limit is 75 and
    // not 80 to allow for a timer that fires slightly early.
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(handUp, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    QVERIFY(handUp->isChecked());
    QVERIFY(!handUp->isEnabled());
    // Locked: a second click reaches nothing.
    QTest::mouseClick(handUp, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);

    QTRY_VERIFY(handUp->isEnabled());
    QVERIFY(clock.elapsed() >= 75);
    // The end of the lock also unchecks the button, and the next click locks it again just as the
    // first did.
    QVERIFY(!handUp->isChecked());
    QTest::mouseClick(handUp, Qt::LeftButton);
    QCOMPARE(spy.count(), 2);
    QVERIFY(!handUp->isEnabled());
}

void TestBottomBar::chatClearsTheBadge()
{
    for (int i = 0; i < 12; ++i)
        m_bar->increaseChatCount();
    QLabel *badge = m_bar->chatCountLabel();
    QVERIFY(badge->isVisible());
    QCOMPARE(badge->text(), QStringLiteral("12"));

    QSignalSpy spy(m_bar, &MainBottombarView::buttonClicked);
    // Opening the chat both reports id 2 and resets the count: badge hidden, number and text back
    // to 0.
    QTest::mouseClick(m_bar->button(2), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 2);
    QVERIFY(!badge->isVisible());
    QCOMPARE(m_bar->chatCount(), 0);
    QCOMPARE(badge->text(), QStringLiteral("0"));

    // Counting starts again from one.
    m_bar->increaseChatCount();
    QCOMPARE(badge->text(), QStringLiteral("1"));
    // The user list clears nothing.
    QTest::mouseClick(m_bar->button(3), Qt::LeftButton);
    // The spy still holds the chat click at index 0, so this click is at index 1.
    QCOMPARE(spy.at(1).at(0).toInt(), 3);
    QCOMPARE(m_bar->chatCount(), 1);
}

void TestBottomBar::badgeSize_data()
{
    QTest::addColumn<int>("count");
    // One digit gets a 20x20 badge, two or more a 28 wide one; three digits do not widen it
    // further.
    QTest::addColumn<QSize>("size");
    QTest::newRow("1") << 1 << QSize(20, 20);
    QTest::newRow("9") << 9 << QSize(20, 20);
    QTest::newRow("10") << 10 << QSize(28, 20);
    QTest::newRow("100") << 100 << QSize(28, 20);
}

void TestBottomBar::badgeSize()
{
    QFETCH(int, count);
    QFETCH(QSize, size);
    QLabel *badge = m_bar->chatCountLabel();
    QVERIFY(!badge->isVisible());
    for (int i = 0; i < count; ++i)
        m_bar->increaseChatCount();
    QVERIFY(badge->isVisible());
    QCOMPARE(badge->parentWidget(), m_bar->button(2));
    QCOMPARE(badge->size(), size);
    // The right edge stays at x = 44 in the chat button's own coordinates: a 20 wide badge starts
    // at 24, a 28 wide one at 16.
    QCOMPARE(badge->pos(), QPoint(44 - size.width(), 0));
    QCOMPARE(badge->text(), QString::number(count));
}

void TestBottomBar::identityShowsHandUp_data()
{
    QTest::addColumn<int>("identity");
    QTest::addColumn<bool>("handUpShown");
    QTest::newRow("student") << 6 << true;
    QTest::newRow("teacher") << 9 << false;
    QTest::newRow("assistant") << 12 << false;
    QTest::newRow("unknown") << 0 << false;
}

void TestBottomBar::identityShowsHandUp()
{
    QFETCH(int, identity);
    QFETCH(bool, handUpShown);
    // init() has already applied the student identity, so the other rows prove that a visible
    // hand-up button is hidden again.
    m_bar->updateForIdentity(identity);
    QCOMPARE(m_bar->button(1)->isVisible(), handUpShown);
    QVERIFY(m_bar->button(2)->isVisible());
    QVERIFY(m_bar->button(3)->isVisible());
}

void TestBottomBar::buttonPosition_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("relativeToBar");
    QTest::newRow("hand-up in the window") << 1 << false;
    QTest::newRow("chat in the window") << 2 << false;
    QTest::newRow("user list in the bar") << 3 << true;
    QTest::newRow("no button 4") << 4 << false;
    QTest::newRow("no button 0 in the bar") << 0 << true;
}

void TestBottomBar::buttonPosition()
{
    QFETCH(int, id);
    QFETCH(bool, relativeToBar);
    // With the bar as reference the result is the button's place in the bar; with null it is the
    // place in the window, the bar's position added.
    const QPoint position = m_bar->buttonPosition(id, relativeToBar ? m_bar : nullptr);
    QPushButton *button = m_bar->button(id);
    // button() gives null for an unknown id and the position falls back to (0, 0). The last check
    // keeps a real button from passing with that same fallback.
    if (!button) {
        QCOMPARE(position, QPoint(0, 0));
        return;
    }
    const QPoint expected = relativeToBar ? button->pos() : m_bar->pos() + button->pos();
    QCOMPARE(position, expected);
    QVERIFY(position != QPoint(0, 0));
}

void TestBottomBar::checkedButtons_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("chat") << 2;
    QTest::newRow("user list") << 3;
    QTest::newRow("no such button") << 7;
}

void TestBottomBar::checkedButtons()
{
    QFETCH(int, id);
    // Setting one button leaves the other two unchecked, and 7 matches no button, so all three
    // stay unchecked.
    m_bar->setButtonChecked(id, true);
    for (int button : {1, 2, 3})
        QCOMPARE(m_bar->button(button)->isChecked(), button == id);
    if (m_bar->button(id)) {
        // A click toggles it; the canvas sets it again from its window.
        QTest::mouseClick(m_bar->button(id), Qt::LeftButton);
        QVERIFY(!m_bar->button(id)->isChecked());
        m_bar->setButtonChecked(id, true);
        QVERIFY(m_bar->button(id)->isChecked());
        m_bar->setButtonChecked(id, false);
        QVERIFY(!m_bar->button(id)->isChecked());
    }
}

void TestBottomBar::grabs_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void TestBottomBar::grabs()
{
    QFETCH(QSize, size);
    const QString suffix = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
    // init() has made a 1920x1080 bar already. Assigning the new window destroys the old one
    // together with its bar, and m_bar is then pointed at the new bar.
    makeBar(size);
    QVERIFY(QRect(QPoint(0, 0), size).contains(m_bar->geometry()));
    for (int i = 0; i < 9; ++i)
        m_bar->increaseChatCount();
    QLabel *badge = m_bar->chatCountLabel();
    const QImage nine = badge->grab().toImage();
    // The badge's red, away from its digits and its round edge.
    QCOMPARE(nine.pixelColor(3, 10).name(), QStringLiteral("#f14970"));
    keepGrab(m_window.get(), QStringLiteral("bottombar-badge9") + suffix);

    m_bar->increaseChatCount();
    // With two digits the badge is 28 wide, so its red is looked for again, one column further in.
    QCOMPARE(badge->grab().toImage().pixelColor(4, 10).name(), QStringLiteral("#f14970"));
    // A minute is far longer than the pictures take, so the button does not unlock before the
    // grab.
    m_bar->setHandUpLockMs(60000);
    QTest::mouseClick(m_bar->button(1), Qt::LeftButton);
    QVERIFY(!m_bar->button(1)->isEnabled());
    // A locked hand-up shows its blue "Pressed" picture.
    QCOMPARE(m_bar->button(1)->grab().toImage().pixelColor(8, 22).name(), QStringLiteral("#3381ff"));
    // The user list button must not be this blue at the same spot, or the check above would prove
    // nothing about locking.
    QVERIFY(m_bar->button(3)->grab().toImage().pixelColor(8, 22).name() != QStringLiteral("#3381ff"));
    keepGrab(m_window.get(), QStringLiteral("bottombar-badge10-handup-locked") + suffix);
}

QTEST_MAIN(TestBottomBar)
#include "tst_bottombar.moc"
