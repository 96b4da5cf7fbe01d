#pragma once

#include "orvane/classroomwindow/canvas/base/cache/coursewareinfo.h"
#include "orvane/classroomwindow/classmode.h"

#include <functional>

class QWidget;

namespace OV {

class CoursewareBaseWidget;
class CoursewareContext;

// The table of courseware window makers by courseware type. Each courseware library
// registers its kinds here, so the canvas makes windows without any kind linking the canvas.
// A type nobody registered behaves as an unsupported one: no window. GUI thread only.
class CoursewareFactory final
{
public:
    using Creator = std::function<CoursewareBaseWidget *(CoursewareContext *context, ClassMode mode,
                                                         const CoursewareInfo &info, QWidget *parent)>;

    // A later registration of the same type replaces the earlier one; an empty creator removes it.
    static void registerType(int type, Creator creator);
    static bool isRegistered(int type);
    // The window of the description's type, or null (logged) for a type without a maker.
    static CoursewareBaseWidget *create(CoursewareContext *context, ClassMode mode, const CoursewareInfo &info,
                                        QWidget *parent);

private:
    CoursewareFactory() = delete;
};

} // namespace OV
