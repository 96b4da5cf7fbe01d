/*
 * Sends hand-built mouse events to a table's viewport and checks how the drag delegate, installed
 * there as an event filter, reacts. A press on an accepted row creates and prepares a hidden drag
 * widget, a move far enough from the press shows it, and a release hides it and may report a drop.
 * RowDelegate implements the hooks by logging their calls, and the tests compare those logs.
 * init() builds a new view, model and delegate for every data row, so the counters start at zero.
 */
#include "base/widgets/tabledragdelegate.h"

#include <QLabel>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QHeaderView>
#include <QtTest>

using namespace OV;

namespace {

// Records the rows the base class passes to its hooks, so a test can tell which hooks ran and with
// what.
class RowDelegate final : public TableDragDelegate
{
public:
    using TableDragDelegate::TableDragDelegate;
    // No real row is -1, so by default every row may be dragged. An invalid index also has row -1
    // and is therefore refused by canDragIndex().
    int refusedRow = -1;
    int created = 0;
    int prepared = 0;
    QList<int> entered;
    QList<int> drops;

protected:
    void createDragWidget() override
    {
        ++created;
        // As a child of the viewport the label uses viewport coordinates, the same as the mouse
        // events, so its pos() can be compared directly with the pointer position.
        m_dragWidget = new QLabel(QStringLiteral("drag"), view()->viewport());
        m_dragWidget->hide();
    }
    void prepareDragWidget() override { ++prepared; }
    void onEnterIndex(const QModelIndex &index) override { entered << index.row(); }
    QSize dragIconSize() override { return QSize(22, 22); }
    void dropOnIndex(const QModelIndex &index) override { drops << index.row(); }
    bool canDragIndex(const QModelIndex &index) override { return index.row() != refusedRow; }
};

} // namespace

class TstTableDragDelegate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void threshold_data();
    void threshold();
    void dropOnAnotherRow_data();
    void dropOnAnotherRow();
    void refusedRowDoesNothing();
    void twoButtonsDoNotDrag();
    void enteredRowsReachTheSubclass();

private:
    // button is the one that caused the event, and buttons is the set held after it: a left
    // release passes LeftButton and NoButton, a move passes NoButton and whatever is held down.
    void send(QEvent::Type type, const QPoint &pos, Qt::MouseButton button, Qt::MouseButtons buttons);
    QPoint cell(int row, int column = 0) const;

    QTableView *m_view = nullptr;
    QStandardItemModel *m_model = nullptr;
    RowDelegate *m_delegate = nullptr;
};

void TstTableDragDelegate::init()
{
    m_view = new QTableView;
    m_model = new QStandardItemModel(4, 2, m_view);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 2; ++c)
            m_model->setItem(r, c, new QStandardItem(QStringLiteral("%1,%2").arg(r).arg(c)));
    m_view->setModel(m_model);
    // Rows 30 px high keep the 6 px moves of the threshold test, which start at a row's centre,
    // inside that row.
    m_view->verticalHeader()->setDefaultSectionSize(30);
    m_view->resize(400, 300);
    m_delegate = new RowDelegate(m_view);
    // Item views receive their mouse events on the viewport, not on the view itself, so the filter
    // has to sit there.
    m_view->viewport()->installEventFilter(m_delegate);
    m_view->setMouseTracking(true);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
}

void TstTableDragDelegate::cleanup()
{
    // The model was created with the view as its parent and goes with it.
    delete m_view;
}

QPoint TstTableDragDelegate::cell(int row, int column) const
{
    // visualRect() is in viewport coordinates, which is what send() expects.
    return m_view->visualRect(m_model->index(row, column)).center();
}

void TstTableDragDelegate::send(QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
                                Qt::MouseButtons buttons)
{
    QWidget *viewport = m_view->viewport();
    QMouseEvent event(type, pos, viewport->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    // Delivers at once and passes through the event filters, so the effects can be checked on the
    // next line. The event stays owned by this function.
    QApplication::sendEvent(viewport, &event);
}

void TstTableDragDelegate::threshold_data()
{
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<bool>("shown");
    // The limit applies to each axis separately: (5, 5) is about 7 px away in a straight line and
    // still shows nothing, while 6 px along one axis is enough.
    QTest::newRow("5 right, 5 down") << QPoint(5, 5) << false;
    QTest::newRow("5 left, 5 up") << QPoint(-5, -5) << false;
    QTest::newRow("6 right") << QPoint(6, 0) << true;
    QTest::newRow("6 up") << QPoint(0, -6) << true;
}

void TstTableDragDelegate::threshold()
{
    QFETCH(QPoint, offset);
    QFETCH(bool, shown);
    const QPoint start = cell(1);
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(m_delegate->created, 1);
    QCOMPARE(m_delegate->prepared, 1);
    QVERIFY(m_delegate->dragWidget()->isHidden());
    send(QEvent::MouseMove, start + offset, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(m_delegate->dragWidget()->isVisible(), shown);
    // The widget follows the pointer even while it is still hidden, so this holds for all rows.
    QCOMPARE(m_delegate->dragWidget()->pos(), start + offset);
    send(QEvent::MouseButtonRelease, start + offset, Qt::LeftButton, Qt::NoButton);
    QVERIFY(m_delegate->dragWidget()->isHidden());
    QVERIFY(!m_delegate->pressedIndex().isValid());
}

void TstTableDragDelegate::dropOnAnotherRow_data()
{
    // Data functions run before init(), when no view exists to give positions. The points are
    // therefore markers: (0, 0) stands for row 3, (-1, -1) for the same row's other column, (-2,
    // -2) for the area below the rows.
    QTest::addColumn<int>("fromRow");
    QTest::addColumn<QPoint>("releaseAt");
    QTest::addColumn<QList<int>>("drops");
    QTest::newRow("onto row 3") << 0 << QPoint() << QList<int>{3};
    QTest::newRow("same row, other column") << 2 << QPoint(-1, -1) << QList<int>{};
    QTest::newRow("empty area below") << 0 << QPoint(-2, -2) << QList<int>{};
}

void TstTableDragDelegate::dropOnAnotherRow()
{
    QFETCH(int, fromRow);
    QFETCH(QPoint, releaseAt);
    QFETCH(QList<int>, drops);
    QPoint target = cell(3);
    if (releaseAt == QPoint(-1, -1))
        target = cell(fromRow, 1);
    else if (releaseAt == QPoint(-2, -2))
        target = QPoint(cell(0).x(), m_view->visualRect(m_model->index(3, 0)).bottom() + 40);
    send(QEvent::MouseButtonPress, cell(fromRow), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, target, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, target, Qt::LeftButton, Qt::NoButton);
    // Rows are what count: going from column 0 to column 1 of row 2 is no drop.
    QCOMPARE(m_delegate->drops, drops);
    QVERIFY(m_delegate->dragWidget()->isHidden());
}

void TstTableDragDelegate::refusedRowDoesNothing()
{
    m_delegate->refusedRow = 1;
    send(QEvent::MouseButtonPress, cell(1), Qt::LeftButton, Qt::LeftButton);
    // The refusal comes before anything is created, so the move and release that follow find no
    // drag to continue and dragWidget() stays null.
    QCOMPARE(m_delegate->created, 0);
    QVERIFY(!m_delegate->pressedIndex().isValid());
    send(QEvent::MouseMove, cell(2), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, cell(2), Qt::LeftButton, Qt::NoButton);
    QVERIFY(m_delegate->drops.isEmpty());
    QVERIFY(!m_delegate->dragWidget());
}

void TstTableDragDelegate::twoButtonsDoNotDrag()
{
    const QPoint start = cell(0);
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    const QPoint before = m_delegate->dragWidget()->pos();
    // 30 px is well past the threshold, yet with a second button held the widget is neither shown
    // nor moved.
    send(QEvent::MouseMove, start + QPoint(30, 30), Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    QVERIFY(m_delegate->dragWidget()->isHidden());
    QCOMPARE(m_delegate->dragWidget()->pos(), before);
    // Letting go of the right button over another row while the left one is still down must not
    // count as a drop.
    send(QEvent::MouseButtonRelease, cell(2), Qt::RightButton, Qt::LeftButton);
    QVERIFY(m_delegate->drops.isEmpty());
}

void TstTableDragDelegate::enteredRowsReachTheSubclass()
{
    // Before the first press an entered row is not passed on, even when the method is called
    // directly.
    m_delegate->procMouseEntered(m_model->index(2, 0));
    QVERIFY(m_delegate->entered.isEmpty());
    send(QEvent::MouseButtonPress, cell(0), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, cell(0), Qt::LeftButton, Qt::NoButton);
    // Goes through the view's own signal this time. After one press and release the row arrives
    // exactly once, although no button is held any more.
    emit m_view->entered(m_model->index(2, 0));
    QCOMPARE(m_delegate->entered, QList<int>{2});
}

QTEST_MAIN(TstTableDragDelegate)
#include "tst_tabledragdelegate.moc"
