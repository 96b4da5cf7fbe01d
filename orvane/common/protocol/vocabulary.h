#pragma once

#include <QString>
#include <QtGlobal>

// The numbers every participant must agree on: courseware ids and stacking order, courseware
// kinds by file suffix, and the logical canvas in which positions are exchanged. GUI thread
// only; no locks.

namespace OV {

// The kind of a courseware. Cloud-disk file kinds are a different enum.
enum CoursewareType : int {
    CoursewareOther = 0,
    CoursewareWhiteboard = 1, // never derived from a suffix
    CoursewarePDF = 2,
    CoursewareWord = 3,
    CoursewarePPT = 4, // PowerPoint or a zip package
    CoursewareAudio = 5,
    CoursewareVideo = 6,
    CoursewareH5 = 7,
    CoursewarePicture = 8,
};

constexpr int kLogicalCanvasWidth = 19200;
constexpr int kLogicalCanvasHeight = 10800;

// Counters wrap from 65535 to 0.
ushort nextCoursewareId();
ushort nextCoursewareZOrder();
ushort currentCoursewareId();
ushort currentCoursewareZOrder();
void setCurrentCoursewareId(ushort id);
void setCurrentCoursewareZOrder(ushort zOrder);

// The suffix without its dot, in any case.
CoursewareType coursewareTypeFromSuffix(const QString &suffix);

// The canvas size in pixels. While an axis is 0 its conversions return their argument.
void setCanvasSize(int width, int height);
int canvasWidth();
int canvasHeight();

// Integer forms multiply first with a 64-bit product and truncate toward zero.
int logicalToPixelX(int x);
int pixelToLogicalX(int x);
int logicalToPixelY(int y);
int pixelToLogicalY(int y);
double logicalToPixelXF(double x);
double pixelToLogicalXF(double x);
double logicalToPixelYF(double y);
double pixelToLogicalYF(double y);

// The conversions above on a canvas of one's own: v × mul ÷ div, v itself while mul or div is
// 0 or less (the integer form clamped to int).
int scaleCanvasUnits(int v, int mul, int div);
double scaleCanvasUnitsF(double v, int mul, int div);

} // namespace OV
