// Shapes, a sticker and a text drawn by a teacher reach two students through the hub room's
// key/value store as board object events, are rebuilt there by each board's event handler,
// and look the same on both students' boards.

#include "tests/support/crossthreadspy.h"
#include "orvane/classroomwindow/board/boardboxshapeobject.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardeventhandler.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardlineshapeobject.h"
#include "orvane/classroomwindow/board/boardpolylineshapeobject.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"
#include "orvane/classroomwindow/board/boardstickerobject.h"
#include "orvane/classroomwindow/board/boardtextobject.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "tests/support/boardharness.h"

#include "sdk/roomwire/roomwirecontrol.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {


// One participant's board event handler at work, over the harness's routing of room events:
// what it writes of its own objects (tags aside) and the object events it receives from
// others, and the objects it holds by id.
class ObjectRelay final : public QObject
{
public:
    // The relay is the receiver of the connection, so the connection ends with the relay. The
    // class has no Q_OBJECT, which is enough because the slot is given as a member pointer. The
    // participant must outlive the relay; the tests see to that by declaring the harness first.
    explicit ObjectRelay(BoardParticipant *p)
        : m_p(p)
    {
        connect(p->room->wrapper.get(), &ZoneFrameWrapper::signal_on_kv_op_notify, this,
                &ObjectRelay::onStoreChange);
    }

    // Gives null when the handler holds no such object. The cast keeps the same 16 bits, so id
    // 40000 is looked up as -25536.
    BoardStandardObject *object(quint16 id) const
    {
        return m_p->view->eventHandler()->object(qint16(id));
    }
    // Both counters count notifications, not objects: a high "applied" shows that events arrived,
    // not that the handler built anything from them.
    int writes = 0;
    int applied = 0;

private:
    // Lets through only operation 1 under a board object key, then drops data that does not parse
    // as a board sync event and events for tags. The cast gives null for other commands, so it is
    // tested before the type is read.
    void onStoreChange(uint operation, uint key, const QByteArray &data)
    {
        if (operation != 1 || !isKVCategory(key, KVKeyBoardObject))
            return;
        const auto event = cmdCast<BoardSyncEvent>(parseCmd(data));
        if (!event || event->object_type == BoardObjectTag)
            return;
        // The creator named in the event decides which counter grows. A participant is notified of
        // its own writes too, which is how the teacher's relay counts them.
        if (event->creator_id == int(m_p->uid()))
            ++writes;
        else
            ++applied;
    }

    // Not owned; the harness keeps the participant.
    BoardParticipant *m_p;
};

// Boards whose room events are routed as the classroom window does, under board id 0.
BoardHarnessOptions routedBoards()
{
    BoardHarnessOptions options;
    options.routeRoomEvents = true;
    options.boardId = 0;
    return options;
}

// Draws the whole 1920 x 1080 board at one pixel per board unit. The white fill is needed because
// a new QImage has undefined pixels, which would make two equal boards compare as different.
QImage renderObjects(BoardScene *scene)
{
    QImage image(QSize(1920, 1080), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0, 0, 1920, 1080);
    scene->render(&painter, area, area);
    return image;
}

// Plays a whole mouse gesture on the scene. The path must not be empty, and its last point gets
// both a move and the release.
void drag(BoardScene *scene, const QVector<QPointF> &path)
{
    scene->inputPress(path.first());
    for (int i = 1; i < path.size(); ++i)
        scene->inputMove(path[i]);
    scene->inputRelease(path.last());
}

// Sends one key press per character straight to the scene. The character travels in the event's
// text, while the key code stays Key_A throughout.
void typeText(BoardScene *scene, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(scene, &press);
    }
}

// Collects the layer's direct children that can be cast to T, so a base type gathers the derived
// ones too. The order is that of childItems(); the room test relies on it when it takes the first
// shape to be the rectangle.
template <class T>
QList<T *> objectsOn(BoardScene *scene)
{
    QList<T *> out;
    const QList<QGraphicsItem *> children = scene->objectLayer()->childItems();
    for (QGraphicsItem *item : children) {
        if (auto *o = boardItemCast<T>(item))
            out.append(o);
    }
    return out;
}

} // namespace

// Each test joins its own participants to a hub room, with a relay listening beside each board
// that is checked. The teacher's side puts an event into the room's store, settle() lets it
// travel, and the student's side is read through the relay's object() and the scene's object
// layer.
class TestBoardObjectRoom : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void teacherObjectsReachBothStudents();
    void receivedBadEventsMakeNoObject_data();
    void receivedBadEventsMakeNoObject();
    void largeObjectsAreSentAtTheLargestSize_data();
    void largeObjectsAreSentAtTheLargestSize();
};

// Runs after each test and each data row, failed ones included. The hub, its failures and the
// shape tool's settings are shared state that outlives a harness, such as the dashed width-8
// ellipse settings of the first test.
void TestBoardObjectRoom::cleanup()
{
    RoomWire::Control::clearFailures();
    RoomWire::Control::resetHub();
    resetShapeToolDefaults();
}

void TestBoardObjectRoom::teacherObjectsReachBothStudents()
{
    BoardHarness boards;
    boards.setOptions(routedBoards());
    BoardParticipant *teacher = boards.joinTeacher(1000);
    BoardParticipant *s1 = boards.joinStudent(2001, QStringLiteral("Ana"));
    BoardParticipant *s2 = boards.joinStudent(2002, QStringLiteral("Ben"));
    QVERIFY(teacher && s1 && s2);
    // The teacher gets a range of ids before making any object. The test with raw events names its
    // own id 7 and does without.
    QVERIFY(boards.grantIdRange(teacher));
    ObjectRelay sending(teacher);
    ObjectRelay first(s1);
    ObjectRelay second(s2);
    BoardScene *scene = teacher->scene();
    // Qt treats a graphics item as focused only in an active scene, so activation is sent by hand
    // before any text is typed.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(scene, &activate);

    // A 4-pixel rectangle, a width-14 arrow and a dashed ellipse with the shape tool.
    scene->setToolMode(BoardToolShape);
    shapeToolSettings().color = boardColor(2);
    setShapeToolType(BoardShapeRectangle);
    shapeToolSettings().width = 4;
    // Only the press and the release shape the rectangle: the middle point leaves no trace, and
    // the students are later checked for the corners (100, 100) and (300, 200).
    drag(scene, {QPointF(100, 100), QPointF(200, 160), QPointF(300, 200)});
    setShapeToolType(BoardShapeArrow);
    shapeToolSettings().width = 14;
    drag(scene, {QPointF(400, 100), QPointF(550, 200), QPointF(700, 300)});
    setShapeToolType(BoardShapeEllipse);
    shapeToolSettings().width = 8;
    shapeToolSettings().style = kBoardLineDashed;
    drag(scene, {QPointF(800, 100), QPointF(900, 200), QPointF(1100, 280)});

    // A polyline and a star as the writing layer makes them from a recognised stroke.
    auto *polyline = new BoardPolylineShapeObject(false, scene->objectLayer());
    // Type, style and points are set first, then the object is adopted, and created() comes last,
    // so that the event sent to the room can carry the finished shape.
    polyline->setShapeType(BoardShapeOpenPolyline);
    polyline->setStyle(4, 1, boardColor(4));
    polyline->setPoints({QPointF(150, 500), QPointF(300, 420), QPointF(420, 560),
                         QPointF(600, 450)});
    QVERIFY(scene->adoptLocalObject(polyline));
    emit polyline->created();
    auto *star = new BoardStickerObject(BoardStickerStar, boardColor(1), scene->objectLayer());
    star->setPos(800, 420);
    // 200 x 190 already has the star's own 100 x 95 shape, so it is not grown and the students'
    // size can be compared exactly.
    star->setStickerSize(QSizeF(200, 190));
    QVERIFY(scene->adoptLocalObject(star));
    emit star->created();

    // A text with the text tool.
    scene->setToolMode(BoardToolText);
    // Press and release at one point make a click, and the keys typed next go into the text it
    // starts.
    scene->inputPress(QPointF(1400, 600));
    scene->inputRelease(QPointF(1400, 600));
    typeText(scene, QStringLiteral("Hello class"));
    scene->clean();
    boards.settle();

    // The six are rectangle, arrow, ellipse, polyline, star and text. Six writes for six objects
    // also mean that the moves during a drag and the single typed letters are not written one by
    // one.
    QCOMPARE(objectsOn<BoardStandardObject>(scene).size(), 6);
    QCOMPARE(sending.writes, 6);
    for (ObjectRelay *relay : {&first, &second})
        QCOMPARE(relay->applied, 6);

    const QList<BoardShapeObject *> sent = objectsOn<BoardShapeObject>(scene);
    for (BoardParticipant *student : {s1, s2}) {
        BoardScene *theirs = student->scene();
        QCOMPARE(objectsOn<BoardShapeObject>(theirs).size(), 4);
        QCOMPARE(objectsOn<BoardStickerObject>(theirs).size(), 1);
        QCOMPARE(objectsOn<BoardTextObject>(theirs).size(), 1);
        ObjectRelay &relay = student == s1 ? first : second;
        for (BoardShapeObject *mine : sent) {
            // Copies are matched by id, not by their order on the layer. A missing one gives null
            // and stops the test here.
            auto *copy = qobject_cast<BoardShapeObject *>(relay.object(mine->id()));
            QVERIFY(copy);
            QCOMPARE(copy->type(), mine->type());
            QCOMPARE(copy->zOrder(), mine->zOrder());
            // Equality alone would also hold if both sides had the same negative order.
            QVERIFY(copy->zOrder() >= 0);
            QCOMPARE(copy->creatorUid(), 1000);
            // The object belongs to user 1000, so a student's copy must refuse editing.
            QVERIFY(!copy->isEditable());
            QCOMPARE(copy->width(), mine->width());
            QCOMPARE(copy->lineStyle(), mine->lineStyle());
            QCOMPARE(copy->color(), mine->color());
            QCOMPARE(copy->points(), mine->points());
        }
        auto *text = objectsOn<BoardTextObject>(theirs).first();
        QCOMPARE(text->text(), QStringLiteral("Hello class"));
        QCOMPARE(text->position(), objectsOn<BoardTextObject>(scene).first()->position());
        auto *sticker = objectsOn<BoardStickerObject>(theirs).first();
        QCOMPARE(sticker->kind(), int(BoardStickerStar));
        QCOMPARE(sticker->size(), QSizeF(200, 190));
        QCOMPARE(sticker->pos(), QPointF(800, 420));
    }
    auto *rect = qobject_cast<BoardRectangleShapeObject *>(first.object(sent.first()->id()));
    QVERIFY(rect);
    QCOMPARE(rect->points(), QVector<QPointF>({QPointF(100, 100), QPointF(300, 200)}));

    const QImage a = renderObjects(s1->scene());
    const QImage b = renderObjects(s2->scene());
    // When the variable names a folder, the first student's board is saved there for viewing;
    // otherwise nothing is written. The comparison runs either way.
    const QString dir = qEnvironmentVariable("OV_BOARD_PNG_DIR");
    if (!dir.isEmpty())
        a.save(QDir(dir).filePath(QStringLiteral("student-board.png")));
    QCOMPARE(a, b);
    QVERIFY(a != QImage(a.size(), a.format()));

    // The teacher moves the rectangle ten times by its top edge.
    scene->setToolMode(BoardToolSelect);
    BoardShapeObject *mine = sent.first();
    // The grip lies on the top edge, between x 100 and 300, and moves with the rectangle so that
    // each drag starts on the edge again: (150, 100), then (160, 105). After ten steps the corners
    // are (200, 150) and (400, 250).
    QPointF grip(150, 100);
    for (int i = 0; i < 10; ++i) {
        const QPointF to = grip + QPointF(10, 5);
        drag(scene, {grip, grip + QPointF(5, 2), to});
        grip = to;
        boards.settle();
        // The expected corners are computed from the first position, not from the previous step,
        // so a small error in each move would add up and be noticed.
        const QVector<QPointF> expected{QPointF(100, 100) + QPointF(10, 5) * (i + 1),
                                        QPointF(300, 200) + QPointF(10, 5) * (i + 1)};
        QCOMPARE(mine->points(), expected);
        for (ObjectRelay *relay : {&first, &second}) {
            auto *copy = qobject_cast<BoardRectangleShapeObject *>(relay->object(mine->id()));
            QVERIFY(copy);
            QCOMPARE(copy->points(), expected);
            // Moving must not change the size, on the copies as well as on the teacher's own
            // object.
            QCOMPARE(copy->rect().size(), QSizeF(200, 100));
        }
    }
    QCOMPARE(static_cast<BoardRectangleShapeObject *>(mine)->rect().size(), QSizeF(200, 100));
    QCOMPARE(renderObjects(s1->scene()), renderObjects(s2->scene()));
}

// Each detail is the inside of a JSON object, without braces, and the number is how many objects
// the student must hold afterwards. Unknown shape types and an empty text make none; an unknown
// sticker kind and an odd font size still make one.
void TestBoardObjectRoom::receivedBadEventsMakeNoObject_data()
{
    QTest::addColumn<QByteArray>("detail");
    QTest::addColumn<int>("objects");

    QTest::newRow("shape type 9") << QByteArray(R"("object_type":3,"type":9,"object_id":7,)"
                                                R"("point1":{"p":0,"x":10,"y":10},)"
                                                R"("point2":{"p":0,"x":900,"y":900})")
                                  << 0;
    QTest::newRow("shape type 0") << QByteArray(R"("object_type":3,"type":0,"object_id":7)") << 0;
    QTest::newRow("sticker kind 4: invisible, in place")
        << QByteArray(R"("object_type":8,"type":4,"object_id":7,"width":900,"height":900)") << 1;
    QTest::newRow("text font size 200 (-56 in a byte)")
        << QByteArray(R"("object_type":1,"value":"hi","font_size":200,"object_id":7)") << 1;
    QTest::newRow("empty text") << QByteArray(R"("object_type":1,"value":"","object_id":7)") << 0;
}

void TestBoardObjectRoom::receivedBadEventsMakeNoObject()
{
    QFETCH(QByteArray, detail);
    QFETCH(int, objects);

    BoardHarness boards;
    boards.setOptions(routedBoards());
    BoardParticipant *teacher = boards.joinTeacher(1000);
    BoardParticipant *student = boards.joinStudent(2001, QStringLiteral("Ana"));
    QVERIFY(teacher && student);
    ObjectRelay relay(student);
    // The detail is set between the braces of a complete command. Its cw_id of 0 is the board id
    // from routedBoards(), and the object_id of 7 in the rows matches the key written below.
    const QByteArray text = R"({"data":{"cw_cmd_type":1,"cw_id":0,"cw_zorder":0,"detail":{)"
                            + detail + R"(}},"to_uid":0,"type":5,"ver":1})";
    // All rows must parse, so a row that ends with no object was turned down later than the
    // parser.
    const auto parsed = parseCmd(text);
    QVERIFY(parsed);
    OV::Test::CrossThreadSpy stored(student->room->wrapper.get(), &ZoneFrameWrapper::signal_on_kv_op_notify);
    // Written as raw text, as a peer might.
    QCOMPARE(teacher->room->wrapper->KVSet(KVKeyBoardObject + 7, parsed.get()), 0);
    boards.settle();
    // Proves that the event reached the student. Without this, the rows expecting no object would
    // also pass if it had been lost on the way.
    QCOMPARE(stored.count(), 1);
    // For the rows expecting 0 this is true from the start, so the waiting has to be done by
    // settle() above.
    QTRY_COMPARE(objectsOn<BoardStandardObject>(student->scene()).size(), objects);
    // object() gives null in the rows without an object, and the cast gives null for another type,
    // so each of these checks acts only in its own row. The unknown sticker kind keeps its object
    // but has no renderer to draw with.
    if (auto *sticker = qobject_cast<BoardStickerObject *>(relay.object(7)))
        QVERIFY(!sticker->renderer());
    // 200 becomes -56 in a signed byte, and the text must then show at 50 pixels.
    if (auto *text = qobject_cast<BoardTextObject *>(relay.object(7)))
        QCOMPARE(text->fontPixelSize(), 50);
}

void TestBoardObjectRoom::largeObjectsAreSentAtTheLargestSize_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<int>("logicalWidth");
    QTest::addColumn<int>("logicalHeight");
    // The board is one canvas of 1920 x 1080; logical units are ten to a board unit. A star
    // keeps its 100 x 95 shape, growing to cover the asked area, so only the width is asked.
    QTest::newRow("within a canvas") << QSizeF(200, 1) << 2000 << 1900;
    // The height is 3276 * 0.95 = 3112.2; whole board units are sent, so it becomes 3112 and then
    // 31120.
    QTest::newRow("just fits the field") << QSizeF(3276, 1) << 32760 << 31120;
    // Ten times 3456 is 34560 and ten times the height of 3283 is 32830, both above 32767, so both
    // fields stop at the limit.
    QTest::newRow("1.8 canvases wide") << QSizeF(3456, 1) << 32767 << 32767;
    // The width counts as 6553 whole units, or 65530, and 65530 - 65536 is the -6 of the row's
    // name.
    QTest::newRow("wraps to -6 unclamped") << QSizeF(6553.6, 1) << 32767 << 32767;
}

// A sticker larger than a 16-bit logical size holds reaches the others at the largest size,
// not with a negative or tiny one.
void TestBoardObjectRoom::largeObjectsAreSentAtTheLargestSize()
{
    QFETCH(QSizeF, size);
    QFETCH(int, logicalWidth);
    QFETCH(int, logicalHeight);
    BoardHarness boards;
    boards.setOptions(routedBoards());
    BoardParticipant *teacher = boards.joinTeacher(1000);
    BoardParticipant *student = boards.joinStudent(2001, QStringLiteral("Ana"));
    QVERIFY(teacher && student);
    QVERIFY(boards.grantIdRange(teacher));
    ObjectRelay relay(student);
    OV::Test::CrossThreadSpy stored(student->room->wrapper.get(), &ZoneFrameWrapper::signal_on_kv_op_notify);
    auto *star = new BoardStickerObject(BoardStickerStar, boardColor(1), teacher->scene()->objectLayer());
    star->setPos(10, 10);
    star->setStickerSize(size);
    QVERIFY(teacher->scene()->adoptLocalObject(star));
    emit star->created();
    boards.settle();
    QTRY_VERIFY(relay.object(star->id()));

    std::shared_ptr<BoardStickerSyncEvent> sent;
    // Goes through all notices and keeps the last event for this star, so if there were several
    // writes the final size is the one checked. The third argument of a notice is its data.
    for (const QVariantList &notice : stored.rows()) {
        const auto event = cmdCast<BoardStickerSyncEvent>(parseCmd(notice.at(2).toByteArray()));
        if (event && event->object_id == qint16(star->id()))
            sent = event;
    }
    QVERIFY(sent);
    QCOMPARE(int(sent->width), logicalWidth);
    QCOMPARE(int(sent->height), logicalHeight);
    auto *copy = qobject_cast<BoardStickerObject *>(relay.object(star->id()));
    QVERIFY(copy);
    // The copy grows from the received size to cover it in the star's own shape.
    QVERIFY2(copy->size().width() >= logicalWidth / 10.0 - 0.5
                 && copy->size().height() >= logicalHeight / 10.0 - 0.5,
             qPrintable(QStringLiteral("copy is %1 x %2").arg(copy->size().width()).arg(copy->size().height())));
    // Two clamped fields ask for a square of 3276.7, and covering its height takes a width of
    // 3276.7 / 0.95, about 3449. That is 1.053 times the asked width, hence the limit of 1.06.
    QVERIFY(copy->size().width() < logicalWidth / 10.0 * 1.06);
}

QTEST_MAIN(TestBoardObjectRoom)
#include "tst_boardobjectroom.moc"
