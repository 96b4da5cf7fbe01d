/*
 * Keeps two counters and the canvas size in process-wide globals, looks up a courseware kind by
 * suffix, and converts coordinates between the logical canvas and pixels. The conversions share
 * two scaling functions and read the canvas size at the time of the call, so setCanvasSize has to
 * come first for them to have an effect. A later size change does not touch pixel values already
 * computed.
 */
#include "orvane/common/protocol/vocabulary.h"

#include <QSet>

#include <limits>

namespace OV {
namespace {

// Holds the last number handed out, not the next one, so the getter can read it without using one
// up and the first nextCoursewareId of a fresh process gives 1.
ushort g_coursewareId = 0;
ushort g_coursewareZOrder = 0;
int g_canvasWidth = 0;
int g_canvasHeight = 0;

struct SuffixSet
{
    CoursewareType type;
    QSet<QString> suffixes;
};

// Built before main runs; checked in this order, the first set holding the suffix decides.
const SuffixSet kSuffixSets[] = {
    {CoursewarePDF, {QStringLiteral("pdf")}},
    {CoursewareAudio,
     {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("wma"), QStringLiteral("aac"),
      QStringLiteral("flac"), QStringLiteral("m4a"), QStringLiteral("oga"), QStringLiteral("opus")}},
    {CoursewareVideo,
     {QStringLiteral("mp4"), QStringLiteral("3gp"), QStringLiteral("mpg"), QStringLiteral("mpeg"),
      QStringLiteral("3g2"), QStringLiteral("avi"), QStringLiteral("flv"), QStringLiteral("wmv"),
      QStringLiteral("h264"), QStringLiteral("m4v"), QStringLiteral("mj2"), QStringLiteral("mov"),
      QStringLiteral("ogg"), QStringLiteral("ogv"), QStringLiteral("rm"), QStringLiteral("qt"),
      QStringLiteral("vob"), QStringLiteral("webm")}},
    {CoursewarePPT,
     {QStringLiteral("pptx"), QStringLiteral("ppt"), QStringLiteral("pptm"), QStringLiteral("zip")}},
    {CoursewareWord, {QStringLiteral("docx"), QStringLiteral("doc")}},
    {CoursewarePicture,
     {QStringLiteral("bmp"), QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg")}},
    {CoursewareH5, {QStringLiteral("html")}},
};

int clampToInt(qint64 v)
{
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(v);
}

} // namespace

// v * mul / div with a 64-bit product; an unset (or nonsensical) divisor leaves v alone.
int scaleCanvasUnits(int v, int mul, int div)
{
    if (div <= 0 || mul <= 0)
        return v;
    // The product of two ints fits 64 bits, but the quotient may not fit an int, hence the clamp.
    return clampToInt(qint64(v) * mul / div);
}

double scaleCanvasUnitsF(double v, int mul, int div)
{
    if (div <= 0 || mul <= 0)
        return v;
    return v * mul / div;
}

ushort nextCoursewareId() { return ++g_coursewareId; }
ushort nextCoursewareZOrder() { return ++g_coursewareZOrder; }
ushort currentCoursewareId() { return g_coursewareId; }
ushort currentCoursewareZOrder() { return g_coursewareZOrder; }
// Numbering continues after the value set: 7 makes nextCoursewareId return 8, and 65535 makes it
// return 0.
void setCurrentCoursewareId(ushort id) { g_coursewareId = id; }
void setCurrentCoursewareZOrder(ushort zOrder) { g_coursewareZOrder = zOrder; }

CoursewareType coursewareTypeFromSuffix(const QString &suffix)
{
    // The sets hold lower-case names, so PDF must become pdf to match. An unlisted or empty suffix
    // falls through to CoursewareOther.
    const QString lower = suffix.toLower();
    for (const SuffixSet &set : kSuffixSets) {
        if (set.suffixes.contains(lower))
            return set.type;
    }
    return CoursewareOther;
}

void setCanvasSize(int width, int height)
{
    g_canvasWidth = width;
    g_canvasHeight = height;
}

int canvasWidth() { return g_canvasWidth; }
int canvasHeight() { return g_canvasHeight; }

int logicalToPixelX(int x) { return scaleCanvasUnits(x, g_canvasWidth, kLogicalCanvasWidth); }
// Here the canvas width is the divisor, so the guard in scaleCanvasUnits also prevents a division
// by zero. Integer round trips lose detail: on a canvas 1920 pixels wide, 9605 becomes 960, and
// 960 comes back as 9600.
int pixelToLogicalX(int x) { return scaleCanvasUnits(x, kLogicalCanvasWidth, g_canvasWidth); }
int logicalToPixelY(int y) { return scaleCanvasUnits(y, g_canvasHeight, kLogicalCanvasHeight); }
int pixelToLogicalY(int y) { return scaleCanvasUnits(y, kLogicalCanvasHeight, g_canvasHeight); }
double logicalToPixelXF(double x) { return scaleCanvasUnitsF(x, g_canvasWidth, kLogicalCanvasWidth); }
double pixelToLogicalXF(double x) { return scaleCanvasUnitsF(x, kLogicalCanvasWidth, g_canvasWidth); }
double logicalToPixelYF(double y) { return scaleCanvasUnitsF(y, g_canvasHeight, kLogicalCanvasHeight); }
double pixelToLogicalYF(double y) { return scaleCanvasUnitsF(y, kLogicalCanvasHeight, g_canvasHeight); }

} // namespace OV
