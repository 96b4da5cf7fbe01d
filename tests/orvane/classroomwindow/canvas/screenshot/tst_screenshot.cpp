/*
 * Drives the real screenshot overlay with synthetic mouse and key events over a made-up desktop,
 * then compares geometry, labels, signals and picture pixels with worked-out numbers. Two hooks on
 * OEScreenshot replace the outside world: the desktop grabber, set anew by open(), and the window
 * finder, set once and answering from m_window. The finder and the pixel ratio outlive an overlay,
 * so init() resets what a test may have changed in them. One test goes another way and asks
 * xWindowAt() about real windows.
 */
#include "orvane/classroomwindow/canvas/screenshot/oescreenshot.h"
#include "tests/support/owndisplaymain.h"
#include "tests/support/programlook.h"

#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A desktop of known colours: a gradient so every pixel tells where it came from, and a
// "window" of a flat colour.
QPixmap frozenDesktop(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // Blue goes up by 16 for each full 256 in x or y, so (300, 200) becomes (44, 200, 16) while
    // (44, 200) has a blue of 0.
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256 + y / 256) * 16 % 256));
    }
    return QPixmap::fromImage(image);
}

QRgb pixelOf(const QPixmap &pixmap, QPoint p)
{
    return pixmap.copy(QRect(p, QSize(1, 1))).toImage().pixel(0, 0);
}

class TestScreenshot : public QObject
{
    Q_OBJECT

    QRect m_window; // what the injected finder reports
    int m_finderCalls = 0;

    OEScreenshot *open(QSize desktop = QSize(1920, 1080))
    {
        // The grabber goes in before the overlay is built and shown, so whichever step grabs gets
        // the fake. It captures the size by value because it stays installed after this call
        // returns.
        OEScreenshot::setDesktopGrabber([desktop] { return frozenDesktop(desktop); });
        auto *shot = new OEScreenshot;
        shot->show();
        return shot;
    }
    void drag(OEScreenshot *shot, QPoint from, QPoint to)
    {
        QTest::mousePress(shot, Qt::LeftButton, Qt::NoModifier, from);
        // The move is built by hand because it must carry the left button as held;
        // QTest::mouseMove has no parameter for buttons.
        QMouseEvent move(QEvent::MouseMove, to, shot->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(shot, &move);
        QTest::mouseRelease(shot, Qt::LeftButton, Qt::NoModifier, to);
    }

private slots:
    void initTestCase()
    {
        OV::Test::loadProgramLook();
        // The finder reads m_window when it is called, so a test may set the window later. It
        // ignores the point and answers the same wherever the cursor is.
        OEScreenshot::setWindowFinder([this](const QPoint &, WId) {
            ++m_finderCalls;
            return m_window;
        });
    }
    void init()
    {
        m_window = QRect();
        m_finderCalls = 0;
        // Undoes the 1.5 that the scaled test sets; the ratio does not belong to one overlay and
        // would carry over into the next test.
        setScreenshotPixelRatio(0);
    }

    void drawnSelectionConfirmsItsPixels()
    {
        QPointer<OEScreenshot> shot = open();
        QSignalSpy pictures(shot.data(), &OEScreenshot::gotScreenshot);
        QSignalSpy closed(shot.data(), &OEScreenshot::signalClose);
        QTest::mousePress(shot, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QMouseEvent move(QEvent::MouseMove, QPoint(740, 580), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shot, &move);
        // While drawing the magnifier reports the size without spaces.
        QCOMPARE(shot->magnifier()->sizeText(), QStringLiteral("640×480"));
        QTest::mouseRelease(shot, Qt::LeftButton, Qt::NoModifier, QPoint(740, 580));
        QVERIFY(shot->selection());
        // The end point is exclusive: 740 - 100 = 640 columns and 580 - 100 = 480 rows, so the
        // last pixel is (739, 579).
        QCOMPARE(shot->selection()->geometry(), QRect(100, 100, 640, 480));
        QCOMPARE(shot->sizeLabel()->text(), QStringLiteral("640 × 480"));
        QVERIFY(shot->sizeLabel()->isVisible());
        QVERIFY(!shot->magnifier()->isVisible());
        // Buttons below the selection, ending at its right.
        QVERIFY(shot->confirmButton()->isVisible() && shot->cancelButton()->isVisible());
        // From the last pixel, the confirm button starts 140 to the left and 5 below, at (599,
        // 584); cancel follows 75 further right, at (674, 584).
        QCOMPARE(shot->confirmButton()->pos(), QPoint(739 - 140, 579 + 5));
        QCOMPARE(shot->cancelButton()->pos(), QPoint(739 - 140 + 75, 579 + 5));
        QTest::mouseClick(shot->confirmButton(), Qt::LeftButton);
        QCOMPARE(pictures.count(), 1);
        const QPixmap picture = pictures.at(0).at(0).value<QPixmap>();
        QCOMPARE(picture.size(), QSize(640, 480));
        QCOMPARE(pixelOf(picture, QPoint(0, 0)), pixelOf(frozenDesktop(QSize(1920, 1080)), QPoint(100, 100)));
        QCOMPARE(closed.count(), 1);
        // The overlay deletes itself through the event loop, so the check has to wait for the
        // QPointer to turn null.
        QTRY_VERIFY(shot.isNull());
    }

    // The magnifier: no picture within 15 / 11 px of the edges, the rest always.
    void magnifierNearTheEdges_data()
    {
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<bool>("magnified");
        QTest::newRow("middle") << QPoint(960, 540) << true;
        // The limits belong to the unmagnified border: x = 15 and 1920 - 15 = 1905 are out, as are
        // y = 11 and 1080 - 11 = 1069. (16, 12) is the first point clear of both the left and the
        // top.
        QTest::newRow("left edge") << QPoint(15, 540) << false;
        QTest::newRow("right edge") << QPoint(1905, 540) << false;
        QTest::newRow("top edge") << QPoint(960, 11) << false;
        QTest::newRow("bottom edge") << QPoint(960, 1069) << false;
        QTest::newRow("just inside") << QPoint(16, 12) << true;
    }
    void magnifierNearTheEdges()
    {
        QFETCH(QPoint, cursor);
        QFETCH(bool, magnified);
        QPointer<OEScreenshot> shot = open();
        QTest::mouseMove(shot, cursor);
        emit shot->cursorPosChange(cursor.x(), cursor.y());
        QCOMPARE(shot->magnifier()->showsMagnified(), magnified);
        // The colour is reported even where no picture is shown. At (960, 540) it is 960 mod 256 =
        // 192, 540 mod 256 = 28 and (3 + 2) * 16 = 80.
        const QColor c = QColor(pixelOf(frozenDesktop(QSize(1920, 1080)), cursor));
        QCOMPARE(shot->magnifier()->colourText(),
                 QStringLiteral("RGB:(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()));
        shot->close();
    }

    void clickOnSnappedWindowSelectsIt_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<int>("buttonsY");
        QTest::newRow("room below") << QRect(200, 150, 500, 300) << 449 + 5;
        // The last row is 1059, which leaves 20 rows on a 1080 desktop: too few, so the buttons
        // move up inside the selection, to 1019. In the row above they fit 5 below row 449.
        QTest::newRow("at the bottom") << QRect(200, 700, 500, 360) << 1059 - 40;
    }
    void clickOnSnappedWindowSelectsIt()
    {
        QFETCH(QRect, window);
        QFETCH(int, buttonsY);
        m_window = window;
        QPointer<OEScreenshot> shot = open();
        QTest::mouseMove(shot, window.center());
        QCOMPARE(shot->snappedWindowRect(), window);
        QTest::mouseClick(shot, Qt::LeftButton, Qt::NoModifier, window.center());
        QVERIFY(shot->selection());
        QCOMPARE(shot->selection()->geometry(), window);
        QCOMPARE(shot->confirmButton()->y(), buttonsY);
        QVERIFY(shot->snappedWindowRect().isEmpty());
        shot->close();
    }

    void snappedWindowIsFramed()
    {
        m_window = QRect(300, 200, 400, 300);
        QPointer<OEScreenshot> shot = open();
        QTest::mouseMove(shot, QPoint(500, 350));
        const QImage grab = shot->grab().toImage();
        // x = 300 is the window's left column, at half its height, so this pixel belongs to the
        // frame.
        QCOMPARE(QColor(grab.pixel(300, 350)), QColor(0, 175, 255));
        // Inside the frame the desktop is undarkened, outside darkened.
        QCOMPARE(grab.pixel(500, 350), pixelOf(frozenDesktop(QSize(1920, 1080)), QPoint(500, 350)));
        QVERIFY(grab.pixel(100, 100) != pixelOf(frozenDesktop(QSize(1920, 1080)), QPoint(100, 100)));
        shot->close();
    }

    // Covers a click with no window to snap to, and a drag that returns to its press point and so
    // encloses nothing.
    void clickWithoutWindowOrBackAtThePressDrops()
    {
        QPointer<OEScreenshot> shot = open();
        QTest::mouseClick(shot, Qt::LeftButton, Qt::NoModifier, QPoint(400, 400));
        QVERIFY(!shot->selection());
        drag(shot, QPoint(400, 400), QPoint(400, 400));
        QVERIFY(!shot->selection());
        QVERIFY(!shot->isSelecting());
        shot->close();
    }

    void topEdgeDragKeepsTheWidth()
    {
        QPointer<OEScreenshot> shot = open();
        drag(shot, QPoint(100, 100), QPoint(500, 400));
        OEScreen *selection = shot->selection();
        QCOMPARE(selection->geometry(), QRect(100, 100, 400, 300));
        const QPoint onTop(200, 0); // local: on the top edge, far from the corners
        QTest::mouseMove(selection, onTop);
        QMouseEvent hover(QEvent::MouseMove, onTop, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(selection, &hover);
        QCOMPARE(selection->zone(), OEScreen::Top);
        QTest::mousePress(selection, Qt::LeftButton, Qt::NoModifier, onTop);
        QMouseEvent pull(QEvent::MouseMove, QPoint(200, -50), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(selection, &pull);
        QTest::mouseRelease(selection, Qt::LeftButton, Qt::NoModifier, QPoint(200, -50));
        // Pulling 50 up moves the top from 100 to 50 and adds the same 50 to the height, 300 to
        // 350; the bottom row stays 399, and left and width are untouched.
        QCOMPARE(selection->geometry(), QRect(100, 50, 400, 350));
        shot->close();
    }

    void rightReleaseReturnsThenCloses()
    {
        QPointer<OEScreenshot> shot = open();
        QSignalSpy closed(shot.data(), &OEScreenshot::signalClose);
        drag(shot, QPoint(100, 100), QPoint(300, 300));
        QVERIFY(shot->selection());
        // The first right click drops the selection and goes back to picking; with nothing
        // selected, the second closes the overlay.
        QTest::mouseClick(shot, Qt::RightButton, Qt::NoModifier, QPoint(800, 800));
        QVERIFY(!shot->selection());
        QVERIFY(shot->magnifier()->isVisible());
        QCOMPARE(closed.count(), 0);
        QTest::mouseClick(shot, Qt::RightButton, Qt::NoModifier, QPoint(800, 800));
        QCOMPARE(closed.count(), 1);
        QTRY_VERIFY(shot.isNull());
    }

    void escapeClosesAtAnyTime()
    {
        QPointer<OEScreenshot> shot = open();
        QSignalSpy closed(shot.data(), &OEScreenshot::signalClose);
        drag(shot, QPoint(100, 100), QPoint(300, 300));
        QTest::keyClick(shot, Qt::Key_A);
        QCOMPARE(closed.count(), 0);
        QTest::keyClick(shot, Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        QTRY_VERIFY(shot.isNull());
    }

    // What the confirmed picture holds: only pixels on the desktop, and none for an empty
    // selection (QPixmap::copy of an empty rectangle would be the whole desktop).
    void confirmedPicture_data()
    {
        QTest::addColumn<QPoint>("moveTo");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("on the desktop") << QPoint(100, 100) << QSize(200, 100);
        // The selection is 200x100. At x = 1820 there are 1920 - 1820 = 100 columns left; at (-50,
        // -30) the cut leaves 200 - 50 = 150 by 100 - 30 = 70.
        QTest::newRow("past the right edge") << QPoint(1820, 100) << QSize(100, 100);
        QTest::newRow("past the top-left") << QPoint(-50, -30) << QSize(150, 70);
        QTest::newRow("wholly off") << QPoint(2000, 100) << QSize();
    }
    void confirmedPicture()
    {
        QFETCH(QPoint, moveTo);
        QFETCH(QSize, expected);
        QPointer<OEScreenshot> shot = open();
        QSignalSpy pictures(shot.data(), &OEScreenshot::gotScreenshot);
        drag(shot, QPoint(100, 100), QPoint(300, 200));
        // Moving the widget in code passes by the mouse handling, so syncSourceRect() has to
        // follow before confirming, for the picture to come from the new place.
        shot->selection()->move(moveTo);
        shot->selection()->syncSourceRect();
        shot->onConfirmBtnClicked();
        QCOMPARE(pictures.count(), 1);
        const QPixmap picture = pictures.at(0).at(0).value<QPixmap>();
        QCOMPARE(picture.isNull(), expected.isEmpty());
        if (!expected.isEmpty()) {
            QCOMPARE(picture.size(), expected);
            const QPoint first(std::max(0, moveTo.x()), std::max(0, moveTo.y()));
            QCOMPARE(pixelOf(picture, QPoint(0, 0)), pixelOf(frozenDesktop(QSize(1920, 1080)), first));
        }
    }

    void emptySelectionGivesNullPicture()
    {
        QPointer<OEScreenshot> shot = open();
        QSignalSpy pictures(shot.data(), &OEScreenshot::gotScreenshot);
        // A press without a move leaves the selection with no area; confirming must still report
        // once, with a null picture.
        QTest::mousePress(shot, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        shot->onConfirmBtnClicked();
        QCOMPARE(pictures.count(), 1);
        QVERIFY(pictures.at(0).at(0).value<QPixmap>().isNull());
    }

    void scaledDisplayNeitherSnapsNorShrinks()
    {
        setScreenshotPixelRatio(1.5);
        m_window = QRect(100, 100, 300, 300);
        // The grab is in device pixels: 2880 / 1.5 = 1920 and 1620 / 1.5 = 1080 for the overlay's
        // own coordinates. The drag covers 200x100 of those, and the picture keeps the full
        // resolution, 300x150.
        QPointer<OEScreenshot> shot = open(QSize(2880, 1620));
        QSignalSpy pictures(shot.data(), &OEScreenshot::gotScreenshot);
        QCOMPARE(shot->desktopRect().size(), QSize(1920, 1080));
        QTest::mouseMove(shot, QPoint(200, 200));
        QCOMPARE(m_finderCalls, 0);
        QVERIFY(shot->snappedWindowRect().isEmpty());
        drag(shot, QPoint(100, 100), QPoint(300, 200));
        shot->onConfirmBtnClicked();
        QCOMPARE(pictures.at(0).at(0).value<QPixmap>().size(), QSize(300, 150));
    }

    // The X finder: the topmost mapped window under the point, the skipped one left out.
    void xFinderFindsTheTopWindow()
    {
        QWidget below;
        below.setWindowFlags(Qt::FramelessWindowHint);
        below.setGeometry(100, 100, 600, 400);
        below.show();
        QWidget above;
        above.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        above.setGeometry(300, 200, 200, 150);
        above.show();
        QVERIFY(QTest::qWaitForWindowExposed(&below));
        QVERIFY(QTest::qWaitForWindowExposed(&above));
        above.raise();
        // (350, 250) lies in both windows. An id of 0 skips none, so the upper one wins; given the
        // upper one's id, the search goes on to the one below.
        QTRY_COMPARE(OEScreenshot::xWindowAt(QPoint(350, 250), 0), above.geometry());
        QCOMPARE(OEScreenshot::xWindowAt(QPoint(350, 250), above.winId()), below.geometry());
        QCOMPARE(OEScreenshot::xWindowAt(QPoint(150, 150), 0), below.geometry());
        above.hide();
        QTRY_COMPARE(OEScreenshot::xWindowAt(QPoint(350, 250), 0), below.geometry());
    }

    // Grabs for a look: the overlay with a selection, its label and the magnifier.
    void grabs_data()
    {
        QTest::addColumn<QSize>("desktop");
        QTest::newRow("1920x1080") << QSize(1920, 1080);
        QTest::newRow("1366x768") << QSize(1366, 768);
    }
    void grabs()
    {
        QFETCH(QSize, desktop);
        QPointer<OEScreenshot> shot = open(desktop);
        // No release follows: the magnifier and the size label are visible together while the
        // button is held, and the grab needs both.
        QTest::mousePress(shot, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
        QMouseEvent move(QEvent::MouseMove, QPoint(840, 630), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shot, &move);
        const QPixmap grab = shot->grab(QRect(QPoint(0, 0), desktop));
        const QString dir = qEnvironmentVariable("OV_GRAB_DIR");
        if (!dir.isEmpty())
            QVERIFY(grab.save(dir + QStringLiteral("/screenshot-%1x%2.png").arg(desktop.width()).arg(desktop.height())));
        QVERIFY(shot->magnifier()->isVisible());
        QVERIFY(shot->sizeLabel()->isVisible());
        shot->close();
    }
};

} // namespace

OV_TEST_MAIN_ON_OWN_DISPLAY(TestScreenshot)
#include "tst_screenshot.moc"
