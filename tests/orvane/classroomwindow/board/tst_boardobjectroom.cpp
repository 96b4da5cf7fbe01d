// Shapes, a sticker and a text drawn by a teacher reach two students through the hub room's
// key/value store as board object events, are rebuilt there in the order the board's event
// handler uses, and look the same on both students' boards.

#include "orvane/classroomwindow/board/boardboxshapeobject.h"
#include "orvane/classroomwindow/board/boardcontext.h"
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

constexpr double kLogicalWidth = 19200.0;
constexpr double kLogicalHeight = 10800.0;

// What the board's event handler does with objects, for one participant: its own objects'
// events go into the room's store once they have a z value and whenever they change; events
// of the store are applied to the board. Fields and steps follow the event handler's.
class ObjectRelay final : public QObject
{
public:
    explicit ObjectRelay(BoardParticipant *p)
        : m_p(p)
    {
        BoardScene *scene = p->scene();
        connect(scene, &BoardScene::elementAdded, this, &ObjectRelay::attach);
        connect(scene, &BoardScene::elementRemoved, this, [this](BoardStandardObject *o) {
            if (m_objects.remove(qint16(o->id())) > 0)
                m_p->room->wrapper->KVDelete(KVKeyBoardObject + o->id());
        });
        connect(p->room->wrapper.get(), &ZoneFrameWrapper::signal_on_kv_op_notify, this,
                &ObjectRelay::onStoreChange);
    }

    BoardStandardObject *object(quint16 id) const { return m_objects.value(qint16(id)).data(); }
    int writes = 0;
    int applied = 0;

private:
    QSize canvas() const { return m_p->context->canvasSize(); }

    // A layer point of an object as (page, logical x, logical y).
    ShapePoint logicalOf(const BoardStandardObject *o, const QPointF &layerPoint) const
    {
        const BoardPagePoint page = m_p->view->sceneToPagePoint(o->layerToScene(layerPoint), -1);
        const QPointF logical = m_p->context->pagePointToLogical(page.point);
        return ShapePoint{page.page, qRound(logical.x()), qRound(logical.y())};
    }
    QPointF layerOf(const BoardStandardObject *o, int page, int x, int y) const
    {
        const QPointF pagePoint = m_p->context->logicalToPagePoint(QPointF(x, y));
        return o->sceneToLayer(m_p->view->pagePointToScene(BoardPagePoint{page, pagePoint}));
    }

    void attach(BoardStandardObject *o)
    {
        connect(o, &BoardStandardObject::created, this, [this, o] {
            m_p->context->globalData()->requestZValue(o);
            m_p->room->wrapper->requestZOrderId();
        });
        connect(o, &BoardStandardObject::modified, this, [this, o] { send(o); });
        m_objects.insert(qint16(o->id()), QPointer<BoardStandardObject>(o));
    }

    void fillCommon(BoardSyncEvent &e, const BoardStandardObject *o)
    {
        e.z = o->zOrder();
        e.object_id = qint16(o->id());
        e.creator_id = o->creatorUid();
    }

    void send(BoardStandardObject *o)
    {
        if (auto *shape = qobject_cast<BoardShapeObject *>(o)) {
            const QVector<QPointF> points = shape->points();
            if (points.size() < 2)
                return;
            BoardShapeSyncEvent e;
            fillCommon(e, o);
            e.object_type = qobject_cast<BoardPolylineShapeObject *>(o) ? BoardObjectMultiPointShape
                                                                        : BoardObjectTwoPointShape;
            e.type = shape->shapeType();
            e.width = boardPenLevelForWidth(shape->width());
            e.style = shape->lineStyle();
            e.color = boardColorIndex(shape->color());
            for (const QPointF &p : points)
                e.points.append(logicalOf(o, p));
            write(o, e);
        } else if (auto *text = qobject_cast<BoardTextObject *>(o)) {
            if (text->zOrder() == -1)
                return;
            BoardTextSyncEvent e;
            fillCommon(e, o);
            const ShapePoint at = logicalOf(o, text->position());
            e.page = qint16(at.p);
            e.pos_x = at.x;
            e.pos_y = at.y;
            e.value = text->text();
            e.color = qint8(boardColorIndex(text->textColor()));
            e.font_size = qint8(text->fontPixelSize());
            write(o, e);
        } else if (auto *sticker = qobject_cast<BoardStickerObject *>(o)) {
            BoardStickerSyncEvent e;
            fillCommon(e, o);
            const ShapePoint at = logicalOf(o, sticker->position());
            e.page = qint16(at.p);
            e.pos_x = at.x;
            e.pos_y = at.y;
            e.type = sticker->kind();
            e.color = qint8(boardColorIndex(sticker->color()));
            const QSizeF size = sticker->sceneSize();
            e.width = qint16(int(size.width()) * kLogicalWidth / canvas().width());
            e.height = qint16(int(size.height()) * kLogicalHeight / canvas().height());
            write(o, e);
        }
    }

    void write(const BoardStandardObject *o, BoardSyncEvent &e)
    {
        e.cw_id = 0;
        QCOMPARE(m_p->room->wrapper->KVSet(KVKeyBoardObject + o->id(), &e), 0);
        ++writes;
    }

    void onStoreChange(uint operation, uint key, const QByteArray &data)
    {
        if (!isKVCategory(key, KVKeyBoardObject))
            return;
        const qint16 id = qint16(key & 0xFFFF);
        if (operation == 2) {
            if (QPointer<BoardStandardObject> o = m_objects.take(id))
                m_p->scene()->discardObject(o);
            return;
        }
        const auto event = cmdCast<BoardSyncEvent>(parseCmd(data));
        if (!event)
            return;
        switch (event->object_type) {
        case BoardObjectText:
            applyText(*std::static_pointer_cast<BoardTextSyncEvent>(event));
            break;
        case BoardObjectTwoPointShape:
        case BoardObjectMultiPointShape:
            applyShape(*std::static_pointer_cast<BoardShapeSyncEvent>(event));
            break;
        case BoardObjectSticker:
            applySticker(*std::static_pointer_cast<BoardStickerSyncEvent>(event));
            break;
        default:
            return;
        }
        ++applied;
    }

    template <class T>
    T *held(qint16 id) const
    {
        return qobject_cast<T *>(m_objects.value(id).data());
    }

    void announce(BoardStandardObject *o, const BoardSyncEvent &e)
    {
        o->setId(quint16(e.object_id));
        o->setCreatorUid(e.creator_id);
        m_p->scene()->emitElementAdded(o);
    }

    void applyShape(const BoardShapeSyncEvent &e)
    {
        auto *shape = held<BoardShapeObject>(e.object_id);
        if (!shape) {
            shape = createShapeForType(e.type, m_p->scene()->objectLayer());
            if (!shape)
                return;
            announce(shape, e);
        }
        shape->setZOrder(e.z);
        shape->setStyle(boardPenWidthForLevel(e.width), e.style, boardColor(e.color & 0xFF));
        QVector<QPointF> points;
        for (const ShapePoint &p : e.points)
            points.append(layerOf(shape, p.p, p.x, p.y));
        shape->setPoints(points);
        shape->update();
    }

    void applyText(const BoardTextSyncEvent &e)
    {
        auto *text = held<BoardTextObject>(e.object_id);
        if (!text) {
            text = new BoardTextObject(m_p->scene()->objectLayer());
            announce(text, e);
        }
        text->setZOrder(e.z);
        text->setText(e.value);
        text->setTextColor(boardColor(e.color));
        text->setFontPixelSize(e.font_size);
        text->setPosition(layerOf(text, e.page, e.pos_x, e.pos_y));
    }

    void applySticker(const BoardStickerSyncEvent &e)
    {
        auto *sticker = held<BoardStickerObject>(e.object_id);
        if (!sticker) {
            sticker = new BoardStickerObject(m_p->scene()->objectLayer());
            sticker->setId(quint16(e.object_id));
            sticker->setCreatorUid(e.creator_id);
            sticker->setStyle(e.type, boardColor(e.color));
            m_p->scene()->emitElementAdded(sticker);
        }
        sticker->setZOrder(e.z);
        sticker->setStickerSize(QSizeF(e.width * canvas().width() / kLogicalWidth,
                                       e.height * canvas().height() / kLogicalHeight));
        sticker->setPosition(layerOf(sticker, e.page, e.pos_x, e.pos_y));
    }

    BoardParticipant *m_p;
    QHash<qint16, QPointer<BoardStandardObject>> m_objects;
};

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

void drag(BoardScene *scene, const QVector<QPointF> &path)
{
    scene->inputPress(path.first());
    for (int i = 1; i < path.size(); ++i)
        scene->inputMove(path[i]);
    scene->inputRelease(path.last());
}

void typeText(BoardScene *scene, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(scene, &press);
    }
}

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

class TestBoardObjectRoom : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void teacherObjectsReachBothStudents();
    void receivedBadEventsMakeNoObject_data();
    void receivedBadEventsMakeNoObject();
};

void TestBoardObjectRoom::cleanup()
{
    RoomWire::Control::clearFailures();
    RoomWire::Control::resetHub();
    resetShapeToolDefaults();
}

void TestBoardObjectRoom::teacherObjectsReachBothStudents()
{
    BoardHarness boards;
    BoardParticipant *teacher = boards.joinTeacher(1000);
    BoardParticipant *s1 = boards.joinStudent(2001, QStringLiteral("Ana"));
    BoardParticipant *s2 = boards.joinStudent(2002, QStringLiteral("Ben"));
    QVERIFY(teacher && s1 && s2);
    QVERIFY(boards.grantIdRange(teacher));
    ObjectRelay sending(teacher);
    ObjectRelay first(s1);
    ObjectRelay second(s2);
    BoardScene *scene = teacher->scene();
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(scene, &activate);

    // A 4-pixel rectangle, a width-14 arrow and a dashed ellipse with the shape tool.
    scene->setToolMode(BoardToolShape);
    shapeToolSettings().color = boardColor(2);
    setShapeToolType(BoardShapeRectangle);
    shapeToolSettings().width = 4;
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
    polyline->setShapeType(BoardShapeOpenPolyline);
    polyline->setStyle(4, 1, boardColor(4));
    polyline->setPoints({QPointF(150, 500), QPointF(300, 420), QPointF(420, 560),
                         QPointF(600, 450)});
    QVERIFY(scene->adoptLocalObject(polyline));
    emit polyline->created();
    auto *star = new BoardStickerObject(BoardStickerStar, boardColor(1), scene->objectLayer());
    star->setPos(800, 420);
    star->setStickerSize(QSizeF(200, 190));
    QVERIFY(scene->adoptLocalObject(star));
    emit star->created();

    // A text with the text tool.
    scene->setToolMode(BoardToolText);
    scene->inputPress(QPointF(1400, 600));
    scene->inputRelease(QPointF(1400, 600));
    typeText(scene, QStringLiteral("Hello class"));
    scene->clean();
    boards.settle();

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
            auto *copy = qobject_cast<BoardShapeObject *>(relay.object(mine->id()));
            QVERIFY(copy);
            QCOMPARE(copy->type(), mine->type());
            QCOMPARE(copy->zOrder(), mine->zOrder());
            QVERIFY(copy->zOrder() >= 0);
            QCOMPARE(copy->creatorUid(), 1000);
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
    const QString dir = qEnvironmentVariable("OV_BOARD_PNG_DIR");
    if (!dir.isEmpty())
        a.save(QDir(dir).filePath(QStringLiteral("student-board.png")));
    QCOMPARE(a, b);
    QVERIFY(a != QImage(a.size(), a.format()));

    // The teacher moves the rectangle ten times by its top edge.
    scene->setToolMode(BoardToolSelect);
    BoardShapeObject *mine = sent.first();
    QPointF grip(150, 100);
    for (int i = 0; i < 10; ++i) {
        const QPointF to = grip + QPointF(10, 5);
        drag(scene, {grip, grip + QPointF(5, 2), to});
        grip = to;
        boards.settle();
        const QVector<QPointF> expected{QPointF(100, 100) + QPointF(10, 5) * (i + 1),
                                        QPointF(300, 200) + QPointF(10, 5) * (i + 1)};
        QCOMPARE(mine->points(), expected);
        for (ObjectRelay *relay : {&first, &second}) {
            auto *copy = qobject_cast<BoardRectangleShapeObject *>(relay->object(mine->id()));
            QVERIFY(copy);
            QCOMPARE(copy->points(), expected);
            QCOMPARE(copy->rect().size(), QSizeF(200, 100));
        }
    }
    QCOMPARE(static_cast<BoardRectangleShapeObject *>(mine)->rect().size(), QSizeF(200, 100));
    QCOMPARE(renderObjects(s1->scene()), renderObjects(s2->scene()));
}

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
    BoardParticipant *teacher = boards.joinTeacher(1000);
    BoardParticipant *student = boards.joinStudent(2001, QStringLiteral("Ana"));
    QVERIFY(teacher && student);
    ObjectRelay relay(student);
    const QByteArray text = R"({"data":{"cw_cmd_type":1,"cw_id":0,"cw_zorder":0,"detail":{)"
                            + detail + R"(}},"to_uid":0,"type":5,"ver":1})";
    const auto parsed = parseCmd(text);
    QVERIFY(parsed);
    QSignalSpy stored(student->room->wrapper.get(), &ZoneFrameWrapper::signal_on_kv_op_notify);
    // Written as raw text, as a peer might.
    QCOMPARE(teacher->room->wrapper->KVSet(KVKeyBoardObject + 7, parsed.get()), 0);
    boards.settle();
    QCOMPARE(stored.count(), 1);
    QTRY_COMPARE(objectsOn<BoardStandardObject>(student->scene()).size(), objects);
    if (auto *sticker = qobject_cast<BoardStickerObject *>(relay.object(7)))
        QVERIFY(!sticker->renderer());
    if (auto *text = qobject_cast<BoardTextObject *>(relay.object(7)))
        QCOMPARE(text->fontPixelSize(), 50);
}

QTEST_MAIN(TestBoardObjectRoom)
#include "tst_boardobjectroom.moc"
