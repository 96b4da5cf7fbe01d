/*
 * Calls the registration function of each courseware kind in turn; it has to run before a canvas
 * asks the courseware factory for a window of one of these kinds.
 */
#include "orvane/classroomwindow/canvas/hub/canvasstandard.h"

#include "orvane/classroomwindow/canvas/boardcw/boardcwview.h"
#include "orvane/classroomwindow/canvas/mm/mmvideoplayerqtavview.h"
#include "orvane/classroomwindow/canvas/pdf/pdfview.h"
#include "orvane/classroomwindow/canvas/ppt/pptwebengineview.h"
#include "orvane/classroomwindow/coursewaresource/h5operablecourseware.h"

namespace OV {

void registerCanvasCoursewares()
{
    registerBoardCourseware();
    registerPdfCourseware();
    registerMediaCourseware();
    registerPPTCourseware();
    registerH5Courseware();
}

} // namespace OV
