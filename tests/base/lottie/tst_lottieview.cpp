/*
 * Runs real view widgets against the shared BatchRenderer instance, using animation files written
 * to a temporary directory. A view registers itself when its file opens, the render thread fills
 * its frame cache, and a paint that finds the current frame shows it and moves the view on. Since
 * timers, paints and the render thread progress on their own, results are mostly polled with the
 * QTRY macros, while immediate effects are checked directly. The renderer outlives the individual
 * tests, so a test that installs a frame hook has to take it out again.
 */
#include "base/lottie/batchrenderer.h"
#include "base/lottie/commonloadingview.h"
#include "base/lottie/lottieview.h"
#include "lottietestdata.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

namespace {

// Records every paint that showed a frame (a paint that found none leaves the frame alone).
class CountingView final : public OV::LottieView
{
public:
    using OV::LottieView::LottieView;
    // Frame numbers in the order they were shown; tests clear it to begin a new observation.
    QVector<int> painted;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // Both values are read before the base class paints, because a successful paint advances
        // them; afterwards the number of the frame just shown would be lost.
        const int before = currentFrame();
        const int loopsBefore = loopCount();
        OV::LottieView::paintEvent(event);
        // The loop count is compared too: a pass that wraps round to the same frame number would
        // otherwise look like a paint that found nothing.
        if (currentFrame() != before || loopCount() != loopsBefore)
            painted.append(before);
    }
};

// Both ends are included: range(5, 9) gives 5, 6, 7, 8, 9. If from is greater than to, the list is
// empty.
QVector<int> range(int from, int to)
{
    QVector<int> frames;
    for (int f = from; f <= to; ++f)
        frames.append(f);
    return frames;
}

} // namespace

class TestLottieView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void playOnceShowsEveryFrameAndFinishesOnce();
    void frameRateGivesInterval_data();
    void frameRateGivesInterval();
    void loopLimitZeroFinishesAtOnce();
    void endlessNeverFinishes();
    void showAndHideStartAndPause();
    void oneFrameAnimationFinishes();
    void loadingLeavesCurrentFrameBeforeStart();
    void fileThatDoesNotOpenStaysUnregistered();
    void scaledUnlessFixedSize();
    void deleteWhenFinished();
    void deleteWhileFramesRender();
    void loadingViewIsCentredAndPlaying();

private:
    QString writeAnimation(const QString &name, const QByteArray &json);
    // Shared by the test functions and removed with the test object. Names such as forty.json are
    // used by more than one function, and the later write replaces the earlier content.
    QTemporaryDir m_dir;
};

void TestLottieView::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestLottieView::writeAnimation(const QString &name, const QByteArray &json)
{
    const QString path = m_dir.filePath(name);
    // QVERIFY returns without a value on failure, so it cannot be used in a function that returns
    // a path; qFatal ends the run instead.
    if (!LottieTest::writeFile(path, json))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestLottieView::playOnceShowsEveryFrameAndFinishesOnce()
{
    const QString path = writeAnimation("forty.json", LottieTest::animationJson(0, 39));
    CountingView view(path, OV::LottieView::PlayOnce | OV::LottieView::AutoPlay);
    QCOMPARE(view.loops(), 1);
    QVERIFY(view.isPlaying());
    // Auto-play has already begun, but frames move on through the event loop, which has not run
    // since, so the spy cannot miss the signal.
    QSignalSpy finished(&view, &OV::LottieView::finished);
    view.show();

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(view.painted, range(0, 39));
    QCOMPARE(view.loopCount(), 1);
    QVERIFY(!view.isPlaying());
    // After the last pass the position rests one past the end frame, 39 + 1 = 40, rather than
    // wrapping to 0.
    QCOMPARE(view.currentFrame(), 40);
    // Later paints find no frame 40 and change nothing.
    view.repaint();
    QCOMPARE(view.painted.size(), 40);
    QCOMPARE(finished.count(), 1);
}

void TestLottieView::frameRateGivesInterval_data()
{
    QTest::addColumn<double>("frameRate");
    QTest::addColumn<int>("intervalMs");
    QTest::newRow("25") << 25.0 << 40;
    QTest::newRow("30") << 30.0 << 33;
    QTest::newRow("60") << 60.0 << 16;
    // 1000 / 29.97 would be 33.4, yet 34 is expected: the rate is cut to a whole number first, and
    // 1000 / 29 = 34.5 is then cut to 34.
    QTest::newRow("29.97") << 29.97 << 34;
    // Rates of zero or below, and a missing rate, share the 16 ms default.
    QTest::newRow("0") << 0.0 << 16;
    QTest::newRow("missing") << -1.0 << 16;
    QTest::newRow("negative") << -25.0 << 16;
    // 1000 / 5000 cuts to 0, so the interval is held at a minimum of 1 ms.
    QTest::newRow("5000") << 5000.0 << 1;
}

void TestLottieView::frameRateGivesInterval()
{
    QFETCH(double, frameRate);
    QFETCH(int, intervalMs);
    // The builder leaves out a negative rate, so this row patches the finished text. It relies on
    // the default rate being written as 1000; if the replacement found nothing, the interval would
    // come out as 1 instead of 16. Comparing doubles with == works because both sides are the same
    // literal.
    const QByteArray json = frameRate == -25.0
        ? LottieTest::animationJson(0, 9).replace("\"fr\":1000", "\"fr\":-25")
        : LottieTest::animationJson(0, 9, frameRate);
    OV::LottieView view(writeAnimation("rate.json", json), 0);
    QCOMPARE(view.frameIntervalMs(), intervalMs);
    QCOMPARE(view.endFrame(), 9);
}

void TestLottieView::loopLimitZeroFinishesAtOnce()
{
    const QString path = writeAnimation("ten.json", LottieTest::animationJson(0, 9));
    {
        OV::LottieView view(path, 0);
        view.setLoops(0);
        QSignalSpy finished(&view, &OV::LottieView::finished);
        // With no loops allowed, stop() itself reports the end, before any event loop runs.
        view.stop();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!view.isPlaying());
    }
    {
        OV::LottieView view(path, OV::LottieView::AutoPlay);
        view.setLoops(0);
        QSignalSpy finished(&view, &OV::LottieView::finished);
        // This view is not shown, so the finish has to come from the running timer and not from a
        // paint.
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!view.isPlaying());
    }
}

void TestLottieView::endlessNeverFinishes()
{
    CountingView view(writeAnimation("three.json", LottieTest::animationJson(0, 2)),
                      OV::LottieView::AutoPlay);
    QCOMPARE(view.loops(), -1);
    QSignalSpy finished(&view, &OV::LottieView::finished);
    view.show();
    // More frames may be painted between two polls, hence the >= here and the comparison of just
    // the first nine, which are three full rounds of 0, 1, 2.
    QTRY_VERIFY_WITH_TIMEOUT(view.painted.size() >= 9, 20000);
    QCOMPARE(view.painted.mid(0, 9), QVector<int>({0, 1, 2, 0, 1, 2, 0, 1, 2}));
    QCOMPARE(finished.count(), 0);
    // An endless animation does not count its rounds, even after three of them.
    QCOMPARE(view.loopCount(), 0);
    QVERIFY(view.isPlaying());
}

void TestLottieView::showAndHideStartAndPause()
{
    const QString path = writeAnimation("ten.json", LottieTest::animationJson(0, 9));
    OV::LottieView view(path, 0);
    QVERIFY(!view.isPlaying());
    view.show();
    QVERIFY(view.isPlaying());
    view.hide();
    QVERIFY(!view.isPlaying());

    // Visibility through the parent starts and pauses it as well.
    QWidget parent;
    // Created before the parent is shown and not hidden itself, so it becomes visible and
    // invisible along with the parent.
    OV::LottieView child(path, 0, &parent);
    QVERIFY(!child.isPlaying());
    parent.show();
    QVERIFY(child.isPlaying());
    parent.hide();
    QVERIFY(!child.isPlaying());

    // play and pause do not touch the frame; stop and reset go back to the start.
    CountingView counted(path, 0);
    counted.show();
    QTRY_VERIFY_WITH_TIMEOUT(counted.painted.size() >= 3, 20000);
    counted.pause();
    const int frame = counted.currentFrame();
    QVERIFY(frame > 0);
    // No event is processed between these two calls, so neither a tick nor a paint can move the
    // frame; a difference below would come from play() or pause() themselves.
    counted.play();
    counted.pause();
    QCOMPARE(counted.currentFrame(), frame);
    counted.stop();
    QCOMPARE(counted.currentFrame(), 0);
    QVERIFY(!counted.isPlaying());
    // Playing again after the jump back starts over from the first frame.
    counted.painted.clear();
    counted.play();
    QTRY_VERIFY_WITH_TIMEOUT(counted.painted.size() >= 3, 20000);
    QCOMPARE(counted.painted.mid(0, 3), QVector<int>({0, 1, 2}));
}

void TestLottieView::oneFrameAnimationFinishes()
{
    CountingView view(writeAnimation("one.json", LottieTest::animationJson(0, 0)),
                      OV::LottieView::PlayOnce | OV::LottieView::AutoPlay);
    QSignalSpy finished(&view, &OV::LottieView::finished);
    view.show();
    // Start and end are both frame 0, so a single paint completes the only pass.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(view.painted, QVector<int>({0}));
}

void TestLottieView::loadingLeavesCurrentFrameBeforeStart()
{
    CountingView view(writeAnimation("late.json", LottieTest::animationJson(5, 9)),
                      OV::LottieView::PlayOnce);
    QCOMPARE(view.startFrame(), 5);
    QCOMPARE(view.currentFrame(), 0);
    QSignalSpy finished(&view, &OV::LottieView::finished);
    // Loading keeps the position at 0 although the animation begins at 5; reset() moves it to the
    // start frame, from which the single pass then runs.
    view.reset();
    QCOMPARE(view.currentFrame(), 5);
    view.show();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(view.painted, range(5, 9));
}

void TestLottieView::fileThatDoesNotOpenStaysUnregistered()
{
    OV::LottieView view(m_dir.filePath("absent.json"), OV::LottieView::AutoPlay);
    // The failed open is visible to callers as an empty path.
    QVERIFY(view.filePath().isEmpty());
    QVERIFY(!BatchRenderer::instance()->isRegistered(&view));
    // Auto-play belongs to a finished load; the slots still drive the timer.
    QVERIFY(!view.isPlaying());
    view.play();
    QVERIFY(view.isPlaying());
    view.pause();
    QVERIFY(!view.isPlaying());

    // Garbage opens, so it registers, with start and end at 0 and the default interval.
    OV::LottieView garbage(writeAnimation("garbage.json", "not lottie at all"), 0);
    QVERIFY(BatchRenderer::instance()->isRegistered(&garbage));
    QCOMPARE(garbage.endFrame(), 0);
    QCOMPARE(garbage.frameIntervalMs(), 16);
}

void TestLottieView::scaledUnlessFixedSize()
{
    const QString path = writeAnimation("square.json", LottieTest::animationJson(0, 9, 25));
    OV::LottieView fixed(path, OV::LottieView::FixedSize);
    QCOMPARE(fixed.minimumSize(), QSize(100, 100));
    QCOMPARE(fixed.maximumSize(), QSize(100, 100));

    OV::LottieView scaled(path, 0);
    // Without FixedSize the animation supplies just the initial size, so the view can still be
    // resized, as the next line does.
    QCOMPARE(scaled.size(), QSize(100, 100));
    scaled.setFixedSize(50, 50);
    // grab() paints at once and does not wait for the renderer; without frame 0 in the cache it
    // would capture an empty view.
    QTRY_VERIFY(BatchRenderer::instance()->cachedFrame(&scaled, 0));
    const QImage shot = scaled.grab().toImage();
    // The grab counts as a paint of frame 0 and moves the position to 1, though the view is not
    // playing.
    QCOMPARE(scaled.currentFrame(), 1);
    // The left half of the drawing is red: at half scale that is the left 25 pixels.
    QCOMPARE(QColor(shot.pixel(12, 25)), QColor(Qt::red));
    QVERIFY(QColor(shot.pixel(37, 25)) != QColor(Qt::red));
}

void TestLottieView::deleteWhenFinished()
{
    // The view deletes itself, so it must live on the heap; QPointer turns null when that happens
    // and is safe to poll.
    QPointer<CountingView> view = new CountingView(
        writeAnimation("two.json", LottieTest::animationJson(0, 1)),
        OV::LottieView::PlayOnce | OV::LottieView::AutoPlay | OV::LottieView::DeleteWhenFinished);
    view->show();
    QTRY_VERIFY_WITH_TIMEOUT(view.isNull(), 20000);
}

void TestLottieView::deleteWhileFramesRender()
{
    BatchRenderer *renderer = BatchRenderer::instance();
    QSemaphore inHook;
    QSemaphore proceed;
    std::atomic<bool> armed{true};
    std::atomic<const OV::ILottie *> blocked{nullptr};
    // No other view is alive here, so the first frame built is one of the new view's.
    renderer->setFrameHook([&](const OV::ILottie *animation, int) {
        // exchange() lets exactly one call in here: it notes whose frame is being built, tells the
        // test, and then holds the render thread. The limit of 10 seconds keeps a failed test from
        // blocking that thread for good.
        if (armed.exchange(false)) {
            blocked = animation;
            inHook.release();
            proceed.tryAcquire(1, 10000);
        }
    });
    // The hook refers to this frame; it must be gone from the renderer on every way out.
    const auto unhook = qScopeGuard([&] {
        // Release comes first: replacing the hook waits for a running one, which would otherwise
        // sit out its 10 second limit. A surplus release merely raises the semaphore's count.
        proceed.release();
        renderer->setFrameHook({});
    });

    const QString path = writeAnimation("forty.json", LottieTest::animationJson(0, 39));
    auto *view = new OV::LottieView(path, 0);
    QVERIFY(inHook.tryAcquire(1, 10000));
    // The cast matters: the ILottie part of the view may lie at a different address than the
    // widget.
    QCOMPARE(blocked.load(), static_cast<const OV::ILottie *>(view));
    // One of this view's frames is being drawn right now.
    const OV::ILottie *gone = view;
    // The hook is held until the release below, so the destructor has to finish without waiting
    // for the frame being drawn.
    delete view;
    QVERIFY(!renderer->isRegistered(gone));
    proceed.release();

    // The renderer keeps serving other views afterwards.
    OV::LottieView next(path, 0);
    QTRY_VERIFY(renderer->cachedFrame(&next, 0) && renderer->cachedFrame(&next, 1));
}

void TestLottieView::loadingViewIsCentredAndPlaying()
{
    QWidget parent;
    parent.resize(300, 200);
    OV::CommonLoadingView loading(&parent);
    // Centred means (300 - 50) / 2 = 125 across and (200 - 50) / 2 = 75 down.
    QCOMPARE(loading.geometry(), QRect(125, 75, 50, 50));
    QCOMPARE(loading.maximumSize(), QSize(50, 50));
    QCOMPARE(loading.endFrame(), 25);
    QCOMPARE(loading.frameIntervalMs(), 33);
    // Neither the parent nor this view has been shown, so playing has to begin with construction.
    QVERIFY(loading.isPlaying());
    QVERIFY(BatchRenderer::instance()->isRegistered(&loading));
    QTRY_VERIFY(BatchRenderer::instance()->cachedFrame(&loading, 0));
    QVERIFY(!BatchRenderer::instance()->cachedFrame(&loading, 0)->image.isNull());
}

QTEST_MAIN(TestLottieView)
#include "tst_lottieview.moc"
