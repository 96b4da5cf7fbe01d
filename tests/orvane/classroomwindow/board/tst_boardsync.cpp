// Several participants of one class, each with its own board, view manager and event handler,
// over the hub room: strokes travel as graph records, objects as store entries, and a late
// joiner rebuilds the board from the room's snapshots.

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardeventhandler.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardgraphrecords.h"
#include "orvane/classroomwindow/board/boardindicators.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardmultimedialayer.h"
#include "orvane/classroomwindow/board/boardplainview.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"
#include "orvane/classroomwindow/board/boardstickerobject.h"
#include "orvane/classroomwindow/board/boardtextobject.h"
#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "orvane/classroomwindow/board/boardwritinglayer.h"
#include "orvane/classroomwindow/board/boardwritingunit.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/commands.h"
#include "orvane/common/protocol/kvkeys.h"
#include "tests/orvane/classroomwindow/board/boardscenetools.h"
#include "tests/support/boardharness.h"

#include "sdk/roomwire/roomwirecontrol.h"

#include <QKeyEvent>
#include <QPainter>
#include <QtTest>

#include <algorithm>

using namespace OV;
using namespace OV::Test;

namespace {

// All boards here carry this id, and it travels in ink records and store events. An event for
// another id, such as 88 in badInputIsDropped_data(), must leave them alone.
constexpr quint16 kBoardId = 1;
const QSize kCanvas(960, 540);

struct StoreOp
{
    // 1 is a set and 2 a deletion, as sets() and deletes() count them.
    uint operation;
    uint key;
    QByteArray value;
};

// Everything one participant receives from the room.
struct Inbox
{
    // Both lists keep the order of arrival, so the last entry is the newest. A writer also gets
    // his own store operations back, which is why the teacher's inbox can count what he wrote
    // himself.
    QList<QByteArray> records;
    QList<StoreOp> store;

    QList<QByteArray> ofKind(quint8 kind) const
    {
        QList<QByteArray> out;
        for (const QByteArray &r : records) {
            if (boardRecordKind(r) == kind)
                out.append(r);
        }
        return out;
    }
    int sets(uint key) const
    {
        return int(std::count_if(store.begin(), store.end(), [key](const StoreOp &op) {
            return op.operation == 1 && op.key == key;
        }));
    }
    int deletes(uint key) const
    {
        return int(std::count_if(store.begin(), store.end(), [key](const StoreOp &op) {
            return op.operation == 2 && op.key == key;
        }));
    }
    QList<StoreOp> objectSets() const
    {
        QList<StoreOp> out;
        for (const StoreOp &op : store) {
            if (op.operation == 1 && isKVCategory(op.key, KVKeyBoardObject))
                out.append(op);
        }
        return out;
    }
};

void listen(BoardParticipant *p, Inbox *inbox)
{
    // Only what arrives after this call is recorded. The wrapper is also the context object, so
    // both connections end with it. The lambdas keep a bare pointer, so the inbox has to live as
    // long as the room delivers to it.
    ZoneFrameWrapper *w = p->room->wrapper.get();
    QObject::connect(w, &ZoneFrameWrapper::signal_on_graph_data, w,
                     [inbox](uint, const QByteArray &r) { inbox->records.append(r); });
    QObject::connect(w, &ZoneFrameWrapper::signal_on_kv_op_notify, w,
                     [inbox](uint op, uint key, const QByteArray &v) {
                         inbox->store.append({op, key, v});
                     });
}


// A pen stroke of straight segments along the path.
void stroke(BoardParticipant *p, const QVector<QPointF> &path)
{
    // The tool is chosen anew for each stroke because the tests switch tools in between, and the
    // pen stays chosen afterwards. The other boards have the stroke only after settle().
    p->manager->setToolMode(BoardToolPen);
    drag(p->scene(), path);
}


void typeText(BoardScene *scene, const QString &text)
{
    for (const QChar c : text) {
        // The key code is the same for every character, since the text item inserts the event's
        // text and not its key. The events go straight to the scene and are handled before
        // sendEvent() returns.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(scene, &press);
    }
}

void key(BoardScene *scene, int k)
{
    // Used for keys that act by their code, such as Delete and Escape, so the event carries no
    // text.
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(scene, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
    QCoreApplication::sendEvent(scene, &release);
}

void activate(BoardScene *scene)
{
    // QGraphicsScene gives an item the focus only while it counts as active, and here no window
    // activates it. Without this event typed keys would find no text to go to.
    QEvent event(QEvent::WindowActivate);
    QCoreApplication::sendEvent(scene, &event);
}

template <class T>
QList<T *> objectsOn(BoardScene *scene)
{
    QList<T *> out;
    // childItems() returns a list of its own. The cast skips children of other classes, and the
    // scene check skips an item that no longer belongs to this board. With BoardStandardObject as
    // T, texts, shapes and stickers are all counted together.
    const QList<QGraphicsItem *> children = scene->objectLayer()->childItems();
    for (QGraphicsItem *item : children) {
        auto *o = boardItemCast<T>(item);
        if (o && o->scene() == scene)
            out.append(o);
    }
    return out;
}

// (id, class, z, creator) of every object of a board, by id.
QStringList objectSummary(BoardScene *scene)
{
    QStringList out;
    for (BoardStandardObject *o : objectsOn<BoardStandardObject>(scene)) {
        out.append(QStringLiteral("%1 %2 z%3 by %4")
                       .arg(o->id())
                       .arg(QString::fromLatin1(o->metaObject()->className()))
                       .arg(o->zOrder())
                       .arg(o->creatorUid()));
    }
    // The order is that of text, so id 10 comes before id 9. That does not matter, because it is
    // the same on every board and the lists are only compared with each other.
    out.sort();
    return out;
}


QImage renderContent(BoardScene *scene)
{
    return renderBoardContent(scene, kCanvas);
}

// Boards whose room events are routed as the classroom window does.
BoardHarnessOptions routed(BoardHarnessOptions::ViewKind kind = BoardHarnessOptions::OnePage)
{
    // The one-page view is the default. The tests of the plain board ask for Plain explicitly.
    BoardHarnessOptions options;
    options.viewKind = kind;
    options.routeRoomEvents = true;
    options.boardId = kBoardId;
    return options;
}

std::shared_ptr<BoardSyncEvent> parsedEvent(const QByteArray &value)
{
    // The result is null when the value does not parse or is another kind of command. The caller
    // still has to cast it to the class of the object it expects.
    return cmdCast<BoardSyncEvent>(parseCmd(value));
}

} // namespace

class TestBoardSync : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void twoParticipantsOnPlainBoards();
    void clearDeletesEveryKey();
    void threeParticipants();
    void lateJoinerRebuildsTheBoard();
    void receivedEventsKeepTheirObject();
    void badInputIsDropped_data();
    void badInputIsDropped();
    void mediaApplyPlan_data();
    void mediaApplyPlan();
};

void TestBoardSync::cleanup()
{
    // This runs after every test and every data row. The hub, the shape tool's settings and the
    // send switch are shared by the whole process, so without it one test's state would reach the
    // next. lateJoinerRebuildsTheBoard() relies on finding the switch off.
    RoomWire::Control::resetHub();
    resetShapeToolDefaults();
    setBoardSyncSendEnabled(false);
}

void TestBoardSync::twoParticipantsOnPlainBoards()
{
    BoardHarness boards(kCanvas);
    boards.setOptions(routed(BoardHarnessOptions::Plain));
    BoardParticipant *teacher = boards.joinTeacher(1000, QStringLiteral("Ms Li"));
    BoardParticipant *student = boards.joinStudent(2001, QStringLiteral("Ana"));
    QVERIFY(teacher && student);
    auto *teacherBoard = qobject_cast<PlainBoardView *>(teacher->view.get());
    auto *studentBoard = qobject_cast<PlainBoardView *>(student->view.get());
    QVERIFY(teacherBoard && studentBoard);
    QCOMPARE(teacherBoard->pageHeight(), 540);
    // The board badge is for students only.
    QVERIFY(!teacherBoard->iconLabel());
    QVERIFY(studentBoard->iconLabel());
    // The student has to be authorised before his own strokes below can count. 0 means that the
    // room took the call.
    QCOMPARE(teacher->room->wrapper->setUserAuthorized(2001, true), 0);
    // New objects take their ids from a granted range, so both get one before anything is made.
    QVERIFY(boards.grantIdRange(teacher));
    QVERIFY(boards.grantIdRange(student));
    Inbox atTeacher, atStudent;
    listen(teacher, &atTeacher);
    listen(student, &atStudent);
    BoardScene *ts = teacher->scene();
    BoardScene *ss = student->scene();
    activate(ts);
    activate(ss);

    // Strokes both ways, as 30-byte kept records with the writer's marker at the other end.
    stroke(teacher, line(QPointF(100, 100), QPointF(20, 5), 6));
    stroke(student, line(QPointF(100, 300), QPointF(20, -5), 4));
    boards.settle();
    const QList<QByteArray> inkAtStudent = atStudent.ofKind(BoardRecordInk);
    QVERIFY(!inkAtStudent.isEmpty());
    for (const QByteArray &r : inkAtStudent) {
        QCOMPARE(r.size(), kBoardInkRecordSize);
        // The third byte of an ink record names the board.
        QCOMPARE(int(quint8(r[2])), int(kBoardId));
    }
    QVERIFY(!atTeacher.ofKind(BoardRecordInk).isEmpty());
    // A stroke id joins a serial number with the writer's uid. Both draw their first stroke with
    // serial 1, and the uid keeps the two ids apart.
    const quint64 teacherStroke = boardStrokeId(1, 1000);
    const quint64 studentStroke = boardStrokeId(1, 2001);
    QCOMPARE(strokeIds(ss), QSet<quint64>({teacherStroke, studentStroke}));
    QCOMPARE(strokeIds(ts), QSet<quint64>({teacherStroke, studentStroke}));
    QVERIFY(ss->writingIndicator(1000));
    QVERIFY(ts->writingIndicator(2001));
    QVERIFY(!ss->writingIndicator(2001));

    // A typed text is written once its z value has arrived, not before.
    teacher->manager->setToolMode(BoardToolText);
    ts->inputPress(QPointF(500, 200));
    ts->inputRelease(QPointF(500, 200));
    typeText(ts, QStringLiteral("Hi"));
    // clean() ends the editing and leaves the finished text on the teacher's board.
    ts->clean();
    QList<BoardTextObject *> texts = objectsOn<BoardTextObject>(ts);
    QCOMPARE(texts.size(), 1);
    BoardTextObject *text = texts.first();
    const uint textKey = boardObjectKey(text->id());
    // -1 means that no z value has been assigned yet. It comes by way of the room, so it can only
    // arrive once settle() lets the traffic through.
    QCOMPARE(text->zOrder(), -1);
    QCOMPARE(atTeacher.sets(textKey), 0);
    boards.settle();
    QVERIFY(text->zOrder() >= 0);
    QCOMPARE(atTeacher.sets(textKey), 1);
    QCOMPARE(atStudent.sets(textKey), 1);
    // The text is the newest entry the student received, so the last one is the event to look at.
    const auto sent = std::dynamic_pointer_cast<BoardTextSyncEvent>(
        parsedEvent(atStudent.store.last().value));
    QVERIFY(sent);
    QCOMPARE(sent->value, QStringLiteral("Hi"));
    QCOMPARE(sent->z, text->zOrder());
    QCOMPARE(sent->creator_id, 1000);
    QCOMPARE(int(sent->cw_id), int(kBoardId));
    QCOMPARE(sent->width, qint16(0));
    // The student's board holds an object of its own under the same id. object() gives null for an
    // id that is not held.
    BoardTextObject *copy = qobject_cast<BoardTextObject *>(
        student->view->eventHandler()->object(qint16(text->id())));
    QVERIFY(copy);
    QCOMPARE(copy->text(), QStringLiteral("Hi"));
    QCOMPARE(copy->zOrder(), text->zOrder());
    // The copy's position has been through the event's coordinates, so it is compared within a
    // small tolerance and not exactly.
    QVERIFY(qAbs(copy->position().x() - text->position().x()) < 0.2);
    QVERIFY(qAbs(copy->position().y() - text->position().y()) < 0.2);

    // A shape, then moved: the same key is written again.
    teacher->manager->setToolMode(BoardToolShape);
    setShapeToolType(BoardShapeRectangle);
    drag(ts, {QPointF(600, 300), QPointF(650, 330), QPointF(700, 380)});
    boards.settle();
    QList<BoardShapeObject *> shapes = objectsOn<BoardShapeObject>(ts);
    QCOMPARE(shapes.size(), 1);
    BoardShapeObject *shape = shapes.first();
    const uint shapeKey = boardObjectKey(shape->id());
    // The drag had three points, yet there is one entry: the shape is written when it is finished
    // and not on every move.
    QCOMPARE(atStudent.sets(shapeKey), 1);
    teacher->manager->setToolMode(BoardToolSelect);
    // The press lands on the top edge of the rectangle, which runs from (600, 300) to (700, 380).
    // The drag moves it by 30 to the right and 20 down.
    drag(ts, {QPointF(650, 300), QPointF(655, 305), QPointF(680, 320)});
    boards.settle();
    QCOMPARE(atStudent.sets(shapeKey), 2);
    QCOMPARE(atTeacher.sets(shapeKey), 2);
    auto *shapeCopy = qobject_cast<BoardShapeObject *>(
        student->view->eventHandler()->object(qint16(shape->id())));
    QVERIFY(shapeCopy);
    // A rectangle is held as two opposite corners, and both have to match at the other end.
    QCOMPARE(shapeCopy->points().size(), 2);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(qAbs(shapeCopy->points().at(i).x() - shape->points().at(i).x()) < 0.2);
        QVERIFY(qAbs(shapeCopy->points().at(i).y() - shape->points().at(i).y()) < 0.2);
    }
    // Layer coordinates are counted here as two to a scene pixel. The left edge started at 600, or
    // 1200 in the layer, so only a shape that really moved right lies beyond that.
    QVERIFY(shape->points().at(0).x() > 600 * 2);

    // Delete deletes the key once; the student's copy goes, the returning deletion finds
    // nothing more at the teacher.
    const qint16 shapeId = qint16(shape->id());
    // Delete acts on the selection, so anything else still selected would go with the shape.
    ts->clearSelection();
    shape->setSelected(true);
    key(ts, Qt::Key_Delete);
    boards.settle();
    QCOMPARE(atTeacher.deletes(shapeKey), 1);
    QCOMPARE(atStudent.deletes(shapeKey), 1);
    QVERIFY(!student->view->eventHandler()->object(shapeId));
    QCOMPARE(objectsOn<BoardShapeObject>(ss).size(), 0);
    QCOMPARE(objectsOn<BoardShapeObject>(ts).size(), 0);
    // The text was not selected and stays.
    QCOMPARE(objectsOn<BoardTextObject>(ss).size(), 1);

    // An eraser stroke over the student's stroke sends one 12-byte erase; it goes on both.
    atStudent.records.clear();
    teacher->manager->setToolMode(BoardToolAreaErase);
    // The student's stroke starts at (100, 300) and rises by 5 for every 20 to the right, so the
    // eraser crosses it near (140, 290). The teacher's own stroke lies far above the path and must
    // stay.
    drag(ts, {QPointF(90, 240), QPointF(150, 300), QPointF(200, 330)});
    boards.settle();
    const QList<QByteArray> erases = atStudent.ofKind(BoardRecordErase);
    QCOMPARE(erases.size(), 1);
    QCOMPARE(erases.first().size(), kBoardEraseRecordSize);
    BoardEraseRecord erase;
    QVERIFY(BoardEraseRecord::decode(erases.first(), &erase));
    QCOMPARE(erase.uniqueId, studentStroke);
    QCOMPARE(strokeIds(ss), QSet<quint64>({teacherStroke}));
    QCOMPARE(strokeIds(ts), QSet<quint64>({teacherStroke}));

    // Pointer mode: show, the moves, hide; never kept by the room.
    atStudent.records.clear();
    teacher->manager->setToolMode(BoardToolPointer);
    ts->inputMove(QPointF(300, 200));
    ts->inputMove(QPointF(310, 600));
    teacher->manager->setToolMode(BoardToolSelect);
    boards.settle();
    const QList<QByteArray> pointers = atStudent.ofKind(BoardRecordPointer);
    QCOMPARE(pointers.size(), 4);
    QList<BoardPointerRecord> p;
    for (const QByteArray &r : pointers) {
        BoardPointerRecord rec;
        QVERIFY(BoardPointerRecord::decode(r, &rec));
        p.append(rec);
    }
    // (-1, -1) announces the pointer and (-2, -2) takes it away; neither is a place on the board.
    QCOMPARE(QPoint(p[0].x, p[0].y), QPoint(-1, -1));
    // Canvas 960 × 540: 20 logical units a pixel.
    QCOMPARE(QPoint(p[1].x, p[1].y), QPoint(6000, 4000));
    QCOMPARE(int(p[1].page), 0);
    // 600 on 540-pixel pages: page 1, 60 pixels down.
    QCOMPARE(int(p[2].page), 1);
    QCOMPARE(QPoint(p[2].x, p[2].y), QPoint(6200, 1200));
    QCOMPARE(QPoint(p[3].x, p[3].y), QPoint(-2, -2));
    QVERIFY(!ss->remotePointer()->isVisible());

    BoardParticipant *late = boards.joinStudent(2009, QStringLiteral("Late"));
    QVERIFY(late);
    bool anyPointer = false;
    for (const QByteArray &r : late->room->graphSnapshot)
        anyPointer = anyPointer || boardRecordKind(r) == BoardRecordPointer;
    QVERIFY(!anyPointer);
    // The strokes must be in the snapshot, or the check for pointers would also pass on an empty
    // one.
    QVERIFY(!late->room->graphSnapshot.isEmpty());
}

void TestBoardSync::clearDeletesEveryKey()
{
    BoardHarness boards(kCanvas);
    boards.setOptions(routed(BoardHarnessOptions::Plain));
    BoardParticipant *teacher = boards.joinTeacher(1000);
    BoardParticipant *student = boards.joinStudent(2001, QStringLiteral("Ana"));
    QVERIFY(teacher && student);
    Inbox atTeacher;
    listen(teacher, &atTeacher);
    // The entries are written to the store directly, so no tool and no id range is involved and
    // the ids can be chosen freely.
    for (qint16 id : {qint16(3), qint16(7)}) {
        BoardStickerSyncEvent sticker;
        sticker.object_id = id;
        sticker.creator_id = 1000;
        sticker.z = id;
        sticker.cw_id = kBoardId;
        sticker.type = BoardStickerStar;
        sticker.color = 1;
        sticker.width = 1000;
        sticker.height = 1000;
        sticker.pos_x = 1000 * id;
        sticker.pos_y = 2000;
        QCOMPARE(teacher->room->wrapper->KVSet(boardObjectKey(id), &sticker), 0);
    }
    boards.settle();
    QCOMPARE(objectsOn<BoardStickerObject>(teacher->scene()).size(), 2);
    QCOMPARE(objectsOn<BoardStickerObject>(student->scene()).size(), 2);

    teacher->view->applyBoardSyncEvent(BoardSyncClear, 0, nullptr);
    // Nothing goes before the deletions return.
    QCOMPARE(objectsOn<BoardStickerObject>(teacher->scene()).size(), 2);
    boards.settle();
    // The key of an object is 0x64000000 plus its id, so ids 3 and 7 give these two keys.
    QCOMPARE(atTeacher.deletes(0x64000003u), 1);
    QCOMPARE(atTeacher.deletes(0x64000007u), 1);
    // Two sets and two deletions: clearing writes no entry of its own.
    QCOMPARE(atTeacher.store.size(), 2 + 2);
    QCOMPARE(objectsOn<BoardStickerObject>(teacher->scene()).size(), 0);
    QCOMPARE(objectsOn<BoardStickerObject>(student->scene()).size(), 0);
    // The handler's table of held objects must be emptied along with the scene, or a later event
    // for the same id would look for an object that is gone.
    QVERIFY(teacher->view->eventHandler()->objectIds().isEmpty());
    QVERIFY(student->view->eventHandler()->objectIds().isEmpty());
}

void TestBoardSync::threeParticipants()
{
    BoardHarness boards(kCanvas);
    boards.setOptions(routed());
    BoardParticipant *teacher = boards.joinTeacher(1000);
    BoardParticipant *ana = boards.joinStudent(2001, QStringLiteral("Ana"));
    BoardParticipant *ben = boards.joinStudent(2002, QStringLiteral("Ben"));
    QVERIFY(teacher && ana && ben);
    QCOMPARE(teacher->room->wrapper->setUserAuthorized(2001, true), 0);
    QVERIFY(boards.grantIdRange(teacher));
    QVERIFY(boards.grantIdRange(ana));
    boards.settle();
    // Ben is not authorised: his board shows, he operates nothing.
    ben->view->setOperable(false);
    ben->view->setWritable(false);
    Inbox atBen;
    listen(ben, &atBen);
    for (BoardParticipant *p : {teacher, ana, ben})
        activate(p->scene());

    stroke(teacher, line(QPointF(50, 50), QPointF(30, 0), 5));
    stroke(ana, line(QPointF(50, 150), QPointF(30, 0), 5));
    teacher->manager->setToolMode(BoardToolShape);
    setShapeToolType(BoardShapeRectangle);
    drag(teacher->scene(), {QPointF(300, 200), QPointF(350, 250), QPointF(420, 300)});
    ana->manager->setToolMode(BoardToolShape);
    // The shape kind is one setting for the whole process, shared by all participants here. It has
    // to be set right before each drag, or Ana would draw the teacher's rectangle.
    setShapeToolType(BoardShapeEllipse);
    drag(ana->scene(), {QPointF(500, 200), QPointF(550, 250), QPointF(620, 320)});
    ana->manager->setToolMode(BoardToolText);
    ana->scene()->inputPress(QPointF(700, 100));
    ana->scene()->inputRelease(QPointF(700, 100));
    typeText(ana->scene(), QStringLiteral("Ana's note"));
    // Ends the editing, so the note becomes an object that can be sent.
    ana->scene()->clean();
    // This one is made in code and not with a tool, so the test does by hand what would otherwise
    // follow: it has the scene adopt the object and then emits created(). The layer owns it, hence
    // no delete.
    auto *star = new BoardStickerObject(BoardStickerStar, boardColor(2),
                                        ana->scene()->objectLayer());
    star->setPos(1400, 600);
    star->setStickerSize(QSizeF(150, 150));
    QVERIFY(ana->scene()->adoptLocalObject(star));
    emit star->created();
    boards.settle();

    // One stroke from each of the two writers, both with serial 1.
    const QSet<quint64> allStrokes{boardStrokeId(1, 1000), boardStrokeId(1, 2001)};
    for (BoardParticipant *p : {teacher, ana, ben}) {
        QCOMPARE(strokeIds(p->scene()), allStrokes);
        // The rectangle, the ellipse, the note and the star.
        QCOMPARE(objectsOn<BoardStandardObject>(p->scene()).size(), 4);
    }

    // The teacher moves Ana's ellipse and deletes her star.
    BoardShapeObject *ellipse = nullptr;
    for (BoardShapeObject *s : objectsOn<BoardShapeObject>(teacher->scene())) {
        // The teacher drew the rectangle, so the only shape made by 2001 is the ellipse.
        if (s->creatorUid() == 2001)
            ellipse = s;
    }
    QVERIFY(ellipse);
    // The teacher may change an object that another participant made.
    QVERIFY(ellipse->isEditable());
    // This is a copy of the points and does not follow the drag.
    const QVector<QPointF> before = ellipse->points();
    teacher->manager->setToolMode(BoardToolSelect);
    const QPointF grip = ellipse->layerToScene(before.first()) + QPointF(60, 0);
    // The press has to hit the outline. The ellipse was drawn from (500, 200) to (620, 320), so
    // the middle of its left side is (500, 260). The grip is (560, 200), which makes the drag end
    // at (600, 280), 100 to the right and 20 down.
    drag(teacher->scene(), {ellipse->layerToScene(QPointF(before[0].x(), (before[0].y() + before[1].y()) / 2)),
                            grip + QPointF(5, 60), grip + QPointF(40, 80)});
    boards.settle();
    QVERIFY(ellipse->points() != before);
    for (BoardParticipant *p : {ana, ben}) {
        auto *copy = qobject_cast<BoardShapeObject *>(
            p->view->eventHandler()->object(qint16(ellipse->id())));
        QVERIFY(copy);
        // The teacher wrote the event, but the ellipse still belongs to Ana on every board.
        QCOMPARE(copy->creatorUid(), 2001);
        QVERIFY(qAbs(copy->points().first().x() - ellipse->points().first().x()) < 0.5);
        QVERIFY(qAbs(copy->points().first().y() - ellipse->points().first().y()) < 0.5);
    }
    // Each board has its own object for the id, so the teacher selects his copy. The deletion also
    // takes Ana's object, and its pointer is not used after this.
    auto *theirStar = qobject_cast<BoardStickerObject *>(
        teacher->view->eventHandler()->object(qint16(star->id())));
    QVERIFY(theirStar);
    teacher->scene()->clearSelection();
    theirStar->setSelected(true);
    key(teacher->scene(), Qt::Key_Delete);
    boards.settle();
    for (BoardParticipant *p : {teacher, ana, ben}) {
        QCOMPARE(objectsOn<BoardStickerObject>(p->scene()).size(), 0);
        QCOMPARE(objectsOn<BoardStandardObject>(p->scene()).size(), 3);
    }

    // Ana opens her text again (the click that selects it writes it unchanged), types and
    // presses Escape: the text is restored and nothing is sent.
    ana->manager->setToolMode(BoardToolSelect);
    BoardTextObject *note = objectsOn<BoardTextObject>(ana->scene()).first();
    const QPointF onNote = note->textItem()->sceneBoundingRect().center();
    ana->scene()->inputPress(onNote);
    ana->scene()->inputRelease(onNote);
    // inputPress() and inputRelease() only make single clicks, so the double click is built by
    // hand with the position and the button a real one would carry.
    QGraphicsSceneMouseEvent doubleClick(QEvent::GraphicsSceneMouseDoubleClick);
    doubleClick.setScenePos(onNote);
    doubleClick.setButton(Qt::LeftButton);
    doubleClick.setButtons(Qt::LeftButton);
    doubleClick.setButtonDownScenePos(Qt::LeftButton, onNote);
    doubleClick.setAccepted(false);
    QCoreApplication::sendEvent(ana->scene(), &doubleClick);
    ana->scene()->inputRelease(onNote);
    QVERIFY(note->textItem()->isEditing());
    // The click above wrote the note once more. That entry has to arrive before the count is
    // taken, or it would look like something sent after Escape.
    boards.settle();
    const int storeBefore = atBen.store.size();
    typeText(ana->scene(), QStringLiteral(" more"));
    QCOMPARE(note->textItem()->trimmedText(), QStringLiteral("Ana's note more"));
    key(ana->scene(), Qt::Key_Escape);
    // Escape ends the editing itself, so the clean() that follows has no changed text left to
    // write.
    QVERIFY(!note->textItem()->isEditing());
    QCOMPARE(note->text(), QStringLiteral("Ana's note"));
    ana->scene()->clean();

    // Escape drops a shape being drawn; nothing is sent either.
    teacher->manager->setToolMode(BoardToolShape);
    setShapeToolType(BoardShapeRectangle);
    teacher->scene()->inputPress(QPointF(100, 400));
    // Escape comes between the move and the release. The shape is under way by then, and the
    // release after it must not finish it.
    teacher->scene()->inputMove(QPointF(200, 450));
    key(teacher->scene(), Qt::Key_Escape);
    teacher->scene()->inputRelease(QPointF(250, 480));
    boards.settle();
    // This covers both cancelled actions, the typed text and the drawn shape.
    QCOMPARE(atBen.store.size(), storeBefore);
    QCOMPARE(objectsOn<BoardStandardObject>(teacher->scene()).size(), 3);
    QCOMPARE(qobject_cast<BoardTextObject *>(
                 ben->view->eventHandler()->object(qint16(note->id())))->text(),
             QStringLiteral("Ana's note"));

    // Ben selects nothing of the others'.
    ben->manager->setToolMode(BoardToolSelect);
    // Ben's own copy is needed here, because the right to edit is decided on each board for its
    // local user.
    BoardShapeObject *benEllipse = qobject_cast<BoardShapeObject *>(
        ben->view->eventHandler()->object(qint16(ellipse->id())));
    QVERIFY(benEllipse);
    QVERIFY(!benEllipse->isEditable());
    // The same point of the outline that worked for the teacher, so a press that missed cannot be
    // the reason why nothing is selected.
    const QPointF onEdge = benEllipse->layerToScene(
        QPointF(benEllipse->points()[0].x(),
                (benEllipse->points()[0].y() + benEllipse->points()[1].y()) / 2));
    drag(ben->scene(), {onEdge, onEdge + QPointF(30, 30), onEdge + QPointF(60, 40)});
    QVERIFY(ben->scene()->selectedItems().isEmpty());
    boards.settle();
    QCOMPARE(atBen.store.size(), storeBefore);

    // All three end with the same objects at the same z.
    const QStringList summary = objectSummary(teacher->scene());
    QCOMPARE(summary.size(), 3);
    QCOMPARE(objectSummary(ana->scene()), summary);
    QCOMPARE(objectSummary(ben->scene()), summary);
}

void TestBoardSync::lateJoinerRebuildsTheBoard()
{
    // Media events may be written only once the first store snapshot has been applied.
    QVERIFY(!isBoardSyncSendEnabled());
    BoardHarness boards(kCanvas);
    boards.setOptions(routed());
    BoardParticipant *teacher = boards.joinTeacher(1000);
    QVERIFY(teacher);
    // Joining has applied the first snapshot, even though the room was still empty. The switch
    // belongs to the process, so the later joins find it on.
    QVERIFY(isBoardSyncSendEnabled());
    BoardParticipant *ana = boards.joinStudent(2001, QStringLiteral("Ana"));
    BoardParticipant *ben = boards.joinStudent(2002, QStringLiteral("Ben"));
    QVERIFY(ana && ben);
    QCOMPARE(teacher->room->wrapper->setUserAuthorized(2001, true), 0);
    QVERIFY(boards.grantIdRange(teacher));
    QVERIFY(boards.grantIdRange(ana));
    for (BoardParticipant *p : {teacher, ana, ben})
        activate(p->scene());

    // Strokes of both writers apart from each other (crossing strokes of two writers may
    // stack differently at a join), one of them erased; the teacher's serials 17 and 5.
    teacher->context->globalData()->setStrokeSerial(16);
    stroke(teacher, line(QPointF(40, 40), QPointF(25, 3), 8));
    teacher->context->globalData()->setStrokeSerial(4);
    stroke(teacher, line(QPointF(40, 120), QPointF(25, -3), 8));
    stroke(ana, line(QPointF(40, 260), QPointF(25, 4), 8));
    // This is Ana's stroke with serial 2. It runs along y = 360, and the eraser path below crosses
    // it near x = 50; her first stroke at y = 260 is out of reach.
    stroke(ana, line(QPointF(40, 360), QPointF(25, 0), 8));
    ana->manager->setToolMode(BoardToolAreaErase);
    drag(ana->scene(), {QPointF(30, 350), QPointF(60, 365), QPointF(90, 370)});
    teacher->manager->setToolMode(BoardToolShape);
    setShapeToolType(BoardShapeRectangle);
    drag(teacher->scene(), {QPointF(400, 100), QPointF(450, 150), QPointF(520, 220)});
    ana->manager->setToolMode(BoardToolText);
    ana->scene()->inputPress(QPointF(600, 300));
    ana->scene()->inputRelease(QPointF(600, 300));
    typeText(ana->scene(), QStringLiteral("kept"));
    ana->scene()->clean();
    boards.settle();
    const QSet<quint64> kept{boardStrokeId(17, 1000), boardStrokeId(5, 1000),
                             boardStrokeId(1, 2001)};
    QCOMPARE(strokeIds(ben->scene()), kept);
    QCOMPARE(objectsOn<BoardStandardObject>(ben->scene()).size(), 2);

    BoardParticipant *late = boards.joinStudent(2003, QStringLiteral("Cai"));
    QVERIFY(late);
    boards.settle();
    QCOMPARE(strokeIds(late->scene()), kept);
    // The erased stroke must not come back when the board is rebuilt.
    QVERIFY(!late->scene()->writingLayer()->unit(boardStrokeId(2, 2001)));
    // Ben followed everything live and the late joiner only has the snapshots; ids, classes, z
    // values and creators have to agree all the same.
    QCOMPARE(objectSummary(late->scene()), objectSummary(ben->scene()));
    // Replayed strokes carry no marker; Ben's markers fade.
    QVERIFY(!late->scene()->writingIndicator(1000));
    // The macro keeps the event loop running and goes on as soon as both markers are hidden. The
    // 15 seconds are only the upper limit.
    QTRY_VERIFY_WITH_TIMEOUT(!ben->scene()->writingIndicator(1000)->isVisible()
                                 && !ben->scene()->writingIndicator(2001)->isVisible(),
                             15000);
    const QImage atLate = renderContent(late->scene());
    const QImage atBen = renderContent(ben->scene());
#ifdef OV_TEST_OUTPUT_DIR
    atLate.save(QStringLiteral(OV_TEST_OUTPUT_DIR "/tst_boardsync_late.png"));
#endif
    // Compared pixel by pixel, so the order of stacking and the colours have to match as well as
    // the ids.
    QVERIFY(atLate == atBen);
    QVERIFY(atLate != QImage(atLate.size(), atLate.format()));

    // The teacher comes back with a new frame: his next stroke follows serial 17.
    boards.remove(teacher);
    BoardParticipant *back = boards.joinTeacher(1000);
    QVERIFY(back);
    boards.settle();
    QCOMPARE(strokeIds(back->scene()), kept);
    // His id range comes back from his tag and his objects: the next id follows them.
    QVERIFY(back->context->globalData()->hasObjectIdRange());
    stroke(back, line(QPointF(40, 460), QPointF(25, 0), 4));
    boards.settle();
    // 18 is one more than the highest serial among his restored strokes. Counting on from the last
    // one he drew, serial 5, would give 6 and could later run into 17 again.
    QVERIFY(ben->scene()->writingLayer()->unit(boardStrokeId(18, 1000)));
    QVERIFY(back->scene()->writingLayer()->unit(boardStrokeId(18, 1000)));
    int highest = 0;
    for (BoardStandardObject *o : objectsOn<BoardStandardObject>(back->scene())) {
        // Only his own objects count. Ana's note has an id from her range and says nothing about
        // his.
        if (o->creatorUid() == 1000)
            highest = qMax(highest, int(o->id()));
    }
    // His rectangle must have been found, or the comparison below would rest on the starting value
    // 0.
    QVERIFY(highest > 0);
    // The next id must lie beyond those he has used, or a new object would overwrite the store
    // entry of an old one.
    QCOMPARE(back->context->globalData()->nextObjectId(), highest + 1);
}

void TestBoardSync::receivedEventsKeepTheirObject()
{
    BoardHarness boards(kCanvas);
    boards.setOptions(routed());
    BoardParticipant *teacher = boards.joinTeacher(1000);
    BoardParticipant *ana = boards.joinStudent(2001, QStringLiteral("Ana"));
    QVERIFY(teacher && ana);
    // The events go straight to Ana's handler and not through the room. They take effect at once,
    // so settle() is not needed, and the teacher's board never sees them.
    BoardEventHandler *handler = ana->view->eventHandler();

    BoardTextSyncEvent text;
    text.object_id = 40;
    text.creator_id = 1000;
    text.z = 5;
    text.cw_id = kBoardId;
    text.value = QStringLiteral("first");
    text.pos_x = 1000;
    text.pos_y = 1000;
    handler->applyObjectEvent(&text);
    // A QPointer turns null when its object is deleted, so it can still be checked after the
    // object has been replaced.
    QPointer<BoardStandardObject> first = handler->object(40);
    QVERIFY(first);

    // A later event never changes the creator of a held object.
    text.creator_id = 2001;
    text.value = QStringLiteral("second");
    handler->applyObjectEvent(&text);
    // The same object is updated in place, so a selection or a pointer to it stays good.
    QCOMPARE(handler->object(40), first.data());
    QCOMPARE(first->creatorUid(), 1000);
    // The second event names Ana, the local user. If it were believed, she could make any object
    // her own and edit it.
    QVERIFY(!first->isEditable());
    QCOMPARE(qobject_cast<BoardTextObject *>(first.data())->text(), QStringLiteral("second"));

    // An event of another class for the id replaces the object: the old one goes first, and
    // one deletion removes what is left.
    BoardStickerSyncEvent sticker;
    sticker.object_id = 40;
    sticker.creator_id = 1000;
    sticker.cw_id = kBoardId;
    sticker.type = BoardStickerHeart;
    sticker.width = 500;
    sticker.height = 500;
    // A plain string has to match the whole message, and it must be announced before the call that
    // logs it.
    QTest::ignoreMessage(QtWarningMsg, "object 40 replaced by an object of type 8");
    handler->applyObjectEvent(&sticker);
    // The old text may be deleted already or only taken off the scene; either will do as long as
    // it no longer shows.
    QVERIFY(!first || !first->scene());
    QVERIFY(qobject_cast<BoardStickerObject *>(handler->object(40)));
    QCOMPARE(objectsOn<BoardStandardObject>(ana->scene()).size(), 1);
    handler->removeObject(40);
    QCOMPARE(objectsOn<BoardStandardObject>(ana->scene()).size(), 0);
    QVERIFY(!handler->object(40));

    // A text that went by itself is no longer held: the next event for its id makes a new
    // one instead of reaching the freed one.
    text.object_id = 41;
    handler->applyObjectEvent(&text);
    QPointer<BoardStandardObject> gone = handler->object(41);
    QVERIFY(gone);
    // The object is deleted behind the handler's back, with no call to removeObject(). The handler
    // has to notice by itself.
    delete gone.data();
    QVERIFY(!handler->object(41));
    text.value = QStringLiteral("again");
    handler->applyObjectEvent(&text);
    auto *again = qobject_cast<BoardTextObject *>(handler->object(41));
    QVERIFY(again);
    QCOMPARE(again->text(), QStringLiteral("again"));
    // Object 40 was removed and the first text with id 41 deleted, so only the new one is left.
    QCOMPARE(objectsOn<BoardTextObject>(ana->scene()).size(), 1);
}

void TestBoardSync::badInputIsDropped_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<uint>("key");
    QTest::addColumn<QString>("warning");

    // Each key ends in the id its value names, here 0x32 = 50. The event is well formed as JSON
    // and for the right board, so only its object type can be the reason to drop it.
    QTest::newRow("unknown object type")
        << QByteArray(R"({"type":5,"data":{"cw_id":1,"cw_cmd_type":1,"cw_zorder":0,"detail":{"object_type":9,"object_id":50}}})")
        << 0x64000032u << QString();
    // The only row in which a warning is expected; the shape type that was not understood is named
    // in it.
    QTest::newRow("unknown shape kind")
        << QByteArray(R"({"type":5,"data":{"cw_id":1,"cw_cmd_type":1,"cw_zorder":0,"detail":{"object_type":3,"object_id":51,"type":77}}})")
        << 0x64000033u << QStringLiteral("dropped a shape event of unknown shape type 77");
    // Board 88 is not open anywhere. The event is a good one, but there is no board to show it on.
    QTest::newRow("unknown board")
        << QByteArray(R"({"type":5,"data":{"cw_id":88,"cw_cmd_type":1,"cw_zorder":0,"detail":{"object_type":1,"object_id":52,"value":"x"}}})")
        << 0x64000034u << QString();
    QTest::newRow("not JSON") << QByteArray("{{{not json") << 0x64000035u << QString();
    // A tag carries a range of ids, base to limit, and is no object to draw. It must not appear on
    // the board although it is stored under an object's key.
    QTest::newRow("a tag") << QByteArray(R"({"type":5,"data":{"cw_id":1,"cw_cmd_type":1,"cw_zorder":0,"detail":{"object_type":0,"object_id":53,"base":53,"limit":90}}})")
                           << 0x64000035u << QString();
}

void TestBoardSync::badInputIsDropped()
{
    QFETCH(QByteArray, value);
    QFETCH(uint, key);
    QFETCH(QString, warning);

    BoardHarness boards(kCanvas);
    boards.setOptions(routed());
    BoardParticipant *teacher = boards.joinTeacher(1000);
    BoardParticipant *ana = boards.joinStudent(2001, QStringLiteral("Ana"));
    QVERIFY(teacher && ana);
    QVERIFY(boards.grantIdRange(teacher));
    stroke(teacher, line(QPointF(40, 40), QPointF(25, 3), 4));
    teacher->manager->setToolMode(BoardToolShape);
    setShapeToolType(BoardShapeRectangle);
    drag(teacher->scene(), {QPointF(400, 100), QPointF(450, 150), QPointF(520, 220)});
    boards.settle();
    // The state before the bad input. One object and one stroke are required, since comparing
    // empty boards later would prove nothing.
    const QStringList objects = objectSummary(ana->scene());
    const QSet<quint64> strokes = strokeIds(ana->scene());
    QCOMPARE(objects.size(), 1);
    QCOMPARE(strokes.size(), 1);

    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    // The value goes into the room directly, so no participant's own checks can stop it before it
    // is handed out.
    RoomWire::Control::injectKvSet(boards.room().roomId(), key, value.toStdString());
    // A deletion of an id nobody holds, garbage graph data.
    RoomWire::Control::injectKvDelete(boards.room().roomId(), 0x64000999u);
    // Three bytes, far fewer than the 30 of an ink record or the 12 of an erase. The length is
    // given explicitly because the data is binary.
    RoomWire::Control::injectGraphData(boards.room().roomId(), 1000, false, std::string("\x0b\x02\x01", 3));
    boards.settle();
    QCOMPARE(objectSummary(ana->scene()), objects);
    QCOMPARE(strokeIds(ana->scene()), strokes);
    QCOMPARE(objectSummary(teacher->scene()), objects);

    // Garbage in the store reaches a late joiner's snapshot the same way.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    // The snapshot now holds the good rectangle next to the bad entry. One bad entry must not keep
    // the rest of the board from being built.
    BoardParticipant *late = boards.joinStudent(2002, QStringLiteral("Ben"));
    QVERIFY(late);
    boards.settle();
    QCOMPARE(objectSummary(late->scene()), objects);
    QCOMPARE(strokeIds(late->scene()), strokes);
}

void TestBoardSync::mediaApplyPlan_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("applyPlaying");

    // The event's position is 4200 in every row. -2 in this column means that the plan does not
    // take it: a live event applies only what its key names, and 0 names neither the position nor
    // the play state.
    QTest::newRow("live, other change") << true << 0 << -2 << false;
    // A live seek takes the play state along with the position, while a change of play state in
    // the next row leaves the position alone.
    QTest::newRow("live seek") << true << 1 << 4200 << true;
    QTest::newRow("live play state") << true << 2 << -2 << true;
    // A restored event is all that a joiner knows about the medium, so position and play state are
    // both applied whatever the key says.
    QTest::newRow("restored, other change") << false << 0 << 4200 << true;
    QTest::newRow("restored seek") << false << 1 << 4200 << true;
    QTest::newRow("restored play state") << false << 2 << 4200 << true;
}

void TestBoardSync::mediaApplyPlan()
{
    QFETCH(bool, live);
    QFETCH(int, key);
    QFETCH(int, position);
    QFETCH(bool, applyPlaying);

    BoardAudioSyncEvent audio;
    audio.live = live;
    audio.key = key;
    // Position and play state are the same for all rows, so the plan can differ only through live
    // and key.
    audio.pos = 4200;
    audio.play = true;
    const BoardMediaApplyPlan plan = boardMediaApplyPlan(audio);
    QCOMPARE(plan.playPosition, position);
    QCOMPARE(plan.applyPlaying, applyPlaying);
}

QTEST_MAIN(TestBoardSync)
#include "tst_boardsync.moc"
