#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardstandardobject.h"

#include <QColor>
#include <QSizeF>
#include <QString>

class QSvgRenderer;

namespace OV {

enum BoardStickerKind : int {
    BoardStickerNone = 0,
    BoardStickerStar = 1,
    BoardStickerHeart = 2,
    BoardStickerCloud = 3,
};

// A kind's picture and the attribute of its "main" group that carries the colour; both empty
// for an unknown kind.
struct BoardStickerResource
{
    QString path;
    QString attribute;
};
BoardStickerResource boardStickerResource(int kind);

// The picture with the attribute of its "main" group (the first child element of the root's
// first group) set to the colour (#rrggbb, alpha dropped); empty when the picture does not
// parse or has no such group. *error says why.
QByteArray recolourStickerSvg(const QByteArray &svg, const QString &attribute,
                              const QColor &color, QString *error = nullptr);

// A small vector picture (star, heart, cloud) drawn in the colour of the pen that made it.
// The colour is put into the picture once, when the style is set.
class BoardStickerObject final : public BoardStandardObject
{
    Q_OBJECT

public:
    enum { Type = BoardItemStickerObject };

    explicit BoardStickerObject(BoardLayer *layer);
    BoardStickerObject(int kind, const QColor &color, BoardLayer *layer);
    ~BoardStickerObject() override;
    int type() const override { return Type; }

    int kind() const { return m_kind; }
    QColor color() const { return m_color; }
    // Layer units.
    QSizeF size() const { return m_size; }
    QSizeF sceneSize() const;
    // Null until a style was set successfully; the sticker is invisible without one.
    QSvgRenderer *renderer() const { return m_renderer; }
    // The recoloured picture the renderer draws.
    QByteArray svgData() const { return m_svg; }

    // Once only: a second call, the same kind or the same colour changes nothing. A kind
    // without picture or a picture that does not parse leaves the sticker invisible.
    void setStyle(int kind, const QColor &color);
    // Covers the area (scene units) in the picture's own proportions.
    void setStickerSize(const QSizeF &sceneSize);

    bool isSelectable() const override { return isEditable(); }
    BoardBoundingBox *createBoundingBox() override;
    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *painter) override;

public slots:
    void onBoundingBoxResized();
    void onBoundingBoxResizing();

private:
    int m_kind = BoardStickerNone;
    QSizeF m_size;
    QColor m_color;
    QSvgRenderer *m_renderer = nullptr;
    QByteArray m_svg;
};

} // namespace OV
