#include "base/lottie/batchrenderer.h"
#include "lottietestdata.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

struct FakeAnimation final : OV::ILottie
{
    FakeAnimation(int start, int end, QByteArray json)
        : start(start), end(end), json(std::move(json)) {}
    int endFrame() const override { return end; }
    int startFrame() const override { return start; }
    QByteArray animationData() const override { return json; }
    int start;
    int end;
    QByteArray json;
};

FakeAnimation fortyFrames()
{
    return FakeAnimation(0, 39, LottieTest::animationJson(0, 39));
}

// A renderer built while QLOTTIE_RENDER_CACHE_SIZE holds the given value.
std::unique_ptr<BatchRenderer> makeRenderer(const QByteArray &cacheSize)
{
    const QByteArray old = qgetenv("QLOTTIE_RENDER_CACHE_SIZE");
    const bool had = qEnvironmentVariableIsSet("QLOTTIE_RENDER_CACHE_SIZE");
    if (cacheSize.isNull())
        qunsetenv("QLOTTIE_RENDER_CACHE_SIZE");
    else
        qputenv("QLOTTIE_RENDER_CACHE_SIZE", cacheSize);
    auto renderer = std::make_unique<BatchRenderer>();
    if (had)
        qputenv("QLOTTIE_RENDER_CACHE_SIZE", old);
    else
        qunsetenv("QLOTTIE_RENDER_CACHE_SIZE");
    return renderer;
}

} // namespace

class TestBatchRenderer : public QObject
{
    Q_OBJECT

private slots:
    void cacheSizeFromEnvironment_data();
    void cacheSizeFromEnvironment();
    void fillsAheadAndRefillsAfterPaint();
    void framesAreDrawn();
    void smallAnimationsDoNotSpin_data();
    void smallAnimationsDoNotSpin();
    void gotoFrameDropsFramesBehind();
    void deregisterWhileBuildingDropsTheFrame();
    void replacedHookIsNotRunningAfterwards();
    void interruptionDuringFillEndsThread();
    void shutdownAlwaysReturns();
};

void TestBatchRenderer::cacheSizeFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("unset") << QByteArray() << 2;
    QTest::newRow("empty") << QByteArray("") << 2;
    QTest::newRow("text") << QByteArray("lots") << 2;
    QTest::newRow("zero") << QByteArray("0") << 2;
    QTest::newRow("negative") << QByteArray("-4") << 2;
    QTest::newRow("fraction") << QByteArray("2.5") << 2;
    QTest::newRow("one") << QByteArray("1") << 1;
    QTest::newRow("hundred") << QByteArray("100") << 100;
    QTest::newRow("padded") << QByteArray(" 7 ") << 7;
}

void TestBatchRenderer::cacheSizeFromEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    QCOMPARE(BatchRenderer::cacheSizeFromEnvironment(value), expected);
    QCOMPARE(makeRenderer(value)->cacheSize(), expected);
}

void TestBatchRenderer::fillsAheadAndRefillsAfterPaint()
{
    // frameReady comes from the render thread: record it under a lock of our own (a standard
    // one, which a thread checker sees).
    std::mutex readyLock;
    QVector<int> ready;
    // A copy of its own: a shared one would be freed inside Qt, where the checker cannot see.
    auto readyFrames = [&] {
        std::lock_guard<std::mutex> lock(readyLock);
        return QVector<int>(ready.constBegin(), ready.constEnd());
    };
    auto renderer = makeRenderer(QByteArray());
    FakeAnimation anim = fortyFrames();
    connect(renderer.get(), &BatchRenderer::frameReady, this,
            [&](OV::ILottie *, int frame) {
                std::lock_guard<std::mutex> lock(readyLock);
                ready.append(frame);
            },
            Qt::DirectConnection);
    renderer->registerAnimator(&anim);
    renderer->start();

    QTRY_COMPARE(readyFrames(), QVector<int>({0, 1}));
    QVERIFY(renderer->cachedFrame(&anim, 0));
    QVERIFY(renderer->cachedFrame(&anim, 1));
    QVERIFY(!renderer->cachedFrame(&anim, 2));

    renderer->frameRendered(&anim, 0);
    QTRY_COMPARE(readyFrames(), QVector<int>({0, 1, 2}));
    QVERIFY(renderer->cachedFrame(&anim, 2));
    QVERIFY(!renderer->cachedFrame(&anim, 0));
    QCOMPARE(renderer->cachedFrameCount(&anim), 2);

    // A frame that is not cached is not a paint: nothing is removed and nothing refills.
    renderer->frameRendered(&anim, 30);
    QCOMPARE(renderer->cachedFrameCount(&anim), 2);

    FakeAnimation stranger = fortyFrames();
    QVERIFY(!renderer->cachedFrame(&stranger, 0));
    renderer->shutdown();
    QCOMPARE(readyFrames().size(), 3);
}

void TestBatchRenderer::framesAreDrawn()
{
    auto renderer = makeRenderer("3");
    FakeAnimation anim(0, 3, LottieTest::animationJson(0, 3, 25, 80, 40));
    FakeAnimation broken(0, 0, QByteArray("{\"layers\": oops"));
    renderer->registerAnimator(&anim);
    renderer->registerAnimator(&broken);
    renderer->gotoFrame(&anim, 2);
    renderer->start();

    // Frame 3 is the file's "op": it is drawn, not left blank.
    QTRY_VERIFY(renderer->cachedFrame(&anim, 3));
    for (int frame : {2, 3}) {
        const OV::LottieFrame *f = renderer->cachedFrame(&anim, frame);
        QVERIFY(f);
        QCOMPARE(f->number, frame);
        QCOMPARE(f->image.size(), QSize(80, 40));
        QCOMPARE(QColor(f->image.pixel(10, 20)), QColor(Qt::red));
        QCOMPARE(qAlpha(f->image.pixel(70, 20)), 0);
    }

    // Unparsable data still yields frames; they draw nothing.
    QTRY_VERIFY(renderer->cachedFrame(&broken, 0));
    QVERIFY(renderer->cachedFrame(&broken, 0)->image.isNull());
}

void TestBatchRenderer::smallAnimationsDoNotSpin_data()
{
    QTest::addColumn<QByteArray>("cacheSize");
    QTest::addColumn<int>("endFrame");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("expectedCached");
    QTest::newRow("one frame") << QByteArray() << 0 << LottieTest::animationJson(0, 0) << 1;
    QTest::newRow("three frames, cache 100") << QByteArray("100") << 2 << LottieTest::animationJson(0, 2) << 3;
    QTest::newRow("forty frames, cache 100") << QByteArray("100") << 39 << LottieTest::animationJson(0, 39) << 40;
    QTest::newRow("empty data") << QByteArray("100") << 0 << QByteArray() << 1;
}

// The fill loop has to end once every frame is cached; a spinning loop holds the lock for ever,
// so the calls below would never return.
void TestBatchRenderer::smallAnimationsDoNotSpin()
{
    QFETCH(QByteArray, cacheSize);
    QFETCH(int, endFrame);
    QFETCH(QByteArray, json);
    QFETCH(int, expectedCached);

    std::atomic<int> built{0};
    auto renderer = makeRenderer(cacheSize);
    renderer->setFrameHook([&built](const OV::ILottie *, int) { ++built; });
    FakeAnimation anim(0, endFrame, json);
    renderer->registerAnimator(&anim);
    renderer->start();

    QTRY_COMPARE(renderer->cachedFrameCount(&anim), expectedCached);
    QCOMPARE(built.load(), expectedCached);

    // Painting one frame makes room for exactly that frame again.
    renderer->frameRendered(&anim, 0);
    QTRY_COMPARE(built.load(), expectedCached + 1);
    QTRY_COMPARE(renderer->cachedFrameCount(&anim), expectedCached);
    QVERIFY(renderer->gotoFrame(&anim, 0));
    QCOMPARE(renderer->cachedFrameCount(&anim), expectedCached);
}

void TestBatchRenderer::gotoFrameDropsFramesBehind()
{
    auto renderer = makeRenderer(QByteArray());
    FakeAnimation anim = fortyFrames();
    FakeAnimation unknown = fortyFrames();
    QVERIFY(!renderer->gotoFrame(&unknown, 3));
    QVERIFY(!renderer->isRegistered(&unknown));

    renderer->registerAnimator(&anim);
    renderer->start();
    QTRY_COMPARE(renderer->cachedFrameCount(&anim), 2);

    QVERIFY(renderer->gotoFrame(&anim, 10));
    QVERIFY(!renderer->cachedFrame(&anim, 0));
    QVERIFY(!renderer->cachedFrame(&anim, 1));
    QTRY_VERIFY(renderer->cachedFrame(&anim, 10) && renderer->cachedFrame(&anim, 11));

    // One step back keeps the frame that is still wanted and makes room for the new one.
    QVERIFY(renderer->gotoFrame(&anim, 9));
    QVERIFY(!renderer->cachedFrame(&anim, 11));
    QTRY_VERIFY(renderer->cachedFrame(&anim, 9));
    QCOMPARE(renderer->cachedFrameCount(&anim), 2);
    QVERIFY(renderer->cachedFrame(&anim, 10));

    // A jump back to the start with a full cache of later frames must not stall.
    QVERIFY(renderer->gotoFrame(&anim, 0));
    QVERIFY(!renderer->cachedFrame(&anim, 9));
    QTRY_VERIFY(renderer->cachedFrame(&anim, 0) && renderer->cachedFrame(&anim, 1));
    QVERIFY(renderer->gotoFrame(&anim, 9));
    QTRY_VERIFY(renderer->cachedFrame(&anim, 9) && renderer->cachedFrame(&anim, 10));

    // A position that is already cached, as play() after pause() gives: once the view has
    // painted it, the next frame follows instead of the painted one being drawn again.
    QVERIFY(renderer->gotoFrame(&anim, 9));
    QCOMPARE(renderer->cachedFrameCount(&anim), 2);
    renderer->frameRendered(&anim, 9);
    QTRY_VERIFY(renderer->cachedFrame(&anim, 11));
    QVERIFY(!renderer->cachedFrame(&anim, 9));
    QVERIFY(renderer->cachedFrame(&anim, 10));

    // The fill wraps from the end frame to the start frame.
    QVERIFY(renderer->gotoFrame(&anim, 39));
    QTRY_VERIFY(renderer->cachedFrame(&anim, 39) && renderer->cachedFrame(&anim, 0));
}

void TestBatchRenderer::deregisterWhileBuildingDropsTheFrame()
{
    QSemaphore inHook;
    QSemaphore proceed;
    std::atomic<bool> blockOnce{true};
    auto renderer = makeRenderer(QByteArray());
    renderer->setFrameHook([&](const OV::ILottie *, int) {
        if (blockOnce.exchange(false)) {
            inHook.release();
            proceed.tryAcquire(1, 10000);
        }
    });

    FakeAnimation anim = fortyFrames();
    renderer->registerAnimator(&anim);
    renderer->start();
    QVERIFY(inHook.tryAcquire(1, 10000));

    // The render thread is drawing frame 0 of the old registration and holds no lock, so this
    // returns at once. The same address then comes back as a different animation.
    renderer->deregisterAnimator(&anim);
    QVERIFY(!renderer->isRegistered(&anim));
    anim = FakeAnimation(20, 24, LottieTest::animationJson(20, 24));
    renderer->registerAnimator(&anim);
    proceed.release();

    QTRY_COMPARE(renderer->cachedFrameCount(&anim), 2);
    QVERIFY(renderer->cachedFrame(&anim, 20));
    QVERIFY(renderer->cachedFrame(&anim, 21));
    QVERIFY(!renderer->cachedFrame(&anim, 0));
}

// A caller frees what its hook refers to as soon as it has replaced the hook; a job that took
// the old hook before must have finished with it by then.
void TestBatchRenderer::replacedHookIsNotRunningAfterwards()
{
    QSemaphore inHook;
    QSemaphore proceed;
    std::atomic<bool> inside{false};
    std::atomic<bool> blockOnce{true};
    auto renderer = makeRenderer(QByteArray());
    renderer->setFrameHook([&](const OV::ILottie *, int) {
        inside = true;
        if (blockOnce.exchange(false)) {
            inHook.release();
            proceed.tryAcquire(1, 10000);
        }
        QThread::msleep(20);
        inside = false;
    });
    FakeAnimation anim = fortyFrames();
    renderer->registerAnimator(&anim);
    renderer->start();
    QVERIFY(inHook.tryAcquire(1, 10000));

    std::atomic<bool> replaced{false};
    std::atomic<bool> insideWhenReplaced{true};
    QThread *replacer = QThread::create([&] {
        renderer->setFrameHook({});
        insideWhenReplaced = inside.load();
        replaced = true;
    });
    replacer->start();
    // The old hook is still blocked, so the replacement has to wait for it.
    QTest::qWait(100);
    QVERIFY(!replaced);
    proceed.release();
    QVERIFY(replacer->wait(10000));
    delete replacer;
    QVERIFY(replaced);
    QVERIFY(!insideWhenReplaced);
    // And the renderer goes on filling without the hook.
    QTRY_COMPARE(renderer->cachedFrameCount(&anim), 2);
}

void TestBatchRenderer::interruptionDuringFillEndsThread()
{
    auto renderer = makeRenderer(QByteArray());
    BatchRenderer *r = renderer.get();
    // The request arrives while the thread fills caches, and no wake follows it: the thread
    // must notice before it goes to wait.
    renderer->setFrameHook([r](const OV::ILottie *, int) { r->requestInterruption(); });
    FakeAnimation anim = fortyFrames();
    renderer->registerAnimator(&anim);
    renderer->start();
    QTRY_VERIFY(renderer->isFinished());
    QVERIFY(renderer->cachedFrameCount(&anim) <= 1);
}

void TestBatchRenderer::shutdownAlwaysReturns()
{
    std::vector<FakeAnimation> anims;
    for (int i = 0; i < 4; ++i)
        anims.push_back(FakeAnimation(0, 5 + i, LottieTest::animationJson(0, 5 + i)));
    for (int round = 0; round < 40; ++round) {
        auto renderer = makeRenderer(round % 2 ? QByteArray("100") : QByteArray());
        for (FakeAnimation &a : anims)
            renderer->registerAnimator(&a);
        renderer->start();
        if (round % 3 == 0)
            QTRY_VERIFY(renderer->cachedFrameCount(&anims[0]) > 0);
        renderer->shutdown();
        QVERIFY(renderer->isFinished());
        QCOMPARE(renderer->cachedFrameCount(&anims[0]), 0);
    }
}

QTEST_GUILESS_MAIN(TestBatchRenderer)
#include "tst_batchrenderer.moc"
