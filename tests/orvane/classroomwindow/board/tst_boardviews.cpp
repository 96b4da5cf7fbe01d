// The paged board views: the page arithmetic, a layer board's page count and pages, the
// plain board's 50 pages with its page bar, clicks through an idle overlay, keys, and the
// remote pointer records a view applies.

#include "base/widgets/customlineedit.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardgraphrecords.h"
#include "orvane/classroomwindow/board/boardindicators.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardlayerview.h"
#include "orvane/classroomwindow/board/boardpagetoolbar.h"
#include "orvane/classroomwindow/board/boardpenevent.h"
#include "orvane/classroomwindow/board/boardplainview.h"
#include "orvane/classroomwindow/board/boardscene.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

using namespace OV;

namespace {

// Counts the presses and keys that reach a widget behind or above a board view. The handlers do
// not call the base class, which would ignore the event, so it ends here and does not travel on to
// a parent.
class PressSink final : public QWidget
{
public:
    using QWidget::QWidget;
    int presses = 0;
    int keys = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void keyPressEvent(QKeyEvent *) override { ++keys; }
};

// Installed on a scene to see whether events of one type get there at all, independent of what the
// scene does with them.
class EventCounter final : public QObject
{
public:
    explicit EventCounter(QEvent::Type type)
        : m_type(type)
    {
    }
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++count;
        // Only watches: false lets the event continue to the object it was meant for.
        return false;
    }

private:
    QEvent::Type m_type;
};

// Leaves the board id at its default, because the test hands the record straight to a view and no
// manager has to find the board.
QByteArray pointerRecord(int page, int x, int y)
{
    BoardPointerRecord r;
    r.page = qint16(page);
    r.x = x;
    r.y = y;
    return r.encode();
}

} // namespace

// Each test makes its own context before its views, so the context outlives them. No test here
// goes through a room.
class TestBoardViews : public QObject
{
    Q_OBJECT

private slots:
    void pageArithmetic_data();
    void pageArithmetic();
    void offsetAfterResize_data();
    void offsetAfterResize();
    void layerViewPages();
    void layerViewResizeKeepsThePlace();
    void multiplePageViewIsALayerView();
    void plainViewResizeKeepsThePage();
    void plainViewFollowsItsPageBar();
    void plainViewRights();
    void idleOverlayLetsClicksThrough_data();
    void idleOverlayLetsClicksThrough();
    void layerViewKeysReachTheScene();
    void pointerRecords_data();
    void pointerRecords();
    void plainViewPicture();
    void penEventsFollowTheScrolledPage();
};

void TestBoardViews::pageArithmetic_data()
{
    QTest::addColumn<QPointF>("scene");
    // -1 asks for the page to be worked out from the y coordinate; any other value in these rows
    // is taken as the page.
    QTest::addColumn<int>("askedPage");
    QTest::addColumn<int>("pageHeight");
    QTest::addColumn<int>("page");
    QTest::addColumn<QPointF>("point");

    // 1300 / 600 gives page 2, and 1300 - 2 * 600 leaves y at 100.
    QTest::newRow("page under the point") << QPointF(30, 1300) << -1 << 600 << 2 << QPointF(30, 100);
    // A given page is kept even if the point lies beyond it: 1300 - 600 = 700, more than the page
    // height of 600. A stroke that leaves its page can so keep its page number.
    QTest::newRow("page given") << QPointF(30, 1300) << 1 << 600 << 1 << QPointF(30, 700);
    // A boundary belongs to the page that begins there, not to the one that ends.
    QTest::newRow("top of page 1") << QPointF(0, 600) << -1 << 600 << 1 << QPointF(0, 0);
    // Without a height there is nothing to divide by, so the point stays as it is on page 0.
    QTest::newRow("no page height") << QPointF(30, 1300) << -1 << 0 << 0 << QPointF(30, 1300);
    // Points above the board stay on page 0 with a negative y; there is no page -1.
    QTest::newRow("above the board") << QPointF(5, -20) << -1 << 600 << 0 << QPointF(5, -20);
}

void TestBoardViews::pageArithmetic()
{
    QFETCH(QPointF, scene);
    QFETCH(int, askedPage);
    QFETCH(int, pageHeight);
    QFETCH(int, page);
    QFETCH(QPointF, point);

    const BoardPagePoint p = boardSceneToPagePoint(scene, askedPage, pageHeight);
    QCOMPARE(p.page, page);
    QCOMPARE(p.point, point);
    // The way back adds page * height again, so each row must return to its starting point, for
    // example 2 * 600 + 100 = 1300.
    QCOMPARE(boardPagePointToScene(p, pageHeight), scene);

    // The views use the same rule with their own page height.
    BoardContext context(nullptr, 1);
    LayerBoardView view(&context);
    // The page height is taken from the view's own height, so the size has to be set before the
    // pages. The row without a page height gives a view of height 0.
    view.resize(800, pageHeight);
    view.setPageCount(5);
    QCOMPARE(view.pageHeight(), pageHeight);
    const BoardPagePoint v = view.sceneToPagePoint(scene, askedPage);
    QCOMPARE(v.page, page);
    QCOMPARE(v.point, point);
    QCOMPARE(view.pagePointToScene(v), scene);
}

void TestBoardViews::offsetAfterResize_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("oldTotal");
    QTest::addColumn<int>("newTotal");
    QTest::addColumn<int>("expected");

    // The offset keeps its share of the total height: 1600 * 20000 / 40000 = 800.
    QTest::newRow("half the height") << 1600 << 40000 << 20000 << 800;
    // The exact result is 166.5; the fraction is cut off and not rounded up.
    QTest::newRow("truncated") << 333 << 1000 << 500 << 166;
    // No share can be computed from a total of 0, so the offset comes back unchanged.
    QTest::newRow("no old total") << 70 << 0 << 500 << 70;
    QTest::newRow("grows") << 600 << 3000 << 6000 << 1200;
}

void TestBoardViews::offsetAfterResize()
{
    QFETCH(int, offset);
    QFETCH(int, oldTotal);
    QFETCH(int, newTotal);
    QFETCH(int, expected);
    QCOMPARE(boardOffsetAfterResize(offset, oldTotal, newTotal), expected);
}

void TestBoardViews::layerViewPages()
{
    BoardContext context(nullptr, 1);
    LayerBoardView view(&context);
    view.resize(800, 600);
    QSignalSpy ready(&view, &BoardView::ready);
    QVERIFY(!view.isReady());
    QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(view.styleSheet().contains(QStringLiteral("background-color:transparent")));

    // Counts of zero or less are ignored: they neither make the view ready nor change its page
    // count.
    view.setPageCount(0);
    view.setPageCount(-2);
    QCOMPARE(ready.count(), 0);
    QVERIFY(!view.isReady());
    QCOMPARE(view.pageCount(), 0);

    // The first positive count makes the view ready and announces it within the call. Three pages
    // of 600 make the scene 1800 high.
    view.setPageCount(3);
    QCOMPARE(ready.count(), 1);
    QVERIFY(view.isReady());
    QCOMPARE(view.pageWidth(), 800);
    QCOMPARE(view.pageHeight(), 600);
    QCOMPARE(view.boardScene()->sceneRect(), QRectF(0, 0, 800, 1800));
    QCOMPARE(view.aspectPageCount(), 3);
    QCOMPARE(view.aspectRatio(), 16.0 / 9.0);
    // The layers follow the pages: 1920 layer units across 800 pixels.
    QCOMPARE(view.boardScene()->objectLayer()->scaleX(), 800 / 1920.0);

    // Pages count from 0, so 3 is one past the end of three pages. Pages out of range are ignored,
    // not moved to the nearest valid one.
    view.setCurrentPage(3);
    QCOMPARE(view.currentPage(), 0);
    QCOMPARE(view.yOffset(), 0);
    view.setCurrentPage(-1);
    QCOMPARE(view.yOffset(), 0);
    view.setCurrentPage(2);
    QCOMPARE(view.currentPage(), 2);
    // Page 2 begins at 2 * 600.
    QCOMPARE(view.yOffset(), 1200);
    view.setCurrentPage(1);
    QCOMPARE(view.yOffset(), 600);

    // A later count is taken again and announced again.
    view.setPageCount(4);
    QCOMPARE(ready.count(), 2);
    QCOMPARE(view.boardScene()->sceneRect(), QRectF(0, 0, 800, 2400));
    // Adding pages must not move the reader: page 1 was shown before and still is.
    QCOMPARE(view.currentPage(), 1);
}

void TestBoardViews::layerViewResizeKeepsThePlace()
{
    BoardContext context(nullptr, 1);
    QWidget host;
    host.resize(900, 700);
    auto *view = new LayerBoardView(&context, &host);
    view->setHostWidget(&host);
    QCOMPARE(view->hostWidget(), &host);
    view->resize(800, 600);
    view->setPageCount(4);
    host.show();
    // Qt holds back resize events for widgets that are not shown, so the window has to be visible
    // before the new size can take effect.
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    view->setCurrentPage(2);
    QCOMPARE(view->yOffset(), 1200);
    // The total shrinks from 2400 to 1200, so the offset of 1200 becomes 600. That is again the
    // top of page 2, now that pages are 300 high.
    view->resize(400, 300);
    QTRY_COMPARE(view->pageHeight(), 300);
    QCOMPARE(view->pageWidth(), 400);
    QCOMPARE(view->boardScene()->sceneRect(), QRectF(0, 0, 400, 1200));
    QCOMPARE(view->yOffset(), 600);
    QCOMPARE(view->sceneToPagePoint(QPointF(10, 650)).page, 2);
}

void TestBoardViews::multiplePageViewIsALayerView()
{
    BoardContext context(nullptr, 1);
    MultiplePageBoardView view(&context);
    view.resize(640, 360);
    QVERIFY(qobject_cast<LayerBoardView *>(&view));
    // The class needs its own Q_OBJECT for this. Without it the meta-object would report the base
    // class's name, although the cast above would still succeed.
    QCOMPARE(QString::fromLatin1(view.metaObject()->className()),
             QStringLiteral("OV::MultiplePageBoardView"));
    QVERIFY(!view.isReady());
    QSignalSpy ready(&view, &BoardView::ready);
    view.setPageCount(2);
    QCOMPARE(ready.count(), 1);
    // Pages are 360 high here, so y becomes 1 * 360 + 4.
    QCOMPARE(view.pagePointToScene(BoardPagePoint{1, QPointF(3, 4)}), QPointF(3, 364));
}

void TestBoardViews::plainViewResizeKeepsThePage()
{
    BoardContext context(nullptr, 1);
    PlainBoardView view(&context);
    // Unlike a layer board, the plain board has its 50 pages from the start and is ready without a
    // setPageCount() call.
    QVERIFY(view.isReady());
    QVERIFY(view.styleSheet().contains(QStringLiteral("background-color:#f6f7f8")));
    QCOMPARE(view.toolbar()->totalPage(), 50);
    QCOMPARE(view.toolbar()->currentPage(), 1);
    view.resize(1000, 800);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE(view.pageHeight(), 800);
    QCOMPARE(view.boardScene()->sceneRect(), QRectF(0, 0, 1000, 40000));

    view.setBoardPosition(1600);
    QCOMPARE(view.boardPosition(), 1600);
    // The bar counts from 1 while positions count from 0: 1600 / 800 is page 2, shown as 3.
    QCOMPARE(view.toolbar()->currentPage(), 3);

    view.resize(1000, 400);
    QTRY_COMPARE(view.pageHeight(), 400);
    QCOMPARE(view.boardScene()->sceneRect(), QRectF(0, 0, 1000, 20000));
    // Both the total and the page height are halved, so 1600 becomes 800 and 800 / 400 is still
    // page 2. Had the offset stayed at 1600, the bar would have jumped to 5.
    QCOMPARE(view.boardPosition(), 800);
    QCOMPARE(view.toolbar()->currentPage(), 3);
    // The bar has to be placed again after each resize: centred across the width and held near the
    // lower edge, here at (406, 359).
    QCOMPARE(view.toolbar()->pos(), QPoint((1000 - 188) / 2, 400 - 30 - 11));
}

void TestBoardViews::plainViewFollowsItsPageBar()
{
    BoardContext context(nullptr, 1);
    PlainBoardView view(&context);
    view.resize(960, 540);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE(view.pageHeight(), 540);
    QSignalSpy positions(&view, &PlainBoardView::boardPositionChanged);

    QTest::mouseClick(view.toolbar()->nextButton(), Qt::LeftButton);
    QCOMPARE(view.boardPosition(), 540);
    QCOMPARE(view.toolbar()->currentPage(), 2);
    // One click gives one signal. The bar moves the board and the board updates the bar, and that
    // round trip must not announce the position twice.
    QCOMPARE(positions.count(), 1);
    QCOMPARE(positions.at(0).at(0).toInt(), 540);
    QTest::mouseClick(view.toolbar()->previousButton(), Qt::LeftButton);
    QCOMPARE(view.boardPosition(), 0);
    QCOMPARE(view.toolbar()->currentPage(), 1);

    // A typed page scrolls there; the bar follows the scrolling.
    view.toolbar()->pageEdit()->clear();
    QTest::keyClicks(view.toolbar()->pageEdit(), QStringLiteral("5"));
    QTest::keyClick(view.toolbar()->pageEdit(), Qt::Key_Return);
    // Page 5 on the bar is page 4 counted from 0, so it begins at 4 * 540 = 2160.
    QCOMPARE(view.boardPosition(), 4 * 540);
    QCOMPARE(view.toolbar()->currentPage(), 5);

    // The wheel scrolls the plain board (the scene leaves it to the view) into page 6.
    view.setBoardPosition(5 * 540 - 10);
    QCOMPARE(view.toolbar()->currentPage(), 5);
    QWheelEvent wheel(QPointF(100, 100), QPointF(view.viewport()->mapToGlobal(QPoint(100, 100))),
                      QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    // Sent to the viewport, since that is where a scroll area receives its wheel events.
    QCoreApplication::sendEvent(view.viewport(), &wheel);
    QVERIFY(view.boardPosition() > 5 * 540 - 10);
    QCOMPARE(view.toolbar()->currentPage(), 6);
}

void TestBoardViews::plainViewRights()
{
    // Without a room the local user is no teacher: the board badge shows while the board is
    // not his to operate, the page bar while it is.
    BoardContext context(nullptr, 1);
    PlainBoardView view(&context);
    QVERIFY(view.iconLabel());
    QCOMPARE(view.iconLabel()->objectName(), QStringLiteral("BoardIcon"));
    QCOMPARE(view.iconLabel()->geometry(), QRect(6, 6, 60, 26));
    // One call switches three things together: the badge appears, the page bar goes, and the
    // scroll bar is disabled so that the user cannot move the board.
    view.setOperable(false);
    QVERIFY(!view.iconLabel()->isHidden());
    QVERIFY(view.toolbar()->isHidden());
    QVERIFY(!view.verticalScrollBar()->isEnabled());
    view.setOperable(true);
    QVERIFY(view.iconLabel()->isHidden());
    QVERIFY(!view.toolbar()->isHidden());
    QVERIFY(view.verticalScrollBar()->isEnabled());
}

void TestBoardViews::idleOverlayLetsClicksThrough_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("hostPresses");

    // The only row in which the widget under the overlay gets the press. A mode the view does not
    // know keeps the click, just as a chosen tool does.
    QTest::newRow("none") << int(BoardToolNone) << 1;
    QTest::newRow("select") << int(BoardToolSelect) << 0;
    QTest::newRow("pen") << int(BoardToolPen) << 0;
    QTest::newRow("unknown mode") << 42 << 0;
}

void TestBoardViews::idleOverlayLetsClicksThrough()
{
    QFETCH(int, mode);
    QFETCH(int, hostPresses);

    BoardContext context(nullptr, 1);
    QWidget window;
    window.resize(400, 300);
    auto *host = new PressSink(&window);
    host->setGeometry(0, 0, 400, 300);
    // A sibling of the sink with the same geometry, created later and so stacked above it. The
    // sink gets a press only if the view lets it through.
    auto *view = new LayerBoardView(&context, &window);
    view->setGeometry(0, 0, 400, 300);
    view->setPageCount(1);
    view->setToolMode(mode);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Through the window, as the system delivers a click.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(120, 80));
    QCOMPARE(host->presses, hostPresses);
}

void TestBoardViews::layerViewKeysReachTheScene()
{
    BoardContext context(nullptr, 1);
    PressSink parent;
    auto *view = new LayerBoardView(&context, &parent);
    // Both rights are taken away, yet the key must still reach the scene. The plain board below
    // has the same settings and behaves the other way.
    view->setOperable(false);
    view->setWritable(false);
    EventCounter keys(QEvent::KeyPress);
    view->boardScene()->installEventFilter(&keys);
    QTest::keyClick(view, Qt::Key_A);
    QCOMPARE(keys.count, 1);

    // A plain board that is neither operable nor writable hands the key to its parent.
    PressSink plainParent;
    auto *plain = new PlainBoardView(&context, &plainParent);
    plain->setOperable(false);
    plain->setWritable(false);
    EventCounter plainKeys(QEvent::KeyPress);
    plain->boardScene()->installEventFilter(&plainKeys);
    QTest::keyClick(plain, Qt::Key_A);
    QCOMPARE(plainKeys.count, 0);
    // The view leaves the key unhandled, so Qt passes it on to the parent widget, which counts it.
    QCOMPARE(plainParent.keys, 1);
}

void TestBoardViews::pointerRecords_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QPoint>("logical");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QPointF>("at");

    // Canvas 1920 × 1080 on pages 1080 high: one pixel is ten logical units.
    QTest::newRow("show marker") << 0 << QPoint(-1, -1) << true << QPointF(0, 0);
    QTest::newRow("hide marker") << 0 << QPoint(-2, -2) << false << QPointF(0, 0);
    // A single -1 is an ordinary coordinate: -1 / 10 gives -0.1. The 16 subtracted on each axis is
    // the distance from the indicator's origin to the point it marks.
    QTest::newRow("one coordinate -1 is a position") << 0 << QPoint(-1, 50) << true
                                                     << QPointF(-0.1 - 16, 5 - 16);
    // The record's y is relative to its page, so the page's top is added: 1080 + 2000 / 10 = 1280,
    // less 16.
    QTest::newRow("position on page 1") << 1 << QPoint(1000, 2000) << true
                                        << QPointF(100 - 16, 1080 + 200 - 16);
}

void TestBoardViews::pointerRecords()
{
    QFETCH(int, page);
    QFETCH(QPoint, logical);
    QFETCH(bool, visible);
    QFETCH(QPointF, at);

    BoardContext context(nullptr, 1);
    context.setCanvasSize(QSize(1920, 1080));
    LayerBoardView view(&context);
    view.resize(1920, 1080);
    view.setPageCount(3);
    BoardMouseIndicator *pointer = view.boardScene()->remotePointer();
    QVERIFY(pointer);
    QVERIFY(!pointer->isVisible());
    view.handleGraphRecord(pointerRecord(page, logical.x(), logical.y()));
    QCOMPARE(pointer->isVisible(), visible);
    // The pointer's own position is in layer units. It is converted to scene pixels first and
    // compared with a small tolerance, because the scaling is done in floating point.
    const QPointF scenePos = pointer->layerToScene(pointer->pos());
    QVERIFY2(qAbs(scenePos.x() - at.x()) < 1e-6 && qAbs(scenePos.y() - at.y()) < 1e-6,
             qPrintable(QStringLiteral("at %1, %2").arg(scenePos.x()).arg(scenePos.y())));
}

void TestBoardViews::plainViewPicture()
{
    QFile skin(QStringLiteral(":/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    // Applies to the whole application, so it is taken back at the end of the test; otherwise the
    // tests that follow would run with the skin.
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    BoardContext context(nullptr, 1);
    PlainBoardView view(&context);
    view.resize(800, 450);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE(view.pageHeight(), 450);
    view.setBoardPosition(450);
    const QImage image = view.grab().toImage();
#ifdef OV_TEST_OUTPUT_DIR
    image.save(QStringLiteral(OV_TEST_OUTPUT_DIR "/plainboardview.png"));
#endif
    // The board is the plain grey; the page bar shows dim black over it at the bottom.
    QCOMPARE(image.pixelColor(400, 100), QColor(QStringLiteral("#F6F7F8")));
    // Sampled near the bar's left end, clear of its centre. The board's lightness is 247, so the
    // bar must lie between 60 and 217: darker than the board, but not solid black, since the board
    // shows through.
    const QColor bar = image.pixelColor(view.toolbar()->x() + 5, view.toolbar()->y() + 15);
    QVERIFY2(bar.lightness() < QColor(QStringLiteral("#F6F7F8")).lightness() - 30
                 && bar.lightness() > 60,
             qPrintable(bar.name()));
    // The page number is white on the edit, the total white on the bar: both are there.
    QCOMPARE(view.toolbar()->pageEdit()->text(), QStringLiteral("2"));
    QCOMPARE(view.toolbar()->totalLabel()->text(), QStringLiteral("/50"));
    qApp->setStyleSheet(QString());
}

void TestBoardViews::penEventsFollowTheScrolledPage()
{
    BoardContext context(nullptr, 1);
    // Canvas and page have the same size, so the expected points differ from the pen's only by the
    // scroll position.
    context.setCanvasSize(QSize(800, 600));
    LayerBoardView view(&context);
    view.resize(800, 600);
    view.setPageCount(3);
    view.setCurrentPage(1);
    QCOMPARE(view.yOffset(), 600);
    QSignalSpy segments(view.boardScene(), &BoardScene::writingWrited);
    // Pen down and pen up carry no points of use here; the segments come from the moves alone.
    PenEvent down(PenEvent::PenDown, QPointF(), QPointF());
    view.dispatchPenEvent(&down);
    PenEvent first(PenEvent::PenMove, QPointF(10, 10), QPointF(60, 20), 0, 1.0);
    view.dispatchPenEvent(&first);
    // Standing still is no segment.
    PenEvent still(PenEvent::PenMove, QPointF(60, 20), QPointF(60, 20), 0, 1.0);
    view.dispatchPenEvent(&still);
    PenEvent second(PenEvent::PenMove, QPointF(60, 20), QPointF(90, 70), 0, 1.0);
    view.dispatchPenEvent(&second);
    PenEvent up(PenEvent::PenUp, QPointF(), QPointF());
    view.dispatchPenEvent(&up);
    QCOMPARE(segments.count(), 2);
    const BoardWritingData a = segments.at(0).at(0).value<BoardWritingData>();
    const BoardWritingData b = segments.at(1).at(0).value<BoardWritingData>();
    // On the page shown: moved down by the scroll position.
    QCOMPARE(a.previousPoint, QPointF(10, 610));
    QCOMPARE(a.currentPoint, QPointF(60, 620));
    QCOMPARE(b.previousPoint, QPointF(60, 620));
    QCOMPARE(b.currentPoint, QPointF(90, 670));
}

QTEST_MAIN(TestBoardViews)
#include "tst_boardviews.moc"
