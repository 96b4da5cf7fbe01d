#pragma once

#include "base/lottie/ilottie.h"

#include <QImage>
#include <QLoggingCategory>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

Q_DECLARE_LOGGING_CATEGORY(lcLottieRenderThread)

namespace OV {

// One rendered frame of an animation. The image is null for an animation whose data did not
// parse: such frames exist, but draw nothing.
struct LottieFrame
{
    int number = 0;
    QImage image;
};

} // namespace OV

// The process-wide render thread: keeps, for every registered animation, a few frames ahead of
// the one on screen. Frames are built on this thread only and freed only by calls from the GUI
// thread (frameRendered, gotoFrame, deregisterAnimator), so a frame returned by cachedFrame stays
// valid on the GUI thread until the GUI thread itself gives it back.
class BatchRenderer final : public QThread
{
    Q_OBJECT

public:
    static constexpr int DefaultCacheSize = 2;
    // Larger drawings are refused rather than allocated.
    static constexpr int MaxSidePixels = 4096;

    // The program uses instance(); tests and benchmarks may run renderers of their own.
    // Reads QLOTTIE_RENDER_CACHE_SIZE.
    explicit BatchRenderer(QObject *parent = nullptr);
    ~BatchRenderer() override;

    BatchRenderer(const BatchRenderer &) = delete;
    BatchRenderer &operator=(const BatchRenderer &) = delete;

    // Created on first use; deleted when the application object goes.
    static BatchRenderer *instance();

    // The look-ahead taken from a QLOTTIE_RENDER_CACHE_SIZE value: an integer of at least 1,
    // otherwise the default.
    static int cacheSizeFromEnvironment(const QByteArray &value);

    int cacheSize() const { return m_cacheSize; }

    const OV::LottieFrame *cachedFrame(const OV::ILottie *animation, int frameNumber) const;
    int cachedFrameCount(const OV::ILottie *animation) const;
    bool isRegistered(const OV::ILottie *animation) const;

    // Stops the thread and waits for it; always returns. Called by the destructor.
    void shutdown();

    // Test seam: runs on the render thread after each frame is built, without the lock held.
    // Returns once no frame is being built with the hook it replaces; not to be called from
    // inside a hook.
    using FrameHook = std::function<void(const OV::ILottie *animation, int frameNumber)>;
    void setFrameHook(FrameHook hook);

public slots:
    void registerAnimator(OV::ILottie *animation);
    void deregisterAnimator(OV::ILottie *animation);
    bool gotoFrame(OV::ILottie *animation, int frame);
    void frameRendered(OV::ILottie *animation, int frameNumber);

signals:
    void frameReady(OV::ILottie *animation, int frameNumber);

protected:
    void run() override;

private:
    struct Entry;
    struct Job;

    bool takeJob(Job *job);
    bool storeFrame(const Job &job, std::unique_ptr<OV::LottieFrame> frame);
    static bool nextFrameToBuild(Entry &entry, int cacheSize, int *frame);
    static void advance(Entry &entry);
    static std::unique_ptr<OV::LottieFrame> buildFrame(const Job &job);

    // Standard ones, which a thread checker sees (Qt's own are not built for it).
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    const int m_cacheSize;
    quint64 m_nextSerial = 1;
    FrameHook m_frameHook;
    bool m_hookRunning = false;
    std::condition_variable m_hookDone;
    std::unordered_map<const OV::ILottie *, std::unique_ptr<Entry>> m_entries;
};
