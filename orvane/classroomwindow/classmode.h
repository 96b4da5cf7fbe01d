#pragma once

namespace OV {

// How a classroom window and everything on its canvas run: a live class or a replay.
using ClassMode = int;

constexpr ClassMode kClassModeLive = 0;
constexpr ClassMode kClassModeReplay = 1;

} // namespace OV
