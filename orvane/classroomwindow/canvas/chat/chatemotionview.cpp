/*
 * Runs the emoticon pop-up as a widget whose visibility follows its QML root. playShow and
 * playHide only start the QML animations; the root's signals then call show() and hide(), so the
 * widget stays visible until the closing animation has ended. The mouse grab is taken in showEvent
 * and given back in hideEvent.
 */
#include "orvane/classroomwindow/canvas/chat/chatemotionview.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace OV {

ChatEmotionView::ChatEmotionView(QWidget *parent)
    : QmlWidget(QStringLiteral("ChatView/ChatEmotionView/ChatEmotionView.qml"), parent)
{
    setObjectName(QStringLiteral("ChatEmotionView"));
    hide();
    if (QQuickItem *root = rootObject()) {
        connect(root, SIGNAL(emotionChosen(int)), this, SIGNAL(emotionChosen(int)));
        connect(root, SIGNAL(showAnimationBegun()), this, SLOT(onShowAnimationBegun()));
        connect(root, SIGNAL(hideAnimationFinished()), this, SLOT(onHideAnimationFinished()));
    }
}

ChatEmotionView::~ChatEmotionView() = default;

void ChatEmotionView::playShow()
{
    if (QQuickItem *root = rootObject())
        QMetaObject::invokeMethod(root, "show");
}

void ChatEmotionView::playHide()
{
    if (QQuickItem *root = rootObject())
        QMetaObject::invokeMethod(root, "hide");
}

void ChatEmotionView::onShowAnimationBegun()
{
    show();
}

void ChatEmotionView::onHideAnimationFinished()
{
    hide();
}

void ChatEmotionView::showEvent(QShowEvent *event)
{
    QmlWidget::showEvent(event);
    raise();
    grabMouse();
    if (QQuickItem *root = rootObject())
        QMetaObject::invokeMethod(root, "reset");
}

void ChatEmotionView::hideEvent(QHideEvent *event)
{
    releaseMouse();
    // The grid would keep its hover look for the next opening.
    if (QQuickWindow *window = quickWindow()) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(window, &leave);
    }
    QmlWidget::hideEvent(event);
}

void ChatEmotionView::mousePressEvent(QMouseEvent *event)
{
    // A grabbed press keeps this widget's coordinates, so one to the left of the pop-up has a
    // negative x and fails the test.
    if (!rect().contains(event->pos()))
        emit emotionChosen(-1);
    QmlWidget::mousePressEvent(event);
}

void ChatEmotionView::wheelEvent(QWheelEvent *event)
{
    QmlWidget::wheelEvent(event);
    // Accepted after the base class has had it, so the wheel does not travel on to the parent
    // widget.
    event->accept();
}

} // namespace OV
