// The media control overlay over a stand-in picture: clicks, states, times, the slider's
// press and drag, the key-time mark, the tool bar's hiding and placement, the loop buttons,
// and grabs of each state at the two screen sizes.
#include "base/widgets/labels.h"
#include "orvane/classroomwindow/canvas/mm/mmmasklayer.h"
#include "orvane/classroomwindow/canvas/mm/mmtoolbarslider.h"
#include "tests/support/programlook.h"

#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// The one report a click on the picture may cause, as a column of the click table.
enum class Reported { Nothing, Pause, Play };

// A picture of a single colour under the overlay, as a video would lie there.
std::unique_ptr<QWidget> makePicture(const QSize &size, const QColor &colour = QColor(40, 90, 150))
{
    auto picture = std::make_unique<QWidget>();
    QPalette palette;
    palette.setColor(QPalette::Window, colour);
    picture->setPalette(palette);
    picture->setAutoFillBackground(true);
    picture->resize(size);
    return picture;
}

// Sent straight to the widget and handled before the call returns. The real pointer stays where it
// is, and no button counts as held.
void sendMove(QWidget *to, const QPoint &pos)
{
    QMouseEvent move(QEvent::MouseMove, pos, to->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(to, &move);
}

} // namespace

// Lets the enum travel through the test table's columns. It stands outside the unnamed namespace
// because the macro specialises a Qt template.
Q_DECLARE_METATYPE(Reported)

class TestMMMaskLayer final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clickOnThePicture_data();
    void clickOnThePicture();
    void clickOnTheBarIsTheBars();
    void stateShows_data();
    void stateShows();
    void heldHandleStays();
    void timeTexts_data();
    void timeTexts();
    void tooltipText_data();
    void tooltipText();
    void pressJumpsThere();
    void dragReportsOnce();
    void keyTimeMark();
    void barHidesAfterTheLastMove();
    void barPlacement_data();
    void barPlacement();
    void loopButtons();
    void withoutLoopButtons();
    void controlsDisabled();
    void grabs_data();
    void grabs();

private:
    void make(const QSize &size, MMToolbarView::LoopButtons loop = MMToolbarView::WithLoopButtons);

    std::unique_ptr<QWidget> m_picture;
    // A child of m_picture, which deletes it; never delete it on its own.
    MMMaskLayer *m_mask = nullptr;
};

void TestMMMaskLayer::initTestCase()
{
    loadProgramLook();
}

void TestMMMaskLayer::init()
{
    make(QSize(960, 540));
}

void TestMMMaskLayer::cleanup()
{
    // The tooltip belongs to the application and not to the picture, so it would outlive the
    // widgets and could be read by the next test.
    QToolTip::hideText();
    m_picture.reset();
    m_mask = nullptr;
}

void TestMMMaskLayer::make(const QSize &size, MMToolbarView::LoopButtons loop)
{
    // Replacing the picture deletes the former one together with its overlay, so a test may call
    // make() again after init() to get another size or kind of bar.
    m_picture = makePicture(size);
    m_mask = new MMMaskLayer(loop, m_picture.get());
    m_mask->setGeometry(m_picture->rect());
    m_mask->setTitle(Locale::instance().GetStringFromID(QStringLiteral("IDS_VIDEO_END_TIP")));
    // In seconds. Several tests count on these two minutes: the slider's middle is 60, three
    // quarters are 90, and the total reads "/00:02:00".
    m_mask->setDuration(120);
    m_picture->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_picture.get()));
}

// Only playing and paused answer a click, each by asking for the other. Without controls, no state
// answers.
void TestMMMaskLayer::clickOnThePicture_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("controls");
    QTest::addColumn<Reported>("reported");
    QTest::newRow("playing") << 0 << true << Reported::Pause;
    QTest::newRow("paused") << 1 << true << Reported::Play;
    QTest::newRow("loading") << 2 << true << Reported::Nothing;
    QTest::newRow("ended") << 3 << true << Reported::Nothing;
    QTest::newRow("playing, no controls") << 0 << false << Reported::Nothing;
    QTest::newRow("paused, no controls") << 1 << false << Reported::Nothing;
    QTest::newRow("loading, no controls") << 2 << false << Reported::Nothing;
    QTest::newRow("ended, no controls") << 3 << false << Reported::Nothing;
}

void TestMMMaskLayer::clickOnThePicture()
{
    QFETCH(int, state);
    QFETCH(bool, controls);
    QFETCH(Reported, reported);
    m_mask->setState(state);
    m_mask->setControlsEnabled(controls);
    QSignalSpy play(m_mask, &MMMaskLayer::signal_play);
    QSignalSpy pause(m_mask, &MMMaskLayer::signal_pause);

    // The point is clear of the bar, which at 960x540 covers the rows 480 to 519.
    QTest::mouseClick(m_mask, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // The right button must add nothing: if it counted too, one of the two spies would hold a
    // report too many.
    QTest::mouseClick(m_mask, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));

    QCOMPARE(pause.count(), reported == Reported::Pause ? 1 : 0);
    QCOMPARE(play.count(), reported == Reported::Play ? 1 : 0);
}

// The bar's own click is one report: it does not also fall through to the picture below.
void TestMMMaskLayer::clickOnTheBarIsTheBars()
{
    m_mask->setState(0);
    QSignalSpy play(m_mask, &MMMaskLayer::signal_play);
    QSignalSpy pause(m_mask, &MMMaskLayer::signal_pause);
    QPushButton *pauseButton = m_mask->toolbar()->pauseButton();
    QVERIFY(pauseButton->isVisible());

    QTest::mouseClick(pauseButton, Qt::LeftButton);
    QCOMPARE(pause.count(), 1);
    // The bar swaps its buttons on the click itself; the test does not call setState() in between.
    QVERIFY(m_mask->toolbar()->playButton()->isVisible());
    QVERIFY(!pauseButton->isVisible());
    QVERIFY(!m_mask->toolbar()->isPlaying());

    // A click on the bar's empty part is the bar's too.
    QTest::mouseClick(m_mask->toolbar(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 20));
    // A plain label leaves the mouse to its parent, so this click climbs to the bar and has to
    // stop there. If it reached the overlay as a play, the count of 1 at the end would catch it.
    QTest::mouseClick(m_mask->toolbar()->currentTimeLabel(), Qt::LeftButton);
    QCOMPARE(pause.count(), 1);

    QTest::mouseClick(m_mask->toolbar()->playButton(), Qt::LeftButton);
    QCOMPARE(play.count(), 1);
    QVERIFY(m_mask->toolbar()->isPlaying());
}

// The play button has no column of its own, since it is shown exactly when the pause button is
// not. Only state 0 shows the pause button.
void TestMMMaskLayer::stateShows_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("pauseIcon");
    QTest::addColumn<bool>("endToast");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("pauseButton");
    QTest::newRow("0 playing") << 0 << false << false << false << true;
    QTest::newRow("1 paused") << 1 << true << false << false << false;
    QTest::newRow("2 loading") << 2 << false << false << true << false;
    QTest::newRow("3 ended") << 3 << false << true << false << false;
}

void TestMMMaskLayer::stateShows()
{
    QFETCH(int, state);
    QFETCH(bool, pauseIcon);
    QFETCH(bool, endToast);
    QFETCH(bool, loading);
    QFETCH(bool, pauseButton);
    // From every other state, so that each row shows and hides what it must.
    for (int before : {0, 1, 2, 3}) {
        // The list includes the state under test, so setting the same state twice is covered as
        // well.
        m_mask->setState(before);
        m_mask->setState(state);
        const QByteArray from = QByteArray("from ") + QByteArray::number(before);
        QCOMPARE(m_mask->state(), state);
        QVERIFY2(m_mask->pauseIcon()->isVisible() == pauseIcon, from);
        QVERIFY2(m_mask->endToast()->isVisible() == endToast, from);
        QVERIFY2(m_mask->loadingAnimation()->isVisible() == loading, from);
        QVERIFY2(m_mask->loadingBackdrop()->isVisible() == loading, from);
        // The movie may run only while it is seen; hiding the label alone would not stop it.
        QVERIFY2((m_mask->loadingMovie()->state() == QMovie::Running) == loading, from);
        QVERIFY2(m_mask->toolbar()->pauseButton()->isVisible() == pauseButton, from);
        QVERIFY2(m_mask->toolbar()->playButton()->isVisible() == !pauseButton, from);
    }
    QCOMPARE(m_mask->endToast()->text(), QStringLiteral("视频播放结束"));
    QVERIFY(m_mask->loadingMovie()->isValid());

    // Other values are only kept.
    m_mask->setState(7);
    // The number is stored, but the overlay goes on showing what the last known state put there.
    QCOMPARE(m_mask->state(), 7);
    QCOMPARE(m_mask->pauseIcon()->isVisible(), pauseIcon);
    QCOMPARE(m_mask->endToast()->isVisible(), endToast);
}

void TestMMMaskLayer::heldHandleStays()
{
    MMToolbarSlider *slider = m_mask->toolbar()->slider();
    m_mask->setPosition(10);
    QCOMPARE(m_mask->sliderValue(), 10);

    const QPoint middle(slider->width() / 2, slider->height() / 2);
    // Half of 120 s. The margin of 1 covers the integer division of the width and the rounding to
    // whole seconds.
    const int held = slider->valueAt(middle.x());
    QVERIFY(qAbs(held - 60) <= 1);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, middle);
    QCOMPARE(m_mask->sliderValue(), held);
    QVERIFY(m_mask->toolbar()->isSliderPressed());
    m_mask->setPosition(11);
    // While the handle is held, a playback update moves neither the handle nor the time text. The
    // text still reads 10 although the handle jumped to the middle and 11 was reported.
    QCOMPARE(m_mask->sliderValue(), held);
    QCOMPARE(m_mask->toolbar()->currentTimeLabel()->text(), QStringLiteral("00:00:10"));

    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, middle);
    // The release lets updates through again, and the next one pulls the handle back from the
    // middle to 12.
    m_mask->setPosition(12);
    QCOMPARE(m_mask->sliderValue(), 12);
    QCOMPARE(m_mask->toolbar()->currentTimeLabel()->text(), QStringLiteral("00:00:12"));
}

void TestMMMaskLayer::timeTexts_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("current");
    QTest::newRow("0") << 0 << QStringLiteral("00:00:00");
    QTest::newRow("59") << 59 << QStringLiteral("00:00:59");
    QTest::newRow("125") << 125 << QStringLiteral("00:02:05");
    QTest::newRow("3725") << 3725 << QStringLiteral("01:02:05");
    // Hours do not wrap at a day: 90061 is 25 x 3600 + 61, hence 25:01:01.
    QTest::newRow("a day and more") << 90061 << QStringLiteral("25:01:01");
}

void TestMMMaskLayer::timeTexts()
{
    QFETCH(int, seconds);
    QFETCH(QString, current);
    // What make() leaves behind: position 0 and a duration of 120 s.
    QCOMPARE(m_mask->toolbar()->currentTimeLabel()->text(), QStringLiteral("00:00:00"));
    QCOMPARE(m_mask->toolbar()->totalTimeLabel()->text(), QStringLiteral("/00:02:00"));
    // The duration comes first because a slider cuts its value to its range: with the maximum
    // still at 120, a position of 3725 would end up as 120.
    m_mask->setDuration(seconds);
    m_mask->setPosition(seconds);
    QCOMPARE(m_mask->toolbar()->currentTimeLabel()->text(), current);
    QCOMPARE(m_mask->toolbar()->totalTimeLabel()->text(), QLatin1Char('/') + current);
    QCOMPARE(m_mask->toolbar()->slider()->maximum(), seconds);
    QCOMPARE(m_mask->sliderValue(), seconds);
}

// Unlike the bar's own texts, the tooltip leaves the hours out below one hour; 3599 and 3600 stand
// on either side of that border.
void TestMMMaskLayer::tooltipText_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("tip");
    QTest::newRow("125") << 125 << QStringLiteral("02:05");
    QTest::newRow("3599") << 3599 << QStringLiteral("59:59");
    QTest::newRow("3600") << 3600 << QStringLiteral("01:00:00");
    QTest::newRow("3725") << 3725 << QStringLiteral("01:02:05");
}

// The tooltip of a drag, as the slider itself reports the move.
void TestMMMaskLayer::tooltipText()
{
    QFETCH(int, seconds);
    QFETCH(QString, tip);
    // Long enough for the largest row, 3725, to lie within the slider's range.
    m_mask->setDuration(4000);
    MMToolbarSlider *slider = m_mask->toolbar()->slider();
    QSignalSpy moved(slider, &QSlider::sliderMoved);
    // QSlider emits sliderMoved only while the handle is down, so the position is set between
    // these two calls.
    slider->setSliderDown(true);
    slider->setSliderPosition(seconds);
    slider->setSliderDown(false);
    QCOMPARE(moved.count(), 1);
    QTRY_COMPARE(QToolTip::text(), tip);
}

void TestMMMaskLayer::pressJumpsThere()
{
    // A press goes straight to the value under the pointer instead of moving by a page step, but
    // the overlay reports a new position only on release. Holding the handle therefore does not
    // seek.
    m_mask->setDuration(200);
    MMToolbarSlider *slider = m_mask->toolbar()->slider();
    QSignalSpy pressed(slider, &MMToolbarSlider::signal_mousePress);
    QSignalSpy changed(m_mask, &MMMaskLayer::signal_posChanged);
    const QPoint quarter(slider->width() / 4, slider->height() / 2);
    // The same truncation as the slider's own: with a width of 402, x is 100 and 200 x 100 / 402 =
    // 49.75 becomes 49. The check below keeps the expected value itself near 50.
    const int expected = int(200.0 * quarter.x() / slider->width());
    QVERIFY(qAbs(expected - 50) <= 1);

    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, quarter);
    QCOMPARE(m_mask->sliderValue(), expected);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(changed.count(), 0);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, quarter);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), expected);

    // Both ends are reachable and nothing lies beyond them.
    QCOMPARE(slider->valueAt(0), 0);
    // The width is already one past the last pixel, and a drag can leave the slider while the
    // button is held, so values past the end stay at the maximum.
    QCOMPARE(slider->valueAt(slider->width()), 200);
    QCOMPARE(slider->valueAt(slider->width() + 50), 200);
}

// A drag ends in both the slider's release and the mouse's: still one position, one seek.
void TestMMMaskLayer::dragReportsOnce()
{
    MMToolbarSlider *slider = m_mask->toolbar()->slider();
    QSignalSpy changed(m_mask, &MMMaskLayer::signal_posChanged);
    QSignalSpy released(slider, &QSlider::sliderReleased);
    QSignalSpy mouseReleased(slider, &MMToolbarSlider::signal_mouseRelease);
    const int y = slider->height() / 2;
    const QPoint from(slider->width() / 4, y);
    const QPoint to(slider->width() * 3 / 4, y);

    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, from);
    QVERIFY(slider->isSliderDown());
    // A move has no button of its own, but the left one must be named as held for the slider to
    // take this as a drag.
    QMouseEvent drag(QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(slider, &drag);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, to);

    QCOMPARE(released.count(), 1);
    QCOMPARE(mouseReleased.count(), 1);
    // Both kinds of release came in above, yet only one position may go out; a second would make
    // the player seek twice.
    QCOMPARE(changed.count(), 1);
    // Three quarters of 120 s, with room for pixel rounding.
    QVERIFY(qAbs(changed.at(0).at(0).toInt() - 90) <= 2);
    QCOMPARE(changed.at(0).at(0).toInt(), m_mask->sliderValue());
    QVERIFY(!m_mask->toolbar()->isSliderPressed());
}

void TestMMMaskLayer::keyTimeMark()
{
    MMToolbarView *bar = m_mask->toolbar();
    // Without a mark there is nothing to place the label over, so the call must leave no label.
    m_mask->createKeyTimeLabel();
    QVERIFY(!m_mask->keyTimeLabel());
    // A mark has to lie strictly inside the clip: the start, the very end and negative times are
    // refused, and the second stays at -1.
    m_mask->setKeyTimeMark(0);
    m_mask->setKeyTimeMark(120);
    m_mask->setKeyTimeMark(-5);
    QVERIFY(!bar->keyTimeMark());
    QCOMPARE(bar->keyTimeSecond(), -1);

    m_mask->setKeyTimeMark(30);
    QLabel *mark = bar->keyTimeMark();
    QVERIFY(mark);
    QVERIFY(mark->isVisible());
    QCOMPARE(mark->size(), QSize(4, 14));
    MMToolbarSlider *slider = bar->slider();
    // Computed in float and in this order so that it truncates to the same pixel as the mark. With
    // a slider 480 wide, 480 / 120 x 30 puts it 120 pixels after the slider's left edge.
    const int expectedX = slider->x() + int(float(slider->width()) / 120.0f * 30.0f);
    QCOMPARE(mark->pos(), QPoint(expectedX, 13));

    m_mask->setKeyTimeMark(90);
    QCOMPARE(bar->keyTimeMark(), mark);
    // A second call keeps the same label in its first place and changes only the second it stands
    // for, which the press below then reports.
    QCOMPARE(mark->pos(), QPoint(expectedX, 13));
    QCOMPARE(bar->keyTimeSecond(), 90);

    m_mask->createKeyTimeLabel();
    QLabel *label = m_mask->keyTimeLabel();
    QVERIFY(label);
    QCOMPARE(label->size(), QSize(76, 33));
    QVERIFY(!label->isVisible());
    // The mark's position is relative to the bar and the label's to the overlay, so it is mapped
    // before the two are compared.
    const QPoint markInMask = mark->mapTo(m_mask, QPoint(0, 0));
    // For the even width of 76, QRect::center() rounds down to left + 37, one short of the half;
    // hence the 1 taken off.
    QCOMPARE(label->geometry().center().x(), markInMask.x() + mark->width() / 2 - 1);
    // QRect::bottom() is the last row inside, so one is added. The gap between label and mark is
    // one mark height, 14 pixels.
    QCOMPARE(label->geometry().bottom() + 1, markInMask.y() - mark->height());

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(mark, &enter);
    QVERIFY(label->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(mark, &leave);
    QVERIFY(!label->isVisible());

    QSignalSpy changed(m_mask, &MMMaskLayer::signal_posChanged);
    // The press alone is enough, with no release, and it reports the mark's second rather than a
    // value read from the pointer's place.
    QTest::mousePress(mark, Qt::LeftButton, Qt::NoModifier, QPoint(2, 7));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 90);

    QApplication::sendEvent(mark, &enter);
    QVERIFY(label->isVisible());
    // No leave event is sent to the mark here. The label lies above the bar and has to go with it
    // all the same.
    bar->hide();
    QVERIFY(!label->isVisible());
}

void TestMMMaskLayer::barHidesAfterTheLastMove()
{
    QCOMPARE(m_mask->hideDelayMs(), 3000);
    // Shortens the default of three seconds so that the test need not sit through it.
    m_mask->setHideDelayMs(60);
    MMToolbarView *bar = m_mask->toolbar();
    QVERIFY(bar->isVisible());
    // Shown with the overlay: it hides without any move.
    QTRY_VERIFY(!bar->isVisible());

    sendMove(m_mask, QPoint(50, 50));
    QVERIFY(bar->isVisible());
    QTRY_VERIFY(!bar->isVisible());

    // Resting on the bar keeps it: the pointer's last move lies on it, so no countdown runs.
    sendMove(m_mask, QPoint(50, 50));
    // The bar's geometry is in the overlay's coordinates, the same ones sendMove() takes for the
    // overlay.
    sendMove(m_mask, bar->geometry().center());
    // Serves as a plain wait that keeps events running: the timer sets the object name after four
    // delays, 240 ms here, and the spy wakes on that. The signal comes only when the name really
    // changes, so this name works once.
    QSignalSpy later(this, &QObject::objectNameChanged);
    QTimer::singleShot(m_mask->hideDelayMs() * 4, this, [this] { setObjectName(QStringLiteral("later")); });
    QVERIFY(later.wait(2000));
    QVERIFY(bar->isVisible());

    // Off the bar again: the countdown starts from that move.
    sendMove(m_mask, QPoint(50, 50));
    QVERIFY(bar->isVisible());
    QTRY_VERIFY(!bar->isVisible());
}

void TestMMMaskLayer::barPlacement_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("1366x768") << QSize(1366, 768);
    QTest::newRow("odd 1001x601") << QSize(1001, 601);
}

void TestMMMaskLayer::barPlacement()
{
    QFETCH(QSize, size);
    make(size);
    const QRect bar = m_mask->toolbar()->geometry();
    // Whole pixels: 1001 x 3 / 4 gives 750 and leaves 251, which cannot be split evenly. That is
    // why the side margins may differ by one.
    QCOMPARE(bar.width(), size.width() * 3 / 4);
    QCOMPARE(bar.height(), 40);
    // QRect::right() is the last column inside, so the right margin is counted from size.width() -
    // 1.
    QVERIFY(qAbs(bar.left() - (size.width() - 1 - bar.right())) <= 1);
    QCOMPARE(bar.bottom() + 1, size.height() - 20);
    for (QWidget *middle : {static_cast<QWidget *>(m_mask->pauseIcon()), static_cast<QWidget *>(m_mask->endToast()),
                            static_cast<QWidget *>(m_mask->loadingBackdrop()),
                            static_cast<QWidget *>(m_mask->loadingAnimation())}) {
        QVERIFY(qAbs(middle->geometry().center().x() - m_mask->rect().center().x()) <= 1);
        QVERIFY(qAbs(middle->geometry().center().y() - m_mask->rect().center().y()) <= 1);
    }
    // Nothing in the bar's row is squeezed out of it.
    MMToolbarView *toolbar = m_mask->toolbar();
    for (QWidget *part : toolbar->findChildren<QWidget *>()) {
        // Hidden parts are passed over, such as whichever button of the play and pause pair is not
        // in use.
        if (part->isVisible())
            QVERIFY2(toolbar->rect().contains(part->geometry()), qPrintable(part->objectName()));
    }
}

// The visible button shows the present mode and a click on it asks for the other one: the
// single-play button is up at first, and its click is the wish to loop.
void TestMMMaskLayer::loopButtons()
{
    MMToolbarView *bar = m_mask->toolbar();
    QVERIFY(bar->hasLoopButtons());
    QCOMPARE(bar->loopButton()->toolTip(), QStringLiteral("循环播放"));
    QCOMPARE(bar->notLoopButton()->toolTip(), QStringLiteral("单次播放"));
    QVERIFY(!bar->loopButton()->isVisible());
    QVERIFY(bar->notLoopButton()->isVisible());

    QSignalSpy loop(m_mask, &MMMaskLayer::signal_loopClicked);
    QSignalSpy notLoop(m_mask, &MMMaskLayer::signal_notLoopClicked);
    QTest::mouseClick(bar->notLoopButton(), Qt::LeftButton);
    QCOMPARE(notLoop.count(), 1);
    // The overlay waits to be told.
    QVERIFY(bar->notLoopButton()->isVisible());
    m_mask->setLoop(true);
    QVERIFY(bar->loopButton()->isVisible());
    QVERIFY(!bar->notLoopButton()->isVisible());
    QTest::mouseClick(bar->loopButton(), Qt::LeftButton);
    QCOMPARE(loop.count(), 1);
    m_mask->setLoop(false);
    QVERIFY(!bar->loopButton()->isVisible());
    QVERIFY(bar->notLoopButton()->isVisible());
    // One report for each of the two clicks; setLoop() itself reports nothing, so a mode set from
    // outside does not echo back.
    QCOMPARE(loop.count() + notLoop.count(), 2);
}

void TestMMMaskLayer::withoutLoopButtons()
{
    make(QSize(960, 540), MMToolbarView::WithoutLoopButtons);
    MMToolbarView *bar = m_mask->toolbar();
    QVERIFY(!bar->hasLoopButtons());
    QVERIFY(!bar->findChild<QPushButton *>(QStringLiteral("MMToolbarLoopBtn")));
    QVERIFY(!bar->findChild<QPushButton *>(QStringLiteral("MMToolbarNotLoopBtn")));
    // Both calls would touch the loop buttons, so they must cope with a bar that has none.
    m_mask->setLoop(true);
    m_mask->setControlsEnabled(false);
    // Play and pause are all that is left.
    QCOMPARE(bar->findChildren<QPushButton *>().size(), 2);
}

void TestMMMaskLayer::controlsDisabled()
{
    MMToolbarView *bar = m_mask->toolbar();
    m_mask->setControlsEnabled(false);
    QVERIFY(!m_mask->controlsEnabled());
    for (QWidget *control : {static_cast<QWidget *>(bar->slider()), static_cast<QWidget *>(bar->playButton()),
                             static_cast<QWidget *>(bar->pauseButton()), static_cast<QWidget *>(bar->loopButton()),
                             static_cast<QWidget *>(bar->notLoopButton())})
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    QSignalSpy changed(m_mask, &MMMaskLayer::signal_posChanged);
    // The click lands on a disabled slider and must not turn into a seek.
    QTest::mouseClick(bar->slider(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QCOMPARE(changed.count(), 0);
    m_mask->setControlsEnabled(true);
    QVERIFY(bar->slider()->isEnabled());
    QVERIFY(bar->loopButton()->isEnabled());
}

// Two screen sizes by four states make eight rows, named in the manner of "1366x768 state 2".
void TestMMMaskLayer::grabs_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("state");
    for (const QSize &size : {QSize(1920, 1080), QSize(1366, 768)}) {
        for (int state : {0, 1, 2, 3}) {
            const QByteArray name = QByteArray::number(size.width()) + "x" + QByteArray::number(size.height())
                + " state " + QByteArray::number(state);
            QTest::newRow(name.constData()) << size << state;
        }
    }
}

// The styled overlay over a white picture: the bar is dark and half clear, the handle white,
// the track grey after the handle, the middle picture where the state says.
void TestMMMaskLayer::grabs()
{
    QFETCH(QSize, size);
    QFETCH(int, state);
    // Built here and not through make(), for the white ground and the shorter clip. The assignment
    // deletes the picture from init() along with its overlay, so m_mask is set again at once.
    m_picture = makePicture(size, Qt::white);
    m_mask = new MMMaskLayer(MMToolbarView::WithLoopButtons, m_picture.get());
    m_mask->setGeometry(m_picture->rect());
    m_mask->setTitle(Locale::instance().GetStringFromID(QStringLiteral("IDS_VIDEO_END_TIP")));
    m_mask->setDuration(20);
    // Seven of 20 s puts the handle about a third along; at the end it is back at the start.
    // Either way the right end of the track lies beyond the handle.
    m_mask->setPosition(state == 3 ? 0 : 7);
    m_mask->setState(state);
    m_picture->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_picture.get()));
    // Set only once the window is shown, because the mark is placed from the slider's width at
    // that moment and later calls do not move it.
    m_mask->setKeyTimeMark(15);

    const QImage image = m_picture->grab().toImage();
    const QRect bar = m_mask->toolbar()->geometry();
    // Ten pixels in from the bar's left edge. A half clear dark bar over white comes out as a
    // middling dark grey; an opaque or a missing one would fall outside the range.
    const QColor barGround = image.pixelColor(bar.left() + 10, bar.center().y());
    QVERIFY2(barGround.red() > 60 && barGround.red() < 90 && barGround.red() == barGround.blue(),
             qPrintable(barGround.name()));
    // The slider's geometry is relative to the bar, so it is moved into the picture's coordinates,
    // which are also the image's at a scale factor of 1.
    const QRect slider = m_mask->toolbar()->slider()->geometry().translated(bar.topLeft());
    const QColor after = image.pixelColor(slider.right() - 12, slider.center().y());
    QVERIFY2(after.red() > 120 && after.red() < 170, qPrintable(after.name()));
    const QPoint middle = m_mask->rect().center();
    const QColor centre = image.pixelColor(middle);
    // Playing shows nothing in the middle, so the white comes through untouched; each other state
    // puts something darker there.
    if (state == 0)
        QCOMPARE(centre, QColor(Qt::white));
    else
        QVERIFY2(centre.lightness() < 200, qPrintable(centre.name()));
    keepGrab(m_picture.get(), QStringLiteral("mmmask_%1x%2_state%3").arg(size.width()).arg(size.height()).arg(state));
}

QTEST_MAIN(TestMMMaskLayer)
#include "tst_mmmasklayer.moc"
