#pragma once

class QScreen;

namespace OV {

// The screen's scale factor for the window-size code.
class DpiScalingSupport final
{
public:
    DpiScalingSupport() = delete;

    // Logical horizontal DPI of the primary screen over 96; 1.0 without a screen.
    static float dpiScaleFactor();
    static float dpiScaleFactor(const QScreen *screen);
    static float scaleFactorForDpi(double logicalDpi);

    // On this platform DPI behaviour comes from the application attributes set at start-up;
    // these only record that nothing was declared.
    static void setDpiAwarenessWin10();
    static void setDpiAwarenessWin7();
    static void setDpiAwareness();
};

} // namespace OV
