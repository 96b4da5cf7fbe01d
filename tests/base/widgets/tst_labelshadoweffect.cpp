/*
 * Compares a label that carries LabelShadowEffect with an identical one that carries Qt's drop
 * shadow, pixel by pixel. Scene builds either kind over the same gradient, picture() renders it
 * off screen, and the tests accept a largest difference of one step per channel. The counter
 * shadowsMade() tells how the picture came about: it rises when the effect makes a shadow from the
 * label's text, and stays put when a kept shadow is reused or when the label is of a kind that
 * gets the ordinary drop shadow.
 */
#include "base/widgets/labelshadoweffect.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QtTest>

#include <functional>

using namespace OV;

namespace {

using LabelSetup = std::function<void(QLabel *)>;

// A backdrop with a gradient, so a shadow or text drawn in the wrong place changes pixels.
class Backdrop final : public QWidget
{
public:
    explicit Backdrop(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        resize(220, 90);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(40, 90, 160));
        g.setColorAt(1, QColor(200, 180, 60));
        p.fillRect(rect(), g);
    }
};

// The tile's shadow, ours or Qt's.
QGraphicsDropShadowEffect *addShadow(QLabel *label, bool ours)
{
    // LabelShadowEffect is not installed here: Scene::effect() finds it through the label's
    // graphicsEffect(), so its constructor has to attach it. Offset, blur and colour are the same
    // for both kinds, or the pictures could not match.
    QGraphicsDropShadowEffect *effect = ours ? new LabelShadowEffect(label)
                                             : new QGraphicsDropShadowEffect(label);
    effect->setOffset(1, 1);
    effect->setBlurRadius(5);
    effect->setColor(QColor(QStringLiteral("#272727")));
    if (!ours)
        label->setGraphicsEffect(effect);
    return effect;
}

struct Scene
{
    Backdrop backdrop;
    QLabel *label = nullptr;

    Scene(const LabelSetup &setup, bool ours)
    {
        label = new QLabel(&backdrop);
        label->setGeometry(20, 15, 150, 40);
        label->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
        // The setup runs after the common style sheet, so a case can replace it, and before the
        // effect exists.
        setup(label);
        addShadow(label, ours);
    }

    // Null for a scene with Qt's shadow and after the effect has been removed, so ask only a scene
    // that still has ours.
    LabelShadowEffect *effect() const
    {
        return qobject_cast<LabelShadowEffect *>(label->graphicsEffect());
    }

    // Both pictures need the same 32-bit format, because largestDifference() reads the scan lines
    // as QRgb.
    QImage picture() { return backdrop.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// The largest difference of any channel of any pixel.
int largestDifference(const QImage &a, const QImage &b)
{
    // One more than the greatest possible channel difference, 255, so pictures of unequal size can
    // never count as alike.
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            worst = qMax(worst, qAbs(qRed(pa[x]) - qRed(pb[x])));
            worst = qMax(worst, qAbs(qGreen(pa[x]) - qGreen(pb[x])));
            worst = qMax(worst, qAbs(qBlue(pa[x]) - qBlue(pb[x])));
        }
    }
    return worst;
}

} // namespace

// Needed to carry a std::function in a test data column, and placed before its first use in
// addColumn().
Q_DECLARE_METATYPE(LabelSetup)

class TestLabelShadowEffect : public QObject
{
    Q_OBJECT

private slots:
    void looksAsTheDropShadow_data();
    void looksAsTheDropShadow();
    void insideAFadingParent_data();
    void insideAFadingParent();
    void keepsTheShadowUntilTheTextChanges();
    void otherLabelsGetTheDropShadow_data();
    void otherLabelsGetTheDropShadow();
};

void TestLabelShadowEffect::looksAsTheDropShadow_data()
{
    QTest::addColumn<LabelSetup>("setup");
    // True where the shadow is expected to be made from the label's text, giving a count of 1. The
    // false rows, such as rich text, a frame, a tab or a picture, must look like Qt's shadow too
    // but leave the count at 0.
    QTest::addColumn<bool>("castsFromText");

    QTest::newRow("left") << LabelSetup([](QLabel *l) { l->setText(QStringLiteral("Student 20001")); }) << true;
    QTest::newRow("centred") << LabelSetup([](QLabel *l) {
        l->setText(QStringLiteral("Main speaker"));
        l->setAlignment(Qt::AlignCenter);
    }) << true;
    QTest::newRow("right, margin") << LabelSetup([](QLabel *l) {
        l->setText(QStringLiteral("12"));
        l->setAlignment(Qt::AlignRight | Qt::AlignBottom);
        l->setMargin(3);
    }) << true;
    QTest::newRow("word wrap") << LabelSetup([](QLabel *l) {
        l->setText(QStringLiteral("a name long enough to wrap over two lines"));
        l->setWordWrap(true);
    }) << true;
    QTest::newRow("right to left") << LabelSetup([](QLabel *l) { l->setText(QStringLiteral("\u05e9\u05dc\u05d5\u05dd abc")); }) << true;
    QTest::newRow("ampersands") << LabelSetup([](QLabel *l) {
        l->setTextFormat(Qt::PlainText);
        l->setText(QStringLiteral("Tom & Jerry &&x"));
    }) << true;
    QTest::newRow("disabled") << LabelSetup([](QLabel *l) {
        l->setText(QStringLiteral("Away"));
        l->setEnabled(false);
    }) << true;
    QTest::newRow("translucent text") << LabelSetup([](QLabel *l) {
        l->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 120); font-size: 14px;"));
        l->setText(QStringLiteral("Faint"));
    }) << true;
    QTest::newRow("clipped") << LabelSetup([](QLabel *l) {
        l->setText(QStringLiteral("a text much wider than the label that holds it"));
    }) << true;
    QTest::newRow("rich text") << LabelSetup([](QLabel *l) { l->setText(QStringLiteral("<b>bold</b> name")); }) << false;
    QTest::newRow("framed") << LabelSetup([](QLabel *l) {
        l->setText(QStringLiteral("framed"));
        l->setFrameStyle(QFrame::Box | QFrame::Plain);
    }) << false;
    QTest::newRow("filled") << LabelSetup([](QLabel *l) {
        l->setText(QStringLiteral("filled"));
        l->setAutoFillBackground(true);
    }) << false;
    QTest::newRow("selectable") << LabelSetup([](QLabel *l) {
        l->setText(QStringLiteral("selectable"));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }) << false;
    QTest::newRow("picture") << LabelSetup([](QLabel *l) {
        QPixmap pixmap(20, 20);
        pixmap.fill(Qt::red);
        l->setPixmap(pixmap);
    }) << false;
    QTest::newRow("tab") << LabelSetup([](QLabel *l) { l->setText(QStringLiteral("Tom\tJerry")); }) << false;
    QTest::newRow("empty") << LabelSetup([](QLabel *) {}) << false;
}

// The same label with Qt's drop shadow and with ours, over the same backdrop, painted alike.
void TestLabelShadowEffect::looksAsTheDropShadow()
{
    QFETCH(LabelSetup, setup);
    QFETCH(bool, castsFromText);

    Scene theirs(setup, false);
    Scene ours(setup, true);
    const QImage expected = theirs.picture();
    const QImage actual = ours.picture();
    // The pictures are saved before the check, because QVERIFY leaves the function when it fails.
    if (largestDifference(expected, actual) > 1) {
        expected.save(QDir::temp().filePath(QStringLiteral("labelshadow-expected.png")));
        actual.save(QDir::temp().filePath(QStringLiteral("labelshadow-actual.png")));
    }
    QVERIFY(largestDifference(expected, actual) <= 1);
    QCOMPARE(ours.effect()->shadowsMade(), castsFromText ? 1 : 0);

    // A shadow at all: without one, the text's surroundings would be the plain backdrop.
    Scene bare(setup, true);
    bare.label->setGraphicsEffect(nullptr);
    // A label that is empty or holds a pixmap returns an empty text(), and the comparison is
    // skipped. For the others the limit of 10 lies well above the tolerance of 1, so rounding
    // alone cannot pass for a shadow.
    if (!bare.label->text().isEmpty())
        QVERIFY(largestDifference(bare.picture(), actual) > 10);
}

void TestLabelShadowEffect::insideAFadingParent_data()
{
    QTest::addColumn<qreal>("opacity");
    // At half opacity Qt draws the tile through an off-screen pixmap; at 1.0 the opacity effect
    // draws its source directly. The label's effect has to give the right picture both ways.
    QTest::newRow("half") << 0.5;
    QTest::newRow("opaque") << 1.0;
}

// As on a tile fading in: the label sits in a widget drawn through an opacity effect.
void TestLabelShadowEffect::insideAFadingParent()
{
    QFETCH(qreal, opacity);
    QImage pictures[2];
    // The flag doubles as the index: 0 holds Qt's picture, 1 holds ours. Widgets and effects are
    // rebuilt in each pass and go with the backdrop at its end.
    for (bool ours : {false, true}) {
        Backdrop backdrop;
        auto *tile = new QWidget(&backdrop);
        tile->setGeometry(10, 10, 200, 70);
        auto *fade = new QGraphicsOpacityEffect(tile);
        fade->setOpacity(opacity);
        tile->setGraphicsEffect(fade);
        auto *label = new QLabel(QStringLiteral("Student 20001"), tile);
        label->setGeometry(10, 10, 150, 30);
        label->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
        QGraphicsDropShadowEffect *effect = addShadow(label, ours);
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        pictures[ours] = backdrop.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Exposing the window can paint the label before grab() paints it again; the count must
        // still be 1.
        if (ours)
            QCOMPARE(static_cast<LabelShadowEffect *>(effect)->shadowsMade(), 1);
    }
    QVERIFY(largestDifference(pictures[0], pictures[1]) <= 1);
}

void TestLabelShadowEffect::keepsTheShadowUntilTheTextChanges()
{
    Scene scene([](QLabel *l) { l->setText(QStringLiteral("Student 20001")); }, true);
    LabelShadowEffect *effect = scene.effect();
    const QImage first = scene.picture();
    scene.picture();
    QCOMPARE(effect->shadowsMade(), 1);

    // Each change is drawn, not the kept picture, and looks as Qt's shadow of the change.
    const struct
    {
        const char *what;
        // Takes the base effect type, so the same change can be applied to both scenes. The
        // changes add up: the colour row repeats the 18px set by the font row, so only the colour
        // differs from the step before.
        std::function<void(QLabel *, QGraphicsDropShadowEffect *)> change;
    } changes[] = {
        {"text", [](QLabel *l, QGraphicsDropShadowEffect *) { l->setText(QStringLiteral("Student 20002")); }},
        {"size", [](QLabel *l, QGraphicsDropShadowEffect *) { l->resize(120, 30); }},
        {"font", [](QLabel *l, QGraphicsDropShadowEffect *) { l->setStyleSheet(QStringLiteral("color: white; font-size: 18px;")); }},
        {"colour", [](QLabel *l, QGraphicsDropShadowEffect *) { l->setStyleSheet(QStringLiteral("color: yellow; font-size: 18px;")); }},
        {"alignment", [](QLabel *l, QGraphicsDropShadowEffect *) { l->setAlignment(Qt::AlignRight | Qt::AlignVCenter); }},
        {"offset", [](QLabel *, QGraphicsDropShadowEffect *e) { e->setOffset(3, 2); }},
        {"blur", [](QLabel *, QGraphicsDropShadowEffect *e) { e->setBlurRadius(9); }},
        {"shadow colour", [](QLabel *, QGraphicsDropShadowEffect *e) { e->setColor(Qt::red); }},
    };
    // Follows the same changes as our scene, so each step has a reference to compare with.
    Scene theirs([](QLabel *l) { l->setText(QStringLiteral("Student 20001")); }, false);
    auto *theirEffect = static_cast<QGraphicsDropShadowEffect *>(theirs.label->graphicsEffect());
    int made = 1;
    QImage before = first;
    for (const auto &c : changes) {
        c.change(scene.label, effect);
        c.change(theirs.label, theirEffect);
        const QImage now = scene.picture();
        // Each change must cost exactly one new shadow, so the count goes from 1 to 9 over the
        // eight changes.
        QVERIFY2(effect->shadowsMade() == ++made, c.what);
        QVERIFY2(now != before, c.what);
        QVERIFY2(largestDifference(theirs.picture(), now) <= 1, c.what);
        before = now;
    }
    // Moved, the label draws what it kept.
    scene.label->move(40, 30);
    // The position is not part of what the shadow depends on, so the count stays at 9.
    scene.picture();
    QCOMPARE(effect->shadowsMade(), made);
}

void TestLabelShadowEffect::otherLabelsGetTheDropShadow_data()
{
    QTest::addColumn<bool>("richText");
    QTest::newRow("rich text") << true;
    QTest::newRow("plain, then rich") << false;
}

// A label that becomes one the effect cannot draw from its text alone still gets Qt's shadow.
void TestLabelShadowEffect::otherLabelsGetTheDropShadow()
{
    QFETCH(bool, richText);
    const LabelSetup setup = [richText](QLabel *l) {
        l->setText(richText ? QStringLiteral("<i>rich</i>") : QStringLiteral("plain"));
    };
    Scene ours(setup, true);
    Scene theirs(setup, false);
    ours.picture();
    // The starting count depends on the row: 0 for rich text, 1 for plain. After the change to
    // rich text it must stay there, because the label no longer gets a shadow made from its text.
    const int made = ours.effect()->shadowsMade();
    QCOMPARE(made, richText ? 0 : 1);
    for (Scene *s : {&ours, &theirs})
        s->label->setText(QStringLiteral("<u>now rich</u>"));
    QVERIFY(largestDifference(theirs.picture(), ours.picture()) <= 1);
    QCOMPARE(ours.effect()->shadowsMade(), made);
}

QTEST_MAIN(TestLabelShadowEffect)
#include "tst_labelshadoweffect.moc"
