/*
 * Freezes the desktop in a pixmap, covers the screen with a darkened copy and lets the user pick a
 * part by clicking a window or dragging. Mouse moves go out through cursorPosChange to the
 * magnifier and, while a selection is being drawn, to the selection, whose own signals then drive
 * the size label and the buttons. Releasing the left button fixes the selection. Confirming cuts
 * it from the frozen image, emits it and closes. A right click drops the selection, or closes the
 * overlay if there is none.
 */
#include "orvane/classroomwindow/canvas/screenshot/oescreenshot.h"

#include "base/locale.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QPushButton>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

using OV::Locale;

namespace {

// While these are empty the real screen is grabbed and the X server is asked for windows.
OEScreenshot::DesktopGrabber g_grabber;
OEScreenshot::WindowFinder g_finder;

// 29 x 45: the upper half transparent, the arrow's tip at the centre, so the hotspot (15, 23)
// sits on the tip.
QCursor arrowCursor()
{
    QPixmap image(29, 45);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPolygon arrow({QPoint(15, 23), QPoint(15, 41), QPoint(19, 37), QPoint(22, 44),
                          QPoint(25, 43), QPoint(22, 36), QPoint(27, 36)});
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(0, 174, 255));
    painter.drawPolygon(arrow);
    painter.end();
    return QCursor(image, 15, 23);
}

} // namespace

// Has to be set before an overlay is constructed, since the constructor takes the picture.
void OEScreenshot::setDesktopGrabber(DesktopGrabber grabber)
{
    g_grabber = std::move(grabber);
}

void OEScreenshot::setWindowFinder(WindowFinder finder)
{
    g_finder = std::move(finder);
}

// Finds the topmost visible window at a point over a connection of its own, opened and closed
// within the call. Gives a null rectangle on platforms other than xcb, on a failed connection and
// when no window matches.
QRect OEScreenshot::xWindowAt(const QPoint &globalPos, WId skip)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QRect();
    int screenNumber = 0;
    xcb_connection_t *conn = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);
        return QRect();
    }
    // The server lists its screens in order, so stepping screenNumber times reaches the default
    // one that xcb_connect reported.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    QRect found;
    if (it.rem) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, it.data->root), nullptr);
        if (tree) {
            // The array lies inside the tree reply, which therefore must not be freed until both
            // loops are done.
            const xcb_window_t *children = xcb_query_tree_children(tree);
            const int count = xcb_query_tree_children_length(tree);
            // Children come bottom to top: ask for all at once, then look from the top.
            std::vector<xcb_get_window_attributes_cookie_t> attributes(static_cast<size_t>(count));
            std::vector<xcb_get_geometry_cookie_t> geometries(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) {
                attributes[size_t(i)] = xcb_get_window_attributes(conn, children[i]);
                geometries[size_t(i)] = xcb_get_geometry(conn, children[i]);
            }
            // The loop runs on after a match so that each outstanding reply is collected and
            // freed. A window destroyed since the tree was read gives a null reply and is passed
            // over.
            for (int i = count - 1; i >= 0; --i) {
                xcb_get_window_attributes_reply_t *a =
                    xcb_get_window_attributes_reply(conn, attributes[size_t(i)], nullptr);
                xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(conn, geometries[size_t(i)], nullptr);
                // Viewable means the window and its ancestors are mapped; input-only windows are
                // left out because they show nothing.
                const bool usable = found.isNull() && a && g && children[i] != xcb_window_t(skip)
                                    && a->map_state == XCB_MAP_STATE_VIEWABLE
                                    && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
                if (usable) {
                    // X reports the size without the border but the position with it: a width of
                    // 100 with a border of 2 covers 104.
                    const QRect rect(g->x, g->y, g->width + 2 * g->border_width,
                                     g->height + 2 * g->border_width);
                    if (rect.contains(globalPos))
                        found = rect;
                }
                std::free(a);
                std::free(g);
            }
            std::free(tree);
        }
    }
    xcb_disconnect(conn);
    return found;
}

OEScreenshot::OEScreenshot(QWidget *parent) : QWidget(parent)
{
    // The object is deleted after it closes, so it must be created with new and not used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setCursor(arrowCursor());
    // The picture comes first: the magnifier takes m_frozen when it is created, and the geometry
    // below comes from m_desktop.
    grabDesktop();
    createMagnifier();
    createSizeLabel();
    setGeometry(m_desktop);
    setMouseTracking(true);
    const QPoint cursor = mapFromGlobal(QCursor::pos());
    // Gives the magnifier its first position before any mouse move arrives.
    emit cursorPosChange(cursor.x(), cursor.y());
    snapToWindowUnderCursor();
}

// Each part is owned by a shared_ptr and also a child of this widget. Deleting it now takes it off
// the child list, so it isn't deleted a second time there.
OEScreenshot::~OEScreenshot()
{
    // The parts go before the overlay's own children are deleted.
    m_selection.reset();
    m_sizeLabel.reset();
    m_magnifier.reset();
}

void OEScreenshot::grabDesktop()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect virtualDesktop = screen ? screen->virtualGeometry() : QRect(0, 0, 1920, 1080);
    QPixmap image;
    if (g_grabber) {
        image = g_grabber();
        const qreal r = screenshotPixelRatio();
        // The image is in device pixels: 3840 x 2160 at ratio 2 covers a desktop of 1920 x 1080.
        m_desktop = QRect(virtualDesktop.topLeft(), QSize(qRound(image.width() / r), qRound(image.height() / r)));
    } else {
        m_desktop = virtualDesktop;
        if (screen)
            image = screen->grabWindow(0, m_desktop.x(), m_desktop.y(), m_desktop.width(), m_desktop.height());
    }
    m_frozen = std::make_shared<QPixmap>(image);
    m_darkened = std::make_shared<QPixmap>(image);
    // Both pixmaps share their data until this painter detaches the darkened one, so m_frozen
    // keeps the original colours.
    QPainter painter(m_darkened.get());
    painter.fillRect(m_darkened->rect(), QColor(0, 0, 0, 160));
}

void OEScreenshot::createMagnifier()
{
    m_magnifier = std::make_shared<OEAmplifier>(m_frozen, this);
    connect(this, &OEScreenshot::cursorPosChange, m_magnifier.get(), &OEAmplifier::onPostionChange);
    m_magnifier->show();
    m_magnifier->raise();
}

void OEScreenshot::createSizeLabel()
{
    m_sizeLabel = std::make_shared<OERect>(this);
    m_sizeLabel->hide();
    m_sizeLabel->raise();
}

void OEScreenshot::createButtons()
{
    // The buttons outlive a dropped selection and serve the next one, so they are connected just
    // once.
    if (m_confirm)
        return;
    m_confirm = new QPushButton(QStringLiteral(" ") + Locale::instance().GetStringFromID(QStringLiteral("IDS_CONFIRM")), this);
    m_confirm->setObjectName(QStringLiteral("ScreenShareStartBtn"));
    m_confirm->setIcon(QIcon(QStringLiteral(":/Image/ScreenShare/btn_start_share.png")));
    m_cancel = new QPushButton(QStringLiteral(" ") + Locale::instance().GetStringFromID(QStringLiteral("IDS_CANCEL")), this);
    m_cancel->setObjectName(QStringLiteral("ScreenShareCancelBtn"));
    m_cancel->setIcon(QIcon(QStringLiteral(":/Image/ScreenShare/btn_cancel_share.png")));
    for (QPushButton *button : {m_confirm, m_cancel}) {
        button->setFixedSize(65, 35);
        button->setCursor(Qt::ArrowCursor);
        button->hide();
    }
    connect(m_confirm, &QPushButton::clicked, this, &OEScreenshot::onConfirmBtnClicked);
    connect(m_cancel, &QPushButton::clicked, this, &OEScreenshot::onCancelBtnClicked);
}

// Keeps the pair, 65 + 10 + 65 wide, under the selection's right end and on the overlay. With the
// selection's bottom at 1050 and the overlay's at 1079, the buttons would end at 1090, so they go
// inside the selection at y = 1010.
void OEScreenshot::placeButtons()
{
    if (!m_selection || !m_confirm)
        return;
    const QRect r = m_selection->geometry();
    const int right = std::min(r.right(), rect().right());
    const int x = std::max(0, right - (2 * 65 + 10));
    int y = r.bottom() + 5;
    if (r.bottom() + 5 + 35 > rect().bottom())
        y = r.bottom() - (35 + 5);
    m_confirm->move(x, y);
    m_cancel->move(m_confirm->geometry().right() + 1 + 10, y);
    m_confirm->raise();
    m_cancel->raise();
}

void OEScreenshot::onScreenToolPosChanged(int, int)
{
    placeButtons();
}

void OEScreenshot::onScreenToolSizeChanged(int, int)
{
    placeButtons();
}

void OEScreenshot::onConfirmBtnClicked()
{
    QPixmap picture;
    if (m_selection && m_frozen) {
        // Only the part on the desktop: a selection moved past the edge has nothing beyond.
        const QRect source = m_selection->sourceRect().intersected(m_frozen->rect());
        if (!source.isEmpty())
            picture = m_frozen->copy(source);
    }
    // The picture is null when no part of the selection lies on the desktop, so receivers have to
    // expect that.
    emit gotScreenshot(picture);
    close();
}

void OEScreenshot::onCancelBtnClicked()
{
    close();
}

void OEScreenshot::snapToWindowUnderCursor()
{
    // Window rectangles from X are in device pixels and match Qt's coordinates only at ratio 1. At
    // other ratios m_snapped stays empty, and a click without a drag selects nothing.
    if (screenshotPixelRatio() != 1.0)
        return;
    const WindowFinder finder = g_finder ? g_finder : WindowFinder(&OEScreenshot::xWindowAt);
    // The overlay's own window is skipped rather than disabled: X has no such state.
    const QRect global = finder(QCursor::pos(), isVisible() ? winId() : 0);
    // Moves the rectangle into overlay coordinates: with a desktop starting at (-1920, 0), a
    // window at (-1900, 50) becomes (20, 50).
    m_snapped = global.isEmpty() ? QRect() : global.translated(-m_desktop.topLeft());
    if (m_magnifier)
        m_magnifier->onSizeChange(m_snapped.width(), m_snapped.height());
    emit findChildWind(m_snapped);
    update();
}

// Starts a selection anchored at the press point; an existing one is kept, so a later left press
// outside it changes nothing.
void OEScreenshot::ensureSelection(const QPoint &pos)
{
    if (m_selection)
        return;
    m_selection = std::make_shared<OEScreen>(m_frozen, pos, this);
    OEScreen *s = m_selection.get();
    // From here each move over the overlay stretches the selection, until the release disconnects
    // it.
    connect(this, &OEScreenshot::cursorPosChange, s, &OEScreen::onMouseChange);
    connect(this, &OEScreenshot::doubleClick, this, &OEScreenshot::onConfirmBtnClicked);
    connect(s, &OEScreen::doubleClick, this, &OEScreenshot::onConfirmBtnClicked);
    connect(s, &OEScreen::sizeChange, m_sizeLabel.get(), &OERect::onSizeChange);
    connect(s, &OEScreen::sizeChange, m_magnifier.get(), &OEAmplifier::onSizeChange);
    connect(s, &OEScreen::postionChange, m_sizeLabel.get(), &OERect::onPostionChange);
    connect(s, &OEScreen::sizeChange, this, &OEScreenshot::onScreenToolSizeChanged);
    connect(s, &OEScreen::postionChange, this, &OEScreenshot::onScreenToolPosChanged);
    m_pressPoint = pos;
    m_selecting = true;
    createButtons();
}

void OEScreenshot::dropSelection()
{
    if (!m_selection)
        return;
    disconnect(this, nullptr, m_selection.get(), nullptr);
    disconnect(m_selection.get(), nullptr, this, nullptr);
    disconnect(m_selection.get(), nullptr, m_sizeLabel.get(), nullptr);
    // Both ends are this object, so the connection outlives the selection. Left in place, it would
    // be doubled by the next ensureSelection and one double click would confirm twice.
    disconnect(this, &OEScreenshot::doubleClick, this, &OEScreenshot::onConfirmBtnClicked);
    m_selection.reset();
    m_selecting = false;
    if (m_confirm) {
        m_confirm->hide();
        m_cancel->hide();
    }
    update();
}

void OEScreenshot::mouseMoveEvent(QMouseEvent *event)
{
    emit cursorPosChange(event->x(), event->y());
    // The emit above has already resized the selection. Clearing the snapped window makes this a
    // drag, so coming back to the press point before releasing drops the selection.
    if (m_selecting) {
        m_magnifier->raise();
        m_snapped = QRect();
        update();
    } else if (!OEScreen::selectionVisible) {
        snapToWindowUnderCursor();
    }
    QWidget::mouseMoveEvent(event);
}

void OEScreenshot::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        ensureSelection(event->pos());
    QWidget::mousePressEvent(event);
}

void OEScreenshot::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_selecting) {
        // A click without movement takes the highlighted window, if there is one; after a drag the
        // selection already has its rectangle.
        if (event->pos() == m_pressPoint) {
            if (m_snapped.isEmpty()) {
                dropSelection();
                return;
            }
            m_selection->setSelection(m_snapped);
            m_selection->show();
            m_snapped = QRect();
        }
        m_confirm->show();
        m_cancel->show();
        placeButtons();
        // Without this, later moves over the overlay would go on resizing the finished selection.
        disconnect(this, &OEScreenshot::cursorPosChange, m_selection.get(), &OEScreen::onMouseChange);
        m_magnifier->hide();
        disconnect(m_selection.get(), &OEScreen::sizeChange, m_magnifier.get(), &OEAmplifier::onSizeChange);
        m_selecting = false;
    } else if (event->button() == Qt::RightButton) {
        // The first right click returns to choosing, with the magnifier moved to the cursor and
        // the window there highlighted again; another one closes.
        if (m_selection) {
            m_sizeLabel->hide();
            m_magnifier->onPostionChange(event->x(), event->y());
            m_magnifier->show();
            dropSelection();
            snapToWindowUnderCursor();
        } else {
            close();
            return;
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void OEScreenshot::mouseDoubleClickEvent(QMouseEvent *)
{
    // Confirms only while a selection exists, as ensureSelection makes that connection.
    emit doubleClick();
}

void OEScreenshot::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    event->ignore();
}

void OEScreenshot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_darkened)
        painter.drawPixmap(QRect(0, 0, m_desktop.width(), m_desktop.height()), *m_darkened);
    // The snapped window is drawn again from the untouched image, so it looks lit against the
    // darkened desktop.
    if (!m_snapped.isEmpty() && m_frozen) {
        const qreal r = screenshotPixelRatio();
        const QRect source(qRound(m_snapped.x() * r), qRound(m_snapped.y() * r),
                           qRound(m_snapped.width() * r), qRound(m_snapped.height() * r));
        painter.drawPixmap(m_snapped, *m_frozen, source);
        painter.setPen(QPen(QColor(0, 175, 255), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_snapped);
    }
}

void OEScreenshot::closeEvent(QCloseEvent *event)
{
    // Deletion comes after the close, so close() can be called again in between; the flag keeps
    // signalClose to one emission.
    if (!m_closed) {
        m_closed = true;
        emit signalClose();
    }
    QWidget::closeEvent(event);
}
