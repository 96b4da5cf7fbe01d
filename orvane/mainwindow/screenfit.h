#pragma once

// The main window's fit-to-screen rule: on a screen smaller than the design size (1020 x 664
// times the DPI factor) the main window and a few views scale their design sizes themselves.
// The flag is switched on only by the main window; everything here is for the GUI thread.

#include <QSize>

namespace OV {

constexpr int kDesignWindowWidth = 1020;
constexpr int kDesignWindowHeight = 664;

void setFitToScreen(bool on);
bool fitToScreen();
// The design size times the DPI factor fits the primary screen's available size.
bool designSizeFitsScreen();
// Flag off: the design size; on: the scaled design size clamped to the available size.
QSize fittedWindowSize();
// Flag off: h; on: h scaled by the fitted height over the design height, truncated.
int fitDesignHeight(int h);
// Flag off: n; on: n times the DPI factor, truncated.
int fitLength(int n);

// The same rules for a given screen, as the functions above apply them to the primary one.
namespace ScreenFit {
QSize scaledDesignSize(float factor);
bool designSizeFits(const QSize &available, float factor);
QSize fittedWindowSize(bool fit, const QSize &available, float factor);
int fitDesignHeight(bool fit, const QSize &fittedSize, int h);
int fitLength(bool fit, float factor, int n);
// Forgets the cached DPI factor (tests that change the screen).
void resetDpiFactor();
// Tests: the available size and DPI factor the functions above read in place of the primary
// screen's; an empty size or a factor of 0 reads the screen again.
void setScreenForTest(const QSize &available, float factor);
} // namespace ScreenFit

} // namespace OV
