// The tile's sizes, its place in the strip or on the canvas, the flights between them, and
// moving and scaling it with the mouse.
#include "orvane/classroomwindow/camera/peerview.h"

#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/peerfunctionview.h"
#include "orvane/classroomwindow/camera/peerviewarea.h"
#include "orvane/classroomwindow/camera/peerviewparts.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QAbstractAnimation>
#include <QMouseEvent>

#include <cmath>

namespace OV {

using namespace PeerViewParts;

QSize PeerView::stripTileSize(const QWidget *topLevel)
{
    if (!topLevel)
        return QSize(180, 135);
    // Multiplying before dividing keeps the precision of the integers: a screen width of 2560
    // gives 180 * 2560 / 1920 = 240, so the tile is 240 x 180.
    const int w = 180 * cameraScreenWidth(topLevel) / 1920;
    return QSize(w, w * 3 / 4);
}

// The standard tile is 320 wide on a canvas of 1487 and grows with it, always at 4:3. A canvas of
// 1000 gives 320 * 1000 / 1487 = 215 and a height of 161, both rounded down.
QSize PeerView::standardSize(const CameraContext *context)
{
    const int board = CameraContext::orDefault(const_cast<CameraContext *>(context))->canvasSize().width();
    if (board <= 0)
        return QSize(320, 240);
    const int w = 320 * board / 1487;
    return QSize(w, w * 3 / 4);
}

// --- between the strip and the canvas ------------------------------------------------------

// A linear flight of a tile's geometry. A property animation looks the property up, reads it
// and keeps a table of running animations on every start; a layout starts one per tile.
class TileFlight final : public QAbstractAnimation
{
public:
    TileFlight(QWidget *tile, QObject *parent) : QAbstractAnimation(parent), m_tile(tile) {}

    void setRoute(const QRect &from, const QRect &to)
    {
        m_from = from;
        m_to = to;
    }
    int duration() const override { return PeerViewAnimation::kFlyMs; }

protected:
    void updateCurrentTime(int ms) override
    {
        // ms is converted first so that the division is fractional; in integers the progress would
        // stay 0 until the very end.
        const qreal progress = qBound(qreal(0), qreal(ms) / duration(), qreal(1));
        const auto at = [progress](int from, int to) { return int(from + (to - from) * progress); };
        QRect r;
        // Each edge is interpolated by itself, so position and size reach the target together.
        r.setCoords(at(m_from.left(), m_to.left()), at(m_from.top(), m_to.top()),
                    at(m_from.right(), m_to.right()), at(m_from.bottom(), m_to.bottom()));
        m_tile->setGeometry(r);
    }

private:
    QWidget *m_tile;
    QRect m_from;
    QRect m_to;
};

PeerViewAnimation::PeerViewAnimation(PeerView *tile)
    : QObject(tile), m_tile(tile)
{
}

// Creates the flight on first use and reuses it afterwards. The done signal is bound at creation
// only, so a slot has to be paired with the same signal on every call.
TileFlight *PeerViewAnimation::make(TileFlight *&slot, void (PeerViewAnimation::*done)())
{
    if (!slot) {
        slot = new TileFlight(m_tile, this);
        // finished comes when a flight reaches its end, not when stop() cuts it short. The flag is
        // cleared before the signal goes out, so a receiver can start the next flight straight
        // away.
        connect(slot, &QAbstractAnimation::finished, this, [this, done] {
            m_animating = false;
            emit(this->*done)();
        });
    }
    return slot;
}

void PeerViewAnimation::start(TileFlight *animation, const QRect &target)
{
    // One flight moves the tile at a time.
    for (TileFlight *other : {m_fall, m_move, m_raise}) {
        if (other && other != animation && other->state() != QAbstractAnimation::Stopped)
            other->stop();
    }
    m_animating = true;
    // The route begins at the present geometry, so a tile stopped halfway goes on without a jump.
    // It has to be set before start(), which applies the first step at once.
    animation->setRoute(m_tile->geometry(), target);
    animation->start();
}

// Like startMove and startRaise, this does nothing while a flight is running. A caller that wants
// to replace the running flight calls stopAll first.
void PeerViewAnimation::startFall(const QRect &target)
{
    if (m_animating)
        return;
    start(make(m_fall, &PeerViewAnimation::fallAniFinished), target);
}

void PeerViewAnimation::startMove(const QRect &target)
{
    if (m_animating)
        return;
    start(make(m_move, &PeerViewAnimation::moveAniFinished), target);
}

void PeerViewAnimation::startRaise()
{
    if (m_animating)
        return;
    start(make(m_raise, &PeerViewAnimation::raiseAniFinished), m_raiseTarget);
}

void PeerViewAnimation::stopAll()
{
    // A stopped flight does not send finished, so the flag is cleared by hand; otherwise the next
    // start request would be ignored.
    m_animating = false;
    for (TileFlight *a : {m_fall, m_move, m_raise}) {
        if (a && a->state() == QAbstractAnimation::Running)
            a->stop();
    }
}

namespace {

int roundUpTo4(int v)
{
    // 161 becomes 161 + 4 - 1 = 164, while 160 stays as it is.
    return (v % 4) ? v + 4 - v % 4 : v;
}

} // namespace

namespace {

int canvasWidthOfWindow(const CameraContext *context)
{
    const CameraContext *c = CameraContext::orDefault(const_cast<CameraContext *>(context));
    // Without a window the result is -1. The callers treat it like a canvas with no width yet and
    // leave the size unscaled.
    return c->window() ? c->canvasSize().width() : -1;
}

} // namespace

QSize PeerView::scaledTileSize(const QSize &base, const CameraContext *context)
{
    if (base.isEmpty())
        return standardSize(context);
    const int canvas = canvasWidthOfWindow(context);
    if (canvas <= 0)
        return base;
    // base is measured on a canvas 1487 wide and its height is not used. On a canvas of 2000, a
    // base width of 400 gives 800000 / 1487 = 537 and a height of 402. The 64-bit product cannot
    // overflow.
    const int w = int(qint64(canvas) * base.width() / 1487);
    return QSize(w, w * 3 / 4);
}

QSize PeerView::baseTileSize(const QSize &pixels, const CameraContext *context)
{
    const int canvas = canvasWidthOfWindow(context);
    // An unlaid canvas has no scale yet; the size stays as it is.
    if (canvas <= 0)
        return pixels;
    // The reverse of scaledTileSize, also rounded down, so a round trip can lose a unit: 537
    // pixels on a canvas of 2000 give 399, not the 400 they came from.
    const int w = int(qint64(pixels.width()) * 1487 / canvas);
    return QSize(w, w * 3 / 4);
}

// Switches the tile's size limits, the requested video size and the movement limits to the new
// place. Any value other than OnCanvas counts as InStrip. A local teacher also reports the change
// to the room as the user's head state. The tile is not moved here; callers do that or start a
// flight.
void PeerView::setLocation(int location)
{
    m_location = location == OnCanvas ? OnCanvas : InStrip;
    ZoneFrameWrapper *room = m_context->room();
    const bool teacher = room && room->isLocalTeacher();
    if (m_location == InStrip) {
        const QSize strip = stripTileSize(window());
        setFixedSize(strip);
        elideName();
        changeResolutionRatio(strip);
        if (teacher && m_user.uid != 0)
            room->setUserHeadState(m_user.uid, false);
    } else {
        // The strip's fixed size set the minimum and the maximum alike, so both are opened again
        // here; otherwise the tile could not grow on the canvas.
        setMinimumSize(minimumTileSize());
        setMaximumSize(standardSize(m_context));
        elideName();
        changeResolutionRatio(standardSize(m_context));
        if (teacher && m_user.uid != 0)
            room->setUserHeadState(m_user.uid, true);
        // Kept for setMicStateToLast. It is taken before the landing turns the microphone on, so
        // the earlier state can be restored when the tile goes back.
        m_cameraWindowState = int(m_user.state);
    }
    setTopLimited(m_orientation == 1 || m_location == InStrip);
    updateMovable();
}

// Asks the room for video of the local user in a size that fits the tile; tiles of other users
// return at once.
void PeerView::changeResolutionRatio(const QSize &size)
{
    const CurrentUserSession *session = CurrentUserSession::instance();
    if (!session || m_user.uid == 0 || uint(session->uid()) != m_user.uid)
        return;
    if (size.width() <= 0 || size.height() <= 0)
        return;
    int w = size.width();
    int h = size.height();
    if (m_context->window()) {
        const int canvas = m_context->canvasSize().width();
        if (canvas <= 0)
            return;
        // Converts back to the 1487 scale, so the video size does not depend on the window's size.
        // A tile 537 wide on a canvas of 2000 gives 399 x 299, which is then rounded up to 400 x
        // 300.
        w = int(qint64(w) * 1487 / canvas);
        h = w * 3 / 4;
    }
    w = roundUpTo4(w);
    h = roundUpTo4(h);
    if (w <= 0 || h <= 0)
        return;
    qInfo() << "change ratio:" << QSize(w, h);
    if (RoomWire::IZoneFrame *frame = m_context->room() ? m_context->room()->zoneFrame() : nullptr) {
        RoomWire::Rect rect;
        rect.w = w;
        rect.h = h;
        frame->setVideoSize(&rect);
    }
}

void PeerView::scaleSize(const QSize &newCanvas, const QSize &oldCanvas)
{
    if (size().isEmpty() || newCanvas.isEmpty() || oldCanvas.isEmpty())
        return;
    const int w = int(qint64(newCanvas.width()) * width() / oldCanvas.width());
    const QSize s(w, w * 3 / 4);
    if (s.isEmpty())
        return;
    // The maximum goes first because resize() is cut to it. When the canvas grows from 1000 to
    // 1500, a tile 300 wide needs 450, which the old maximum may not allow.
    setMaximumSize(s);
    resize(s);
}

void PeerView::scalePosition(const QSize &newCanvas, const QSize &oldCanvas)
{
    if (m_location != OnCanvas || newCanvas.isEmpty() || oldCanvas.isEmpty())
        return;
    const double fx = double(newCanvas.width()) / oldCanvas.width();
    const double fy = double(newCanvas.height()) / oldCanvas.height();
    move(int(std::lround(x() * fx)), int(std::lround(y() * fy)));
}

void PeerView::setRaiseTarget(const QRect &rect)
{
    m_animation->setRaiseTarget(rect);
}

void PeerView::bringOnStage()
{
    if (isMovable() && m_user.uid != 0 && m_context->room())
        m_context->room()->setUserMic(m_user.uid, true);
}

void PeerView::setMicStateToLast()
{
    // A saved state of 0 counts as nothing to restore, and the microphone is left alone.
    if (isMovable() && m_cameraWindowState != 0 && m_context->room()) {
        m_context->room()->setUserMic(m_user.uid, m_cameraWindowState & kBitMic);
        return;
    }
    qInfo() << "setMicStateToLast failed" << isMovable() << m_cameraWindowState;
}

void PeerView::fallInAreaPosition()
{
    if (m_location == OnCanvas) {
        qWarning() << "UnReachable:" << "PeerView::fallInAreaPosition()";
        return;
    }
    // The location changes before the flight because the strip's fixed size would hold the tile
    // small all the way. The cell stays in m_cell until raiseToCameraView or onMoveIn gives it
    // back.
    setLocation(OnCanvas);
    m_cell = m_context->area().nextPosition();
    qInfo() << "fallInAreaPosition nextPos : " << "row :" << m_cell.row() << "col :"
            << m_cell.column();
    m_animation->startFall(QRect(m_context->area().cellPosition(m_cell), standardSize(m_context)));
}

void PeerView::raiseToCameraView()
{
    qInfo() << "PeerView::raiseToCameraView :" << m_user.uid;
    if (m_location != OnCanvas)
        return;
    if (m_functionBar)
        m_functionBar->hide();
    // Sent before the flight starts, so a directly connected slot can still set the raise target
    // that startRaise reads.
    emit signal_readyForRaise(this);
    m_context->area().addPosition(m_cell);
    setMicStateToLast();
    // Clears the animating flag; while it is set, startRaise would do nothing. The location stays
    // OnCanvas until onRaiseAniFinished, since the strip's fixed size would stop the tile from
    // shrinking gradually.
    m_animation->stopAll();
    m_animation->startRaise();
}

void PeerView::onRaiseAniFinished()
{
    setLocation(InStrip);
    emit signal_raiseDone(this);
}

void PeerView::onFallAniFinished()
{
    if (isMovable() && m_context->room())
        m_context->room()->setUserMic(m_user.uid, true);
    const QRect bound = boundingRect();
    if (bound.width() > 0) {
        QPoint p = pos();
        // Pulls a tile that sticks out back inside: with a bound of 1000, a tile 320 wide at x =
        // 800 moves to 680. A tile wider than the bound goes to 0.
        if (p.x() + width() > bound.width())
            p.setX(qMax(0, bound.width() - width()));
        if (p.y() + height() > bound.height())
            p.setY(qMax(0, bound.height() - height()));
        move(p);
    }
    emit signal_fallDone(this);
}

void PeerView::moveToSyncGeometry(const QRect &rect)
{
    if (geometry() == rect)
        return;
    if (m_location == OnCanvas) {
        if (rect.size() != size())
            changeResolutionRatio(rect.size());
    } else {
        setLocation(OnCanvas);
        resize(standardSize(m_context));
        // The flight goes to rect and not to this cell, but the tile still takes one, so there is
        // a cell to give back when it leaves the canvas.
        m_cell = m_context->area().nextPosition();
        qInfo() << "moveToSyncPos nextPos : " << "row :" << m_cell.row() << "col :"
                << m_cell.column();
    }
    // setGeometry is cut to the maximum size, so the limit is raised before flying to a larger
    // rectangle.
    if (width() < rect.width() && height() < rect.height())
        setMaximumSize(rect.size());
    m_animation->stopAll();
    m_animation->startMove(rect);
}

void PeerView::moveIntoParent(QWidget *canvas)
{
    if (!parentWidget() || !canvas)
        return;
    // Taken before setParent, which changes what the tile's coordinates refer to. A canvas in
    // another window is reached through global coordinates.
    const QPoint inWindow = mapTo(window(), QPoint(0, 0));
    QPoint p = canvas->window() == window() ? canvas->mapFrom(window(), inWindow)
                                            : canvas->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
    if (parentWidget() != canvas)
        setParent(canvas);
    if (p.x() + width() > canvas->width())
        p.setX(canvas->width() - width());
    // Checked after the right edge, so the left edge wins when the canvas is too narrow: 300 - 320
    // = -20 becomes 0.
    if (p.x() < 0)
        p.setX(0);
    move(p);
    // setParent hides a widget, so it has to be shown again.
    show();
    setBoundingRect(canvas->rect());
    setBoundingLineY(0);
}

void PeerView::detachToTopLevel()
{
    if (!parentWidget())
        return;
    QWidget *top = window();
    if (top == this)
        return;
    const QPoint p = mapTo(top, QPoint(0, 0));
    if (parentWidget() != top)
        setParent(top);
    move(p);
    show();
    raise();
    // The tile now lives in window coordinates, so the line lies below the title bar and the
    // camera strip instead of at 0.
    if (m_context->window())
        setBoundingLineY(m_context->titlebarSize().height() + m_context->cameraViewSize().height());
    setBoundingRect(top->rect());
}

void PeerView::onScaled()
{
    changeResolutionRatio(size());
}

bool PeerView::isScaling() const
{
    return ScalableWidget::isScaling() && canScale();
}

void PeerView::updateScaleCursor(QMouseEvent *event)
{
    if (canScale()) {
        ScalableWidget::updateScaleCursor(event);
        return;
    }
    setCursor(isMovable() ? Qt::SizeAllCursor : Qt::ArrowCursor);
}

void PeerView::mousePressEvent(QMouseEvent *event)
{
    if (isMovable() && event->button() == Qt::LeftButton) {
        raise();
        if (canScale())
            beginScale(event);
    }
    ScalableWidget::mousePressEvent(event);
}

void PeerView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton) {
        updateScaleCursor(event);
        ScalableWidget::mouseMoveEvent(event);
        return;
    }
    // Dragging is ignored during a flight, since the mouse and the flight would both set the
    // geometry.
    if ((event->buttons() & Qt::LeftButton) && isMovable() && !m_animation->isAnimating()) {
        if (!isScaling()) {
            if (ZoneFrameWrapper *room = m_context->room())
                room->pinRotationUser(m_user.uid);
            emit signal_dragged(this);
        }
        if (m_functionBar)
            m_functionBar->hide();
        ScalableWidget::mouseMoveEvent(event);
    }
}

void PeerView::mouseReleaseEvent(QMouseEvent *event)
{
    // Asks the base class and not the override, so a scaling that has begun is ended even if
    // canScale() has turned false meanwhile.
    if (ScalableWidget::isScaling())
        endScale(event);
    ScalableWidget::mouseReleaseEvent(event);
    if (isMovable() && m_location == InStrip && m_context->room())
        m_context->room()->unpinRotationUser(m_user.uid);
}

void PeerView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isMovable() && !m_animation->isAnimating()) {
        if (m_location == OnCanvas) {
            raiseToCameraView();
        } else {
            emit signal_dragged(this);
            fallInAreaPosition();
        }
    }
    ScalableWidget::mouseDoubleClickEvent(event);
}

void PeerView::onMoveOut()
{
    if (m_location == OnCanvas)
        return;
    setLocation(OnCanvas);
    m_cell = m_context->area().nextPosition();
    qInfo() << "onMoveOut nextPos : " << "row :" << m_cell.row() << "col :" << m_cell.column();
    // The target keeps the position where the tile was dropped, so it only changes size there. The
    // cell is taken for the count and returned by onMoveIn or raiseToCameraView.
    m_animation->startFall(QRect(pos(), standardSize(m_context)));
}

void PeerView::onMoveIn()
{
    // The cell is returned before setLocation, which would overwrite the location tested here.
    if (m_location == OnCanvas)
        m_context->area().addPosition(m_cell);
    setLocation(InStrip);
    setMicStateToLast();
    emit signal_restorePos(this);
}

} // namespace OV
