#pragma once

#include <QFrame>

class QPushButton;

namespace OV {

class ChatCountView;

// The chat button of the screen-share window: a round background, the button and the unread
// badge at the top-right corner. A click resets the badge.
class CustomChatBtn final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(CustomChatBtn)

public:
    explicit CustomChatBtn(QWidget *parent = nullptr);

    void increaseUnread();
    int unread() const;
    QPushButton *button() const { return m_button; }
    ChatCountView *badge() const { return m_badge; }

signals:
    void signal_clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QFrame *m_background = nullptr;
    QPushButton *m_button = nullptr;
    ChatCountView *m_badge = nullptr;
};

} // namespace OV
