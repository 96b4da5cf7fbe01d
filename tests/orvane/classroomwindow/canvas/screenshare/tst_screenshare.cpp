/*
 * Exercises screen sharing from both ends: the sharer's selection window, driven by synthetic
 * mouse events, and the viewer's side, driven by frames. On the sharer's side a press, a drag and
 * a release change the selection, and the selection places the controls and becomes the shared
 * rectangle. On the viewer's side a harness room with a teacher and students sends pictures
 * through a receiver, which makes a view on a canvas, fits it and removes it at the stop. The room
 * control is shared by the whole run, so its failures, hub and rate are reset before each test
 * row.
 */
#include "base/video/videodisplaywidget.h"
#include "orvane/classroomwindow/camera/cameraview.h"
#include "orvane/classroomwindow/canvas/chat/chatcountview.h"
#include "orvane/classroomwindow/canvas/screenshare/customchatbtn.h"
#include "orvane/classroomwindow/canvas/screenshare/screensharereceiver.h"
#include "orvane/classroomwindow/canvas/screenshare/screenshareselectwnd.h"
#include "orvane/classroomwindow/canvas/screenshare/screenshareview.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/support/owndisplaymain.h"
#include "tests/support/programlook.h"
#include "tests/support/roomharness.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace OV;

namespace {

// Positions are in the widget's own coordinates. The selection window covers the screen from its
// corner in the default setup, so selection points can be passed as they are.
void press(QWidget *w, QPoint p)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, p);
}
// The event is built by hand so that buttons() reports the left button as held, as in a real drag,
// while button() is NoButton as for any move. sendEvent delivers it before returning, so callers
// can compare the selection on the next line.
void dragTo(QWidget *w, QPoint p)
{
    QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}
void release(QWidget *w, QPoint p)
{
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, p);
}

// The window as the compositor gets it: its own pixels with their alpha, children included.
QImage renderWithAlpha(QWidget *w)
{
    // A new QImage has undefined contents, so it must be cleared first. Otherwise pixels the
    // window leaves unpainted would hold random alpha and the transparency checks would mean
    // nothing.
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A masked widget renders its mask's bounds at the offset: put them back in place.
    const QPoint offset = w->mask().isEmpty() ? QPoint() : w->mask().boundingRect().topLeft();
    // DrawChildren alone leaves out DrawWindowBackground, so no default window background is
    // painted in. With it, places the window leaves empty could come out opaque.
    w->render(&image, offset, QRegion(), QWidget::DrawChildren);
    return image;
}

// Counts pictures without looking at them, as proof that the room is still sending. The counter is
// atomic so the callback may run on another thread than the one that reads it.
struct CountingFilter : RoomWire::IRemoteVideoFilter {
    std::atomic<int> frames{0};
    void on_remote_video_frame(unsigned, unsigned char, RoomWire::VideoFrame *) override { ++frames; }
};

// QtTest runs the private slots in order of declaration. A slot ending in _data fills the table
// first, and its namesake then runs once per row. Expected values built from screen() hold on
// displays of different sizes; the fixed rectangles, such as 1000 x 700 at (200, 150), need a
// display large enough to hold them.
class TestScreenShare : public QObject
{
    Q_OBJECT

    QSize screen() const { return QGuiApplication::primaryScreen()->geometry().size(); }

private slots:
    void initTestCase()
    {
        Test::loadProgramLook();
        // Every view made later in this run gets this surface type. viewGrabs() casts the surface
        // to it without a check, so a different factory here would break that cast.
        ScreenShareView::setSurfaceFactory([](QWidget *parent) { return new VideoDisplayGDIWidget(parent); });
    }
    // Runs before each data row as well as each plain test. That is why the rate of 120 set by
    // framesWhileTheViewGoes() does not carry over, even if a row there ends early.
    void init()
    {
        RoomWire::Control::clearFailures();
        RoomWire::Control::resetHub();
        RoomWire::Control::setVideoRate(30);
    }

    void startsCentredAtTheMinimum()
    {
        ScreenShareSelectWnd wnd;
        QCOMPARE(wnd.geometry().size(), screen());
        // On a 1920 x 1080 screen this is (1920 - 600) / 2 = 660 and (1080 - 400) / 2 = 340, so
        // the selection starts at (660, 340).
        QCOMPARE(wnd.selection(), QRect((screen().width() - 600) / 2, (screen().height() - 400) / 2, 600, 400));
        QVERIFY(wnd.sharingTipText().contains(QStringLiteral("00:00:00")));
    }

    // Every handle dragged inwards stops at 600 x 400, with the opposite side where it was.
    void dragsStopAtTheMinimum_data()
    {
        QTest::addColumn<QPoint>("grab");   // relative to the selection's top-left
        QTest::addColumn<QPoint>("inward"); // where the mouse goes, relative likewise
        QTest::addColumn<QRect>("expected");
        const QRect big(200, 150, 1000, 700);
        // The start rectangle ends at x 1200 and y 850, counted as position plus size. The mouse
        // goes to (1100, 800), which would leave about 100 x 50. The far corner has to stay, so
        // the minimum gives x = 1200 - 600 = 600 and y = 850 - 400 = 450.
        QTest::newRow("top-left") << QPoint(3, 3) << QPoint(900, 650) << QRect(600, 450, 600, 400);
        QTest::newRow("top-right") << QPoint(995, 3) << QPoint(50, 650) << QRect(200, 450, 600, 400);
        QTest::newRow("bottom-left") << QPoint(3, 693) << QPoint(900, 50) << QRect(600, 150, 600, 400);
        QTest::newRow("bottom-right") << QPoint(995, 693) << QPoint(50, 50) << QRect(200, 150, 600, 400);
        // An edge changes one dimension: the top may come down to 850 - 400 = 450, while x and the
        // width of 1000 stay although the mouse is free to move sideways.
        QTest::newRow("top edge") << QPoint(500, 3) << QPoint(500, 650) << QRect(200, 450, 1000, 400);
        QTest::newRow("left edge") << QPoint(3, 300) << QPoint(900, 300) << QRect(600, 150, 600, 700);
        QTest::newRow("right edge") << QPoint(995, 300) << QPoint(50, 300) << QRect(200, 150, 600, 700);
        QTest::newRow("bottom edge") << QPoint(500, 693) << QPoint(500, 50) << QRect(200, 150, 1000, 400);
    }
    void dragsStopAtTheMinimum()
    {
        QFETCH(QPoint, grab);
        QFETCH(QPoint, inward);
        QFETCH(QRect, expected);
        ScreenShareSelectWnd wnd;
        const QRect big(200, 150, 1000, 700);
        // The start is larger than the minimum in both directions, so there is room to shrink. The
        // initial 600 x 400 selection would pass without the clamp being reached from a real
        // resize.
        wnd.setSelection(big);
        press(&wnd, big.topLeft() + grab);
        // Checked before the drag, so that a grab point that misses its handle fails here and is
        // not mistaken for a wrong clamp. A press inside the selection gives Move, one that hits
        // nothing None.
        QVERIFY(wnd.dragMode() != ScreenShareSelectWnd::DragMode::None);
        QVERIFY(wnd.dragMode() != ScreenShareSelectWnd::DragMode::Move);
        dragTo(&wnd, big.topLeft() + inward);
        release(&wnd, big.topLeft() + inward);
        QCOMPARE(wnd.selection(), expected);
        // The release has to end the drag; with the mode left set, later mouse moves would go on
        // changing the selection.
        QCOMPARE(wnd.dragMode(), ScreenShareSelectWnd::DragMode::None);
    }

    void bottomRightStopsAtTheScreenEdge()
    {
        ScreenShareSelectWnd wnd;
        const QRect s = wnd.selection();
        // QRect::bottomRight() is the last pixel inside, one less than position plus size. The
        // press is therefore three pixels in from that pixel, on the resize handle.
        press(&wnd, s.bottomRight() - QPoint(3, 3));
        dragTo(&wnd, QPoint(screen().width() + 300, screen().height() + 300));
        // Position plus size is compared, not right(), because right() would be one less than the
        // screen width when the selection touches the edge.
        QCOMPARE(wnd.selection().x() + wnd.selection().width(), screen().width());
        QCOMPARE(wnd.selection().y() + wnd.selection().height(), screen().height());
        // An unmoved top-left shows that the selection grew to the edge and was not pushed there
        // as a whole.
        QCOMPARE(wnd.selection().topLeft(), s.topLeft());
    }

    void movedAgainstTheEdgesStaysOnScreen_data()
    {
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<QPoint>("topLeft");
        QTest::newRow("far left and up") << QPoint(-5000, -5000) << QPoint(0, 0);
        // The largest allowed position is the screen size less the selection size: on 1920 x 1080
        // that is (1320, 680). The jump of 5000 is far past it in both directions.
        QTest::newRow("far right and down") << QPoint(5000, 5000) << QPoint(screen().width() - 600, screen().height() - 400);
        // Away from the edges the selection follows the mouse one to one. From (660, 340) on a
        // 1920 x 1080 screen it goes to (690, 320).
        QTest::newRow("a little") << QPoint(30, -20) << QPoint((screen().width() - 600) / 2 + 30, (screen().height() - 400) / 2 - 20);
    }
    void movedAgainstTheEdgesStaysOnScreen()
    {
        QFETCH(QPoint, by);
        QFETCH(QPoint, topLeft);
        ScreenShareSelectWnd wnd;
        const QPoint inside = wnd.selection().center();
        press(&wnd, inside);
        QCOMPARE(wnd.dragMode(), ScreenShareSelectWnd::DragMode::Move);
        dragTo(&wnd, inside + by);
        QCOMPARE(wnd.selection().topLeft(), topLeft);
        // Moving must stop at the edge with the size kept; cutting the selection down would also
        // keep it on screen but would go below the minimum.
        QCOMPARE(wnd.selection().size(), QSize(600, 400));
    }

    void controlsNearTheScreenEdges_data()
    {
        QTest::addColumn<QRect>("selection");
        QTest::addColumn<int>("rowY");
        QTest::addColumn<int>("dragTipY");
        const int h = screen().height();
        // The button row sits 40 above the selection, 200 - 40 = 160, and the drag tip 5 below its
        // last pixel, 699 + 5 = 704.
        QTest::newRow("middle") << QRect(300, 200, 700, 500) << 160 << 704;
        // Here 40 above the selection would be y 0, so the row goes inside instead, 5 below the
        // top: 40 + 5 = 45. The tip still has room below: 539 + 5 = 544.
        QTest::newRow("near the top") << QRect(300, 40, 700, 500) << 45 << 544;
        // The last pixel row of the selection is h - 500 + 460 - 1 = h - 41. There is too little
        // room beneath it, so the tip goes 40 above that row, while the button row keeps its place
        // above the selection.
        QTest::newRow("near the bottom") << QRect(300, h - 500, 700, 460) << h - 540 << h - 41 - 40;
    }
    void controlsNearTheScreenEdges()
    {
        QFETCH(QRect, selection);
        QFETCH(int, rowY);
        QFETCH(int, dragTipY);
        ScreenShareSelectWnd wnd;
        wnd.setSelection(selection);
        QCOMPARE(wnd.startButton()->y(), rowY);
        // Offsets from the right count from right(), which is left + width - 1. For the "middle"
        // row that is 999, giving x 889 for cancel, 769 for start and 869 for the drag tip.
        QCOMPARE(wnd.cancelButton()->pos(), QPoint(selection.right() - 110, rowY));
        QCOMPARE(wnd.startButton()->x(), selection.right() - 230);
        QCOMPARE(wnd.sharingTip()->pos(), QPoint(selection.left(), rowY));
        QCOMPARE(wnd.userButton()->pos(), QPoint(selection.left() + 270, rowY));
        // The chat control stands 10 higher than the rest of the row, so a change to the row's
        // height has to keep this difference.
        QCOMPARE(wnd.chatButton()->pos(), QPoint(selection.left() + 390, rowY - 10));
        QCOMPARE(wnd.dragTip()->pos(), QPoint(selection.right() - 130, dragTipY));
    }

    void timerShowsHoursMinutesSeconds()
    {
        ScreenShareSelectWnd wnd;
        wnd.show();
        QTest::mouseClick(wnd.startButton(), Qt::LeftButton);
        QVERIFY(wnd.shareTimer()->isActive());
        // 3725 ticks are 1 x 3600 + 2 x 60 + 5 seconds, hence 01:02:05. Calling the slot by name
        // spares the hour of waiting, and since the loop does not return to the event loop, the
        // running timer cannot add a tick of its own.
        for (int i = 0; i < 3725; ++i)
            QMetaObject::invokeMethod(&wnd, "OnShareTimer");
        QVERIFY2(wnd.sharingTip()->text().contains(QStringLiteral("01:02:05")), qPrintable(wnd.sharingTip()->text()));
        wnd.shareTimer()->stop();
    }

    void escapeAndEnterDoNothing()
    {
        // The window is made with new because it deletes itself after closing; on the stack it
        // would be destroyed twice. The QPointer turns null when that has happened.
        auto *wnd = new ScreenShareSelectWnd;
        QPointer<ScreenShareSelectWnd> guard(wnd);
        QSignalSpy closed(wnd, &ScreenShareSelectWnd::signal_closed);
        wnd->show();
        QVERIFY(QTest::qWaitForWindowExposed(wnd));
        // In an ordinary dialog Escape closes and Enter presses the default button. Either would
        // end or start a share by accident here, so neither key may hide the window or emit the
        // closed signal.
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(wnd, key);
        QVERIFY(wnd->isVisible());
        QCOMPARE(closed.count(), 0);
        wnd->close();
        // The wait runs the event loop, which a deferred deletion needs in order to take place.
        QTRY_VERIFY(guard.isNull());
    }

    void cancelBeforeAndWhileSharing_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<QStringList>("emitted");
        QTest::newRow("before") << false << QStringList{"closed"};
        // The order matters as well as the set: whoever listens must hear the stop before the
        // window reports that it has closed.
        QTest::newRow("while sharing") << true << QStringList{"start", "stop", "closed"};
    }
    void cancelBeforeAndWhileSharing()
    {
        QFETCH(bool, started);
        QFETCH(QStringList, emitted);
        auto *wnd = new ScreenShareSelectWnd;
        QPointer<ScreenShareSelectWnd> guard(wnd);
        QStringList seen;
        ScreenShareSelectWnd::ShareRect shared;
        connect(wnd, &ScreenShareSelectWnd::signal_startShare, this, [&](ScreenShareSelectWnd::ShareRect r) {
            seen << "start";
            shared = r;
        });
        connect(wnd, &ScreenShareSelectWnd::signal_stopShare, this, [&] { seen << "stop"; });
        connect(wnd, &ScreenShareSelectWnd::signal_closed, this, [&] { seen << "closed"; });
        wnd->show();
        if (started) {
            QTest::mouseClick(wnd->startButton(), Qt::LeftButton);
            // Compared straight after the click, so the start signal has to be emitted during the
            // click itself and carry the selection as it stands.
            QCOMPARE(QRect(shared.x, shared.y, shared.width, shared.height), wnd->selection());
        }
        QTest::mouseClick(wnd->cancelButton(), Qt::LeftButton);
        // Waiting for the deletion first makes the list complete before it is compared. It also
        // ends the connections while the locals captured by reference still exist.
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(seen, emitted);
    }

    // Before sharing the window takes every click (no pixel fully transparent); while sharing
    // everything but the controls and the outline is, and the mouse goes through there.
    void alphaBeforeAndWhileSharing()
    {
        ScreenShareSelectWnd wnd;
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        const QRect s = wnd.selection();
        QImage before = renderWithAlpha(&wnd);
        for (const QPoint &p : {QPoint(5, 5), s.center(), QPoint(wnd.width() - 5, wnd.height() - 5), s.topLeft()})
            QVERIFY2(qAlpha(before.pixel(p)) > 0, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        QTest::mouseClick(wnd.startButton(), Qt::LeftButton);
        const QImage during = renderWithAlpha(&wnd);
        // The selection's top-left is left out this time: it lies on the outline, which stays
        // visible while sharing.
        for (const QPoint &p : {QPoint(5, 5), s.center(), QPoint(wnd.width() - 5, wnd.height() - 5)})
            QCOMPARE(qAlpha(during.pixel(p)), 0);
        QVERIFY(qAlpha(during.pixel(s.left(), s.center().y())) > 0); // the outline
        QVERIFY(qAlpha(during.pixel(wnd.cancelButton()->geometry().center())) > 0);
        // The mask is checked apart from the alpha because Qt leaves the area outside a mask out
        // of the window altogether, so clicks there reach what lies beneath. The cancel button
        // must stay inside it or sharing could not be ended by mouse.
        QVERIFY(!wnd.mask().contains(s.center()));
        QVERIFY(wnd.mask().contains(wnd.cancelButton()->geometry().center()));
        wnd.shareTimer()->stop();
    }

    // Grabs for a look, on the two screen sizes: every control inside the window.
    void selectionGrabs_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1920x1080") << QSize(1920, 1080);
        QTest::newRow("1366x768") << QSize(1366, 768);
    }
    void selectionGrabs()
    {
        QFETCH(QSize, size);
        ScreenShareSelectWnd wnd;
        // The window takes the primary screen's size when it is made, so the tested size is set by
        // hand before the selection is placed. For 1366 x 768 the selection then starts at (383,
        // 184).
        wnd.setGeometry(QRect(QPoint(0, 0), size));
        wnd.setSelection(QRect((size.width() - 600) / 2, (size.height() - 400) / 2, 600, 400));
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        const QImage before = renderWithAlpha(&wnd);
        for (QWidget *w : {static_cast<QWidget *>(wnd.startButton()), static_cast<QWidget *>(wnd.cancelButton()),
                           static_cast<QWidget *>(wnd.dragTip())})
            QVERIFY(wnd.rect().contains(w->geometry()));
        QTest::mouseClick(wnd.startButton(), Qt::LeftButton);
        const QImage during = renderWithAlpha(&wnd);
        // The controls checked differ by state: start and the drag tip belong to choosing, the
        // time, user, chat and hide controls to sharing, and cancel to both. The casts give the
        // list a single element type.
        for (QWidget *w : {static_cast<QWidget *>(wnd.sharingTip()), static_cast<QWidget *>(wnd.userButton()),
                           static_cast<QWidget *>(wnd.chatButton()), static_cast<QWidget *>(wnd.cancelButton()),
                           static_cast<QWidget *>(wnd.videoHideButton())})
            QVERIFY(wnd.rect().contains(w->geometry()));
        wnd.shareTimer()->stop();
        // Pictures are written just when the variable names a directory; the geometry checks above
        // run either way.
        const QString dir = qEnvironmentVariable("OV_GRAB_DIR");
        if (!dir.isEmpty()) {
            // On a grey desktop, as the sharer sees it.
            for (const auto &shot : {std::make_pair(before, "before"), std::make_pair(during, "sharing")}) {
                QImage desktop(size, QImage::Format_RGB32);
                desktop.fill(QColor(120, 130, 140));
                // The temporary painter is destroyed at the end of this statement, so painting is
                // finished before the image is saved.
                QPainter(&desktop).drawImage(0, 0, shot.first);
                QVERIFY(desktop.save(dir + QStringLiteral("/screenshare-select-%1-%2.png").arg(shot.second).arg(size.width())));
            }
        }
    }

    // What the canvas lends: the strip at the right, the chat with its badge, the user list.
    void lentWidgetsAndTheBadge()
    {
        ScreenShareSelectWnd wnd;
        wnd.show();
        QTest::mouseClick(wnd.startButton(), Qt::LeftButton);
        // Declared after the window, so it is destroyed first and takes itself out of its parent.
        // In the other order the window would delete a child that lives on the stack.
        QWidget strip(&wnd);
        strip.resize(180, 500);
        strip.hide();
        wnd.setVideoView(&strip);
        // The strip keeps its size and is put flush right, 100 from the top. It was hidden before
        // being lent, so the next check shows that lending makes it visible.
        QCOMPARE(strip.pos(), QPoint(wnd.width() - 180, 100));
        QVERIFY(strip.isVisible());
        QVERIFY(wnd.videoHideButton() && wnd.videoHideButton()->isVisible());
        // The signal is emitted directly in place of a click: true hides the strip, false brings
        // it back.
        emit wnd.videoHideButton()->signal_hideClicked(true);
        QVERIFY(!strip.isVisible());
        emit wnd.videoHideButton()->signal_hideClicked(false);
        QVERIFY(strip.isVisible());

        QWidget chat;
        chat.resize(300, 400);
        wnd.setChatView(&chat);
        QCOMPARE(chat.geometry(), QRect(QPoint((wnd.width() - 300) / 2, (wnd.height() - 400) / 2), QSize(300, 400)));
        // The chat has been lent but not opened, so messages are counted. Opening it with the
        // button resets the count from 2 to 0, and a second click hides it again.
        wnd.notifyChatMessage();
        wnd.notifyChatMessage();
        QCOMPARE(wnd.chatButton()->unread(), 2);
        QTest::mouseClick(wnd.chatButton()->button(), Qt::LeftButton);
        QCOMPARE(wnd.chatButton()->unread(), 0);
        QVERIFY(chat.isVisible());
        wnd.notifyChatMessage(); // shown: no badge
        QCOMPARE(wnd.chatButton()->unread(), 0);
        QTest::mouseClick(wnd.chatButton()->button(), Qt::LeftButton);
        QVERIFY(!chat.isVisible());

        QWidget users;
        wnd.setUserListView(&users);
        QTest::mouseClick(wnd.userButton(), Qt::LeftButton);
        QVERIFY(users.isVisible());
        QTest::mouseClick(wnd.userButton(), Qt::LeftButton);
        QVERIFY(!users.isVisible());
        // With the list taken back, the button has to cope with a null view, and the widget lent
        // earlier must no longer react to it.
        wnd.setUserListView(nullptr);
        QTest::mouseClick(wnd.userButton(), Qt::LeftButton);
        QVERIFY(!users.isVisible());
        wnd.setVideoView(nullptr);
        QCOMPARE(wnd.videoView(), nullptr);
        wnd.shareTimer()->stop();
    }

    // Width and height go to a multiple of 4 without leaving the screen.
    void captureRectStaysOnTheScreen_data()
    {
        QTest::addColumn<QRect>("chosen");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("captured");
        // Sizes are rounded up to the next multiple of 4 when there is room: 1023 becomes 1024 and
        // 601 becomes 604, with the position kept.
        QTest::newRow("1023 raised") << QRect(100, 100, 1023, 601) << QSize(1920, 1080) << QRect(100, 100, 1024, 604);
        QTest::newRow("1024 kept") << QRect(100, 100, 1024, 600) << QSize(1920, 1080) << QRect(100, 100, 1024, 600);
        QTest::newRow("raised to the right edge") << QRect(766, 0, 599, 400) << QSize(1366, 768) << QRect(766, 0, 600, 400);
        // 599 becomes 600, but 767 + 600 = 1367 is one past the screen, so x moves back to 766.
        // The row before ends at exactly 1366 and needs no shift.
        QTest::newRow("shifted at the right edge") << QRect(767, 0, 599, 400) << QSize(1366, 768) << QRect(766, 0, 600, 400);
        // 401 becomes 404 and 367 + 404 = 771, three past 768, so y goes from 367 to 364.
        QTest::newRow("shifted at the bottom") << QRect(0, 367, 600, 401) << QSize(1366, 768) << QRect(0, 364, 600, 404);
        // 1366 would become 1368, wider than the screen, and no shift can help. The width is
        // rounded down to 1364 instead; 768 is a multiple of 4 already.
        QTest::newRow("whole width lowered") << QRect(0, 0, 1366, 768) << QSize(1366, 768) << QRect(0, 0, 1364, 768);
    }
    void captureRectStaysOnTheScreen()
    {
        QFETCH(QRect, chosen);
        // This local hides the member function screen(), so the real display plays no part in this
        // test.
        QFETCH(QSize, screen);
        QFETCH(QRect, captured);
        const ScreenShareSelectWnd::ShareRect r =
            shareCaptureRect({chosen.x(), chosen.y(), chosen.width(), chosen.height()}, screen);
        QCOMPARE(QRect(r.x, r.y, r.width, r.height), captured);
        QVERIFY(QRect(QPoint(0, 0), screen).contains(QRect(r.x, r.y, r.width, r.height)));
        QCOMPARE(r.width % 4, 0);
        QCOMPARE(r.height % 4, 0);
    }

    void viewerFit_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("fit");
        QTest::addColumn<QRect>("expected");
        // The width is the tighter limit: 1080 x 1000 / 1920 = 562.5, cut to 562, and (800 - 562)
        // / 2 = 119 centres it vertically.
        QTest::newRow("1920x1080 in 1000x800") << QSize(1920, 1080) << QRect(0, 0, 1000, 800) << QRect(0, 119, 1000, 562);
        // A picture that already fits is centred but not enlarged: (1000 - 640) / 2 = 180 and (800
        // - 360) / 2 = 220.
        QTest::newRow("640x360 kept") << QSize(640, 360) << QRect(0, 0, 1000, 800) << QRect(180, 220, 640, 360);
        QTest::newRow("only narrower") << QSize(1200, 300) << QRect(50, 0, 1000, 800) << QRect(50, 275, 1000, 250);
        QTest::newRow("only lower") << QSize(400, 1600) << QRect(0, 0, 1000, 800) << QRect(400, 0, 200, 800);
        // Both sides are too large. The height needs the stronger reduction, 800 / 1600 = 0.5
        // against 1000 / 1600 = 0.625, so it decides for both and the proportions are kept.
        QTest::newRow("lower by more") << QSize(1600, 1600) << QRect(0, 0, 1000, 800) << QRect(100, 0, 800, 800);
    }
    void viewerFit()
    {
        QFETCH(QSize, picture);
        QFETCH(QRect, fit);
        QFETCH(QRect, expected);
        QWidget canvas;
        canvas.resize(1200, 900);
        ScreenShareView view(&canvas);
        view.setFitRect(fit);
        std::vector<uchar> y(size_t(picture.width() * picture.height()), 100);
        // The two colour planes have half the width and half the height of the brightness plane,
        // and both may point to the same buffer since they are just read.
        std::vector<uchar> uv(size_t((picture.width() / 2) * (picture.height() / 2)), 128);
        const uchar *planes[3] = {y.data(), uv.data(), uv.data()};
        const int strides[3] = {picture.width(), picture.width() / 2, picture.width() / 2};
        QSignalSpy adjust(&view, &ScreenShareView::signal_adjustPos);
        view.setFrame(planes, strides, picture.width(), picture.height());
        view.setFrame(planes, strides, picture.width(), picture.height());
        QCOMPARE(adjust.count(), 1); // only a new size asks
        // The event loop runs while this waits, so the check holds whether the view is fitted at
        // once or through a queued call.
        QTRY_COMPARE(view.geometry(), expected);
    }

    void sizeZeroAndBadFramesLeaveTheView()
    {
        QWidget canvas;
        canvas.resize(1200, 900);
        ScreenShareView view(&canvas);
        view.setGeometry(10, 20, 300, 200);
        // No frame has arrived yet, so there is no picture size to fit and the geometry has to
        // stay as set.
        view.adjustPos();
        QCOMPARE(view.geometry(), QRect(10, 20, 300, 200));
        std::vector<uchar> plane(64 * 64, 0);
        const uchar *planes[3] = {plane.data(), plane.data(), plane.data()};
        const int narrow[3] = {16, 8, 8}; // a stride below the width
        // Reading 64 pixels per row with a stride of 16 would run from one row into the next, so
        // the frame has to be refused before it is stored. A missing plane and a width of 0 are
        // refused likewise.
        view.setFrame(planes, narrow, 64, 64);
        const uchar *missing[3] = {plane.data(), nullptr, plane.data()};
        const int strides[3] = {64, 32, 32};
        view.setFrame(missing, strides, 64, 64);
        view.setFrame(planes, strides, 0, 64);
        QCOMPARE(view.frameSize(), QSize(0, 0));
        QCOMPARE(view.surface()->framesStored(), 0u);
        QCOMPARE(view.geometry(), QRect(10, 20, 300, 200));
    }

    // A student's canvas fed by the room: the view appears, is fitted to the sharer's picture
    // and goes with the stop; start-plays do not stack filters or views.
    void receiverFollowsTheRoom()
    {
        Test::RoomHarness room(7101);
        Test::RoomParticipant *teacher = room.joinTeacher(1000);
        Test::RoomParticipant *student = room.joinStudent(2001, QStringLiteral("S1"));
        QVERIFY(teacher && student);
        RoomWire::Control::setVideoSize(1000, 1280, 720);
        teacher->frame->openScreenCapture(nullptr);
        QWidget canvas;
        canvas.resize(1100, 700);
        ScreenShareReceiver receiver(student->frame, &canvas);
        student->frame->startPlay(1000, 1);
        // The room's own play makes the pictures flow; this separate call tells the receiver about
        // it. Both are needed before a frame can reach a view.
        receiver.onStartPlay(1000, 1);
        QPointer<ScreenShareView> view = receiver.view();
        receiver.onStartPlay(1000, 1);
        QCOMPARE(receiver.view(), view.data());
        QVERIFY(receiver.isFilterRegistered());
        QTRY_COMPARE(view->frameSize(), QSize(1280, 720));
        // The canvas leaves 50 on each side, so 1100 gives 1000 to fit into. 720 x 1000 / 1280 =
        // 562.5 becomes 562, and (700 - 562) / 2 = 69.
        QTRY_COMPARE(view->geometry(), QRect(50, 69, 1000, 562));
        canvas.resize(800, 700);
        receiver.canvasResized();
        // Now 700 wide: 720 x 700 / 1280 = 393.75 becomes 393 and (700 - 393) / 2 gives 153. It is
        // compared without waiting, so canvasResized() has to refit before it returns.
        QCOMPARE(view->geometry(), QRect(50, 153, 700, 393));
        receiver.onStopPlay(1000, 1);
        // The view must be gone when onStopPlay() returns, along with the filter; a filter left
        // registered would go on receiving pictures with no view to show them.
        QVERIFY(view.isNull());
        QVERIFY(!receiver.isFilterRegistered());
        const quint64 shown = receiver.framesShown();
        QVERIFY(shown > 0);
        // Pictures keep coming for the play (another filter counts them), none reach a view.
        CountingFilter clock;
        student->frame->addRemoteVideoFilter(&clock);
        // Without this proof that pictures still arrive, an unchanged count could merely mean that
        // the room had gone quiet.
        QTRY_VERIFY(clock.frames.load() > 3);
        student->frame->removeRemoteVideoFilter(&clock);
        QCOMPARE(receiver.framesShown(), shown);
    }

    // Two sharers: the view follows the later; the earlier one's pictures and stop are ignored.
    void laterSharerWins()
    {
        Test::RoomHarness room(7102);
        Test::RoomParticipant *teacher = room.joinTeacher(1000);
        Test::RoomParticipant *other = room.joinStudent(2002, QStringLiteral("S2"));
        Test::RoomParticipant *student = room.joinStudent(2001, QStringLiteral("S1"));
        // The two sizes differ so that frameSize() tells whose picture is on show.
        RoomWire::Control::setVideoSize(1000, 640, 360);
        RoomWire::Control::setVideoSize(2002, 320, 240);
        teacher->frame->openScreenCapture(nullptr);
        other->frame->openScreenCapture(nullptr);
        QWidget canvas;
        canvas.resize(1100, 700);
        ScreenShareReceiver receiver(student->frame, &canvas);
        student->frame->startPlay(1000, 1);
        student->frame->startPlay(2002, 1);
        receiver.onStartPlay(1000, 1);
        receiver.onStartPlay(2002, 1);
        QCOMPARE(receiver.sharer(), 2002u);
        QPointer<ScreenShareView> view = receiver.view();
        QTRY_COMPARE(view->frameSize(), QSize(320, 240));
        // The student still plays both sharers, so the teacher's pictures keep reaching the
        // receiver. They must be counted as dropped and must not change the picture size.
        QTRY_VERIFY(receiver.framesDropped() > 3); // the teacher's pictures
        QCOMPARE(view->frameSize(), QSize(320, 240));
        // A stop is matched against the current sharer, 2002, so this one for 1000 leaves the view
        // and the filter alone.
        receiver.onStopPlay(1000, 1);
        QVERIFY(!view.isNull());
        QVERIFY(receiver.isFilterRegistered());
        receiver.onStopPlay(2002, 1);
        QVERIFY(view.isNull());
    }

    // The view goes while pictures arrive as fast as the room sends them: by the stop, by a
    // reset and with the canvas.
    void framesWhileTheViewGoes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("stop play") << "stop";
        QTest::newRow("reset") << "reset";
        QTest::newRow("canvas destroyed") << "canvas";
        QTest::newRow("view deleted by its parent") << "view";
    }
    void framesWhileTheViewGoes()
    {
        QFETCH(QString, how);
        RoomWire::Control::setVideoRate(120);
        RoomWire::Control::setVideoThreadPerSender(true);
        Test::RoomHarness room(7103);
        Test::RoomParticipant *teacher = room.joinTeacher(1000);
        Test::RoomParticipant *student = room.joinStudent(2001, QStringLiteral("S1"));
        RoomWire::Control::setVideoSize(1000, 640, 360);
        teacher->frame->openScreenCapture(nullptr);
        student->frame->startPlay(1000, 1);
        // A clash between an arriving picture and the teardown depends on timing, so the whole
        // life of the receiver is repeated. The room and the play stay up throughout, so pictures
        // are already flowing when each receiver is made.
        for (int round = 0; round < 5; ++round) {
            auto *canvas = new QWidget;
            canvas->resize(1100, 700);
            auto *receiver = new ScreenShareReceiver(student->frame, canvas);
            receiver->onStartPlay(1000, 1);
            // The teardown starts after a picture has been shown, so it meets a receiver in full
            // use.
            QTRY_VERIFY(receiver->framesShown() > 0);
            if (how == "stop") {
                receiver->onStopPlay(1000, 1);
                QCOMPARE(receiver->view(), nullptr);
            } else if (how == "reset") {
                receiver->reset();
                QCOMPARE(receiver->view(), nullptr);
            } else if (how == "view") {
                // Here the view goes without the receiver being told. It has to notice that its
                // pointer is gone and drop the pictures that follow, which the rising count
                // confirms.
                delete receiver->view();
                QCOMPARE(receiver->view(), nullptr);
                const quint64 dropped = receiver->framesDropped();
                QTRY_VERIFY(receiver->framesDropped() > dropped + 2);
            }
            // The "canvas" row has no branch above, so this takes down the view and the receiver
            // while both are still in use.
            delete canvas; // the receiver goes with it
        }
        // init() does not set this switch, so it is put back here for the tests that follow.
        RoomWire::Control::setVideoThreadPerSender(false);
    }

    void viewGrabs_data()
    {
        QTest::addColumn<QSize>("canvasSize");
        QTest::newRow("1920x1080") << QSize(1920, 1080);
        QTest::newRow("1366x768") << QSize(1366, 768);
    }
    void viewGrabs()
    {
        QFETCH(QSize, canvasSize);
        Test::RoomHarness room(7104);
        Test::RoomParticipant *teacher = room.joinTeacher(1000);
        Test::RoomParticipant *student = room.joinStudent(2001, QStringLiteral("S1"));
        RoomWire::Control::setVideoSize(1000, 1280, 720);
        teacher->frame->openScreenCapture(nullptr);
        QWidget canvas;
        canvas.setStyleSheet(QStringLiteral("background: #e8eef4;"));
        canvas.resize(canvasSize);
        canvas.show();
        ScreenShareReceiver receiver(student->frame, &canvas);
        student->frame->startPlay(1000, 1);
        receiver.onStartPlay(1000, 1);
        QTRY_COMPARE(receiver.view()->frameSize(), QSize(1280, 720));
        // A frame can be stored before it is drawn, so the grab waits for a finished paint. This
        // needs the canvas to be shown, as hidden widgets get no paint events.
        QTRY_VERIFY(static_cast<VideoDisplayGDIWidget *>(receiver.view()->surface())->framesPainted() > 0);
        const QRect fit = ScreenShareReceiver::fitRectFor(canvasSize);
        QVERIFY(fit.contains(receiver.view()->geometry()));
        QVERIFY(receiver.view()->tipLabel()->isVisible());
        const QString dir = qEnvironmentVariable("OV_GRAB_DIR");
        if (!dir.isEmpty())
            QVERIFY(canvas.grab().save(dir + QStringLiteral("/screenshare-view-%1.png").arg(canvasSize.width())));
    }
};

} // namespace

// The test class is defined in this .cpp, so its moc output has to be included below; without it
// the Q_OBJECT class would not link.
OV_TEST_MAIN_ON_OWN_DISPLAY(TestScreenShare)
#include "tst_screenshare.moc"
