/*
 * Turns a stroke into a small image for the model and into corners and vertices of its own.
 * preClassify() runs first: it stores the points, draws them, samples them and looks for corners,
 * then names lines, arrows and angles from the corner count and length ratios. sideRatio(),
 * classifyQuadrilateral() and fit() read that stored state, so they describe the last stroke
 * drawn. fit() produces the vertices for a class, falling back to ShapeUndecided when the stroke
 * is too open, too short or cannot be fitted.
 */
#include "recognizer/strokegeometry.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace OV {
namespace Plugin {

namespace {

constexpr double Pi = 3.1415926;
constexpr double TwoPi = 6.2831852;

// Converts before subtracting, so far-apart coordinates cannot overflow an int.
double distance(const cv::Point &a, const cv::Point &b)
{
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

bool fitsInt(double value)
{
    return std::isfinite(value) && value > static_cast<double>(std::numeric_limits<int>::min()) - 1.0
        && value < static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
}

// Float to int conversions of fitted values: a degenerate fit can give NaN or huge values.
bool truncated(double value, int &out)
{
    if (!fitsInt(value))
        return false;
    out = static_cast<int>(value);
    return true;
}

bool rounded(double value, int &out)
{
    // Tests the rounded value, as 2147483647.5 would round to 2147483648 and no longer fit.
    if (!fitsInt(std::round(value)))
        return false;
    out = cvRound(value);
    return true;
}

// On false the list is partly filled; fit() clears it in that case.
bool roundedPoints(const cv::Point2f *points, size_t count, std::vector<cv::Point> &out)
{
    out.assign(count, cv::Point());
    for (size_t i = 0; i < count; ++i) {
        if (!rounded(points[i].x, out[i].x) || !rounded(points[i].y, out[i].y))
            return false;
    }
    return true;
}

// Corners P0 and P2 of a rotated rectangle as an axis-aligned box.
bool boxOf(const cv::RotatedRect &rect, std::vector<cv::Point> &vertices)
{
    cv::Point2f corners[4];
    rect.points(corners);
    int x0, y0, x2, y2;
    if (!truncated(corners[0].x, x0) || !truncated(corners[0].y, y0)
        || !truncated(corners[2].x, x2) || !truncated(corners[2].y, y2)) {
        return false;
    }
    // Which corner is the upper left depends on the rectangle's angle, so the coordinates are
    // sorted. For a tilted rectangle the box spans one diagonal and may not enclose the other two
    // corners.
    vertices = {cv::Point(std::min(x0, x2), std::min(y0, y2)), cv::Point(std::max(x0, x2), std::max(y0, y2))};
    return true;
}

// The enclosing circle is found incrementally; in drawing order the points of a round stroke
// make every step start over, which takes quadratic time. A fixed shuffle makes it linear.
std::vector<cv::Point> shuffled(std::vector<cv::Point> points)
{
    // A constant seed gives the same order for the same number of points, so results repeat from
    // run to run. The unsigned arithmetic below wraps by definition.
    uint32_t state = 0x9E3779B9u;
    for (size_t i = points.size(); i > 1; --i) {
        state = state * 1664525u + 1013904223u;
        std::swap(points[i - 1], points[state % i]);
    }
    return points;
}

// Takes the difference of two directions in radians and gives the angle between them, 0 to about
// 180 degrees. Such a difference is at most one full turn, so one correction is enough: 350
// degrees becomes -10, then 10.
double foldedDegrees(double angle)
{
    if (angle > Pi)
        angle -= TwoPi;
    else if (angle < -Pi)
        angle += TwoPi;
    return std::fabs(angle * 180.0 / Pi);
}

double directionAngle(const cv::Point &from, const cv::Point &to)
{
    return std::atan2(static_cast<double>(to.y) - from.y, static_cast<double>(to.x) - from.x);
}

// The stroke's dot: a filled, anti-aliased white circle of radius 1 at an integer centre.
// Its effect on a pixel depends only on the pixel's old value and its offset from the centre,
// so it is recorded once as a table per offset and replayed, which is what keeps long strokes
// fast. Dots near the image's edge are drawn by OpenCV itself: its clipping changes the pixels
// that stay inside.
class DotStamp
{
public:
    static constexpr int Radius = 3;      // farthest offset the dot touches, with room to spare
    static constexpr double Reach = 4.0;  // a centre this far off the image cannot touch it

    // Built on first use and then shared by the StrokeGeometry objects, so the 256 probe drawings
    // happen once.
    static const DotStamp &instance()
    {
        static const DotStamp stamp;
        return stamp;
    }

    void draw(cv::Mat &image, const cv::Point &centre, bool reference) const
    {
        // Replaying writes up to Radius pixels from the centre without bounds checks. In an image
        // 90 wide, centres from 3 to 86 are replayed and the others go to OpenCV.
        if (reference || centre.x < Radius || centre.y < Radius || centre.x >= image.cols - Radius
            || centre.y >= image.rows - Radius) {
            drawDot(image, centre);
            return;
        }
        for (const Offset &offset : m_offsets) {
            // Steps three bytes per pixel, so the image must be CV_8UC3.
            uchar *pixel = image.ptr<uchar>(centre.y + offset.dy) + 3 * (centre.x + offset.dx);
            // One table serves the three channels because the dot is white and affects them alike.
            pixel[0] = offset.table[pixel[0]];
            pixel[1] = offset.table[pixel[1]];
            pixel[2] = offset.table[pixel[2]];
        }
    }

    static void drawDot(cv::Mat &image, const cv::Point &centre)
    {
        cv::circle(image, centre, 1, cv::Scalar(255, 255, 255), cv::FILLED, cv::LINE_AA);
    }

private:
    struct Offset
    {
        // The table is indexed by a channel's old value and holds its value after the dot is
        // drawn.
        int dx, dy;
        uchar table[256];
    };

    // Draws the dot on a plain probe of each grey level from 0 to 255 and notes what every nearby
    // pixel turns into.
    DotStamp()
    {
        // Gives an 11 by 11 probe with its centre at (5,5), so two pixels remain beyond the
        // recorded offsets and edge clipping does not disturb the recording.
        constexpr int Size = 2 * Radius + 5;
        const cv::Point centre(Size / 2, Size / 2);
        Offset all[2 * Radius + 1][2 * Radius + 1];
        bool touched[2 * Radius + 1][2 * Radius + 1] = {};
        for (int value = 0; value < 256; ++value) {
            cv::Mat probe(Size, Size, CV_8UC3, cv::Scalar(value, value, value));
            drawDot(probe, centre);
            for (int dy = -Radius; dy <= Radius; ++dy) {
                for (int dx = -Radius; dx <= Radius; ++dx) {
                    const uchar result = probe.at<cv::Vec3b>(centre.y + dy, centre.x + dx)[0];
                    Offset &offset = all[dy + Radius][dx + Radius];
                    offset.dx = dx;
                    offset.dy = dy;
                    offset.table[value] = result;
                    // An offset counts as touched if at least one grey level changes there. A
                    // single level would not do: white on white, for instance, shows no change.
                    touched[dy + Radius][dx + Radius] |= result != value;
                }
            }
        }
        // Offsets the dot leaves alone are dropped, which shortens the loop in draw().
        for (int dy = 0; dy <= 2 * Radius; ++dy) {
            for (int dx = 0; dx <= 2 * Radius; ++dx) {
                if (touched[dy][dx])
                    m_offsets.push_back(all[dy][dx]);
            }
        }
    }

    std::vector<Offset> m_offsets;
};

} // namespace

void StrokeGeometry::setReferenceDrawing(bool reference)
{
    m_referenceDrawing = reference;
}

// Until the first stroke is drawn, image() is a black square of canvasSize; afterwards it is
// ImageSize on a side.
StrokeGeometry::StrokeGeometry(int canvasSize)
    : m_image(cv::Mat::zeros(canvasSize, canvasSize, CV_8UC3))
    , m_canvasSize(canvasSize)
{
}

// Stores the stroke's state as well as drawing it, so findCorners() and the fits depend on it. A
// margin of 10 goes on each side and the longer padded side takes 90 percent of the canvas: a
// stroke of 80 by 30 on a canvas of 100 is padded to 100 by 50, scaled by 0.9 and drawn in a 90 by
// 45 area.
void StrokeGeometry::rasterize(const IntStroke &stroke)
{
    m_paddedWidth = stroke.width + 20;
    m_paddedHeight = stroke.height + 20;
    // A fresh canvas is needed each time, because the previous call left m_image shrunk to
    // ImageSize.
    m_image = cv::Mat::zeros(m_canvasSize, m_canvasSize, CV_8UC3);

    const double scale = m_canvasSize * 0.9 / (std::max(stroke.width, stroke.height) + 20);
    // At least one pixel: a long, perfectly straight stroke would otherwise get an empty image
    // and fail to draw.
    const int sw = std::max(1, static_cast<int>(m_paddedWidth * scale));
    const int sh = std::max(1, static_cast<int>(m_paddedHeight * scale));
    cv::Mat work = cv::Mat::zeros(sh, sw, CV_8UC3);

    m_points = stroke.points;
    // Keeps points 0, 3, 6 and so on; the stroke's last point may therefore be missing from the
    // samples.
    m_sampled.clear();
    for (size_t i = 0; i < m_points.size(); i += 3)
        m_sampled.push_back(m_points[i]);

    const DotStamp &stamp = DotStamp::instance();
    for (const cv::Point &p : m_points) {
        // Continuing the example, x = 0 lands at 90 * 10 / 100 = 9 and x = 80 at 81.
        const double cx = sw * (p.x + 10.0) / m_paddedWidth;
        const double cy = sh * (p.y + 10.0) / m_paddedHeight;
        // Points may lie outside the stated width and height, so dots that cannot reach the image
        // are skipped before the cast to int.
        if (!(cx > -DotStamp::Reach && cx < sw + DotStamp::Reach && cy > -DotStamp::Reach && cy < sh + DotStamp::Reach))
            continue;
        stamp.draw(work, cv::Point(static_cast<int>(cx), static_cast<int>(cy)), m_referenceDrawing);
    }

    // The false leaves the curve open: the gap between the last and first points is not counted.
    m_arcLength = m_points.empty() ? 0.0 : cv::arcLength(m_points, false);
    if (!m_points.empty()) {
        m_first = m_points.front();
        m_last = m_points.back();
    } else {
        m_first = m_last = cv::Point();
    }

    // Centres the drawing; the example area starts at (5,28). The target has the same size and
    // type as the source, so copyTo() writes into the canvas itself.
    work.copyTo(m_image(cv::Rect(m_canvasSize / 2 - sw / 2, m_canvasSize / 2 - sh / 2, sw, sh)));
    cv::resize(m_image, m_image, cv::Size(ImageSize, ImageSize), 0, 0, cv::INTER_LINEAR);
}

// Slides a window of five samples along the stroke and adds up how far the middle three lie from
// the chord between the outer two. For (0,0), (5,0), (10,0), (10,5), (10,10) the cross products
// are 50, 100 and 50, and 200 / 14.14 is about 14.1, above CornerThreshold. Reads m_sampled, not
// its argument, so rasterize() must have run.
void StrokeGeometry::findCorners(const IntStroke &)
{
    m_cornerDeviations.clear();
    m_cornerWindows.clear();
    m_corners.clear();

    std::vector<double> candidates;
    const size_t count = m_sampled.size();
    // Written as a sum because count is unsigned and count - 4 would wrap. Fewer than five
    // samples, meaning fewer than 13 points, give no corners.
    for (size_t m = 0; m + 4 < count; ++m) {
        const cv::Point &a = m_sampled[m];
        const cv::Point &b = m_sampled[m + 4];
        const double chord = distance(a, b);
        double deviation;
        if (chord == 0.0) {
            // The window returns to where it started: a reversal unless it never moved.
            bool moved = false;
            for (size_t k = m + 1; k <= m + 3; ++k)
                moved = moved || m_sampled[k] != a;
            // Infinity passes the threshold test below and NaN fails it, so a reversal counts as a
            // corner and a resting pen does not.
            deviation = moved ? std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::quiet_NaN();
        } else {
            // 64-bit products: the same values as 32-bit ones wherever those do not overflow.
            double sum = 0.0;
            for (size_t k = m + 1; k <= m + 3; ++k) {
                const cv::Point &p = m_sampled[k];
                const int64_t cross = int64_t(p.x) * (int64_t(b.y) - a.y) + int64_t(p.y) * (int64_t(a.x) - b.x)
                    - int64_t(b.y) * a.x + int64_t(a.y) * b.x;
                sum += std::fabs(static_cast<double>(cross));
            }
            deviation = sum / chord;
        }
        if (deviation > CornerThreshold) {
            m_cornerWindows.push_back(static_cast<int>(m));
            candidates.push_back(deviation);
        }
    }

    // One bend usually trips several neighbouring windows, so each run of consecutive windows
    // yields one corner: 4, 5, 6, 9 makes two runs. m_cornerWindows keeps all the passing windows,
    // while m_cornerDeviations matches m_corners entry by entry.
    size_t runStart = 0;
    while (runStart < m_cornerWindows.size()) {
        size_t best = runStart;
        size_t next = runStart + 1;
        while (next < m_cornerWindows.size() && m_cornerWindows[next] == m_cornerWindows[next - 1] + 1) {
            // A strict comparison, so the earliest window wins a tie.
            if (candidates[next] > candidates[best])
                best = next;
            ++next;
        }
        m_cornerDeviations.push_back(candidates[best]);
        // The corner is the window's middle sample, two after its start.
        m_corners.push_back(m_sampled[static_cast<size_t>(m_cornerWindows[best]) + 2]);
        runStart = next;
    }
}

// Returns ShapeLine, ShapeArrow, ShapeAngle or ShapeUndecided, the last also when drawing throws.
int StrokeGeometry::preClassify(const IntStroke &stroke)
{
    try {
        // Cleared up front so that an exception in rasterize() does not leave the previous
        // stroke's corners behind.
        m_corners.clear();
        rasterize(stroke);
        findCorners(stroke);

        const int chord = static_cast<int>(distance(m_first, m_last));
        // With integer points, a chord of 0 means the stroke ends where it began. Otherwise the
        // arc length is above zero, so the division is defined.
        const double ratio = chord == 0 ? 0.0 : chord / m_arcLength;
        const size_t n = m_corners.size();
        if (n >= 4)
            return ShapeUndecided;
        // With no corner, a chord of 96 over a length of 100 is a line.
        if (n == 0 && ratio > 0.95)
            return ShapeLine;
        if (n == 1) {
            const cv::Point &corner = m_corners.front();
            const double t = distance(corner, m_last);
            const double o = distance(m_first, corner);
            // Subtracting the straight tail t from the length leaves the path up to the corner,
            // and o must cover over 90 percent of it, so the first leg has to be nearly straight.
            // With a first leg of 100, a straight tail of 30 gives t / o = 0.3, an arrow; a tail
            // of 60 gives 0.6, an angle.
            if (ratio > 0.2 && o / (m_arcLength - t) > 0.9)
                return t / o <= 0.4 ? ShapeArrow : ShapeAngle;
        }
        return ShapeUndecided;
    } catch (...) {
        return ShapeUndecided;
    }
}

// Shorter side over longer side of the smallest rectangle around the stroke, from 0 to 1. It is 0
// for no points, a failed conversion or points that coincide.
double StrokeGeometry::sideRatio() const
{
    if (m_points.empty())
        return 0.0;
    cv::Point2f corners[4];
    cv::minAreaRect(m_points).points(corners);
    std::vector<cv::Point> p;
    if (!roundedPoints(corners, 4, p))
        return 0.0;
    // Corners 1 and 3 are both neighbours of corner 0, so these are two adjacent sides.
    const double a = distance(p[0], p[1]);
    const double b = distance(p[0], p[3]);
    const double longer = std::max(a, b);
    return longer == 0.0 ? 0.0 : std::min(a, b) / longer;
}

// Treats the stroke's first point and its three corners as the four vertices, so another corner
// count cannot be judged.
int StrokeGeometry::classifyQuadrilateral() const
{
    if (m_corners.size() != 3)
        return ShapeUndecided;
    const cv::Point &c0 = m_corners[0];
    const cv::Point &c1 = m_corners[1];
    const cv::Point &c2 = m_corners[2];
    const double slope = c0.x == m_first.x
        ? 0.0
        : (static_cast<double>(c0.y) - m_first.y) / (static_cast<double>(c0.x) - m_first.x);
    // The angles at the first and second corners. For (0,0), (100,0), (100,100), (0,100) both are
    // 90; the second starts as -270 and is folded. Both must lie strictly between 80 and 110 to
    // count as right angles.
    const double alpha = foldedDegrees(directionAngle(c0, m_first) - directionAngle(c0, c1));
    const double beta = foldedDegrees(directionAngle(c1, c0) - directionAngle(c1, c2));
    if (alpha > 80 && alpha < 110 && beta > 80 && beta < 110)
        return std::fabs(slope) > 4 ? ShapeAxisRectangle : ShapeRotatedRectangle;
    return ShapeQuadrilateral;
}

double StrokeGeometry::closureRatio()
{
    m_chord = static_cast<int>(distance(m_first, m_last));
    return m_chord == 0 ? 0.0 : m_chord / m_arcLength;
}

// Uses the points and corners of the last preClassify(). The class in the result may differ from
// the one asked for, so callers should read it back.
void StrokeGeometry::fit(int shapeClass, FitResult &result)
{
    // Apart from lines, arrows and angles, a shape must nearly close: a gap of 30 on a length of
    // 100 gives 0.3 and is refused.
    if (shapeClass != ShapeLine && shapeClass != ShapeArrow && shapeClass != ShapeAngle
        && closureRatio() > 0.2) {
        shapeClass = ShapeUndecided;
    }
    // Relies on the enum's order, with the classes from ShapeTriangle to ShapeEllipse being
    // consecutive.
    const bool needsFit = shapeClass >= ShapeTriangle && shapeClass <= ShapeEllipse;
    if (needsFit && m_points.size() < MinFitPoints)
        shapeClass = ShapeUndecided;

    result.shapeClass = shapeClass;
    bool ok = true;
    switch (shapeClass) {
    case ShapeLine:
        m_vertices = {m_first, m_last};
        break;
    case ShapeArrow:
        ok = !m_corners.empty();
        // The arrow ends at the corner; the stroke drawn after it is left out of the vertices.
        if (ok)
            m_vertices = {m_first, m_corners.front()};
        break;
    case ShapeAngle:
        ok = !m_corners.empty();
        if (ok)
            m_vertices = {m_first, m_corners.front(), m_last};
        break;
    case ShapeTriangle: {
        std::vector<cv::Point2f> triangle;
        cv::minEnclosingTriangle(m_points, triangle);
        // Passes on however many points OpenCV returned; shapeCode() later refuses a list that is
        // not three long.
        ok = roundedPoints(triangle.data(), triangle.size(), m_vertices);
        break;
    }
    case ShapeAxisRectangle:
        ok = boxOf(cv::minAreaRect(m_points), m_vertices);
        break;
    case ShapeRotatedRectangle: {
        // Keeps the four corners, so the tilt survives, unlike in boxOf().
        cv::Point2f corners[4];
        cv::minAreaRect(m_points).points(corners);
        ok = roundedPoints(corners, 4, m_vertices);
        break;
    }
    case ShapeQuadrilateral:
        ok = m_corners.size() == 3;
        if (ok)
            m_vertices = {m_first, m_corners[0], m_corners[1], m_corners[2]};
        break;
    case ShapeCircle: {
        cv::Point2f centre;
        float radius = 0.0f;
        // Works on a shuffled copy, leaving m_points in drawing order.
        cv::minEnclosingCircle(shuffled(m_points), centre, radius);
        int left, top, right, bottom;
        // The vertices are the box around the circle: centre (50,50) with radius 20 gives (30,30)
        // and (70,70).
        ok = truncated(centre.x - radius, left) && truncated(centre.y - radius, top)
            && truncated(centre.x + radius, right) && truncated(centre.y + radius, bottom);
        if (ok)
            m_vertices = {cv::Point(left, top), cv::Point(right, bottom)};
        break;
    }
    case ShapeEllipse:
        ok = boxOf(cv::fitEllipse(m_points), m_vertices);
        break;
    // These keep their class number, and the result's vertices stay as they were passed in.
    // shapeCode() turns them into RecognizeNone.
    case ShapeModelOther1:
    case ShapeModelOther2:
    case ShapeModelOther3:
        return;
    default:
        result.shapeClass = ShapeUndecided;
        m_vertices.clear();
        result.vertices.clear();
        return;
    }
    // Clearing both lists keeps a half-converted set of points from reaching the caller.
    if (!ok) {
        result.shapeClass = ShapeUndecided;
        m_vertices.clear();
        result.vertices.clear();
        return;
    }
    result.vertices = m_vertices;
}

} // namespace Plugin
} // namespace OV
