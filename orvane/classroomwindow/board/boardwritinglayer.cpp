/*
 * Turns pen events, mouse events and received segments into stroke units held by id in m_units,
 * and reports local samples through writed. Pen and received strokes grow segment by segment,
 * while a local mouse stroke is drawn on the canvas and hands its unit a path at the end. A rest
 * during a stroke fires the idle timer, which tries to swap the stroke for a recognised shape.
 * Units report their changes back here and move from Drawn to Waiting to Baked, where the raster
 * paints them from tiles. Baking goes in writing order, so a stroke does not sink below an older
 * one it meets.
 */
#include "orvane/classroomwindow/board/boardwritinglayer.h"
#include "orvane/classroomwindow/board/boardrecognizedobjects.h"

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardshaperecognizer.h"
#include "orvane/classroomwindow/board/boardstandardobject.h"
#include "orvane/classroomwindow/board/boardview.h"
#include "orvane/classroomwindow/board/boardwritingcanvas.h"
#include "orvane/classroomwindow/board/boardwritingraster.h"
#include "orvane/classroomwindow/board/boardwritingunit.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace OV {

namespace {

Q_LOGGING_CATEGORY(lcWriting, "ov.board.writing")

BoardRecognizedObjectFactory &recognizedFactory()
{
    static BoardRecognizedObjectFactory factory = createRecognizedBoardObject;
    return factory;
}

// Empty border on each side of a saved sample, in pixels; it also leaves room for the pen width,
// which the path's box does not include.
constexpr int kSampleMargin = 25;

// Milliseconds since the first call, which itself returns about 0. Only differences mean anything:
// strokeChanged stores one value and sweepFinished subtracts it from another.
qint64 nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

void setBoardRecognizedObjectFactory(BoardRecognizedObjectFactory factory)
{
    recognizedFactory() = factory ? std::move(factory) : createRecognizedBoardObject;
}

BoardWritingLayer::BoardWritingLayer(QGraphicsScene *scene)
    : BoardLayer(true, scene)
{
    // writed passes BoardWritingData by value; Qt needs the type registered to copy it into a
    // queued connection.
    qRegisterMetaType<BoardWritingData>("BoardWritingData");
    m_raster = new BoardWritingRaster(this);
    // Repeats until m_drawn is empty; strokeChanged, strokeLookChanged and setRasterCacheEnabled
    // start it again.
    m_finishTimer = new QTimer(this);
    m_finishTimer->setInterval(kFinishSweepMs);
    connect(m_finishTimer, &QTimer::timeout, this, &BoardWritingLayer::sweepFinished);
    m_bakeTimer = new QTimer(this);
    m_bakeTimer->setSingleShot(true);
    m_bakeTimer->setInterval(0);
    connect(m_bakeTimer, &QTimer::timeout, this, &BoardWritingLayer::bakeWaiting);
    setUpRecognition();
    // Canvas creation waits for the event loop, and then for the view's ready signal if the view
    // is not ready yet. With this as context the call is dropped if the layer is deleted first. If
    // there is no view at that moment, no canvas is made here.
    QTimer::singleShot(0, this, [this] {
        BoardView *view = boardView();
        if (!view)
            return;
        if (view->isReady())
            createCanvas();
        else
            connect(view, &BoardView::ready, this, &BoardWritingLayer::createCanvas,
                    Qt::UniqueConnection);
    });
}

BoardWritingLayer::~BoardWritingLayer() = default;

// --- canvas --------------------------------------------------------------------------------

void BoardWritingLayer::createCanvas()
{
    BoardView *view = boardView();
    if (m_canvas || !view)
        return;
    BoardGlobalData *data = boardContext()->globalData();
    m_canvas = new BoardWritingCanvas(this);
    m_canvas->setSize(view->viewSize());
    m_canvas->setPosition(QPointF(0, view->yOffset()));
    m_canvas->setWidth(data->writingWidth());
    m_canvas->setColor(data->writingColor());
    connect(m_canvas, &BoardWritingCanvas::pathReady, this,
            &BoardWritingLayer::buildSmoothWritingUnit);
    connect(data, &BoardGlobalData::writingWidthChanged, m_canvas,
            [this, data] { m_canvas->setWidth(data->writingWidth()); });
    connect(data, &BoardGlobalData::writingColorChanged, m_canvas,
            [this, data] { m_canvas->setColor(data->writingColor()); });
    connect(view, &BoardView::yOffsetChanged, m_canvas,
            [this](int offset) { m_canvas->setPosition(QPointF(0, offset)); });
    // Only the pen tool shows it.
    auto *s = boardScene();
    if (s && s->toolMode() == BoardToolPen)
        m_canvas->showCanvas();
}

void BoardWritingLayer::showCanvas()
{
    if (m_canvas)
        m_canvas->showCanvas();
}

// Ends both local strokes as they stand. clearAndHide comes first because buildSmoothWritingUnit
// accepts a path only while m_mouseStroke is set.
void BoardWritingLayer::hideCanvas()
{
    // A mouse stroke in progress takes the path drawn so far.
    if (m_canvas)
        m_canvas->clearAndHide();
    // The raw pointers are kept because the members are cleared before the strokes are finished:
    // isBakeable refuses a unit that is still the current pen or mouse stroke. Null pointers are
    // fine, finishStroke ignores them.
    BoardAbstractWritingUnit *pen = m_penStroke.data();
    BoardAbstractWritingUnit *mouse = m_mouseStroke.data();
    m_penStroke.clear();
    m_mouseStroke.clear();
    stopIdleTimer();
    finishStroke(pen);
    finishStroke(mouse);
}

void BoardWritingLayer::updateTransform()
{
    BoardLayer::updateTransform();
    // The tiles depend on the layer's area, so the raster drops its tile space at every transform
    // update, even before a canvas exists.
    m_raster->layerResized();
    BoardView *view = boardView();
    if (!m_canvas || !view)
        return;
    BoardGlobalData *data = boardContext()->globalData();
    m_canvas->setSize(view->viewSize());
    m_canvas->setWidth(data->writingWidth());
    m_canvas->setColor(data->writingColor());
}

// --- recognition set-up --------------------------------------------------------------------

void BoardWritingLayer::setOperable(bool on)
{
    if (on)
        setUpRecognition();
    else
        tearDownRecognition();
}

void BoardWritingLayer::setUpRecognition()
{
    if (m_idleTimer || m_recognizer)
        return;
    BoardGlobalData *data = boardContext()->globalData();
    // A user who is neither teacher nor authorised gets no timer and no recognizer, and
    // restartIdleTimer and stopIdleTimer then do nothing. Rights are read only here, at set-up.
    if (!data->isTeacher(-1) && !data->isBoardAuthorised(-1))
        return;
    m_idleTimer.reset(new QTimer);
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setInterval(data->hasAiItems() ? kSampleIdleInterval : kIdleInterval);
    connect(m_idleTimer.get(), &QTimer::timeout, this, &BoardWritingLayer::createRecognizedObject);
    m_recognizer.reset(new ShapeRecognizer);
}

void BoardWritingLayer::tearDownRecognition()
{
    m_idleTimer.reset();
    m_recognizer.reset();
}

void BoardWritingLayer::restartIdleTimer()
{
    if (m_idleTimer)
        m_idleTimer->start();
}

void BoardWritingLayer::stopIdleTimer()
{
    if (m_idleTimer)
        m_idleTimer->stop();
}

// --- local input ---------------------------------------------------------------------------

void BoardWritingLayer::handlePenEvent(PenEvent *event)
{
    if (!event)
        return;
    BoardGlobalData *data = boardContext()->globalData();
    const QPointF p = sceneToLayer(event->previousPoint());
    const QPointF c = sceneToLayer(event->currentPoint());
    switch (event->kind()) {
    case PenEvent::PenDown:
        // A second pen down without a pen up keeps the stroke already begun instead of orphaning
        // it.
        if (m_penStroke)
            return;
        {
            // The stroke begins with the first move: pen down carries no position of its own.
            auto *unit = new BoardPlainWritingUnit(kPenDownWidth, data->writingColor(),
                                                   data->nextStrokeSerial(), data->localUid(),
                                                   this);
            m_units.insert(unit->uniqueId(), unit);
            m_penStroke = unit;
        }
        break;
    case PenEvent::PenMove: {
        // Moves after the stroke was erased or replaced by a shape are ignored until the next pen
        // down.
        if (!m_penStroke)
            return;
        const double w = boardPenLevelForWidth(data->writingWidth()) * event->pressure();
        BoardPlainWritingUnit *unit = m_penStroke;
        unit->setWidth(w);
        unit->addSegment(p, c);
        if (!unit->isVisible())
            unit->show();
        BoardWritingData d;
        d.flags = 1;
        d.width = w;
        d.color = unit->color();
        d.serial = unit->serial();
        d.uid = unit->ownerUid();
        d.previousPoint = event->previousPoint();
        d.currentPoint = event->currentPoint();
        emit writed(d);
        // Small trembling must not put off recognition: a move of 0.6 leaves the timer running,
        // one of 1.5 starts it anew. Only moves start the timer, so a pen down alone does not lead
        // to recognition.
        if (event->length() > kIdleMoveLength)
            restartIdleTimer();
        break;
    }
    case PenEvent::PenHover: {
        BoardWritingData d;
        d.flags = 3;
        d.width = event->pressure() * boardPenLevelForWidth(data->writingWidth());
        d.color = data->writingColor();
        d.serial = 0;
        d.uid = data->localUid();
        d.previousPoint = event->previousPoint();
        d.currentPoint = event->currentPoint();
        emit writed(d);
        break;
    }
    case PenEvent::PenUp: {
        if (!m_penStroke)
            return;
        saveStrokeSample(m_penStroke);
        BoardAbstractWritingUnit *unit = m_penStroke.data();
        m_penStroke.clear();
        stopIdleTimer();
        finishStroke(unit);
        break;
    }
    default:
        break;
    }
}

void BoardWritingLayer::onMousePress(QGraphicsSceneMouseEvent *event)
{
    // One local stroke at a time: a press during a pen stroke starts nothing, and onMouseMove and
    // onMouseRelease are held back by m_penStroke in the same way.
    if (m_penStroke || m_mouseStroke)
        return;
    if (m_canvas)
        m_canvas->onMousePress(event);
    BoardGlobalData *data = boardContext()->globalData();
    // The unit starts without a path and is not shown here. Its serial is taken now so that each
    // segment sent by onMouseMove can name the stroke; its path arrives through
    // buildSmoothWritingUnit.
    auto *unit = new BoardSmoothWritingUnit(data->writingWidth(), data->writingColor(),
                                            data->nextStrokeSerial(), data->localUid(), this);
    m_units.insert(unit->uniqueId(), unit);
    m_mouseStroke = unit;
}

void BoardWritingLayer::onMouseMove(QGraphicsSceneMouseEvent *event)
{
    if (m_penStroke || !m_mouseStroke || !event)
        return;
    if (m_canvas)
        m_canvas->onMouseMove(event);
    BoardSmoothWritingUnit *unit = m_mouseStroke;
    BoardWritingData d;
    d.flags = 4;
    d.width = unit->width();
    d.color = unit->color();
    d.serial = unit->serial();
    d.uid = unit->ownerUid();
    d.previousPoint = event->lastScenePos();
    d.currentPoint = event->scenePos();
    emit writed(d);
    // Unlike the pen, the mouse restarts the timer with any move, however short.
    restartIdleTimer();
}

void BoardWritingLayer::onMouseRelease(QGraphicsSceneMouseEvent *event)
{
    if (m_penStroke || !m_mouseStroke)
        return;
    // The order matters here. The sample reads the canvas path of the running stroke, so it is
    // saved before the cangets the release. The canvas gets the release while m_mouseStroke is
    // still set, since buildSmoothWritingUnit drops a path without one. Only after that does an
    // empty path mean a click.
    saveStrokeSample(m_mouseStroke);
    if (m_canvas)
        m_canvas->onMouseRelease(event);
    // A click draws nothing: its empty unit goes, so clicks leave nothing behind.
    BoardSmoothWritingUnit *unit = m_mouseStroke;
    if (unit && unit->path().isEmpty()) {
        const quint64 id = unit->uniqueId();
        m_units.remove(id);
        unit->destroy();
        unit = nullptr;
    }
    m_mouseStroke.clear();
    stopIdleTimer();
    finishStroke(unit);
}

void BoardWritingLayer::buildSmoothWritingUnit(QPainterPath path)
{
    // A path that arrives after the stroke was erased or ended has no unit to go to and is
    // dropped.
    if (!m_mouseStroke)
        return;
    m_mouseStroke->setPath(path);
    m_mouseStroke->show();
}

// --- received ------------------------------------------------------------------------------

void BoardWritingLayer::applyRemoteSegment(const BoardWritingData &d)
{
    // Going through quint32 stops sign extension: uid -1 fills only the low half, as 4294967295,
    // instead of overwriting the serial bits. Serial 3 and uid 7 give 12884901895.
    const quint64 id = (quint64(quint32(d.serial)) << 32) | quint64(quint32(d.uid));
    // Segments still on their way when a stroke is erased would otherwise create it anew.
    if (m_erased.contains(id))
        return;
    const double width = d.width == 0 ? kDefaultRemoteWidth : d.width;
    BoardAbstractWritingUnit *unit = m_units.value(id);
    bool created = false;
    if (!unit) {
        // Only the first segment's flag picks the kind of unit; later segments go to the same unit
        // whatever their flags say.
        if (d.flags & 4)
            unit = new BoardSmoothWritingUnit(width, d.color, d.serial, d.uid, this);
        else
            unit = new BoardPlainWritingUnit(width, d.color, d.serial, d.uid, this);
        m_units.insert(id, unit);
        created = true;
        // A writer writes one stroke at a time: the one before is finished.
        const auto previous = m_writerStroke.find(d.uid);
        // If writer 7 has serial 3 on record and sends serial 4, stroke 3 is finished at once and
        // 4 takes its place. If stroke 3 was erased meanwhile, the lookup gives null and
        // finishStroke does nothing.
        if (previous != m_writerStroke.end()) {
            finishStroke(m_units.value(previous.value()).data());
            previous.value() = id;
        } else {
            m_writerStroke.insert(d.uid, id);
        }
    }
    unit->setWidth(width);
    unit->addSegment(sceneToLayer(d.previousPoint), sceneToLayer(d.currentPoint));
    if (created)
        unit->show();
}

bool BoardWritingLayer::removeWriting(quint64 uniqueId)
{
    const auto it = m_units.find(uniqueId);
    if (it == m_units.end())
        return false;
    QPointer<BoardAbstractWritingUnit> unit = it.value();
    m_units.erase(it);
    if (!unit)
        return false;
    m_erased.insert(uniqueId);
    // Compared before destroy, since the QPointer members can become null once the unit is
    // deleted.
    const bool wasPen = unit == m_penStroke;
    const bool wasMouse = unit == m_mouseStroke;
    unit->destroy();
    if (wasPen)
        m_penStroke.clear();
    if (wasMouse) {
        m_mouseStroke.clear();
        if (m_canvas)
            m_canvas->clear();
    }
    return true;
}

void BoardWritingLayer::erase(quint64 uniqueId)
{
    if (removeWriting(uniqueId))
        emit erased(uniqueId);
}

BoardAbstractWritingUnit *BoardWritingLayer::unit(quint64 uniqueId) const
{
    return m_units.value(uniqueId).data();
}

QList<BoardAbstractWritingUnit *> BoardWritingLayer::units() const
{
    QList<BoardAbstractWritingUnit *> list;
    for (const QPointer<BoardAbstractWritingUnit> &u : m_units) {
        if (u)
            list.append(u.data());
    }
    return list;
}

BoardAbstractWritingUnit *BoardWritingLayer::penStroke() const
{
    return m_penStroke.data();
}

BoardAbstractWritingUnit *BoardWritingLayer::mouseStroke() const
{
    return m_mouseStroke.data();
}

// --- finished strokes as pixels -------------------------------------------------------------

void BoardWritingLayer::setRasterCacheEnabled(bool on)
{
    if (on == m_rasterEnabled)
        return;
    m_rasterEnabled = on;
    if (on) {
        if (!m_drawn.isEmpty())
            m_finishTimer->start();
        return;
    }
    // Back in their order, so they stack as they were written.
    QList<BoardAbstractWritingUnit *> baked;
    for (const QPointer<BoardAbstractWritingUnit> &u : qAsConst(m_units)) {
        if (u && u->rasterState() == BoardAbstractWritingUnit::RasterBaked)
            baked.append(u.data());
    }
    std::sort(baked.begin(), baked.end(),
              [](const BoardAbstractWritingUnit *a, const BoardAbstractWritingUnit *b) {
                  return a->order() < b->order();
              });
    // strokeLookChanged makes each one an item again. m_rasterEnabled is already false, so
    // isBakeable refuses them from now on.
    for (BoardAbstractWritingUnit *u : qAsConst(baked))
        strokeLookChanged(u);
}

void BoardWritingLayer::finishStrokes()
{
    // Only states change in this loop. m_drawn loses its entries in bakeWaiting, once the
    // iteration is over.
    for (quint64 id : qAsConst(m_drawn)) {
        BoardAbstractWritingUnit *u = m_units.value(id).data();
        if (u && u->rasterState() == BoardAbstractWritingUnit::RasterDrawn && u != m_penStroke
            && u != m_mouseStroke) {
            u->setRasterState(BoardAbstractWritingUnit::RasterWaiting);
            m_waiting.append(u);
        }
    }
    bakeWaiting();
}

// Returns a changed stroke to Drawn and starts its idle time again, so a stroke that keeps growing
// stays an item until it rests.
void BoardWritingLayer::strokeChanged(BoardAbstractWritingUnit *unit)
{
    unit->setLastChange(nowMs());
    switch (unit->rasterState()) {
    case BoardAbstractWritingUnit::RasterDrawn:
        return;
    case BoardAbstractWritingUnit::RasterBaked:
        // Under later strokes it is repainted in place, so it stays under them.
        if (m_raster->isUnderLaterStrokes(unit)) {
            m_raster->refresh(unit);
            return;
        }
        m_raster->take(unit);
        break;
    case BoardAbstractWritingUnit::RasterWaiting:
        m_waiting.removeOne(unit);
        break;
    case BoardAbstractWritingUnit::RasterNone:
        break;
    }
    unit->setRasterState(BoardAbstractWritingUnit::RasterDrawn);
    m_drawn.insert(unit->uniqueId());
    if (!m_finishTimer->isActive())
        m_finishTimer->start();
}

// Selection, opacity and visibility are not in the tiles, so a baked stroke must become an item to
// show them. A waiting one stays waiting; the sweep started here tries it again, for instance once
// it is deselected.
void BoardWritingLayer::strokeLookChanged(BoardAbstractWritingUnit *unit)
{
    if (unit->rasterState() == BoardAbstractWritingUnit::RasterBaked) {
        m_raster->take(unit);
        unit->setRasterState(BoardAbstractWritingUnit::RasterDrawn);
        unit->setLastChange(nowMs());
        m_drawn.insert(unit->uniqueId());
    }
    if (!m_drawn.isEmpty() && !m_finishTimer->isActive())
        m_finishTimer->start();
}

void BoardWritingLayer::strokeRemoved(BoardAbstractWritingUnit *unit)
{
    if (unit->rasterState() == BoardAbstractWritingUnit::RasterBaked)
        m_raster->forget(unit);
    else if (unit->rasterState() == BoardAbstractWritingUnit::RasterWaiting)
        m_waiting.removeOne(unit);
    m_drawn.remove(unit->uniqueId());
    unit->setRasterState(BoardAbstractWritingUnit::RasterNone);
}

void BoardWritingLayer::finishStroke(BoardAbstractWritingUnit *unit)
{
    // Only a Drawn stroke can move on: one already waiting is not listed twice, and a baked one
    // has nothing to finish.
    if (!unit || unit->rasterState() != BoardAbstractWritingUnit::RasterDrawn)
        return;
    unit->setRasterState(BoardAbstractWritingUnit::RasterWaiting);
    m_waiting.append(unit);
    if (!m_bakeTimer->isActive())
        m_bakeTimer->start();
}

bool BoardWritingLayer::isBakeable(const BoardAbstractWritingUnit *unit) const
{
    // The tiles are painted without item opacity, so only a stroke at exactly 1.0 looks the same
    // there. An empty path has nothing to bake.
    return m_rasterEnabled && unit->scene() && unit != m_penStroke && unit != m_mouseStroke
           && unit->isVisible() && !unit->isSelected() && unit->opacity() == 1.0
           && !unit->path().isEmpty();
}

void BoardWritingLayer::bakeWaiting()
{
    m_bakeTimer->stop();
    if (m_waiting.isEmpty())
        return;
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [](const QPointer<BoardAbstractWritingUnit> &u) {
                                       return u.isNull();
                                   }),
                    m_waiting.end());
    std::sort(m_waiting.begin(), m_waiting.end(),
              [](const QPointer<BoardAbstractWritingUnit> &a,
                 const QPointer<BoardAbstractWritingUnit> &b) { return a->order() < b->order(); });
    // An older stroke still drawn as an item would end up above a baked one where they
    // meet: the strokes being written, and the waiting ones that stay waiting.
    struct Blocker
    {
        quint64 order;
        QRectF area;
    };
    QVector<Blocker> blockers;
    // m_drawn also holds the ids of waiting strokes. These are left out here and join the blockers
    // below only when they are refused. A hidden stroke blocks nothing.
    for (quint64 id : qAsConst(m_drawn)) {
        const BoardAbstractWritingUnit *u = m_units.value(id).data();
        if (u && u->rasterState() == BoardAbstractWritingUnit::RasterDrawn && u->isVisible())
            blockers.append({u->order(), u->mapRectToParent(u->boundingRect())});
    }
    QVector<QPointer<BoardAbstractWritingUnit>> still;
    // Oldest first, so a refused stroke can hold back the newer ones over it. With 5 still being
    // written, 7 waiting across 5 and 9 waiting across 7: 7 is blocked by 5 and becomes a blocker,
    // so 9 waits too. A stroke 10 that meets none of them is baked now.
    for (const QPointer<BoardAbstractWritingUnit> &waiting : qAsConst(m_waiting)) {
        BoardAbstractWritingUnit *unit = waiting.data();
        const QRectF area = unit->mapRectToParent(unit->boundingRect());
        bool blocked = !isBakeable(unit);
        for (int i = 0; !blocked && i < blockers.size(); ++i)
            blocked = blockers[i].order < unit->order() && blockers[i].area.intersects(area);
        if (blocked) {
            still.append(waiting);
            if (unit->isVisible())
                blockers.append({unit->order(), area});
            continue;
        }
        m_raster->bake(unit);
        unit->setRasterState(BoardAbstractWritingUnit::RasterBaked);
        m_drawn.remove(unit->uniqueId());
    }
    m_waiting = still;
}

void BoardWritingLayer::sweepFinished()
{
    const qint64 now = nowMs();
    for (auto it = m_drawn.begin(); it != m_drawn.end();) {
        BoardAbstractWritingUnit *u = m_units.value(*it).data();
        // An id without a live unit would keep the timer running for good.
        if (!u) {
            it = m_drawn.erase(it);
            continue;
        }
        // Time does not finish a local stroke, however long the pen rests. For a received stroke
        // last changed at 1000 ms, sweeps at 1250 and 1500 pass it by and the one at 1750 finishes
        // it, 750 being at least 600.
        if (u->rasterState() == BoardAbstractWritingUnit::RasterDrawn && u != m_penStroke
            && u != m_mouseStroke && now - u->lastChange() >= kFinishIdleMs) {
            u->setRasterState(BoardAbstractWritingUnit::RasterWaiting);
            m_waiting.append(u);
        }
        ++it;
    }
    bakeWaiting();
    // Waiting strokes are still in m_drawn, so the timer goes on while any of them is blocked.
    if (m_drawn.isEmpty())
        m_finishTimer->stop();
}

// --- recognition ---------------------------------------------------------------------------

QPainterPath BoardWritingLayer::currentStrokePath(BoardAbstractWritingUnit **unit) const
{
    if (m_penStroke) {
        *unit = m_penStroke.data();
        return m_penStroke->path();
    }
    // A mouse stroke's unit gets its path only from the canvas at the end, so until then the
    // canvas is asked; without a canvas there is no current path.
    if (m_mouseStroke && m_canvas) {
        *unit = m_mouseStroke.data();
        return m_canvas->layerPath();
    }
    *unit = nullptr;
    return QPainterPath();
}

// Runs when the idle timer fires, that is, when the pen or mouse has rested during a stroke. Each
// way out before the end leaves the stroke as it is. On success the erase also clears m_penStroke
// or m_mouseStroke, so further moves are ignored until the next press.
void BoardWritingLayer::createRecognizedObject()
{
    BoardAbstractWritingUnit *unit = nullptr;
    const QPainterPath path = currentStrokePath(&unit);
    if (!unit || path.isEmpty() || !m_recognizer)
        return;
    const ShapeRecognizer::Result answer = m_recognizer->recognize(path);
    if (answer.first == ShapeRecognizer::None)
        return;
    BoardScene *s = boardScene();
    const BoardRecognizedObjectFactory &factory = recognizedFactory();
    if (!s || !s->objectLayer() || !factory)
        return;
    BoardRecognizedShape shape;
    shape.code = answer.first;
    shape.vertices = answer.second;
    shape.strokeRect = path.boundingRect();
    shape.width = unit->width();
    shape.color = unit->color();
    BoardStandardObject *object = factory(shape, s->objectLayer());
    if (!object) {
        qCDebug(lcWriting) << "no object for recognition code" << answer.first;
        return;
    }
    // Without a free object id the shape cannot be shared: the stroke stays.
    if (!s->adoptLocalObject(object)) {
        qCWarning(lcWriting) << "no object id for a recognised shape; the stroke stays";
        delete object;
        return;
    }
    // The object is announced before the stroke goes. unit must not be used after erase, which
    // destroys it.
    emit object->created();
    erase(unit->uniqueId());
}

// Gives one path component whatever the label holds: "a/b" becomes a_b and "../x" becomes .._x.
// The tests for an empty name, "." and ".." come after the trimming, so " .. " is caught and
// becomes _.
QString BoardWritingLayer::sampleFolderName(const QString &label)
{
    QString name = label;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    name.remove(QChar(0));
    name = name.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("_");
    return name;
}

void BoardWritingLayer::saveStrokeSample(BoardAbstractWritingUnit *unit)
{
    BoardGlobalData *data = boardContext()->globalData();
    if (!unit || !data->hasAiItems())
        return;
    BoardAbstractWritingUnit *current = nullptr;
    // The path is that of the stroke in progress and is not looked up through unit, which gives
    // only the pen. Callers must therefore save the sample before they clear the stroke.
    const QPainterPath path = currentStrokePath(&current);
    if (path.isEmpty())
        return;
    const QRectF box = path.boundingRect();
    // A box of 100 by 40 gives 150 by 90 pixels. A straight horizontal line, with a box of height
    // 0, still gets 50 rows.
    const QSize size = box.adjusted(-kSampleMargin, -kSampleMargin, kSampleMargin, kSampleMargin)
                           .size()
                           .toSize();
    if (size.isEmpty())
        return;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(unit->pen());
        // Moves the box's top left corner to (25, 25): a box at (200, 300) is shifted by (-175,
        // -275).
        painter.drawPath(path.translated(QPointF(kSampleMargin, kSampleMargin) - box.topLeft()));
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                           + QStringLiteral("/Pelora/")
                           + sampleFolderName(data->currentAiItem()) + QLatin1Char('/');
    if (!QDir().mkpath(folder))
        return;
    const QString file = folder + QStringLiteral("%1.png").arg(QDateTime::currentMSecsSinceEpoch());
    if (image.save(file, "png"))
        m_lastSampleFile = file;
}

} // namespace OV
