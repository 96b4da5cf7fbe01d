#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardstandardobject.h"

#include <QGraphicsTextItem>

namespace OV {

// A text takes at most this many bytes in UTF-8.
constexpr int kBoardTextMaxBytes = 250;
constexpr int kBoardTextMargin = 10;
// Received font sizes outside this range keep the default.
constexpr int kBoardTextMinPixelSize = 1;
constexpr int kBoardTextMaxPixelSize = 127;

// text cut, at a character boundary, so that its trimmed form takes at most maxBytes in
// UTF-8: characters go from before the cursor first, then, where that is not enough, from the
// end. *cursor follows the cut.
QString fitBoardText(const QString &text, int maxBytes, int *cursor);

// The editable plain text of a text object. Escape cancels, losing the focus confirms.
class BoardTextItem final : public QGraphicsTextItem
{
    Q_OBJECT

public:
    enum { Type = BoardItemTextItem };

    // Font, size and colour from the board settings of the parent's board.
    explicit BoardTextItem(QGraphicsItem *parent);
    int type() const override { return Type; }

    void setEditing(bool editing);
    bool isEditing() const;
    // Sets the trimmed text as plain text, when it differs.
    void setText(const QString &text);
    QString trimmedText() const;
    void setTextColor(const QColor &color);
    void setPixelSize(int size);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

signals:
    void canceled();
    void confirmed();

public slots:
    void onDocumentContentsChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QFont m_font;
    bool m_fitting = false;
};

// A text on the board: created by a press with the text tool, edited again on a double click
// (select tool), shared once confirmed with text.
class BoardTextObject final : public BoardStandardObject, public IBoardMouseEventHandler
{
    Q_OBJECT

public:
    enum { Type = BoardItemTextObject };

    explicit BoardTextObject(BoardLayer *layer);
    ~BoardTextObject() override;
    int type() const override { return Type; }

    BoardTextItem *textItem() const { return m_item; }
    QString committedText() const { return m_committed; }

    QString text() const;
    QColor textColor() const;
    int fontPixelSize() const;
    void setTextColor(const QColor &color);
    // Sizes outside 1..127 are ignored.
    void setFontPixelSize(int size);
    // A received text: set as plain text (cut to the byte limit); an empty one removes the
    // object.
    void setText(const QString &text);

    // The top-left corner of the text itself, inside the document margin.
    QPointF position() override;
    void setPosition(QPointF position) override;
    bool isBoundingBoxShown() override;
    bool isSelectable() const override;
    BoardBoundingBox *createBoundingBox() override;

    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *painter) override;

    void onMouseMove(QGraphicsSceneMouseEvent *) override {}
    void onMousePress(QGraphicsSceneMouseEvent *event) override;
    void onMouseRelease(QGraphicsSceneMouseEvent *) override {}

private slots:
    void onTextItemCanceled();
    void onTextItemConfirmed();

protected:
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

private:
    void startEditing();
    void endEditing();

    QString m_committed;
    BoardTextItem *m_item = nullptr;
    bool m_settling = false;
};

} // namespace OV
