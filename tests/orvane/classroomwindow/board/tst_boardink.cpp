// Ink between a teacher and two students of one hub room: the records that go out, what each
// student draws of them, erasing and recognition, the pointer, and what a late joiner finds.

#include "orvane/classroomwindow/board/boardeventsender.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardgraphrecords.h"
#include "orvane/classroomwindow/board/boardindicators.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardpenevent.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardstandardobject.h"
#include "orvane/classroomwindow/board/boardwritinglayer.h"
#include "orvane/classroomwindow/board/boardwritingunit.h"
#include "tests/orvane/classroomwindow/board/boardtestobjects.h"
#include "tests/orvane/classroomwindow/board/fakerecognizer.h"
#include "tests/support/boardharness.h"

#include "sdk/roomwire/roomwirecontrol.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtMath>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// The id fits in one byte, which is why the test can check just the low byte of the field in the
// sent records.
constexpr quint16 kBoardId = 5;

// The smallest object the recognised-shape factory can return: it has bounds but paints nothing,
// so the test depends on the replacement taking place and not on its looks.
class Shape final : public BoardStandardObject
{
    Q_OBJECT

public:
    Shape(BoardObjectLayer *layer, const QRectF &r)
        : BoardStandardObject(false, layer)
        , rect(r)
    {
    }
    QRectF boardBoundingRect() const override { return rect; }
    void boardPaint(QPainter *) override {}
    QRectF rect;
};

// What the classroom window does with the room's graph data, for one view per participant.
void wire(BoardParticipant *p, QList<QByteArray> *received)
{
    // The view id has to match the id in the records, since the handler below passes on only
    // records of this board.
    p->view->setViewId(kBoardId);
    // The view is the context object of the connection, so Qt drops the handler when the view is
    // destroyed.
    QObject::connect(p->room->wrapper.get(), &ZoneFrameWrapper::signal_on_graph_data,
                     p->view.get(), [p, received](uint uid, const QByteArray &bytes) {
                         // The bytes are kept before any conversion, so the size checks later see
                         // what really travelled (30 bytes for ink) and not the widened form.
                         received->append(bytes);
                         const QByteArray record = BoardEventSender::receivedRecord(uid, bytes);
                         // The size test must come first because bytes 2 and 3 are indexed next.
                         // The casts to quint8 stop a byte above 0x7F from being sign-extended; 05
                         // 00 gives 5.
                         if (record.size() >= kBoardRecordHeaderSize
                             && quint16(quint8(record[2]) | (quint8(record[3]) << 8)) == kBoardId)
                             p->view->handleGraphRecord(record);
                     });
}

QImage render(BoardScene *scene)
{
    // The image and the rendered scene area have the same size, so a scene position can be used
    // directly as a pixel position.
    QImage image(960, 540, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene->render(&painter, QRectF(0, 0, 960, 540), QRectF(0, 0, 960, 540));
    return image;
}

QList<QByteArray> ofKind(const QList<QByteArray> &records, quint8 kind)
{
    // Arrival order is kept, which lets the lists of two students be compared directly.
    QList<QByteArray> found;
    for (const QByteArray &r : records) {
        if (boardRecordKind(r) == kind)
            found.append(r);
    }
    return found;
}

QPainterPath unitPath(BoardScene *scene, quint64 id)
{
    // A missing unit gives an empty path, and two empty paths compare equal. Check that the units
    // exist before comparing their paths.
    BoardAbstractWritingUnit *unit = scene->writingLayer()->unit(id);
    return unit ? unit->path() : QPainterPath();
}

} // namespace

// One long scenario on a single room: each stage builds on the strokes, serials and record counts
// left by the stages before it, so inserting a stroke or an erase shifts the expected values
// further down.
class TestBoardInk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void teacherAndTwoStudents();
};

void TestBoardInk::initTestCase()
{
    FakeRecognizer::install();
}

void TestBoardInk::cleanup()
{
    // The factory and the hub outlive the test's local objects. Qt Test runs this even when a
    // check has made the test return early, so nothing leaks into a later test.
    setBoardRecognizedObjectFactory(nullptr);
    RoomWire::Control::resetHub();
}

void TestBoardInk::teacherAndTwoStudents()
{
    FakeRecognizer fake;
    fake.reset();
    setBoardRecognizedObjectFactory(
        [](const BoardRecognizedShape &shape, BoardObjectLayer *layer) -> BoardStandardObject * {
            return new Shape(layer, shape.strokeRect);
        });
    BoardHarness boards(QSize(960, 540));
    BoardParticipant *teacher = boards.joinTeacher(1000, QStringLiteral("Ms Li"));
    BoardParticipant *ana = boards.joinStudent(2001, QStringLiteral("Ana"));
    BoardParticipant *ben = boards.joinStudent(2002, QStringLiteral("Ben"));
    QVERIFY(teacher && ana && ben);
    QVERIFY(boards.grantIdRange(teacher));
    QList<QByteArray> atTeacher, atAna, atBen;
    // Each list holds only what arrives after its connection is made, so the wiring comes before
    // the first stroke.
    wire(teacher, &atTeacher);
    wire(ana, &atAna);
    wire(ben, &atBen);
    BoardScene *scene = teacher->scene();
    // The canvas may appear only once the event loop has run, so the test waits for it before
    // drawing.
    QTRY_VERIFY(scene->writingLayer()->canvas());

    // A mouse stroke.
    teacher->context->globalData()->setWritingColor(boardColor(1));
    scene->setToolMode(BoardToolPen);
    // The press sets the start and each of the 20 moves adds one segment. The release adds none,
    // although it lies at a different height from the last move.
    scene->inputPress(BoardInputPoint(QPointF(100, 100)));
    for (int i = 1; i <= 20; ++i)
        scene->inputMove(BoardInputPoint(QPointF(100 + 15 * i, 100 + 40 * std::sin(i / 3.0))));
    scene->inputRelease(BoardInputPoint(QPointF(400, 100)));
    // Strokes are numbered from 1 for each writer, so the first stroke of uid 1000 has the id
    // 0x00000001000003E8.
    const quint64 mouseId = boardStrokeId(1, 1000);

    // A pen stroke, as the courseware hands it on in pixels.
    teacher->context->globalData()->setWritingColor(boardColor(4));
    // The down event carries no usable position. The stroke's start comes from the first move,
    // which names both ends of its segment.
    PenEvent down(PenEvent::PenDown, QPointF(), QPointF());
    teacher->view->dispatchPenEvent(&down);
    QPointF last(150, 300);
    for (int i = 1; i <= 15; ++i) {
        const QPointF p(150 + 20 * i, 300 + (i % 3) * 10);
        // Each move starts where the previous one ended, so the 15 segments join up. The factor
        // 1.5 on level 2 gives width 3.0; times 12.5 that is 37.5, cut to code 37, and 37 / 12.5
        // is the 2.96 checked below.
        PenEvent move(PenEvent::PenMove, last, p, 0, 1.5);
        teacher->view->dispatchPenEvent(&move);
        last = p;
    }
    PenEvent up(PenEvent::PenUp, QPointF(), QPointF());
    teacher->view->dispatchPenEvent(&up);
    const quint64 penId = boardStrokeId(2, 1000);
    // The lists and the students' boards are read only after delivery has been given time to
    // finish.
    boards.settle();

    // Every segment went out as a 30-byte record of this board.
    const QList<QByteArray> inkAtAna = ofKind(atAna, BoardRecordInk);
    // One record per move: 20 from the mouse and 15 from the pen. Press, release, down and up send
    // no ink.
    QCOMPARE(inkAtAna.size(), 20 + 15);
    for (const QByteArray &r : inkAtAna) {
        QCOMPARE(r.size(), kBoardInkRecordSize);
        QCOMPARE(int(quint8(r[1])), 2);
        QCOMPARE(int(quint8(r[2])), int(kBoardId));
    }
    QCOMPARE(ofKind(atBen, BoardRecordInk), inkAtAna);
    // The sender's own records do not come back to it; the teacher's strokes are drawn locally.
    QVERIFY(atTeacher.isEmpty());

    // Both students hold both strokes under the teacher's ids, with the same paths.
    for (BoardParticipant *s : {ana, ben}) {
        BoardWritingLayer *layer = s->scene()->writingLayer();
        QCOMPARE(layer->units().size(), 2);
        BoardAbstractWritingUnit *mouse = layer->unit(mouseId);
        BoardAbstractWritingUnit *penUnit = layer->unit(penId);
        // The unit's class follows from the flags in the record: mouse ink becomes a smooth unit,
        // pen ink a plain one.
        QVERIFY(qobject_cast<BoardSmoothWritingUnit *>(mouse));
        QVERIFY(qobject_cast<BoardPlainWritingUnit *>(penUnit));
        QCOMPARE(mouse->color(), boardColor(1));
        QCOMPARE(penUnit->color(), boardColor(4));
        // Level 2 × 1.5 travels as code 37 and comes back as 2.96.
        QVERIFY(qAbs(penUnit->width() - 2.96) < 1e-9);
        QVERIFY(!mouse->isSelectable());
        // The indicator is looked up by the writer's uid, not by the stroke.
        BoardWritingIndicator *writer = s->scene()->writingIndicator(1000);
        QVERIFY(writer);
        QCOMPARE(writer->name(), QStringLiteral("Ms Li"));
        QCOMPARE(writer->iconId(), 13);
    }
    // Both students built their paths from identical records, so exact equality is right here. The
    // teacher's path never went through the record's integer coordinates and needs the tolerance
    // below.
    QCOMPARE(unitPath(ana->scene(), penId), unitPath(ben->scene(), penId));
    QCOMPARE(unitPath(ana->scene(), mouseId), unitPath(ben->scene(), mouseId));
    // The pen stroke arrives where it was drawn (the logical round trip loses < 0.1 pixel).
    const QRectF sent = scene->writingLayer()->unit(penId)->path().boundingRect();
    const QRectF got = unitPath(ana->scene(), penId).boundingRect();
    QVERIFY(qAbs(sent.left() - got.left()) < 0.2 && qAbs(sent.bottom() - got.bottom()) < 0.2);

    // The writer indicators disappear by themselves after a while. Waiting for both keeps a
    // difference in timing out of the image comparison.
    QTRY_VERIFY(!ana->scene()->writingIndicator(1000)->isVisible()
                && !ben->scene()->writingIndicator(1000)->isVisible());
    const QImage anaImage = render(ana->scene());
    const QImage benImage = render(ben->scene());
    QVERIFY(anaImage == benImage);
    // The green pen stroke is on the rendered board, in scene pixels.
    const QPointF greenAt = ana->scene()->writingLayer()->layerToScene(
        unitPath(ana->scene(), penId).pointAtPercent(0.5));
    // White has equal red and green, so the margin of 40 fails if the sampled point is bare
    // background.
    const QColor green(anaImage.pixel(greenAt.toPoint()));
    QVERIFY2(green.green() > green.red() + 40, qPrintable(green.name()));
    QCOMPARE(anaImage.pixel(5, 5), qRgb(255, 255, 255));
    ana->view->show();
    ana->view->resize(960, 540);
    // The picture is grabbed only once the window is exposed. It is saved for looking at; no check
    // reads it.
    QVERIFY(QTest::qWaitForWindowExposed(ana->view.get()));
    ana->view->grab().save(QStringLiteral(OV_TEST_OUTPUT_DIR "/tst_boardink_student.png"));

    // The teacher's eraser: a 12-byte erase that both students honour.
    scene->setToolMode(BoardToolAreaErase);
    // The eraser is aimed at the middle of the pen path, converted from layer to scene coordinates
    // because input points are scene positions.
    const QPointF onPen = scene->writingLayer()->layerToScene(
        scene->writingLayer()->unit(penId)->path().pointAtPercent(0.5));
    // A press and release on the same spot must erase without any move, and must send one record,
    // not one for each event.
    scene->inputPress(BoardInputPoint(onPen));
    scene->inputRelease(BoardInputPoint(onPen));
    boards.settle();
    QList<QByteArray> erases = ofKind(atAna, BoardRecordErase);
    QCOMPARE(erases.size(), 1);
    QCOMPARE(erases.at(0).size(), kBoardEraseRecordSize);
    BoardEraseRecord erase;
    QVERIFY(BoardEraseRecord::decode(erases.at(0), &erase));
    QCOMPARE(erase.uniqueId, penId);
    for (BoardParticipant *p : {teacher, ana, ben}) {
        QVERIFY(!p->scene()->writingLayer()->unit(penId));
        // The mouse stroke lies well above the point touched and has to survive on all three
        // boards.
        QVERIFY(p->scene()->writingLayer()->unit(mouseId));
    }

    // A recognised stroke: replaced on the teacher's board, erased on the students'.
    fake.setAnswer(3, {QPointF(0, 0), QPointF(120, 120)});
    PenEvent down2(PenEvent::PenDown, QPointF(), QPointF());
    teacher->view->dispatchPenEvent(&down2);
    // The circle has its centre at 640,300 and radius 60. It starts at 700,300 and returns there
    // after 36 steps of 10 degrees, so its box is 120 by 120, like the answer given to the fake
    // recogniser.
    last = QPointF(700, 300);
    for (int i = 1; i <= 36; ++i) {
        const double a = i * M_PI / 18;
        const QPointF p(640 + 60 * std::cos(a), 300 + 60 * std::sin(a));
        PenEvent move(PenEvent::PenMove, last, p, 0, 1.0);
        teacher->view->dispatchPenEvent(&move);
        last = p;
    }
    const quint64 circleId = boardStrokeId(3, 1000);
    // The spy must exist before the event loop runs again, or the signal could be missed.
    QSignalSpy erased(scene, &BoardScene::writingErased);
    // The pen is still down while the test waits, so recognition has to replace the stroke without
    // a pen up.
    QTRY_COMPARE_WITH_TIMEOUT(erased.size(), 1, 10000);
    // The stroke is already gone when the pen is lifted. The total of two erases below, one from
    // the eraser and one from recognition, shows that lifting it sends no further erase.
    PenEvent up2(PenEvent::PenUp, QPointF(), QPointF());
    teacher->view->dispatchPenEvent(&up2);
    boards.settle();
    QCOMPARE(ofKind(atAna, BoardRecordErase).size(), 2);
    for (BoardParticipant *p : {teacher, ana, ben})
        QVERIFY(!p->scene()->writingLayer()->unit(circleId));
    // Only the mouse stroke remains. The recognised shape does not reach the students as a writing
    // unit.
    QCOMPARE(ana->scene()->writingLayer()->units().size(), 1);

    // The pointer: live only, shown, moved and hidden on the students' boards.
    scene->setToolMode(BoardToolPointer);
    // Choosing the pointer tool and moving once makes two records in total.
    scene->inputMove(BoardInputPoint(QPointF(480, 270)));
    boards.settle();
    QList<QByteArray> pointers = ofKind(atBen, BoardRecordPointer);
    QCOMPARE(pointers.size(), 2);
    QCOMPARE(pointers.at(0).size(), kBoardPointerRecordSize);
    QVERIFY(ben->scene()->remotePointer()->isVisible());
    // The 32-pixel icon is centred on the point.
    QCOMPARE(ben->scene()->remotePointer()->scenePos(), QPointF(464, 254));
    // Choosing another tool is what hides the pointer on the students' boards; no further input is
    // needed.
    scene->setToolMode(BoardToolSelect);
    boards.settle();
    QVERIFY(!ben->scene()->remotePointer()->isVisible());

    // A late joiner finds the ink that is still on the board: the erased pen and circle strokes
    // left the kept history together with their erases, and the pointer was never kept.
    BoardParticipant *late = boards.joinStudent(2003, QStringLiteral("Cai"));
    QVERIFY(late);
    // The snapshot is keyed by the sender's uid, so this takes the teacher's records alone.
    const QList<QByteArray> kept = late->room->graphSnapshot.values(1000);
    // The 20 segments of the mouse stroke are left; the 15 of the pen stroke and the 36 of the
    // circle are gone.
    QCOMPARE(ofKind(kept, BoardRecordInk).size(), 20);
    QVERIFY(ofKind(kept, BoardRecordErase).isEmpty());
    QVERIFY(ofKind(kept, BoardRecordPointer).isEmpty());
}

// Unlike the record tests, this one shows and grabs widgets, so it needs a full application
// object.
QTEST_MAIN(TestBoardInk)
#include "tst_boardink.moc"
