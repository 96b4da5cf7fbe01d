/*
 * Computes window and view sizes from the 1020 x 664 design size, the DPI factor and the primary
 * screen's available area. The ScreenFit functions do the arithmetic on values passed in, and the
 * free functions below feed them the file's flag and the current screen. While the flag is off,
 * the sizing functions return design values without asking the screen.
 */
#include "orvane/mainwindow/screenfit.h"

#include "orvane/platform/dpiscalingsupport.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace OV {

namespace {

bool g_fit = false;
float g_dpiFactor = 0.0f;
QSize g_testAvailable;
float g_testFactor = 0.0f;

// A test factor wins over the cache. Once a positive factor has been cached, a later DPI change
// goes unseen until resetDpiFactor.
float dpiFactor()
{
    if (g_testFactor > 0.0f)
        return g_testFactor;
    // Read again while the cached value is unusable (no screen yet at the first call).
    if (!(g_dpiFactor > 0.0f))
        g_dpiFactor = DpiScalingSupport::dpiScaleFactor();
    return g_dpiFactor;
}

// The cast guards against a missing or non-GUI application. The result is then an invalid size,
// which designSizeFits answers with false.
QSize availableSize()
{
    if (g_testAvailable.isValid() && !g_testAvailable.isEmpty())
        return g_testAvailable;
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    return screen ? screen->availableSize() : QSize();
}

} // namespace

namespace ScreenFit {

QSize scaledDesignSize(float factor)
{
    return QSize(kDesignWindowWidth, kDesignWindowHeight) * qreal(factor);
}

bool designSizeFits(const QSize &available, float factor)
{
    const QSize scaled = scaledDesignSize(factor);
    return available.width() >= scaled.width() && available.height() >= scaled.height();
}

// Width and height are clamped separately, so the proportions may change: factor 1.5 wants 1530 x
// 996, and an available 1366 x 728 gives 1366 x 728.
QSize fittedWindowSize(bool fit, const QSize &available, float factor)
{
    if (!fit)
        return QSize(kDesignWindowWidth, kDesignWindowHeight);
    const QSize scaled = scaledDesignSize(factor);
    return QSize(std::min(scaled.width(), available.width()),
                 std::min(scaled.height(), available.height()));
}

// This follows the clamped height, not the DPI factor: with a fitted height of 728, h = 100 gives
// 728 / 664 * 100 = 109.6, cut to 109.
int fitDesignHeight(bool fit, const QSize &fittedSize, int h)
{
    if (!fit)
        return h;
    return int(float(fittedSize.height()) / float(kDesignWindowHeight) * float(h));
}

// Unlike fitDesignHeight this ignores the clamp: factor 1.25 turns 25 into 31.25, cut to 31.
int fitLength(bool fit, float factor, int n)
{
    return fit ? int(float(n) * factor) : n;
}

void resetDpiFactor()
{
    g_dpiFactor = 0.0f;
}

void setScreenForTest(const QSize &available, float factor)
{
    g_testAvailable = available;
    g_testFactor = factor;
}

} // namespace ScreenFit

void setFitToScreen(bool on)
{
    g_fit = on;
}

bool fitToScreen()
{
    return g_fit;
}

bool designSizeFitsScreen()
{
    return ScreenFit::designSizeFits(availableSize(), dpiFactor());
}

QSize fittedWindowSize()
{
    if (!g_fit)
        return QSize(kDesignWindowWidth, kDesignWindowHeight);
    return ScreenFit::fittedWindowSize(true, availableSize(), dpiFactor());
}

int fitDesignHeight(int h)
{
    return g_fit ? ScreenFit::fitDesignHeight(true, fittedWindowSize(), h) : h;
}

int fitLength(int n)
{
    return g_fit ? ScreenFit::fitLength(true, dpiFactor(), n) : n;
}

} // namespace OV
