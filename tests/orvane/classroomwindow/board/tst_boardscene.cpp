// The board scene and its layers, the input entry, the select and eraser gestures, the Delete
// key, lazy objects, and the board view's geometry, tools and keys.

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardmultimedialayer.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardselectionindicator.h"
#include "orvane/classroomwindow/board/boardtoolicons.h"
#include "orvane/classroomwindow/board/boardwritinglayer.h"
#include "tests/orvane/classroomwindow/board/boardtestobjects.h"
#include "tests/support/boardharness.h"

#include <QGraphicsSceneHelpEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QToolTip>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace OV;
using namespace OV::Test;

namespace {

// A bare board item that counts its scene notices.
class SceneWatcher final : public BoardObject
{
public:
    // Counted in the two notice hooks; the tests read them to tell an arrival from a departure.
    int added = 0;
    int removed = 0;
    QRectF boardBoundingRect() const override { return QRectF(0, 0, 10, 10); }
    void boardPaint(QPainter *) override {}
    void onAddedToScene(QGraphicsScene *) override { ++added; }
    void onRemovedFromScene(QGraphicsScene *) override { ++removed; }
    // itemChange() is protected, so this passes on a scene change by hand. It lets a test announce
    // a move straight into another scene while the item really stays where it is.
    void announceSceneChange(QGraphicsScene *next)
    {
        itemChange(ItemSceneChange, QVariant::fromValue(next));
    }
};

// Copies of the event's fields, since the event itself is gone once the scene has handled it.
struct MouseRecord
{
    QEvent::Type type;
    QWidget *widget;
    QPointF scenePos;
    QPointF downPos;
    Qt::MouseButtons buttons;
    Qt::MouseButton button;
    Qt::MouseEventSource source;
};

class MouseRecorder final : public QObject
{
public:
    QVector<MouseRecord> records;
    // Installed on the scene, it sees mouse events before the scene does. It returns false so that
    // they go on to be handled as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::GraphicsSceneMousePress:
        case QEvent::GraphicsSceneMouseMove:
        case QEvent::GraphicsSceneMouseRelease: {
            auto *e = static_cast<QGraphicsSceneMouseEvent *>(event);
            records.append({e->type(), e->widget(), e->scenePos(),
                            e->buttonDownScenePos(Qt::LeftButton), e->buttons(), e->button(),
                            e->source()});
            break;
        }
        default:
            break;
        }
        return false;
    }
};

// The key goes straight to the scene, without a view. Only the release is sent, because that is
// what removes objects.
void sendKeyRelease(QGraphicsScene *scene, int key)
{
    QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(scene, &event);
}

// Moves through the midpoint first, so a gesture sees an intermediate position. The release
// repeats the last position and adds no movement of its own.
void drag(BoardScene *scene, QPointF from, QPointF to)
{
    scene->inputPress(from);
    scene->inputMove((from + to) / 2);
    scene->inputMove(to);
    scene->inputRelease(to);
}

} // namespace

Q_DECLARE_METATYPE(QSizeF)

class TestBoardScene : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order given here. Each one builds the boards it needs, so
    // none relies on what an earlier one left behind.
    void layersAndTypes();
    void layerScale_data();
    void layerScale();
    void layerTransformFollowsTheView();
    void layerConversions();
    void layerWithoutScene();
    void sceneNotices();

    void inputEntryBuildsQtEvents();
    void inputEntryIgnoresBadPoints();
    void toolModes();
    void selectRubberBand();
    void pressOnFrameOrObjectStartsNoRubberBand();
    void areaEraser();
    void eraserClickErasesUnderPoint();
    void startSelectionTwice();
    void dragReportsEverySelectedObject();
    void deleteKeyRemovesSelected();
    void adoptLocalObject();
    void lazyObjects();
    void selectionRectAndClean();
    void toolTipsWheelAndDoubleClick();

    void viewGeometry();
    void viewToolCursors();
    void viewKeysAndRights();
};

// --- layers --------------------------------------------------------------------------------

void TestBoardScene::layersAndTypes()
{
    // The null wrapper means no room stands behind the context; scene and layers have to work
    // without one.
    BoardContext context(nullptr, 1);
    BoardScene scene(&context);
    QCOMPARE(scene.objectLayer()->zValue(), 101.0);
    QCOMPARE(scene.writingLayer()->zValue(), 102.0);
    QCOMPARE(scene.boundingLayer()->zValue(), 200.0);
    QCOMPARE(scene.indicatorLayer()->zValue(), 103.0);
    QCOMPARE(scene.multimediaLayer()->zValue(), 104.0);
    // layers() runs from the lowest to the highest z value, 101 to 104 and then 200.
    // scaledLayers() is the same list without the indicator layer, which stays in scene units.
    QCOMPARE(scene.layers(),
             (QList<BoardLayer *>{scene.objectLayer(), scene.writingLayer(),
                                  scene.indicatorLayer(), scene.multimediaLayer(),
                                  scene.boundingLayer()}));
    QCOMPARE(scene.scaledLayers(),
             (QList<BoardLayer *>{scene.objectLayer(), scene.writingLayer(),
                                  scene.multimediaLayer(), scene.boundingLayer()}));
    QVERIFY(!scene.indicatorLayer()->isScaled());
    QVERIFY(scene.objectLayer()->flags() & QGraphicsItem::ItemHasNoContents);
    // Without an index Qt searches the items one by one, and moving items leaves no search tree to
    // keep up to date.
    QCOMPARE(scene.itemIndexMethod(), QGraphicsScene::NoIndex);
    QCOMPARE(scene.boardContext(), &context);
    QCOMPARE(scene.boardView(), nullptr);

    // Concrete kinds cast by type id, the bases by class.
    QGraphicsItem *item = scene.objectLayer();
    // qgraphicsitem_cast compares type() with the type id of the target class, so it suits
    // concrete kinds. Base classes have no single id and need boardItemCast, which also gives null
    // for plain Qt items and for a null pointer.
    QCOMPARE(qgraphicsitem_cast<BoardObjectLayer *>(item), scene.objectLayer());
    QCOMPARE(qgraphicsitem_cast<BoardBoundingLayer *>(item), nullptr);
    QCOMPARE(boardItemCast<BoardLayer>(item), scene.objectLayer());
    QGraphicsItem *bounding = scene.boundingLayer();
    QCOMPARE(qgraphicsitem_cast<BoardBoundingLayer *>(bounding), scene.boundingLayer());
    QCOMPARE(boardItemCast<BoardStandardObject>(item), nullptr);
    QGraphicsRectItem plain;
    QCOMPARE(boardItemCast<BoardObject>(&plain), nullptr);
    QCOMPARE(boardItemCast<BoardObject>(static_cast<QGraphicsItem *>(nullptr)), nullptr);

    // Under a point of an empty board lie only the layers.
    scene.setSceneRect(0, 0, 100, 100);
    // The five layers fill the scene rectangle, so they turn up under every point. Code that looks
    // for objects under the mouse must expect them and skip them.
    const QList<QGraphicsItem *> under = scene.items(QPointF(50, 50));
    QCOMPARE(under.size(), 5);
    for (QGraphicsItem *layer : under)
        QVERIFY(boardItemCast<BoardLayer>(layer));
    // A null rectangle makes the scene measure its items, the layers among them.
    scene.setSceneRect(QRectF());
    QCOMPARE(scene.sceneRect(), QRectF());
    QVERIFY(scene.objectLayer()->boardBoundingRect().isEmpty());
}

// Layer units are fixed at a page width of 1920 and a page height of 1920 / ratio. So x is width /
// 1920 and y is height / (pages * page height). For two pages on 960 x 1080 that is 960 / 1920 =
// 0.5 and 1080 / 2160 = 0.5; a 4:3 page is 1440 high and gives 1080 / 1440 = 0.75.
void TestBoardScene::layerScale_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSizeF>("sceneSize");
    QTest::addColumn<bool>("scaled");
    QTest::addColumn<double>("scaleX");
    QTest::addColumn<double>("scaleY");

    QTest::newRow("1920 x 1080, 1 page") << 1 << 16.0 / 9 << QSizeF(1920, 1080) << true << 1.0
                                         << 1.0;
    QTest::newRow("960 x 1080, 2 pages") << 2 << 16.0 / 9 << QSizeF(960, 1080) << true << 0.5
                                         << 0.5;
    QTest::newRow("4:3 page") << 1 << 4.0 / 3 << QSizeF(1440, 1080) << true << 0.75 << 0.75;
    QTest::newRow("50 pages of 800 x 450") << 50 << 16.0 / 9 << QSizeF(800, 22500) << true
                                           << 800 / 1920.0 << 450 / 1080.0;
    // From here on the input would lead to a division by nothing or by nonsense, so scaleFor()
    // must refuse. The tiny negative ratio shows that the size of the ratio counts and not its
    // sign. The zeros in the last two columns are not compared.
    QTest::newRow("0 pages") << 0 << 16.0 / 9 << QSizeF(1920, 1080) << false << 0.0 << 0.0;
    QTest::newRow("ratio 1e-12") << 1 << 1e-12 << QSizeF(1920, 1080) << false << 0.0 << 0.0;
    QTest::newRow("ratio -1e-13") << 1 << -1e-13 << QSizeF(1920, 1080) << false << 0.0 << 0.0;
    QTest::newRow("ratio NaN") << 1 << std::numeric_limits<double>::quiet_NaN()
                               << QSizeF(1920, 1080) << false << 0.0 << 0.0;
    QTest::newRow("no width") << 1 << 16.0 / 9 << QSizeF(0, 1080) << false << 0.0 << 0.0;
    QTest::newRow("no height") << 1 << 16.0 / 9 << QSizeF(1920, -1) << false << 0.0 << 0.0;
}

void TestBoardScene::layerScale()
{
    QFETCH(int, pages);
    QFETCH(double, ratio);
    QFETCH(QSizeF, sceneSize);
    QFETCH(bool, scaled);
    QFETCH(double, scaleX);
    QFETCH(double, scaleY);

    // A value no real scale can have. If it is still there after a refusal, the outputs were not
    // touched, and a caller keeps its previous scale.
    double sx = -7;
    double sy = -7;
    QCOMPARE(BoardLayer::scaleFor(pages, ratio, sceneSize, &sx, &sy), scaled);
    if (scaled) {
        // 800 / 1920 has no exact binary form, so the scales are compared with a small tolerance.
        QVERIFY(qAbs(sx - scaleX) < 1e-12);
        QVERIFY(qAbs(sy - scaleY) < 1e-12);
    } else {
        QCOMPARE(sx, -7.0);
        QCOMPARE(sy, -7.0);
    }
}

void TestBoardScene::layerTransformFollowsTheView()
{
    BoardContext context(nullptr, 1);
    OnePageBoardView view(&context, QSize(1920, 1080));
    BoardScene *scene = view.boardScene();
    for (BoardLayer *layer : scene->scaledLayers()) {
        QCOMPARE(layer->scaleX(), 1.0);
        QCOMPARE(layer->transform(), QTransform());
    }

    view.setSceneSize(QSize(960, 1080));
    // The ratio 0.0 is not taken over; the view stays at 16:9 and just gets its second page. Width
    // 960 of 1920 and height 1080 of 2160 then give 0.5 both ways.
    view.setAspect(2, 0.0);
    QCOMPARE(view.aspectRatio(), 16.0 / 9);
    for (BoardLayer *layer : scene->scaledLayers()) {
        QCOMPARE(layer->scaleX(), 0.5);
        QCOMPARE(layer->scaleY(), 0.5);
        QCOMPARE(layer->transform(), QTransform::fromScale(0.5, 0.5));
    }
    QCOMPARE(scene->indicatorLayer()->transform(), QTransform());

    // What cannot be scaled leaves the last scale.
    view.setAspect(0, 16.0 / 9);
    QCOMPARE(scene->objectLayer()->scaleX(), 0.5);
    // The page count is made valid again first, so the empty scene size in the next line is the
    // one reason left for keeping the old scale.
    view.setAspect(2, 16.0 / 9);
    view.setSceneSize(QSize(0, 0));
    QCOMPARE(scene->objectLayer()->scaleY(), 0.5);
    // An explicit update must not scale the indicator layer either.
    scene->indicatorLayer()->updateTransform();
    QCOMPARE(scene->indicatorLayer()->scaleX(), 1.0);
}

void TestBoardScene::layerConversions()
{
    BoardContext context(nullptr, 1);
    OnePageBoardView view(&context, QSize(960, 1080));
    view.setAspect(2, 16.0 / 9);
    BoardScene *scene = view.boardScene();
    BoardLayer *scaled = scene->objectLayer();
    // At scale 0.5, layer to scene halves and scene to layer doubles. The scene of 960 x 1080 is
    // therefore a layer rectangle of 1920 x 2160.
    QCOMPARE(scaled->layerToScene(QPointF(100, 300)), QPointF(50, 150));
    QCOMPARE(scaled->layerToScene(QSizeF(100, 300)), QSizeF(50, 150));
    QCOMPARE(scaled->sceneToLayer(QPointF(50, 150)), QPointF(100, 300));
    QCOMPARE(scaled->sceneToLayer(QSizeF(50, 150)), QSizeF(100, 300));
    QCOMPARE(scaled->sceneToLayer(QRectF(10, 20, 30, 40)), QRectF(20, 40, 60, 80));
    QCOMPARE(scaled->boardBoundingRect(), QRectF(0, 0, 1920, 2160));
    BoardLayer *plain = scene->indicatorLayer();
    QCOMPARE(plain->layerToScene(QPointF(100, 300)), QPointF(100, 300));
    QCOMPARE(plain->sceneToLayer(QRectF(10, 20, 30, 40)), QRectF(10, 20, 30, 40));

    // An object converts through the layer it lies on and gives the same numbers as that layer.
    RectObject onLayer(scaled, QRectF(0, 0, 10, 10));
    QCOMPARE(onLayer.layerToScene(QPointF(100, 300)), QPointF(50, 150));
    QCOMPARE(onLayer.sceneToLayer(QSizeF(50, 150)), QSizeF(100, 300));
    // Without a layer there is no scale to apply, so each conversion gives an empty value rather
    // than the input unchanged. Callers must not take that result for a real place at the origin.
    RectObject noLayer(nullptr, QRectF(5, 5, 10, 10));
    QCOMPARE(noLayer.layer(), nullptr);
    QCOMPARE(noLayer.layerToScene(QPointF(100, 300)), QPointF());
    QCOMPARE(noLayer.layerToScene(QSizeF(1, 1)), QSizeF());
    QCOMPARE(noLayer.sceneToLayer(QPointF(100, 300)), QPointF());
    QCOMPARE(noLayer.sceneToLayer(QRectF(1, 2, 3, 4)), QRectF());
    QCOMPARE(noLayer.sceneToLayer(QSizeF(1, 1)), QSizeF());

    noLayer.setDimmed(true);
    QCOMPARE(noLayer.opacity(), 0.4);
    QVERIFY(noLayer.isDimmed());
    noLayer.setDimmed(false);
    QCOMPARE(noLayer.opacity(), 1.0);
}

// A layer may exist before it has a scene and may lie in a plain QGraphicsScene. In the first case
// updateTransform() leaves the scale at 1; in the second the layer has no BoardScene and falls
// back to the default context.
void TestBoardScene::layerWithoutScene()
{
    BoardObjectLayer layer(nullptr);
    QCOMPARE(layer.scene(), nullptr);
    QVERIFY(layer.boardBoundingRect().isEmpty());
    layer.updateTransform();
    QCOMPARE(layer.scaleX(), 1.0);
    QGraphicsScene scene(0, 0, 300, 200);
    scene.addItem(&layer);
    QCOMPARE(layer.scene(), &scene);
    QCOMPARE(layer.boardBoundingRect(), QRectF(0, 0, 300, 200));
    QCOMPARE(layer.boardScene(), nullptr);
    QCOMPARE(layer.boardContext(), BoardContext::defaultContext());
    // The scene is declared after the layer and is destroyed first, deleting the items it still
    // holds. The layer lives on the stack, so it has to be taken out before that.
    scene.removeItem(&layer);
}

void TestBoardScene::sceneNotices()
{
    QGraphicsScene first;
    QGraphicsScene second;
    SceneWatcher watcher;
    first.addItem(&watcher);
    QCOMPARE(watcher.added, 1);
    QCOMPARE(watcher.removed, 0);
    first.removeItem(&watcher);
    QCOMPARE(watcher.removed, 1);
    second.addItem(&watcher);
    QCOMPARE(watcher.added, 2);
    // A change straight to another scene is neither a leave nor an arrival.
    watcher.announceSceneChange(&first);
    QCOMPARE(watcher.added, 2);
    QCOMPARE(watcher.removed, 1);
    second.removeItem(&watcher);
    QCOMPARE(watcher.removed, 2);

    // destroy() takes the item off at once and frees it later.
    auto *doomed = new SceneWatcher;
    first.addItem(doomed);
    QPointer<SceneWatcher> guard(doomed);
    // The signal comes from destroy() itself and not from the later deletion: its count is already
    // 1 while the object is still alive.
    QSignalSpy gone(doomed, &BoardObject::destroyed);
    doomed->destroy();
    QCOMPARE(gone.count(), 1);
    QCOMPARE(doomed->scene(), nullptr);
    QCOMPARE(doomed->removed, 1);
    QVERIFY(guard);
    // Deferred deletions run when control returns to an event loop, which does not happen inside a
    // test function. Sending them by hand makes the deletion happen now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard);
}

// --- input and gestures --------------------------------------------------------------------

void TestBoardScene::inputEntryBuildsQtEvents()
{
    Board board;
    MouseRecorder recorder;
    // The filter is on the scene, so it records what the input functions really send to it.
    board.scene()->installEventFilter(&recorder);

    board.scene()->inputPress(QPointF(10, 20));
    board.scene()->inputMove(BoardInputPoint(QPointF(30, 40), 0.5, BoardInputDevice::Tablet));
    board.scene()->inputRelease(QPointF(50, 60));
    // The release is given by position alone and brings the pressure back to 1.0 after the
    // tablet's 0.5.
    QCOMPARE(board.scene()->inputPressure(), 1.0);

    QCOMPARE(recorder.records.size(), 3);
    const MouseRecord &press = recorder.records[0];
    const MouseRecord &move = recorder.records[1];
    const MouseRecord &release = recorder.records[2];
    QCOMPARE(press.type, QEvent::GraphicsSceneMousePress);
    QCOMPARE(press.widget, board.view.viewport());
    QCOMPARE(press.scenePos, QPointF(10, 20));
    QCOMPARE(press.button, Qt::LeftButton);
    QCOMPARE(press.buttons, Qt::MouseButtons(Qt::LeftButton));
    QCOMPARE(press.source, Qt::MouseEventNotSynthesized);
    QCOMPARE(move.type, QEvent::GraphicsSceneMouseMove);
    // As in Qt, button() names what changed and buttons() what is held. A move therefore has no
    // button but the left one held, and the release has the left button but none held.
    QCOMPARE(move.button, Qt::NoButton);
    QCOMPARE(move.buttons, Qt::MouseButtons(Qt::LeftButton));
    // The press position is remembered by the scene between the calls and put into the later
    // events.
    QCOMPARE(move.downPos, QPointF(10, 20));
    // Input from a tablet is marked as synthesized, so a receiver can tell it from the real mouse.
    QCOMPARE(move.source, Qt::MouseEventSynthesizedByQt);
    QCOMPARE(release.type, QEvent::GraphicsSceneMouseRelease);
    QCOMPARE(release.button, Qt::LeftButton);
    QCOMPARE(release.buttons, Qt::MouseButtons(Qt::NoButton));
    QCOMPARE(release.scenePos, QPointF(50, 60));

    BoardInputPoint right(QPointF(5, 5));
    right.button = Qt::RightButton;
    board.scene()->inputPress(right);
    QCOMPARE(recorder.records.last().buttons, Qt::MouseButtons(Qt::RightButton));
    board.scene()->inputRelease(right);

    // Without a view the event has no widget.
    BoardContext context(nullptr, 1);
    BoardScene bare(&context);
    MouseRecorder bareRecorder;
    bare.installEventFilter(&bareRecorder);
    bare.inputPress(QPointF(1, 2));
    QCOMPARE(bareRecorder.records.size(), 1);
    QCOMPARE(bareRecorder.records[0].widget, nullptr);
}

// A bad coordinate and a bad pressure are treated differently. A point that is not finite sends no
// event at all, while the pressure is put right and the event is still sent.
void TestBoardScene::inputEntryIgnoresBadPoints()
{
    Board board;
    MouseRecorder recorder;
    board.scene()->installEventFilter(&recorder);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    board.scene()->inputPress(QPointF(nan, 1));
    board.scene()->inputMove(QPointF(1, inf));
    board.scene()->inputRelease(QPointF(-inf, nan));
    QCOMPARE(recorder.records.size(), 0);

    // NaN becomes 1.0, 7.0 is cut to 1.0, -1.0 is raised to 0.0 and 0.25 stays. One press and
    // three moves make the four records.
    board.scene()->inputPress(BoardInputPoint(QPointF(1, 1), nan));
    QCOMPARE(board.scene()->inputPressure(), 1.0);
    board.scene()->inputMove(BoardInputPoint(QPointF(2, 2), 7.0));
    QCOMPARE(board.scene()->inputPressure(), 1.0);
    board.scene()->inputMove(BoardInputPoint(QPointF(2, 2), -1.0));
    QCOMPARE(board.scene()->inputPressure(), 0.0);
    board.scene()->inputMove(BoardInputPoint(QPointF(2, 2), 0.25));
    QCOMPARE(board.scene()->inputPressure(), 0.25);
    QCOMPARE(recorder.records.size(), 4);
}

void TestBoardScene::toolModes()
{
    Board board;
    BoardScene *scene = board.scene();
    QSignalSpy shown(scene, &BoardScene::pointerShow);
    QSignalSpy hidden(scene, &BoardScene::pointerHide);
    QSignalSpy moved(scene, &BoardScene::pointerMove);

    scene->setToolMode(BoardToolPointer);
    QCOMPARE(shown.count(), 1);
    scene->inputMove(QPointF(33, 44));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.at(0).at(0).toPointF(), QPointF(33, 44));
    // Choosing the mode that is already set is no change, so the pointer is not announced twice.
    scene->setToolMode(BoardToolPointer);
    QCOMPARE(shown.count(), 1);
    scene->setToolMode(BoardToolPen);
    QCOMPARE(hidden.count(), 1);
    // The pointer mode is over, so this move is no longer passed on as a pointer position.
    scene->inputMove(QPointF(1, 1));
    QCOMPARE(moved.count(), 1);

    // Another mode keeps the gesture; mode 0 drops it.
    scene->setToolMode(BoardToolSelect);
    // A press on an empty place creates the rubber band, which then is the mouse handler until
    // release. A tool change in the middle keeps it, so a running gesture can finish; mode 0 ends
    // it at once.
    scene->inputPress(QPointF(500, 500));
    QVERIFY(scene->mouseHandler());
    scene->setToolMode(BoardToolAreaErase);
    QVERIFY(scene->mouseHandler());
    scene->setToolMode(BoardToolNone);
    QCOMPARE(scene->mouseHandler(), nullptr);
    // The press is still open although its handler is gone; the release closes it before the next
    // part begins.
    scene->inputRelease(QPointF(500, 500));

    // A right press starts nothing.
    scene->setToolMode(BoardToolSelect);
    BoardInputPoint right(QPointF(500, 500));
    right.button = Qt::RightButton;
    scene->inputPress(right);
    QCOMPARE(scene->mouseHandler(), nullptr);
    scene->inputRelease(right);
    // Other modes start nothing of their own yet.
    scene->setToolMode(BoardToolText);
    // The text tool has no press gesture in the scene, so no handler appears.
    scene->inputPress(QPointF(500, 500));
    QCOMPARE(scene->mouseHandler(), nullptr);
    scene->inputRelease(QPointF(500, 500));
}

void TestBoardScene::selectRubberBand()
{
    Board board;
    BoardScene *scene = board.scene();
    RectObject *a = board.object(QRectF(100, 100, 50, 50));
    RectObject *b = board.object(QRectF(300, 300, 50, 50));
    RectObject *far = board.object(QRectF(1500, 900, 50, 50));
    scene->setToolMode(BoardToolSelect);

    scene->inputPress(QPointF(20, 20));
    // The band is the scene's mouse handler and the bounding layer's current indicator at the same
    // time; both must name one object.
    auto *band = dynamic_cast<BoardSelectionIndicator *>(scene->mouseHandler());
    QVERIFY(band);
    QCOMPARE(band->kind(), int(BoardSelectionIndicator::Selection));
    QCOMPARE(scene->boundingLayer()->currentIndicator(), band);
    QVERIFY(scene->selectedItems().isEmpty());
    // The band now spans 20 to 200 and holds a, which ends at 150, but not b, which begins at 300.
    // The next move stretches it to 400 and takes in both. The selection is renewed with each
    // move, not just on release.
    scene->inputMove(QPointF(200, 200));
    QVERIFY(a->isSelected());
    QVERIFY(!b->isSelected());
    scene->inputMove(QPointF(400, 400));
    QVERIFY(a->isSelected() && b->isSelected());
    QVERIFY(!far->isSelected());
    QCOMPARE(band->bandRect(), QRectF(20, 20, 380, 380));
    QPointer<BoardSelectionIndicator> guard(band);
    // Release gives up the handler at once and leaves the band to a deferred deletion. The
    // selection it made must outlast it.
    scene->inputRelease(QPointF(400, 400));
    QCOMPARE(scene->mouseHandler(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard);
    QVERIFY(a->isSelected() && b->isSelected());
}

void TestBoardScene::pressOnFrameOrObjectStartsNoRubberBand()
{
    Board board;
    BoardScene *scene = board.scene();
    RectObject *a = board.object(QRectF(100, 100, 200, 100));
    scene->setToolMode(BoardToolSelect);

    scene->inputPress(QPointF(150, 150));
    QCOMPARE(scene->mouseHandler(), nullptr);
    // The press was left to the object itself, which takes the selection and the focus.
    QVERIFY(a->isSelected());
    QVERIFY(a->hasFocus());
    scene->inputRelease(QPointF(150, 150));
    // The frame band just outside the object.
    scene->inputPress(QPointF(97, 150));
    QCOMPARE(scene->mouseHandler(), nullptr);
    scene->inputRelease(QPointF(97, 150));
    // Nothing lies at this point, so the band starts, and the old selection is dropped with it.
    scene->inputPress(QPointF(700, 700));
    QVERIFY(scene->mouseHandler());
    scene->inputRelease(QPointF(700, 700));
    QVERIFY(!a->isSelected());
}

void TestBoardScene::areaEraser()
{
    Board board;
    BoardScene *scene = board.scene();
    RectObject *a = board.object(QRectF(100, 100, 50, 50));
    RectObject *b = board.object(QRectF(300, 100, 50, 50));
    // These pointers turn null when the objects are deleted. They show later that the erased
    // object is really freed and the other one is not.
    QPointer<RectObject> guardA(a);
    QPointer<RectObject> guardB(b);
    QSignalSpy removed(scene, &BoardScene::elementRemoved);
    scene->setToolMode(BoardToolAreaErase);

    scene->inputPress(QPointF(80, 80));
    auto *band = dynamic_cast<BoardSelectionIndicator *>(scene->mouseHandler());
    QVERIFY(band);
    QCOMPARE(band->kind(), int(BoardSelectionIndicator::AreaErase));
    // While dragging, objects under the area are merely dimmed, so the user can still change their
    // mind. Nothing leaves the scene before the release.
    scene->inputMove(QPointF(400, 200));
    QVERIFY(a->isDimmed() && b->isDimmed());
    QCOMPARE(a->opacity(), 0.4);
    // Back off b: it is no longer marked.
    scene->inputMove(QPointF(200, 200));
    QVERIFY(a->isDimmed());
    QVERIFY(!b->isDimmed());
    QCOMPARE(b->opacity(), 1.0);
    QCOMPARE(band->markedObjects(), QList<BoardLayerObject *>{a});
    scene->inputRelease(QPointF(200, 200));

    QCOMPARE(removed.count(), 1);
    // The removal is reported with the object itself. It is out of the scene by now but not yet
    // deleted, so receivers can still read it.
    QCOMPARE(removed.at(0).at(0).value<BoardStandardObject *>(), a);
    QCOMPARE(a->scene(), nullptr);
    QCOMPARE(b->scene(), scene);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guardA);
    QVERIFY(guardB);
    // Release in eraser mode reports no moves.
    QSignalSpy modifiedB(b, &BoardStandardObject::modified);
    // b is selected by hand because a release in select mode would report selected objects as
    // modified. The erase tool must not do so.
    b->setSelected(true);
    scene->inputPress(QPointF(900, 900));
    scene->inputRelease(QPointF(900, 900));
    QCOMPARE(modifiedB.count(), 0);
}

void TestBoardScene::eraserClickErasesUnderPoint()
{
    Board board;
    BoardScene *scene = board.scene();
    RectObject *hit = board.object(QRectF(100, 100, 50, 50));
    RectObject *missed = board.object(QRectF(160, 100, 50, 50));
    // Another's object is not selectable for a student, so the eraser leaves it.
    auto *foreign = new RectObject(scene->objectLayer(), QRectF(100, 100, 50, 50));
    foreign->setCreatorUid(1000);
    QSignalSpy removed(scene, &BoardScene::elementRemoved);
    scene->setToolMode(BoardToolAreaErase);
    // A click without a move erases as well. The point 148 is inside the first object, which ends
    // at 150, and 12 short of the second at 160.
    scene->inputPress(QPointF(148, 148));
    scene->inputRelease(QPointF(148, 148));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(hit->scene(), nullptr);
    QCOMPARE(missed->scene(), scene);
    QCOMPARE(foreign->scene(), scene);
    QCOMPARE(foreign->opacity(), 1.0);
}

void TestBoardScene::startSelectionTwice()
{
    Board board;
    BoardBoundingLayer *layer = board.scene()->boundingLayer();
    QPointer<BoardSelectionIndicator> first = layer->startSelection();
    // Starting a second gesture replaces the first indicator. The old one stays a child of the
    // layer until its deferred deletion, so for a while two exist and currentIndicator() tells
    // which one counts.
    QPointer<BoardSelectionIndicator> second = layer->startAreaErase();
    QVERIFY(first && second);
    QCOMPARE(layer->currentIndicator(), second.data());
    QCOMPARE(first->parentItem(), layer);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    QVERIFY(second);
}

void TestBoardScene::dragReportsEverySelectedObject()
{
    Board board;
    BoardScene *scene = board.scene();
    RectObject *a = board.object(QRectF(100, 100, 50, 50));
    RectObject *b = board.object(QRectF(300, 100, 50, 50));
    RectObject *c = board.object(QRectF(500, 100, 50, 50));
    QSignalSpy modA(a, &BoardStandardObject::modified);
    QSignalSpy modB(b, &BoardStandardObject::modified);
    QSignalSpy modC(c, &BoardStandardObject::modified);
    scene->setToolMode(BoardToolSelect);
    a->setSelected(true);
    b->setSelected(true);

    // The drag begins on a, which is already selected, so Qt keeps the whole selection and moves
    // it by (30, 20): a goes from 100,100 to 130,120 and b from 300,100 to 330,120.
    drag(scene, QPointF(120, 120), QPointF(150, 140));
    QCOMPARE(a->pos(), QPointF(130, 120));
    QCOMPARE(b->pos(), QPointF(330, 120));
    QCOMPARE(c->pos(), QPointF(500, 100));
    // One report per object and gesture, although the drag had two moves. The unselected object
    // neither moves nor reports.
    QCOMPARE(modA.count(), 1);
    QCOMPARE(modB.count(), 1);
    QCOMPARE(modC.count(), 0);
    // The frames follow their objects.
    QCOMPARE(a->boundingBox()->pos(), QPointF(130, 120));

    // A click without a move keeps only the clicked object; it is still reported.
    scene->inputPress(QPointF(340, 130));
    scene->inputRelease(QPointF(340, 130));
    QCOMPARE(modB.count(), 2);
    QCOMPARE(modA.count(), 1);
    QCOMPARE(scene->selectedItems(), QList<QGraphicsItem *>{b});
}

void TestBoardScene::deleteKeyRemovesSelected()
{
    Board board;
    BoardScene *scene = board.scene();
    RectObject *a = board.object(QRectF(100, 100, 50, 50));
    RectObject *b = board.object(QRectF(300, 100, 50, 50));
    RectObject *kept = board.object(QRectF(500, 100, 50, 50));
    QSignalSpy removed(scene, &BoardScene::elementRemoved);
    a->setSelected(true);
    b->setSelected(true);
    sendKeyRelease(scene, Qt::Key_Delete);
    QCOMPARE(removed.count(), 2);
    QCOMPARE(a->scene(), nullptr);
    QCOMPARE(b->scene(), nullptr);
    // Removal takes the frame along, so none stays behind on the bounding layer.
    QCOMPARE(a->boundingBox(), nullptr);
    kept->setSelected(true);
    // Escape must leave a selected object alone; Backspace then acts like Delete.
    sendKeyRelease(scene, Qt::Key_Escape);
    QCOMPARE(removed.count(), 2);
    sendKeyRelease(scene, Qt::Key_Backspace);
    QCOMPARE(removed.count(), 3);
    QCOMPARE(removed.at(2).at(0).value<BoardStandardObject *>(), kept);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestBoardScene::adoptLocalObject()
{
    Board board;
    BoardScene *scene = board.scene();
    QSignalSpy added(scene, &BoardScene::elementAdded);
    // This leaves the user without ids. Adoption has to fail cleanly: no id, no signal, and a null
    // object is refused too.
    board.context.globalData()->setObjectIdRange(-1, -1);
    RectObject withoutId(scene->objectLayer(), QRectF(0, 0, 10, 10));
    QVERIFY(!scene->adoptLocalObject(&withoutId));
    QCOMPARE(withoutId.id(), quint16(0));
    QCOMPARE(added.count(), 0);
    QVERIFY(!scene->adoptLocalObject(nullptr));

    // The base is not handed out, so this range holds the one id 1001 and is empty after the first
    // object.
    board.context.globalData()->setObjectIdRange(1000, 1001);
    RectObject first(scene->objectLayer(), QRectF(0, 0, 10, 10));
    QVERIFY(scene->adoptLocalObject(&first));
    QCOMPARE(first.id(), quint16(1001));
    // Adoption also makes the local user the creator, which is what gives the object its editing
    // rights.
    QCOMPARE(first.creatorUid(), 2001);
    QVERIFY(first.isOwn());
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).value<BoardStandardObject *>(), &first);
    // The range is used up: no second object is shared under someone else's id.
    RectObject second(scene->objectLayer(), QRectF(0, 0, 10, 10));
    QVERIFY(!scene->adoptLocalObject(&second));
    QCOMPARE(added.count(), 1);
}

void TestBoardScene::lazyObjects()
{
    BoardContext context(nullptr, 1);
    OnePageBoardView view(&context, QSize(800, 450));
    view.show();
    // What is in view depends on the size the view really has, so the test waits until the window
    // is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Three pages below each other (a resize would make it one again).
    view.setSceneSize(QSize(800, 1350));
    view.setAspect(3, 16.0 / 9);
    BoardScene *scene = view.boardScene();
    QCOMPARE(scene->objectLayer()->scaleX(), 800 / 1920.0);

    // Layer units: a page is 1920 x 1080.
    auto *top = new RectObject(scene->objectLayer(), QRectF(100, 100, 200, 200), 4, true);
    auto *below = new RectObject(scene->objectLayer(), QRectF(100, 2300, 200, 200), 4, true);
    auto *doomed = new RectObject(scene->objectLayer(), QRectF(100, 120, 200, 200), 4, true);
    QVERIFY(!top->isVisible());
    // Lazy objects start hidden. Showing one makes the scene look whether it is in view, and it is
    // resumed only if so.
    top->show();
    below->show();
    doomed->show();
    QCOMPARE(top->resumes, 1);
    QCOMPARE(below->resumes, 0);
    QVERIFY(scene->isHeldInView(top));
    QVERIFY(!scene->isHeldInView(below));
    // Hiding and showing again in the same place must not restart the object: it neither suspends
    // nor resumes.
    top->hide();
    top->show();
    QCOMPARE(top->resumes, 1);
    // Not lazy: never held.
    RectObject eager(scene->objectLayer(), QRectF(0, 0, 10, 10));
    scene->registerLazyObject(&eager);
    QVERIFY(!scene->isHeldInView(&eager));

    // The scene was keeping this object too. Deleting it must take it off the scene's books, or
    // the scroll in the next line would reach a freed object.
    delete doomed;
    // The view now shows 900 to 1350. The lower object at about 958 comes in and the upper one
    // goes out, so each changes state once.
    view.setYOffset(900);
    QCOMPARE(view.yOffset(), 900);
    QCOMPARE(below->resumes, 1);
    QCOMPARE(top->suspends, 1);
    view.setYOffset(0);
    QCOMPARE(top->resumes, 2);
    QCOMPARE(below->suspends, 1);

    // Suspending the whole scene touches the objects in view; the one scrolled away is already
    // suspended. resume() likewise wakes just what is in view, so the lower object's counts stay
    // as they were.
    scene->suspend();
    QCOMPARE(top->suspends, 2);
    scene->resume();
    QCOMPARE(top->resumes, 3);
    QCOMPARE(below->resumes, 1);
}

void TestBoardScene::selectionRectAndClean()
{
    Board board;
    BoardScene *scene = board.scene();
    QVERIFY(scene->selectionRect().isEmpty());
    RectObject *a = board.object(QRectF(100, 100, 50, 50));
    RectObject *b = board.object(QRectF(300, 200, 60, 40));
    a->setSelected(true);
    b->setSelected(true);
    // The smallest rectangle around both: from 100,100 to 360,240, which is 260 wide and 140 high.
    // With nothing selected it is empty.
    QCOMPARE(scene->selectionRect(), QRectF(100, 100, 260, 140));
    // clean() has to drop the focus as well as the selection, so the object is given both first.
    a->setFocus();
    QVERIFY(a->hasFocus());
    scene->clean();
    QVERIFY(scene->selectedItems().isEmpty());
    QCOMPARE(scene->focusItem(), nullptr);
}

void TestBoardScene::toolTipsWheelAndDoubleClick()
{
    Board board;
    BoardScene *scene = board.scene();
    // From the top: two with tips, one without, one with a tip below it.
    RectObject *top = board.object(QRectF(100, 100, 100, 100));
    RectObject *middle = board.object(QRectF(100, 100, 100, 100));
    RectObject *silent = board.object(QRectF(100, 100, 100, 100));
    RectObject *bottom = board.object(QRectF(100, 100, 100, 100));
    // The z values fix the order in which the scene meets the objects under the point, from 3 down
    // to 0.
    top->setZOrder(3);
    middle->setZOrder(2);
    silent->setZOrder(1);
    bottom->setZOrder(0);
    top->setToolTip(QStringLiteral("top"));
    middle->setToolTip(QStringLiteral("middle"));
    bottom->setToolTip(QStringLiteral("bottom"));
    QGraphicsSceneHelpEvent help(QEvent::GraphicsSceneHelp);
    help.setScenePos(QPointF(150, 150));
    help.setScreenPos(QPoint(150, 150));
    // The walk shows "top", then "middle", and stops at the object without a tip, so "bottom" is
    // never reached.
    QCoreApplication::sendEvent(scene, &help);
    // Each tip down to the first item without one is shown; the last shown stays.
    QCOMPARE(QToolTip::text(), QStringLiteral("middle"));
    // Qt has one tip for the whole application, so it is hidden here and cannot show up in a later
    // check.
    QToolTip::hideText();

    QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
    wheel.setScenePos(QPointF(150, 150));
    wheel.setDelta(120);
    // Set beforehand so that the check proves the scene refused the event. A refused wheel event
    // can go on to scroll something else.
    wheel.setAccepted(true);
    QCoreApplication::sendEvent(scene, &wheel);
    QVERIFY(!wheel.isAccepted());

    QGraphicsSceneMouseEvent twice(QEvent::GraphicsSceneMouseDoubleClick);
    twice.setScenePos(QPointF(150, 150));
    twice.setButton(Qt::LeftButton);
    twice.setButtons(Qt::LeftButton);
    // With the pen a double click must not reach the objects, so nothing gets selected while
    // writing.
    scene->setToolMode(BoardToolPen);
    QCoreApplication::sendEvent(scene, &twice);
    QVERIFY(!twice.isAccepted());
    QVERIFY(!top->isSelected());
    scene->setToolMode(BoardToolSelect);
    // The flag is reset because the same event object is sent again. In select mode it goes
    // through to the topmost object.
    twice.setAccepted(false);
    QCoreApplication::sendEvent(scene, &twice);
    QVERIFY(top->isSelected());
}

// --- view ----------------------------------------------------------------------------------

void TestBoardScene::viewGeometry()
{
    BoardContext context(nullptr, 1);
    OnePageBoardView view(&context, QSize(640, 360));
    QCOMPARE(view.boardContext(), &context);
    QCOMPARE(view.boardScene()->boardView(), &view);
    QCOMPARE(view.boardScene()->boardContext(), &context);
    QVERIFY(view.isReady());
    QCOMPARE(view.viewSize(), QSize(640, 360));
    QCOMPARE(view.visibleRect(), QRect(0, 0, 640, 360));
    QVERIFY(view.styleSheet().contains(QStringLiteral("background-color:#ffffff")));
    QCOMPARE(view.contextMenuPolicy(), Qt::NoContextMenu);
    QVERIFY(!view.viewport()->testAttribute(Qt::WA_AcceptTouchEvents));

    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.resize(800, 450);
    // The resize reaches the view through the event loop, so the scene size is awaited instead of
    // read at once.
    QTRY_COMPARE(view.boardScene()->sceneRect(), QRectF(0, 0, 800, 450));
    QCOMPARE(view.boardScene()->objectLayer()->scaleX(), 800 / 1920.0);

    QSignalSpy offsets(&view, &BoardView::yOffsetChanged);
    // Three heights of 450, so there is something to scroll.
    view.setSceneSize(QSize(800, 1350));
    view.setYOffset(300);
    QCOMPARE(view.yOffset(), 300);
    QCOMPARE(offsets.count(), 1);
    QCOMPARE(offsets.at(0).at(0).toInt(), 300);
    // A negative offset is ignored altogether; it is not cut to 0, and the view stays at 300.
    view.setYOffset(-5);
    QCOMPARE(view.yOffset(), 300);
    QCOMPARE(view.visibleRect(), QRect(0, 300, 800, 450));

    // Pages count from 0 and are 450 high here: 1000 / 450 gives page 2 with 100 left over, and
    // pagePointToScene() turns that back into 1000.
    const BoardPagePoint page = view.sceneToPagePoint(QPointF(30, 1000));
    QCOMPARE(page.page, 2);
    QCOMPARE(page.point, QPointF(30, 100));
    QCOMPARE(view.pagePointToScene(page), QPointF(30, 1000));
    // With the page given, the point is measured from that page's top, 1000 - 450 = 550, and may
    // lie beyond its lower edge.
    QCOMPARE(view.sceneToPagePoint(QPointF(30, 1000), 1).point, QPointF(30, 550));

    view.setViewId(7);
    QCOMPARE(view.viewId(), quint16(7));
    BoardView *transparent = new OnePageBoardView(&context, QSize(10, 10));
    delete transparent;
}

void TestBoardScene::viewToolCursors()
{
    BoardContext context(nullptr, 1);
    OnePageBoardView view(&context, QSize(320, 180));
    // The cursor is set on the viewport, the widget actually under the mouse, so it is read from
    // there.
    const auto cursorShape = [&view] { return view.viewport()->cursor().shape(); };
    view.setToolMode(BoardToolText);
    QCOMPARE(cursorShape(), Qt::IBeamCursor);
    QCOMPARE(view.toolMode(), int(BoardToolText));
    view.setToolMode(BoardToolShape);
    QCOMPARE(cursorShape(), Qt::CrossCursor);
    view.setToolMode(BoardToolSelect);
    QCOMPARE(cursorShape(), Qt::BitmapCursor);
    QCOMPARE(view.viewport()->cursor().hotSpot(), QPoint(0, 0));
    view.setToolMode(BoardToolPointer);
    // The pointer has to follow the mouse with no button held, and Qt sends such moves only while
    // tracking is on. Other tools switch it off again.
    QVERIFY(view.hasMouseTracking());
    QCOMPARE(view.viewport()->cursor().hotSpot(), QPoint(16, 16));
    view.setToolMode(BoardToolAreaErase);
    QVERIFY(!view.hasMouseTracking());
    QCOMPARE(view.viewport()->cursor().hotSpot(), QPoint(0, 16));

    // The pen's cursor follows the writing colour, which is therefore set before the mode.
    context.globalData()->setWritingColor(QColor("#48BD32"));
    view.setToolMode(BoardToolPen);
    QCOMPARE(cursorShape(), Qt::BitmapCursor);
    const QImage green = view.viewport()->cursor().pixmap().toImage();
    QCOMPARE(green.size(), QSize(32, 32));
    QCOMPARE(green, boardToolIcons()->cursor(BoardIconPenGreen, QPoint()).pixmap().toImage());
    // A later colour change waits for the next mode change.
    context.globalData()->setWritingColor(QColor("#123456"));
    QCOMPARE(view.viewport()->cursor().pixmap().toImage(), green);
    // Choosing the same mode again is enough to pick the cursor anew. There is no pen picture for
    // this colour, so the plain arrow appears, as it does for an unknown mode such as 42.
    view.setToolMode(BoardToolPen);
    QCOMPARE(cursorShape(), Qt::ArrowCursor);
    view.setToolMode(42);
    QCOMPARE(cursorShape(), Qt::ArrowCursor);
    // A board that is not laid over another widget keeps its mouse in mode 0.
    view.setToolMode(BoardToolNone);
    QVERIFY(!view.testAttribute(Qt::WA_TransparentForMouseEvents));
}

namespace {

// Stands for the window around the board: it counts the keys the view does not use and passes to
// its parent.
class KeySink final : public QWidget
{
public:
    int presses = 0;
    void keyPressEvent(QKeyEvent *) override { ++presses; }
};

// The smallest possible board laid over another widget: see-through, with page 0 as its one page
// and page points equal to scene points.
class OverlayView final : public BoardView
{
public:
    OverlayView(BoardContext *context, QWidget *parent)
        : BoardView(context, true, QColor(Qt::transparent), parent)
    {
    }
    QPointF pagePointToScene(const BoardPagePoint &p) const override { return p.point; }
    BoardPagePoint sceneToPagePoint(const QPointF &p, int) const override { return {0, p}; }
};

} // namespace

void TestBoardScene::viewKeysAndRights()
{
    BoardContext context(nullptr, 1);
    KeySink parent;
    auto *view = new OverlayView(&context, &parent);
    // The view is never shown, so its scene would count as inactive, and the text item could not
    // really hold the focus.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(view->boardScene(), &activate);
    auto *editor = new QGraphicsTextItem;
    editor->setTextInteractionFlags(Qt::TextEditorInteraction);
    view->boardScene()->addItem(editor);
    editor->setFocus();
    QVERIFY(editor->hasFocus());
    QVERIFY(view->styleSheet().contains(QStringLiteral("background-color:transparent")));
    // In mode 0 an overlay lets the mouse through to the widget below it; any real tool has to
    // take the mouse back.
    view->setToolMode(BoardToolNone);
    QVERIFY(view->testAttribute(Qt::WA_TransparentForMouseEvents));
    view->setToolMode(BoardToolSelect);
    QVERIFY(!view->testAttribute(Qt::WA_TransparentForMouseEvents));

    // A tool change clears the focus; the focused item of an operable or writable board takes
    // the key.
    QVERIFY(!editor->hasFocus());
    editor->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // The focused text item takes the letter, so the parent must not see the key as well.
    QCoreApplication::sendEvent(view, &press);
    QCOMPARE(parent.presses, 0);
    QCOMPARE(editor->toPlainText(), QStringLiteral("a"));
    // This blocks scrolling, but the board is still writable, and that alone is enough for the
    // focused item to receive keys.
    view->setOperable(false);
    QVERIFY(!view->verticalScrollBar()->isEnabled());
    QCoreApplication::sendEvent(view, &press);
    QCOMPARE(parent.presses, 0);
    QCOMPARE(editor->toPlainText(), QStringLiteral("aa"));
    // With neither right left, the key goes to the parent and the text stays "aa".
    view->setWritable(false);
    QCoreApplication::sendEvent(view, &press);
    QCOMPARE(parent.presses, 1);
    QCOMPARE(editor->toPlainText(), QStringLiteral("aa"));
    // The two rights are independent: scrolling comes back while writing stays off.
    view->setOperable(true);
    QVERIFY(view->horizontalScrollBar()->isEnabled());
    QVERIFY(view->isOperable());
    QVERIFY(!view->isWritable());
}

QTEST_MAIN(TestBoardScene)
#include "tst_boardscene.moc"
