/*
 * Shows a QML panel beside its anchor button and hides it through one timer that both share. The
 * anchor's events arrive in eventFilter and the box's own in enterEvent and leaveEvent: entering
 * either one stops the timer, leaving either one starts it. Showing the box also raises and places
 * it, so its position is worked out anew when it opens.
 */
#include "orvane/classroomwindow/canvas/toolbar/boxview.h"

#include <QEvent>
#include <QQmlProperty>
#include <QQuickItem>
#include <QtDebug>

namespace OV {

BoxView::BoxView(const QString &qmlFile, QWidget *anchor, QWidget *parent)
    : QmlWidget(qmlFile, parent)
    , m_anchor(anchor)
{
    if (!rootObject())
        qWarning().noquote() << "BoxView::BoxView, qml not loaded:" << qmlFile;
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(kHideDelayMs);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
    if (m_anchor) {
        m_anchor->installEventFilter(this);
        m_anchor->setProperty("box", true);
    }
}

BoxView::~BoxView() = default;

void BoxView::reset()
{
    if (QQuickItem *root = rootObject())
        QMetaObject::invokeMethod(root, "reset");
}

void BoxView::setMinimal(bool minimal)
{
    writeRootProperty("$minimal", minimal);
}

void BoxView::setVertical(bool vertical)
{
    // Without a root m_vertical keeps its old value, so the placement and the QML stay in step.
    if (!rootObject())
        return;
    m_vertical = vertical;
    writeRootProperty("$vertical", vertical);
}

bool BoxView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_anchor && m_anchor->property("box").toBool()) {
        if (event->type() == QEvent::Enter) {
            show();
            m_hideTimer.stop();
        } else if (event->type() == QEvent::Leave) {
            m_hideTimer.stop();
            m_hideTimer.start();
        }
    }
    return QmlWidget::eventFilter(watched, event);
}

void BoxView::enterEvent(QEvent *event)
{
    // Crossing the gap from the anchor has already started the timer; arriving here in time keeps
    // the box open.
    m_hideTimer.stop();
    QmlWidget::enterEvent(event);
}

void BoxView::leaveEvent(QEvent *event)
{
    m_hideTimer.start();
    QmlWidget::leaveEvent(event);
}

void BoxView::showEvent(QShowEvent *event)
{
    raise();
    QmlWidget::showEvent(event);
    if (!m_anchor)
        return;
    QWidget *top = window();
    const QPoint p = top->mapFromGlobal(m_anchor->mapToGlobal(QPoint(0, 0)));
    const int aw = m_anchor->width();
    const int ah = m_anchor->height();
    const int bw = width();
    const int bh = height();
    // Centred on the anchor along one axis, 12 px away on the other: below an anchor 40 wide at x
    // = 100, a box 200 wide goes to x = 100 + 20 - 100 = 20.
    if (m_vertical)
        move(p.x() + aw / 2 - bw / 2, p.y() + ah + 12);
    else
        move(p.x() - bw - 12, p.y() + ah / 2 - bh / 2);
}

void BoxView::connectRoot(const char *rootSignal, const QObject *receiver, const char *member)
{
    // A string-based connect, so rootSignal and member have to be made with SIGNAL() or SLOT().
    if (QQuickItem *root = rootObject())
        connect(root, rootSignal, receiver, member);
}

void BoxView::writeRootProperty(const char *name, const QVariant &value)
{
    if (QQuickItem *root = rootObject())
        QQmlProperty::write(root, QString::fromLatin1(name), value);
}

} // namespace OV
