/*
 * Draws short-lived markers on a board layer: a pen in the current writing colour, a pen labelled
 * with a user's name, and a pointer. Each event for one of the pens moves it, shows it and
 * restarts a single-shot timer that hides it once events stop; the pointer has no timer of its
 * own. Bounding rectangles are empty while an item is hidden, so a change of visibility is also a
 * change of geometry.
 */
#include "orvane/classroomwindow/board/boardindicators.h"

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardtoolicons.h"

#include <QPainter>

namespace OV {

namespace {

constexpr double kIndicatorMargin = 50;
constexpr int kNameFontPixels = 15;

QRectF grown(const QRectF &r)
{
    return r.adjusted(-kIndicatorMargin, -kIndicatorMargin, kIndicatorMargin, kIndicatorMargin);
}

} // namespace

BoardIndicator::BoardIndicator(BoardLayer *layer)
    : BoardLayerObject(false, layer)
{
}

QVariant BoardIndicator::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Qt sends ItemVisibleChange before the state flips, so the scene can still note the old
    // rectangle. Without this call its index would go stale when the item shows or hides.
    if (change == ItemVisibleChange)
        prepareGeometryChange();
    return BoardLayerObject::itemChange(change, value);
}

// --- pen -----------------------------------------------------------------------------------

BoardPenIndicator::BoardPenIndicator(BoardLayer *layer)
    : BoardIndicator(layer)
{
    setVisible(false);
    m_timer.setSingleShot(true);
    m_timer.setInterval(kHideDelay);
    connect(&m_timer, &QTimer::timeout, this, [this] { hide(); });
    // The signal connected below reports later changes only, so the first icon is fetched here.
    updatePixmap();
    connect(boardContext()->globalData(), &BoardGlobalData::writingColorChanged, this,
            &BoardPenIndicator::updatePixmap);
}

void BoardPenIndicator::handlePenEvent(PenEvent *event)
{
    if (!event)
        return;
    show();
    // Starting a running timer begins the delay anew, so the pen hides kHideDelay after the last
    // event.
    m_timer.start();
    setPos(event->currentPoint());
}

void BoardPenIndicator::updatePixmap()
{
    const int icon = boardPenIconForColorIndex(
        boardColorIndex(boardContext()->globalData()->writingColor()));
    // A colour outside the palette keeps the icon.
    if (icon != 0 && icon != m_iconId) {
        // The pixmap's size feeds boardBoundingRect(), so the change is announced before the swap.
        prepareGeometryChange();
        m_iconId = icon;
        m_pixmap = boardToolIcons()->pixmap(icon);
    }
    update();
}

QRectF BoardPenIndicator::boardBoundingRect() const
{
    if (!isVisible())
        return QRectF();
    return grown(QRectF(QPointF(0, 0), m_pixmap.size()));
}

void BoardPenIndicator::boardPaint(QPainter *painter)
{
    painter->drawPixmap(QPointF(0, 0), m_pixmap);
}

// --- writer --------------------------------------------------------------------------------

BoardWritingIndicator::BoardWritingIndicator(int uid, BoardLayer *layer)
    : BoardIndicator(layer)
{
    BoardGlobalData *data = boardContext()->globalData();
    // The role picks the first icon; it stays until showAt() brings a different colour index that
    // has an icon.
    m_iconId = data->isTeacher(uid) ? BoardIconPenRed : BoardIconPenBlue;
    m_pixmap = boardToolIcons()->pixmap(m_iconId);
    // Fetched once, so a later change of the user's name doesn't show here.
    m_name = shortName(data->userName(uid));
    m_textColor = boardColor(m_colorIndex);
    m_timer.setSingleShot(true);
    m_timer.setInterval(kHideDelay);
    connect(&m_timer, &QTimer::timeout, this, [this] { hide(); });
}

QString BoardWritingIndicator::shortName(const QString &name)
{
    if (name.size() <= kNameLength)
        return name;
    // The dots come on top of kNameLength, so a shortened name is three characters longer than
    // that.
    return name.left(kNameLength) + QStringLiteral("...");
}

void BoardWritingIndicator::showAt(int colorIndex, const QPointF &point)
{
    setPos(point);
    show();
    m_timer.start();
    if (colorIndex != m_colorIndex) {
        m_textColor = boardColor(colorIndex);
        m_colorIndex = colorIndex;
        const int icon = boardPenIconForColorIndex(colorIndex);
        // An index without an icon keeps the previous pen, though the name already takes the new
        // colour.
        if (icon != 0) {
            m_iconId = icon;
            m_pixmap = boardToolIcons()->pixmap(icon);
        }
        update();
    }
}

QRectF BoardWritingIndicator::boardBoundingRect() const
{
    if (!isVisible())
        return QRectF();
    // A fixed area, grown to x -50 to 200 and y -50 to 150. It doesn't depend on the pixmap, so
    // showAt() can swap icons without announcing a geometry change.
    return grown(QRectF(0, 0, 150, 100));
}

void BoardWritingIndicator::boardPaint(QPainter *painter)
{
    painter->drawPixmap(QPointF(0, 0), m_pixmap);
    QFont font = painter->font();
    font.setPixelSize(kNameFontPixels);
    painter->setFont(font);
    painter->setPen(m_textColor);
    // The point is the text's baseline, so the name stands mostly above y = 50.
    painter->drawText(QPointF(0, 50), m_name);
}

// --- remote pointer ------------------------------------------------------------------------

BoardMouseIndicator::BoardMouseIndicator(BoardLayer *layer)
    : BoardLayerObject(false, layer)
    , m_pixmap(boardToolIcons()->pixmap(BoardIconPointer))
{
    setVisible(false);
}

QVariant BoardMouseIndicator::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Needed as in BoardIndicator, which this class doesn't derive from.
    if (change == ItemVisibleChange)
        prepareGeometryChange();
    return BoardLayerObject::itemChange(change, value);
}

QRectF BoardMouseIndicator::boardBoundingRect() const
{
    if (!isVisible())
        return QRectF();
    return grown(QRectF(QPointF(0, 0), m_pixmap.size()));
}

void BoardMouseIndicator::boardPaint(QPainter *painter)
{
    painter->drawPixmap(QPointF(0, 0), m_pixmap);
}

} // namespace OV
