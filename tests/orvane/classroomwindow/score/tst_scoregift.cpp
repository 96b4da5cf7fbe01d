// The gift chooser: selection and its clearing, the confirm button's states, cached and
// downloaded pictures, and a grab of the curved path with the middle card drawn largest.
// The same program runs on the software scene graph and, as tst_scoregiftgl, on Mesa's
// OpenGL under the test display.

#include "scoretestsupport.h"

#include "orvane/classroomwindow/score/student/choosegift/scorechoosegiftqmlview.h"
#include "orvane/classroomwindow/score/student/choosegift/scorechoosegiftwidget.h"
#include "orvane/common/picture/picturecache.h"

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QWheelEvent>

using namespace OV;
using namespace OV::Test;

namespace {

// Rows from the top to the bottom of the view in which column x differs from the view's
// background colour.
int paintedHeight(const QImage &image, int x)
{
    const QColor background(0xf8, 0xf8, 0xf8);
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        const int diff = qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
            + qAbs(c.blue() - background.blue());
        // The three channel differences are summed, so slight blending still counts as background:
        // a pixel 2 off in each channel gives 6 and is skipped, one 3 off in each gives 9 and
        // counts as painted.
        if (diff >= 9) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    // Both end rows count, and so do unpainted rows between them: top 30 and bottom 264 give 235.
    // A column with nothing painted leaves top at -1 and gives 0.
    return top < 0 ? 0 : bottom - top + 1;
}

// Sends a wheel event at the centre of the view, with an angle delta only and no scroll phase, as
// a plain mouse wheel does. Qt counts in eighths of a degree, so -240 is a turn of 30 degrees.
// sendEvent delivers before it returns, which is why the event can live on the stack.
void wheel(QWidget *view, int deltaY)
{
    const QPointF pos(view->width() / 2.0, view->height() / 2.0);
    QWheelEvent event(pos, view->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &event);
}

} // namespace

class TestScoreGift : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void confirmNeedsAPositiveId_data();
    void confirmNeedsAPositiveId();
    void selectConfirmAndScrollAway();
    void clickingTheSelectedCardClearsIt();
    void cachedPictureShowsAtOnce();
    void grabShowsTheMiddleCardLarger();

private:
    // Parent of the dialogs. Each dialog is on its test's stack and so is destroyed, and detached
    // from the canvas, before cleanupTestCase deletes the canvas.
    QWidget *m_canvas = nullptr;
};

void TestScoreGift::initTestCase()
{
    setUpScoreTests(QStringLiteral("score-gift"));
    m_canvas = new QWidget;
    m_canvas->resize(1000, 700);
    m_canvas->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_canvas));
}

void TestScoreGift::cleanupTestCase()
{
    delete m_canvas;
    tearDownScoreTests();
}

void TestScoreGift::confirmNeedsAPositiveId_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("-1 (nothing picked)") << "-1" << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("text") << "abc" << false;
    QTest::newRow("empty") << "" << false;
    // This is 2^63, one more than a signed 64-bit integer holds; the "large id" row below is 2^63
    // - 1, the largest that fits.
    QTest::newRow("past 64 bits") << "9223372036854775808" << false;
    QTest::newRow("5") << "5" << true;
    QTest::newRow("large id") << "9223372036854775807" << true;
}

void TestScoreGift::confirmNeedsAPositiveId()
{
    QFETCH(QString, id);
    ScoreChooseGiftWidget dialog(giftList({5}), m_canvas);
    QVERIFY(!dialog.confirmButton()->isEnabled()); // nothing is selected at first
    // The button is enabled first, so a row that expects false shows that the slot disables it and
    // not merely that it stayed as it started. The list holds gift 5 only, yet 7 enables the
    // button: the form of the id decides here, not its presence in the list.
    dialog.onSelectedItemChanged(QStringLiteral("7"));
    QVERIFY(dialog.confirmButton()->isEnabled());
    dialog.onSelectedItemChanged(id);
    QTEST(dialog.confirmButton()->isEnabled(), "enabled");
}

void TestScoreGift::selectConfirmAndScrollAway()
{
    ScoreChooseGiftWidget dialog(giftList({11, 12, 13, 14}), m_canvas);
    // Both spies are attached before the dialog is shown, so the counts below cover everything
    // emitted from then on.
    QSignalSpy selected(dialog.view(), &ScoreChooseGiftQmlView::selectedItemChanged);
    QSignalSpy chosen(&dialog, &ScoreChooseGiftWidget::chooseDone);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.view()->selectedItemId(), qint64(-1));

    // The current card sits in the middle of the path.
    const QPoint middle(dialog.view()->width() / 2, dialog.view()->height() / 2);
    QTest::mouseClick(dialog.view(), Qt::LeftButton, Qt::NoModifier, middle);
    // The signal may come after mouseClick has returned, so it is waited for; chooseDone further
    // down is compared at once and must be emitted during the click on the button.
    QTRY_COMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), QStringLiteral("11"));
    QCOMPARE(dialog.view()->selectedItemId(), qint64(11));
    QVERIFY(dialog.confirmButton()->isEnabled());
    QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).value<qint64>(), qint64(11));

    // One wheel step on: the selection is gone.
    wheel(dialog.view(), -240);
    QTRY_COMPARE(selected.count(), 2);
    QCOMPARE(selected.at(1).at(0).toString(), QStringLiteral("-1"));
    QCOMPARE(dialog.view()->selectedItemId(), qint64(-1));
    // Scrolling must take the confirm button back as well, or a gift no longer selected could
    // still be confirmed.
    QVERIFY(!dialog.confirmButton()->isEnabled());

    // The card now in the middle is the next gift, once it has moved there.
    QTest::qWait(800);
    QTest::mouseClick(dialog.view(), Qt::LeftButton, Qt::NoModifier, middle);
    QTRY_COMPARE(selected.count(), 3);
    QCOMPARE(selected.at(2).at(0).toString(), QStringLiteral("12"));
}

void TestScoreGift::clickingTheSelectedCardClearsIt()
{
    ScoreChooseGiftWidget dialog(giftList({21, 22}), m_canvas);
    QSignalSpy selected(dialog.view(), &ScoreChooseGiftQmlView::selectedItemChanged);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint middle(dialog.view()->width() / 2, dialog.view()->height() / 2);
    QTest::mouseClick(dialog.view(), Qt::LeftButton, Qt::NoModifier, middle);
    QTRY_COMPARE(selected.count(), 1);
    // The 400 ms pause before this click keeps the pair from arriving as one quick double click.
    QTest::mouseClick(dialog.view(), Qt::LeftButton, Qt::NoModifier, middle, 400);
    QTRY_COMPARE(selected.count(), 2);
    QCOMPARE(selected.at(1).at(0).toString(), QStringLiteral("-1"));
    QVERIFY(!dialog.confirmButton()->isEnabled());
    // A card beside the middle one (below the arrow button) does nothing.
    QTest::mouseClick(dialog.view(), Qt::LeftButton, Qt::NoModifier, QPoint(120, middle.y() + 60), 400);
    // A signal that must not come cannot be polled for, so a fixed time passes before the count is
    // checked to be still 2.
    QTest::qWait(200);
    QCOMPARE(selected.count(), 2);
}

void TestScoreGift::cachedPictureShowsAtOnce()
{
    GetAvailableGiftListResponse gifts = giftList({31, 32});
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    const QString cached = PictureCache::cachePath(gifts.items.at(0).item_url);
    // The file has to be in place before the view is built, so that the view can find it in the
    // cache. Naming the format makes the save independent of the path's extension.
    QVERIFY(picture.save(cached, "PNG"));
    // The other gift's picture is no image: it keeps the default.
    gifts.items[1].item_url = QStringLiteral("file:///etc/hostname");

    ScoreChooseGiftQmlView view(gifts);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QQuickItem *root = view.rootObject();
    QVERIFY(root);
    const QList<QQuickItem *> pictures = quickItems(root, QStringLiteral("giftPicture"));
    QCOMPARE(pictures.size(), 2);
    QStringList sources;
    for (QQuickItem *item : pictures)
        sources << item->property("source").toUrl().toString();
    // The sources are searched rather than compared by index, so the order in which the picture
    // items are found does not matter.
    QVERIFY2(sources.contains(QUrl::fromLocalFile(cached).toString()), qPrintable(sources.join(QLatin1Char(' '))));
    QVERIFY2(sources.contains(QStringLiteral("qrc:/Image/Score/default_img.png")), qPrintable(sources.join(QLatin1Char(' '))));
    QCOMPARE(view.pendingDownloads(), 0); // a cached file and a refused address: nothing to fetch
    QFile::remove(cached);
}

void TestScoreGift::grabShowsTheMiddleCardLarger()
{
    ScoreChooseGiftWidget dialog(giftList({41, 42, 43, 44, 45, 46, 47}), m_canvas);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(200);
    const QImage grab = dialog.view()->grabFramebuffer();
    // The grab is in device pixels: at a ratio of 2 it would be 1200 x 590, which divides back to
    // 600 x 295.
    QCOMPARE(grab.size() / grab.devicePixelRatio(), QSize(600, 295));
    // The application's name is part of the file name, so the software and the OpenGL program do
    // not overwrite each other's picture.
    const QString out = QDir(QCoreApplication::applicationDirPath()).filePath(
        QStringLiteral("%1-gift.png").arg(QCoreApplication::applicationName()));
    grab.save(out);
    const int middle = paintedHeight(grab, grab.width() / 2);
    // In a grab 600 wide this is column 84, left of the middle card.
    const int side = paintedHeight(grab, int(grab.width() * 0.14));
    QVERIFY2(middle >= 230, qPrintable(QStringLiteral("middle %1").arg(middle)));
    // A side height of 0 would mean that no card was drawn there, so it fails too. With a middle
    // of 230 the limit is 184, and the side card may be 183 rows at most.
    QVERIFY2(side > 0 && side < middle * 4 / 5, qPrintable(QStringLiteral("side %1 middle %2").arg(side).arg(middle)));
}

// The Q_OBJECT class is declared in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestScoreGift)
#include "tst_scoregift.moc"
