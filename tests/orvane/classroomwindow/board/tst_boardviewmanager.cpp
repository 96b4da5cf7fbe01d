// The registry of board views: records reach the ready view of their board, wait while it is
// missing or not ready (bounded), are replayed once without the erased strokes, and the join
// snapshot is drawn in the room's order with the local stroke serial continued.

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardgraphrecords.h"
#include "orvane/classroomwindow/board/boardindicators.h"
#include "orvane/classroomwindow/board/boardlayerview.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "orvane/classroomwindow/board/boardwritinglayer.h"
#include "orvane/classroomwindow/board/boardwritingunit.h"
#include "tests/support/boardharness.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

// The helpers default to this board, and kBoard + 1 and kBoard + 2 serve as further boards. Some
// expected warnings and raw byte records below spell out 9 themselves, so a change here must be
// made there too.
constexpr quint16 kBoard = 9;

// Builds one pen segment from (x, 100) to (x + 50, 150) in the wide form, which carries its
// writer. Records with the same writer and serial extend one stroke; a new serial starts another.
QByteArray ink(qint32 writer, qint32 serial, int x, quint16 board = kBoard)
{
    BoardInkRecord r;
    r.boardId = qint16(board);
    r.flags = BoardInkPen;
    r.serial = serial;
    r.x1 = x;
    r.y1 = 100;
    r.x2 = x + 50;
    r.y2 = 150;
    r.width = boardInkWidthCode(BoardInkPen, 4.0);
    r.writerUid = writer;
    return r.encodeWide();
}

// What the room keeps and sends: the 30 bytes without the writer.
QByteArray stored(qint32 serial, int x, quint16 board = kBoard)
{
    // The writer 0 is a filler that the cut removes. In a snapshot the map key says whose stroke
    // it is.
    return ink(0, serial, x, board).left(kBoardInkRecordSize);
}

// The record names the stroke by writer and serial together, but not who erases it. That uid
// travels separately, as the second argument of dispatchGraphEvent().
QByteArray erase(qint32 writer, qint32 serial, quint16 board = kBoard)
{
    BoardEraseRecord r;
    r.boardId = qint16(board);
    r.uniqueId = boardStrokeId(serial, writer);
    return r.encode();
}

QByteArray pointer(quint16 board = kBoard)
{
    BoardPointerRecord r;
    r.boardId = qint16(board);
    r.x = 500;
    r.y = 500;
    return r.encode();
}

// Gives 0 when the stroke has no unit, so a stroke that was erased and one that was never drawn
// look the same here. Two segments make four path elements, and 4 / 2 = 2.
int segments(BoardView *view, qint32 writer, qint32 serial)
{
    BoardAbstractWritingUnit *unit =
        view->boardScene()->writingLayer()->unit(boardStrokeId(serial, writer));
    // Pen strokes keep each segment as a subpath of a move and a line.
    return unit ? unit->path().elementCount() / 2 : 0;
}

// Counts whole strokes, however many segments each one has; use segments() to see whether a record
// was drawn twice.
int strokes(BoardView *view)
{
    return view->boardScene()->writingLayer()->units().size();
}

// One participant without a room: its context, manager and views.
struct Board
{
    // The local user is 77, which the snapshot tests use as the key of the local strokes. The
    // manager takes the address of the context, so the context must stay declared before it: it is
    // then built first and destroyed last.
    Board()
        : context(nullptr, 77)
        , manager(&context)
    {
        // Must come before the first layer() call, because setViewId() registers a view with the
        // manager that its context names.
        context.setViewManager(&manager);
        context.setCanvasSize(QSize(1920, 1080));
    }
    // The view comes back registered under its id but not ready. A test decides when it becomes
    // ready by calling setPageCount() with a positive count.
    std::unique_ptr<LayerBoardView> layer(quint16 id)
    {
        auto view = std::make_unique<LayerBoardView>(&context);
        view->resize(1920, 1080);
        view->setViewId(id);
        return view;
    }
    BoardContext context;
    BoardViewManager manager;
};

} // namespace

// The tests share no fixture: most build their own Board, whose views are declared after it and so
// are destroyed before its context and manager. The last test works on the program's own manager
// instead and leaves no view behind in it.
class TestBoardViewManager : public QObject
{
    Q_OBJECT

private slots:
    void recordsWaitForTheReadyView();
    void eraseWhileWaitingDrawsNothing();
    void secondReadyReplaysNothing();
    void pointerForAWaitingBoardIsDropped();
    void olderViewDestroyedLeavesTheSuccessorFed();
    void registerGivesToolModeAndClearKeepsIt();
    void strokesOfAHighUidEraseOneByOne();
    void liveEraseNeedsWriterOrTeacher_data();
    void liveEraseNeedsWriterOrTeacher();
    void waitingTablesAreBounded();
    void badRecordsAreDropped_data();
    void badRecordsAreDropped();
    void snapshotSerialAndErasures_data();
    void snapshotSerialAndErasures();
    void snapshotWaitsForItsBoard();
    void snapshotOrder();
    void programManagerServesTheDefaultContext();
};

void TestBoardViewManager::recordsWaitForTheReadyView()
{
    Board b;
    // Nothing registered yet: the records wait under their board.
    b.manager.dispatchGraphEvent(ink(5, 1, 100), 5);
    // Same writer and serial as the record before, so this is a second segment of stroke 1 and not
    // a new stroke.
    b.manager.dispatchGraphEvent(ink(5, 1, 150), 5);
    QCOMPARE(b.manager.pendingInkCount(kBoard), 2);

    auto view = b.layer(kBoard);
    QCOMPARE(b.manager.view(kBoard), view.get());
    // Being registered is not enough: without pages the view is not ready, so this third record
    // joins the two already waiting.
    b.manager.dispatchGraphEvent(ink(5, 2, 300), 5);
    QCOMPARE(b.manager.pendingInkCount(kBoard), 3);
    QCOMPARE(strokes(view.get()), 0);

    // Setting the pages emits ready(), and the replay runs inside that call, so the results can be
    // checked at once. Three records become two strokes, the first with two segments.
    view->setPageCount(2);
    QCOMPARE(strokes(view.get()), 2);
    QCOMPARE(segments(view.get(), 5, 1), 2);
    QCOMPARE(segments(view.get(), 5, 2), 1);
    QCOMPARE(b.manager.pendingInkCount(kBoard), 0);
    QCOMPARE(b.manager.pendingInkTotal(), 0);
    // Replayed strokes carry no writer's marker.
    QVERIFY(!view->boardScene()->writingIndicator(5));

    // From now on records go straight to the view, with the marker.
    b.manager.dispatchGraphEvent(ink(5, 2, 400), 5);
    // One segment of stroke 2 came from the replay and one came live. Both belong to the same
    // unit, which shows that a live record continues a replayed stroke.
    QCOMPARE(segments(view.get(), 5, 2), 2);
    QCOMPARE(b.manager.pendingInkCount(kBoard), 0);
    QVERIFY(view->boardScene()->writingIndicator(5));
}

void TestBoardViewManager::eraseWhileWaitingDrawsNothing()
{
    Board b;
    auto view = b.layer(kBoard);
    b.manager.dispatchGraphEvent(ink(5, 1, 100), 5);
    b.manager.dispatchGraphEvent(ink(5, 2, 300), 5);
    // The stroke to be erased is itself still waiting, so there is nothing on the board to remove
    // yet. The erase has to be remembered until the replay, or stroke 1 would appear after all.
    b.manager.dispatchGraphEvent(erase(5, 1), 5);
    QCOMPARE(b.manager.pendingEraseCount(kBoard), 1);
    view->setPageCount(1);
    QCOMPARE(segments(view.get(), 5, 1), 0);
    QCOMPARE(segments(view.get(), 5, 2), 1);
    QCOMPARE(b.manager.pendingEraseCount(kBoard), 0);
    QCOMPARE(b.manager.pendingEraseTotal(), 0);

    // An erase for a ready view goes straight to it.
    b.manager.dispatchGraphEvent(erase(5, 2), 5);
    QCOMPARE(strokes(view.get()), 0);
    QCOMPARE(b.manager.pendingEraseCount(kBoard), 0);

    // Erases alone wait and go at the next ready as well.
    auto other = b.layer(kBoard + 1);
    // No ink waits for this board, so the replay has only an erase to handle. It must still empty
    // the table, or the entry would stay there after the board is ready.
    b.manager.dispatchGraphEvent(erase(5, 7, kBoard + 1), 5);
    QCOMPARE(b.manager.pendingEraseCount(kBoard + 1), 1);
    other->setPageCount(1);
    QCOMPARE(b.manager.pendingEraseCount(kBoard + 1), 0);
}

void TestBoardViewManager::secondReadyReplaysNothing()
{
    Board b;
    auto view = b.layer(kBoard);
    b.manager.dispatchGraphEvent(ink(5, 1, 100), 5);
    view->setPageCount(1);
    QCOMPARE(segments(view.get(), 5, 1), 1);
    // Announces ready() a second time, and the next line a third. If the waiting records outlived
    // the first replay, stroke 1 would now have more than one segment.
    view->setPageCount(2);
    emit view->ready();
    QCOMPARE(segments(view.get(), 5, 1), 1);
    // Registering the same view again connects its ready() once only.
    view->setViewId(kBoard);
    b.manager.registerView(view.get());
    b.manager.dispatchGraphEvent(ink(5, 3, 100), 5);
    QCOMPARE(segments(view.get(), 5, 3), 1);
}

void TestBoardViewManager::pointerForAWaitingBoardIsDropped()
{
    Board b;
    auto view = b.layer(kBoard);
    // A pointer position matters only at its moment, so it is kept in neither waiting table. The
    // same record shows the pointer once the board is ready, which proves that it was dropped for
    // its timing and not for its content.
    b.manager.dispatchGraphEvent(pointer(), 5);
    QCOMPARE(b.manager.pendingInkCount(kBoard), 0);
    QCOMPARE(b.manager.pendingEraseCount(kBoard), 0);
    view->setPageCount(1);
    QVERIFY(!view->boardScene()->remotePointer()->isVisible());
    b.manager.dispatchGraphEvent(pointer(), 5);
    QVERIFY(view->boardScene()->remotePointer()->isVisible());
}

void TestBoardViewManager::olderViewDestroyedLeavesTheSuccessorFed()
{
    Board b;
    auto older = b.layer(kBoard);
    older->setPageCount(1);
    auto newer = b.layer(kBoard);
    QCOMPARE(b.manager.view(kBoard), newer.get());
    // The board's entry belongs to the newer view by now. Removing it by board id alone would cut
    // off the successor, so the entry may go only if it still points to the view being destroyed.
    older.reset();
    QCOMPARE(b.manager.view(kBoard), newer.get());

    // The successor still gets its records and its waiting ones at ready.
    b.manager.dispatchGraphEvent(ink(5, 1, 100), 5);
    // The older view was ready, the newer one is not. What counts is the readiness of the view
    // registered now, so the record waits.
    QCOMPARE(b.manager.pendingInkCount(kBoard), 1);
    newer->setPageCount(1);
    QCOMPARE(segments(newer.get(), 5, 1), 1);
    b.manager.dispatchGraphEvent(ink(5, 1, 200), 5);
    QCOMPARE(segments(newer.get(), 5, 1), 2);

    // A replaced view that becomes ready takes nothing meant for its successor.
    auto third = b.layer(kBoard + 2);
    auto fourth = b.layer(kBoard + 2);
    b.manager.dispatchGraphEvent(ink(5, 1, 100, kBoard + 2), 5);
    // The third view was replaced by the fourth before it became ready. Its ready() must leave the
    // waiting record in place, since replaying it here would use it up on a view that no longer
    // stands for the board.
    third->setPageCount(1);
    QCOMPARE(strokes(third.get()), 0);
    QCOMPARE(b.manager.pendingInkCount(kBoard + 2), 1);
    fourth->setPageCount(1);
    QCOMPARE(strokes(fourth.get()), 1);

    // Here the destroyed view is the registered one, so the entry does go and the lookup gives
    // null, not a dangling pointer.
    newer.reset();
    QVERIFY(!b.manager.view(kBoard));
}

void TestBoardViewManager::registerGivesToolModeAndClearKeepsIt()
{
    Board b;
    // Set while no view exists: a view takes over the current mode when it registers. Later
    // changes reach the registered views directly, as the switch to select shows.
    b.manager.setToolMode(BoardToolPen);
    auto view = b.layer(kBoard);
    QCOMPARE(view->toolMode(), int(BoardToolPen));
    b.manager.setToolMode(BoardToolSelect);
    QCOMPARE(view->toolMode(), int(BoardToolSelect));
    b.manager.dispatchGraphEvent(ink(5, 1, 100), 5);
    b.manager.dispatchGraphEvent(erase(5, 4), 5);
    // Drops the waiting records and the registrations but not the tool mode, which the next view
    // to register still receives.
    b.manager.clear();
    QCOMPARE(b.manager.pendingInkTotal(), 0);
    QCOMPARE(b.manager.pendingEraseTotal(), 0);
    QVERIFY(!b.manager.view(kBoard));
    QCOMPARE(b.manager.toolMode(), int(BoardToolSelect));
    auto later = b.layer(kBoard + 1);
    QCOMPARE(later->toolMode(), int(BoardToolSelect));
    // The forgotten view no longer replays through the manager.
    view->setPageCount(1);
    QCOMPARE(strokes(view.get()), 0);
}

void TestBoardViewManager::strokesOfAHighUidEraseOneByOne()
{
    Board b;
    auto view = b.layer(kBoard);
    view->setPageCount(1);
    // Negative as a qint32. If it were sign-extended into the 64-bit stroke id, the upper half
    // holding the serial would become all ones, the three strokes would share one id, and one
    // erase would hit them all.
    const qint32 writer = qint32(0x80000005u);
    for (int serial = 1; serial <= 3; ++serial)
        b.manager.dispatchGraphEvent(ink(writer, serial, 100 * serial), 0x80000005u);
    QCOMPARE(strokes(view.get()), 3);
    QVERIFY(boardStrokeId(1, writer) != boardStrokeId(2, writer));
    // The serial fills the upper 32 bits and the uid, taken as unsigned, the lower ones: serial 2
    // gives 0x0000000280000005.
    QCOMPARE(boardStrokeId(2, writer), (quint64(2) << 32) | 0x80000005ull);
    b.manager.dispatchGraphEvent(erase(writer, 2), 0x80000005u);
    QCOMPARE(strokes(view.get()), 2);
    QCOMPARE(segments(view.get(), writer, 1), 1);
    QCOMPARE(segments(view.get(), writer, 3), 1);

    // The same while the board waits: only the erased stroke is left out at replay.
    auto waiting = b.layer(kBoard + 1);
    for (int serial = 1; serial <= 3; ++serial)
        b.manager.dispatchGraphEvent(ink(writer, serial, 100 * serial, kBoard + 1), 0x80000005u);
    b.manager.dispatchGraphEvent(erase(writer, 1, kBoard + 1), 0x80000005u);
    waiting->setPageCount(1);
    QCOMPARE(strokes(waiting.get()), 2);
    QCOMPARE(segments(waiting.get(), writer, 1), 0);

    // And from the snapshot.
    auto joined = b.layer(kBoard + 2);
    joined->setPageCount(1);
    // The key is signed, so this writer is filed under -2147483643. It must still lead to the same
    // stroke ids as the live records do.
    QMultiMap<qint32, QByteArray> snapshot;
    for (int serial = 1; serial <= 3; ++serial)
        snapshot.insert(writer, stored(serial, 100 * serial, kBoard + 2));
    snapshot.insert(writer, erase(writer, 3, kBoard + 2));
    b.manager.applyGraphSnapshot(snapshot);
    QCOMPARE(strokes(joined.get()), 2);
    QCOMPARE(segments(joined.get(), writer, 3), 0);
}

void TestBoardViewManager::liveEraseNeedsWriterOrTeacher_data()
{
    // The columns are the uid that draws the stroke, the uid that sends the erase, and whether the
    // stroke must then be gone.
    QTest::addColumn<uint>("writer");
    QTest::addColumn<uint>("eraser");
    QTest::addColumn<bool>("erased");

    // The teacher 1000, students 2001 and 2002; the board belongs to student 2002.
    QTest::newRow("writer") << 2001u << 2001u << true;
    QTest::newRow("teacher erases a student's") << 2001u << 1000u << true;
    QTest::newRow("another student") << 2001u << 2002u << false;
    QTest::newRow("student erases the teacher's") << 1000u << 2001u << false;
    QTest::newRow("the local student erases another's") << 2001u << 2002u << false;
    // Nobody with this uid joins the room in the test, so it can be neither the writer nor the
    // teacher.
    QTest::newRow("unknown uid") << 2001u << 4242u << false;
    // The same bits as -1 in a signed uid. It must not pass for a member of the room or for the
    // teacher.
    QTest::newRow("uid -1") << 2001u << 0xFFFFFFFFu << false;
}

void TestBoardViewManager::liveEraseNeedsWriterOrTeacher()
{
    QFETCH(uint, writer);
    QFETCH(uint, eraser);
    QFETCH(bool, erased);

    BoardHarness harness(QSize(960, 540));
    QVERIFY(harness.joinTeacher(1000));
    QVERIFY(harness.joinStudent(2001, QStringLiteral("Ann")));
    BoardParticipant *local = harness.joinStudent(2002, QStringLiteral("Bo"));
    QVERIFY(local);
    // Installed before setViewId(), so that the view registers with this manager. The harness view
    // is ready already: the stroke below is drawn without a setPageCount() call.
    BoardViewManager manager(local->context.get());
    local->context->setViewManager(&manager);
    local->view->setViewId(kBoard);

    manager.dispatchGraphEvent(ink(qint32(writer), 1, 100), writer);
    QCOMPARE(strokes(local->view.get()), 1);
    // The record names the writer's stroke in every row; only the sender passed beside it changes.
    // The right to erase therefore has to be judged by that second argument.
    manager.dispatchGraphEvent(erase(qint32(writer), 1), eraser);
    QCOMPARE(strokes(local->view.get()), erased ? 0 : 1);
}

void TestBoardViewManager::waitingTablesAreBounded()
{
    Board b;
    BoardPendingLimits limits;
    // Small bounds that a few records can reach. The total of 6 is less than two full boards (4 +
    // 4), so both the bound per board and the overall one come into play.
    limits.inkPerBoard = 4;
    limits.inkTotal = 6;
    limits.erasePerBoard = 2;
    limits.eraseTotal = 3;
    b.manager.setPendingLimits(limits);

    // Has to be announced before the message is logged, and the test fails if it never comes.
    // Records 5 and 6 each push out the oldest one, 1 and then 2, which leaves 3 to 6.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("board 9 holds 4 waiting ink records"));
    for (int serial = 1; serial <= 6; ++serial)
        b.manager.dispatchGraphEvent(ink(5, serial, 10 * serial), 5);
    QCOMPARE(b.manager.pendingInkCount(kBoard), 4);

    // The overall bound drops the oldest record of any board, once logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("boards hold 6 waiting ink records"));
    // The first two records bring the total to 6. The third and fourth each exceed it and push out
    // the oldest record of all, strokes 3 and 4 of board 9, so the counts end at 2 and 4.
    for (int serial = 1; serial <= 4; ++serial)
        b.manager.dispatchGraphEvent(ink(5, serial, 10 * serial, kBoard + 1), 5);
    QCOMPARE(b.manager.pendingInkTotal(), 6);
    QCOMPARE(b.manager.pendingInkCount(kBoard + 1), 4);
    QCOMPARE(b.manager.pendingInkCount(kBoard), 2);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("board 9 holds 2 waiting erase records"));
    // Serials 101 to 103 match no stroke drawn here, so these erases test only the bound and
    // cannot remove the strokes checked below.
    for (int serial = 1; serial <= 3; ++serial)
        b.manager.dispatchGraphEvent(erase(5, 100 + serial), 5);
    QCOMPARE(b.manager.pendingEraseCount(kBoard), 2);

    // What stayed are the newest: strokes 5 and 6 of board 9.
    auto view = b.layer(kBoard);
    view->setPageCount(1);
    QCOMPARE(strokes(view.get()), 2);
    QCOMPARE(segments(view.get(), 5, 5), 1);
    QCOMPARE(segments(view.get(), 5, 6), 1);
    // The four records left belong to the other board, which has no view. The replay of one board
    // must not touch them.
    QCOMPARE(b.manager.pendingInkTotal(), 4);
    QCOMPARE(b.manager.pendingEraseTotal(), 0);
}

void TestBoardViewManager::badRecordsAreDropped_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("warning");

    QTest::newRow("empty") << QByteArray() << QStringLiteral("dropped a graph record of 0 bytes");
    // The length is given because the bytes contain a zero, at which a plain C string would end.
    // The first byte is the kind; the third and fourth are the board, low byte first.
    QTest::newRow("header only kind 11") << QByteArray("\x0b\x02\x09\x00", 4)
                                         << QStringLiteral("dropped an ink record of 4 bytes");
    QTest::newRow("short erase") << erase(5, 1).left(8)
                                 << QStringLiteral("dropped an erase record of 8 bytes");
    QTest::newRow("unknown kind") << QByteArray("\x07\x01\x09\x00zzzz", 8)
                                  << QStringLiteral("dropped a graph record of unknown kind 7 for board 9");
}

void TestBoardViewManager::badRecordsAreDropped()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, warning);

    Board b;
    auto view = b.layer(kBoard);
    view->setPageCount(1);
    // A good stroke comes first, so that the count of 1 at the end shows both that the bad record
    // drew nothing and that it did not disturb what was there.
    b.manager.dispatchGraphEvent(ink(5, 1, 100), 5);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    b.manager.dispatchGraphEvent(record, 5);
    QCOMPARE(strokes(view.get()), 1);
    QCOMPARE(b.manager.pendingInkTotal(), 0);
    QCOMPARE(b.manager.pendingEraseTotal(), 0);
}

void TestBoardViewManager::snapshotSerialAndErasures_data()
{
    // The columns are the serials of the local strokes, those of them erased again, the highest
    // serial expected, and the number of strokes left on the board.
    QTest::addColumn<QList<int>>("localSerials");
    QTest::addColumn<QList<int>>("erasedLocal");
    QTest::addColumn<int>("serial");
    QTest::addColumn<int>("drawn");

    // Another writer's stroke with serial 40 never counts for the local serial.
    QTest::newRow("17 and 5") << QList<int>{17, 5} << QList<int>{} << 17 << 3;
    // The serial falls back to 0, so the first local stroke gets 1. The one stroke drawn is the
    // other writer's.
    QTest::newRow("no local strokes") << QList<int>{} << QList<int>{} << 0 << 1;
    // 9 stays the highest although its stroke is gone, so the next serial is 10 and no erased
    // stroke's id is used again. Stroke 3 and the other writer's stroke are drawn.
    QTest::newRow("an erased one still counts") << QList<int>{3, 9} << QList<int>{9} << 9 << 2;
}

void TestBoardViewManager::snapshotSerialAndErasures()
{
    QFETCH(QList<int>, localSerials);
    QFETCH(QList<int>, erasedLocal);
    QFETCH(int, serial);
    QFETCH(int, drawn);

    Board b;
    // A leftover value above every local serial. The snapshot has to replace it and not merely
    // raise it: with strokes 17 and 5 the next serial must be 18, not 100.
    b.context.globalData()->setStrokeSerial(99);
    auto view = b.layer(kBoard);
    view->setPageCount(1);
    QMultiMap<qint32, QByteArray> snapshot;
    for (int s : localSerials)
        snapshot.insert(77, stored(s, 10 * s));
    for (int s : erasedLocal)
        snapshot.insert(77, erase(77, s));
    snapshot.insert(300, stored(40, 500));
    b.manager.applyGraphSnapshot(snapshot);
    QCOMPARE(b.context.globalData()->nextStrokeSerial(), serial + 1);
    QCOMPARE(strokes(view.get()), drawn);
    for (int s : erasedLocal)
        QCOMPARE(segments(view.get(), 77, s), 0);
    // Nothing of a snapshot waits for a ready board.
    QCOMPARE(b.manager.pendingInkTotal(), 0);
    QCOMPARE(b.manager.pendingEraseTotal(), 0);
}

void TestBoardViewManager::snapshotWaitsForItsBoard()
{
    Board b;
    QMultiMap<qint32, QByteArray> snapshot;
    snapshot.insert(300, stored(1, 100));
    snapshot.insert(300, stored(2, 200));
    // Erases within a snapshot are applied before anything is put in the waiting table. Of the two
    // strokes on this board only stroke 1 waits, so the count below is 1.
    snapshot.insert(300, erase(300, 2));
    snapshot.insert(300, stored(1, 100, kBoard + 1));
    // Garbage among the kept records is logged and dropped.
    snapshot.insert(301, QByteArray("\x0b\x02", 2));
    snapshot.insert(301, QByteArray("\x63xyz", 4));
    QTest::ignoreMessage(QtWarningMsg, "dropped 2 malformed records of the join snapshot");
    b.manager.applyGraphSnapshot(snapshot);
    QCOMPARE(b.manager.pendingInkCount(kBoard), 1);
    QCOMPARE(b.manager.pendingInkCount(kBoard + 1), 1);
    auto view = b.layer(kBoard);
    view->setPageCount(1);
    QCOMPARE(strokes(view.get()), 1);
    QCOMPARE(segments(view.get(), 300, 1), 1);
    QCOMPARE(b.manager.pendingInkCount(kBoard + 1), 1);
}

void TestBoardViewManager::snapshotOrder()
{
    // Writers in descending uid order, each writer's records in the order the room kept
    // them: the later stroke of a writer lies above the earlier, a lower writer above both.
    Board b;
    auto view = b.layer(kBoard);
    view->setPageCount(1);
    // Within a writer the insertion order stands for the order the room kept. QMultiMap yields
    // 100/1, 200/2, 200/1, and reversed that is 200/1, 200/2, 100/1, the order expected from
    // bottom to top.
    QMultiMap<qint32, QByteArray> snapshot;
    snapshot.insert(200, stored(1, 100));
    snapshot.insert(200, stored(2, 100));
    snapshot.insert(100, stored(1, 100));
    b.manager.applyGraphSnapshot(snapshot);
    const QList<BoardAbstractWritingUnit *> units = view->boardScene()->writingLayer()->units();
    QCOMPARE(units.size(), 3);
    BoardWritingLayer *layer = view->boardScene()->writingLayer();
    // The scene's stacking order: finished strokes lie under the layer's raster, the others
    // on the layer itself.
    const QList<QGraphicsItem *> stack = view->boardScene()->items(Qt::AscendingOrder);
    // Gives -1 for a stroke missing from the scene. The check for >= 0 comes first for that
    // reason: without it a missing lowest stroke would satisfy the comparisons.
    const auto order = [&stack, layer](qint32 writer, qint32 serial) {
        return stack.indexOf(layer->unit(boardStrokeId(serial, writer)));
    };
    // The map yields a writer's newest record first; the replay reverses the whole list, so
    // each writer's strokes come in the order the room kept them, the higher writer first.
    QVERIFY(order(200, 1) >= 0);
    QVERIFY(order(200, 1) < order(200, 2));
    QVERIFY(order(200, 2) < order(100, 1));
}

void TestBoardViewManager::programManagerServesTheDefaultContext()
{
    BoardViewManager *program = BoardViewManager::instance();
    QCOMPARE(BoardContext::defaultContext()->viewManager(), program);
    QCOMPARE(program->boardContext(), BoardContext::defaultContext());
    {
        // Made without a context, so it uses the default one and registers with the program's
        // manager. That manager outlives the view, so the end of this block must remove the entry.
        LayerBoardView view;
        view.setViewId(kBoard);
        QCOMPARE(program->view(kBoard), &view);
    }
    QVERIFY(!program->view(kBoard));
}

QTEST_MAIN(TestBoardViewManager)
#include "tst_boardviewmanager.moc"
