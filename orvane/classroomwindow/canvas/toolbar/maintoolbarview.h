#pragma once

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>

class QBoxLayout;
class QPropertyAnimation;
class QPushButton;

namespace OV {

class BoardGlobalData;
class BoxView;
class MainToolbarButton;

// The tool bar of the live classroom canvas: seven board tools (ids 0-6, exactly one of them
// current and drawn pressed because it is disabled), the screenshot button (50) and, for the
// teacher, the gadget (100) and praise (500) buttons with their pop-up boxes. Every button and
// every box item is reported as one id by buttonClicked; the pen, text and shape boxes also
// write their participant's board settings (the process-wide ones unless given). A toggle
// handle slides the bar out of view and back. The canvas places it, lays it out again on
// needAdjust and routes the ids.
class MainToolbarView final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kCollapseMs = 150;

    explicit MainToolbarView(QWidget *parent = nullptr, BoardGlobalData *boardData = nullptr);
    ~MainToolbarView() override;

    // The two praise items of the course; called before setTeacher.
    void setPraiseButtonsVisible(bool cardItem, bool listItem);
    // Called once the local user is known; makes the boxes.
    void setTeacher(bool teacher);
    // Makes the pop-up boxes (again: earlier ones are deleted), as children of the bar's window.
    void createBoxes(bool teacher);
    // 0 every tool (teacher, board right), 1 pen right only, 2 a student writing on an answer
    // sheet; other values change no button.
    void setToolMode(int mode);
    // Clicks tool id (0-6) as the user would; no effect on the current tool or another id.
    void selectTool(int id);
    void selectClickTool();
    // Faded: the click tool is made current and the board tools and the screenshot button
    // are dimmed and let the mouse through.
    void setToolsFaded(bool faded);
    void setVertical(bool vertical);
    // Moves a collapsed bar from its expanded place to its collapsed one.
    void applyCollapsedOffset(bool apply);

    bool isVertical() const { return m_vertical; }
    bool isCollapsed() const { return m_collapsed; }
    // The collapse slide is running.
    bool isSliding() const;
    // The current board tool, -1 when none.
    int currentTool() const;
    // The button with that id (tools, 50, 100, 500), null for another id.
    QWidget *button(int id) const;
    QFrame *innerFrame() const { return m_innerFrame; }
    QPushButton *toggleButton() const { return m_toggleButton; }
    QFrame *separator() const { return m_separator; }
    QList<BoxView *> boxes() const;

signals:
    void needAdjust();
    void buttonClicked(int id);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private slots:
    void updateToggleButton();
    void onToggleButtonClicked();

private:
    void onButtonClicked(int id);
    void clickButton(QWidget *button);
    BoardGlobalData *boardData() const;
    QPoint collapseOffset() const;
    void fitToLayout();
    void deleteBoxes();

    bool m_hovered = false;
    bool m_collapsed = false;
    bool m_vertical = false;
    // setVertical has laid the bar out at least once.
    bool m_orientationApplied = false;
    bool m_praiseCardItem = false;
    bool m_praiseListItem = false;
    QString m_verticalStyleSheet;
    QString m_horizontalStyleSheet;
    QBoxLayout *m_outerLayout = nullptr;
    QBoxLayout *m_innerLayout = nullptr;
    QFrame *m_innerFrame = nullptr;
    QFrame *m_separator = nullptr;
    QPushButton *m_toggleButton = nullptr;
    MainToolbarButton *m_gadgetButton = nullptr;
    MainToolbarButton *m_praiseButton = nullptr;
    MainToolbarButton *m_screenshotButton = nullptr;
    MainToolbarButton *m_penButton = nullptr;
    MainToolbarButton *m_textButton = nullptr;
    MainToolbarButton *m_shapeButton = nullptr;
    QList<QPointer<BoxView>> m_boxes;
    QHash<int, MainToolbarButton *> m_toolButtons;
    QPointer<QPropertyAnimation> m_slide;

    bool m_processWideBoardData = true;
    QPointer<BoardGlobalData> m_boardData;

    Q_DISABLE_COPY(MainToolbarView)
};

} // namespace OV
