/*
 * Drives a grid of tile-sized cells through sizing, handing out, returning and clamping, and
 * checks the free count along the way. The grid holds as many whole tiles as fit, so 1487 x 836
 * with 320 x 240 tiles gives 4 columns and 3 rows. A cell goes from free to held on nextPosition
 * and back on addPosition, and a resize carries held cells over. The last test needs an open
 * classroom window, because cell positions include that window's offsets.
 */
#include "orvane/classroomwindow/camera/peerviewarea.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "tests/support/classroomtestcontent.h"

#include <QTest>

#include <memory>

using namespace OV;
using Cell = PeerViewArea::PeerViewAreaPosition;

// Lets the data tables carry cells as column values for addColumn and QFETCH.
Q_DECLARE_METATYPE(Cell)

// The free-cell grid of the canvas, without any tile.
class TestPeerViewArea : public QObject
{
    Q_OBJECT

private slots:
    void handsOutColumnByColumn();
    void fullGridGivesOriginWithoutRemoving();
    void returnedCellsAreClamped_data();
    void returnedCellsAreClamped();
    void resizeKeepsHeldCells();
    void shrinkThenReturnDoesNotDuplicate();
    void emptySizes_data();
    void emptySizes();
    void cellPositionInWindow();
};

// A column fills from top to bottom before the next one begins, so (2, 0) is followed by (0, 1).
// Five cells taken from twelve leave seven.
void TestPeerViewArea::handsOutColumnByColumn()
{
    PeerViewArea area;
    area.resize(QSize(1487, 836), QSize(320, 240));
    QCOMPARE(area.rows(), 3);
    QCOMPARE(area.columns(), 4);
    QCOMPARE(area.freeCount(), 12);
    const QVector<Cell> expected = {Cell(0, 0), Cell(1, 0), Cell(2, 0), Cell(0, 1), Cell(1, 1)};
    for (const Cell &want : expected) {
        const Cell got = area.nextPosition();
        QCOMPARE(got.row(), want.row());
        QCOMPARE(got.column(), want.column());
        QVERIFY(area.isHeld(got));
        QVERIFY(!area.isFree(got));
    }
    QCOMPARE(area.freeCount(), 7);
}

// A full grid and an unsized one both answer (0, 0), the same value as the real first cell, so the
// result alone can't tell a caller that nothing was free.
void TestPeerViewArea::fullGridGivesOriginWithoutRemoving()
{
    PeerViewArea area;
    QCOMPARE(area.nextPosition(), Cell(0, 0)); // never sized: no cell at all
    // 700 / 320 gives 2 columns and 300 / 240 gives 1 row, so two calls use up the grid.
    area.resize(QSize(700, 300), QSize(320, 240));
    QCOMPARE(area.freeCount(), 2);
    area.nextPosition();
    area.nextPosition();
    QCOMPARE(area.freeCount(), 0);
    QCOMPARE(area.nextPosition(), Cell(0, 0));
    QCOMPARE(area.freeCount(), 0);
}

void TestPeerViewArea::returnedCellsAreClamped_data()
{
    QTest::addColumn<Cell>("returned");
    QTest::addColumn<Cell>("stored");
    QTest::newRow("row past the grid") << Cell(5, 2) << Cell(2, 2);
    QTest::newRow("column past the grid") << Cell(1, 9) << Cell(1, 3);
    QTest::newRow("row = rows") << Cell(3, 0) << Cell(2, 0);
    QTest::newRow("column = columns") << Cell(0, 4) << Cell(0, 3);
    QTest::newRow("both past") << Cell(40, 40) << Cell(2, 3);
    QTest::newRow("negative") << Cell(-3, -1) << Cell(0, 0);
    QTest::newRow("inside") << Cell(1, 2) << Cell(1, 2);
}

void TestPeerViewArea::returnedCellsAreClamped()
{
    QFETCH(Cell, returned);
    QFETCH(Cell, stored);
    PeerViewArea area;
    area.resize(QSize(1487, 836), QSize(320, 240));
    QCOMPARE(area.clamped(returned), stored);
    // A tile that took a cell of a larger grid gives it back into this one: every other cell
    // is held, so only the clamped cell can come free.
    PeerViewArea big;
    // 8 rows by 12 columns make the 96 cells taken below; the 12 that survive the shrink to 3 x 4
    // are still held.
    big.resize(QSize(320 * 12, 240 * 8), QSize(320, 240));
    for (int i = 0; i < 96; ++i)
        big.nextPosition();
    big.resize(QSize(1487, 836), QSize(320, 240));
    QCOMPARE(big.freeCount(), 0);
    big.addPosition(stored); // the tile that held the target cell leaves first
    QCOMPARE(big.freeCount(), 1);
    QCOMPARE(big.nextPosition(), stored);
    big.addPosition(returned);
    big.addPosition(returned); // a cell already free stays once
    // For (5, 2) the target (2, 2) is held by another tile, so both returns leave 0 free. For (1,
    // 2), which is its own target, the first return frees it and the second changes nothing.
    if (returned.row() >= 0 && returned.column() >= 0) {
        // The holder's cell came back (clamped) and the target is held again: nothing shared.
        QCOMPARE(big.freeCount(), returned == stored ? 1 : 0);
    }
    big.addPosition(stored);
    QCOMPARE(big.freeCount(), 1);
    QVERIFY(big.isFree(stored));
}

void TestPeerViewArea::resizeKeepsHeldCells()
{
    PeerViewArea area;
    area.resize(QSize(1487, 836), QSize(320, 240));
    const Cell a = area.nextPosition();
    const Cell b = area.nextPosition();
    // 1600 / 320 widens the grid to 5 columns, while 900 / 240 keeps it at 3 rows.
    area.resize(QSize(1600, 900), QSize(320, 240));
    QCOMPARE(area.freeCount(), 3 * 5 - 2);
    QVERIFY(!area.isFree(a));
    QVERIFY(!area.isFree(b));
    // Every cell handed out after the resize differs from the held ones.
    QSet<QPair<int, int>> seen{{a.row(), a.column()}, {b.row(), b.column()}};
    // Thirteen calls drain exactly the free cells. A fourteenth would fall back to (0, 0), which
    // is held, and look like a duplicate.
    for (int i = 0; i < 13; ++i) {
        const Cell c = area.nextPosition();
        QVERIFY2(!seen.contains({c.row(), c.column()}),
                 qPrintable(QStringLiteral("(%1,%2) given twice").arg(c.row()).arg(c.column())));
        seen.insert({c.row(), c.column()});
    }
    area.addPosition(a);
    QVERIFY(area.isFree(a));
}

// A clamped cell still belongs to the tile that holds it. Freeing it when the tile from outside
// the grid leaves would let two tiles share (1, 1).
void TestPeerViewArea::shrinkThenReturnDoesNotDuplicate()
{
    PeerViewArea area;
    area.resize(QSize(1487, 836), QSize(320, 240));
    Cell far;
    for (int i = 0; i < 12; ++i)
        far = area.nextPosition(); // the last is (2, 3)
    QCOMPARE(far, Cell(2, 3));
    area.resize(QSize(700, 500), QSize(320, 240)); // 2 x 2
    QCOMPARE(area.rows(), 2);
    QCOMPARE(area.columns(), 2);
    QCOMPARE(area.freeCount(), 0); // all four cells are still held by their tiles
    area.addPosition(far);          // clamps to (1, 1), which another tile holds
    QCOMPARE(area.freeCount(), 0);
    area.addPosition(Cell(1, 1));   // that tile leaves
    QCOMPARE(area.freeCount(), 1);
    QVERIFY(area.isFree(Cell(1, 1)));
}

void TestPeerViewArea::emptySizes_data()
{
    QTest::addColumn<QSize>("areaSize");
    QTest::addColumn<QSize>("tile");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::newRow("empty tile keeps the grid") << QSize(1487, 836) << QSize(0, 0) << 3 << 4;
    QTest::newRow("zero-height tile") << QSize(1487, 836) << QSize(320, 0) << 3 << 4;
    QTest::newRow("empty area empties") << QSize(0, 0) << QSize(320, 240) << 0 << 0;
    // A zero width gives no columns, and the row count is 0 too, although 836 / 240 alone would
    // give 3.
    QTest::newRow("unlaid canvas") << QSize(0, 836) << QSize(320, 240) << 0 << 0;
    QTest::newRow("smaller than a tile") << QSize(300, 200) << QSize(320, 240) << 0 << 0;
}

void TestPeerViewArea::emptySizes()
{
    QFETCH(QSize, areaSize);
    QFETCH(QSize, tile);
    QFETCH(int, rows);
    QFETCH(int, columns);
    PeerViewArea area;
    // Starting from a working 3 x 4 grid tells a resize that was ignored, which leaves 12 cells,
    // from one that emptied the grid.
    area.resize(QSize(1487, 836), QSize(320, 240));
    area.resize(areaSize, tile);
    QCOMPARE(area.rows(), rows);
    QCOMPARE(area.columns(), columns);
    QCOMPARE(area.freeCount(), rows * columns);
    area.addPosition(Cell(1, 1)); // nothing to clamp into: dropped
    QCOMPARE(area.freeCount(), rows * columns);
}

void TestPeerViewArea::cellPositionInWindow()
{
    PeerViewArea area;
    area.resize(QSize(1487, 836), QSize(320, 240));
    // No classroom window is open yet, so only the cell's own offset and one extra pixel count:
    // (641, 241).
    QCOMPARE(area.cellPosition(Cell(1, 2), QSize(320, 240)), QPoint(2 * 320 + 1, 240 + 1));
    Test::TestClassroomParts parts;
    parts.titlebarHeight = 40;
    parts.stripHeight = 145;
    parts.makeCanvas = [](QWidget *frame) {
        auto *canvas = new QWidget(frame);
        canvas->setGeometry(10, 0, 1487, 836);
        return canvas;
    };
    Test::OpenedClassroom window = Test::openTestClassroom(parts);
    QCOMPARE(window->canvasPos(), QPoint(10, 0));
    QCOMPARE(window->titlebarSize().height(), 40);
    QCOMPARE(window->cameraViewSize().height(), 145);
    // The canvas position, title bar and strip now count as well: x = 640 + 10 + 1 = 651 and y =
    // 240 + 40 + 145 + 1 = 426. The area itself was not told about the window.
    QCOMPARE(area.cellPosition(Cell(1, 2), QSize(320, 240)),
             QPoint(2 * 320 + 10 + 1, 240 + 40 + 145 + 1));
    // Clamped first.
    QCOMPARE(area.cellPosition(Cell(7, 9), QSize(320, 240)),
             QPoint(3 * 320 + 10 + 1, 2 * 240 + 40 + 145 + 1));
}

QTEST_MAIN(TestPeerViewArea)
#include "tst_peerviewarea.moc"
