/*
 * Moves and resizes a widget by hand, without the window system's frame, and builds a titled panel
 * on top of that. The widget filters its own events: a press records the geometry and decides
 * between moving, resizing and neither, moves recompute the geometry from that record, and the
 * release reports the result with one signal. The panel's layout leaves the border strips free, so
 * that presses there reach the resizing code.
 */
#include "base/widgets/resizablewidget.h"

#include "base/locale.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace OV {

ResizableWidget::ResizableWidget(QWidget *parent, int borderWidth, int titleHeight,
                                 const QSize &initialSize, const QSize &minimumSize,
                                 const QSize &maximumSize)
    : QWidget(parent)
    , m_borderWidth(borderWidth)
    , m_titleHeight(titleHeight)
{
    if (!parent)
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    if (minimumSize.isValid())
        setMinimumSize(minimumSize);
    if (maximumSize.isValid())
        setMaximumSize(maximumSize);
    // Comes after the limits, so the initial size is clamped to them.
    if (initialSize.isValid())
        resize(initialSize);
    setMouseTracking(true);
    installEventFilter(this);
}

ResizableWidget::~ResizableWidget() = default;

// Opposite edges exclude each other, adjacent ones combine into a corner. With a border of 5 and a
// size of 300x200, (2, 100) gives Left and (297, 198) gives Right | Bottom, which is 12.
int ResizableWidget::edgesAt(const QPoint &pos) const
{
    int edges = NoEdge;
    if (pos.x() < m_borderWidth)
        edges |= Left;
    else if (pos.x() >= width() - m_borderWidth)
        edges |= Right;
    if (pos.y() < m_borderWidth)
        edges |= Top;
    else if (pos.y() >= height() - m_borderWidth)
        edges |= Bottom;
    return edges;
}

bool ResizableWidget::event(QEvent *event)
{
    // Children added later are watched too, so the cursor resets over them.
    if (event->type() == QEvent::ChildAdded) {
        auto *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType())
            child->installEventFilter(this);
    }
    return QWidget::event(event);
}

// Returning false lets normal handling follow in each case. Children without a cursor of their own
// inherit this widget's, so a resize cursor would stay on over them; entering one resets it,
// except during a move or resize. Mouse presses that a child ignores are passed up by Qt and
// arrive here in this widget's coordinates.
bool ResizableWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != this) {
        if (event->type() == QEvent::Enter && m_pressedEdges == NoEdge && !m_moving)
            setCursor(Qt::ArrowCursor);
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        onPress(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseMove:
        onMove(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonRelease:
        onRelease(static_cast<QMouseEvent *>(event));
        break;
    default:
        break;
    }
    return false;
}

void ResizableWidget::updateCursor(const QPoint &pos)
{
    const int edges = m_resizeEnabled ? edgesAt(pos) : int(NoEdge);
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (edges == (Left | Top) || edges == (Right | Bottom))
        shape = Qt::SizeFDiagCursor;
    else if (edges == (Right | Top) || edges == (Left | Bottom))
        shape = Qt::SizeBDiagCursor;
    else if (edges & (Left | Right))
        shape = Qt::SizeHorCursor;
    else if (edges & (Top | Bottom))
        shape = Qt::SizeVerCursor;
    setCursor(shape);
}

void ResizableWidget::onPress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressGlobal = event->globalPos();
    m_pressGeometry = geometry();
    m_pressedEdges = m_resizeEnabled ? edgesAt(event->pos()) : int(NoEdge);
    const int y = event->pos().y();
    m_moving = m_pressedEdges == NoEdge && m_moveEnabled && y >= m_borderWidth
            && y < m_borderWidth + m_titleHeight;
}

void ResizableWidget::onMove(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        updateCursor(event->pos());
        return;
    }
    const QPoint delta = event->globalPos() - m_pressGlobal;
    if (m_moving) {
        QWidget::move(m_pressGeometry.topLeft() + delta);
        return;
    }
    if (m_pressedEdges == NoEdge)
        return;
    QRect g = m_pressGeometry;
    const QSize minSize = minimumSize();
    const QSize maxSize = maximumSize();
    // The size is clamped first and the edge then placed from the opposite one, which stays fixed.
    // With x 100, width 200 and minimum width 150, dragging the left edge by 80 asks for 120, gets
    // 150, and sets left to 299 - 150 + 1 = 150, so right remains 299.
    if (m_pressedEdges & Left) {
        const int w = qBound(minSize.width(), g.width() - delta.x(), maxSize.width());
        g.setLeft(g.right() - w + 1);
    } else if (m_pressedEdges & Right) {
        g.setWidth(qBound(minSize.width(), g.width() + delta.x(), maxSize.width()));
    }
    if (m_pressedEdges & Top) {
        const int h = qBound(minSize.height(), g.height() - delta.y(), maxSize.height());
        g.setTop(g.bottom() - h + 1);
    } else if (m_pressedEdges & Bottom) {
        g.setHeight(qBound(minSize.height(), g.height() + delta.y(), maxSize.height()));
    }
    setGeometry(g);
}

void ResizableWidget::onRelease(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QRect g = geometry();
    const bool wasActive = m_moving || m_pressedEdges != NoEdge;
    // The state is reset before the signals, so their slots find the widget idle. A resize from
    // the left or top also changes the position, but the size is compared first and only resized()
    // is emitted.
    m_moving = false;
    m_pressedEdges = NoEdge;
    if (!wasActive)
        return;
    if (g.size() != m_pressGeometry.size())
        emit resized();
    else if (g.topLeft() != m_pressGeometry.topLeft())
        emit moved();
}

UIView::UIView(QWidget *parent, const QSize &initialSize, const QSize &minimumSize,
               const QSize &maximumSize)
    : ResizableWidget(parent, 5, 25, initialSize, minimumSize, maximumSize)
{
    // The view deletes itself once a close is accepted, so pointers to it must not be kept beyond
    // that. Slots connected directly to signal_close() still run before the deletion.
    setAttribute(Qt::WA_DeleteOnClose);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    m_titleBar->setFixedHeight(25);
    auto *titleLayout = new QHBoxLayout(m_titleBar);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(0);
    m_titleLabel = new QLabel(m_titleBar);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setFixedHeight(25);
    m_minBtn = new QPushButton(Locale::instance().GetStringFromID(QStringLiteral("IDS_MINIMIZE_ICON")),
                               m_titleBar);
    m_minBtn->setFixedSize(20, 20);
    m_closeBtn = new QPushButton(Locale::instance().GetStringFromID(QStringLiteral("IDS_CLOSE_ICON")),
                                 m_titleBar);
    m_closeBtn->setFixedSize(20, 20);
    titleLayout->addWidget(m_titleLabel);
    titleLayout->addWidget(m_minBtn);
    titleLayout->addWidget(m_closeBtn);
    connect(m_minBtn, &QPushButton::clicked, this, &UIView::signal_minimize);
    connect(m_closeBtn, &QPushButton::clicked, this, &QWidget::close);

    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    // These margins equal the border width passed to ResizableWidget, and the title bar's height
    // equals the title height. The bar thus covers exactly the strip that starts a move, and the
    // border stays uncovered for resizing. Change these values together.
    m_layout->setContentsMargins(5, 5, 5, 5);
    m_layout->addWidget(m_titleBar);
}

UIView::~UIView() = default;

void UIView::setTitle(const QString &title)
{
    m_title = title;
    m_titleLabel->setText(title);
}

void UIView::setContentWidget(QWidget *widget)
{
    // The first widget stays for good. A later one is ignored and not reparented, so it remains
    // the caller's to manage.
    if (m_contentWidget || !widget)
        return;
    m_contentWidget = widget;
    // Index 1 is just below the title bar, which puts the content above the bottom widget even
    // when that was set first.
    m_layout->insertWidget(1, widget);
}

void UIView::setBottomWidget(QWidget *widget)
{
    if (m_bottomWidget || !widget)
        return;
    m_bottomWidget = widget;
    m_layout->addWidget(widget);
}

void UIView::closeEvent(QCloseEvent *event)
{
    emit signal_close();
    event->accept();
}

void UIView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click arrives as its own event type, which the event filter
    // does not handle, so it starts no move.
    if (m_titleBar->geometry().contains(event->pos()))
        emit signal_maximizeOrRestore();
    ResizableWidget::mouseDoubleClickEvent(event);
}

void UIView::paintEvent(QPaintEvent *event)
{
    ResizableWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x3c, 0x3c, 0x3c));
    painter.setPen(QPen(QColor(0x4f, 0x50, 0x58), 1));
    // A 1 px outline extends one pixel past the rectangle's size, so without the adjustment its
    // right and bottom sides would be cut off.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace OV
