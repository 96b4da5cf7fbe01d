#pragma once

// The geometric half of the recognizer: draws the stroke image for the model, finds the
// stroke's corners, settles lines, arrows and two-segment angles by itself and fits the
// final shape's vertices.

#include <opencv2/core.hpp>

#include <vector>

namespace OV {
namespace Plugin {

// Class numbers that flow between the recognizer's steps.
enum ShapeClass : int {
    ShapeLine = 0,
    ShapeArrow = 1,
    ShapeAngle = 2,
    ShapeTriangle = 3,
    ShapeAxisRectangle = 4,
    ShapeRotatedRectangle = 5,
    ShapeQuadrilateral = 6,
    ShapeCircle = 7,
    ShapeEllipse = 8,
    ShapeModelOther1 = 9,
    ShapeModelOther2 = 10,
    ShapeModelOther3 = 11,
    ShapeUndecided = 12
};

// The engine's integer stroke.
struct IntStroke
{
    std::vector<cv::Point> points;
    int width = 0;
    int height = 0;
};

struct FitResult
{
    int shapeClass = ShapeUndecided;
    std::vector<cv::Point> vertices;
};

class StrokeGeometry final
{
public:
    static constexpr int ImageSize = 32;
    static constexpr double CornerThreshold = 7.5;
    // The fitting functions need at least this many points (the ellipse fit five).
    static constexpr size_t MinFitPoints = 5;

    explicit StrokeGeometry(int canvasSize = 100);

    int preClassify(const IntStroke &stroke);
    void rasterize(const IntStroke &stroke);
    void findCorners(const IntStroke &stroke);
    double sideRatio() const;
    int classifyQuadrilateral() const;
    double closureRatio();
    void fit(int shapeClass, FitResult &result);

    // Draws every dot with OpenCV instead of the recorded dot: slower, the same pixels.
    void setReferenceDrawing(bool reference);

    // State of the last stroke.
    const cv::Mat &image() const { return m_image; }
    const std::vector<cv::Point> &corners() const { return m_corners; }
    const std::vector<double> &cornerDeviations() const { return m_cornerDeviations; }
    const std::vector<int> &cornerWindows() const { return m_cornerWindows; }
    const std::vector<cv::Point> &sampledPoints() const { return m_sampled; }
    double arcLength() const { return m_arcLength; }
    cv::Point firstPoint() const { return m_first; }
    cv::Point lastPoint() const { return m_last; }

private:
    cv::Mat m_image;
    int m_canvasSize;
    std::vector<cv::Point> m_points;
    std::vector<cv::Point> m_vertices;
    std::vector<cv::Point> m_sampled;
    std::vector<double> m_cornerDeviations;
    std::vector<cv::Point> m_corners;
    std::vector<int> m_cornerWindows;
    cv::Point m_first;
    cv::Point m_last;
    int m_paddedWidth = 0;
    int m_paddedHeight = 0;
    int m_chord = 0;
    double m_arcLength = 0.0;
    bool m_referenceDrawing = false;
};

} // namespace Plugin
} // namespace OV
