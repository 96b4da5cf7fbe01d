// The count badge and its hidden game, and the elided label: counts and sizes, the shapes it
// paints, the keyboard moves after a bounce, and the 14 px elision.

#include "base/widgets/elidedtextlabel.h"
#include "base/widgets/roundcornermark.h"

#include <QFontMetrics>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;

// The cases share no state: each builds its own badge or label, on the stack or as the child of a
// local parent that deletes it. Counts are fed in as changes, shapes are read from rendered
// pixels, and moves are awaited through isMoving() and isBouncing(), since the animations need the
// event loop to run.
class TestRoundCornerMark final : public QObject
{
    Q_OBJECT

private slots:
    void counts_data();
    void counts();
    void countAboveTheMaximumComesDownRight();
    void emptiedTextStartsAgain();
    void shapes_data();
    void shapes();
    void keysMoveWithinTheParent();
    void secondMoveAndBounceAreIgnored();
    void bounceEndsWithFocusAndANewColour();
    void elidedLabel_data();
    void elidedLabel();
};

// The deltas are added in turn. One digit gives 18 x 13 and two give 24 x 15. In "gone", 3 + 120 -
// 200 is below zero, so the badge shows 0 and hides, but keeps the size of its last visible
// number.
void TestRoundCornerMark::counts_data()
{
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("shown");
    QTest::newRow("three") << QList<int>{3} << "3" << QSize(18, 13) << true;
    QTest::newRow("nine") << QList<int>{4, 5} << "9" << QSize(18, 13) << true;
    QTest::newRow("ten") << QList<int>{10} << "10" << QSize(24, 15) << true;
    QTest::newRow("capped") << QList<int>{3, 120} << "99" << QSize(24, 15) << true;
    QTest::newRow("gone") << QList<int>{3, 120, -200} << "0" << QSize(24, 15) << false;
    QTest::newRow("zero") << QList<int>{0} << "0" << QSize(8, 8) << false;
    QTest::newRow("negative") << QList<int>{-4} << "0" << QSize(8, 8) << false;
}

void TestRoundCornerMark::counts()
{
    QFETCH(QList<int>, deltas);
    QFETCH(QString, text);
    QFETCH(QSize, size);
    QFETCH(bool, shown);
    QWidget parent;
    auto *mark = new RoundCornerMark(7, 7, &parent);
    // A size that no number produces, so the zero and negative rows can prove that the badge
    // wasn't resized.
    mark->setFixedSize(8, 8);
    // With the parent shown, isVisible() tells whether the badge has hidden itself.
    parent.show();
    for (int delta : deltas)
        mark->addCount(delta);
    QCOMPARE(mark->text(), text);
    QCOMPARE(mark->size(), size);
    QCOMPARE(mark->isVisible(), shown);
}

// The navigation bar sends the changes of its count; a badge that only read its capped text
// would show 98 for 119.
void TestRoundCornerMark::countAboveTheMaximumComesDownRight()
{
    RoundCornerMark mark(7, 7);
    mark.addCount(120);
    QCOMPARE(mark.text(), QStringLiteral("99"));
    mark.addCount(-1);
    QCOMPARE(mark.text(), QStringLiteral("99"));
    QCOMPARE(mark.count(), 119);
    // From 119 the steps give 89 and then 4. The size has to follow as well, back to that of one
    // digit.
    mark.addCount(-30);
    QCOMPARE(mark.text(), QStringLiteral("89"));
    mark.addCount(-85);
    QCOMPARE(mark.text(), QStringLiteral("4"));
    QCOMPARE(mark.size(), QSize(18, 13));
}

// Clearing the text must also drop the 150 behind it; otherwise adding 5 would make 155 and the
// badge would read 99.
void TestRoundCornerMark::emptiedTextStartsAgain()
{
    RoundCornerMark mark(7, 7);
    mark.addCount(150);
    mark.setText(QString());
    mark.addCount(5);
    QCOMPARE(mark.text(), QStringLiteral("5"));
    QCOMPARE(mark.count(), 5);
}

void TestRoundCornerMark::shapes_data()
{
    QTest::addColumn<int>("rx");
    QTest::addColumn<int>("ry");
    QTest::addColumn<bool>("cornerFilled");
    QTest::addColumn<bool>("edgeMiddleFilled");
    // A 40 x 20 badge: a rounded rectangle fills close to its corner, an ellipse does not.
    QTest::newRow("rounded") << 7 << 7 << true << true;
    QTest::newRow("circle") << -1 << -1 << false << true;
    // One radius of zero is enough to lose the rounded rectangle: the corner stays empty as with
    // the ellipse.
    QTest::newRow("half zero") << 7 << 0 << false << true;
}

void TestRoundCornerMark::shapes()
{
    QFETCH(int, rx);
    QFETCH(int, ry);
    QFETCH(bool, cornerFilled);
    QFETCH(bool, edgeMiddleFilled);
    RoundCornerMark mark(rx, ry);
    mark.setFixedSize(40, 20);
    mark.setColor(QColor(241, 73, 112));
    QImage image(mark.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Draws without the window background, so the alpha of a pixel tells only what the badge
    // itself painted.
    mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor corner = image.pixelColor(3, 3);
    // Pixel (3, 3) lies about 5 from the centre of a corner arc of radius 7, so the rounded shape
    // covers it. For the ellipse, 16.5 / 20 and 6.5 / 10 squared add up to 1.1, just outside.
    QCOMPARE(corner.alpha() > 200, cornerFilled);
    if (cornerFilled)
        QCOMPARE(corner.rgb(), QColor(241, 73, 112).rgb());
    QCOMPARE(image.pixelColor(20, 1).alpha() > 200, edgeMiddleFilled);
    QCOMPARE(image.pixelColor(20, 10).rgb(), QColor(241, 73, 112).rgb());
}

void TestRoundCornerMark::keysMoveWithinTheParent()
{
    QWidget parent;
    parent.resize(100, 60);
    auto *mark = new RoundCornerMark(-1, -1, &parent);
    mark->setFixedSize(10, 10);
    mark->move(50, 20);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // A step is 20 pixels: 50, 70, 90, and then the badge stays, since 90 plus its width of 10 is
    // the parent's 100.
    for (int i = 0; i < 5; ++i) {
        QTest::keyRelease(mark, Qt::Key_Right);
        // Each step must end before the next key, because a move asked for during another is
        // dropped.
        QTRY_VERIFY(!mark->isMoving());
    }
    QCOMPARE(mark->pos(), QPoint(90, 20)); // the parent's edge, not 150
    QTest::keyRelease(mark, Qt::Key_Up);
    QTRY_VERIFY(!mark->isMoving());
    QCOMPARE(mark->pos(), QPoint(90, 0));
    QTest::keyRelease(mark, Qt::Key_Down);
    QTRY_VERIFY(!mark->isMoving());
    QTest::keyRelease(mark, Qt::Key_Down);
    QTRY_VERIFY(!mark->isMoving());
    QTest::keyRelease(mark, Qt::Key_Down);
    QTRY_VERIFY(!mark->isMoving());
    // 0, 20, 40 and then 50 instead of 60: the height of 60 less the badge's 10.
    QCOMPARE(mark->pos(), QPoint(90, 50));
    QTest::keyRelease(mark, Qt::Key_Return);
    QTRY_VERIFY(!mark->isMoving());
    QCOMPARE(mark->pos(), QPoint(50, 20)); // home: where the first key release found it
    // The next key release remembers a new home.
    QTest::keyRelease(mark, Qt::Key_Left);
    QTRY_VERIFY(!mark->isMoving());
    QCOMPARE(mark->pos(), QPoint(30, 20));
    QTest::keyRelease(mark, Qt::Key_Return);
    QTRY_VERIFY(!mark->isMoving());
    // The second home equals the first because the badge had just returned there when Left was
    // released.
    QCOMPARE(mark->pos(), QPoint(50, 20));
}

void TestRoundCornerMark::secondMoveAndBounceAreIgnored()
{
    QWidget parent;
    parent.resize(200, 100);
    auto *mark = new RoundCornerMark(-1, -1, &parent);
    mark->setFixedSize(10, 10);
    mark->move(10, 10);
    parent.show();
    mark->moveAnimated(QPoint(100, 10));
    QVERIFY(mark->isMoving());
    // Asked for while the first move runs, so it is neither carried out nor queued: the badge ends
    // at (100, 10).
    mark->moveAnimated(QPoint(10, 80));
    QTRY_VERIFY(!mark->isMoving());
    QCOMPARE(mark->pos(), QPoint(100, 10));

    mark->bounceTo(QPoint(100, 10), QPoint(-10, 10));
    QVERIFY(mark->isBouncing());
    // The first point is where a bounce ends, the second where it heads. Had this call counted,
    // the badge would end at (50, 50).
    mark->bounceTo(QPoint(50, 50), QPoint(150, 50));
    QTRY_VERIFY_WITH_TIMEOUT(!mark->isBouncing(), 3000);
    QCOMPARE(mark->pos(), QPoint(100, 10));
}

void TestRoundCornerMark::bounceEndsWithFocusAndANewColour()
{
    QWidget parent;
    parent.resize(200, 100);
    auto *mark = new RoundCornerMark(-1, -1, &parent);
    mark->setFixedSize(10, 10);
    mark->move(60, 10);
    parent.show();
    parent.activateWindow();
    // A widget can have focus only in an active window, so the focus checks depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(&parent));
    QVERIFY(!mark->hasFocus());
    // Several bounces: a random colour may repeat once, not every time.
    QSet<QRgb> colours{mark->color().rgb()};
    for (int i = 0; i < 3; ++i) {
        QPoint lowest = mark->pos();
        QTimer probe;
        // Samples the position every 5 ms while the wait below runs the event loop. Start and end
        // are both x = 60, so without the lowest x a badge that stood still would pass. The probe
        // is declared after lowest and thus destroyed first, so no timeout can reach a dead
        // variable.
        connect(&probe, &QTimer::timeout, [&] { lowest.setX(std::min(lowest.x(), mark->x())); });
        probe.start(5);
        mark->bounceTo(QPoint(60, 10), QPoint(-10, 10));
        QTRY_VERIFY_WITH_TIMEOUT(!mark->isBouncing(), 3000);
        QVERIFY2(lowest.x() < 40, "the bounce went out to the left");
        QCOMPARE(mark->pos(), QPoint(60, 10));
        QCOMPARE(mark->color().alpha(), 255);
        colours.insert(mark->color().rgb());
    }
    // The set includes the starting colour, so of four values one may repeat.
    QVERIFY(colours.size() >= 3);
    QVERIFY(mark->hasFocus());
}

// A width of 0 stands for the default of 300 pixels. The last row is short enough to fit, so it
// must come back with its tags unchanged.
void TestRoundCornerMark::elidedLabel_data()
{
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short at 300") << 0 << "Algebra" << false;
    QTest::newRow("long at 300") << 0 << QString(200, QLatin1Char('W')) << true;
    QTest::newRow("huge at 300") << 0 << QString(10000, QChar(0x4E2D)) << true;
    QTest::newRow("teacher at 80") << 80 << "Sandbox Teacher With A Long Name" << true;
    QTest::newRow("short at 80") << 80 << "Li" << false;
    QTest::newRow("markup stays text") << 0 << "<b>bold</b>" << false;
}

void TestRoundCornerMark::elidedLabel()
{
    QFETCH(int, maxWidth);
    QFETCH(QString, text);
    QFETCH(bool, cut);
    ElidedTextLabel label;
    // A style sheet font must not change what is measured.
    label.setStyleSheet(QStringLiteral("font-size: 30px;"));
    label.ensurePolished();
    label.setMaxWidth(maxWidth);
    label.setFullText(text);
    // The full text must survive the cut, as only text() is shortened.
    QCOMPARE(label.fullText(), text);
    QFont font = label.font();
    font.setPixelSize(14);
    const QFontMetrics metrics(font);
    const int limit = maxWidth > 0 ? maxWidth : 300;
    QVERIFY(metrics.horizontalAdvance(label.text()) <= limit);
    // A cut text ends in the single ellipsis character, not in three dots.
    QCOMPARE(label.text().endsWith(QChar(0x2026)), cut);
    QCOMPARE(label.text() == text, !cut);
    QCOMPARE(label.textFormat(), Qt::PlainText);
    // Checks the cut from the other side: the text must really be too wide at 14 pixels. A label
    // measuring with the 30 pixel style font could cut one that fits.
    if (cut)
        QVERIFY(metrics.horizontalAdvance(text) > limit);
}

QTEST_MAIN(TestRoundCornerMark)
#include "tst_roundcornermark.moc"
