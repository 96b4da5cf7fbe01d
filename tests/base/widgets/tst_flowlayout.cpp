/*
 * Checks a layout that places items left to right and wraps to a new row when the next one does
 * not fit. Boxes with a fixed size hint make every position computable by hand. Most tests call
 * setGeometry or heightForWidth directly on a layout whose parent is not shown, so no event loop
 * or window system takes part. The remaining ones cover spacing taken from the style and who owns
 * items and widgets.
 */
#include "base/widgets/flowlayout.h"

#include <QPointer>
#include <QStyle>
#include <QWidget>
#include <QtTest>

using namespace OV;

namespace {

class FixedBox final : public QWidget
{
public:
    // The hint serves as both preferred and minimum size, so the layout gets the same answer
    // whichever one it asks for.
    FixedBox(const QSize &hint, QWidget *parent)
        : QWidget(parent)
        , m_hint(hint)
    {
    }
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_hint; }

private:
    QSize m_hint;
};

} // namespace

class TstFlowLayout : public QObject
{
    Q_OBJECT

private slots:
    void wrapsLikeWords_data();
    void wrapsLikeWords();
    void wideFirstItemStaysInItsRow();
    void emptyLayoutNeedsMarginsOnly();
    void heightForWidthUsesParentWidth();
    void spacing();
    void itemsAndOwnership();
};

// effectiveWidth is the width inside the margins. Two items need 100 + 10 + 100 = 210 px and three
// need 320, so 210 holds two and 209 just one. Two rows are 5 + 30 + 10 + 30 + 5 = 80 px high, and
// three rows are 120.
void TstFlowLayout::wrapsLikeWords_data()
{
    QTest::addColumn<int>("effectiveWidth");
    QTest::addColumn<QList<QPoint>>("positions");
    QTest::addColumn<int>("height");
    // Three 100 x 30 items, spacing 10, margins 5.
    QTest::newRow("250 px: two and one") << 250 << QList<QPoint>{{5, 5}, {115, 5}, {5, 45}} << 80;
    QTest::newRow("wide: one row") << 400 << QList<QPoint>{{5, 5}, {115, 5}, {225, 5}} << 40;
    QTest::newRow("exact fit of two") << 210 << QList<QPoint>{{5, 5}, {115, 5}, {5, 45}} << 80;
    QTest::newRow("one px short") << 209 << QList<QPoint>{{5, 5}, {5, 45}, {5, 85}} << 120;
}

void TstFlowLayout::wrapsLikeWords()
{
    QFETCH(int, effectiveWidth);
    QFETCH(QList<QPoint>, positions);
    QFETCH(int, height);
    QWidget parent;
    auto *layout = new FlowLayout(&parent, 5, 10, 10);
    QList<QWidget *> boxes;
    for (int i = 0; i < 3; ++i) {
        boxes << new FixedBox(QSize(100, 30), &parent);
        layout->addWidget(boxes.last());
    }
    // Adds the 5 px margins of both sides back, so that the wrapping sees exactly effectiveWidth.
    const QRect rect(0, 0, effectiveWidth + 10, 500);
    layout->setGeometry(rect);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(boxes.at(i)->geometry(), QRect(positions.at(i), QSize(100, 30)));
    parent.resize(rect.size());
    // The height comes from the parent's width, which was just resized. If the argument 1 counted,
    // each item would get its own row and every case would give 120.
    QCOMPARE(layout->heightForWidth(1), height);
}

// An item wider than the row must not wrap when it is the first one, or it would leave an empty
// row above it. It keeps its 300 px in a 200 px layout, and the next item starts at y 20 + 10 =
// 30.
void TstFlowLayout::wideFirstItemStaysInItsRow()
{
    QWidget parent;
    auto *layout = new FlowLayout(&parent, 0, 10, 10);
    auto *wide = new FixedBox(QSize(300, 20), &parent);
    auto *next = new FixedBox(QSize(50, 20), &parent);
    layout->addWidget(wide);
    layout->addWidget(next);
    layout->setGeometry(QRect(0, 0, 200, 200));
    QCOMPARE(wide->geometry(), QRect(0, 0, 300, 20));
    QCOMPARE(next->geometry(), QRect(0, 30, 50, 20));
}

void TstFlowLayout::emptyLayoutNeedsMarginsOnly()
{
    QWidget parent;
    auto *layout = new FlowLayout(&parent, 7, 10, 10);
    parent.resize(200, 100);
    // Without items just the two 7 px margins remain, 14 px in each direction.
    QCOMPARE(layout->heightForWidth(200), 14);
    QCOMPARE(layout->minimumSize(), QSize(14, 14));
    QCOMPARE(layout->expandingDirections(), Qt::Orientations());
    QVERIFY(layout->hasHeightForWidth());
}

void TstFlowLayout::heightForWidthUsesParentWidth()
{
    QWidget parent;
    auto *layout = new FlowLayout(&parent, 0, 10, 10);
    for (int i = 0; i < 3; ++i)
        layout->addWidget(new FixedBox(QSize(100, 30), &parent));
    parent.resize(250, 300);
    // At the parent's 250 px two items share a row, giving 30 + 10 + 30 = 70. Used literally, 50
    // would give three rows (110) and 5000 a single one (30).
    const int h = layout->heightForWidth(50);
    QCOMPARE(h, 70);
    QCOMPARE(layout->heightForWidth(5000), h);
    QCOMPARE(layout->sizeHint(), QSize(100, 30));
}

// A spacing of -1 means unset, so the getters fall back to the parent's style metrics. Setting a
// negative value later is ignored and keeps the 12.
void TstFlowLayout::spacing()
{
    QWidget parent;
    auto *layout = new FlowLayout(&parent, -1, -1, -1);
    QCOMPARE(layout->horizontalSpacing(),
             parent.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &parent));
    QCOMPARE(layout->verticalSpacing(),
             parent.style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, &parent));
    layout->setHorizontalSpacing(12);
    layout->setHorizontalSpacing(-5);
    QCOMPARE(layout->horizontalSpacing(), 12);
    layout->setVerticalSpacing(3);
    QCOMPARE(layout->verticalSpacing(), 3);

    // Without a parent there is no style to ask, so the unset value itself comes back.
    FlowLayout loose(-1, -1, -1);
    QCOMPARE(loose.horizontalSpacing(), -1);

    // Style gaps between items when no spacing is given.
    auto *first = new FixedBox(QSize(40, 20), &parent);
    auto *second = new FixedBox(QSize(40, 20), &parent);
    FlowLayout styled(-1, -1, -1);
    styled.addWidget(first);
    styled.addWidget(second);
    // Zero margins put the first box at x 0, so the second one's x is the 40 px width plus the gap
    // alone.
    styled.setContentsMargins(0, 0, 0, 0);
    styled.setGeometry(QRect(0, 0, 500, 100));
    const int gap = first->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                  Qt::Horizontal);
    // A style may answer with a negative spacing, which must count as no gap instead of an
    // overlap.
    QCOMPARE(second->x(), 40 + qMax(0, gap));
}

void TstFlowLayout::itemsAndOwnership()
{
    QWidget parent;
    auto *layout = new FlowLayout(&parent, 0, 1, 1);
    // The guarded pointer turns null if the widget is destroyed, which is how the last check can
    // tell.
    QPointer<QWidget> box = new FixedBox(QSize(10, 10), &parent);
    layout->addWidget(box);
    QCOMPARE(layout->count(), 1);
    QVERIFY(layout->itemAt(0));
    // An index out of range gives null for both itemAt and takeAt, and the item count is still 1
    // afterwards.
    QVERIFY(!layout->itemAt(1));
    QVERIFY(!layout->itemAt(-1));
    QVERIFY(!layout->takeAt(5));
    // takeAt hands the item to the caller, who must delete it. The widget belongs to its parent
    // and survives.
    delete layout->takeAt(0);
    QCOMPARE(layout->count(), 0);
    QVERIFY(box);
}

QTEST_MAIN(TstFlowLayout)
#include "tst_flowlayout.moc"
