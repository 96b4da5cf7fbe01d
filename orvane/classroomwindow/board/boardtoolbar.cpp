/*
 * Builds a column of buttons in a plain frame and embeds it in the scene through a proxy widget.
 * The constructor attaches it to the bounding layer but does not place it; updatePosition does
 * that and must be called again when the object moves or changes size.
 */
#include "orvane/classroomwindow/board/boardtoolbar.h"

#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardscene.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

namespace OV {

namespace {

constexpr double kGapToObject = 10.0;

} // namespace

BoardToolBar::BoardToolBar(BoardStandardObject *object, const QList<BoardToolAction> &actions)
    : QGraphicsProxyWidget(nullptr)
    , m_object(object)
{
    BoardScene *s = object ? object->boardScene() : nullptr;
    if (s && s->boundingLayer())
        setParentItem(s->boundingLayer());
    // Needs the parent set first, because that puts the toolbar into a scene, and a focus proxy
    // must be in the same scene.
    if (object && object->scene() == scene())
        setFocusProxy(object);

    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("BoardToolBar"));
    auto *layout = new QVBoxLayout(frame);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const BoardToolAction &action : actions) {
        auto *button = new QPushButton(frame);
        button->setFixedSize(kButtonSide, kButtonSide);
        button->setToolTip(action.toolTip);
        button->setObjectName(action.objectName);
        button->setCursor(Qt::PointingHandCursor);
        button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        // Copied into the lambda, since the list may be gone when the button is clicked.
        const std::function<void()> call = action.action;
        connect(button, &QPushButton::clicked, this, [call] {
            if (call)
                call();
        });
        layout->addWidget(button);
    }
    frame->resize(layout->sizeHint());
    setWidget(frame);
}

BoardToolBar::~BoardToolBar() = default;

void BoardToolBar::updatePosition()
{
    if (!m_object)
        return;
    const double h = widget() ? widget()->height() : 0;
    // An object at (50, 40) with bottom right (100, 60) and a toolbar 56 high gives (160, 44).
    setPos(m_object->pos() + m_object->boardBoundingRect().bottomRight()
           + QPointF(kGapToObject, -h));
}

} // namespace OV
