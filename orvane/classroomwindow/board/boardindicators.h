#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardlayer.h"
#include "orvane/classroomwindow/board/boardpenevent.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QTimer>

namespace OV {

// The base of the pen and writer markers: created visible in its layer.
class BoardIndicator : public BoardLayerObject
{
    Q_OBJECT

public:
    explicit BoardIndicator(BoardLayer *layer);

protected:
    // A hidden marker takes no room, so it never grows a scene that measures its items.
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
};

// The local smart pen's tip: the pen icon of the writing colour, hidden 2500 ms after the
// last sample.
class BoardPenIndicator final : public BoardIndicator, public IBoardPenEventHandler
{
    Q_OBJECT

public:
    enum { Type = BoardItemPenIndicator };
    static constexpr int kHideDelay = 2500;

    explicit BoardPenIndicator(BoardLayer *layer);
    int type() const override { return Type; }

    void handlePenEvent(PenEvent *event) override;
    void updatePixmap();
    int iconId() const { return m_iconId; }
    QTimer *hideTimer() { return &m_timer; }

    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *painter) override;

private:
    QPixmap m_pixmap;
    int m_iconId = 0;
    QTimer m_timer;
};

// A remote writer: that user's pen icon and name where they write, hidden 500 ms after their
// last ink record.
class BoardWritingIndicator final : public BoardIndicator
{
    Q_OBJECT

public:
    enum { Type = BoardItemWritingIndicator };
    static constexpr int kHideDelay = 500;
    static constexpr int kNameLength = 10;

    BoardWritingIndicator(int uid, BoardLayer *layer);
    int type() const override { return Type; }

    void showAt(int colorIndex, const QPointF &point);
    QString name() const { return m_name; }
    QColor textColor() const { return m_textColor; }
    int iconId() const { return m_iconId; }
    QTimer *hideTimer() { return &m_timer; }

    // The first ten characters and "..." for a longer name.
    static QString shortName(const QString &name);

    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *painter) override;

private:
    QPixmap m_pixmap;
    int m_iconId = 0;
    QString m_name;
    QColor m_textColor;
    int m_colorIndex = 0;
    QTimer m_timer;
};

// The remote participant's pointer.
class BoardMouseIndicator final : public BoardLayerObject
{
    Q_OBJECT

public:
    enum { Type = BoardItemMouseIndicator };

    explicit BoardMouseIndicator(BoardLayer *layer);
    int type() const override { return Type; }

    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *painter) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    QPixmap m_pixmap;
};

} // namespace OV
