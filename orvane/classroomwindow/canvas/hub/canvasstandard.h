#pragma once

namespace OV {

// Registers every courseware kind this program has with the courseware factory; the kind not
// yet built (HTML5 pages) stays unsupported. Safe to call more than once.
void registerCanvasCoursewares();

} // namespace OV
