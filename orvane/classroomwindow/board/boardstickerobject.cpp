/*
 * Shows a sticker from an SVG resource whose main group is recoloured before it is rendered.
 * setStyle() loads the picture and must succeed before setStickerSize() has any effect; once a
 * renderer exists, further styles are ignored. Sizes are kept in layer units. The first accepted
 * size builds the selection frame, later ones make the frame follow the object, and while a handle
 * is dragged the object follows the frame.
 */
#include "orvane/classroomwindow/board/boardstickerobject.h"

#include "orvane/classroomwindow/board/boardboundingbox.h"

#include <QDomDocument>
#include <QFile>
#include <QLoggingCategory>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace OV {

namespace {

Q_LOGGING_CATEGORY(lcSticker, "ov.board.sticker")

// A requested side beyond this is bad input, not a sticker.
constexpr double kMaxStickerSide = 100000.0;

// Both sides must be finite, above 0 and below the limit: 0 by 50 fails, and so does a side of
// exactly 100000.
bool isUsableSize(const QSizeF &s)
{
    return std::isfinite(s.width()) && std::isfinite(s.height()) && s.width() > 0
           && s.height() > 0 && s.width() < kMaxStickerSide && s.height() < kMaxStickerSide;
}

} // namespace

// Names the picture and the attribute that carries its colour: the cloud is coloured by its
// outline, the other two by their filling. An unknown kind gives an empty path, which setStyle()
// tests for.
BoardStickerResource boardStickerResource(int kind)
{
    switch (kind) {
    case BoardStickerStar:
        return {QStringLiteral(":/Sticker/Star.svg"), QStringLiteral("fill")};
    case BoardStickerHeart:
        return {QStringLiteral(":/Sticker/Heart.svg"), QStringLiteral("fill")};
    case BoardStickerCloud:
        return {QStringLiteral(":/Sticker/Cloud.svg"), QStringLiteral("stroke")};
    default:
        return {};
    }
}

QByteArray recolourStickerSvg(const QByteArray &svg, const QString &attribute,
                              const QColor &color, QString *error)
{
    // An empty array is the sign of failure; the reason is written only when the caller passed a
    // place for it.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    QDomDocument document;
    QString parseError;
    if (!document.setContent(svg, &parseError))
        return fail(QStringLiteral("does not parse: ") + parseError);
    const QDomElement root = document.documentElement();
    if (root.isNull())
        return fail(QStringLiteral("has no root"));
    const QDomNodeList groups = root.elementsByTagName(QStringLiteral("g"));
    if (groups.isEmpty())
        return fail(QStringLiteral("has no group"));
    // The main group must be the first child element of the first group in document order. With no
    // child at all the element is null, its id reads as empty, and the same test refuses it.
    QDomElement main = groups.at(0).firstChildElement();
    if (main.attribute(QStringLiteral("id")) != QLatin1String("main"))
        return fail(QStringLiteral("has no main group"));
    // Replaces a value already there. The colour is written as red, green and blue only, so pure
    // red becomes #ff0000 and any transparency is lost.
    main.setAttribute(attribute, color.name(QColor::HexRgb));
    return document.toByteArray(1);
}

BoardStickerObject::BoardStickerObject(BoardLayer *layer)
    : BoardStandardObject(false, layer)
{
}

BoardStickerObject::BoardStickerObject(int kind, const QColor &color, BoardLayer *layer)
    : BoardStandardObject(false, layer)
{
    setStyle(kind, color);
}

BoardStickerObject::~BoardStickerObject() = default;

QSizeF BoardStickerObject::sceneSize() const
{
    return layerToScene(m_size);
}

void BoardStickerObject::setStyle(int k, const QColor &c)
{
    if (m_renderer || k == m_kind || c == m_color)
        return;
    m_kind = k;
    m_color = c;
    const BoardStickerResource resource = boardStickerResource(k);
    if (resource.path.isEmpty()) {
        qCWarning(lcSticker) << "no picture for sticker kind" << k;
        return;
    }
    QFile file(resource.path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCWarning(lcSticker) << "sticker picture" << resource.path << "cannot be opened";
        return;
    }
    QString error;
    const QByteArray svg = recolourStickerSvg(file.readAll(), resource.attribute, c, &error);
    if (svg.isEmpty()) {
        qCWarning(lcSticker) << "sticker picture" << resource.path << error;
        return;
    }
    auto *renderer = new QSvgRenderer(svg, this);
    // Tested before it is stored: painting and sizing take a non-null m_renderer to mean a picture
    // that can be drawn.
    if (!renderer->isValid()) {
        qCWarning(lcSticker) << "sticker picture" << resource.path << "does not render";
        delete renderer;
        return;
    }
    // Qt has to be told before the size or content behind the bounding rect changes, or its item
    // index goes stale.
    prepareGeometryChange();
    m_renderer = renderer;
    m_svg = svg;
    update();
}

void BoardStickerObject::setStickerSize(const QSizeF &requested)
{
    prepareGeometryChange();
    if (!m_renderer)
        return;
    // The request comes in scene units and is checked after conversion, so the limit applies to
    // layer units.
    const QSizeF area = sceneToLayer(requested);
    if (!isUsableSize(area)) {
        qCWarning(lcSticker) << "sticker size" << requested << "ignored";
        return;
    }
    // The picture keeps its proportions and covers the whole requested area, so one side may
    // exceed it: a default size of 100 by 50 asked to fill 80 by 80 becomes 160 by 80.
    m_size = QSizeF(m_renderer->defaultSize()).scaled(area, Qt::KeepAspectRatioByExpanding);
    if (BoardBoundingBox *frame = boundingBox())
        frame->syncWithObject();
    else
        buildBoundingBox();
}

BoardBoundingBox *BoardStickerObject::createBoundingBox()
{
    // Returning the existing frame keeps a direct call from making a second one with its own
    // connections.
    if (BoardBoundingBox *frame = boundingBox())
        return frame;
    auto *frame = new BoardRectangularBoundingBox(4, this);
    connect(frame, &BoardBoundingBox::resized, this, &BoardStickerObject::onBoundingBoxResized);
    connect(frame, &BoardBoundingBox::resizing, this,
            &BoardStickerObject::onBoundingBoxResizing);
    return frame;
}

void BoardStickerObject::onBoundingBoxResized() {}

void BoardStickerObject::onBoundingBoxResizing()
{
    prepareGeometryChange();
    // Only the size is taken from the frame, not its position. The cast gives null for no frame or
    // another kind, and the size then stays as it was.
    if (auto *frame = qgraphicsitem_cast<BoardRectangularBoundingBox *>(boundingBox()))
        m_size = frame->innerRect().size();
}

QRectF BoardStickerObject::boardBoundingRect() const
{
    return QRectF(QPointF(0, 0), m_size);
}

void BoardStickerObject::boardPaint(QPainter *painter)
{
    // The renderer stretches the picture to fill the rect, so the proportions on screen are those
    // of m_size. Without a picture or with an empty size nothing is drawn.
    if (m_renderer && !m_size.isEmpty())
        m_renderer->render(painter, boardBoundingRect());
}

} // namespace OV
