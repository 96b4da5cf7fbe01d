/*
 * Turns a screen's logical DPI into a scale factor relative to 96 and logs the result. The DPI
 * awareness functions change no setting here.
 */
#include "orvane/platform/dpiscalingsupport.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

namespace OV {

// 96 gives 1.0, 120 gives 1.25 and 144 gives 1.5. Zero or a negative DPI counts as unscaled, so
// callers get no zero or negative factor.
float DpiScalingSupport::scaleFactorForDpi(double logicalDpi)
{
    if (logicalDpi <= 0)
        return 1.0f;
    return static_cast<float>(logicalDpi / 96.0);
}

float DpiScalingSupport::dpiScaleFactor(const QScreen *screen)
{
    const float factor = screen ? scaleFactorForDpi(screen->logicalDotsPerInchX()) : 1.0f;
    qInfo() << "dpiScaleFactor" << factor;
    return factor;
}

float DpiScalingSupport::dpiScaleFactor()
{
    // primaryScreen is asked only when a GUI application exists; otherwise null leads to 1.0.
    return dpiScaleFactor(qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                              ? QGuiApplication::primaryScreen()
                              : nullptr);
}

void DpiScalingSupport::setDpiAwarenessWin10()
{
    qInfo() << "setDpiAwarenessWin10: nothing to declare on this platform";
}

void DpiScalingSupport::setDpiAwarenessWin7()
{
    qInfo() << "setDpiAwarenessWin7: nothing to declare on this platform";
}

void DpiScalingSupport::setDpiAwareness()
{
    // Windows picks one of the two by version; elsewhere neither applies.
}

} // namespace OV
