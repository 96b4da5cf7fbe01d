// The classroom window's title bar on its own: network quality levels and their icon, what a
// replay hides, where the window buttons sit, the full-screen pair, the pen button's two looks,
// and the signals its controls send.

#include "base/locale.h"
#include "orvane/classroomwindow/room/classroomwndtitlebar.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <climits>

using namespace OV;

namespace {

// Counts the Leave events a widget receives.
class LeaveCounter final : public QObject
{
public:
    // Starts at zero and is never reset, so a check on it covers the whole time the filter has
    // been installed.
    int leaves = 0;

protected:
    // Counts the event before the watched widget handles it. The base class returns false, so the
    // Leave still reaches the widget and its own handling is unchanged.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Leave)
            ++leaves;
        return QObject::eventFilter(watched, event);
    }
};

// How many pixels of a grab are close to a colour.
int pixelsNear(const QImage &image, const QColor &colour)
{
    // Alpha is not compared: a transparent pixel is judged by its stored red, green and blue
    // alone. The image is measured in device pixels, so the count grows with the screen's scale
    // factor.
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may differ by at most 23. For the pen's green (61, 214, 140) that
            // accepts red 38 to 84, green 191 to 237 and blue 117 to 163, which takes in slightly
            // blended edge pixels.
            if (qAbs(c.red() - colour.red()) < 24 && qAbs(c.green() - colour.green()) < 24
                && qAbs(c.blue() - colour.blue()) < 24)
                ++n;
        }
    }
    return n;
}

} // namespace

// Each test builds its own bar, so no widget state passes from one to the next. What they share is
// the string table and the application style sheet that initTestCase() sets up before the first of
// them runs.
class TestClassroomTitlebar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void qualityLevel_data();
    void qualityLevel();
    void qualityIcon();
    void replayHidesTheClassControls_data();
    void replayHidesTheClassControls();
    void windowButtonsAtTheRightEnd_data();
    void windowButtonsAtTheRightEnd();
    void controlsSendSignals();
    void fullScreenPair();
    void penButtonLooks();
    void titleAndCountArePlainText();
};

void TestClassroomTitlebar::initTestCase()
{
    // The tests compare tips and titles with Chinese text, so this table has to be loaded before
    // any bar is built.
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QFile skin(QStringLiteral(":/skin.css"));
    // A failure here fails initTestCase(), and Qt Test then runs none of the test functions, so no
    // look is judged without its style sheet.
    QVERIFY(skin.open(QIODevice::ReadOnly | QIODevice::Text));
    // Set on the application rather than on one widget, so it also applies to every bar the tests
    // create later.
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

// The rows sit on both sides of each limit. Loss counts tenths of a percent and rtt milliseconds:
// good needs loss below 20 and rtt below 150, general needs loss below 80 and rtt below 300, and
// the rest is poor. The worse of the two values decides, so 20 with 10 is general although that
// rtt alone would be good.
void TestClassroomTitlebar::qualityLevel_data()
{
    QTest::addColumn<int>("loss");
    QTest::addColumn<int>("rtt");
    QTest::addColumn<int>("level");
    const int good = ClassroomWndTitlebar::QualityGood;
    const int general = ClassroomWndTitlebar::QualityGeneral;
    const int poor = ClassroomWndTitlebar::QualityPoor;
    QTest::newRow("perfect") << 0 << 0 << good;
    QTest::newRow("just good") << 19 << 149 << good;
    QTest::newRow("loss 2%") << 20 << 10 << general;
    QTest::newRow("rtt 150") << 5 << 150 << general;
    QTest::newRow("just general") << 79 << 299 << general;
    QTest::newRow("loss 8%") << 80 << 10 << poor;
    QTest::newRow("rtt 300") << 5 << 300 << poor;
    QTest::newRow("both bad") << 500 << 2000 << poor;
    // The top of the int range would show a calculation that adds or multiplies before it
    // compares, because the result would overflow and could look like a small value.
    QTest::newRow("largest numbers") << INT_MAX << INT_MAX << poor;
    QTest::newRow("largest loss only") << INT_MAX << 0 << poor;
}

void TestClassroomTitlebar::qualityLevel()
{
    QFETCH(int, loss);
    QFETCH(int, rtt);
    QFETCH(int, level);
    // Called on the class itself, so the limits are tested without a bar or a window.
    QCOMPARE(ClassroomWndTitlebar::qualityLevel(loss, rtt), level);
}

void TestClassroomTitlebar::qualityIcon()
{
    QWidget parent;
    auto *bar = new ClassroomWndTitlebar(kClassModeLive, &parent);
    // The offset of 30 makes the bar's coordinates differ from its parent's. At (0, 0) the
    // position check further down could not tell which of the two qualityIconPos() uses.
    bar->move(0, 30);
    bar->resize(1200, 26);
    parent.resize(1200, 100);
    parent.show();
    // isVisible() is true only when all the ancestors are shown too, so the parent must be up
    // before the icon's state means anything.
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QLabel *icon = bar->qualityIcon();
    // Before any report there is no level, the icon is hidden and its position is the null point,
    // so a caller can tell that there is nothing to point at.
    QVERIFY(!icon->isVisible());
    QCOMPARE(bar->quality(), int(ClassroomWndTitlebar::QualityNone));
    QCOMPARE(bar->qualityIconPos(), QPoint());

    // The first report shows the icon.
    bar->updateNetworkQuality(15, 120);
    QVERIFY(icon->isVisible());
    QCOMPARE(bar->quality(), int(ClassroomWndTitlebar::QualityGood));
    QVERIFY(!icon->pixmap(Qt::ReturnByValue).isNull());
    // 15 tenths of a percent are 1.5%, and the tip shows the whole part only, 1%.
    QCOMPARE(icon->toolTip(), QStringLiteral("延迟: 120ms，丢包率: 1%"));
    // The position is given in the parent's coordinates: the icon's place in the bar plus the
    // bar's own offset.
    QCOMPARE(bar->qualityIconPos(), icon->pos() + QPoint(0, 30));
    QCOMPARE(bar->qualityIconSize(), QSize(20, 20));

    // The same level keeps its picture; the tip always follows the last report.
    const qint64 goodKey = icon->pixmap(Qt::ReturnByValue).cacheKey();
    bar->updateNetworkQuality(3, 40);
    // An unchanged cache key means the label still holds the same pixmap data, which a newly
    // painted copy would not share even if it looked equal.
    QCOMPARE(icon->pixmap(Qt::ReturnByValue).cacheKey(), goodKey);
    QCOMPARE(icon->toolTip(), QStringLiteral("延迟: 40ms，丢包率: 0%"));

    // Each level has its own picture.
    QVector<QImage> pictures{icon->pixmap(Qt::ReturnByValue).toImage()};
    bar->updateNetworkQuality(50, 200);
    QCOMPARE(bar->quality(), int(ClassroomWndTitlebar::QualityGeneral));
    pictures << icon->pixmap(Qt::ReturnByValue).toImage();
    bar->updateNetworkQuality(300, 900);
    QCOMPARE(bar->quality(), int(ClassroomWndTitlebar::QualityPoor));
    QCOMPARE(icon->toolTip(), QStringLiteral("延迟: 900ms，丢包率: 30%"));
    pictures << icon->pixmap(Qt::ReturnByValue).toImage();
    // All three pairs are compared, since two differences alone would still let the first and the
    // last picture be equal.
    QVERIFY(pictures.at(0) != pictures.at(1));
    QVERIFY(pictures.at(1) != pictures.at(2));
    QVERIFY(pictures.at(0) != pictures.at(2));
    // Each picture has twice the side of the 20 by 20 icon.
    for (const QImage &picture : pictures)
        QCOMPARE(picture.size(), QSize(40, 40));
}

void TestClassroomTitlebar::replayHidesTheClassControls_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("classControls");
    QTest::newRow("live") << int(kClassModeLive) << true;
    QTest::newRow("replay") << int(kClassModeReplay) << false;
}

// One flag drives the four class controls, while the title, minimise and close are expected in
// both modes.
void TestClassroomTitlebar::replayHidesTheClassControls()
{
    QFETCH(int, mode);
    QFETCH(bool, classControls);
    // The braces matter: with round brackets this line would declare a function called bar instead
    // of building a title bar.
    ClassroomWndTitlebar bar{ClassMode(mode)};
    bar.resize(1000, 26);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QCOMPARE(bar.height(), 26);
    QCOMPARE(bar.studentCountIcon()->isVisible(), classControls);
    QCOMPARE(bar.studentCountLabel()->isVisible(), classControls);
    QCOMPARE(bar.deviceButton()->isVisible(), classControls);
    QCOMPARE(bar.penButton()->isVisible(), classControls);
    QVERIFY(bar.titleLabel()->isVisible());
    QVERIFY(bar.minimizeButton()->isVisible());
    QVERIFY(bar.closeButton()->isVisible());
    // Neither full-screen button until the window says which state it is in.
    QVERIFY(!bar.fullScreenButton()->isVisible());
    QVERIFY(!bar.leaveFullScreenButton()->isVisible());
}

// Three widths, because positions that are right at one width could be fixed numbers. The buttons
// have to follow the right edge.
void TestClassroomTitlebar::windowButtonsAtTheRightEnd_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("1500") << 1500;
    QTest::newRow("945") << 945;
    QTest::newRow("1920") << 1920;
}

void TestClassroomTitlebar::windowButtonsAtTheRightEnd()
{
    QFETCH(int, width);
    ClassroomWndTitlebar bar{kClassModeLive};
    bar.resize(width, 26);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // Close 15 from the right, full screen 25 from close, minimise 33 from both.
    QCOMPARE(bar.closeButton()->geometry(), QRect(width - 20 - 15, 3, 20, 20));
    // At width 1500 the left edges come to 1465 for close, 1435 for full screen and 1407 for
    // minimise.
    QCOMPARE(bar.fullScreenButton()->geometry(), QRect(width - 40 - 25, 3, 20, 20));
    // Both buttons of the pair take the same rectangle, so changing the state swaps them in place.
    // Neither is visible here, which shows that hidden buttons are positioned too.
    QCOMPARE(bar.leaveFullScreenButton()->geometry(), bar.fullScreenButton()->geometry());
    QCOMPARE(bar.minimizeButton()->geometry(), QRect(width - 60 - 33, 3, 20, 20));
    // The laid-out controls stay left of the window buttons.
    QVERIFY(bar.deviceButton()->geometry().right() < bar.minimizeButton()->x());
    // From left to right the order is pen, device, minimise. QRect::right() is the last column
    // inside the rectangle, so neighbours may touch but not overlap.
    QVERIFY(bar.penButton()->geometry().right() < bar.deviceButton()->x());
}

void TestClassroomTitlebar::controlsSendSignals()
{
    ClassroomWndTitlebar bar{kClassModeLive};
    bar.resize(1200, 26);
    // The full-screen button stays hidden until a state is set, so state 0 comes first to put it
    // on the bar for the click below.
    bar.setFullScreenState(0);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // The spies record only what is sent after they are created, so they have to exist before the
    // first click.
    QSignalSpy minimize(&bar, &ClassroomWndTitlebar::signal_minimizeClicked);
    QSignalSpy maximize(&bar, &ClassroomWndTitlebar::signal_maximizeClicked);
    QSignalSpy closing(&bar, &ClassroomWndTitlebar::signal_closeClicked);
    QSignalSpy device(&bar, &ClassroomWndTitlebar::signal_devSelectClicked);
    QSignalSpy pen(&bar, &ClassroomWndTitlebar::signal_blePenClicked);

    QTest::mouseClick(bar.minimizeButton(), Qt::LeftButton);
    QTest::mouseClick(bar.fullScreenButton(), Qt::LeftButton);
    QTest::mouseClick(bar.closeButton(), Qt::LeftButton);
    // A double click on the bar itself asks for the same thing as the full-screen button. The
    // point lies at half of the bar's height.
    QTest::mouseDClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(400, 13));
    QTest::mouseClick(bar.deviceButton(), Qt::LeftButton);
    QTest::mouseClick(bar.penButton(), Qt::LeftButton);

    QCOMPARE(minimize.count(), 1);
    // One from the full-screen button and one from the double click.
    QCOMPARE(maximize.count(), 2);
    QCOMPARE(closing.count(), 1);
    QCOMPARE(device.count(), 1);
    // The signal carries the button's position in the bar, then its size, so a receiver can place
    // something next to the button without knowing the button itself.
    QCOMPARE(device.at(0).at(0).toPoint(), bar.deviceButton()->pos());
    QCOMPARE(device.at(0).at(1).toSize(), QSize(20, 20));
    QCOMPARE(pen.count(), 1);
    QCOMPARE(pen.at(0).at(0).toPoint(), bar.penButton()->pos());
    QCOMPARE(pen.at(0).at(1).toSize(), QSize(20, 20));
}

void TestClassroomTitlebar::fullScreenPair()
{
    ClassroomWndTitlebar bar{kClassModeLive};
    bar.resize(1200, 26);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    LeaveCounter counter;
    // Installed before the first state change, so the single Leave expected below is the total
    // over both changes.
    bar.fullScreenButton()->installEventFilter(&counter);

    // State 1 stands for a full-screen window, so the button that leaves it is the one shown;
    // state 0 is the reverse.
    bar.setFullScreenState(1);
    QCOMPARE(bar.fullScreenState(), 1);
    QVERIFY(!bar.fullScreenButton()->isVisible());
    QVERIFY(bar.leaveFullScreenButton()->isVisible());

    bar.setFullScreenState(0);
    QVERIFY(bar.fullScreenButton()->isVisible());
    QVERIFY(!bar.leaveFullScreenButton()->isVisible());
    // The shown button is told the pointer left it, so it does not keep a hover look.
    QTRY_COMPARE(counter.leaves, 1);

    // Another value is stored and changes nothing shown.
    bar.setFullScreenState(7);
    // The getter returns 7 as given, while the buttons keep the look of the last known state, 0.
    QCOMPARE(bar.fullScreenState(), 7);
    QVERIFY(bar.fullScreenButton()->isVisible());
    QVERIFY(!bar.leaveFullScreenButton()->isVisible());
}

void TestClassroomTitlebar::penButtonLooks()
{
    ClassroomWndTitlebar bar{kClassModeLive};
    bar.resize(1200, 26);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QPushButton *button = bar.penButton();
    QCOMPARE(button->objectName(), QStringLiteral("BlePenBtn"));
    QCOMPARE(button->toolTip(), QStringLiteral("手写笔未连接"));
    const QColor green(0x3D, 0xD6, 0x8C);
    const QImage idle = button->grab().toImage();
    // The idle look must hold none of this green, otherwise the count taken after connecting would
    // prove nothing.
    QCOMPARE(pixelsNear(idle, green), 0);

    bar.setPenConnected(true);
    // The object name changes with the connection. Style sheet rules can select by that name, so
    // the name and the look have to change together.
    QCOMPARE(button->objectName(), QStringLiteral("BlePenBtnConnected"));
    QCOMPARE(button->toolTip(), QStringLiteral("手写笔已连接"));
    const QImage connected = button->grab().toImage();
    // Asking for more than 20 pixels keeps a few stray blended ones from passing as the connected
    // look.
    QVERIFY(pixelsNear(connected, green) > 20);

    bar.setPenConnected(false);
    QCOMPARE(button->objectName(), QStringLiteral("BlePenBtn"));
    QCOMPARE(button->toolTip(), QStringLiteral("手写笔未连接"));
    // Compared pixel for pixel with the first grab, so nothing of the connected look may remain
    // after a disconnect.
    QCOMPARE(button->grab().toImage(), idle);
}

void TestClassroomTitlebar::titleAndCountArePlainText()
{
    ClassroomWndTitlebar bar{kClassModeLive};
    QCOMPARE(bar.titleLabel()->text(), QStringLiteral("多媒体教室"));
    // Real tags, because a label left on automatic detection would take this text for rich text
    // and render it.
    const QString markup = QStringLiteral("<img src=x> <b>课</b>");
    bar.setTitle(markup);
    QCOMPARE(bar.titleLabel()->text(), markup);
    // text() returns the string unchanged in any format, so this check is the one that proves the
    // tags are shown as typed.
    QCOMPARE(bar.titleLabel()->textFormat(), Qt::PlainText);
    bar.setStudentCount(37);
    QCOMPARE(bar.studentCountLabel()->text(), QStringLiteral("37"));
    QCOMPARE(bar.studentCountLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(bar.studentCountIcon()->toolTip(), QStringLiteral("当前学生人数"));
}

// The tests need widgets and qApp, so the generated main() has to create a QApplication; including
// the widget headers before this macro brings that about.
QTEST_MAIN(TestClassroomTitlebar)
#include "tst_classroomtitlebar.moc"
