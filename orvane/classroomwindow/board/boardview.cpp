/*
 * Hosts a board scene in a scrollable widget and connects it with the rest of the board. Sync
 * events and graph records go to the event handler, while ink records and pen input go straight to
 * the scene, pen points after being shifted by the scroll position. Tool mode and the operable and
 * writable states are set here and passed on to the scene, together with the cursor, mouse
 * tracking and scroll bars that belong to the widget. Setting the view id registers the view with
 * its context's manager, and the destructor unregisters it.
 */
#include "orvane/classroomwindow/board/boardview.h"

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardeventhandler.h"
#include "orvane/classroomwindow/board/boardgraphrecords.h"
#include "orvane/classroomwindow/board/boardpenevent.h"
#include "orvane/classroomwindow/board/boardpictureobject.h"
#include "orvane/classroomwindow/board/boardgeometry.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardtoolicons.h"
#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "orvane/classroomwindow/board/boardwritinglayer.h"
#include "orvane/classroomwindow/board/boardwritingraster.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <cmath>

namespace OV {

// Without a context of its own, the view uses the default one.
BoardView::BoardView(bool transparentWhenIdle, const QColor &background, QWidget *parent)
    : BoardView(nullptr, transparentWhenIdle, background, parent)
{
}

BoardView::BoardView(BoardContext *context, bool transparentWhenIdle, const QColor &background,
                     QWidget *parent)
    : QGraphicsView(parent)
    , m_transparentWhenIdle(transparentWhenIdle)
    , m_context(context ? context : BoardContext::defaultContext())
{
    // Owned by the view as its QObject parent.
    m_scene = new BoardScene(this);
    setScene(m_scene);
    m_eventHandler = new BoardEventHandler(this);
    setAcceptDrops(false);
    setRenderHint(QPainter::Antialiasing, true);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Scene coordinates equal viewport coordinates plus the scroll position.
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // With touch events off, Qt delivers touches as mouse events, so the board has one kind of
    // input to handle.
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents, false);
    viewport()->setAttribute(Qt::WA_TouchPadAcceptSingleTouchEvents, false);
    // QColor::name() drops the alpha, so transparent would come out as black if it weren't handled
    // apart.
    const QString colour = background == QColor(Qt::transparent) ? QStringLiteral("transparent")
                                                                 : background.name();
    setStyleSheet(QStringLiteral("QGraphicsView{ border:none; background-color:%1 }").arg(colour));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &BoardView::yOffsetChanged);
}

// Uses the context, which must therefore outlive the view. The call is made even if no id was ever
// set.
BoardView::~BoardView()
{
    if (BoardViewManager *manager = m_context->viewManager())
        manager->unregisterView(this);
}

BoardEventSender *BoardView::eventSender() const
{
    return m_eventHandler;
}

void BoardView::setViewId(quint16 id)
{
    m_viewId = id;
    // The handler gets the id before the view is registered. The cast keeps the bits, so 40000
    // becomes -25536; applyBoardSyncEvent converts object ids the same way.
    m_eventHandler->setBoardId(qint16(id));
    if (BoardViewManager *manager = m_context->viewManager())
        manager->registerView(this);
}

// objectId matters only for a deletion and event only for an addition or update. Unknown kinds are
// ignored.
void BoardView::applyBoardSyncEvent(int kind, quint16 objectId, const BoardSyncEvent *event)
{
    if (!m_eventHandler)
        return;
    switch (kind) {
    case BoardSyncClear:
        m_eventHandler->clearObjects();
        break;
    case BoardSyncDelete:
        m_eventHandler->removeObject(qint16(objectId));
        break;
    case BoardSyncAddOrUpdate:
        m_eventHandler->applyObjectEvent(event);
        break;
    default:
        break;
    }
}

void BoardView::replayInkRecord(const BoardInkRecord &record)
{
    if (m_scene)
        m_scene->applyInkRecord(record, false);
}

void BoardView::dispatchPenEvent(PenEvent *event)
{
    // A move that stays on its point adds nothing and is not sent.
    if (!event || !m_scene || !event->isSignificant())
        return;
    // Pen points are relative to the visible part of the board.
    const QScrollBar *h = horizontalScrollBar();
    // With the board scrolled down by 300, a pen point at (10, 20) becomes (10, 320). The shift is
    // made on a local copy that lives only until the scene has handled it.
    PenEvent moved = event->translated(h ? h->value() : 0, yOffset());
    m_scene->handlePenEvent(&moved);
}

void BoardView::handleGraphRecord(const QByteArray &record)
{
    if (m_eventHandler)
        m_eventHandler->applyGraphRecord(record);
}

int BoardView::yOffset() const
{
    const QScrollBar *bar = verticalScrollBar();
    return bar ? bar->sliderPosition() : 0;
}

void BoardView::setYOffset(int offset)
{
    // A negative offset is ignored, while one beyond the end stops at the scroll bar's maximum.
    if (offset < 0)
        return;
    if (QScrollBar *bar = verticalScrollBar())
        bar->setSliderPosition(offset);
}

QRect BoardView::visibleRect() const
{
    const QScrollBar *h = horizontalScrollBar();
    const QScrollBar *v = verticalScrollBar();
    // The position is that of the scroll bars, the size that of the whole view widget rather than
    // of its viewport.
    return QRect(h ? h->sliderPosition() : 0, v ? v->sliderPosition() : 0, width(), height());
}

void BoardView::setSceneSize(const QSize &size)
{
    if (m_scene)
        m_scene->setSceneRect(0, 0, size.width(), size.height());
}

void BoardView::setAspect(int pageCount, double ratio)
{
    m_aspectPageCount = pageCount;
    // The finite check is needed for NaN, which compares false with the minimum, and for infinity.
    // Only the magnitude is tested, so a negative ratio can pass.
    m_aspectRatio = std::fabs(ratio) <= kBoardMinimumRatio || !std::isfinite(ratio) ? kDefaultAspectRatio
                                                                              : ratio;
    // Both values are stored before the scene fits itself again.
    if (m_scene)
        m_scene->fit();
}

int BoardView::toolMode() const
{
    return m_scene ? m_scene->toolMode() : BoardToolNone;
}

void BoardView::setToolMode(int mode)
{
    if (m_scene)
        m_scene->setToolMode(mode);
    applyToolCursor(mode);
    // The pointer tool needs moves without a pressed button; the other tools do without them.
    setMouseTracking(mode == BoardToolPointer);
    // With no tool chosen, a view made with transparentWhenIdle lets the mouse through to the
    // widgets beneath it.
    if (m_transparentWhenIdle)
        setAttribute(Qt::WA_TransparentForMouseEvents, mode == BoardToolNone);
}

void BoardView::applyToolCursor(int mode)
{
    BoardToolIconCache *icons = boardToolIcons();
    // Remains for modes without a cursor of their own and for images that are missing.
    QCursor cursor(Qt::ArrowCursor);
    switch (mode) {
    case BoardToolSelect:
        cursor = icons->cursor(BoardIconSelect, QPoint(0, 0));
        break;
    case BoardToolAreaErase:
        // Hot spots refer to the 32 × 32 cursor: (0, 16) is the middle of the left edge, (16, 16)
        // the centre.
        cursor = icons->cursor(BoardIconEraser, QPoint(0, 16));
        break;
    case BoardToolPointer:
        cursor = icons->cursor(BoardIconPointer, QPoint(16, 16));
        break;
    case BoardToolText:
        cursor = QCursor(Qt::IBeamCursor);
        break;
    case BoardToolShape:
        cursor = QCursor(Qt::CrossCursor);
        break;
    case BoardToolPen: {
        // The colour when the mode is set picks the pen.
        const int icon = boardPenIconForColorIndex(
            boardColorIndex(m_context->globalData()->writingColor()));
        // A colour without a pen icon gives 0 and keeps the arrow.
        if (icon != 0)
            cursor = icons->cursor(icon, QPoint(0, 0));
        break;
    }
    default:
        break;
    }
    // Set on the viewport, since that is the widget under the mouse.
    viewport()->setCursor(cursor);
}

void BoardView::setOperable(bool on)
{
    m_operable = on;
    if (m_scene)
        m_scene->setOperable(on);
    // Disabling stops only the user from scrolling; setYOffset still works.
    horizontalScrollBar()->setEnabled(on);
    verticalScrollBar()->setEnabled(on);
}

void BoardView::setWritable(bool on)
{
    m_writable = on;
    if (m_scene)
        m_scene->setWritable(on);
}

void BoardView::suspend()
{
    if (m_scene)
        m_scene->suspend();
}

void BoardView::resume()
{
    if (m_scene)
        m_scene->resume();
}

void BoardView::mousePressEvent(QMouseEvent *event)
{
    // The scene handles the press first. The accept comes afterwards because the base class may
    // leave the event ignored, and Qt would then offer it to the parent widget.
    QGraphicsView::mousePressEvent(event);
    // Presses never reach the widget below.
    event->accept();
}

void BoardView::mouseReleaseEvent(QMouseEvent *event)
{
    QGraphicsView::mouseReleaseEvent(event);
    event->accept();
}

void BoardView::keyPressEvent(QKeyEvent *event)
{
    // A view that is neither operable nor writable skips both the scene and the scrolling keys.
    // QWidget's handler ignores the key, so it goes on to the parent.
    if (m_operable || m_writable)
        QGraphicsView::keyPressEvent(event);
    else
        QWidget::keyPressEvent(event);
}

void BoardView::keyReleaseEvent(QKeyEvent *event)
{
    if (m_operable || m_writable)
        QGraphicsView::keyReleaseEvent(event);
    else
        QWidget::keyReleaseEvent(event);
}

void BoardView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    // The scene follows the size of the view, so a size given through setSceneSize lasts only
    // until the next resize.
    if (m_scene)
        m_scene->setSceneRect(0, 0, width(), height());
}

void BoardView::paintEvent(QPaintEvent *event)
{
    // Finished strokes come from the writing layer's tiles, at whole device pixels only.
    BoardWritingLayer *writing = m_scene ? m_scene->writingLayer() : nullptr;
    // A ratio of 2.0 equals its floor and uses the raster; 1.25 does not, and the strokes are then
    // painted without it.
    const qreal ratio = viewport()->devicePixelRatioF();
    BoardWritingRaster *raster = writing && writing->isRasterCacheEnabled()
                                         && ratio == std::floor(ratio)
                                     ? writing->raster()
                                     : nullptr;
    // The same pointer guards both calls, so each begin around the base class's painting has its
    // end.
    if (raster)
        raster->beginViewPaint();
    QGraphicsView::paintEvent(event);
    if (raster)
        raster->endViewPaint();
}

void BoardView::tabletEvent(QTabletEvent *event)
{
    // Ignored, so the board gets the mouse events Qt makes of it.
    QWidget::tabletEvent(event);
}

// --- pictures, media and uploads -----------------------------------------------------------

int BoardView::insertPicture(const QString &pathOrUrl)
{
    setFocus(Qt::OtherFocusReason);
    if (!m_scene)
        return -1;
    // The prefix covers https as well. Such addresses skip the clipboard and go straight to the
    // scene.
    if (!pathOrUrl.startsWith(QLatin1String("http"))) {
        // Offered, not decoded: a photo is decoded whole only if somebody pastes it.
        QSize size;
        // The size itself isn't used; reading it shows that the file is a picture. If it can't be
        // read, the clipboard keeps its content and the scene is still asked to insert the path.
        if (readBoardPictureSize(pathOrUrl, &size)) {
            if (QClipboard *clipboard = QGuiApplication::clipboard())
                clipboard->setMimeData(new BoardPictureMimeData(pathOrUrl));
        }
    }
    return m_scene->insertPicture(pathOrUrl);
}

void BoardView::insertMedia(int kind, const QString &url, const QString &name)
{
    setFocus(Qt::OtherFocusReason);
    if (m_scene)
        m_scene->insertMedia(kind, url, name);
}

void BoardView::notifyUploadFinished(int uploadId, const QString &url)
{
    // The call is static, so the upload id is not tied to this view's scene; m_scene only decides
    // whether the notice is passed on.
    if (m_scene)
        BoardScene::notifyUploaded(uploadId, url);
}

void BoardView::activateMultimedia()
{
    if (m_scene)
        m_scene->activate();
}

} // namespace OV
