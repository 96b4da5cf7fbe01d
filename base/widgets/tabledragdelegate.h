#pragma once

#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QSize>

class QAbstractItemView;
class QMouseEvent;

namespace OV {

// Lets the user drag one row of an item view onto another without Qt's drag and drop. The
// owner installs it as event filter on the view's viewport and turns mouse tracking on.
class TableDragDelegate : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDragThresholdPx = 5;

    explicit TableDragDelegate(QAbstractItemView *view);
    ~TableDragDelegate() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    QModelIndex pressedIndex() const { return m_pressedIndex; }
    QWidget *dragWidget() const { return m_dragWidget; }

signals:
    void dragDone();
    void dragFailed();

public slots:
    void procMouseEntered(QModelIndex index);

protected:
    // Creates the drag widget (under the view) and stores it in m_dragWidget.
    virtual void createDragWidget() = 0;
    virtual void prepareDragWidget() = 0;
    virtual void onEnterIndex(const QModelIndex &index) = 0;
    // The pointer has moved more than the threshold from the press in x or in y.
    virtual bool shouldShowDragWidget(const QPoint &pos);
    virtual QSize dragIconSize() = 0;
    virtual void dropOnIndex(const QModelIndex &index) = 0;
    virtual bool canDragIndex(const QModelIndex &index) = 0;

    QAbstractItemView *view() const { return m_view; }

    QModelIndex m_pressedIndex;
    QWidget *m_dragWidget = nullptr;

private:
    void onPress(QMouseEvent *event);
    void onMove(QMouseEvent *event);
    void onRelease(QMouseEvent *event);

    QAbstractItemView *m_view;
    QPoint m_pressPoint;

    Q_DISABLE_COPY(TableDragDelegate)
};

} // namespace OV
