#pragma once

#include <QFrame>
#include <QHash>
#include <QTimer>

class QLabel;
class QPushButton;

namespace OV {

// The bar at the bottom-right corner of the live canvas: raise hand (students only, 1), chat
// (2) and user list (3), reported by buttonClicked. A badge on the chat button counts the
// messages received while the chat is closed; the hand-up button stays locked (checked and
// disabled) for five seconds after a hand-up.
class MainBottombarView final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kHandUpLockMs = 5000;

    explicit MainBottombarView(QWidget *parent = nullptr);
    ~MainBottombarView() override;

    void increaseChatCount();
    void resetChatCount();
    int chatCount() const { return m_chatCount; }
    // The button's top-left corner in relativeTo (the bar's window when null); (0, 0) for an
    // id without a button.
    QPoint buttonPosition(int id, QWidget *relativeTo = nullptr) const;
    void setButtonChecked(int id, bool checked);
    // The hand-up button shows for a student (identity 6) only.
    void updateForIdentity(int identity);

    QPushButton *button(int id) const { return m_buttons.value(id); }
    QLabel *chatCountLabel() const { return m_chatCountLabel; }
    // Test seam: how long a hand-up locks the button.
    void setHandUpLockMs(int ms) { m_handUpLock.setInterval(ms); }
    int handUpLockMs() const { return m_handUpLock.interval(); }

signals:
    void buttonClicked(int id);

private slots:
    void onButtonClicked(int id);

private:
    QHash<int, QPushButton *> m_buttons;
    QPushButton *m_handUpButton = nullptr;
    QPushButton *m_chatButton = nullptr;
    QPushButton *m_userListButton = nullptr;
    int m_chatCount = 0;
    QLabel *m_chatCountLabel = nullptr;
    QTimer m_handUpLock;

    Q_DISABLE_COPY(MainBottombarView)
};

} // namespace OV
