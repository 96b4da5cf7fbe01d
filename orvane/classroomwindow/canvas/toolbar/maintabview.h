#pragma once

#include <QFrame>

class QHBoxLayout;
class QPushButton;

namespace OV {

class MainTabAnimation;
class MainTabbarView;

// One courseware tab: its name on a text button (disabled while the tab is current) and, when
// closable, a close button. A normal tab is 142 x 26, a compact one (the main board) 60 x 26.
class MainTabView final : public QFrame
{
    Q_OBJECT

public:
    enum Kind { Normal = 0, Compact = 1 };

    explicit MainTabView(int kind, QWidget *parent = nullptr);
    ~MainTabView() override;

    // The tooltip holds the whole text; a text wider than the button less 15 px is elided.
    void setText(const QString &text);
    void setClosable(bool closable);
    void setCloseButtonVisible(bool visible);
    QPushButton *textButton() const { return m_textButton; }
    QPushButton *closeButton() const { return m_closeButton; }
    int kind() const { return m_kind; }

    void startShowAnimation();
    void startHideAnimation();
    void stopAnimation();
    bool isAnimating() const;

    QSize tabSize() const;
    // The bar the tab sits in, null when none.
    MainTabbarView *tabBar() const;

signals:
    void closed();
    void clicked();
    void hideAnimationFinished();

private:
    void showText();

    QString m_text;
    QPushButton *m_textButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QHBoxLayout *m_layout = nullptr;
    MainTabAnimation *m_animation = nullptr;
    int m_kind;

    Q_DISABLE_COPY(MainTabView)
};

} // namespace OV
