#pragma once

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QVector>

class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QTimer;

namespace OV {

class MainTabView;

// The strip of courseware tabs above the live canvas: one tab per open courseware (ids are
// the courseware ids), the front one marked by its disabled text button, an add button after
// the last tab while fewer than ten are open, and close buttons while the user may operate.
// Tabs slide open and shut. The bar fades to 30 % opacity a second after the mouse leaves it
// unless a window opened from it holds it opaque.
//
// The bar is never wider than its parent: tabs that do not fit scroll between two arrow
// buttons (and with the wheel), the add button stays in view, and a new or marked tab is
// scrolled into view.
class MainTabbarView final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kMaxTabsWithAddButton = 10;
    static constexpr int kFadeDelayMs = 1000;
    static constexpr int kFadeMs = 150;
    static constexpr qreal kFadedOpacity = 0.3;
    // Flags word of a courseware: bit 0 a compact tab without close button, bit 1 a normal
    // tab without close button.
    static constexpr int kCompactFlag = 1;
    static constexpr int kNotClosableFlag = 2;

    explicit MainTabbarView(QWidget *parent = nullptr);
    ~MainTabbarView() override;

    void insertTab(short id, const QString &text, int flags);
    // Starts the tab's closing slide; the tab goes when the slide ends.
    void closeTab(short id);
    // As a click on the tab's close button.
    void requestCloseTab(short id);
    void removeTab(short id);
    void clearTabs();
    void setCurrentTab(short id);
    short currentTabId() const { return m_currentId; }
    void setOperable(bool operable);
    bool isOperable() const { return m_operable; }
    void holdOpaque();
    void releaseOpaque();

    MainTabView *tab(short id) const { return m_tabs.value(id); }
    // In the order they are shown.
    QVector<short> tabIds() const;
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *scrollLeftButton() const { return m_scrollLeftButton; }
    QPushButton *scrollRightButton() const { return m_scrollRightButton; }
    QScrollArea *tabScrollArea() const { return m_scrollArea; }
    // The width the tabs ask for, before the parent bounds it.
    int naturalWidth() const;
    // Test seam: how long after the mouse left the bar it fades.
    void setFadeDelayMs(int ms);
    bool isFadePending() const;
    // Faded or fading: the bar carries its opacity effect.
    bool hasFadeEffect() const;

signals:
    void added();
    void tabClosed(short id);
    void tabClicked(short id);
    void clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void selectId(short id);
    void updateWidth();
    void fitScrollArea();
    void updateScrollButtons();
    void revealTab(short id);
    void scrollBy(int dx);
    void fadeTo(qreal opacity);
    void startFadeTimer();
    void enableChildShadows(bool enabled);
    void watchParent();

    short m_currentId = 0;
    bool m_operable = true;
    bool m_held = false;
    QHBoxLayout *m_tabArea = nullptr;
    QWidget *m_strip = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QPushButton *m_scrollLeftButton = nullptr;
    QPushButton *m_scrollRightButton = nullptr;
    QPushButton *m_addButton = nullptr;
    QHash<short, MainTabView *> m_tabs;
    QTimer *m_fadeTimer = nullptr;
    QVector<short> m_closedIds;
    int m_viewportMaxWidth = 0;
    short m_revealId = 0;
    bool m_revealQueued = false;
    QPointer<QWidget> m_watchedParent;

    Q_DISABLE_COPY(MainTabbarView)
};

} // namespace OV
