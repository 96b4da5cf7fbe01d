/*
 * Checks small display widgets by what they draw or signal: a level bar made of blocks, a bar that
 * glides to its value, a clickable label, a label that plays a movie, and a shadow effect. The
 * level bar is tested through the rectangles a recording subclass collects during a grab, and
 * again through pixels of the grabbed image. The shadow is tested by its bounding arithmetic and
 * then by pixels. Functions ending in _data fill tables, and QtTest runs the matching function
 * once per row. Each test builds its own widgets, so no state passes between them.
 */
#include "base/widgets/customaroundshadoweffect.h"
#include "base/widgets/customprogressbar.h"
#include "base/widgets/labels.h"

#include <QBuffer>
#include <QMovie>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;

namespace {

// Records the blocks the bar draws instead of painting them.
class RecordingBar final : public CustomProgressBar
{
public:
    using CustomProgressBar::CustomProgressBar;
    // One drawBlock call, with the rectangle and colour exactly as the bar passed them.
    struct Block
    {
        QRect rect;
        QColor color;
    };
    QList<Block> blocks;

    // grab() renders the widget into a pixmap at once, without showing it, and the paint code
    // calls back into drawBlock. Clearing first keeps earlier paints out, so the list holds one
    // pass in drawing order.
    QList<Block> paintOnce()
    {
        blocks.clear();
        grab();
        return blocks;
    }

protected:
    // Recording depends on the paint code dispatching here virtually. The base call still paints,
    // so the grabbed image is the same as for a plain bar.
    void drawBlock(QPainter *painter, const QRect &rect, const QColor &color) override
    {
        blocks.append({rect, color});
        CustomProgressBar::drawBlock(painter, rect, color);
    }
};

// Tests compare with these two colours before calling any colour setter, so they must match the
// defaults of CustomProgressBar.
const QColor kFilled(0x33, 0x81, 0xFF);
const QColor kUnfilled(0xD8, 0xD8, 0xD8);

} // namespace

class TstDisplayWidgets : public QObject
{
    Q_OBJECT

private slots:
    void levelBar_data();
    void levelBar();
    void levelBarPaintsItsColours();
    void animatedBarGlides();
    void clickableLabel_data();
    void clickableLabel();
    void movieRunsOnlyWhileVisible();
    void shadowBoundingRect_data();
    void shadowBoundingRect();
    void shadowDrawsAroundTheWidget();
};

// In a 96 px bar, ten 6 px blocks and nine 4 px gaps fit exactly, so blocks start every 10 px,
// from 0 to 90. The value 35 of 100 lights 3 of them and leaves 7 grey. firstBlock and lastBlock
// follow drawing order, not screen order.
void TstDisplayWidgets::levelBar_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("blockWidth");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("lit");
    QTest::addColumn<int>("grey");
    QTest::addColumn<QRect>("firstBlock");
    QTest::addColumn<QRect>("lastBlock");
    QTest::newRow("96 px, 35") << QSize(96, 12) << 0 << 100 << 6 << 35 << 3 << 7
                               << QRect(0, 0, 6, 12) << QRect(90, 0, 6, 12);
    // Drawing begins at the end the level rises from, so here the first block is at x 90 and the
    // last at x 0.
    QTest::newRow("right to left") << QSize(96, 12) << 1 << 100 << 6 << 35 << 3 << 7
                                   << QRect(90, 0, 6, 12) << QRect(0, 0, 6, 12);
    QTest::newRow("bottom to top") << QSize(12, 96) << 2 << 100 << 6 << 50 << 5 << 5
                                   << QRect(0, 90, 12, 6) << QRect(0, 0, 12, 6);
    QTest::newRow("top to bottom") << QSize(12, 96) << 3 << 100 << 6 << 100 << 10 << 0
                                   << QRect(0, 0, 12, 6) << QRect(0, 90, 12, 6);
    // A maximum or block width of 0 must give no blocks. The null rectangles just fill the
    // columns, as levelBar skips them when the list is empty.
    QTest::newRow("maximum 0") << QSize(96, 12) << 0 << 0 << 6 << 35 << 0 << 0 << QRect() << QRect();
    QTest::newRow("block width 0") << QSize(96, 12) << 0 << 100 << 0 << 35 << 0 << 0 << QRect() << QRect();
    QTest::newRow("above maximum") << QSize(96, 12) << 0 << 100 << 6 << 110 << 11 << 0
                                   << QRect(0, 0, 6, 12) << QRect(100, 0, 6, 12);
    // A value below zero lights nothing, yet the ten grey blocks are still expected.
    QTest::newRow("negative") << QSize(96, 12) << 0 << 100 << 6 << -20 << 0 << 10
                              << QRect(0, 0, 6, 12) << QRect(90, 0, 6, 12);
    // A length of 5 px cannot hold one 6 px block, so even a full bar draws nothing.
    QTest::newRow("too short for a block") << QSize(5, 12) << 0 << 100 << 6 << 100 << 0 << 0
                                           << QRect() << QRect();
}

void TstDisplayWidgets::levelBar()
{
    QFETCH(QSize, size);
    QFETCH(int, direction);
    QFETCH(int, maximum);
    QFETCH(int, blockWidth);
    QFETCH(int, value);
    QFETCH(int, lit);
    QFETCH(int, grey);
    QFETCH(QRect, firstBlock);
    QFETCH(QRect, lastBlock);
    RecordingBar bar;
    bar.resize(size);
    bar.setDirection(direction);
    bar.setMaximum(maximum);
    bar.setBlockWidth(blockWidth);
    bar.setValue(value);
    const auto blocks = bar.paintOnce();
    QCOMPARE(blocks.size(), lit + grey);
    int litSeen = 0;
    for (const auto &block : blocks)
        litSeen += block.color == kFilled ? 1 : 0;
    QCOMPARE(litSeen, lit);
    // The count alone would accept lit blocks scattered along the bar. This also requires them to
    // come first in drawing order, whatever the direction.
    for (int i = 0; i < blocks.size(); ++i)
        QCOMPARE(blocks.at(i).color, i < lit ? kFilled : kUnfilled);
    if (!blocks.isEmpty()) {
        QCOMPARE(blocks.first().rect, firstBlock);
        QCOMPARE(blocks.last().rect, lastBlock);
    }
}

// Relies on the bar's default direction, maximum and block width. With blocks every 10 px as in
// the 96 px rows, x 23 lies in the third and last lit block (20 to 25), x 27 in the gap after it,
// and x 33 in the fourth block, which is unlit at 35.
void TstDisplayWidgets::levelBarPaintsItsColours()
{
    CustomProgressBar bar;
    bar.resize(96, 10);
    bar.setValue(35);
    bar.setShowUnfilled(false);
    const QImage image = bar.grab().toImage();
    QCOMPARE(image.pixelColor(23, 5), kFilled);
    // Gap, and no unlit blocks.
    QVERIFY(image.pixelColor(27, 5) != kFilled);
    QVERIFY(image.pixelColor(33, 5) != kUnfilled);
    bar.setShowUnfilled(true);
    bar.setFilledColor(Qt::red);
    QCOMPARE(bar.grab().toImage().pixelColor(33, 5), kUnfilled);
    QCOMPARE(bar.grab().toImage().pixelColor(3, 5), QColor(Qt::red));
}

void TstDisplayWidgets::animatedBarGlides()
{
    AnimatedProgressBar bar;
    QVERIFY(!bar.isTextVisible());
    bar.setValue(20);
    // Connected after setValue(20), so the list holds just the values the animation passes
    // through.
    QList<int> seen;
    connect(&bar, &QProgressBar::valueChanged, this, [&seen](int v) { seen << v; });
    QElapsedTimer timer;
    timer.start();
    bar.setValueAnimated(80);
    QTRY_COMPARE(bar.value(), 80);
    // The 30 ms allowance absorbs timer granularity. More than two ascending values, starting
    // below 80, rule out a single jump to the target.
    QVERIFY(timer.elapsed() >= AnimatedProgressBar::kAnimationMs - 30);
    QVERIFY(seen.size() > 2);
    QVERIFY(seen.first() < 80);
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
}

void TstDisplayWidgets::clickableLabel_data()
{
    // The button travels as an int, which needs no metatype registration, and is cast back in the
    // test.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("clicks");
    QTest::newRow("left") << int(Qt::LeftButton) << 1;
    QTest::newRow("right") << int(Qt::RightButton) << 0;
}

void TstDisplayWidgets::clickableLabel()
{
    QFETCH(int, button);
    QFETCH(int, clicks);
    ClickableLabel label;
    label.resize(40, 20);
    label.show();
    QSignalSpy clicked(&label, &ClickableLabel::clicked);
    QTest::mouseClick(&label, Qt::MouseButton(button));
    QCOMPARE(clicked.count(), clicks);
}

void TstDisplayWidgets::movieRunsOnlyWhileVisible()
{
    // A two-frame animation written on the fly.
    QByteArray gif = QByteArray::fromBase64(
            "R0lGODlhAgACAPAAAP8AAAAAACH/C05FVFNDQVBFMi4wAwEAAAAh+QQACgAAACwAAAAAAgACAAACAoRRADs=");
    // QBuffer reads the byte array through a pointer and QMovie reads from the buffer, so neither
    // source may go away before the movie. The declaration order ensures this, and destroys the
    // parent with its label first.
    QBuffer buffer(&gif);
    QMovie movie(&buffer);
    QVERIFY(movie.isValid());

    QWidget parent;
    auto *label = new MovieLabel(&parent);
    label->setMovie(&movie);
    // Showing the parent also shows the label, and show and hide events arrive synchronously, so
    // the movie state can be checked without running the event loop.
    parent.show();
    QCOMPARE(movie.state(), QMovie::Running);
    label->hide();
    QCOMPARE(movie.state(), QMovie::NotRunning);
    label->show();
    QCOMPARE(movie.state(), QMovie::Running);

    label->hide();
    // Switched off while the label is hidden, so the next show is what would have started the
    // movie. Starting it by hand must still work.
    label->disableAutoPlay();
    label->show();
    QCOMPARE(movie.state(), QMovie::NotRunning);
    label->startMovie();
    QCOMPARE(movie.state(), QMovie::Running);
    label->hide();
}

// The rectangle grows by distance plus blur on each side. For 4 and 10 that is 14, so 100 x 50 at
// the origin becomes 128 x 78 at (-14, -14).
void TstDisplayWidgets::shadowBoundingRect_data()
{
    QTest::addColumn<qreal>("distance");
    QTest::addColumn<qreal>("blur");
    QTest::addColumn<QRectF>("expected");
    QTest::newRow("defaults") << 4.0 << 10.0 << QRectF(-14, -14, 128, 78);
    QTest::newRow("none") << 0.0 << 0.0 << QRectF(0, 0, 100, 50);
    QTest::newRow("panel") << 0.5 << 10.0 << QRectF(-10.5, -10.5, 121, 71);
}

void TstDisplayWidgets::shadowBoundingRect()
{
    QFETCH(qreal, distance);
    QFETCH(qreal, blur);
    QFETCH(QRectF, expected);
    CustomAroundShadowEffect effect;
    effect.setDistance(distance);
    // Goes through the property name rather than the setter. If no such property were declared, Qt
    // would store a dynamic one and the getter check below would fail.
    effect.setProperty("_blurRadius", blur);
    QCOMPARE(effect.blurRadius(), blur);
    QCOMPARE(effect.boundingRectFor(QRectF(0, 0, 100, 50)), expected);
}

// The blue panel covers 30 to 89 on both axes of a white host. The point (60, 27) is 3 px above
// its top edge, within reach of the shadow, while (2, 2) is 28 px away from it on both axes.
void TstDisplayWidgets::shadowDrawsAroundTheWidget()
{
    QWidget host;
    host.resize(120, 120);
    // A child widget does not fill its background by itself, so the palette colours would not
    // reach the image without this flag.
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, Qt::white);
    host.setPalette(palette);
    auto *panel = new QWidget(&host);
    panel->setGeometry(30, 30, 60, 60);
    panel->setAutoFillBackground(true);
    palette.setColor(QPalette::Window, Qt::blue);
    panel->setPalette(palette);
    auto *effect = new CustomAroundShadowEffect(panel);
    effect->setColor(QColor(0, 0, 0, 200));
    panel->setGraphicsEffect(effect);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    const QImage image = host.grab().toImage();
    QCOMPARE(image.pixelColor(60, 60), QColor(Qt::blue));
    // Just outside the panel the shadow darkens the white host; far away it does not.
    QVERIFY2(image.pixelColor(60, 27).lightness() < 250, qPrintable(image.pixelColor(60, 27).name()));
    QCOMPARE(image.pixelColor(2, 2), QColor(Qt::white));

    // With no distance and no blur the same point must be pure white again, which proves that the
    // effect caused the darkening.
    effect->setDistance(0);
    effect->setBlurRadius(0);
    const QImage plain = host.grab().toImage();
    QCOMPARE(plain.pixelColor(60, 27), QColor(Qt::white));
    QCOMPARE(plain.pixelColor(60, 60), QColor(Qt::blue));
}

QTEST_MAIN(TstDisplayWidgets)
#include "tst_displaywidgets.moc"
