#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardstandardobject.h"

#include <QGraphicsProxyWidget>
#include <QList>
#include <QPointer>

namespace OV {

// A column of action buttons beside a selected object, on the bounding layer. Clicks keep the
// object focused; the toolbar goes when the object loses focus.
class BoardToolBar final : public QGraphicsProxyWidget
{
    Q_OBJECT

public:
    enum { Type = BoardItemToolBar };
    static constexpr int kButtonSide = 28;

    BoardToolBar(BoardStandardObject *object, const QList<BoardToolAction> &actions);
    ~BoardToolBar() override;
    int type() const override { return Type; }

    BoardStandardObject *object() const { return m_object.data(); }
    // 10 units right of the object, its bottom level with the object's bottom.
    void updatePosition();

private:
    QPointer<BoardStandardObject> m_object;
};

} // namespace OV
