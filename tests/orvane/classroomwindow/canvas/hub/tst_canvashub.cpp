/*
 * Tests the canvas of a single participant: where its 16:9 area lies, which bars and rights each
 * role gets, when entry notices appear, how ids restart after a reset and which pen events are
 * posted. Tests with several people build a CanvasHarness, join participants, act through a
 * wrapper or canvas and call settle() before reading the result. Where a canvas is needed outside
 * the harness, a CanvasBGView is put together by hand over a wrapper and a CanvasContext.
 * initTestCase() runs before them all and loads the texts and courseware kinds they depend on.
 */
#include "base/locale.h"
#include "orvane/classroomwindow/board/boardpenevent.h"
#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/classroomwindow/canvas/hub/canvasstandard.h"
#include "orvane/classroomwindow/canvas/hub/canvasview.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/classroomwindow/canvas/toolbar/maintabbarview.h"
#include "tests/support/canvasharness.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace OV;
using namespace OV::Test;

Q_DECLARE_METATYPE(QRect)

class TestCanvasHub : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keepsSixteenByNine_data();
    void keepsSixteenByNine();
    void rights_data();
    void rights();
    void failedLocalReadKeepsRights();
    void replayBuildsNoBars();
    void entryNoticesAfterSnapshotOnly();
    void noEntryNoticeBeyondThirtyStudents();
    void resetRestartsCoursewareIds();
    void penPointsNeedAnActiveWindow();
};

namespace {

// Counts the pen events that reach the canvas, by kind.
class PenEventCounter final : public QObject
{
public:
    // Keyed by PenEvent kind. Tests read it with value(), which gives 0 for a kind that never came
    // and adds no entry, so isEmpty() still means that no pen event arrived.
    QMap<int, int> kinds;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The type has to be checked before the cast, since the filter sees every event sent to
        // the canvas and kind() exists on PenEvent alone.
        if (event->type() == PenEvent::kType)
            ++kinds[static_cast<PenEvent *>(event)->kind()];
        // Returning false lets the event go on to the canvas, so counting does not change what is
        // tested.
        return false;
    }
};

} // namespace

void TestCanvasHub::initTestCase()
{
    // The entry notice is compared with its Chinese text later, so the locale must be loaded
    // before any canvas shows one.
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    registerCanvasCoursewares();
}

// The side that limits the canvas is kept whole, the other is derived and rounded down, and the
// rest is split evenly. A 1000x1000 frame gives a height of 1000*9/16 = 562 and a top of
// (1000-562)/2 = 219; 1920x1000 gives a width of 1000*16/9 = 1777 and a left edge of 71.
void TestCanvasHub::keepsSixteenByNine_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("canvas");
    QTest::newRow("square") << QSize(1000, 1000) << QRect(0, 219, 1000, 562);
    QTest::newRow("wide") << QSize(1920, 1000) << QRect(71, 0, 1777, 1000);
    QTest::newRow("exact") << QSize(1920, 1080) << QRect(0, 0, 1920, 1080);
    QTest::newRow("small laptop") << QSize(1366, 700) << QRect(61, 0, 1244, 700);
}

void TestCanvasHub::keepsSixteenByNine()
{
    QFETCH(QSize, frame);
    QFETCH(QRect, canvas);
    ZoneFrameWrapper room(nullptr);
    CanvasContext context(&room, 1);
    QWidget window;
    // Being a stack object with a parent, bg must be declared after window: it is then destroyed
    // first and leaves the parent's child list. In the other order window would try to delete it.
    CanvasBGView bg(kClassModeReplay, &window, &context);
    QSignalSpy moved(&bg, &CanvasBGView::signal_canvasPosChanged);
    bg.resize(frame);
    // Qt holds back the resize event of a hidden widget until it is shown, so the first
    // signal_canvasPosChanged needs this call.
    window.show();
    QTRY_VERIFY(moved.count() >= 1);
    QCOMPARE(moved.last().at(0).toRect(), canvas);
    QCOMPARE(bg.canvasView()->geometry(), canvas);
    // Boards measure logical units against this canvas's size, not another participant's.
    QCOMPARE(context.coursewares()->canvasSize(), canvas.size());
    QCOMPARE(bg.objectName(), QStringLiteral("CavasBGView"));
    QCOMPARE(bg.palette().color(QPalette::Window), QColor(0xEF, 0xF0, 0xF4));

    // One resize must give exactly one signal. In the "wide" row the canvas stays 1777x1000 and
    // only moves from x 71 to 121, so a change of position alone has to be reported too.
    const int before = moved.count();
    bg.resize(frame + QSize(100, 0));
    QTRY_COMPARE(moved.count(), before + 1);
    QCOMPARE(moved.last().at(0).toRect(), CanvasBGView::canvasRectFor(frame + QSize(100, 0)));
}

// The board grant brings everything a teacher has. The pen grant alone makes the canvas writable
// and shows the toolbar, but leaves it inoperable and without tabs.
void TestCanvasHub::rights_data()
{
    QTest::addColumn<uint>("identity");
    QTest::addColumn<int>("grant"); // 0 none, 1 board, 2 pen
    QTest::addColumn<bool>("operable");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("tabBar");
    QTest::addColumn<bool>("toolbar");
    QTest::newRow("teacher") << uint(RoomWire::kIdentityTeacher) << 0 << true << true << true << true;
    QTest::newRow("board 0x10") << uint(RoomWire::kIdentityStudent) << 1 << true << true << true << true;
    QTest::newRow("pen 0x40 alone") << uint(RoomWire::kIdentityStudent) << 2 << false << true << false << true;
    QTest::newRow("none") << uint(RoomWire::kIdentityStudent) << 0 << false << false << false << false;
}

void TestCanvasHub::rights()
{
    QFETCH(uint, identity);
    QFETCH(int, grant);
    QFETCH(bool, operable);
    QFETCH(bool, writable);
    QFETCH(bool, tabBar);
    QFETCH(bool, toolbar);

    CanvasHarness h;
    CanvasParticipant *teacher = h.joinTeacher(1000);
    QVERIFY(teacher);
    // The teacher row examines the teacher's own canvas; in the other rows the teacher is only
    // there to hand out the grant.
    CanvasParticipant *me = identity == uint(RoomWire::kIdentityTeacher)
        ? teacher
        : h.join(2001, identity, QStringLiteral("S1"));
    QVERIFY(me);
    if (grant == 1)
        QCOMPARE(teacher->wrapper()->setUserAuthorized(me->uid(), true), 0);
    else if (grant == 2)
        QCOMPARE(teacher->wrapper()->setUserPenAuthorized(me->uid(), true), 0);
    h.settle();

    CanvasView *canvas = me->canvas();
    QCOMPARE(canvas->isOperable(), operable);
    QCOMPARE(canvas->isWritable(), writable);
    QCOMPARE(canvas->tabBar()->isVisible(), tabBar);
    QCOMPARE(canvas->mainToolbar()->isVisible(), toolbar);
    QVERIFY(canvas->bottomBar()->isVisible());
    // Every window, the main board among them, carries the same rights.
    QVERIFY(!canvas->coursewares().isEmpty());
    // The list was checked for being non-empty first, because this loop would pass without testing
    // anything on an empty one.
    for (CoursewareBaseWidget *w : canvas->coursewares()) {
        QCOMPARE(w->Info().operable, operable);
        QCOMPARE(w->Info().writable, writable);
    }
}

void TestCanvasHub::failedLocalReadKeepsRights()
{
    CanvasHarness h;
    CanvasParticipant *teacher = h.joinTeacher(1000);
    CanvasParticipant *student = h.joinStudent(2001, QStringLiteral("S1"));
    QVERIFY(teacher && student);
    teacher->wrapper()->setUserAuthorized(student->uid(), true);
    h.settle();
    QVERIFY(student->canvas()->isOperable());

    // Out of the room the local record cannot be read; a late right notice must not drop the rights.
    h.room().leave(student->room);
    h.settle();
    RoomWire::UserInfo me;
    // Confirms the premise that the local read fails. If it succeeded, the checks below would be
    // about an ordinary withdrawal of rights.
    QVERIFY(student->room->frame->localUser(me) != 0);
    student->canvas()->OnUserAuthStateChange(student->uid(), false);
    QVERIFY(student->canvas()->isOperable());
    QVERIFY(student->canvas()->isWritable());
    for (CoursewareBaseWidget *w : student->canvas()->coursewares())
        QVERIFY(w->Info().operable);
}

// In replay mode the four accessors return null, so code that reaches for a bar has to test the
// pointer first.
void TestCanvasHub::replayBuildsNoBars()
{
    ZoneFrameWrapper room(nullptr);
    CanvasContext context(&room, 1);
    QWidget window;
    CanvasBGView bg(kClassModeReplay, &window, &context);
    CanvasView *canvas = bg.canvasView();
    QVERIFY(!canvas->mainToolbar());
    QVERIFY(!canvas->bottomBar());
    QVERIFY(!canvas->tabBar());
    QVERIFY(!canvas->publicChatView());
    RoomWire::UserInfo teacher;
    // The uid equals the one given to the context, which makes this teacher the local user. In a
    // live class the same identity gets every right.
    teacher.uid = 1;
    teacher.identity = RoomWire::kIdentityTeacher;
    canvas->OnAddLocalUser(teacher);
    // Without the bars there are no rights to hand out.
    QVERIFY(!canvas->isOperable());
    QVERIFY(!canvas->isWritable());
}

void TestCanvasHub::entryNoticesAfterSnapshotOnly()
{
    CanvasHarness h;
    CanvasParticipant *teacher = h.joinTeacher(1000);
    QVERIFY(teacher);
    // Attached after the teacher has joined, so the count starts with the first student.
    QSignalSpy notices(teacher->canvas(), &CanvasView::noticeShown);
    QVERIFY(h.joinStudent(2001, QStringLiteral("小明")));
    QTRY_COMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("小明 进入了课堂"));

    // A canvas whose snapshot is not applied yet drops the notice.
    RoomParticipant *late = h.room().add(3001, RoomWire::kIdentityStudent, QStringLiteral("Late"));
    // This canvas is built before its participant joins and is never given a snapshot, so the
    // entries of both Late and S2 reach it in the unapplied state.
    CanvasContext context(late->wrapper.get(), 3001);
    QWidget window;
    CanvasBGView bg(kClassModeLive, &window, &context);
    QSignalSpy early(bg.canvasView(), &CanvasView::noticeShown);
    QVERIFY(h.room().join(late));
    h.settle();
    QVERIFY(h.joinStudent(2002, QStringLiteral("S2")));
    h.settle();
    QCOMPARE(early.count(), 0);
    QVERIFY(!bg.canvasView()->isSnapshotApplied());
    QTRY_COMPARE(notices.count(), 3); // Late and S2 on the teacher's canvas
}

// Thirty students are still announced one by one; the thirty-first is the first to enter silently.
void TestCanvasHub::noEntryNoticeBeyondThirtyStudents()
{
    CanvasHarness h;
    CanvasParticipant *teacher = h.joinTeacher(1000);
    QVERIFY(teacher);
    QSignalSpy notices(teacher->canvas(), &CanvasView::noticeShown);
    for (uint i = 1; i <= 30; ++i)
        QVERIFY(h.room().joinStudent(2000 + i, QStringLiteral("S%1").arg(i)));
    h.settle();
    QCOMPARE(notices.count(), 30);
    QVERIFY(h.room().joinStudent(2031, QStringLiteral("S31")));
    h.settle();
    QCOMPARE(notices.count(), 30);
}

void TestCanvasHub::resetRestartsCoursewareIds()
{
    CanvasHarness h;
    CanvasParticipant *teacher = h.joinTeacher(1000);
    QVERIFY(teacher);
    CanvasView *canvas = teacher->canvas();
    CoursewareInfo board;
    board.type = CoursewareWhiteboard;
    board.name = QStringLiteral("b");
    board.netPath = QStringLiteral("/b1");
    canvas->openAsCourseware(board);
    board.netPath = QStringLiteral("/b2");
    canvas->openAsCourseware(board);
    // Proves that the counter had moved on to 12. Without this, getting 11 after the reset would
    // say nothing about a restart.
    QVERIFY(canvas->courseware(12));

    canvas->Reset();
    QVERIFY(canvas->coursewares().isEmpty());
    QVERIFY(!canvas->frontCourseware());
    QVERIFY(!canvas->isSnapshotApplied());
    QCOMPARE(canvas->tabBar()->tabIds().size(), 0);
    // A path of its own keeps this from being taken for a file that was opened before.
    board.netPath = QStringLiteral("/b3");
    canvas->openAsCourseware(board);
    QVERIFY(canvas->courseware(11));
    QCOMPARE(canvas->frontCourseware(), canvas->courseware(11));
}

void TestCanvasHub::penPointsNeedAnActiveWindow()
{
    CanvasHarness h;
    CanvasParticipant *s = h.joinStudent(2001, QStringLiteral("S1"));
    QVERIFY(s);
    CanvasView *canvas = s->canvas();
    PenEventCounter counter;
    canvas->installEventFilter(&counter);

    // Without a right to write nothing is posted at all.
    canvas->postPenDown();
    // Pen events are posted, not sent, so the queue must be emptied before an empty map means
    // anything.
    QCoreApplication::processEvents();
    QVERIFY(counter.kinds.isEmpty());

    CanvasParticipant *t = h.joinTeacher(1000);
    QVERIFY(t);
    t->wrapper()->setUserPenAuthorized(s->uid(), true);
    h.settle();
    QVERIFY(canvas->isWritable());
    // Pen down and up are delivered even with no active window, while points in between are
    // dropped.
    if (QWidget *active = QApplication::activeWindow())
        active->hide();
    QTRY_VERIFY(!QApplication::activeWindow());
    canvas->postPenDown();
    canvas->postPenPoint(1, QPointF(10, 10), QPointF(5, 5), 200, 1);
    canvas->postPenUp();
    // Waiting for the last event posted is enough: posted events arrive in order, so a PenMove
    // would have been counted by now.
    QTRY_COMPARE(counter.kinds.value(PenEvent::PenUp), 1);
    QCOMPARE(counter.kinds.value(PenEvent::PenDown), 1);
    QCOMPARE(counter.kinds.value(PenEvent::PenMove), 0);

    // The window may be the one hidden above, so it is shown again before being activated.
    s->window->show();
    s->window->activateWindow();
    QTRY_VERIFY(QApplication::activeWindow());
    canvas->postPenPoint(1, QPointF(10, 10), QPointF(5, 5), 200, 2);
    // With 0 as first argument and 0 as fourth, the point counts as PenHover; the one before, with
    // 1 and 200, counts as PenMove.
    canvas->postPenPoint(0, QPointF(12, 10), QPointF(10, 10), 0, 3);
    QTRY_COMPARE(counter.kinds.value(PenEvent::PenHover), 1);
    QCOMPARE(counter.kinds.value(PenEvent::PenMove), 1);
}

QTEST_MAIN(TestCanvasHub)
#include "tst_canvashub.moc"
