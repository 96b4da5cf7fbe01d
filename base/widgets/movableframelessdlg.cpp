/*
 * Gives a window without a native frame its own buttons, dragging and placement. Buttons exist
 * only after initWindowButtons has made them, and the methods that use them skip missing ones.
 * Each resize places them from the right edge using their current widths and the margins, so a
 * size or margin set later takes effect at the next resize. The mouse handlers share a drag flag
 * and the last global position, and each show centres the window again.
 */
#include "base/widgets/movableframelessdlg.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

namespace OV {

MovableFramelessDlg::MovableFramelessDlg(QWidget *parent)
    : QDialog(parent)
{
    // Qt::Window keeps the dialog a top-level window even with a parent, which then serves for
    // centring.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
}

MovableFramelessDlg::~MovableFramelessDlg() = default;

// QWidget::close is not virtual, and neither are the three show functions below. A call through a
// QWidget pointer therefore bypasses a subclass's override.
bool MovableFramelessDlg::close()
{
    return QWidget::close();
}

void MovableFramelessDlg::showMinimized()
{
    QWidget::showMinimized();
}

void MovableFramelessDlg::showFullScreen()
{
    QWidget::showFullScreen();
}

void MovableFramelessDlg::showNormal()
{
    QWidget::showNormal();
}

QPushButton *MovableFramelessDlg::makeButton(const char *objectName)
{
    auto *button = new QPushButton(this);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setCursor(Qt::PointingHandCursor);
    // A click on a window button must not take the focus from the dialog's contents.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void MovableFramelessDlg::initWindowButtons(int buttons)
{
    // The null checks make a repeated call add only the buttons still missing.
    if ((buttons & CloseButton) && !m_closeBtn) {
        m_closeBtn = makeButton("CommonWndCloseBtn");
        connect(m_closeBtn, &QPushButton::clicked, this, [this] {
            close();
            // Only this button emits the signal; a direct call to close() does not.
            emit closed();
        });
    }
    if ((buttons & MinimizeButton) && !m_minBtn) {
        m_minBtn = makeButton("CommonWndMinBtn");
        connect(m_minBtn, &QPushButton::clicked, this, [this] { showMinimized(); });
    }
    if ((buttons & FullScreenButtons) && !m_fullScreenBtn) {
        m_fullScreenBtn = makeButton("WndFullScreenBtn");
        m_leaveFullScreenBtn = makeButton("WndLeaveFullScreenBtn");
        m_leaveFullScreenBtn->hide();
        // Neither handler swaps the two buttons; setFullScreenState does that.
        connect(m_fullScreenBtn, &QPushButton::clicked, this, [this] { showFullScreen(); });
        connect(m_leaveFullScreenBtn, &QPushButton::clicked, this, [this] { showNormal(); });
    }
}

void MovableFramelessDlg::setWindowButtonsVisible(bool visible)
{
    if (m_closeBtn)
        m_closeBtn->setVisible(visible);
    if (m_minBtn)
        m_minBtn->setVisible(visible);
    if (m_fullScreenBtn && m_leaveFullScreenBtn) {
        m_leaveFullScreenBtn->setVisible(visible && m_fullScreenState);
        m_fullScreenBtn->setVisible(visible && !m_fullScreenState);
    }
}

void MovableFramelessDlg::setFullScreenState(bool fullScreen)
{
    // Records the state and swaps the buttons, but does not resize the window. The flag is kept
    // even when there are no buttons yet.
    m_fullScreenState = fullScreen;
    if (m_fullScreenBtn && m_leaveFullScreenBtn) {
        m_leaveFullScreenBtn->setVisible(fullScreen);
        m_fullScreenBtn->setVisible(!fullScreen);
    }
}

// For 6, minimise plus full screen, the result is the full screen button. The leave button is not
// reachable this way, so it needs its name and size set through its own accessor.
QPushButton *MovableFramelessDlg::buttonFor(int which) const
{
    if (which & CloseButton)
        return m_closeBtn;
    if (which & FullScreenButtons)
        return m_fullScreenBtn;
    if (which & MinimizeButton)
        return m_minBtn;
    return nullptr;
}

void MovableFramelessDlg::setWindowButtonsObjectName(int which, const QString &name)
{
    if (QPushButton *button = buttonFor(which))
        button->setObjectName(name);
}

void MovableFramelessDlg::setWindowButtonFixedSize(int which, const QSize &size)
{
    if (QPushButton *button = buttonFor(which))
        button->setFixedSize(size);
}

void MovableFramelessDlg::mousePressEvent(QMouseEvent *event)
{
    // The limit is inclusive: with a height of 40, a press at y = 40 starts a drag and one at y =
    // 41 does not.
    if (!m_movable || event->pos().y() > m_dragAreaHeight) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_lastGlobalPos = event->globalPos();
    }
    QWidget::mousePressEvent(event);
}

void MovableFramelessDlg::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        // Global positions are needed because the window moves under the pointer. Going from (500,
        // 300) to (510, 305) moves it by (10, 5), and the next event measures from there.
        const QPoint delta = event->globalPos() - m_lastGlobalPos;
        m_lastGlobalPos = event->globalPos();
        move(pos() + delta);
    }
    QWidget::mouseMoveEvent(event);
}

void MovableFramelessDlg::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void MovableFramelessDlg::leaveEvent(QEvent *event)
{
    // Ends the drag even if the release is delivered elsewhere, so the window does not keep
    // following the pointer.
    m_dragging = false;
    QWidget::leaveEvent(event);
}

void MovableFramelessDlg::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // QDialog would reject on Esc and click the default button on Return or Enter, so blocked keys
    // must not reach it.
    const bool swallowed = (key == Qt::Key_Escape && !m_escapeEnabled)
            || ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_enterEnabled)
            || (key == Qt::Key_Space && !m_spaceEnabled);
    if (swallowed) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MovableFramelessDlg::layoutWindowButtons()
{
    const int w = width();
    // r is the distance from the right edge to the next button. At width 800 with 20-pixel
    // buttons, close sits at 800 - 10 - 20 = 770; r becomes 38 and the next one sits at 742. A
    // missing button leaves no gap.
    int r = m_buttonRightMargin;
    if (m_closeBtn) {
        m_closeBtn->move(w - r - m_closeBtn->width(), m_buttonTopMargin);
        m_closeBtn->raise();
        r += m_closeBtn->width() + m_buttonSpacing;
    }
    if (m_fullScreenBtn && m_leaveFullScreenBtn) {
        // The pair shares one place, since only one of them is meant to show at a time.
        const int x = w - r - m_fullScreenBtn->width();
        m_fullScreenBtn->move(x, m_buttonTopMargin);
        m_leaveFullScreenBtn->move(x, m_buttonTopMargin);
        m_fullScreenBtn->raise();
        m_leaveFullScreenBtn->raise();
        r += m_fullScreenBtn->width() + m_buttonSpacing;
    }
    if (m_minBtn) {
        m_minBtn->move(w - r - m_minBtn->width(), m_buttonTopMargin);
        m_minBtn->raise();
    }
}

void MovableFramelessDlg::resizeEvent(QResizeEvent *)
{
    layoutWindowButtons();
}

void MovableFramelessDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Comes after the base handler, which may position the dialog itself.
    centerOnParent();
}

void MovableFramelessDlg::centerOnParent()
{
    QWidget *parent = parentWidget();
    QWidget *top = parent ? parent->window() : nullptr;
    if (!top)
        return;
    const QRect g = top->geometry();
    int x = g.x() + (g.width() - width()) / 2;
    int y = g.y() + (g.height() - height()) / 2;

    // No screen is found when the parent's centre lies off all of them; the parent's own screen is
    // used then.
    QScreen *screen = QGuiApplication::screenAt(g.center());
    if (!screen)
        screen = top->screen();
    if (screen) {
        const QRect a = screen->availableGeometry();
        if (x < a.left())
            x = a.left();
        // QRect::right() is left + width - 1. On an area from 0 to 1919, a 400-pixel dialog at x =
        // 1700 is moved back to 1519.
        if (a.right() < x + width())
            x = a.right() - width();
        if (y < a.top())
            y = a.top();
        if (a.bottom() < y + height())
            y = a.bottom() - height();
    }
    move(x, y);
}

} // namespace OV
