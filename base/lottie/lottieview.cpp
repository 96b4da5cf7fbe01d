/*
 * Loads an animation file into a widget and steps through it by timer. load() takes size, frame
 * range and rate from the JSON, then registers the view with the render thread. From then on each
 * timer tick calls render(), which asks for a repaint once the current frame is cached;
 * paintEvent() draws the frame, hands it back and moves m_currentFrame on. The loop count is
 * raised while painting but acted on in a later tick, where finished() is emitted.
 */
#include "base/lottie/lottieview.h"

#include "base/lottie/batchrenderer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace OV {

namespace {

constexpr int DefaultIntervalMs = 1000 / 60;
// Lottie files are small; anything bigger is treated as unparsable instead of read whole.
constexpr qint64 MaxFileBytes = 32 * 1024 * 1024;
constexpr double FrameNumberLimit = 1e8;

// Bodymovin writes integral values as doubles at times ("op": 60.0000024); read them truncated.
int jsonInt(const QJsonValue &value)
{
    const double d = value.toDouble(0.0);
    if (!std::isfinite(d))
        return 0;
    // The clamp keeps the conversion within int and leaves paintEvent() room to add 1 to a frame
    // number; 1e12 is read as 100000000.
    return int(std::clamp(d, -FrameNumberLimit, FrameNumberLimit));
}

} // namespace

LottieView::LottieView(const QString &filePath, int flags, QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
    , m_renderer(BatchRenderer::instance())
{
    m_timer->setInterval(DefaultIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &LottieView::render);
    // Flags come before load(), which reads FixedSize and AutoPlay from them.
    setFlags(flags);
    load(filePath);
}

LottieView::LottieView(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
    , m_renderer(BatchRenderer::instance())
{
    m_timer->setInterval(DefaultIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &LottieView::render);
}

LottieView::~LottieView()
{
    // The renderer's entries are keyed by this pointer, so the view must be taken out before its
    // memory goes.
    if (m_renderer)
        m_renderer->deregisterAnimator(this);
}

void LottieView::setFlags(int flags)
{
    if (flags == m_flags)
        return;
    m_flags = flags;
    if ((m_flags & PlayOnce) && m_loopLimit != 1)
        m_loopLimit = 1;
}

void LottieView::setLoops(int loops)
{
    m_loopLimit = loops;
}

int LottieView::frameIntervalMs() const
{
    return m_timer->interval();
}

bool LottieView::isPlaying() const
{
    return m_timer->isActive();
}

int LottieView::intervalForFrameRate(double frameRate)
{
    if (!std::isfinite(frameRate) || frameRate < 1.0)
        return DefaultIntervalMs;
    // Whole frames per second only: 29.97 becomes 29, giving 34 ms, and 60 gives 16 ms.
    const int fr = int(std::min(frameRate, 1e6));
    // Above 1000 fps the division gives 0, which would spin the event loop.
    return std::max(1, 1000 / fr);
}

bool LottieView::load(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;

    m_filePath = filePath;
    if (file.size() > MaxFileBytes) {
        qWarning("Lottie: '%s' is larger than %lld bytes, drawing nothing",
                 qUtf8Printable(filePath), MaxFileBytes);
        m_animationData.clear();
    } else {
        m_animationData = file.readAll();
    }

    const QJsonDocument doc = QJsonDocument::fromJson(m_animationData);
    const QJsonObject root = doc.object();
    if (!doc.isNull() && !root.isEmpty()) {
        const int w = jsonInt(root.value(QLatin1String("w")));
        const int h = jsonInt(root.value(QLatin1String("h")));
        if (w > 0 && h > 0 && w <= BatchRenderer::MaxSidePixels && h <= BatchRenderer::MaxSidePixels) {
            m_width = w;
            m_height = h;
            if (m_flags & FixedSize)
                setFixedSize(w, h);
            else
                resize(w, h);
        } else {
            // An unusable size leaves the stored one as it was; if that is 0, paintEvent() takes
            // the size from the image.
            qWarning("Lottie: '%s' has no usable size (%dx%d)", qUtf8Printable(filePath), w, h);
        }
        m_endFrame = jsonInt(root.value(QLatin1String("op")));
        m_startFrame = jsonInt(root.value(QLatin1String("ip")));
        if (m_endFrame < m_startFrame) {
            qWarning("Lottie: '%s' ends (op %d) before it starts (ip %d); showing one frame",
                     qUtf8Printable(filePath), m_endFrame, m_startFrame);
            m_endFrame = m_startFrame;
        }
        m_timer->setInterval(intervalForFrameRate(root.value(QLatin1String("fr")).toDouble(0.0)));
    }

    // The renderer reads data and frame range once, at registration, so both must be final here.
    // Starting a thread that already runs does nothing.
    if (m_renderer) {
        m_renderer->registerAnimator(this);
        m_renderer->start();
    }

    if ((m_flags & AutoPlay) && !m_timer->isActive()) {
        gotoCurrentFrame();
        m_timer->start();
    }
    return true;
}

void LottieView::gotoCurrentFrame()
{
    if (m_renderer)
        m_renderer->gotoFrame(this, m_currentFrame);
}

// QWidget::show() sends no show event to a widget that is already visible or whose parent is
// hidden; the play() here starts the timer in those cases, and elsewhere finds it running.
void LottieView::show()
{
    QWidget::show();
    play();
}

void LottieView::hide()
{
    QWidget::hide();
    pause();
}

void LottieView::play()
{
    if (m_timer->isActive())
        return;
    gotoCurrentFrame();
    m_timer->start();
}

void LottieView::pause()
{
    if (!m_timer->isActive())
        return;
    m_timer->stop();
    gotoCurrentFrame();
}

void LottieView::stop()
{
    m_timer->stop();
    m_loopCount = 0;
    m_currentFrame = m_startFrame;
    gotoCurrentFrame();
    render();
}

// Unlike stop() this leaves the timer alone, so a playing view goes on from its first frame.
void LottieView::reset()
{
    m_loopCount = 0;
    m_currentFrame = m_startFrame;
    gotoCurrentFrame();
}

void LottieView::render()
{
    // A frame that is not ready yet costs one tick: nothing is painted, nothing advances.
    if (m_startFrame <= m_currentFrame && m_currentFrame <= m_endFrame && m_renderer
        && m_renderer->cachedFrame(this, m_currentFrame)) {
        update();
    }
    // With the limit at -1 this never holds, as the count is never negative; with 0 it holds on
    // the first tick.
    if (m_loopCount == m_loopLimit) {
        if (m_loopLimit != -1)
            m_timer->stop();
        emit finished();
        if (m_flags & DeleteWhenFinished)
            deleteLater();
    }
}

void LottieView::paintEvent(QPaintEvent *)
{
    if (!m_renderer)
        return;
    // Only GUI-thread calls free a cached frame, so it stays valid until frameRendered below.
    const LottieFrame *frame = m_renderer->cachedFrame(this, m_currentFrame);
    if (!frame)
        return;

    {
        // The braces end the painter before frameRendered() may free the image.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!(m_flags & FixedSize) && m_width != 0 && m_height != 0)
            painter.scale(qreal(width()) / m_width, qreal(height()) / m_height);
        if (!frame->image.isNull()) {
            // Drawn at the file's size whatever the image's pixel count. Without a file size, 300
            // pixels at a ratio of 2 count as 150.
            const QSizeF logical = m_width != 0 && m_height != 0
                ? QSizeF(m_width, m_height)
                : QSizeF(frame->image.size()) / frame->image.devicePixelRatio();
            painter.drawImage(QRectF(QPointF(0, 0), logical), frame->image);
        }
    }
    m_renderer->frameRendered(this, m_currentFrame);

    const int next = m_currentFrame + 1;
    m_currentFrame = next;
    // With frames 0 to 60 and a limit of 1, painting 60 makes next 61 and the count 1; the frame
    // stays 61 and the next tick finishes.
    const bool outside = next < m_startFrame || next > m_endFrame;
    if (outside && m_loopLimit > 0)
        ++m_loopCount;
    // Once the limit is reached the frame stays one past the end, so later ticks paint nothing.
    if (m_loopLimit != m_loopCount) {
        if (next < m_startFrame)
            m_currentFrame = m_endFrame;
        else if (next > m_endFrame)
            m_currentFrame = m_startFrame;
    }
}

void LottieView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    play();
}

void LottieView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    pause();
}

// 0x3c holds AutoPlay and FixedSize but not PlayOnce, so the view repeats without end unless
// setLoops() says otherwise.
SimpleLottieView::SimpleLottieView(const QString &filePath, QWidget *parent)
    : LottieView(filePath, 0x3c, parent)
{
}

} // namespace OV
