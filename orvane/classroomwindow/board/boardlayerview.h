#pragma once

#include "orvane/classroomwindow/board/boardview.h"

#include <QPointer>

namespace OV {

// A transparent, paged board laid over another widget (a web page, a slide show). Pages are
// the view's size, stacked downwards, counted from 0. It is ready once it knows its page
// count; the records that waited for it are replayed then. In tool mode 0 the mouse goes
// through to the widget below; the wheel never scrolls it.
class LayerBoardView : public BoardView
{
    Q_OBJECT

public:
    explicit LayerBoardView(QWidget *parent = nullptr);
    explicit LayerBoardView(BoardContext *context, QWidget *parent = nullptr);
    ~LayerBoardView() override;

    // Ignored below 1. Takes the view's size as the page size and emits ready().
    void setPageCount(int count);
    int pageCount() const { return m_pageCount; }
    // Ignored outside 0..pageCount - 1; scrolls to the page's top.
    void setCurrentPage(int page);
    int currentPage() const { return m_currentPage; }
    int pageWidth() const { return m_pageWidth; }
    int pageHeight() const { return m_pageHeight; }
    void setHostWidget(QWidget *widget) { m_hostWidget = widget; }
    QWidget *hostWidget() const { return m_hostWidget.data(); }

    bool isReady() const override { return m_pageCount != 0; }
    QPointF pagePointToScene(const BoardPagePoint &point) const override;
    BoardPagePoint sceneToPagePoint(const QPointF &point, int page = -1) const override;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void init();

    int m_currentPage = 0;
    int m_pageCount = 0;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    QPointer<QWidget> m_hostWidget;
};

// The paged board under its own class name: the base of boards that other tools lay out
// (the answer sheet's).
class MultiplePageBoardView : public LayerBoardView
{
    Q_OBJECT

public:
    explicit MultiplePageBoardView(QWidget *parent = nullptr);
    explicit MultiplePageBoardView(BoardContext *context, QWidget *parent = nullptr);
    ~MultiplePageBoardView() override;
};

// The page arithmetic of boards whose pages are pageHeight pixels high: page -1 picks the
// page under the point (page 0 while the height is 0).
BoardPagePoint boardSceneToPagePoint(const QPointF &point, int page, int pageHeight);
QPointF boardPagePointToScene(const BoardPagePoint &point, int pageHeight);
// The offset that keeps the same part of a board at the top after its total height changed;
// the old offset while the old total is 0.
int boardOffsetAfterResize(int oldOffset, int oldTotal, int newTotal);

} // namespace OV
