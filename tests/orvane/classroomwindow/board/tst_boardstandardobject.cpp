// Standard board objects: z order, frames, focus and hover hand-over, the object toolbar,
// placement in the view, and the two ways an object leaves its board.

#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardtoolbar.h"
#include "tests/orvane/classroomwindow/board/boardtestobjects.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// Sends a press and a release at the same scene point with no move between them, so the scene sees
// a click and not a drag. The tests rely on it to select an object and bring up its toolbar.
void click(BoardScene *scene, const QPointF &at)
{
    scene->inputPress(at);
    scene->inputRelease(at);
}

} // namespace

// Each test builds its own Board on the stack, so scene, layers and selection start fresh and are
// torn down when the slot returns. Only deferred deletes could outlive a test, and init() deals
// with those.
class TestBoardStandardObject : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void zOrder();
    void frameIsBuiltOnce();
    void focusMovesHoverToTheFrame();
    void toolBarBesideTheObject();
    void toolBarGoesOnFocusOut();
    void toolBarWithoutActionsOrSelection();
    void movable();
    void centerInView();
    void detachAndDiscard();
};

void TestBoardStandardObject::init()
{
    // Qt Test calls init() before each test function. A null receiver with this event type runs
    // the pending deleteLater() calls of all objects, so leftovers of one test cannot die in the
    // middle of the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestBoardStandardObject::zOrder()
{
    Board board;
    // The object is parented to the layer but lives on the stack. Declared after the board, it is
    // destroyed first and leaves its parent before the layer deletes its children.
    RectObject object(board.scene()->objectLayer(), QRectF(0, 0, 10, 10));
    // Until an order is set, the order reads -1 and the item's z is a separate start value of
    // 1000000, well above the 5 given below.
    QCOMPARE(object.zOrder(), -1);
    QCOMPARE(object.zValue(), 1000000.0);
    QCOMPARE(object.id(), quint16(0));
    QCOMPARE(object.creatorUid(), 0);
    QVERIFY(!object.isEditable());
    QCOMPARE(object.setZOrder(5), 5);
    QCOMPARE(object.zValue(), 5.0);
    // The same value leaves the item's z alone.
    object.setZValue(3);
    // The setter compares with the stored order, not with the item's z: 5 equals 5, so the 3 put
    // in directly stays.
    QCOMPARE(object.setZOrder(5), 5);
    QCOMPARE(object.zValue(), 3.0);
    object.setId(0xFFFF);
    QCOMPARE(object.id(), quint16(0xFFFF));
}

void TestBoardStandardObject::frameIsBuiltOnce()
{
    Board board;
    // The layer owns this one. The rectangle's corner becomes the item's position and its size the
    // local rectangle, which is why the frame sits at (100, 100) while its inner rectangle starts
    // at (0, 0).
    auto *object = new RectObject(board.scene()->objectLayer(), QRectF(100, 100, 80, 40));
    QCOMPARE(object->boundingBox(), nullptr);
    object->setCreatorUid(board.context.localUid());
    object->buildBoundingBox();
    auto *frame = qgraphicsitem_cast<BoardRectangularBoundingBox *>(object->boundingBox());
    // qgraphicsitem_cast gives null for a missing frame and for one of another type, so this
    // checks both.
    QVERIFY(frame);
    QCOMPARE(frame->layer(), board.scene()->boundingLayer());
    QCOMPARE(frame->pos(), QPointF(100, 100));
    QCOMPARE(frame->mapToItem(board.scene()->boundingLayer(), QPointF()), QPointF(100, 100));
    QVERIFY(!frame->isVisible());
    // Shown, it is a child of the layer and in the item lookup; hidden again, out of it.
    frame->setHovered(true);
    QVERIFY(frame->isVisible());
    QCOMPARE(frame->parentItem(), board.scene()->boundingLayer());
    QCOMPARE(frame->scenePos(), object->scenePos());
    QVERIFY(board.scene()->items(frame->sceneBoundingRect(), Qt::IntersectsItemBoundingRect)
                .contains(frame));
    frame->setHovered(false);
    QVERIFY(!frame->isVisible());
    // A hidden frame is not among the layer's children, so layer() has to remember the layer
    // independently of parentItem().
    QCOMPARE(frame->layer(), board.scene()->boundingLayer());
    QCOMPARE(frame->scenePos(), object->scenePos());
    QVERIFY(!board.scene()->boundingLayer()->childItems().contains(frame));
    // Handle 3 is the bottom-right corner, in the frame's own coordinates: width 80, height 40.
    QCOMPARE(frame->handles().at(3).center(), QPointF(80, 40));
    QCOMPARE(frame->acceptedMouseButtons(), Qt::MouseButtons(Qt::LeftButton));

    // A second build neither replaces nor refreshes the frame.
    object->resize(QSizeF(200, 200));
    // Resizing does not reach the frame either; it keeps 80 x 40 until syncWithObject() is called.
    object->buildBoundingBox();
    QCOMPARE(object->boundingBox(), frame);
    QCOMPARE(frame->innerRect(), QRectF(0, 0, 80, 40));
    frame->syncWithObject();
    QCOMPARE(frame->innerRect(), QRectF(0, 0, 200, 200));

    // Without a frame of its own kind, none.
    BoardStandardObjectPlain plain(board.scene()->objectLayer());
    plain.buildBoundingBox();
    QCOMPARE(plain.boundingBox(), nullptr);
    // With no frame built, both setters must cope with null. Getting past them without a crash is
    // the whole check.
    plain.setBoundingBoxActive(true);
    plain.setBoundingBoxVisible(false);
}

void TestBoardStandardObject::focusMovesHoverToTheFrame()
{
    Board board;
    // Board::object() returns an object whose frame is already built, unlike the bare constructor
    // used above.
    RectObject *object = board.object(QRectF(100, 100, 80, 40));
    BoardBoundingBox *frame = object->boundingBox();
    QVERIFY(object->acceptHoverEvents());
    QVERIFY(!frame->acceptHoverEvents());
    // Only one of the pair accepts hover at a time: the object while unfocused, the frame while
    // the object has focus. Clearing the scene's focus item must swap them back.
    object->setFocus();
    QVERIFY(object->hasFocus());
    QVERIFY(!object->acceptHoverEvents());
    QVERIFY(frame->acceptHoverEvents());
    // The frame hands focus on to its object.
    QCOMPARE(frame->focusProxy(), object);
    board.scene()->setFocusItem(nullptr);
    QVERIFY(object->acceptHoverEvents());
    QVERIFY(!frame->acceptHoverEvents());
}

void TestBoardStandardObject::toolBarBesideTheObject()
{
    Board board;
    BoardScene *scene = board.scene();
    scene->setToolMode(BoardToolSelect);
    RectObject *object = board.object(QRectF(100, 100, 80, 40));
    int rotations = 0;
    object->addToolAction({QStringLiteral("RotateButton"), QStringLiteral("Rotate"),
                           [&rotations] { ++rotations; }});
    // An action without a callback still gets its button; clicking it further down must do
    // nothing.
    object->addToolAction({QStringLiteral("OtherButton"), QStringLiteral("Other"), nullptr});
    QCOMPARE(object->toolActions().size(), 2);
    QCOMPARE(object->toolBar(), nullptr);

    click(scene, QPointF(140, 120));
    BoardToolBar *bar = object->toolBar();
    QVERIFY(bar);
    QCOMPARE(bar->object(), object);
    QCOMPARE(bar->parentItem(), scene->boundingLayer());
    QCOMPARE(bar->focusProxy(), object);
    QWidget *frame = bar->widget();
    QCOMPARE(frame->objectName(), QStringLiteral("BoardToolBar"));
    const QList<QPushButton *> buttons = frame->findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(buttons.at(0)->objectName(), QStringLiteral("RotateButton"));
    QCOMPARE(buttons.at(0)->toolTip(), QStringLiteral("Rotate"));
    QCOMPARE(buttons.at(0)->size(), QSize(28, 28));
    QCOMPARE(buttons.at(0)->cursor().shape(), Qt::PointingHandCursor);
    // Two buttons of 28 stacked give 56. With a single action the height is 28, as the last
    // toolbar check in toolBarWithoutActionsOrSelection() expects.
    QCOMPARE(frame->height(), 56);
    // Bottom-right of the object + (10, -height).
    QCOMPARE(bar->pos(), QPointF(100 + 80 + 10, 100 + 40 - 56));

    buttons.at(0)->click();
    buttons.at(1)->click();
    QCOMPARE(rotations, 1);

    // Dragging the object: the toolbar is placed again on release.
    scene->inputPress(QPointF(140, 120));
    // The drag covers (20, 30), taking the object from (100, 100) to (120, 130) and the same
    // toolbar from (190, 84) to (210, 114).
    scene->inputMove(QPointF(160, 150));
    scene->inputRelease(QPointF(160, 150));
    QCOMPARE(object->pos(), QPointF(120, 130));
    QCOMPARE(object->toolBar(), bar);
    QCOMPARE(bar->pos(), QPointF(120 + 90, 130 + 40 - 56));
    // A press on the toolbar starts no rubber band.
    scene->inputPress(bar->pos() + QPointF(5, 5));
    QCOMPARE(scene->mouseHandler(), nullptr);
    scene->inputRelease(bar->pos() + QPointF(5, 5));
}

void TestBoardStandardObject::toolBarGoesOnFocusOut()
{
    Board board;
    BoardScene *scene = board.scene();
    scene->setToolMode(BoardToolSelect);
    RectObject *object = board.object(QRectF(100, 100, 80, 40));
    object->addToolAction({QStringLiteral("RotateButton"), QString(), [] {}});
    click(scene, QPointF(140, 120));
    // QPointer clears itself when the toolbar is really deleted, which separates "the object let
    // go of it" from "it is gone".
    QPointer<BoardToolBar> first = object->toolBar();
    QVERIFY(first);

    // A click on empty board takes the focus away. The object drops its pointer at once, but the
    // toolbar lives on until the deferred deletes run.
    click(scene, QPointF(900, 900));
    QCOMPARE(object->toolBar(), nullptr);
    QVERIFY(first);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);

    click(scene, QPointF(140, 120));
    QVERIFY(object->toolBar());
    QVERIFY(object->toolBar() != first.data());
}

void TestBoardStandardObject::toolBarWithoutActionsOrSelection()
{
    Board board;
    BoardScene *scene = board.scene();
    scene->setToolMode(BoardToolSelect);
    RectObject *bare = board.object(QRectF(100, 100, 80, 40));
    click(scene, QPointF(140, 120));
    QVERIFY(bare->isSelected());
    QCOMPARE(bare->toolBar(), nullptr);

    // Two selected: the frame is not active, so no toolbar.
    RectObject *a = board.object(QRectF(300, 100, 80, 40));
    RectObject *b = board.object(QRectF(500, 100, 80, 40));
    a->addToolAction({QStringLiteral("RotateButton"), QString(), [] {}});
    a->setSelected(true);
    b->setSelected(true);
    scene->inputPress(QPointF(340, 120));
    scene->inputMove(QPointF(345, 120));
    scene->inputRelease(QPointF(345, 120));
    QCOMPARE(a->toolBar(), nullptr);

    // ensureToolBar makes one only when there are actions.
    bare->ensureToolBar();
    QCOMPARE(bare->toolBar(), nullptr);
    // The object that got no toolbar from the drag gets one here, so the call depends on the
    // actions and not on an active frame.
    a->ensureToolBar();
    QVERIFY(a->toolBar());
    a->updateToolBarPosition();
    // Measured from a->pos() because the short drag above may have shifted the object. 90 is the
    // width of 80 plus the gap of 10.
    QCOMPARE(a->toolBar()->pos(), QPointF(a->pos().x() + 90, a->pos().y() + 40 - 28));
}

void TestBoardStandardObject::movable()
{
    Board board;
    RectObject *object = board.object(QRectF(100, 100, 80, 40));
    // Losing movability also takes away focus, while selection stays possible. The frame is made
    // transparent through its opacity, a state separate from its visibility.
    object->setMovable(false);
    QVERIFY(!(object->flags() & QGraphicsItem::ItemIsMovable));
    QVERIFY(!(object->flags() & QGraphicsItem::ItemIsFocusable));
    QVERIFY(object->flags() & QGraphicsItem::ItemIsSelectable);
    QCOMPARE(object->boundingBox()->opacity(), 0.0);
    object->setMovable(true);
    QVERIFY(object->flags() & QGraphicsItem::ItemIsMovable);
    QCOMPARE(object->boundingBox()->opacity(), 1.0);
}

void TestBoardStandardObject::centerInView()
{
    Board board(QSize(960, 540));
    RectObject *object = board.object(QRectF(0, 0, 200, 100));
    object->centerInView();
    // The visible part is the whole page, 1920 x 1080 layer units.
    QCOMPARE(object->pos(), QPointF(860, 490));
    QCOMPARE(object->boundingBox()->pos(), QPointF(860, 490));
    QCOMPARE(object->position(), QPointF(860, 490));
    object->setPosition(QPointF(5, 6));
    QCOMPARE(object->pos(), QPointF(5, 6));

    BoardContext context(nullptr, 1);
    BoardScene viewless(&context);
    RectObject alone(viewless.objectLayer(), QRectF(30, 40, 10, 10));
    // Without a view there is no visible part to centre in, so the object stays where it was.
    alone.centerInView();
    QCOMPARE(alone.pos(), QPointF(30, 40));
}

void TestBoardStandardObject::detachAndDiscard()
{
    Board board;
    BoardScene *scene = board.scene();
    QSignalSpy removed(scene, &BoardScene::elementRemoved);
    RectObject *mine = board.object(QRectF(100, 100, 80, 40));
    RectObject *theirs = board.object(QRectF(300, 100, 80, 40));
    QPointer<BoardBoundingBox> mineFrame = mine->boundingBox();
    QPointer<BoardBoundingBox> theirFrame = theirs->boundingBox();
    QSignalSpy mineGone(mine, &BoardObject::destroyed);

    // Detaching announces the removal once and deletes the frame immediately. The destroyed signal
    // has fired although the object can still be asked for its scene, so it marks the departure
    // from the board, not the release of memory.
    mine->detachFromLayer();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(mineGone.count(), 1);
    QCOMPARE(mine->scene(), nullptr);
    QVERIFY(!mineFrame);

    // Removed by someone else: gone without an announcement.
    theirs->discard();
    // Still the one announcement from mine; discard() cleans up the same way but adds none.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(theirs->scene(), nullptr);
    QVERIFY(!theirFrame);
    scene->discardObject(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // An object freed with its board takes its frame and toolbar along.
    auto other = std::make_unique<Board>();
    RectObject *left = other->object(QRectF(100, 100, 80, 40));
    left->addToolAction({QStringLiteral("RotateButton"), QString(), [] {}});
    left->ensureToolBar();
    QPointer<BoardToolBar> bar = left->toolBar();
    QPointer<BoardBoundingBox> frame = left->boundingBox();
    // No deferred deletes are run after this, so toolbar and frame must be deleted directly. A
    // hidden frame is no child of the layer, so it depends on its object to free it.
    other.reset();
    QVERIFY(!bar);
    QVERIFY(!frame);
}

// Supplies main() with the application object the toolbar's widgets need. The moc include after it
// is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestBoardStandardObject)
#include "tst_boardstandardobject.moc"
