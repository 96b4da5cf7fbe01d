#include "base/lottie/batchrenderer.h"

#include "base/crashhandler.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <rlottie.h>

#include <algorithm>
#include <string>
#include <unordered_set>

Q_LOGGING_CATEGORY(lcLottieRenderThread, "qt.lottieqt.bodymovin.render.thread", QtWarningMsg)

struct BatchRenderer::Entry
{
    quint64 serial = 0;
    // Shared so that a frame in progress outside the lock keeps it alive after deregistration.
    std::shared_ptr<rlottie::Animation> blueprint;
    int totalFrames = 0;   // as the blueprint counts them, from "ip"
    QSize pixelSize;
    qreal scale = 1.0;
    int startFrame = 0;
    int endFrame = 0;
    int currentFrame = 0;
    int direction = 1;
    // Bumped by gotoFrame: a frame built for an older position is dropped.
    quint64 generation = 0;
    std::unordered_map<int, std::unique_ptr<OV::LottieFrame>> cache;
};

struct BatchRenderer::Job
{
    const OV::ILottie *animation = nullptr;
    quint64 serial = 0;
    quint64 generation = 0;
    int frame = 0;
    int startFrame = 0;
    int totalFrames = 0;
    QSize pixelSize;
    qreal scale = 1.0;
    std::shared_ptr<rlottie::Animation> blueprint;
    FrameHook hook;
};

namespace {

QPointer<BatchRenderer> g_instance;

void deleteInstance()
{
    delete g_instance.data();
}

// Parses the animation; null for data that is empty, unparsable or too large to draw.
std::shared_ptr<rlottie::Animation> buildBlueprint(const QByteArray &data, QSize *size,
                                                   int *totalFrames)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isObject() || doc.object().isEmpty())
        return nullptr;
    std::shared_ptr<rlottie::Animation> animation = rlottie::Animation::loadFromData(
        std::string(data.constData(), size_t(data.size())), std::string(), std::string(), false);
    if (!animation) {
        qWarning("Lottie: animation data could not be parsed, drawing nothing");
        return nullptr;
    }
    size_t w = 0;
    size_t h = 0;
    animation->size(w, h);
    if (w == 0 || h == 0 || w > size_t(BatchRenderer::MaxSidePixels)
        || h > size_t(BatchRenderer::MaxSidePixels)) {
        qWarning("Lottie: animation size %zux%zu is out of range, drawing nothing", w, h);
        return nullptr;
    }
    *size = QSize(int(w), int(h));
    *totalFrames = int(std::min<size_t>(animation->totalFrame(), size_t(INT_MAX)));
    return animation;
}

} // namespace

BatchRenderer::BatchRenderer(QObject *parent)
    : QThread(parent)
    , m_cacheSize(cacheSizeFromEnvironment(qgetenv("QLOTTIE_RENDER_CACHE_SIZE")))
{
    if (m_cacheSize != DefaultCacheSize)
        qCDebug(lcLottieRenderThread) << "Setting frame cache size to" << m_cacheSize;
}

BatchRenderer::~BatchRenderer()
{
    shutdown();
}

BatchRenderer *BatchRenderer::instance()
{
    if (!g_instance) {
        g_instance = new BatchRenderer;
        qAddPostRoutine(deleteInstance);
    }
    return g_instance.data();
}

int BatchRenderer::cacheSizeFromEnvironment(const QByteArray &value)
{
    bool ok = false;
    const int size = value.trimmed().toInt(&ok);
    return ok && size >= 1 ? size : DefaultCacheSize;
}

void BatchRenderer::shutdown()
{
    {
        // Requested under the lock: the thread tests it under the same lock before it waits,
        // so this wake cannot fall between its test and its wait.
        std::unique_lock<std::mutex> lock(m_mutex);
        requestInterruption();
        m_wake.notify_all();
    }
    quit();
    wait();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_entries.clear();
}

void BatchRenderer::setFrameHook(FrameHook hook)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_frameHook = std::move(hook);
    // A job taken earlier holds a copy of the old hook; wait for it so that whatever the old
    // hook refers to may go away once this returns.
    m_hookDone.wait(lock, [this] { return !m_hookRunning; });
}

void BatchRenderer::registerAnimator(OV::ILottie *animation)
{
    if (!animation)
        return;
    // Parse before taking the lock: the render thread must not wait for the GUI thread's JSON.
    auto entry = std::make_unique<Entry>();
    entry->startFrame = animation->startFrame();
    entry->endFrame = animation->endFrame();
    entry->currentFrame = entry->startFrame;
    entry->blueprint = buildBlueprint(animation->animationData(), &entry->pixelSize,
                                      &entry->totalFrames);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        entry->scale = std::clamp(app->devicePixelRatio(), 1.0, 4.0);

    qCDebug(lcLottieRenderThread) << "Register Animator:" << static_cast<const void *>(animation);
    std::unique_lock<std::mutex> lock(m_mutex);
    entry->serial = m_nextSerial++;
    m_entries[animation] = std::move(entry);
    m_wake.notify_all();
}

void BatchRenderer::deregisterAnimator(OV::ILottie *animation)
{
    std::unique_ptr<Entry> gone;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto it = m_entries.find(animation);
        if (it == m_entries.end())
            return;
        gone = std::move(it->second);
        m_entries.erase(it);
    }
    // Frames and blueprint are freed outside the lock.
    qCDebug(lcLottieRenderThread) << "Deregister Animator:" << static_cast<const void *>(animation);
}

bool BatchRenderer::gotoFrame(OV::ILottie *animation, int frame)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto it = m_entries.find(animation);
    if (it == m_entries.end())
        return false;
    Entry &entry = *it->second;
    qCDebug(lcLottieRenderThread) << "Animator:" << static_cast<const void *>(animation)
                                  << "Goto frame:" << frame;
    entry.currentFrame = frame;
    entry.direction = 1;
    ++entry.generation;
    // Keep only the frames the view will ask for next. Dropping just the frames behind is not
    // enough: after a jump back (stop, reset) a full cache of frames ahead would never make
    // room for the new position, and the view would wait for ever.
    std::unordered_set<int> wanted;
    Entry walk;
    walk.startFrame = entry.startFrame;
    walk.endFrame = entry.endFrame;
    walk.currentFrame = frame;
    for (int i = 0; i < m_cacheSize && wanted.insert(walk.currentFrame).second; ++i)
        advance(walk);
    for (auto f = entry.cache.begin(); f != entry.cache.end();) {
        if (wanted.count(f->first) == 0)
            f = entry.cache.erase(f);
        else
            ++f;
    }
    // Resume the fill after the frames kept. Left on `frame`, the fill would rebuild it as soon
    // as the view has painted it, and the frame the view waits for next would never come.
    for (size_t steps = 0; entry.cache.count(entry.currentFrame) != 0 && steps < entry.cache.size(); ++steps)
        advance(entry);
    m_wake.notify_all();
    return true;
}

void BatchRenderer::frameRendered(OV::ILottie *animation, int frameNumber)
{
    std::unique_ptr<OV::LottieFrame> painted;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto it = m_entries.find(animation);
        if (it == m_entries.end())
            return;
        auto f = it->second->cache.find(frameNumber);
        if (f == it->second->cache.end())
            return;
        painted = std::move(f->second);
        it->second->cache.erase(f);
        m_wake.notify_all();
    }
    qCDebug(lcLottieRenderThread) << "Animator:" << static_cast<const void *>(animation)
                                  << "Remove frame from cache" << frameNumber;
}

const OV::LottieFrame *BatchRenderer::cachedFrame(const OV::ILottie *animation,
                                                  int frameNumber) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto it = m_entries.find(animation);
    if (it == m_entries.end())
        return nullptr;
    auto f = it->second->cache.find(frameNumber);
    return f == it->second->cache.end() ? nullptr : f->second.get();
}

int BatchRenderer::cachedFrameCount(const OV::ILottie *animation) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto it = m_entries.find(animation);
    return it == m_entries.end() ? 0 : int(it->second->cache.size());
}

bool BatchRenderer::isRegistered(const OV::ILottie *animation) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_entries.count(animation) != 0;
}

void BatchRenderer::advance(Entry &entry)
{
    entry.currentFrame += entry.direction;
    if (entry.currentFrame > entry.endFrame)
        entry.currentFrame = entry.startFrame;
    else if (entry.currentFrame < entry.startFrame)
        entry.currentFrame = entry.endFrame;
}

// Walks from the entry's position to the next frame that is not cached yet. The walk ends even
// when the animation has fewer frames than the cache size: a run of cached frames longer than
// the cache has come round to a frame it already passed, so every reachable frame is cached.
bool BatchRenderer::nextFrameToBuild(Entry &entry, int cacheSize, int *frame)
{
    const int from = entry.currentFrame;
    size_t skipped = 0;
    while (entry.cache.size() < size_t(cacheSize)) {
        if (entry.cache.count(entry.currentFrame) == 0) {
            *frame = entry.currentFrame;
            return true;
        }
        if (++skipped > entry.cache.size())
            break;
        advance(entry);
    }
    entry.currentFrame = from;
    return false;
}

bool BatchRenderer::takeJob(Job *job)
{
    for (auto &[animation, entry] : m_entries) {
        int frame = 0;
        if (!nextFrameToBuild(*entry, m_cacheSize, &frame))
            continue;
        job->animation = animation;
        job->serial = entry->serial;
        job->generation = entry->generation;
        job->frame = frame;
        job->startFrame = entry->startFrame;
        job->totalFrames = entry->totalFrames;
        job->pixelSize = entry->pixelSize;
        job->scale = entry->scale;
        job->blueprint = entry->blueprint;
        job->hook = m_frameHook;
        m_hookRunning = bool(job->hook);
        return true;
    }
    return false;
}

bool BatchRenderer::storeFrame(const Job &job, std::unique_ptr<OV::LottieFrame> frame)
{
    auto it = m_entries.find(job.animation);
    // The serial tells a new view at a reused address from the one the job was taken for.
    if (it == m_entries.end() || it->second->serial != job.serial)
        return false;
    Entry &entry = *it->second;
    if (entry.generation != job.generation || entry.currentFrame != job.frame
        || entry.cache.count(job.frame) != 0 || entry.cache.size() >= size_t(m_cacheSize))
        return false;
    entry.cache.emplace(job.frame, std::move(frame));
    advance(entry);
    return true;
}

std::unique_ptr<OV::LottieFrame> BatchRenderer::buildFrame(const Job &job)
{
    auto frame = std::make_unique<OV::LottieFrame>();
    frame->number = job.frame;
    if (!job.blueprint)
        return frame;
    QImage image(job.pixelSize * job.scale, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return frame;
    image.fill(Qt::transparent);
    // The blueprint counts frames from "ip"; the frame numbered "op" shows the last drawn one.
    const int relative = std::clamp(job.frame - job.startFrame, 0, std::max(0, job.totalFrames - 1));
    rlottie::Surface surface(reinterpret_cast<uint32_t *>(image.bits()), size_t(image.width()),
                             size_t(image.height()), size_t(image.bytesPerLine()));
    job.blueprint->renderSync(size_t(relative), surface);
    image.setDevicePixelRatio(job.scale);
    frame->image = std::move(image);
    return frame;
}

void BatchRenderer::run()
{
    OV::prepareThreadForCrashReports();
    qCDebug(lcLottieRenderThread) << "rendering thread" << QThread::currentThread();
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!isInterruptionRequested()) {
        Job job;
        if (!takeJob(&job)) {
            m_wake.wait(lock);
            continue;
        }
        // The slow part runs unlocked, so the GUI thread never waits for a drawing.
        lock.unlock();
        std::unique_ptr<OV::LottieFrame> frame = buildFrame(job);
        if (job.hook)
            job.hook(job.animation, job.frame);
        job.blueprint.reset();
        job.hook = nullptr;
        lock.lock();
        if (m_hookRunning) {
            m_hookRunning = false;
            m_hookDone.notify_all();
        }
        if (storeFrame(job, std::move(frame))) {
            qCDebug(lcLottieRenderThread) << "Animator:" << static_cast<const void *>(job.animation)
                                          << "Frame drawn to cache. FN:" << job.frame;
            lock.unlock();
            emit frameReady(const_cast<OV::ILottie *>(job.animation), job.frame);
            lock.lock();
        }
    }
}
