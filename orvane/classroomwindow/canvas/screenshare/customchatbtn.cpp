/*
 * The frame and the button inside it report clicks through one signal, signal_clicked, and the
 * badge's reset hangs on that same signal, so a slot outside and the unread count react to the
 * same click.
 */
#include "orvane/classroomwindow/canvas/screenshare/customchatbtn.h"

#include "orvane/classroomwindow/canvas/chat/chatcountview.h"

#include <QMouseEvent>
#include <QPushButton>

namespace OV {

CustomChatBtn::CustomChatBtn(QWidget *parent) : QFrame(parent)
{
    setFixedSize(55, 55);
    m_background = new QFrame(this);
    m_background->setObjectName(QStringLiteral("ScreenShareChatBtnBackView"));
    m_background->setFixedSize(35, 35);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("ScreenShareChatBtn"));
    m_button->setFixedSize(19, 20);
    m_button->setCursor(Qt::PointingHandCursor);
    m_badge = new ChatCountView(this);
    connect(m_button, &QPushButton::clicked, this, &CustomChatBtn::signal_clicked);
    connect(this, &CustomChatBtn::signal_clicked, m_badge, &ChatCountView::reset);
}

void CustomChatBtn::increaseUnread()
{
    m_badge->increase();
}

int CustomChatBtn::unread() const
{
    return m_badge->count();
}

void CustomChatBtn::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // A click on the inner button is taken by the button itself, so this adds only releases on the
    // frame around it and one click is not signalled twice.
    if (event->button() == Qt::LeftButton)
        emit signal_clicked();
}

void CustomChatBtn::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // In the 55-pixel frame the 35-pixel background lands at 10, 10 and the 19 by 20 button at 18,
    // 17.
    m_background->move((width() - m_background->width()) / 2, (height() - m_background->height()) / 2);
    m_button->move((width() - m_button->width()) / 2, (height() - m_button->height()) / 2);
    m_badge->move(width() - m_badge->width(), 0);
    m_badge->raise();
}

} // namespace OV
