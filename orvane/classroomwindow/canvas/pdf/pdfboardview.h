#pragma once

#include "orvane/classroomwindow/board/boardview.h"

#include <QSharedPointer>

namespace OV {
namespace Plugin {
class IPDFReader;
}

class PDFBook;

// The scrolling board of a PDF window: its scene holds the book, its layers lie over the
// pages, and a page point is a point of the page's slot. Ready at its first layout while
// shown (or when shown after it); a resize keeps the reading position in proportion.
class PDFBoardView final : public BoardView
{
    Q_OBJECT

public:
    // The reader holder is the window's and outlives the view.
    explicit PDFBoardView(QSharedPointer<Plugin::IPDFReader> *reader, QWidget *parent = nullptr);
    PDFBoardView(BoardContext *context, QSharedPointer<Plugin::IPDFReader> *reader,
                 QWidget *parent = nullptr);
    ~PDFBoardView() override;

    PDFBook *book() const { return m_book; }
    // The layers take the document's page count and page ratio; a page size of 0 or NaN
    // leaves the board's default ratio.
    void setDocumentAspect();

    bool isReady() const override { return m_ready; }
    QPointF pagePointToScene(const BoardPagePoint &point) const override;
    BoardPagePoint sceneToPagePoint(const QPointF &point, int page = -1) const override;
    // The scene is the book's column; a canvas size does not change it.
    void setSceneSize(const QSize &size) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void init(QSharedPointer<Plugin::IPDFReader> *reader);
    void layoutBook();
    void becomeReady();

    QSharedPointer<Plugin::IPDFReader> *m_reader = nullptr;
    PDFBook *m_book = nullptr;
    bool m_ready = false;
};

} // namespace OV
