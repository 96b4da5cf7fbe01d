#include "orvane/classroomwindow/canvas/toolbar/maintoolbarbutton.h"

#include <QGraphicsOpacityEffect>

namespace OV {

MainToolbarButton::MainToolbarButton(QWidget *parent)
    : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_LayoutUsesWidgetRect);
    // A click on a tool must not take the keyboard from the board (a text being typed).
    setFocusPolicy(Qt::NoFocus);
}

void MainToolbarButton::setFaded(bool faded)
{
    if (faded) {
        auto *effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.5);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, faded);
}

bool MainToolbarButton::isFaded() const
{
    return graphicsEffect() != nullptr;
}

} // namespace OV
