#pragma once

#include "orvane/classroomwindow/board/boardview.h"

class QLabel;

namespace OV {

class PageToolbarView;

// The plain whiteboard: 50 pages of the view's height, scrolled by its page bar, ready at
// once. A participant who is not the teacher sees the board badge while the board is not his
// to operate.
class PlainBoardView final : public BoardView
{
    Q_OBJECT

public:
    static constexpr int kPageCount = 50;
    static constexpr int kToolbarBottomMargin = 11;

    explicit PlainBoardView(QWidget *parent = nullptr);
    explicit PlainBoardView(BoardContext *context, QWidget *parent = nullptr);
    ~PlainBoardView() override;

    int boardPosition() const { return yOffset(); }
    void setBoardPosition(int position) { setYOffset(position); }
    int pageHeight() const { return m_pageHeight; }
    int pageWidth() const { return m_pageWidth; }
    PageToolbarView *toolbar() const { return m_toolbar; }
    QLabel *iconLabel() const { return m_iconLabel; }

    void setOperable(bool on) override;
    // One page of that size: the scene stays as tall as every page.
    void setSceneSize(const QSize &size) override;
    QPointF pagePointToScene(const BoardPagePoint &point) const override;
    BoardPagePoint sceneToPagePoint(const QPointF &point, int page = -1) const override;

signals:
    void boardPositionChanged(int position);

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onCurrentPageChanged(int page);
    void onBoardPositionChanged(int position);

private:
    void init();

    int m_pageWidth = 0;
    int m_pageHeight = 0;
    QLabel *m_iconLabel = nullptr;
    PageToolbarView *m_toolbar = nullptr;
};

} // namespace OV
