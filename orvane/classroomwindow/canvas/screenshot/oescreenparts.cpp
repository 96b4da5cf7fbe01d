/*
 * Draws and handles the selection frame, its size text and the magnifier that sit on top of a
 * screenshot overlay. The selection emits its position and size from its move and resize events,
 * and the other two have slots with matching parameters. Hovering chooses a zone and the corner
 * that stays fixed, and the drag that follows relies on both. Positions are kept in the parent's
 * logical coordinates and multiplied by the pixel ratio just before the shared frozen image is
 * read.
 */
#include "orvane/classroomwindow/canvas/screenshot/oescreenparts.h"

#include "base/locale.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>

using OV::Locale;

qreal desktopScaleY()
{
    // Kept from the first call on: a desktop 2160 high gives 2.0, and a first call made with no
    // screen fixes 1.0.
    static const qreal scale = [] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const int height = screen ? screen->virtualGeometry().height() : 1080;
        return height > 0 ? height / 1080.0 : 1.0;
    }();
    return scale;
}

namespace {

qreal g_ratioOverride = 0;

qreal primaryRatio()
{
    return screenshotPixelRatio();
}

QString multiplySign()
{
    return Locale::instance().GetStringFromID(QStringLiteral("IDS_MULTIPLY"));
}

} // namespace

qreal screenshotPixelRatio()
{
    if (g_ratioOverride > 0)
        return g_ratioOverride;
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

void setScreenshotPixelRatio(qreal ratio)
{
    g_ratioOverride = ratio;
}

// --- OEScreen -------------------------------------------------------------------------------

bool OEScreen::selectionVisible = false;

OEScreen::OEScreen(std::shared_ptr<QPixmap> frozen, QPoint start, QWidget *parent)
    : QWidget(parent), m_anchor(start), m_frozen(std::move(frozen))
{
    // Without tracking, no moves arrive until a button is held, and hitTest could not choose a
    // zone before the press.
    setMouseTracking(true);
    hide();
}

OEScreen::~OEScreen()
{
    // The QWidget destructor can no longer reach this class's hideEvent, so the shared flag is
    // cleared here.
    selectionVisible = false;
}

qreal OEScreen::ratio() const
{
    return primaryRatio();
}

void OEScreen::syncSourceRect()
{
    // Position and size are rounded separately: at ratio 1.5 a geometry of (10, 20) sized 101 x 50
    // becomes (15, 30) sized 152 x 75.
    const qreal r = ratio();
    const QRect g = geometry();
    m_sourceRect = QRect(qRound(g.x() * r), qRound(g.y() * r), qRound(g.width() * r),
                         qRound(g.height() * r));
}

void OEScreen::setSelection(const QRect &rect)
{
    setGeometry(rect);
    syncSourceRect();
}

// Spans the rectangle between the anchor and a point in parent coordinates, whichever side the
// point is on: anchor (100, 100) and point (40, 160) give (40, 100) sized 60 x 60. A negative
// coordinate shows the widget but leaves the rectangle as it was.
void OEScreen::onMouseChange(int x, int y)
{
    show();
    if (x < 0 || y < 0)
        return;
    const int left = std::min(x, m_anchor.x());
    const int top = std::min(y, m_anchor.y());
    setGeometry(left, top, std::abs(x - m_anchor.x()), std::abs(y - m_anchor.y()));
    syncSourceRect();
    if (parentWidget())
        parentWidget()->update();
}

// Corners are taken one past the last pixel, so dragging an edge keeps the other dimension
// exactly.
QPoint OEScreen::anchorOf(Zone zone) const
{
    // For (10, 20) sized 100 x 50 the bottom right is (110, 70), not Qt's (109, 69), so the
    // distance to the anchor is the full size.
    const QRect g = geometry();
    const QPoint topLeft = g.topLeft();
    const QPoint topRight(g.x() + g.width(), g.y());
    const QPoint bottomLeft(g.x(), g.y() + g.height());
    const QPoint bottomRight(g.x() + g.width(), g.y() + g.height());
    // A corner is held by its opposite, an edge by one end of the opposite edge; mouseMoveEvent
    // works out the other end from it.
    switch (zone) {
    case Top:
    case TopLeft:
        return bottomRight;
    case Left:
    case BottomLeft:
        return topRight;
    case TopRight:
        return bottomLeft;
    case Bottom:
    case Right:
    case BottomRight:
    case Inside:
        break;
    }
    return topLeft;
}

OEScreen::Zone OEScreen::hitTest(const QPoint &p)
{
    if (!selectionVisible)
        return Inside;
    const int t = m_tolerance;
    const int right = width() - 1;
    const int bottom = height() - 1;
    auto near = [t](int a, int b) { return std::abs(a - b) <= t; };
    Zone zone = Inside;
    // Corners come first because a point near one also passes the edge tests. When a selection is
    // so small that several corners match, the first test that passes wins: top left, then bottom
    // right.
    if (near(p.x(), 0) && near(p.y(), 0))
        zone = TopLeft;
    else if (near(p.x(), right) && near(p.y(), bottom))
        zone = BottomRight;
    else if (near(p.x(), 0) && near(p.y(), bottom))
        zone = BottomLeft;
    else if (near(p.y(), 0) && near(p.x(), right))
        zone = TopRight;
    else if (near(p.x(), 0))
        zone = Left;
    else if (near(p.x(), right))
        zone = Right;
    else if (near(p.y(), 0))
        zone = Top;
    else if (near(p.y(), bottom))
        zone = Bottom;
    // Indexed by Zone, so the order must follow the enum.
    static const Qt::CursorShape shapes[] = {Qt::SizeVerCursor,   Qt::SizeVerCursor,   Qt::SizeHorCursor,
                                             Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
                                             Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeAllCursor};
    setCursor(shapes[zone]);
    // Refreshed at each hover, since moving the selection also moves its corners.
    m_anchor = anchorOf(zone);
    return zone;
}

void OEScreen::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    // The offset mixes global and parent coordinates, but it stays constant during a move, so
    // subtracting it keeps the grabbed point under the cursor.
    m_pressOffset = event->globalPos() - pos();
}

void OEScreen::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    if (m_zone != Inside)
        setCursor(Qt::SizeAllCursor);
}

void OEScreen::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClick();
}

void OEScreen::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint inParent = mapToParent(event->pos());
    // The zone changes only while the left button is up, so a drag keeps the edge or corner it
    // began with.
    if (!(event->buttons() & Qt::LeftButton)) {
        m_zone = hitTest(event->pos());
        return;
    }
    if (!m_pressed) {
        syncSourceRect();
        return;
    }
    const QRect g = geometry();
    switch (m_zone) {
    case Inside:
        move(event->globalPos() - m_pressOffset);
        m_pressOffset = event->globalPos() - pos();
        syncSourceRect();
        return;
    case Top:
    case Bottom:
        // The x that keeps the width.
        onMouseChange(m_anchor.x() == g.x() ? g.x() + g.width() : g.x(), inParent.y());
        return;
    case Left:
    case Right:
        // For Right the anchor is the top left, so the y passed is the bottom and the height is
        // unchanged.
        onMouseChange(inParent.x(), m_anchor.y() == g.y() ? g.y() + g.height() : g.y());
        return;
    default:
        onMouseChange(inParent.x(), inParent.y());
        return;
    }
}

void OEScreen::enterEvent(QEvent *event)
{
    setCursor(Qt::SizeAllCursor);
    QWidget::enterEvent(event);
}

void OEScreen::leaveEvent(QEvent *event)
{
    if (!m_pressed)
        setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

void OEScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The bright original is drawn from device pixels into the logical rectangle, so the selection
    // stands out from whatever lies behind it.
    if (m_frozen && !m_sourceRect.isEmpty())
        painter.drawPixmap(rect(), *m_frozen, m_sourceRect);
    QPen pen(QColor(0, 174, 255), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.drawRect(rect());
    // A point drawn with a square-cap pen 8 wide is an 8 x 8 handle, clipped to the part inside
    // the widget.
    pen.setWidth(8);
    painter.setPen(pen);
    painter.drawPoints(m_handles.constData(), m_handles.size());
}

void OEScreen::moveEvent(QMoveEvent *event)
{
    emit postionChange(x(), y());
    QWidget::moveEvent(event);
}

void OEScreen::resizeEvent(QResizeEvent *event)
{
    const int w = width();
    const int h = height();
    m_handles = {QPoint(0, 0),     QPoint(w, 0),     QPoint(0, h),     QPoint(w, h),
                 QPoint(w / 2, 0), QPoint(w / 2, h), QPoint(0, h / 2), QPoint(w, h / 2)};
    emit sizeChange(w, h);
    QWidget::resizeEvent(event);
}

void OEScreen::closeEvent(QCloseEvent *event)
{
    selectionVisible = false;
    QWidget::closeEvent(event);
}

// Left empty so that the event stays accepted; QWidget's version ignores it, which would pass it
// on to the parent.
void OEScreen::contextMenuEvent(QContextMenuEvent *)
{
}

void OEScreen::showEvent(QShowEvent *event)
{
    selectionVisible = true;
    QWidget::showEvent(event);
}

// Forgets the drag state: sourceRect() is empty from here on, so the picture must be cut before
// hiding, and a later drag would measure from (0, 0).
void OEScreen::hideEvent(QHideEvent *event)
{
    selectionVisible = false;
    m_sourceRect = QRect();
    m_pressOffset = QPoint();
    m_anchor = QPoint();
    QWidget::hideEvent(event);
}

// --- OERect ---------------------------------------------------------------------------------

OERect::OERect(QWidget *parent) : QWidget(parent)
{
    const qreal s = desktopScaleY();
    setFixedSize(int(95 * s), int(20 * s));
    m_background = QPixmap(size());
    m_background.fill(QColor(8, 8, 8, 160));
    hide();
}

void OERect::onSizeChange(int w, int h)
{
    m_text = QStringLiteral("%1 %2 %3").arg(w).arg(multiplySign()).arg(h);
    if (w && h) {
        show();
        update();
    } else {
        hide();
    }
}

void OERect::onPostionChange(int x, int y)
{
    const int top = std::max(0, y);
    const int left = std::max(0, x);
    // The label sits one pixel above the selection if it fits. With a height of 20, y = 21 puts it
    // at 0, while y = 20 would give -1, so it goes inside the selection and is raised to stay
    // visible.
    if (top - height() - 1 < 0) {
        raise();
        move(left, top);
    } else {
        move(left, top - height() - 1);
    }
}

void OERect::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), m_background);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

// --- OEAmplifier ----------------------------------------------------------------------------

OEAmplifier::OEAmplifier(std::shared_ptr<QPixmap> frozen, QWidget *parent)
    : QWidget(parent), m_frozen(std::move(frozen))
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setMouseTracking(true);
    const qreal s = desktopScaleY();
    // At scale 1 the widget is 130 square with a picture 90 high, which leaves 40 for the two text
    // lines.
    m_side = int(130 * s);
    m_imageHeight = int(90 * s);
    setFixedSize(m_side, m_side);
    hide();
}

void OEAmplifier::onSizeChange(int w, int h)
{
    m_size = QSize(w, h);
}

void OEAmplifier::onPostionChange(int x, int y)
{
    m_cursor = QPoint(x, y);
    raise();
    const QWidget *overlay = parentWidget();
    const int overlayWidth = overlay ? overlay->width() : 0;
    const int overlayHeight = overlay ? overlay->height() : 0;
    // Flips to the other side of the cursor when the far edge would pass the overlay's: at height
    // 130 in an overlay 1080 high, y = 930 would end at 1086, so the top becomes 774.
    const int top = y + height() + 26 > overlayHeight ? y - (height() + 26) : y + 26;
    const int left = x + width() + 4 > overlayWidth ? x - (width() + 4) : x + 4;
    move(left, top);
    update();
}

QString OEAmplifier::sizeText() const
{
    return QStringLiteral("%1%2%3").arg(m_size.width()).arg(multiplySign()).arg(m_size.height());
}

QString OEAmplifier::colourText() const
{
    QColor colour(0, 0, 0);
    if (m_frozen && !m_frozen->isNull()) {
        const qreal r = primaryRatio();
        const QPoint p(qRound(m_cursor.x() * r), qRound(m_cursor.y() * r));
        // A cursor outside the image reports black. Copying one pixel first avoids converting the
        // whole desktop to a QImage on each paint.
        if (QRect(QPoint(0, 0), m_frozen->size()).contains(p))
            colour = m_frozen->copy(QRect(p, QSize(1, 1))).toImage().pixelColor(0, 0);
    }
    return QStringLiteral("RGB:(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

// The 30 x 22 area sampled around the cursor must lie strictly inside the overlay: x = 15 is
// refused and x = 16 is the first accepted.
bool OEAmplifier::showsMagnified() const
{
    const QWidget *overlay = parentWidget();
    if (!overlay)
        return false;
    const int x = m_cursor.x();
    const int y = m_cursor.y();
    return x + 15 < overlay->width() && x - 15 > 0 && y + 11 < overlay->height() && y - 11 > 0;
}

void OEAmplifier::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 160));
    if (m_frozen && showsMagnified()) {
        const qreal r = primaryRatio();
        const QRect source(qRound((m_cursor.x() - 15) * r), qRound((m_cursor.y() - 11) * r),
                           qRound(30 * r), qRound(22 * r));
        // Fast scaling keeps the source pixels as hard blocks. The target is sized in device
        // pixels, so drawing it into the logical rectangle needs no second enlargement.
        const QPixmap part = m_frozen->copy(source).scaled(
            qRound(m_side * r), qRound(m_imageHeight * r), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        painter.drawPixmap(QRect(0, 0, m_side, m_imageHeight), part);
    }
    painter.setPen(QPen(QColor(0, 180, 255, 180), 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // The cross marks the middle of the sampled area, which is where the cursor is.
    painter.drawLine(m_side / 2, 0, m_side / 2, m_imageHeight - 4);
    painter.drawLine(0, m_imageHeight / 2, m_side, m_imageHeight / 2);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawRect(2, 2, width() - 4, m_imageHeight - 4);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(0, 0, width() - 1, height() - 1);
    QFont font = painter.font();
    font.setPointSize(10);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(6, m_imageHeight + 14, sizeText());
    painter.drawText(6, m_imageHeight + 27, colourText());
}
