/*
 * A frameless translucent window covers the primary screen, lets the user drag out a rectangle,
 * and then stays up as the outline and control bar of the running share. m_sharing switches
 * between the two phases and decides what is painted, which controls show and whether the mouse
 * can change anything. Grips and control positions are derived from m_selection, so a change to it
 * must be followed by computeHandles, placeControls and a repaint. Cancel and close both end a
 * running share, and whichever comes first clears the flag so that the stop is signalled once.
 */
#include "orvane/classroomwindow/canvas/screenshare/screenshareselectwnd.h"

#include "base/locale.h"
#include "orvane/classroomwindow/camera/cameraview.h"
#include "orvane/classroomwindow/canvas/chat/publicchatview.h"
#include "orvane/classroomwindow/canvas/screenshare/customchatbtn.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QScreen>

namespace OV {

namespace {

QString text(const char *id)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(id));
}

QPushButton *makeButton(QWidget *parent, const char *name, const char *textId, const char *icon,
                        Qt::CursorShape cursor)
{
    auto *button = new QPushButton(QStringLiteral(" ") + text(textId), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(110, 35);
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setCursor(cursor);
    return button;
}

QString twoDigits(qint64 value)
{
    // Pads with a zero to two places, so 7 becomes "07"; longer numbers keep all their digits.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

ScreenShareSelectWnd::ScreenShareSelectWnd(QWidget *parent) : QDialog(parent)
{
    // Lets ShareRect travel as a signal argument through queued connections.
    qRegisterMetaType<OV::ScreenShareSelectWnd::ShareRect>("OV::ScreenShareSelectWnd::ShareRect");
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // An accepted close also deletes the window, so it must be created on the heap and callers
    // must not keep a plain pointer past the close.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without tracking, moves arrive only while a button is held, and the hover cursors in
    // mouseMoveEvent would not work.
    setMouseTracking(true);
    setWindowIcon(QIcon(QStringLiteral(":/Icon/logo.ico")));
    setObjectName(QStringLiteral("ScreenShareSelectWnd"));
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);

    m_start = makeButton(this, "ScreenShareStartBtn", "IDS_START_SHARE", ":/Image/ScreenShare/btn_start_share.png",
                         Qt::ArrowCursor);
    m_cancel = makeButton(this, "ScreenShareCancelBtn", "IDS_CANCEL_SHARE",
                          ":/Image/ScreenShare/btn_cancel_share.png", Qt::ArrowCursor);
    m_userBtn = makeButton(this, "ScreenShareUserBtn", "IDS_USER_LIST", ":/Image/ScreenShare/btn_user.png",
                           Qt::PointingHandCursor);
    m_dragTip = new QLabel(text("IDS_DRAG_AND_SELECT_SHARE_REGION"), this);
    m_dragTip->setObjectName(QStringLiteral("ScreenShareTipLabel"));
    m_dragTip->setFixedSize(130, 35);
    m_dragTip->setAlignment(Qt::AlignCenter);
    m_sharingTip = new QLabel(this);
    m_sharingTip->setObjectName(QStringLiteral("ScreenShareTipLabel"));
    m_sharingTip->setFixedSize(260, 35);
    m_sharingTip->setAlignment(Qt::AlignCenter);
    m_sharingTip->setText(sharingTipText());
    m_chatBtn = new CustomChatBtn(this);
    m_timer.setInterval(1000);

    // The size has to be set before placeControls, which reads height(). The selection is in this
    // window's own coordinates, starting at 0, 0 whatever the screen's position on the desktop.
    setGeometry(screenRect);
    m_selection = QRect((screenRect.width() - kMinWidth) / 2, (screenRect.height() - kMinHeight) / 2,
                        kMinWidth, kMinHeight);
    computeHandles();
    placeControls();
    updateControls();

    connect(m_start, &QPushButton::clicked, this, &ScreenShareSelectWnd::OnClickStartShare);
    connect(m_cancel, &QPushButton::clicked, this, &ScreenShareSelectWnd::OnClickCancelShare);
    connect(m_userBtn, &QPushButton::clicked, this, &ScreenShareSelectWnd::OnClickUserBtn);
    connect(m_chatBtn, &CustomChatBtn::signal_clicked, this, &ScreenShareSelectWnd::OnClickChatBtn);
    connect(&m_timer, &QTimer::timeout, this, &ScreenShareSelectWnd::OnShareTimer);
}

ScreenShareSelectWnd::~ScreenShareSelectWnd()
{
    m_timer.stop();
}

QString ScreenShareSelectWnd::sharingTipText() const
{
    // 3725 seconds give 01, 02 and 05 for hours, minutes and seconds, filled into the translated
    // text's placeholders.
    return text("IDS_SHARING_TIP")
        .arg(twoDigits(m_seconds / 3600), twoDigits((m_seconds % 3600) / 60), twoDigits(m_seconds % 60));
}

void ScreenShareSelectWnd::setSelection(const QRect &rect)
{
    // The rectangle is taken as given; the minimum size and the window's limits are applied only
    // while dragging, in dragTo.
    m_selection = rect;
    computeHandles();
    placeControls();
    update();
}

void ScreenShareSelectWnd::computeHandles()
{
    // The grips lie inside the selection: a square at each corner and strips along the sides
    // between them. Press and hover tests use all eight, and painting uses the corners.
    const QRect &s = m_selection;
    m_topLeft = QRect(s.x(), s.y(), kHandle, kHandle);
    m_topRight = QRect(s.right() - kHandle, s.y(), kHandle, kHandle);
    m_bottomLeft = QRect(s.x(), s.bottom() - kHandle, kHandle, kHandle);
    m_bottomRight = QRect(s.right() - kHandle, s.bottom() - kHandle, kHandle, kHandle);
    m_top = QRect(s.x() + kHandle, s.y(), s.width() - 2 * kHandle, kHandle);
    m_left = QRect(s.x(), s.y() + kHandle, kHandle, s.height() - 2 * kHandle);
    m_right = QRect(s.right() - kHandle, s.y() + kHandle, kHandle, s.height() - 2 * kHandle);
    m_bottom = QRect(s.x() + kHandle, s.bottom() - kHandle, s.width() - 2 * kHandle, kHandle);
}

void ScreenShareSelectWnd::placeControls()
{
    const QRect &s = m_selection;
    // The bar goes above the selection if there is room, otherwise just inside it: a top of 46
    // puts it at 6, a top of 45 at 50.
    const int y = s.top() < 46 ? s.top() + 5 : s.top() - 40;
    m_sharingTip->move(s.left(), y);
    // 260 is the fixed width of the sharing tip, so the user button starts 270 pixels from the
    // selection's left edge.
    m_userBtn->move(m_sharingTip->x() + 260 + 10, y);
    // The chat button is 55 pixels high and its neighbours 35, so lifting it by 10 centres it on
    // their row.
    m_chatBtn->move(m_userBtn->x() + m_userBtn->width() + 10, y - 10);
    // Room for two 110-pixel buttons and a gap of 10: with the right edge at 1000, start sits at
    // 770 and cancel at 890.
    m_start->move(s.right() - 2 * 110 - 10, y);
    m_cancel->move(s.right() - 110, y);
    // The same choice at the lower edge: in a window 1080 high, a bottom of 1034 puts the tip
    // below at 1039, and from 1035 on it moves inside, to 995.
    const int tipY = s.bottom() >= height() - 45 ? s.bottom() - 40 : s.bottom() + 5;
    m_dragTip->move(s.right() - m_dragTip->width(), tipY);
}

void ScreenShareSelectWnd::updateControls()
{
    m_sharingTip->setVisible(m_sharing);
    m_userBtn->setVisible(m_sharing);
    m_chatBtn->setVisible(m_sharing);
    m_start->setVisible(!m_sharing);
    m_dragTip->setVisible(!m_sharing);
    m_cancel->setVisible(true);
    if (!m_sharing) {
        // While selecting, the whole window must receive the mouse, so no mask may remain.
        clearMask();
        return;
    }
    // Everything but the controls and the outline lets the mouse through to the windows below.
    QRegion region = QRegion(m_selection.adjusted(-2, -2, 2, 2)) - QRegion(m_selection.adjusted(2, 2, -2, -2));
    // A mask clips painting as well as clicks, so a control missing here would be invisible. The
    // region is a snapshot of geometries, so call this method again after a child is moved, shown
    // or hidden during a share.
    for (QWidget *w : {static_cast<QWidget *>(m_sharingTip), static_cast<QWidget *>(m_userBtn),
                       static_cast<QWidget *>(m_chatBtn), static_cast<QWidget *>(m_cancel)})
        region += w->geometry();
    if (m_videoHide)
        region += m_videoHide->geometry();
    // The geometry is relative to the view's parent, so it fits this region only when that parent
    // is this window.
    if (m_videoView && m_videoView->parentWidget() == this && m_videoView->isVisible())
        region += m_videoView->geometry();
    setMask(region);
}

void ScreenShareSelectWnd::OnClickStartShare()
{
    // Set before the signal goes out, so slots that run at once already find the window in its
    // sharing state.
    m_sharing = true;
    m_timer.start();
    setCursor(Qt::ArrowCursor);
    // These are the selected pixels in window coordinates, not yet rounded; shareCaptureRect does
    // the fitting.
    emit signal_startShare(ShareRect{m_selection.x(), m_selection.y(), m_selection.width(), m_selection.height()});
    update();
    // Made at the first start and reused after that. Hiding the video also changes the mask, hence
    // updateControls in the handler.
    if (!m_videoHide) {
        m_videoHide = new VideoHideBtn(this);
        connect(m_videoHide, &VideoHideBtn::signal_hideClicked, this, [this](bool hide) {
            if (m_videoView)
                m_videoView->setVisible(!hide);
            updateControls();
        });
    }
    // The button's lower edge lands at 100, the height at which setVideoView places the top of the
    // video.
    m_videoHide->move(width() - m_videoHide->width() - 5, 100 - m_videoHide->height());
    m_videoHide->raise();
    m_videoHide->show();
    // Must follow the move and show above, or the mask would lack the hide button.
    updateControls();
}

void ScreenShareSelectWnd::OnClickCancelShare()
{
    if (m_sharing) {
        emit signal_stopShare();
        // Cleared before close(), so that closeEvent does not signal the stop a second time.
        m_sharing = false;
    }
    close();
}

void ScreenShareSelectWnd::OnClickUserBtn()
{
    if (!m_userList)
        return;
    m_userList->setVisible(!m_userList->isVisible());
}

void ScreenShareSelectWnd::OnClickChatBtn()
{
    if (!m_chatView)
        return;
    if (m_chatView->isVisible()) {
        m_chatView->hide();
        return;
    }
    // A PublicChatView is opened through its own showPanel; another kind of widget is simply
    // shown.
    if (auto *panel = qobject_cast<PublicChatView *>(m_chatView.data()))
        panel->showPanel();
    else
        m_chatView->show();
    m_chatView->setFocus();
}

void ScreenShareSelectWnd::OnShareTimer()
{
    // The displayed time is a count of the one-second timer's ticks, not a reading of the clock.
    ++m_seconds;
    m_sharingTip->setText(sharingTipText());
}

void ScreenShareSelectWnd::setUserListView(QWidget *view)
{
    m_userList = view;
}

void ScreenShareSelectWnd::setVideoView(QWidget *view)
{
    m_videoView = view;
    if (!view)
        return;
    const auto *strip = qobject_cast<CameraView *>(view);
    // A camera view is aligned to the right edge by its strip width, which is asked for separately
    // from the widget's width; other widgets use their full width.
    view->move(width() - (strip ? strip->stripWidth() : view->width()), 100);
    view->raise();
    view->show();
    updateControls();
}

void ScreenShareSelectWnd::setChatView(QWidget *view)
{
    m_chatView = view;
    if (!view)
        return;
    const QRect r = view->geometry();
    // The window's own position is added, so the chat view is placed as a top-level window in
    // desktop coordinates, unlike the video view. With the window at 0, 0 and 1920 by 1080, a 400
    // by 300 panel goes to 760, 390.
    view->move(x() + (width() - r.width()) / 2, y() + (height() - r.height()) / 2);
}

void ScreenShareSelectWnd::notifyChatMessage()
{
    // A message that arrives while the chat is visible counts as read.
    if (m_chatView && !m_chatView->isVisible())
        m_chatBtn->increaseUnread();
}

void ScreenShareSelectWnd::closeEvent(QCloseEvent *event)
{
    // Covers a close that did not come through the cancel button, so a running share is still
    // stopped.
    if (m_sharing) {
        emit signal_stopShare();
        m_sharing = false;
    }
    // Several close calls can reach this handler before the deferred deletion; signal_closed goes
    // out for the first only.
    if (!m_closedOnce) {
        m_closedOnce = true;
        emit signal_closed();
    }
    QDialog::closeEvent(event);
}

void ScreenShareSelectWnd::keyPressEvent(QKeyEvent *event)
{
    // QDialog would reject on Escape and press a default button on Enter, so these keys are
    // swallowed here.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void ScreenShareSelectWnd::mousePressEvent(QMouseEvent *event)
{
    if (m_sharing || event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->pos();
    const std::pair<const QRect *, DragMode> order[] = {
        {&m_topLeft, DragMode::TopLeft}, {&m_topRight, DragMode::TopRight},
        {&m_bottomLeft, DragMode::BottomLeft}, {&m_bottomRight, DragMode::BottomRight},
        {&m_top, DragMode::Top}, {&m_left, DragMode::Left}, {&m_right, DragMode::Right},
        {&m_bottom, DragMode::Bottom}};
    // Moving is the fallback for a press inside. The grips are inside too, so they are tested
    // afterwards and override it; a press outside both starts no drag.
    m_dragMode = m_selection.contains(p) ? DragMode::Move : DragMode::None;
    for (const auto &entry : order) {
        if (entry.first->contains(p)) {
            m_dragMode = entry.second;
            break;
        }
    }
    m_lastPos = p;
}

void ScreenShareSelectWnd::mouseMoveEvent(QMouseEvent *event)
{
    if (m_sharing)
        return;
    const QPoint p = event->pos();
    // With the left button up this is only hovering: the cursor shows what a press here would do,
    // with the grips tested before the interior they lie in.
    if (!(event->buttons() & Qt::LeftButton)) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (m_topRight.contains(p) || m_bottomLeft.contains(p))
            shape = Qt::SizeBDiagCursor;
        else if (m_topLeft.contains(p) || m_bottomRight.contains(p))
            shape = Qt::SizeFDiagCursor;
        else if (m_top.contains(p) || m_bottom.contains(p))
            shape = Qt::SizeVerCursor;
        else if (m_left.contains(p) || m_right.contains(p))
            shape = Qt::SizeHorCursor;
        else if (m_selection.contains(p))
            shape = Qt::SizeAllCursor;
        setCursor(shape);
        return;
    }
    if (m_dragMode == DragMode::None)
        return;
    dragTo(p);
    computeHandles();
    placeControls();
    update();
}

// Edges are taken one past the last pixel, so the side that stays does not creep.
void ScreenShareSelectWnd::dragTo(const QPoint &pos)
{
    // The edges are read once, before anything changes. Each helper below is named after the edge
    // that stays put and takes the pointer position for the opposite one.
    QRect &s = m_selection;
    const int left = s.x();
    const int top = s.y();
    const int right = s.x() + s.width();
    const int bottom = s.y() + s.height();
    const int px = pos.x();
    const int py = pos.y();
    // With the right edge at 1000 and the pointer at -20, the left edge stops at 0 and the width
    // is 1000. Near the fixed edge the minimum width wins instead.
    auto fromRight = [&](int x) {
        const int w = std::max(kMinWidth, right - std::max(0, x));
        s.setX(right - w);
        s.setWidth(w);
    };
    // With the left edge at 200 in a window 1920 wide, a pointer at 2000 is held to 1920 and gives
    // a width of 1720.
    auto fromLeft = [&](int x) { s.setWidth(std::max(kMinWidth, std::min(width(), x) - left)); };
    auto fromBottom = [&](int y) {
        const int h = std::max(kMinHeight, bottom - std::max(0, y));
        s.setY(bottom - h);
        s.setHeight(h);
    };
    auto fromTop = [&](int y) { s.setHeight(std::max(kMinHeight, std::min(height(), y) - top)); };
    switch (m_dragMode) {
    case DragMode::TopLeft:
        fromRight(px);
        fromBottom(py);
        break;
    case DragMode::TopRight:
        fromLeft(px);
        fromBottom(py);
        break;
    case DragMode::BottomRight:
        fromLeft(px);
        fromTop(py);
        break;
    case DragMode::BottomLeft:
        fromRight(px);
        fromTop(py);
        break;
    case DragMode::Top:
        fromBottom(py);
        break;
    case DragMode::Left:
        fromRight(px);
        break;
    case DragMode::Right:
        fromLeft(px);
        break;
    case DragMode::Bottom:
        fromTop(py);
        break;
    case DragMode::Move: {
        // Moving keeps the size and holds the rectangle inside the window: 400 wide in 1920 allows
        // a left edge from 0 to 1520.
        const QPoint moved = s.topLeft() + (pos - m_lastPos);
        s.moveTo(std::max(0, std::min(width() - s.width(), moved.x())),
                 std::max(0, std::min(height() - s.height(), moved.y())));
        // Updated even when the limits held the rectangle back, so it moves again as soon as the
        // pointer turns round.
        m_lastPos = pos;
        break;
    }
    case DragMode::None:
        break;
    }
}

void ScreenShareSelectWnd::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragMode = DragMode::None;
}

void ScreenShareSelectWnd::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Source mode replaces the pixels with their alpha instead of blending, so nothing of the
    // previous paint shows through.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setPen(Qt::NoPen);
    // Alpha 102 of 255 dims the screen by 40 percent while selecting; during a share the surface
    // is fully clear.
    painter.fillRect(rect(), QColor(0, 0, 0, m_sharing ? 0 : 102));
    if (m_selection.isEmpty())
        return;
    // Alpha 1 looks clear but still catches the mouse on Windows, where fully transparent pixels
    // of a layered window let clicks through. Dragging inside the selection depends on it.
    painter.fillRect(m_selection, QColor(0, 0, 0, m_sharing ? 0 : 1));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(QColor(26, 165, 255), 3, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_selection);
    // The corner squares mark what can be dragged, so they go once the selection is fixed.
    if (!m_sharing) {
        for (const QRect &corner : {m_topLeft, m_topRight, m_bottomLeft, m_bottomRight})
            painter.fillRect(corner, QColor(26, 165, 255));
    }
}

void ScreenShareSelectWnd::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
}

namespace {

// One side: start and length on a screen side of `limit` pixels.
void fitSide(int &start, int &length, int limit)
{
    // Rounds up to a multiple of four: 401 becomes 404, while 400 stays.
    const int up = (length + 3) / 4 * 4;
    if (start + up <= limit) {
        length = up;
    } else if (up <= limit) {
        // Too close to the far edge, so the start gives way: on 1920, start 1518 with length 401
        // becomes 1516 with 404.
        start = limit - up;
        length = up;
    } else {
        // The rounded length exceeds the screen side, so it is rounded down instead: on 1366, a
        // length of 1366 becomes 1364 and the start is held between 0 and 2.
        length = std::max(0, limit / 4 * 4);
        start = std::max(0, std::min(start, limit - length));
    }
}

} // namespace

ScreenShareSelectWnd::ShareRect shareCaptureRect(const ScreenShareSelectWnd::ShareRect &chosen, const QSize &screen)
{
    // Works on a copy, and each axis is fitted on its own, so the proportions may shift by a few
    // pixels.
    ScreenShareSelectWnd::ShareRect r = chosen;
    fitSide(r.x, r.width, screen.width());
    fitSide(r.y, r.height, screen.height());
    return r;
}

} // namespace OV
