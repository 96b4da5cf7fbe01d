// The recognizer engine with its stroke geometry: what geometry settles by itself, what it
// fits after the model, and what becomes no shape.

#include "recognizer/recognizerengine.h"
#include "recognizer/shapeclassifier.h"
#include "recognizer/strokegeometry.h"
#include "tests/recognizer/stdoutcapture.h"
#include "tests/recognizer/strokes.h"
#include "tests/recognizer/tinymodel.h"

#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace OV;
using namespace OV::Test;
using Plugin::RecognizeInput;
using Plugin::RecognizeOutput;
using Plugin::RecognizerEngine;
using Plugin::StrokeGeometry;

// QFETCH reads each column back out of a QVariant, so a type used in addColumn has to be known to
// the meta-type system. The three types registered here carry polylines, integer strokes and whole
// engine inputs from the _data slots to the tests.
Q_DECLARE_METATYPE(std::vector<QPointF>)
Q_DECLARE_METATYPE(Plugin::IntStroke)
Q_DECLARE_METATYPE(RecognizeInput)

namespace {

// The whole polyline's integer points, one every `step` units along each side.
Plugin::IntStroke intStroke(const std::vector<cv::Point> &corners, int step = 2)
{
    // Each side contributes its start and the points before its end, so a corner shared by two
    // sides is not stored twice; the last corner is added after the loop. With step 2, a side from
    // (10, 10) to (10, 208) is 198 long and gives 99 points, at y = 10, 12, up to 206. An empty
    // corner list is not allowed, because back() is called on it.
    Plugin::IntStroke stroke;
    for (size_t i = 1; i < corners.size(); ++i) {
        const cv::Point d = corners[i] - corners[i - 1];
        const int length = static_cast<int>(std::lround(std::hypot(d.x, d.y)));
        // A side shorter than one step still gives its start point, and the division by steps
        // below never meets zero.
        const int steps = std::max(1, length / step);
        for (int k = 0; k < steps; ++k)
            stroke.points.push_back(corners[i - 1] + cv::Point(d.x * k / steps, d.y * k / steps));
    }
    stroke.points.push_back(corners.back());
    // For integer points boundingRect counts both edge pixels, so its width is max - min + 1.
    // Taking 1 off gives the plain extent: x from 10 to 130 yields a box 121 wide and a stroke
    // width of 120.
    cv::Rect box = cv::boundingRect(stroke.points);
    stroke.width = box.width - 1;
    stroke.height = box.height - 1;
    return stroke;
}

// The shipped model's answer, which the held-out test judges.
constexpr int ModelDecides = std::numeric_limits<int>::min();

// An engine whose model always answers with one index.
struct ModelEngine
{
    // The directory is declared before the engine, so it is destroyed after it, and the model
    // file's folder outlives the engine that was initialised from it.
    QTemporaryDir dir;
    RecognizerEngine engine;
    explicit ModelEngine(int index)
    {
        // The winning index scores 0.9 and the other six score 0, so the answer does not depend on
        // the stroke. The index must lie in 0 to 6, since it is used unchecked. Geometry still
        // runs first, and the model's answer counts only for strokes that it leaves undecided.
        std::vector<float> scores(7, 0.0f);
        scores[static_cast<size_t>(index)] = 0.9f;
        scoresModel(scores).write(dir.path());
        engine.init(dir.path().toStdString());
    }
};

double distanceTo(const Plugin::RecognizePoint &p, const QPointF &q)
{
    return std::hypot(p.x - q.x(), p.y - q.y());
}

// Starts from a fresh output each time, so no vertices are left over from an earlier stroke. The
// return value of recognize is dropped unless the caller passes ok.
RecognizeOutput run(Plugin::IRecognizer &recognizer, const RecognizeInput &input, bool *ok = nullptr)
{
    RecognizeOutput output;
    const bool result = recognizer.recognize(input, output);
    if (ok)
        *ok = result;
    return output;
}

} // namespace

// The tests work at two levels. Some drive StrokeGeometry directly, where preClassify must come
// first because the corners, ratios and fits are read from what it stored; others send the same
// stroke through an engine and check the output code and vertices. Shape classes (0 to 12) and
// output codes are different numbers: class 0 becomes code 1, class 2 becomes code 52, and class
// 12 becomes -1.
class TestRecognizerEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void geometryDecides_data();
    void geometryDecides();
    void cornersOfShortStrokes();
    void zeroChordWindows();
    void quadrilaterals_data();
    void quadrilaterals();
    void openStrokesAreNotClosedShapes_data();
    void openStrokesAreNotClosedShapes();
    void boxesReachingNegativeCoordinates();
    void degenerateFitsGiveNoShape_data();
    void degenerateFitsGiveNoShape();
    void modelOnlyClassesGiveNoShape();
    void roundShapes();
    void badInput_data();
    void badInput();
    void afterRelease();
    void withoutModel();
    void longStraightStrokeStillDraws();

private:
    // Shared by several tests, so each stroke must be answered without traces of the one before
    // it.
    RecognizerEngine m_engine; // the shipped model
};

void TestRecognizerEngine::initTestCase()
{
    // Qt Test runs this slot before the others and skips them if it fails. OV_BIN_DIR has to be a
    // string literal, as it is joined to the path at compile time.
    QVERIFY(m_engine.init(OV_BIN_DIR "/Assets/Recognizer/"));
}

void TestRecognizerEngine::geometryDecides_data()
{
    QTest::addColumn<std::vector<QPointF>>("polyline");
    QTest::addColumn<int>("preClass");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("vertexCount");

    QTest::newRow("straight") << std::vector<QPointF>{{0, 0}, {240, 90}} << 0 << 1 << 2;
    QTest::newRow("straight, upwards") << std::vector<QPointF>{{0, 400}, {30, 0}} << 0 << 1 << 2;
    // Class 1 gives two vertices, the start and the turning point at (300, 0). The end of the tail
    // at (262, 28) is not part of the output.
    QTest::newRow("hook: straight with a short tail back") << std::vector<QPointF>{{0, 0}, {300, 0}, {262, 28}} << 1 << 2 << 2;
    QTest::newRow("long second leg") << std::vector<QPointF>{{0, 0}, {200, 0}, {200, 150}} << 2 << 52 << 3;
    QTest::newRow("sharp angle") << std::vector<QPointF>{{0, 0}, {150, 300}, {300, 20}} << 2 << 52 << 3;
    // The ends are 250 apart on a path of about 383, a ratio near 0.65. That is well above 0.2, so
    // fit turns any class from 3 to 11 that the model may name back into undecided, and the code
    // is -1.
    QTest::newRow("bent first leg is undecided") << std::vector<QPointF>{{0, 0}, {100, 60}, {200, 0}, {200, 150}} << 12 << -1 << 0;
    // The ends are only 4 apart on a path of 796, so the stroke counts as closed and the model's
    // class is not thrown out for openness. Only the pre-class and the return value are checked
    // for this row.
    QTest::newRow("closed square is undecided") << std::vector<QPointF>{{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 4}} << 12 << ModelDecides << 0;
}

void TestRecognizerEngine::geometryDecides()
{
    QFETCH(std::vector<QPointF>, polyline);
    QFETCH(int, preClass);
    QFETCH(int, code);
    QFETCH(int, vertexCount);
    const RecognizeInput input = sampledStroke(polyline);
    Plugin::IntStroke stroke;
    QVERIFY(Plugin::toIntStroke(input, stroke));
    StrokeGeometry geometry;
    QCOMPARE(geometry.preClassify(stroke), preClass);

    bool ok = false;
    const RecognizeOutput output = run(m_engine, input, &ok);
    QVERIFY(ok);
    if (code == ModelDecides)
        return;
    QCOMPARE(output.code, code);
    QCOMPARE(int(output.vertices.size()), vertexCount);
    // Output vertices are relative to the top left of the stroke's box, so the polyline's smallest
    // x and smallest y are taken off before comparing. The two minima may come from different
    // corners.
    const QPointF origin(std::min_element(polyline.begin(), polyline.end(), [](auto a, auto b) { return a.x() < b.x(); })->x(),
                         std::min_element(polyline.begin(), polyline.end(), [](auto a, auto b) { return a.y() < b.y(); })->y());
    if (code == 1 || code == 2 || code == 52) {
        // The first vertex is the first point, truncated; then the corner (or the end).
        QCOMPARE(output.vertices[0].x, std::trunc(input.points.front().x));
        QCOMPARE(output.vertices[0].y, std::trunc(input.points.front().y));
        // The corner is picked from points sampled along the stroke, so it may miss the true
        // corner a little; 4 units are allowed. The start is compared exactly.
        QVERIFY(distanceTo(output.vertices[1], polyline[1] - origin) <= 4.0);
    }
    if (code == 1)
        QCOMPARE(output.vertices[1].x, std::trunc(input.points.back().x));
    if (code == 52) {
        QCOMPARE(output.vertices[2].x, std::trunc(input.points.back().x));
        QCOMPARE(output.vertices[2].y, std::trunc(input.points.back().y));
    }
}

void TestRecognizerEngine::cornersOfShortStrokes()
{
    StrokeGeometry geometry;
    // Twelve points of a zigzag: four sampled points, no window, no corner.
    Plugin::IntStroke zigzag;
    // Every third point is sampled: indices 0, 3, 6 and 9 of the twelve. A corner window spans
    // five samples, so the thirteenth point, index 12, is the one that completes the first window.
    for (int i = 0; i < 12; ++i)
        zigzag.points.emplace_back(i * 5, (i % 2) * 20);
    zigzag.width = 55;
    zigzag.height = 20;
    geometry.preClassify(zigzag);
    QCOMPARE(geometry.sampledPoints().size(), size_t(4));
    QVERIFY(geometry.corners().empty());
    QVERIFY(geometry.cornerWindows().empty());
    // One more point gives the first window.
    zigzag.points.emplace_back(60, 0);
    geometry.preClassify(zigzag);
    QCOMPARE(geometry.sampledPoints().size(), size_t(5));
    QCOMPARE(geometry.cornerWindows().size(), size_t(1));
}

void TestRecognizerEngine::zeroChordWindows()
{
    StrokeGeometry geometry;
    // Out and straight back: the window's ends coincide, its middle does not.
    Plugin::IntStroke reversal;
    // x runs from 10 up to 22 at i = 6 and back to 10. The five samples are at x = 10, 16, 22, 16
    // and 10, so the chord is zero while the middle sample is 12 away from it. Dividing by that
    // chord gives infinity, which counts as a corner at (22, 10).
    for (int i = 0; i <= 12; ++i)
        reversal.points.emplace_back(10 + 2 * std::min(i, 12 - i), 10);
    reversal.width = 12;
    geometry.preClassify(reversal);
    QCOMPARE(geometry.cornerWindows(), std::vector<int>{0});
    QCOMPARE(geometry.cornerDeviations().size(), size_t(1));
    QVERIFY(std::isinf(geometry.cornerDeviations().front()));
    QCOMPARE(geometry.corners(), std::vector<cv::Point>{cv::Point(22, 10)});

    // Five sampled points on one spot: not a number, never a corner.
    Plugin::IntStroke still;
    // Here both the distance and the chord are zero, and 0 / 0 is NaN. The same geometry object is
    // used again on purpose: the window and corner found for the reversal must be gone after this
    // preClassify.
    still.points.assign(13, cv::Point(7, 7));
    geometry.preClassify(still);
    QVERIFY(geometry.cornerWindows().empty());
    QVERIFY(geometry.corners().empty());
    QCOMPARE(geometry.preClassify(still), int(Plugin::ShapeUndecided));
}

void TestRecognizerEngine::quadrilaterals_data()
{
    QTest::addColumn<Plugin::IntStroke>("stroke");
    QTest::addColumn<int>("shapeClass");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("vertexCount");
    // Sides of multiples of 6 units put each corner on a sampled point.
    QTest::newRow("vertical first side: slope 0, rotated")
        << intStroke({{10, 10}, {10, 208}, {130, 208}, {130, 10}, {16, 10}}) << 5 << 51 << 4;
    // The first side leans about 9 degrees from vertical, by (30, 196), and the next side, (119,
    // -18), is almost at a right angle to it. It still counts as upright, so the result is class 4
    // with the two opposite corners of a box instead of four vertices.
    QTest::newRow("steep slanted first side: upright")
        << intStroke({{10, 10}, {40, 206}, {159, 188}, {129, -8}, {16, 9}}) << 4 << 4 << 2;
    QTest::newRow("flat first side: rotated")
        << intStroke({{10, 10}, {208, 10}, {208, 130}, {10, 130}, {10, 16}}) << 5 << 51 << 4;
    // The angle at the first corner is far from a right one: the sides (198, 0) and (102, 174) are
    // about 60 degrees apart. Class 6 shares code 51 with the rotated rectangle, so only the shape
    // class tells the two apart.
    QTest::newRow("rhombus: quadrilateral")
        << intStroke({{0, 0}, {198, 0}, {300, 174}, {102, 174}, {4, 6}}) << 6 << 51 << 4;
    QTest::newRow("two corners only") << intStroke({{10, 10}, {208, 10}, {208, 130}, {120, 130}}) << 12 << -1 << 0;
}

void TestRecognizerEngine::quadrilaterals()
{
    QFETCH(Plugin::IntStroke, stroke);
    QFETCH(int, shapeClass);
    QFETCH(int, code);
    QFETCH(int, vertexCount);
    StrokeGeometry geometry;
    // classifyQuadrilateral takes no stroke; it works on the corners that preClassify has just
    // stored.
    geometry.preClassify(stroke);
    QCOMPARE(geometry.classifyQuadrilateral(), shapeClass);

    // Through the engine, with a model that calls every stroke a quadrilateral.
    ModelEngine quad(2);
    const Plugin::FitResult fit = quad.engine.classify(stroke);
    QCOMPARE(fit.shapeClass, shapeClass);
    QCOMPARE(Plugin::shapeCode(fit), code);
    QCOMPARE(int(fit.vertices.size()), vertexCount);
    // Code 4 describes a box by two opposite corners, and the smaller x and y must come first.
    if (code == 4) {
        QVERIFY(fit.vertices[1].x > fit.vertices[0].x && fit.vertices[1].y > fit.vertices[0].y);
    }
    // A general quadrilateral starts at the stroke's own first point, not at a fitted corner.
    if (shapeClass == 6)
        QCOMPARE(fit.vertices.front(), stroke.points.front());
}

void TestRecognizerEngine::openStrokesAreNotClosedShapes_data()
{
    QTest::addColumn<int>("shapeClass");
    QTest::addColumn<int>("fitted");
    QTest::newRow("line stays") << 0 << 0;
    QTest::newRow("arrow stays") << 1 << 1;
    QTest::newRow("angle stays") << 2 << 2;
    // Classes 3 to 11 need a stroke that closes on itself; 0 to 2 are open shapes and pass through
    // fit unchanged.
    for (int c = 3; c <= 11; ++c)
        QTest::addRow("class %d becomes undecided", c) << c << 12;
}

void TestRecognizerEngine::openStrokesAreNotClosedShapes()
{
    QFETCH(int, shapeClass);
    QFETCH(int, fitted);
    // A U: its ends lie far more than a fifth of its length apart.
    const RecognizeInput input = sampledStroke({{0, 0}, {0, 150}, {150, 150}, {150, 0}});
    Plugin::IntStroke stroke;
    QVERIFY(Plugin::toIntStroke(input, stroke));
    StrokeGeometry geometry;
    geometry.preClassify(stroke);
    QVERIFY(geometry.closureRatio() > 0.2);
    Plugin::FitResult result;
    geometry.fit(shapeClass, result);
    QCOMPARE(result.shapeClass, fitted);
    if (fitted == 12)
        QVERIFY(result.vertices.empty());
}

void TestRecognizerEngine::boxesReachingNegativeCoordinates()
{
    StrokeGeometry geometry;
    // The first point is also the top left corner, and the stroke stops 2 units short of it, so it
    // counts as closed. The expected vertices are the smallest and largest points themselves,
    // (-50, -30) and (40, 60), without the extra pixel that boundingRect adds and without clamping
    // at zero.
    const Plugin::IntStroke rectangle = intStroke({{-50, -30}, {40, -30}, {40, 60}, {-50, 60}, {-50, -28}});
    geometry.preClassify(rectangle);
    Plugin::FitResult box;
    geometry.fit(Plugin::ShapeAxisRectangle, box);
    QCOMPARE(box.shapeClass, int(Plugin::ShapeAxisRectangle));
    QCOMPARE(box.vertices, (std::vector<cv::Point>{{-50, -30}, {40, 60}}));
    QCOMPARE(Plugin::shapeCode(box), 4);

    std::vector<cv::Point> outline;
    // An ellipse around (-20, -10) with radii 80 and 40, so its exact box runs from (-100, -50) to
    // (60, 30). The check further down accepts -90 and -40, which leaves 10 units for the fit but
    // still fails if negative coordinates are cut off.
    for (int i = 0; i < 360; i += 2)
        outline.emplace_back(int(std::lround(80 * std::cos(i * M_PI / 180))) - 20, int(std::lround(40 * std::sin(i * M_PI / 180))) - 10);
    Plugin::IntStroke ellipse;
    ellipse.points = outline;
    ellipse.width = 160;
    ellipse.height = 80;
    geometry.preClassify(ellipse);
    Plugin::FitResult fitted;
    geometry.fit(Plugin::ShapeEllipse, fitted);
    QCOMPARE(fitted.shapeClass, int(Plugin::ShapeEllipse));
    QCOMPARE(fitted.vertices.size(), size_t(2));
    QVERIFY(fitted.vertices[0].x < fitted.vertices[1].x);
    QVERIFY(fitted.vertices[0].y < fitted.vertices[1].y);
    QVERIFY(fitted.vertices[0].x <= -90 && fitted.vertices[0].y <= -40);
    QCOMPARE(Plugin::shapeCode(fitted), 3);
}

void TestRecognizerEngine::degenerateFitsGiveNoShape_data()
{
    QTest::addColumn<int>("modelIndex");
    QTest::addColumn<int>("points");
    for (int index = 0; index < 4; ++index) {
        for (int points : {1, 2, 4})
            QTest::addRow("model index %d, %d points", index, points) << index << points;
    }
}

// Strokes too short or too thin for the fitting functions: no shape, nothing thrown.
void TestRecognizerEngine::degenerateFitsGiveNoShape()
{
    QFETCH(int, modelIndex);
    QFETCH(int, points);
    ModelEngine model(modelIndex);
    RecognizeInput tiny;
    tiny.width = 3;
    tiny.height = 3;
    // The points are (0, 0), (1, 1), (2, 0) and (0, 1), cut to the row's count. With one point in
    // three sampled, that leaves one sample for 1 or 2 points and two for 4, too few for a corner
    // window.
    for (int i = 0; i < points; ++i)
        tiny.points.push_back({double(i % 3), double(i % 2)});
    bool ok = false;
    const RecognizeOutput output = run(model.engine, tiny, &ok);
    QVERIFY(ok);
    QCOMPARE(output.code, -1);
    QVERIFY(output.vertices.empty());

    // Up and down one vertical line: a box of zero width.
    const RecognizeInput needle = sampledStroke({{10, 10}, {10, 210}, {10, 12}});
    const RecognizeOutput zeroWidth = run(model.engine, needle, &ok);
    QVERIFY(ok);
    // For model indices 1 and 3 a box without width must end as no shape. The other indices may
    // give some other code, but none may yield a box or a round shape, whose two vertices would
    // enclose no area.
    if (modelIndex == 1 || modelIndex == 3)
        QCOMPARE(zeroWidth.code, -1);
    QVERIFY(zeroWidth.code != 4 && zeroWidth.code != 3);
}

void TestRecognizerEngine::modelOnlyClassesGiveNoShape()
{
    const RecognizeInput square = sampledStroke({{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 4}});
    Plugin::IntStroke stroke;
    QVERIFY(Plugin::toIntStroke(square, stroke));
    // Model indices 4, 5 and 6 become classes 9, 10 and 11. The class is kept in the fit result
    // but has neither vertices nor an output code of its own, so recognize succeeds and reports
    // -1.
    for (int index = 4; index < 7; ++index) {
        ModelEngine model(index);
        const Plugin::FitResult fit = model.engine.classify(stroke);
        QCOMPARE(fit.shapeClass, index + 5);
        QVERIFY(fit.vertices.empty());
        bool ok = false;
        const RecognizeOutput output = run(model.engine, square, &ok);
        QVERIFY(ok);
        QCOMPARE(output.code, -1);
        QVERIFY(output.vertices.empty());
    }
}

void TestRecognizerEngine::roundShapes()
{
    ModelEngine round(3);
    const RecognizeInput circle = sampledStroke(circlePolyline(150, 150, 100, 100));
    Plugin::IntStroke stroke;
    QVERIFY(Plugin::toIntStroke(circle, stroke));
    Plugin::FitResult fit = round.engine.classify(stroke);
    // geometry() holds the values of the stroke classified last, so this has to be read before the
    // next one. The circle's box is 200 by 200, a ratio of 1; the ellipse below is 300 by 120, a
    // ratio of 0.4. The limit of 0.8 chooses between the two classes, which share code 3 and the
    // two-vertex box.
    QVERIFY(round.engine.geometry()->sideRatio() > 0.8);
    QCOMPARE(fit.shapeClass, int(Plugin::ShapeCircle));
    RecognizeOutput output = run(round.engine, circle);
    QCOMPARE(output.code, 3);
    QCOMPARE(output.vertices.size(), size_t(2));
    // The enclosing circle's box, in the stroke's own coordinates.
    QVERIFY(std::fabs(output.vertices[0].x - 0) <= 2 && std::fabs(output.vertices[1].x - 200) <= 2);

    const RecognizeInput ellipse = sampledStroke(circlePolyline(150, 150, 150, 60));
    QVERIFY(Plugin::toIntStroke(ellipse, stroke));
    fit = round.engine.classify(stroke);
    QVERIFY(round.engine.geometry()->sideRatio() <= 0.8);
    QCOMPARE(fit.shapeClass, int(Plugin::ShapeEllipse));
    output = run(round.engine, ellipse);
    QCOMPARE(output.code, 3);
    QVERIFY(std::fabs(output.vertices[1].x - output.vertices[0].x - 300) <= 3);
    QVERIFY(std::fabs(output.vertices[1].y - output.vertices[0].y - 120) <= 3);
}

void TestRecognizerEngine::badInput_data()
{
    QTest::addColumn<RecognizeInput>("input");
    const RecognizeInput line = sampledStroke({{0, 0}, {200, 0}});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row copies the good line and spoils one thing in it, so a refusal can only come from
    // that change.
    auto with = [&line](auto change) {
        RecognizeInput copy = line;
        change(copy);
        return copy;
    };
    QTest::newRow("no points") << with([](RecognizeInput &in) { in.points.clear(); });
    QTest::newRow("NaN x") << with([nan](RecognizeInput &in) { in.points[3].x = nan; });
    QTest::newRow("infinite y") << with([inf](RecognizeInput &in) { in.points[5].y = -inf; });
    QTest::newRow("x beyond the int range") << with([](RecognizeInput &in) { in.points[1].x = 3.0e9; });
    // This value would fit in an int, so the accepted range for coordinates is narrower than the
    // type's own range.
    QTest::newRow("y far out") << with([](RecognizeInput &in) { in.points[1].y = -1.0e8; });
    QTest::newRow("width -20") << with([](RecognizeInput &in) { in.width = -20; });
    QTest::newRow("negative height") << with([](RecognizeInput &in) { in.height = -1; });
    QTest::newRow("NaN width") << with([nan](RecognizeInput &in) { in.width = nan; });
    QTest::newRow("infinite height") << with([inf](RecognizeInput &in) { in.height = inf; });
    QTest::newRow("width beyond the int range") << with([](RecognizeInput &in) { in.width = 2147483647.0; });
    QTest::newRow("100001 points") << with([](RecognizeInput &in) {
        in.points.resize(100001, in.points.back());
    });
}

void TestRecognizerEngine::badInput()
{
    QFETCH(RecognizeInput, input);
    RecognizeOutput output;
    output.code = -1;
    // Refused input is not a failed call: recognize returns true and gives no shape. It returns
    // false for a released engine, as afterRelease checks.
    QVERIFY(m_engine.recognize(input, output));
    QCOMPARE(output.code, -1);
    QVERIFY(output.vertices.empty());
    // The next stroke is recognised as ever.
    const RecognizeOutput next = run(m_engine, sampledStroke({{0, 0}, {200, 0}}));
    QCOMPARE(next.code, 1);
    QCOMPARE(next.vertices.size(), size_t(2));
}

void TestRecognizerEngine::afterRelease()
{
    RecognizerEngine engine;
    QVERIFY(engine.init(OV_BIN_DIR "/Assets/Recognizer/"));
    engine.release();
    QVERIFY(!engine.geometry());
    QVERIFY(!engine.classifier());
    RecognizeOutput output;
    output.code = -7; // the caller's preset stays
    QVERIFY(!engine.recognize(sampledStroke({{0, 0}, {200, 0}}), output));
    QCOMPARE(output.code, -7);
    QVERIFY(output.vertices.empty());
    // Release is final: the same path that loaded at the start of the test is refused by the same
    // object afterwards. A new engine is needed to recognise again.
    QVERIFY(!engine.init(OV_BIN_DIR "/Assets/Recognizer/"));
    engine.release(); // twice is harmless
}

void TestRecognizerEngine::withoutModel()
{
    QTemporaryDir empty;
    RecognizerEngine engine;
    {
        StdoutCapture capture;
        QVERIFY(!engine.init(empty.path().toStdString() + "/"));
        // The path handed over already ends in a slash and init adds another, hence the two
        // slashes in the expected text. The inner block ends this capture before the second one
        // starts.
        QCOMPARE(capture.text(), "Failed to load model: " + empty.path().toUtf8() + "//shape.tflite");
    }
    // A failed init still leaves the geometry working, so lines and arrows, which need no model,
    // are recognised. The square is undecided by geometry and reaches the missing model, which
    // prints one message and gives no shape while the call itself succeeds.
    const RecognizeOutput line = run(engine, sampledStroke({{0, 0}, {200, 50}}));
    QCOMPARE(line.code, 1);
    const RecognizeOutput arrow = run(engine, sampledStroke({{0, 0}, {300, 0}, {262, 28}}));
    QCOMPARE(arrow.code, 2);
    StdoutCapture capture;
    bool ok = false;
    const RecognizeOutput square = run(engine, sampledStroke({{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 4}}), &ok);
    QVERIFY(ok);
    QCOMPARE(square.code, -1);
    QCOMPARE(capture.text(), QByteArray("retinaface detector model uninitialized.\n"));
}

void TestRecognizerEngine::longStraightStrokeStillDraws()
{
    // 4100 units tall and perfectly straight: its image would be less than a pixel wide.
    const RecognizeInput tall = sampledStroke({{0, 0}, {0, 4100}});
    Plugin::IntStroke stroke;
    QVERIFY(Plugin::toIntStroke(tall, stroke));
    StrokeGeometry geometry;
    QCOMPARE(geometry.preClassify(stroke), int(Plugin::ShapeLine));
    QCOMPARE(geometry.image().size(), cv::Size(32, 32));
    // The stroke is straight and starts at y = 0, so its length and the y of its end vertex must
    // be the same number; the engine's output below is checked against the same 4098.
    QCOMPARE(geometry.arcLength(), 4098.0);
    const RecognizeOutput output = run(m_engine, tall);
    QCOMPARE(output.code, 1);
    QCOMPARE(output.vertices[1].y, 4098.0);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRecognizerEngine)
#include "tst_recognizerengine.moc"
