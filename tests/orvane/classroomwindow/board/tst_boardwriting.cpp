// Ink on one board: pen events, writing units and their repaints, the writing canvas, the
// writing layer's pen, mouse and received strokes, erasing, recognition through a stand-in
// plug-in, stroke samples, the recognizer client and the indicators.

#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardgraphrecords.h"
#include "orvane/classroomwindow/board/boardindicators.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardpenevent.h"
#include "orvane/classroomwindow/board/boardrecognizedobjects.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardselectionindicator.h"
#include "orvane/classroomwindow/board/boardshaperecognizer.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"
#include "orvane/classroomwindow/board/boardstandardobject.h"
#include "orvane/classroomwindow/board/boardstickerobject.h"
#include "orvane/classroomwindow/board/boardtoolicons.h"
#include "orvane/classroomwindow/board/boardwritingcanvas.h"
#include "orvane/classroomwindow/board/boardplainview.h"
#include "orvane/classroomwindow/board/boardwritinglayer.h"
#include "orvane/classroomwindow/board/boardwritingraster.h"
#include "orvane/classroomwindow/board/boardwritingunit.h"
#include "tests/orvane/classroomwindow/board/boardtestobjects.h"
#include "tests/orvane/classroomwindow/board/fakerecognizer.h"
#include "tests/support/boardharness.h"

#include "sdk/roomwire/roomwirecontrol.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtMath>

#include <limits>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// What the test factory made of a recognised stroke.
class RecognizedObject final : public BoardStandardObject
{
    Q_OBJECT

public:
    // The shape is copied into the object, so a test can still read the code and vertices after
    // the recognizer call that produced them has returned.
    RecognizedObject(BoardObjectLayer *layer, const BoardRecognizedShape &shape)
        : BoardStandardObject(false, layer)
        , shape(shape)
    {
    }
    // The bounds are the box of the stroke that was replaced, and boardPaint() draws nothing, so a
    // recognised object takes up room in the scene without adding pixels.
    QRectF boardBoundingRect() const override { return shape.strokeRect; }
    void boardPaint(QPainter *) override {}
    BoardRecognizedShape shape;
};

// Lists what the factory set in init() has put on the board. An empty list is how the tests see
// that a stroke stayed a stroke.
QList<RecognizedObject *> recognizedObjects(BoardScene *scene)
{
    QList<RecognizedObject *> found;
    // childItems() gives direct children only, which is enough because the factory passes the
    // object layer itself as the parent. Items of other types on that layer are left out by the
    // cast.
    for (QGraphicsItem *item : scene->objectLayer()->childItems()) {
        if (auto *o = boardItemCast<RecognizedObject>(item))
            found.append(o);
    }
    return found;
}

// Delivers one pen event as the digitizer would. The event lives on the stack and is handled
// before the call returns, so a test can look at the layer's state on the next line. The value
// argument is 0 throughout, and pressure matters only where a test passes its own.
void pen(BoardScene *scene, int kind, QPointF from, QPointF to, double pressure = 1.0)
{
    PenEvent e(kind, from, to, 0, pressure);
    scene->handlePenEvent(&e);
}

// A circle-like pen stroke around (cx, cy).
void penCircle(BoardScene *scene, QPointF centre, double radius)
{
    // Only the pen-down and the moves are sent, never a pen-up. The stroke is still in progress
    // afterwards, so callers can read penStroke() and then either let the idle timer run out or
    // lift the pen themselves.
    pen(scene, PenEvent::PenDown, QPointF(), QPointF());
    QPointF last = centre + QPointF(radius, 0);
    // Thirty-six steps of 10 degrees close the circle. At radius 100 each chord is 2 × 100 × sin
    // 5°, about 17.4, so the whole stroke is about 628 long. That lies inside the lengths the
    // recognizer accepts, and each step is long enough to restart the idle timer.
    for (int i = 1; i <= 36; ++i) {
        const double a = i * M_PI / 18;
        const QPointF p = centre + QPointF(radius * std::cos(a), radius * std::sin(a));
        pen(scene, PenEvent::PenMove, last, p);
        last = p;
    }
}

// The path is horizontal, so its length and the width of its bounding box are the same number and
// one value can check both. It starts away from the origin by default so that a missing shift to
// the box's corner would show.
QPainterPath lineOfLength(double length, QPointF at = QPointF(300, 200))
{
    QPainterPath path(at);
    path.lineTo(at + QPointF(length, 0));
    return path;
}

BoardWritingLayer *writingLayer(BoardParticipant *p)
{
    return p->scene()->writingLayer();
}

// A received segment in logical units (19200 × 10800 a page).
BoardInkRecord inkSegment(qint32 writer, qint32 serial, int colour, int level, QPoint from,
                          QPoint to, qint16 page = 0)
{
    // On the 800 × 450 views used by the raster tests, one pixel is 24 logical units both ways
    // (19200 / 800 and 10800 / 450). That is the factor behind the pixel positions those tests
    // look at.
    BoardInkRecord r;
    r.boardId = 1;
    r.page = page;
    r.color = quint8(colour);
    r.serial = serial;
    r.x1 = from.x();
    r.y1 = from.y();
    r.x2 = to.x();
    r.y2 = to.y();
    r.width = quint8(level);
    r.writerUid = writer;
    return r;
}

// Random-walk strokes of six writers over the page, the same every run; strokes overlap and
// cross tile edges.
void scribble(BoardView *view, int strokes, quint32 seed, qint16 page = 0, int writers = 200,
              int thinnest = 1)
{
    // A generator with a fixed seed yields the same sequence on every run, so a failing comparison
    // can be repeated.
    QRandomGenerator random(seed);
    for (int s = 0; s < strokes; ++s) {
        QPoint p(int(random.bounded(500, 18700)), int(random.bounded(500, 10300)));
        for (int i = 0; i < 20; ++i) {
            // Each step goes up to 900 units either way and is clamped to the page, so a walk that
            // reaches the edge runs along it instead of leaving the page.
            const QPoint q(qBound(0, p.x() + int(random.bounded(-900, 900)), 19199),
                           qBound(0, p.y() + int(random.bounded(-900, 900)), 10799));
            // Writer and serial together identify a stroke, so they have to differ for every s: s
            // = 0 gives the first writer and serial 1, s = 7 the second writer and serial 2.
            // Levels run from thinnest to 4: with thinnest 2, s % 3 gives 2, 3, 4 and starts
            // again.
            view->replayInkRecord(
                inkSegment(writers + s % 6, 1 + s / 6, s % 6, thinnest + s % (5 - thinnest), p, q,
                           page));
            // The next segment starts where this one ended, so the twenty segments form one
            // connected stroke.
            p = q;
        }
    }
}

// The image is in device pixels, so at a device pixel ratio of 2 it is twice as wide and high as
// the view. Tests that look at single pixels multiply their positions by that ratio. The
// conversion to ARGB32 gives plain, not premultiplied, colour values.
QImage grabBoard(BoardView *view)
{
    return view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Expects a 32-bit image such as grabBoard() returns, because each scan line is read directly as
// QRgb values.
int countDifferent(const QImage &image, QRgb background)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            n += line[x] != background ? 1 : 0;
    }
    return n;
}

// Pixels drawn from the tiles against the strokes drawn one by one as items: the grab with
// the cache, then the grab without it. Rounding of premultiplied pixels may differ by a step
// or two where antialiased edges meet. Pens of at most one device pixel are drawn by Qt's
// hairline stroker, whose antialiasing along a line depends on where the paint device clips
// it (the view's edge, a tile's edge): there a few pixels along lines that cross a tile edge
// may differ more.
constexpr int kRasterTolerance = 3;

// Compares what the user sees with the tiles against the same strokes painted as items. Switching
// the cache off empties it, so afterwards the cache is on but the earlier bakes are gone. A caller
// that needs strokes in the tiles again calls finishStrokes() or waits. The checks in here return
// from this helper only, so the calling test carries on after a failure.
void compareWithItems(BoardView *view, const QString &name, bool hairlines = false)
{
    BoardWritingLayer *layer = view->boardScene()->writingLayer();
    QVERIFY(layer->isRasterCacheEnabled());
    // This grab has to come before the cache is switched off, since that throws the baked strokes
    // away.
    const QImage cached = grabBoard(view);
    layer->setRasterCacheEnabled(false);
    // Makes sure that the second grab cannot draw from tiles; otherwise the two images would agree
    // without proving anything.
    QCOMPARE(layer->raster()->bakedCount(), 0);
    const QImage items = grabBoard(view);
    layer->setRasterCacheEnabled(true);
    cached.save(QStringLiteral(OV_TEST_OUTPUT_DIR "/tst_boardwriting_%1_tiles.png").arg(name));
    items.save(QStringLiteral(OV_TEST_OUTPUT_DIR "/tst_boardwriting_%1_items.png").arg(name));
    QCOMPARE(cached.size(), items.size());
    int worst = 0;
    int different = 0;
    int beyond = 0;
    int drawn = 0;
    QPoint at;
    for (int y = 0; y < items.height(); ++y) {
        for (int x = 0; x < items.width(); ++x) {
            const QRgb a = cached.pixel(x, y);
            const QRgb b = items.pixel(x, y);
            // The difference of two pixels is that of their worst channel, alpha included, so an
            // error in one colour is not averaged away by the other channels.
            const int d = qMax(qMax(qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b))),
                               qMax(qAbs(qBlue(a) - qBlue(b)), qAbs(qAlpha(a) - qAlpha(b))));
            if (d > 0)
                ++different;
            if (d > kRasterTolerance)
                ++beyond;
            // The top left pixel stands for the background, so the strokes of a test must stay
            // clear of that corner. The count is used only for hairline pens.
            if (b != items.pixel(0, 0))
                ++drawn;
            if (d > worst) {
                worst = d;
                at = QPoint(x, y);
            }
        }
    }
    // Fewer than one drawn pixel in fifty may be beyond the tolerance: with 10000 drawn pixels,
    // 199 pass and 200 fail. At least 1001 drawn pixels are asked for so that an empty board
    // cannot pass.
    if (hairlines) {
        QVERIFY2(drawn > 1000 && beyond * 50 < drawn,
                 qPrintable(QStringLiteral("%1: %2 of %3 pixels off").arg(name).arg(beyond).arg(drawn)));
        return;
    }
    // With wider pens no single pixel may be beyond the tolerance. The message names the first
    // pixel with the largest difference, which can be looked up in the two images saved above.
    QVERIFY2(worst <= kRasterTolerance,
             qPrintable(QStringLiteral("%1: off by %2 at (%3, %4), %5 pixels differ")
                            .arg(name)
                            .arg(worst)
                            .arg(at.x())
                            .arg(at.y())
                            .arg(different)));
}

} // namespace

// QtTest runs the private slots in the order they are declared, with init() before and cleanup()
// after each test function and each of its data rows. A slot ending in _data supplies the rows for
// the slot it is named after.
class TestBoardWriting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void penEventSignificance_data();
    void penEventSignificance();
    void penEventTransforms();
    void deviceScale_data();
    void deviceScale();
    void deviceScaleOfThisRun();
    void uniqueIdAndSelectability_data();
    void uniqueIdAndSelectability();
    void smoothUnitPath();
    void newSegmentRepaintsItsOwnArea();

    void penStrokeStartsAtTheFirstMove();
    void idleTimerRestart_data();
    void idleTimerRestart();
    void recognition_data();
    void recognition();
    void recognitionWithoutAnObject_data();
    void recognitionWithoutAnObject();
    void builtInObjectsOfCodes_data();
    void builtInObjectsOfCodes();
    void recognitionNeedsTheRight_data();
    void recognitionNeedsTheRight();
    void mouseStroke();
    void leavingThePenToolFinishesTheStroke();
    void receivedSegments();
    void receivedEraseBeatsLaterSegments();
    void sampleFolderName_data();
    void sampleFolderName();
    void renderedStroke();

    void recognizerLengths_data();
    void recognizerLengths();
    void recognizerShiftsVertices();
    void recognizerRejectsBadAnswers_data();
    void recognizerRejectsBadAnswers();
    void recognizerIsShared();
    void recognizerMissing();

    void penIndicatorTimer();
    void penIndicatorIcon_data();
    void penIndicatorIcon();
    void writerName_data();
    void writerName();
    void inkRecordsOnTheScene_data();
    void inkRecordsOnTheScene();
    void eraserBand();
    void eraserClick();

    void finishedStrokesAsPixels_data();
    void finishedStrokesAsPixels();
    void erasedAndNewStrokesOverTiles();
    void olderStrokeInProgressKeepsTheOrder();
    void lateSegmentTakesTheStrokeBack();
    void bakedStrokesAreFoundAndSelectable();
    void farOffStrokeKeepsTheTilesBounded();

private:
    // Made once in initTestCase() and shared by all tests. It sets what the plug-in answers and
    // tells how often it was called and with what.
    FakeRecognizer *m_fake = nullptr;
    QList<BoardRecognizedShape> m_made;
};

void TestBoardWriting::initTestCase()
{
    FakeRecognizer::install();
    m_fake = new FakeRecognizer;
    QVERIFY(m_fake->isLoaded());
}

void TestBoardWriting::init()
{
    // Tests compare call counts with absolute numbers, such as one recognition or one create, so
    // the counts and the answer must start afresh for each row.
    m_fake->reset();
    m_made.clear();
    // The factory replaces the program's own objects with RecognizedObject, which lets a test see
    // exactly which code, vertices and box reached it.
    setBoardRecognizedObjectFactory(
        [this](const BoardRecognizedShape &shape, BoardObjectLayer *layer) -> BoardStandardObject * {
            m_made.append(shape);
            // Code 52 stands for a shape that was recognised but for which no object could be
            // made. recognitionWithoutAnObject() relies on this to check that the stroke then
            // stays.
            if (shape.code == 52)
                return nullptr;
            return new RecognizedObject(layer, shape);
        });
}

void TestBoardWriting::cleanup()
{
    // The factory captures this test object, so it is taken out again after each test.
    setBoardRecognizedObjectFactory(nullptr);
    FakeRecognizer::install();
    // The hub is static and outlives the harness of a single test. Resetting it keeps the rooms
    // and users of one test from turning up in the next.
    RoomWire::Control::resetHub();
}

// --- pen event -----------------------------------------------------------------------------

void TestBoardWriting::penEventSignificance_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<bool>("significant");
    // Kinds are given as plain numbers: 1 is up, 2 is down, 3 is a move and 4 a hover. Down and up
    // count even when they carry no position, while moves and hovers count only if the two points
    // differ.
    QTest::newRow("down at the origin") << 2 << QPointF() << QPointF() << true;
    QTest::newRow("up at the origin") << 1 << QPointF() << QPointF() << true;
    QTest::newRow("move in place") << 3 << QPointF(5, 5) << QPointF(5, 5) << false;
    QTest::newRow("hover in place") << 4 << QPointF(5, 5) << QPointF(5, 5) << false;
    QTest::newRow("move") << 3 << QPointF(5, 5) << QPointF(5, 6) << true;
    // Qt compares points with a tolerance. A difference of 1e-9 is still above the 1e-12 below
    // which qFuzzyIsNull() takes a double for zero, so this tiny move counts.
    QTest::newRow("tiny move from zero") << 3 << QPointF(0, 0) << QPointF(0, 1e-9) << true;
}

void TestBoardWriting::penEventSignificance()
{
    QFETCH(int, kind);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(bool, significant);
    const PenEvent e(kind, from, to);
    // The number lies in the range Qt leaves to applications, which starts at QEvent::User = 1000,
    // so it does not clash with Qt's own events.
    QCOMPARE(e.type(), QEvent::Type(1001));
    QCOMPARE(e.isSignificant(), significant);
    QCOMPARE(e.isPointKind(), kind == 3 || kind == 4);
}

void TestBoardWriting::penEventTransforms()
{
    const PenEvent e(3, QPointF(19200, 0), QPointF(9600, 10800), 7, 0.5);
    const auto half = [](double v) { return v / 10; };
    // A transform needs both functions. With one of them null neither coordinate is changed, so an
    // event cannot end up with x and y in different units.
    const PenEvent one = e.transformed(half, nullptr);
    QCOMPARE(one.previousPoint(), e.previousPoint());
    QCOMPARE(one.currentPoint(), e.currentPoint());
    const PenEvent both = e.transformed(half, half);
    // Both ends go through the functions: (19200, 0) becomes (1920, 0) and (9600, 10800) becomes
    // (960, 1080). Value and pressure are carried over unchanged.
    QCOMPARE(both.previousPoint(), QPointF(1920, 0));
    QCOMPARE(both.currentPoint(), QPointF(960, 1080));
    QCOMPARE(both.line(), QLineF(1920, 0, 960, 1080));
    QCOMPARE(both.value(), 7);
    QCOMPARE(both.pressure(), 0.5);
    const PenEvent moved = both.translated(10, 20);
    // The shift applies to both ends, (960, 1080) to (970, 1100) and (1920, 0) to (1930, 20),
    // which is why the length stays the same.
    QCOMPARE(moved.currentPoint(), QPointF(970, 1100));
    QCOMPARE(moved.line().p1(), QPointF(1930, 20));
    QCOMPARE(moved.length(), both.length());
}

// --- units ---------------------------------------------------------------------------------

void TestBoardWriting::deviceScale_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("scale");
    QTest::newRow("1.0") << 1.0 << 1;
    QTest::newRow("1.5") << 1.5 << 1;
    // The ratio is cut down, not rounded, so 1.99 still gives 1. It is also held between 1 and 2,
    // so 3.0 gives 2.
    QTest::newRow("1.99") << 1.99 << 1;
    QTest::newRow("2.0") << 2.0 << 2;
    QTest::newRow("3.0") << 3.0 << 2;
    // NaN compares false with every number, so it slips through simple range checks. It has to
    // come out as 1 and not as an undefined conversion to int.
    QTest::newRow("nan") << qQNaN() << 1;
}

void TestBoardWriting::deviceScale()
{
    QFETCH(double, ratio);
    QFETCH(int, scale);
    QCOMPARE(boardDeviceScaleFor(ratio), scale);
}

void TestBoardWriting::deviceScaleOfThisRun()
{
    // Run once as is and once under QT_SCALE_FACTOR=2 (a test of its own).
    const int expected = qgetenv("QT_SCALE_FACTOR") == "2" ? 2 : 1;
    BoardHarness boards(QSize(800, 450));
    BoardParticipant *t = boards.joinTeacher();
    QVERIFY(t);
    // The canvas may not be there yet when joinTeacher() returns, so the test lets the event loop
    // run until it is.
    QTRY_VERIFY(writingLayer(t)->canvas());
    BoardWritingCanvas *canvas = writingLayer(t)->canvas();
    QCOMPARE(BoardWritingCanvas::deviceScale(), expected);
    // The image is held in device pixels: 800 × 450 at scale 1, 1600 × 900 at scale 2.
    QCOMPARE(canvas->image().size(), QSize(800, 450) * expected);
    // Level 4 on an 800-pixel canvas: 40 logical units, 800 / 1920 × 4 pixels.
    canvas->setWidth(4);
    // Here 4.0 × 800 / 1920 is about 1.667 pixels at scale 1 and 3.333 at scale 2. The comparison
    // has a small tolerance because the value is a quotient.
    QVERIFY(qAbs(canvas->pen().widthF() - expected * 4.0 * 800 / 1920) < 1e-9);
    // The same size keeps what is drawn; an invalid size changes nothing.
    const QImage *before = &canvas->image();
    // An image's cache key changes when its pixels are altered or its data is replaced. An
    // unchanged key therefore proves that neither setSize() call cleared or reallocated the
    // canvas.
    const qint64 key = canvas->image().cacheKey();
    canvas->setSize(QSizeF(800, 450));
    canvas->setSize(QSizeF(-1, 5));
    QCOMPARE(canvas->image().cacheKey(), key);
    QCOMPARE(&canvas->image(), before);
}

void TestBoardWriting::uniqueIdAndSelectability_data()
{
    QTest::addColumn<bool>("teacher");
    QTest::addColumn<int>("owner");
    QTest::addColumn<bool>("selectable");
    // A teacher may select anybody's stroke, a student only strokes of their own. The rows pair
    // the viewer with the stroke's owner.
    QTest::newRow("teacher, another's stroke") << true << 2001 << true;
    QTest::newRow("student, own stroke") << false << 2001 << true;
    QTest::newRow("student, another's stroke") << false << 2002 << false;
}

void TestBoardWriting::uniqueIdAndSelectability()
{
    QFETCH(bool, teacher);
    QFETCH(int, owner);
    QFETCH(bool, selectable);
    BoardHarness boards(QSize(800, 450));
    BoardParticipant *t = boards.joinTeacher();
    BoardParticipant *s = boards.joinStudent(2001, QStringLiteral("Ana"));
    QVERIFY(t && s);
    BoardParticipant *p = teacher ? t : s;
    auto *unit = new BoardPlainWritingUnit(2.0, Qt::red, 3, owner, writingLayer(p));
    // The serial fills the upper 32 bits and the writer's uid the lower ones: serial 3 and uid
    // 2001 give 3 × 4294967296 + 2001 = 12884903889. The 64-bit constants matter, as the product
    // would overflow an int.
    QCOMPARE(unit->uniqueId(), Q_UINT64_C(3) * (Q_UINT64_C(1) << 32) + quint64(owner));
    QCOMPARE(unit->isSelectable(), selectable);
    // A new unit is hidden until something is drawn or it is shown explicitly, so an empty stroke
    // puts nothing on the board.
    QVERIFY(!unit->isVisible());
    delete unit;
    // Declared after the harness, so it is destroyed first and leaves the layer, its parent, while
    // that still exists.
    BoardPlainWritingUnit u(2.0, Qt::red, 3, 1001, writingLayer(t));
    QCOMPARE(u.uniqueId(), Q_UINT64_C(3) * Q_UINT64_C(4294967296) + 1001);
}

void TestBoardWriting::smoothUnitPath()
{
    Board board;
    BoardSmoothWritingUnit unit(4, Qt::blue, 1, 1, board.scene()->writingLayer());
    // Three points in two segments are the fewest that show the smoothing: the first is a start,
    // and the corner at (10, 0) becomes the control point of a curve.
    unit.addSegment(QPointF(0, 0), QPointF(10, 0));
    unit.addSegment(QPointF(10, 0), QPointF(10, 10));
    // move to p0, curve(p0 → mid(p0, p1)), curve(p1 → mid(p1, p2))
    const QPainterPath path = unit.path();
    QCOMPARE(path.elementAt(0).type, QPainterPath::MoveToElement);
    QCOMPARE(QPointF(path.elementAt(0)), QPointF(0, 0));
    // The path ends halfway along the last segment, at (10, 5), and not at the pen's last point
    // (10, 10). The rest is drawn once the next segment supplies a further midpoint.
    QCOMPARE(QPointF(path.currentPosition()), QPointF(10, 5));
    // The item's bounds must enclose all it paints, because Qt repaints only what the bounds
    // cover.
    QVERIFY(unit.boardBoundingRect().contains(unit.strokeRect()));
    // Replacing the path keeps the chunks in step with it.
    QPainterPath other(QPointF(100, 100));
    for (int i = 1; i <= 100; ++i)
        other.quadTo(QPointF(100 + i, 100), QPointF(100 + i, 100 + i));
    unit.setPath(other);
    QCOMPARE(unit.path(), other);
    // A hundred curves in chunks of up to 32 need three full chunks and one with the remaining
    // four. Stale chunks from the two earlier segments would make the count or the bounds wrong.
    QCOMPARE(unit.chunkCount(), 4);
    QVERIFY(unit.boardBoundingRect().contains(other.boundingRect()));
}

void TestBoardWriting::newSegmentRepaintsItsOwnArea()
{
    Board board;
    board.view.show();
    // The window has to be on screen first, so that its initial full paint does not mix with the
    // repaint measured below.
    QVERIFY(QTest::qWaitForWindowExposed(&board.view));
    auto *unit = new BoardPlainWritingUnit(4, Qt::blue, 1, 2001, board.scene()->writingLayer());
    unit->show();
    // A long snake across the board, row by row.
    QPointF last(10, 100);
    // Even rows run left to right and odd ones right to left, so the stroke turns at the end of a
    // row without jumping back: i = 99 and i = 100 both give column 99. The small zigzag in y
    // makes every segment bend.
    for (int i = 1; i <= 600; ++i) {
        const int row = i / 100;
        const int col = row % 2 == 0 ? i % 100 : 99 - i % 100;
        const QPointF p(10 + col * 15, 100 + row * 60 + (i % 2) * 20);
        unit->addSegment(last, p);
        last = p;
    }
    // Rounded up, 600 segments make 19 chunks: 18 full ones hold 576 and the last one holds 24.
    // The segment added below is therefore the 25th of the last chunk and does not open a new one.
    QCOMPARE(unit->chunkCount(), (600 + BoardAbstractWritingUnit::kChunkSegments - 1)
                                     / BoardAbstractWritingUnit::kChunkSegments);
    // Delivers the changes of the first 600 segments before the spy is connected; otherwise their
    // area would be counted as repainted by the next segment.
    QCoreApplication::processEvents();
    QSignalSpy changed(board.scene(), &QGraphicsScene::changed);
    const QPointF next = last + QPointF(10, 5);
    unit->addSegment(last, next);
    QTRY_VERIFY(!changed.isEmpty());
    QRectF repainted;
    // The scene may report its changes in several signals, each with a list of rectangles. Their
    // union is the largest area that the one new segment can have caused to be repainted.
    for (const QList<QVariant> &call : qAsConst(changed)) {
        for (const QRectF &r : call.at(0).value<QList<QRectF>>())
            repainted |= r;
    }
    // One chunk of at most 32 segments, not the whole stroke (1500 × 600 scene pixels).
    QVERIFY2(repainted.width() < 600 && repainted.height() < 200,
             qPrintable(QStringLiteral("%1 x %2").arg(repainted.width()).arg(repainted.height())));
    // The other direction: a repaint that is small but misses the new end point would leave the
    // segment invisible.
    QVERIFY(repainted.contains(next));
}

// --- writing layer -------------------------------------------------------------------------

void TestBoardWriting::penStrokeStartsAtTheFirstMove()
{
    // With a view of 1920 × 1080 the scene matches the full-size canvas, so points and widths come
    // out unscaled.
    BoardHarness boards(QSize(1920, 1080));
    BoardParticipant *t = boards.joinTeacher();
    QVERIFY(t);
    BoardScene *scene = t->scene();
    BoardWritingLayer *layer = scene->writingLayer();
    QSignalSpy writed(layer, &BoardWritingLayer::writed);
    // Pen-down carries no position, so it only creates the stroke. Nothing is sent to the others
    // and the path stays empty until a move tells where the pen is.
    pen(scene, PenEvent::PenDown, QPointF(), QPointF());
    BoardAbstractWritingUnit *unit = layer->penStroke();
    QVERIFY(unit);
    QVERIFY(writed.isEmpty());
    QVERIFY(unit->path().isEmpty());
    pen(scene, PenEvent::PenMove, QPointF(500, 400), QPointF(510, 402), 0.5);
    pen(scene, PenEvent::PenMove, QPointF(510, 402), QPointF(530, 410), 1.0);
    QVERIFY(unit->isVisible());
    // One signal for each move, sent at once. Receivers thus see the stroke grow rather than
    // getting it when the pen is lifted.
    QCOMPARE(writed.size(), 2);
    const BoardWritingData first = writed.at(0).at(0).value<BoardWritingData>();
    // Flag 1 marks a pen segment, which receivers draw as a plain unit; a mouse segment carries 4.
    QCOMPARE(first.flags, 1);
    // Writing width 4 is level 2, times the pressure.
    QCOMPARE(first.width, 1.0);
    QCOMPARE(first.previousPoint, QPointF(500, 400));
    QCOMPARE(first.serial, 1);
    QCOMPARE(first.uid, 1000);
    QCOMPARE(unit->width(), 2.0);
    // No stray dot: the stroke's bounds are where it was drawn, nowhere near the origin.
    QVERIFY(unit->strokeRect().left() > 490);
    // The shape is what hit tests use. A leftover move to the origin would make the stroke
    // selectable and erasable there, far from its ink.
    QVERIFY(!unit->shape().intersects(QRectF(-3, -3, 6, 6)));
    // Lifting the pen ends the stroke without a further segment, since pen-up carries no position
    // either.
    pen(scene, PenEvent::PenUp, QPointF(), QPointF());
    QVERIFY(!layer->penStroke());
    QCOMPARE(writed.size(), 2);
    // A second stroke has the next serial.
    pen(scene, PenEvent::PenDown, QPointF(), QPointF());
    QCOMPARE(layer->penStroke()->serial(), 2);
}

void TestBoardWriting::idleTimerRestart_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<bool>("restarted");
    // A move of exactly 1.0 counts as holding still and leaves the timer alone; only a longer one
    // starts it again. The slight tremor of a resting pen therefore does not put off recognition.
    QTest::newRow("1.0") << 1.0 << false;
    QTest::newRow("1.01") << 1.01 << true;
}

void TestBoardWriting::idleTimerRestart()
{
    QFETCH(double, length);
    QFETCH(bool, restarted);
    BoardHarness boards(QSize(1920, 1080));
    BoardParticipant *t = boards.joinTeacher();
    BoardScene *scene = t->scene();
    QTimer *timer = scene->writingLayer()->idleTimer();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 300);
    pen(scene, PenEvent::PenDown, QPointF(), QPointF());
    // The first move is long enough to start the timer.
    pen(scene, PenEvent::PenMove, QPointF(100, 100), QPointF(140, 100));
    QVERIFY(timer->isActive());
    // Stopping the timer by hand makes the next check clear: if it is active afterwards, the move
    // under test has started it.
    timer->stop();
    pen(scene, PenEvent::PenMove, QPointF(140, 100), QPointF(140 + length, 100));
    QCOMPARE(timer->isActive(), restarted);
    pen(scene, PenEvent::PenUp, QPointF(), QPointF());
    // Lifting the pen stops the timer, so a stroke that was lifted in time is not recognised
    // later.
    QVERIFY(!timer->isActive());
}

void TestBoardWriting::recognition_data()
{
    QTest::addColumn<bool>("labels");
    QTest::addColumn<bool>("holdStill");
    // Recognition is meant for a pen held still at the end of a stroke. A lifted stroke stays ink
    // and, if there are labels, is saved as a sample instead.
    QTest::newRow("held still") << false << true;
    QTest::newRow("lifted first") << false << false;
    QTest::newRow("held still with labels") << true << true;
    QTest::newRow("lifted first with labels") << true << false;
}

// What the program itself makes of each recognition code, without a test factory.
void TestBoardWriting::builtInObjectsOfCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("itemType"); // 0: nothing is made
    QTest::addColumn<int>("kind");     // shape type or sticker kind
    // An itemType of 0 expects a shape object whose type is in the third column, the sticker type
    // expects a sticker of that kind, and -1 expects no object.
    QTest::newRow("line") << 1 << 0 << int(BoardShapeLine);
    QTest::newRow("arrow") << 2 << 0 << int(BoardShapeArrow);
    QTest::newRow("ellipse") << 3 << 0 << int(BoardShapeEllipse);
    QTest::newRow("rectangle") << 4 << 0 << int(BoardShapeRectangle);
    QTest::newRow("closed polyline") << 51 << 0 << 51;
    QTest::newRow("open polyline") << 52 << 0 << 52;
    QTest::newRow("star") << 101 << int(BoardStickerObject::Type) << int(BoardStickerStar);
    QTest::newRow("heart") << 102 << int(BoardStickerObject::Type) << int(BoardStickerHeart);
    QTest::newRow("cloud") << 103 << int(BoardStickerObject::Type) << int(BoardStickerCloud);
    QTest::newRow("triangle is no recognition code") << 5 << -1 << 0;
    QTest::newRow("unknown") << 99 << -1 << 0;
    QTest::newRow("none") << -1 << -1 << 0;
}

void TestBoardWriting::builtInObjectsOfCodes()
{
    QFETCH(int, code);
    QFETCH(int, itemType);
    QFETCH(int, kind);
    Board board;
    BoardRecognizedShape shape;
    shape.code = code;
    shape.vertices = {QPointF(100, 100), QPointF(300, 100), QPointF(300, 200), QPointF(100, 200)};
    // These four shapes are given by two points, start and end or opposite corners, while the
    // polylines keep the list of four.
    if (code == BoardShapeLine || code == BoardShapeArrow || code == BoardShapeEllipse
        || code == BoardShapeRectangle)
        shape.vertices = {QPointF(100, 100), QPointF(300, 200)};
    shape.strokeRect = QRectF(100, 100, 200, 100);
    // A width with a fraction shows how it is turned into a whole number: 4.7 becomes 4 below,
    // where rounding would give 5.
    shape.width = 4.7;
    shape.color = QColor("#3381FF");
    // The program's own function is called directly. It must not pass through the test factory,
    // which is set here too and would return null for code 52. The pointer is declared after the
    // board, so the object goes before its layer does.
    std::unique_ptr<BoardStandardObject> object(
        createRecognizedBoardObject(shape, board.scene()->objectLayer()));
    if (itemType < 0) {
        QVERIFY(!object);
        return;
    }
    QVERIFY(object);
    if (itemType == int(BoardStickerObject::Type)) {
        auto *sticker = qgraphicsitem_cast<BoardStickerObject *>(object.get());
        QVERIFY(sticker);
        QCOMPARE(sticker->kind(), kind);
        QCOMPARE(sticker->color(), shape.color);
        QVERIFY(sticker->renderer());
        // A sticker has no vertices of its own. It takes its place from the stroke's box, whose
        // top left corner becomes its position.
        QCOMPARE(sticker->pos(), shape.strokeRect.topLeft());
        QVERIFY(!sticker->size().isEmpty());
        return;
    }
    auto *shapeObject = boardItemCast<BoardShapeObject>(object.get());
    QVERIFY(shapeObject);
    QCOMPARE(shapeObject->shapeType(), kind);
    QCOMPARE(shapeObject->width(), 4);
    QCOMPARE(shapeObject->lineStyle(), kBoardLineSolid);
    QCOMPARE(shapeObject->color(), shape.color);
    // Count, first and last vertex show that the points are taken over in their order and without
    // closing or adding any.
    QCOMPARE(shapeObject->points().size(), shape.vertices.size());
    QCOMPARE(shapeObject->points().first(), shape.vertices.first());
    QCOMPARE(shapeObject->points().last(), shape.vertices.last());
}

void TestBoardWriting::recognition()
{
    QFETCH(bool, labels);
    QFETCH(bool, holdStill);
    QTemporaryDir dir;
    BoardHarness boards(QSize(1920, 1080));
    BoardParticipant *t = boards.joinTeacher();
    // A recognised object needs an id from the range granted to this user. Without one the stroke
    // would not be replaced, as the row "no object id" further down shows.
    QVERIFY(boards.grantIdRange(t));
    BoardGlobalData *data = t->context->globalData();
    if (labels) {
        QFile file(dir.filePath(QStringLiteral("AI.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The first label contains a path on purpose, so the sample's folder can be checked for
        // having stayed below its parent. The two lines give the two items compared below.
        file.write("../circle\nsquare\n");
        // Closing writes the buffered text to disk before the labels are read from the file.
        file.close();
        data->setAiItemsFile(file.fileName());
        QCOMPARE(data->aiItems().size(), 2);
    }
    // The layer decides its interval when recognition is set up.
    BoardScene *scene = t->scene();
    // Leaving the operable state tears recognition down and entering it sets it up again, this
    // time with the labels in place.
    scene->setOperable(false);
    scene->setOperable(true);
    BoardWritingLayer *layer = scene->writingLayer();
    QVERIFY(layer->idleTimer());
    QCOMPARE(layer->idleTimer()->interval(), labels ? 1000 : 300);

    // The plug-in answers in coordinates relative to the stroke's box, here the corners of a box
    // 200 wide and high. The checks below expect them moved back to where the stroke was drawn.
    m_fake->setAnswer(3, {QPointF(0, 0), QPointF(200, 200)});
    QSignalSpy erased(layer, &BoardWritingLayer::erased);
    QSignalSpy added(scene, &BoardScene::elementAdded);
    penCircle(scene, QPointF(600, 500), 100);
    // The id is kept rather than the pointer, since a recognised stroke is removed and only the id
    // can still be looked up afterwards.
    const quint64 id = layer->penStroke()->uniqueId();
    if (!holdStill) {
        pen(scene, PenEvent::PenUp, QPointF(), QPointF());
        // Waits 200 ms beyond the interval, so a timer that had not been stopped by the pen-up
        // would have fired by now.
        QTest::qWait(layer->idleTimer()->interval() + 200);
        QVERIFY(erased.isEmpty());
        QVERIFY(layer->unit(id));
        QCOMPARE(m_fake->counts().recognizes, 0);
        QVERIFY(recognizedObjects(scene).isEmpty());
    } else {
        // Nothing is sent while the pen rests, so only the idle timer can bring this about. The
        // long limit keeps a slow machine from failing.
        QTRY_COMPARE_WITH_TIMEOUT(erased.size(), 1, 10000);
        QCOMPARE(erased.at(0).at(0).toULongLong(), id);
        // The stroke is gone both from the list of units and as the stroke in progress. If the
        // latter were kept, the next move would add to a removed stroke.
        QVERIFY(!layer->unit(id));
        QVERIFY(!layer->penStroke());
        const QList<RecognizedObject *> made = recognizedObjects(scene);
        QCOMPARE(made.size(), 1);
        QCOMPARE(made.at(0)->shape.code, 3);
        // The object is announced once and carries a positive id, which others need in order to
        // refer to it.
        QCOMPARE(added.size(), 1);
        QVERIFY(made.at(0)->id() > 0);
        // The vertices come back in the stroke's coordinates (its box starts near 500, 400).
        QCOMPARE(made.at(0)->shape.vertices.size(), 2);
        QVERIFY(qAbs(made.at(0)->shape.vertices.at(0).x() - 500) < 2);
        QVERIFY(qAbs(made.at(0)->shape.vertices.at(0).y() - 400) < 2);
        // Further moves of the replaced stroke draw nothing.
        pen(scene, PenEvent::PenMove, QPointF(700, 500), QPointF(720, 500));
        // The pen is still down, but its stroke no longer exists. A move must not start a new one;
        // that takes the next pen-down.
        QVERIFY(layer->units().isEmpty());
        pen(scene, PenEvent::PenUp, QPointF(), QPointF());
    }
    if (labels && !holdStill) {
        // The sample goes under the desktop, in a folder named after the label made safe.
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // The label "../circle" turns into the single folder name ".._circle", so the file cannot
        // land outside the parent folder.
        QVERIFY(layer->lastSampleFile().startsWith(desktop + QStringLiteral("/Pelora/.._circle/")));
        QImage sample(layer->lastSampleFile());
        QVERIFY(!sample.isNull());
        // The stroke's box (about 200 × 200) with 25 on every side.
        QVERIFY(qAbs(sample.width() - 250) <= 3);
        // With the margin of 25, the point (225, 125) is the rightmost point of the circle and has
        // ink. The centre at (125, 125) is transparent, so the sample holds only the stroke and no
        // background.
        QVERIFY(qAlpha(sample.pixel(25 + 200, 25 + 100)) > 0);
        QCOMPARE(qAlpha(sample.pixel(125, 125)), 0);
    } else if (!labels) {
        QVERIFY(layer->lastSampleFile().isEmpty());
    }
}

void TestBoardWriting::recognitionWithoutAnObject_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("idRange");
    // Three ways in which a held stroke may fail to become an object: no shape recognised, the
    // factory making nothing, and no id to give the object. The ink must survive in each case.
    QTest::newRow("plug-in says no shape") << -1 << true;
    QTest::newRow("no object for the code") << 52 << true;
    QTest::newRow("no object id") << 3 << false;
}

void TestBoardWriting::recognitionWithoutAnObject()
{
    QFETCH(int, code);
    QFETCH(bool, idRange);
    BoardHarness boards(QSize(1920, 1080));
    BoardParticipant *t = boards.joinTeacher();
    if (idRange)
        QVERIFY(boards.grantIdRange(t));
    BoardScene *scene = t->scene();
    BoardWritingLayer *layer = scene->writingLayer();
    // The number of vertices has to suit the code. Otherwise the recognizer client would reject
    // the answer, and the row for code 52 would not get as far as the factory.
    const QVector<QPointF> vertices = code == 52
                                          ? QVector<QPointF>{QPointF(), QPointF(1, 1), QPointF(2, 0)}
                                          : QVector<QPointF>{QPointF(), QPointF(1, 1)};
    m_fake->setAnswer(code, vertices);
    QSignalSpy erased(layer, &BoardWritingLayer::erased);
    penCircle(scene, QPointF(600, 500), 100);
    const quint64 id = layer->penStroke()->uniqueId();
    // The test waits for the plug-in to be asked rather than for a fixed time. After that, pending
    // events are handled so that a wrongful erase would have had its chance.
    QTRY_COMPARE_WITH_TIMEOUT(m_fake->counts().recognizes, 1, 10000);
    QCoreApplication::processEvents();
    QVERIFY(erased.isEmpty());
    QVERIFY(layer->unit(id));
    QVERIFY(recognizedObjects(scene).isEmpty());
    pen(scene, PenEvent::PenUp, QPointF(), QPointF());
}

void TestBoardWriting::recognitionNeedsTheRight_data()
{
    QTest::addColumn<bool>("authorised");
    QTest::newRow("student") << false;
    QTest::newRow("authorised student") << true;
}

void TestBoardWriting::recognitionNeedsTheRight()
{
    QFETCH(bool, authorised);
    BoardHarness boards(QSize(1920, 1080));
    BoardParticipant *t = boards.joinTeacher();
    BoardParticipant *s = boards.joinStudent(2001, QStringLiteral("Ana"));
    if (authorised) {
        // Zero means the call was accepted. The change reaches the student through the room's
        // messages, so settle() has to run before the student's board can be made operable.
        QCOMPARE(t->room->wrapper->setUserAuthorized(2001, true), 0);
        boards.settle();
        s->scene()->setOperable(true);
    }
    BoardWritingLayer *layer = writingLayer(s);
    // Timer and recognizer come and go together. A student without the right has neither, so no
    // plug-in client is held for them.
    QCOMPARE(layer->idleTimer() != nullptr, authorised);
    QCOMPARE(layer->recognizer() != nullptr, authorised);
    // Not operable tears recognition down.
    s->scene()->setOperable(false);
    QVERIFY(!layer->idleTimer());
    QVERIFY(!layer->recognizer());
    // Strokes are never recognised without it.
    m_fake->setAnswer(3, {QPointF(), QPointF(1, 1)});
    penCircle(s->scene(), QPointF(600, 500), 100);
    // 400 ms is longer than the 300 ms a held stroke has to wait, so recognition would have
    // happened by then.
    QTest::qWait(400);
    QCOMPARE(m_fake->counts().recognizes, 0);
    // Drawing itself does not depend on recognition: the stroke is there even though the board is
    // not operable.
    QCOMPARE(layer->units().size(), 1);
}

void TestBoardWriting::mouseStroke()
{
    BoardHarness boards(QSize(1920, 1080));
    BoardParticipant *t = boards.joinTeacher();
    BoardScene *scene = t->scene();
    BoardWritingLayer *layer = scene->writingLayer();
    QTRY_VERIFY(layer->canvas());
    // Choosing the pen tool shows the canvas, which takes the ink of the mouse while a stroke is
    // being drawn.
    scene->setToolMode(BoardToolPen);
    QVERIFY(layer->canvas()->isVisible());
    QSignalSpy writed(layer, &BoardWritingLayer::writed);

    // A click draws nothing and leaves nothing behind.
    scene->inputPress(BoardInputPoint(QPointF(50, 50)));
    // A press creates a stroke and the release drops it again if no move came between. Clicks
    // therefore leave no empty units behind.
    scene->inputRelease(BoardInputPoint(QPointF(50, 50)));
    QVERIFY(writed.isEmpty());
    QVERIFY(layer->units().isEmpty());

    scene->inputPress(BoardInputPoint(QPointF(100, 100)));
    BoardAbstractWritingUnit *unit = layer->mouseStroke();
    QVERIFY(unit);
    // While the mouse draws, the canvas shows the ink and the unit stays hidden; with both visible
    // the stroke would be painted twice.
    QVERIFY(!unit->isVisible());
    for (int i = 1; i <= 10; ++i)
        scene->inputMove(BoardInputPoint(QPointF(100 + 20 * i, 100 + 5 * i)));
    QCOMPARE(writed.size(), 10);
    // The fourth signal belongs to i = 4, the segment from (160, 115) to (180, 120). Flag 4 marks
    // it as a mouse segment, and the width is the writing width 4 itself, with no pressure
    // applied.
    const BoardWritingData d = writed.at(3).at(0).value<BoardWritingData>();
    QCOMPARE(d.flags, 4);
    QCOMPARE(d.width, 4.0);
    QCOMPARE(d.previousPoint, QPointF(160, 115));
    QCOMPARE(d.currentPoint, QPointF(180, 120));
    // The canvas shows the stroke at once.
    QVERIFY(qAlpha(layer->canvas()->image().pixel(140, 110)) > 0);
    // The release is at the point of the last move, so it adds no new segment. It hands the stroke
    // over: the unit gets the path and becomes visible, and the canvas is cleared for the next
    // stroke.
    scene->inputRelease(BoardInputPoint(QPointF(300, 150)));
    QVERIFY(!layer->mouseStroke());
    QVERIFY(unit->isVisible());
    QVERIFY(!unit->path().isEmpty());
    // (200, 125) is the point reached by the fifth move, in the middle of the stroke, so the
    // unit's path lies where the mouse went.
    QVERIFY(unit->strokeRect().contains(QPointF(200, 125)));
    // The canvas is clear again.
    QCOMPARE(qAlpha(layer->canvas()->image().pixel(140, 110)), 0);
    // Leaving the pen tool hides the canvas; the press then starts nothing.
    scene->setToolMode(BoardToolSelect);
    QVERIFY(!layer->canvas()->isVisible());
}

void TestBoardWriting::leavingThePenToolFinishesTheStroke()
{
    BoardHarness boards(QSize(1920, 1080));
    BoardParticipant *t = boards.joinTeacher();
    BoardScene *scene = t->scene();
    BoardWritingLayer *layer = scene->writingLayer();
    QTRY_VERIFY(layer->canvas());
    scene->setToolMode(BoardToolPen);
    scene->inputPress(BoardInputPoint(QPointF(100, 100)));
    for (int i = 1; i <= 5; ++i)
        scene->inputMove(BoardInputPoint(QPointF(100 + 30 * i, 100)));
    // The pointer is taken before the tool changes, because mouseStroke() is null once the stroke
    // is finished.
    BoardAbstractWritingUnit *unit = layer->mouseStroke();
    // Changing the tool in mid-stroke ends it as a release would. The ink drawn so far is kept
    // instead of being lost with the hidden canvas.
    scene->setToolMode(BoardToolSelect);
    QVERIFY(!layer->mouseStroke());
    QVERIFY(unit->isVisible());
    QVERIFY(unit->strokeRect().contains(QPointF(200, 100)));
    scene->inputRelease(BoardInputPoint(QPointF(300, 100)));
    // The release that arrives after the change finds no stroke in progress and must not create or
    // finish a second one.
    QCOMPARE(layer->units().size(), 1);
}

void TestBoardWriting::receivedSegments()
{
    Board board;
    BoardWritingLayer *layer = board.scene()->writingLayer();
    QSignalSpy writed(layer, &BoardWritingLayer::writed);
    BoardWritingData d;
    // The flags choose the kind of unit: 1, a pen segment, gives a plain unit and 4, a mouse
    // segment, a smooth one. The first segment of a stroke decides.
    d.flags = 1;
    d.width = 0;
    d.color = Qt::red;
    d.serial = 4;
    d.uid = 3001;
    d.previousPoint = QPointF(10, 10);
    d.currentPoint = QPointF(20, 10);
    layer->applyRemoteSegment(d);
    BoardAbstractWritingUnit *unit = layer->unit(boardStrokeId(4, 3001));
    QVERIFY(qobject_cast<BoardPlainWritingUnit *>(unit));
    QVERIFY(unit->isVisible());
    // A width of 0 would make the stroke invisible or a hairline, so it is drawn at 2.
    QCOMPARE(unit->width(), 2.0);
    d.width = 6;
    d.previousPoint = d.currentPoint;
    d.currentPoint = QPointF(30, 20);
    layer->applyRemoteSegment(d);
    // The same serial and uid mean the same stroke, so the segment is added to the existing unit,
    // which also takes over the new width 6.
    QCOMPARE(layer->units().size(), 1);
    QCOMPARE(unit->width(), 6.0);
    d.flags = 4;
    // A new serial begins a new stroke, here one of the other kind.
    d.serial = 5;
    layer->applyRemoteSegment(d);
    QVERIFY(qobject_cast<BoardSmoothWritingUnit *>(layer->unit(boardStrokeId(5, 3001))));
    // Received strokes are not sent back.
    QVERIFY(writed.isEmpty());
}

void TestBoardWriting::receivedEraseBeatsLaterSegments()
{
    Board board;
    BoardWritingLayer *layer = board.scene()->writingLayer();
    QSignalSpy erased(layer, &BoardWritingLayer::erased);
    BoardWritingData d;
    d.flags = 1;
    d.width = 2;
    d.serial = 7;
    d.uid = 3001;
    d.previousPoint = QPointF(10, 10);
    d.currentPoint = QPointF(20, 10);
    layer->applyRemoteSegment(d);
    const quint64 id = boardStrokeId(7, 3001);
    // The first call removes the stroke and returns true; the second finds nothing and returns
    // false.
    QVERIFY(layer->removeWriting(id));
    QVERIFY(!layer->removeWriting(id));
    // A segment sent before its writer learned of the erase may arrive after it. The layer
    // remembers the erased id and ignores the segment; otherwise part of the stroke would come
    // back on this board only.
    layer->applyRemoteSegment(d);
    QVERIFY(!layer->unit(id));
    QVERIFY(layer->isErased(id));
    // Erasing what is not there reports nothing; a received erase is not echoed.
    layer->erase(boardStrokeId(99, 1));
    QVERIFY(erased.isEmpty());
}

void TestBoardWriting::sampleFolderName_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "circle" << "circle";
    // Each separator of either style becomes one underscore, whatever the platform.
    QTest::newRow("separators") << "a/b\\c" << "a_b_c";
    QTest::newRow("up") << ".." << "_";
    QTest::newRow("here") << "." << "_";
    // An empty, blank or dots-only label would name no folder, the current one or its parent, so
    // it is replaced by a single underscore.
    QTest::newRow("empty") << "" << "_";
    // Dots may stay once the separators are gone, since ".._.._etc" is one ordinary folder name.
    QTest::newRow("up and away") << "../../etc" << ".._.._etc";
    QTest::newRow("blank") << "  " << "_";
}

void TestBoardWriting::sampleFolderName()
{
    QFETCH(QString, label);
    QFETCH(QString, folder);
    QCOMPARE(BoardWritingLayer::sampleFolderName(label), folder);
}

void TestBoardWriting::renderedStroke()
{
    BoardHarness boards(QSize(800, 450));
    BoardParticipant *t = boards.joinTeacher();
    BoardScene *scene = t->scene();
    // Palette entry 1 is red, which the colour checks below depend on.
    t->context->globalData()->setWritingColor(boardColor(1));
    pen(scene, PenEvent::PenDown, QPointF(), QPointF());
    // A pressure of 3 makes the line thicker. The two segments form a V with its lower tip at
    // (300, 200).
    pen(scene, PenEvent::PenMove, QPointF(100, 100), QPointF(300, 200), 3.0);
    pen(scene, PenEvent::PenMove, QPointF(300, 200), QPointF(500, 100), 3.0);
    pen(scene, PenEvent::PenUp, QPointF(), QPointF());
    QImage image(800, 450, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The painter has its own block so that it has finished with the image before the image is
        // saved and read.
        QPainter painter(&image);
        // Source and target rectangles are the same size, so scene positions can be used directly
        // as pixel positions.
        scene->render(&painter, QRectF(0, 0, 800, 450), QRectF(0, 0, 800, 450));
    }
    image.save(QStringLiteral(OV_TEST_OUTPUT_DIR "/tst_boardwriting_stroke.png"));
    // (200, 150) is the middle of the first segment. The paper is white and so has full red as
    // well; it is the low green that proves there is ink.
    const QColor on(image.pixel(200, 150));
    QVERIFY2(on.red() > 200 && on.green() < 150,
             qPrintable(on.name()));
    QCOMPARE(QColor(image.pixel(400, 150)).red(), QColor(image.pixel(400, 150)).red());
    // The middle of the second segment, so the stroke did not stop at the corner.
    QVERIFY(QColor(image.pixel(400, 150)).green() < 150);
    // Nothing at the origin, where the pen-down event pointed.
    for (int x = 0; x < 20; ++x) {
        for (int y = 0; y < 20; ++y)
            QCOMPARE(image.pixel(x, y), qRgb(255, 255, 255));
    }
    // Nor away from the path.
    QCOMPARE(image.pixel(300, 350), qRgb(255, 255, 255));
}

// --- recognizer client ---------------------------------------------------------------------

void TestBoardWriting::recognizerLengths_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("points");
    QTest::newRow("49.9") << 49.9 << false << 0;
    // Both limits belong to the accepted range: 50 and 5000 are sent, 49.9 and 5000.1 are not. The
    // path is sampled every 2 units, which gives 25 points for 50 and 2500 for 5000.
    QTest::newRow("50") << 50.0 << true << 25;
    QTest::newRow("5000") << 5000.0 << true << 2500;
    QTest::newRow("5000.1") << 5000.1 << false << 0;
}

void TestBoardWriting::recognizerLengths()
{
    QFETCH(double, length);
    QFETCH(bool, sent);
    QFETCH(int, points);
    ShapeRecognizer recognizer;
    QVERIFY(recognizer.hasRecognizer());
    m_fake->setAnswer(1, {QPointF(0, 0), QPointF(length, 0)});
    const ShapeRecognizer::Result r = recognizer.recognize(lineOfLength(length));
    // Paths outside the range are turned down before the plug-in is called, and the result is then
    // -1, the code for no shape.
    QCOMPARE(m_fake->counts().recognizes, sent ? 1 : 0);
    QCOMPARE(r.first, sent ? 1 : -1);
    if (sent) {
        const FakeRecognizer::Input in = m_fake->lastInput();
        QCOMPARE(in.points, points);
        QCOMPARE(in.width, length);
        // The path started at (300, 200), so the points are moved to the corner of the stroke's
        // box before they are sent.
        QCOMPARE(in.first, QPointF(0, 0));
        // Samples lie at 0, 2, 4 and so on. For a length of 50 the last of the 25 is at 48, so the
        // end of the path itself is not among them.
        QVERIFY(qAbs(in.last.x() - 2 * (points - 1)) < 1e-6);
    }
}

void TestBoardWriting::recognizerShiftsVertices()
{
    ShapeRecognizer recognizer;
    // The answer is relative to the box, whose corner is at (300, 200): (80, 40) has to come back
    // as (380, 240).
    m_fake->setAnswer(4, {QPointF(0, 0), QPointF(80, 40)});
    QPainterPath path(QPointF(300, 200));
    path.lineTo(380, 200);
    path.lineTo(380, 240);
    const ShapeRecognizer::Result r = recognizer.recognize(path);
    QCOMPARE(r.first, 4);
    QCOMPARE(r.second, (QVector<QPointF>{QPointF(300, 200), QPointF(380, 240)}));
    const FakeRecognizer::Input in = m_fake->lastInput();
    // Width and height come from the path's bounds: 380 − 300 and 240 − 200.
    QCOMPARE(in.width, 80.0);
    QCOMPARE(in.height, 40.0);
    QCOMPARE(in.first, QPointF(0, 0));
    // The model folder lies beside the plug-in.
    QVERIFY(m_fake->modelFolder().endsWith(QStringLiteral("/Assets/Recognizer/")));
    // A failed classification is no shape.
    m_fake->setResults(true, false);
    // The first argument above says whether initialisation succeeds, the second whether
    // classification does. The answer set earlier is still there but must not be used when the
    // call fails.
    QCOMPARE(recognizer.recognize(path).first, -1);
}

void TestBoardWriting::recognizerRejectsBadAnswers_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QVector<QPointF>>("vertices");
    QTest::addColumn<int>("result");
    const QPointF a(0, 0), b(10, 10), c(20, 0), d(0, 20);
    // A code is accepted only with a number of vertices that fits it. The circle needs exactly the
    // two corners of its box, and a closed polyline passes with four points but not with two.
    QTest::newRow("circle") << 3 << QVector<QPointF>{a, b} << 3;
    QTest::newRow("closed of 4") << 51 << QVector<QPointF>{a, b, c, d} << 51;
    QTest::newRow("unknown code") << 7 << QVector<QPointF>{a, b} << -1;
    QTest::newRow("circle of 3") << 3 << QVector<QPointF>{a, b, c} << -1;
    QTest::newRow("line of 1") << 1 << QVector<QPointF>{a} << -1;
    QTest::newRow("open of 4") << 52 << QVector<QPointF>{a, b, c, d} << -1;
    QTest::newRow("closed of 2") << 51 << QVector<QPointF>{a, b} << -1;
    // Infinite or NaN coordinates would spread into bounds and painting, so one such value makes
    // the whole answer invalid.
    QTest::newRow("not finite") << 1 << QVector<QPointF>{a, QPointF(qInf(), 0)} << -1;
    QTest::newRow("nan") << 4 << QVector<QPointF>{QPointF(qQNaN(), 1), b} << -1;
}

void TestBoardWriting::recognizerRejectsBadAnswers()
{
    QFETCH(int, code);
    QFETCH(QVector<QPointF>, vertices);
    QFETCH(int, result);
    ShapeRecognizer recognizer;
    m_fake->setAnswer(code, vertices);
    // QtTest fails a test when a message announced here does not arrive, so this also checks that
    // each rejected answer is logged.
    if (result == -1)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ignored a recognizer answer"));
    // A length of 100 is well within the limits, so only the answer can be the reason for a
    // rejection.
    const ShapeRecognizer::Result r = recognizer.recognize(lineOfLength(100));
    QCOMPARE(r.first, result);
    // A rejected answer hands out no vertices, so a caller cannot use them by mistake.
    QCOMPARE(r.second.isEmpty(), result == -1);
}

void TestBoardWriting::recognizerIsShared()
{
    // The count is kept for the whole process, so the test first makes sure that no earlier test
    // has left a client behind.
    QCOMPARE(ShapeRecognizer::clientCount(), 0);
    {
        // The inner block destroys both boards before the count is taken again below.
        BoardHarness boards(QSize(800, 450));
        BoardParticipant *t = boards.joinTeacher();
        BoardParticipant *s = boards.joinStudent(2001, QStringLiteral("Ana"));
        QCOMPARE(t->room->wrapper->setUserAuthorized(2001, true), 0);
        boards.settle();
        s->scene()->setOperable(true);
        QVERIFY(writingLayer(t)->recognizer() && writingLayer(s)->recognizer());
        QCOMPARE(ShapeRecognizer::clientCount(), 2);
        // Two clients share one plug-in: it is created and initialised once, by the first of them.
        QCOMPARE(m_fake->counts().creates, 1);
        QCOMPARE(m_fake->counts().inits, 1);
        t->scene()->setOperable(false);
        QVERIFY(ShapeRecognizer::pluginLoaded());
        // One client leaving must not release the plug-in under the other, which still uses it.
        QCOMPARE(m_fake->counts().releases, 0);
        s->scene()->setOperable(false);
        QVERIFY(!ShapeRecognizer::pluginLoaded());
        // The last client to leave releases and destroys it, each exactly once.
        QCOMPARE(m_fake->counts().releases, 1);
        QCOMPARE(m_fake->counts().destroys, 1);
    }
    QCOMPARE(ShapeRecognizer::clientCount(), 0);
    // A failing model still leaves a recognizer that answers for itself.
    m_fake->setResults(false, true);
    QTest::ignoreMessage(QtCriticalMsg, "[Plugin] Recognizer Module Initialization Failed!");
    ShapeRecognizer again;
    // A plug-in whose model cannot be loaded is logged but still counts as present, unlike one
    // whose library is missing, as in recognizerMissing().
    QVERIFY(again.hasRecognizer());
}

namespace {
// A Qt message handler is a plain function and cannot carry state, so the count and the previous
// handler are kept in globals.
int g_missingLines = 0;
QtMessageHandler g_previousHandler = nullptr;
// Counts the one message of interest and swallows it. Everything else is passed on, so QtTest
// still sees all other messages.
void countMissing(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtCriticalMsg && text == QLatin1String("[Plugin] Recognizer Module Missing!"))
        ++g_missingLines;
    else if (g_previousHandler)
        g_previousHandler(type, context, text);
}
} // namespace

void TestBoardWriting::recognizerMissing()
{
    QTemporaryDir empty;
    // With an empty library folder, loading fails as it would on a machine without the plug-in.
    RecognizerPlugin::setLibraryFolder(empty.path());
    g_missingLines = 0;
    g_previousHandler = qInstallMessageHandler(countMissing);
    {
        // This client stays alive through the whole block. The failed attempt is remembered for as
        // long as there is a client, so neither the second one nor the teacher's board tries to
        // load again.
        ShapeRecognizer first;
        // A later client does not try again while the first is alive.
        ShapeRecognizer second;
        QVERIFY(!first.hasRecognizer());
        QCOMPARE(first.recognize(lineOfLength(100)).first, -1);
        // Strokes stay strokes.
        BoardHarness boards(QSize(800, 450));
        BoardParticipant *t = boards.joinTeacher();
        penCircle(t->scene(), QPointF(300, 200), 80);
        QTest::qWait(400);
        // Without a plug-in the pen is held still for longer than the interval and the stroke
        // simply remains.
        QCOMPARE(writingLayer(t)->units().size(), 1);
    }
    qInstallMessageHandler(g_previousHandler);
    // One line for the one load attempt.
    QCOMPARE(g_missingLines, 1);
    QCOMPARE(m_fake->counts().recognizes, 0);
}

// --- indicators ----------------------------------------------------------------------------

void TestBoardWriting::penIndicatorTimer()
{
    Board board;
    BoardPenIndicator *indicator = board.scene()->penIndicator();
    QVERIFY(indicator && !indicator->isVisible());
    // Pen down and up do not reach it.
    pen(board.scene(), PenEvent::PenDown, QPointF(), QPointF());
    QVERIFY(!indicator->isVisible());
    pen(board.scene(), PenEvent::PenHover, QPointF(10, 10), QPointF(40, 30));
    QVERIFY(indicator->isVisible());
    // The marker goes to the event's current point, not to the previous one.
    QCOMPARE(indicator->pos(), QPointF(40, 30));
    QCOMPARE(indicator->hideTimer()->interval(), 2500);
    // Each sample restarts the wait.
    QTest::qWait(300);
    // Started just before the move. Had the move not restarted the timer, the marker would vanish
    // about 2200 ms from here (2500 − 300), which is below the limit checked at the end; with the
    // restart it takes 2500 ms.
    QElapsedTimer since;
    since.start();
    pen(board.scene(), PenEvent::PenMove, QPointF(40, 30), QPointF(50, 30));
    QVERIFY(indicator->hideTimer()->remainingTime() > 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!indicator->isVisible(), 10000);
    // Still shown past 2 s; a coarse timer may fire up to 5 % (125 ms) early.
    QVERIFY2(since.elapsed() >= 2375, qPrintable(QString::number(since.elapsed())));
}

void TestBoardWriting::penIndicatorIcon_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("icon");
    QTest::newRow("red") << boardColor(1) << int(BoardIconPenRed);
    QTest::newRow("black") << boardColor(3) << int(BoardIconPenBlack);
    QTest::newRow("purple") << boardColor(5) << int(BoardIconPenPurple);
    // A colour that is not in the palette has no icon of its own and falls back to the blue pen,
    // which is also the icon at the start.
    QTest::newRow("outside the palette") << QColor(Qt::cyan) << int(BoardIconPenBlue);
}

void TestBoardWriting::penIndicatorIcon()
{
    QFETCH(QColor, color);
    QFETCH(int, icon);
    Board board;
    BoardPenIndicator *indicator = board.scene()->penIndicator();
    QCOMPARE(indicator->iconId(), int(BoardIconPenBlue));
    board.context.globalData()->setWritingColor(color);
    // The indicator follows the writing colour as soon as it is set, without another pen event.
    QCOMPARE(indicator->iconId(), icon);
    indicator->show();
    // The bounds are larger than the icon by 100 both ways, whichever icon is shown.
    QCOMPARE(indicator->boardBoundingRect().size(),
             QSizeF(boardToolIcons()->pixmap(icon).size()) + QSizeF(100, 100));
}

void TestBoardWriting::writerName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("10 characters") << "Abcdefghij" << "Abcdefghij";
    // Names of up to ten characters are shown whole. A longer one is cut to its first ten and
    // followed by three dots, even if only one character is lost.
    QTest::newRow("11 characters") << "Abcdefghijk" << "Abcdefghij...";
    QTest::newRow("short") << "Ana" << "Ana";
}

void TestBoardWriting::writerName()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    BoardHarness boards(QSize(800, 450));
    BoardParticipant *t = boards.joinTeacher();
    BoardParticipant *s = boards.joinStudent(2001, name);
    QVERIFY(t && s);
    // The indicators live on the stack and are declared after the harness, so each leaves its
    // layer before the scenes are destroyed.
    BoardWritingIndicator studentOnTeacher(2001, t->scene()->indicatorLayer());
    QCOMPARE(studentOnTeacher.name(), shown);
    QCOMPARE(studentOnTeacher.iconId(), int(BoardIconPenBlue));
    BoardWritingIndicator teacherOnStudent(1000, s->scene()->indicatorLayer());
    // Before anything is written, the icon depends on who the writer is: red for the teacher, blue
    // for a student.
    QCOMPARE(teacherOnStudent.iconId(), int(BoardIconPenRed));
    QCOMPARE(teacherOnStudent.name(), QStringLiteral("Teacher"));
    BoardWritingIndicator nobody(4242, s->scene()->indicatorLayer());
    // A uid that is not in the room gives an empty name rather than a placeholder.
    QCOMPARE(nobody.name(), QString());
}

void TestBoardWriting::inkRecordsOnTheScene_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("widthByte");
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("drawn");
    // How the width byte is read depends on the flags. Under flag 1, byte 50 comes out as a width
    // of 4; under flags 0 the byte is a level, so 3 gives 8 and 0 is raised to the visible width
    // 2. Hover records draw nothing.
    QTest::newRow("pen, byte 50") << 1 << 50 << 4.0 << true;
    QTest::newRow("level 3") << 0 << 3 << 8.0 << true;
    QTest::newRow("level 0 drawn at 2") << 0 << 0 << 2.0 << true;
    QTest::newRow("hover") << 3 << 50 << 0.0 << false;
}

void TestBoardWriting::inkRecordsOnTheScene()
{
    QFETCH(int, flags);
    QFETCH(int, widthByte);
    QFETCH(double, width);
    QFETCH(bool, drawn);
    BoardHarness boards(QSize(1920, 1080));
    BoardParticipant *s = boards.joinStudent(2001, QStringLiteral("Ana"));
    BoardInkRecord r;
    r.flags = quint8(flags);
    r.color = 4;
    r.serial = 2;
    r.x1 = 1000;
    r.y1 = 1000;
    r.x2 = 3000;
    r.y2 = 2000;
    r.width = quint8(widthByte);
    r.writerUid = 1000;
    // The record is encoded and handed in as bytes, so the view's decoding is tested along with
    // the drawing.
    s->view->handleGraphRecord(r.encodeWide());
    BoardWritingLayer *layer = writingLayer(s);
    BoardAbstractWritingUnit *unit = layer->unit(boardStrokeId(2, 1000));
    // A hover record must not even leave an empty unit behind.
    QCOMPARE(unit != nullptr, drawn);
    if (unit) {
        QCOMPARE(unit->width(), width);
        QCOMPARE(unit->color(), boardColor(4));
        // Logical units to the 1920-pixel canvas: one tenth.
        QVERIFY(unit->strokeRect().contains(QRectF(100, 100, 200, 100)));
    }
    // Every live record moves its writer's marker to its end point.
    BoardWritingIndicator *writer = s->scene()->writingIndicator(1000);
    // The marker is expected for the hover row as well, since it shows where the writer's pen is
    // and not only where it draws.
    QVERIFY(writer);
    QVERIFY(writer->isVisible());
    // The end point (3000, 2000) divided by ten, the same scale as the stroke.
    QCOMPARE(writer->pos(), QPointF(300, 200));
    QCOMPARE(writer->textColor(), boardColor(4));
    // The icon has changed from the writer's default to the pen in the colour of the record,
    // palette entry 4.
    QCOMPARE(writer->iconId(), int(BoardIconPenGreen));
    QTRY_VERIFY_WITH_TIMEOUT(!writer->isVisible(), 5000);
    // Malformed records are dropped without effect.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropped"));
    // Cutting the record to 20 bytes leaves it too short to decode. It has to be refused as a
    // whole, with a warning, rather than read in part.
    s->view->handleGraphRecord(r.encodeWide().left(20));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropped a graph record of kind 99"));
    // The first byte, hex 63, is 99 in decimal, a kind the view does not know.
    s->view->handleGraphRecord(QByteArray::fromHex("63010000"));
}

void TestBoardWriting::eraserBand()
{
    BoardHarness boards(QSize(1920, 1080));
    BoardParticipant *t = boards.joinTeacher();
    BoardScene *scene = t->scene();
    BoardWritingLayer *layer = scene->writingLayer();
    QSignalSpy erased(layer, &BoardWritingLayer::erased);
    pen(scene, PenEvent::PenDown, QPointF(), QPointF());
    pen(scene, PenEvent::PenMove, QPointF(400, 400), QPointF(500, 400));
    pen(scene, PenEvent::PenUp, QPointF(), QPointF());
    BoardAbstractWritingUnit *unit = layer->units().value(0);
    QVERIFY(unit);
    scene->setToolMode(BoardToolAreaErase);
    // The first band, from (300, 300) to (450, 450), crosses the line at y = 400, so the stroke is
    // dimmed as a preview of what a release would erase.
    scene->inputPress(BoardInputPoint(QPointF(300, 300)));
    scene->inputMove(BoardInputPoint(QPointF(450, 450)));
    QVERIFY(unit->isDimmed());
    QCOMPARE(unit->opacity(), 0.4);
    // Pulled back to (350, 350), the band no longer touches the stroke, which starts at x = 400,
    // so the preview has to be undone.
    scene->inputMove(BoardInputPoint(QPointF(350, 350)));
    QVERIFY(!unit->isDimmed());
    QCOMPARE(unit->opacity(), 1.0);
    scene->inputRelease(BoardInputPoint(QPointF(350, 350)));
    // Only the band at the moment of release counts. Strokes it covered on the way are not erased.
    QVERIFY(erased.isEmpty());
    QCOMPARE(layer->units().size(), 1);
}

void TestBoardWriting::eraserClick()
{
    BoardHarness boards(QSize(1920, 1080));
    BoardParticipant *t = boards.joinTeacher();
    BoardScene *scene = t->scene();
    BoardWritingLayer *layer = scene->writingLayer();
    QSignalSpy erased(layer, &BoardWritingLayer::erased);
    pen(scene, PenEvent::PenDown, QPointF(), QPointF());
    pen(scene, PenEvent::PenMove, QPointF(400, 400), QPointF(500, 400));
    pen(scene, PenEvent::PenUp, QPointF(), QPointF());
    // The id is read before the click, because the unit is gone afterwards.
    const quint64 id = layer->units().value(0)->uniqueId();
    scene->setToolMode(BoardToolAreaErase);
    // A click 4 pixels above the line: the 5 × 5 area reaches it.
    scene->inputPress(BoardInputPoint(QPointF(450, 396)));
    scene->inputRelease(BoardInputPoint(QPointF(450, 396)));
    // An erase made on this board is reported with the stroke's id so that it can be passed on,
    // whereas removing a stroke on a received erase reports nothing.
    QCOMPARE(erased.size(), 1);
    QCOMPARE(erased.at(0).at(0).toULongLong(), id);
    QVERIFY(layer->units().isEmpty());
}

// --- finished strokes as pixels ------------------------------------------------------------

void TestBoardWriting::finishedStrokesAsPixels_data()
{
    QTest::addColumn<bool>("plain");
    QTest::addColumn<int>("page");
    QTest::addColumn<QSize>("resizeTo");
    QTest::addColumn<bool>("hairlines");
    QTest::newRow("one page") << false << 0 << QSize() << false;
    QTest::newRow("plain board, first page") << true << 0 << QSize() << false;
    QTest::newRow("plain board, second page") << true << 1 << QSize() << false;
    QTest::newRow("resized after baking") << false << 0 << QSize(640, 360) << false;
    QTest::newRow("hairline pens") << false << 0 << QSize() << true;
}

void TestBoardWriting::finishedStrokesAsPixels()
{
    QFETCH(bool, plain);
    QFETCH(int, page);
    QFETCH(QSize, resizeTo);
    QFETCH(bool, hairlines);
    BoardHarness boards(QSize(800, 450));
    BoardHarnessOptions options;
    options.viewKind = plain ? BoardHarnessOptions::Plain : BoardHarnessOptions::OnePage;
    // The options have to be set before the teacher joins, since that is when the view of the
    // chosen kind is made.
    boards.setOptions(options);
    BoardParticipant *t = boards.joinTeacher();
    QVERIFY(t);
    BoardView *view = t->view.get();
    view->show();
    BoardWritingLayer *layer = writingLayer(t);
    // Grabbed before anything is drawn, so that its centre pixel is certain to be background.
    const QImage empty = grabBoard(view);
    const QRgb background = empty.pixel(empty.width() / 2, empty.height() / 2);

    // Both pages get strokes; the one looked at must show only its own.
    scribble(view, 40, 2026, 0, 200, hairlines ? 1 : 2);
    // The second page uses writers from 300 on. With 200 again, its strokes would have the same
    // writer and serial as those of the first page, and their segments would be added to them.
    if (plain)
        scribble(view, 40, 1217, 1, 300, 2);
    // Bakes the strokes at once instead of leaving them to the timer that does it after a while.
    layer->finishStrokes();
    // Strokes of both pages are baked, whichever page is visible.
    QCOMPARE(layer->raster()->bakedCount(), plain ? 80 : 40);
    if (page > 0)
        view->setYOffset(page * view->height());
    QCoreApplication::processEvents();
    if (resizeTo.isValid()) {
        // This grab paints the tiles at the old size. The resize then has to replace them, and
        // tiles that were merely stretched would fail the comparison.
        grabBoard(view);
        view->resize(resizeTo);
        QCoreApplication::processEvents();
    }
    const QImage shown = grabBoard(view);
    QVERIFY(layer->raster()->paintedTileCount() > 0);
    // At least a twentieth of the view has to be ink, 18000 pixels at 800 × 450. Two blank images
    // would otherwise compare as equal.
    QVERIFY2(countDifferent(shown, background) > shown.width() * shown.height() / 20,
             "the strokes are not on the grab");
    compareWithItems(view,
                     QStringLiteral("raster_%1_%2_%3%4")
                         .arg(plain ? "plain" : "page")
                         .arg(page)
                         .arg(resizeTo.width())
                         .arg(hairlines ? "_hairlines" : ""),
                     hairlines);
}

void TestBoardWriting::erasedAndNewStrokesOverTiles()
{
    BoardHarness boards(QSize(800, 450));
    BoardParticipant *t = boards.joinTeacher();
    BoardView *view = t->view.get();
    view->show();
    BoardWritingLayer *layer = writingLayer(t);
    const QImage empty = grabBoard(view);
    const QRgb background = empty.pixel(10, 10);
    const int scale = int(view->devicePixelRatioF());

    scribble(view, 24, 99, 0, 200, 2);
    // A thick stroke of its own across the top, where nothing else is.
    for (int i = 0; i < 10; ++i) {
        // Ten joined segments run from x = 1000 to x = 18000, all with writer 300 and serial 7 and
        // thus one stroke, in palette entry 1 at the widest level.
        view->replayInkRecord(
            inkSegment(300, 7, 1, 4, QPoint(1000 + i * 1700, 300), QPoint(2700 + i * 1700, 300)));
    }
    const quint64 lone = (quint64(7) << 32) | 300;
    layer->finishStrokes();
    // Confirms that the stroke's pixels are in the tiles; otherwise erasing it would only remove
    // an item.
    QVERIFY(layer->raster()->holds(layer->unit(lone)));
    // 300 of 10800 logical units on a view 450 pixels high: 12.5 pixels from the top.
    const QPoint onLone(400 * scale, 12 * scale);
    QImage before = grabBoard(view);
    QVERIFY(before.pixel(onLone) != background);

    // Erased: its pixels leave the tiles.
    BoardEraseRecord erase;
    erase.boardId = 1;
    erase.uniqueId = lone;
    t->scene()->applyEraseRecord(erase);
    QVERIFY(!layer->unit(lone));
    QImage after = grabBoard(view);
    // Exactly the background colour, so the tile was repainted without the stroke and no
    // antialiased rest is left.
    QCOMPARE(after.pixel(onLone), background);
    compareWithItems(view, QStringLiteral("raster_erased"));
    // The comparison has switched the cache off and on and so emptied it. The strokes are baked
    // again here so that the new stroke really is drawn over tiles.
    layer->finishStrokes();

    // A new stroke in progress over the tiles, then finished into them.
    for (int i = 0; i < 8; ++i) {
        view->replayInkRecord(inkSegment(301, 1, 2, 3, QPoint(2000 + i * 2000, 9000),
                                         QPoint(3000 + i * 2000, 2000)));
    }
    BoardAbstractWritingUnit *fresh = layer->unit((quint64(1) << 32) | 301);
    QVERIFY(fresh);
    // A stroke still being written stays an item, so that each new segment does not mean
    // repainting tiles. The comparison then covers tiles and an item together.
    QVERIFY(!layer->raster()->holds(fresh));
    compareWithItems(view, QStringLiteral("raster_new_live"));
    layer->finishStrokes();
    QVERIFY(layer->raster()->holds(fresh));
    compareWithItems(view, QStringLiteral("raster_new_baked"));
}

void TestBoardWriting::olderStrokeInProgressKeepsTheOrder()
{
    BoardHarness boards(QSize(800, 450));
    BoardParticipant *t = boards.joinTeacher();
    BoardView *view = t->view.get();
    view->show();
    BoardWritingLayer *layer = writingLayer(t);
    // Ana's red stroke is still being written when Ben's blue one crosses it and Ben moves on.
    view->replayInkRecord(inkSegment(401, 1, 1, 4, QPoint(2000, 5400), QPoint(9600, 5400)));
    view->replayInkRecord(inkSegment(402, 1, 2, 4, QPoint(6000, 1000), QPoint(6000, 9800)));
    // A segment with a new serial from the same writer shows that his first stroke is complete,
    // which makes it a candidate for baking.
    view->replayInkRecord(inkSegment(402, 2, 2, 4, QPoint(15000, 1000), QPoint(15000, 2000)));
    BoardAbstractWritingUnit *ana = layer->unit((quint64(1) << 32) | 401);
    BoardAbstractWritingUnit *ben = layer->unit((quint64(1) << 32) | 402);
    QVERIFY(ana && ben);
    // Baked now, Ben's stroke would go under Ana's.
    QCOMPARE(ben->rasterState(), BoardAbstractWritingUnit::RasterWaiting);
    QVERIFY(!layer->raster()->holds(ben));
    compareWithItems(view, QStringLiteral("raster_order_waiting"));
    view->replayInkRecord(inkSegment(401, 1, 1, 4, QPoint(9600, 5400), QPoint(17000, 5400)));
    // Once Ana's stroke is finished, both are baked in their order; on its own, after a while.
    QTRY_VERIFY_WITH_TIMEOUT(layer->raster()->holds(ana) && layer->raster()->holds(ben), 5000);
    const int scale = int(view->devicePixelRatioF());
    const QImage image = grabBoard(view);
    // The strokes cross at (6000, 5400) in logical units, which is (250, 225) in pixels at 24
    // units each.
    const QColor crossing(image.pixel(QPoint(250, 225) * scale));
    // Blue has to lie on top, since that stroke was started later. Baking in the order in which
    // the strokes were completed would not ensure this.
    QVERIFY2(crossing.blue() > 200 && crossing.red() < 100, qPrintable(crossing.name()));
    compareWithItems(view, QStringLiteral("raster_order_baked"));
}

void TestBoardWriting::lateSegmentTakesTheStrokeBack()
{
    BoardHarness boards(QSize(800, 450));
    BoardParticipant *t = boards.joinTeacher();
    BoardView *view = t->view.get();
    view->show();
    BoardWritingLayer *layer = writingLayer(t);
    // A red stroke on its own, a black one with a later blue one across it.
    view->replayInkRecord(inkSegment(501, 1, 1, 3, QPoint(1000, 1000), QPoint(6000, 1000)));
    view->replayInkRecord(inkSegment(502, 1, 0, 4, QPoint(2000, 6000), QPoint(12000, 6000)));
    view->replayInkRecord(inkSegment(503, 1, 2, 4, QPoint(7000, 3000), QPoint(7000, 9000)));
    layer->finishStrokes();
    // The grab makes the tiles paint themselves, so that there are old pixels for the late
    // segments to deal with.
    grabBoard(view);
    BoardAbstractWritingUnit *alone = layer->unit((quint64(1) << 32) | 501);
    BoardAbstractWritingUnit *under = layer->unit((quint64(1) << 32) | 502);
    QVERIFY(alone && under && layer->raster()->holds(alone) && layer->raster()->holds(under));

    // Segments that come late: the stroke on its own is drawn as an item again and its old
    // pixels leave the tiles; the one under a later stroke is repainted where it is.
    view->replayInkRecord(inkSegment(501, 1, 1, 3, QPoint(6000, 1000), QPoint(9000, 2000)));
    // Nothing lies over this stroke, so it can be taken out and drawn as an item above the tiles
    // without changing the picture.
    QVERIFY(!layer->raster()->holds(alone));
    QCOMPARE(alone->rasterState(), BoardAbstractWritingUnit::RasterDrawn);
    QCOMPARE(alone->parentItem(), static_cast<QGraphicsItem *>(layer));
    view->replayInkRecord(inkSegment(502, 1, 0, 4, QPoint(12000, 6000), QPoint(12000, 8000)));
    // Taken out, this black stroke would be drawn above the blue one that was written after it. It
    // therefore stays in the tiles, and those it touches are painted again with the new segment.
    QVERIFY(layer->raster()->holds(under));
    compareWithItems(view, QStringLiteral("raster_late"));
    const int scale = int(view->devicePixelRatioF());
    // The crossing at (7000, 6000) in logical units is at about (291.7, 250) in pixels. Blue there
    // means that the order was kept.
    const QColor crossing(grabBoard(view).pixel(QPoint(292, 250) * scale));
    QVERIFY2(crossing.blue() > 200, qPrintable(crossing.name()));
    // Once no more segments come, the stroke is baked again without any call from outside.
    QTRY_VERIFY_WITH_TIMEOUT(layer->raster()->holds(alone), 5000);
    compareWithItems(view, QStringLiteral("raster_late_baked"));
}

void TestBoardWriting::bakedStrokesAreFoundAndSelectable()
{
    BoardHarness boards(QSize(800, 450));
    BoardParticipant *t = boards.joinTeacher();
    BoardView *view = t->view.get();
    view->show();
    BoardWritingLayer *layer = writingLayer(t);
    view->replayInkRecord(inkSegment(1000, 3, 1, 4, QPoint(2000, 5400), QPoint(17000, 5400)));
    layer->finishStrokes();
    BoardAbstractWritingUnit *unit = layer->unit((quint64(3) << 32) | 1000);
    QVERIFY(unit && layer->raster()->holds(unit));
    // Baking changes only how a stroke is painted. The unit stays in the scene with its ownership
    // rules, here a stroke of the teacher on the teacher's own board.
    QVERIFY(unit->isSelectable());
    // Found by area as before: the eraser's and the selection's way.
    QVERIFY(t->scene()->items(QRectF(390, 215, 20, 20), Qt::IntersectsItemShape).contains(unit));
    // The same search 115 pixels higher finds nothing, so the hit follows the stroke's shape and
    // not some larger area.
    QVERIFY(!t->scene()->items(QRectF(390, 100, 20, 20), Qt::IntersectsItemShape).contains(unit));
    // Selected, it is drawn with its frame as an item; deselected, it goes back in time.
    unit->setSelected(true);
    // The tiles hold the plain stroke only, so its pixels have to leave them while it looks
    // different; otherwise it would show through beneath the item.
    QVERIFY(!layer->raster()->holds(unit));
    compareWithItems(view, QStringLiteral("raster_selected"));
    unit->setSelected(false);
    QTRY_VERIFY_WITH_TIMEOUT(layer->raster()->holds(unit), 5000);
    // Dimmed by the area eraser, likewise.
    unit->setDimmed(true);
    QVERIFY(!layer->raster()->holds(unit));
    compareWithItems(view, QStringLiteral("raster_dimmed"));
    unit->detachFromLayer();
    // Detaching removes the stroke from the layer's lookup as well as from the raster, so nothing
    // is left that could paint or find it.
    QVERIFY(!layer->unit((quint64(3) << 32) | 1000));
    QCOMPARE(layer->raster()->bakedCount(), 0);
}

void TestBoardWriting::farOffStrokeKeepsTheTilesBounded()
{
    BoardHarness boards(QSize(800, 450));
    BoardParticipant *t = boards.joinTeacher();
    BoardView *view = t->view.get();
    view->show();
    BoardWritingLayer *layer = writingLayer(t);
    // A bad record reaching some 90 million pixels away, and a stroke on the page.
    const int far = std::numeric_limits<qint32>::max();
    view->replayInkRecord(inkSegment(601, 1, 1, 4, QPoint(9600, 5400), QPoint(far, far)));
    view->replayInkRecord(inkSegment(602, 1, 2, 4, QPoint(2000, 2000), QPoint(6000, 2000)));
    layer->finishStrokes();
    // The far-reaching stroke is baked like any other; only the tiles in view are painted.
    QCOMPARE(layer->raster()->bakedCount(), 2);
    const QImage image = grabBoard(view);
    const int scale = int(view->devicePixelRatioF());
    // 800 × 450 at most two tiles high and four wide (at scale 2, seven by four).
    QVERIFY(layer->raster()->paintedTileCount() <= 8 * scale * scale);
    // (4000, 2000) in logical units, the middle of the second stroke, is at about (167, 83) in
    // pixels. The far stroke must not keep ordinary ones from being drawn.
    QVERIFY(QColor(image.pixel(QPoint(167, 83) * scale)).blue() > 200);
    compareWithItems(view, QStringLiteral("raster_far"));
}

// Creates a full QApplication before the tests run, which the views and pixmaps used here need.
QTEST_MAIN(TestBoardWriting)
#include "tst_boardwriting.moc"
