#pragma once

namespace OV {

// Registers every courseware kind this program has with the courseware factory; the kinds
// not yet built (presentations, HTML5 pages) stay unsupported. Safe to call more than once.
void registerCanvasCoursewares();

} // namespace OV
